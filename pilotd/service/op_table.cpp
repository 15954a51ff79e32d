// Registration and lookup of the subsystems' op handlers.
#include "pilotd/service/op_table.h"

#include <algorithm>
#include <stdexcept>

#include "pilotd/service/actor.h"

namespace pilotd {

const std::set<std::string, std::less<>>& desktopOps() {
  static const std::set<std::string, std::less<>> ops{
      "screenshot", "click", "double_click", "right_click", "move",     "drag",
      "scroll",     "type",  "key",          "focus_app",   "click_ref"};
  return ops;
}

// A vector, because the order has meaning for the dispatcher. It holds the 11 names of
// desktopOps() plus browser_pages and app_at; a name added to desktopOps() alone could not be
// registered as a foreground op.
const std::vector<std::string_view>& registrableForegroundOps() {
  static const std::vector<std::string_view> ops{
      "screenshot", "click", "double_click", "right_click", "move",          "drag",  "scroll",
      "type",       "key",   "focus_app",    "click_ref",   "browser_pages", "app_at"};
  return ops;
}

// Looks through all three maps, so a name has at most one handler in the whole table, whatever its
// kind.
bool OpTable::registered(std::string_view op) const {
  return foreground_.contains(op) || background_.contains(op) || selfTest_.contains(op);
}

void OpTable::addForeground(std::string_view op, Foreground handler) {
  const auto& names = registrableForegroundOps();
  // The check has to come before emplace, which would keep the first handler and silently ignore a
  // second one.
  if (std::find(names.begin(), names.end(), op) == names.end() || registered(op)) {
    throw std::logic_error("cannot register foreground op '" + std::string(op) + "'");
  }
  foreground_.emplace(op, std::move(handler));
}

void OpTable::addBackground(std::string_view op, Background handler) {
  if (!backgroundOps().contains(op) || registered(op)) {
    throw std::logic_error("cannot register background op '" + std::string(op) + "'");
  }
  background_.emplace(op, std::move(handler));
}

void OpTable::addSelfTest(std::string_view op, Foreground handler) {
  const auto& names = registrableForegroundOps();
  // The reverse of the other two checks: the name must be outside both op lists. "click" is
  // refused here even while no handler for it is registered.
  if (registered(op) || backgroundOps().contains(op) ||
      std::find(names.begin(), names.end(), op) != names.end()) {
    throw std::logic_error("cannot register self-test op '" + std::string(op) + "'");
  }
  selfTest_.emplace(op, std::move(handler));
}

const OpTable::Foreground* OpTable::foreground(std::string_view op) const {
  auto it = foreground_.find(op);
  // The pointer leads into the map's own node. Later registrations do not move it, and entries are
  // not erased, so it holds as long as the table does.
  return it == foreground_.end() ? nullptr : &it->second;
}

const OpTable::Background* OpTable::background(std::string_view op) const {
  auto it = background_.find(op);
  return it == background_.end() ? nullptr : &it->second;
}

const OpTable::Foreground* OpTable::selfTest(std::string_view op) const {
  auto it = selfTest_.find(op);
  return it == selfTest_.end() ? nullptr : &it->second;
}

}  // namespace pilotd
