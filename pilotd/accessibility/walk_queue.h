// The read order of an Accessibility walk and its counters.
//
// Two first-in first-out lists: nodes outside content containers and nodes inside
// them. Everything outside content is read before any content node, and content
// is read only while the text charged so far stays under the content byte cap, so when
// a walk stops early the cut falls on content, never on the window's own controls.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "pilotd/accessibility/walk_rules.h"

namespace pilotd {

/// Read order and counters of one walk.
struct WalkQueue {
  std::int64_t budget = 0;                        ///< reads allowed; set when reading starts
  std::int64_t contentBytes = kWalkContentBytes;  ///< no content node is read past this
  std::int64_t calls = 0;                         ///< reads charged so far
  std::int64_t bytes = 0;                         ///< text bytes charged so far
  std::vector<int> outsideContent;                ///< node indices outside content
  std::vector<int> content;                       ///< node indices inside content
  std::size_t nextOutsideContent = 0;
  std::size_t nextContent = 0;

  /// Queues a node on the list of its region.
  void push(int index, bool inContent);
  /// The next node to read: outside content first; content only while `bytes` is under
  /// `contentBytes`; nullopt when nothing may be read.
  std::optional<int> pop();
  void charge(std::int64_t readCalls, std::int64_t textBytes);
  /// Some queued node was never taken.
  [[nodiscard]] bool cut() const;
};

}  // namespace pilotd
