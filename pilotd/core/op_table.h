// The op table: every op the protocol defines, with where it runs, whether the screen
// lock refuses it, and the handler of the subsystem that owns it.
//
// Subsystems add their rows at start-up, before the first request is read; afterwards
// the table is only read, from any thread, without a lock. The request loop routes by
// `OpQueue`, the dispatcher runs the row's handler; neither names a subsystem.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/op_context.h"

namespace pilotd {

/// Where an op runs, and who answers it.
enum class OpQueue {
  request,     ///< the one serial request queue, with the request's settings installed
  actor,       ///< the serial queue of the request's actor, with an operation context
  previewOps,  ///< the serial preview-ops queue
  read,        ///< the concurrent read queue; outside the in-flight count and the restart refusal
  reader,      ///< run and answered on the reader thread at once; must never block
  detached,    ///< handed off to a global queue and answered when it ends, maybe much later
};

/// Runs an op of every queue but `actor`: returns its result dictionary or throws.
using ForegroundHandler = std::function<orv::json::Value(const orv::json::Value& request)>;
/// Runs an op of the actor queues with the request's operation context.
using BackgroundHandler =
    std::function<orv::json::Value(const orv::json::Value& request, const OpContext& context)>;

/// One op of the table.
struct OpRow {
  std::string name;
  OpQueue queue = OpQueue::request;
  /// Refused with SCREEN_LOCKED while the screen is locked.
  bool refusedWhileLocked = false;
  /// Answers only while the self-test setting is on; otherwise an unknown op.
  bool selfTest = false;
  /// The handler for every queue but `actor`.
  ForegroundHandler foreground;
  /// The handler for `OpQueue::actor`.
  BackgroundHandler background;
};

class OpTable {
 public:
  /// Adds a row. Throws std::logic_error for a name already in the table, or a row
  /// without exactly the one handler its queue runs.
  void add(OpRow row);
  /// The row of an op, or nullptr for a name the table does not hold.
  [[nodiscard]] const OpRow* find(std::string_view op) const;
  /// Every row, by name.
  [[nodiscard]] std::vector<const OpRow*> rows() const;

 private:
  std::map<std::string, OpRow, std::less<>> rows_;
};

/// "ACTION_FAILED: unknown op '<op>'".
HelperError unknownOpError(std::string_view op);

}  // namespace pilotd
