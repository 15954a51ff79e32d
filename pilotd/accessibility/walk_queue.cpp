// The two read lists of a walk.
#include "pilotd/accessibility/walk_queue.h"

namespace pilotd {

// Appends node indices to two vectors; pop moves a cursor along them instead of erasing, so cut
// finds untaken nodes by comparing cursors with sizes, while charge adds up the bytes that close
// content.
void WalkQueue::push(int index, bool inContent) {
  (inContent ? content : outsideContent).push_back(index);
}

std::optional<int> WalkQueue::pop() {
  if (nextOutsideContent < outsideContent.size()) return outsideContent[nextOutsideContent++];
  if (bytes < contentBytes && nextContent < content.size()) return content[nextContent++];
  return std::nullopt;
}

void WalkQueue::charge(std::int64_t readCalls, std::int64_t textBytes) {
  calls += readCalls;
  bytes += textBytes;
}

bool WalkQueue::cut() const {
  return nextOutsideContent < outsideContent.size() || nextContent < content.size();
}

}  // namespace pilotd
