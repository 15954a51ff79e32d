// The handlers that subsystems register with the dispatcher, by op name.
//
// The dispatcher owns the lookup order (its foreground table) and answers the status and
// control ops itself; every other op is run by the handler that the subsystem owning it
// registered at start-up. A name of the table without a registered handler answers
// "ACTION_FAILED: unknown op '<op>'", as an unknown name does, until its subsystem
// registers it.
//
// Registration happens before the first request is read; afterwards the table is only
// read, from any queue, without a lock.
#pragma once

#include <functional>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "pilotd/service/op_context.h"

namespace pilotd {

/// The 11 ops that act on the user's desktop and are refused while the screen is locked.
const std::set<std::string, std::less<>>& desktopOps();

/// The foreground ops whose handlers subsystems register, in the dispatcher's lookup
/// order.
const std::vector<std::string_view>& registrableForegroundOps();

class OpTable {
 public:
  /// A foreground op: runs with the request's current settings installed.
  using Foreground = std::function<orv::json::Value(const orv::json::Value& request)>;
  /// A background op: runs on its actor's queue with the request's operation context.
  using Background =
      std::function<orv::json::Value(const orv::json::Value& request, const OpContext& context)>;

  /// Registers a foreground op; `op` must be one of `registrableForegroundOps()`.
  /// Throws std::logic_error for any other name or a second registration.
  void addForeground(std::string_view op, Foreground handler);
  /// Registers a background op; `op` must be one of `backgroundOps()`. Throws
  /// std::logic_error likewise.
  void addBackground(std::string_view op, Background handler);
  /// Registers a self-test op; it answers only while the self-test setting is on.
  /// Throws std::logic_error for a name of another op of the table or one already
  /// registered.
  void addSelfTest(std::string_view op, Foreground handler);

  /// The registered handlers, or nullptr.
  [[nodiscard]] const Foreground* foreground(std::string_view op) const;
  [[nodiscard]] const Background* background(std::string_view op) const;
  [[nodiscard]] const Foreground* selfTest(std::string_view op) const;

 private:
  bool registered(std::string_view op) const;

  std::map<std::string, Foreground, std::less<>> foreground_;
  std::map<std::string, Background, std::less<>> background_;
  std::map<std::string, Foreground, std::less<>> selfTest_;
};

}  // namespace pilotd
