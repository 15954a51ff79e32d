// The permission guide's controller: the one object that holds a guide's state and
// drives its panel. A 0.5-second tick finds the System Settings window, reads the
// Accessibility trust, decides whether the guide closes, places the panel beside
// Settings (until the user moves it), turns the stale-row hint on and rebuilds the
// content when what it shows changed. Stdin commands, panel callbacks and workspace
// notifications arrive here too, and every change is reported as a `perm_guide_*` line.
//
// Threads: everything here runs on the main thread; the stdin reader and the workspace's
// termination observer hop there with the controller held weakly. Times are read from
// the desktop's steady clock.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "base/dispatch/timer.h"
#include "base/json/json.h"
#include "pilotd/consent/perm_guide_args.h"
#include "pilotd/consent/perm_guide_command.h"
#include "pilotd/consent/perm_guide_content.h"
#include "pilotd/consent/perm_guide_panel.h"
#include "pilotd/consent/perm_guide_placement.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// The object {"x", "y", "width", "height"} of a rectangle.
orv::json::Value permGuideFrameJSON(const orv::desktop::Rect& rect);

class PermGuideController : public std::enable_shared_from_this<PermGuideController> {
 public:
  /// What the controller needs of its process.
  struct Services {
    orv::desktop::Desktop desktop;
    std::function<void(const orv::json::Value& line)> emit;
    std::function<void(std::string_view message)> logErr;
    /// Whether the process that started the guide is gone.
    std::function<bool()> parentGone;
    /// Ends the process with a status; the program's never returns.
    std::function<void(int status)> exitProcess;
  };

  using TimePoint = orv::desktop::Clock::TimePoint;

  PermGuideController(PermGuideArgs args, Services services);
  ~PermGuideController();
  PermGuideController(const PermGuideController&) = delete;
  PermGuideController& operator=(const PermGuideController&) = delete;

  /// Without a screen closes with "no_display"; otherwise becomes an accessory app,
  /// makes the panel, watches its moves and System Settings quitting, and ticks once.
  void start();
  /// One poll (see the file comment).
  void tick();
  /// The timer that ticks the controller; cancelled when the guide finishes.
  void keepTimer(orv::dispatch::Timer timer) { timer_ = std::move(timer); }

  /// A command read from stdin: close, change the state, or an invalid line (logged).
  void command(const PermGuideCommand& command);
  /// Stdin reached its end.
  void stdinEnded();
  /// Switches to state `next`, reporting who asked; nothing when it is the state already.
  void setState(const std::string& next, const std::string& by);
  /// A drag of the tile ended with `operation` at `at` (screen coordinates).
  void dragEnded(std::uint64_t operation, orv::desktop::Point at);
  /// The panel moved, by the controller or by the user.
  void panelMoved();
  /// An app terminated; System Settings quitting closes the guide at once.
  void appTerminated(const orv::desktop::RunningApp& app);
  /// Hides the panel, reports the reason and ends the process with status 0. Nothing
  /// runs after it (a test's exit that returns leaves a controller that does nothing).
  void finish(std::string_view reason);

  /// The callbacks the content views report through, built once.
  const PermGuideActions& actions();

  // What a test looks at.
  [[nodiscard]] const std::shared_ptr<PermGuidePanel>& panel() const { return panel_; }
  [[nodiscard]] const std::string& state() const { return state_; }
  [[nodiscard]] bool shown() const { return shown_; }
  [[nodiscard]] bool userMoved() const { return userMoved_; }
  [[nodiscard]] bool staleHint() const { return staleHint_; }
  [[nodiscard]] bool dragging() const { return dragging_; }
  [[nodiscard]] bool finished() const { return finished_; }

 private:
  struct Rendered {
    std::string state;
    std::string listWhere;
    bool hint = false;
    friend bool operator==(const Rendered&, const Rendered&) = default;
  };

  [[nodiscard]] TimePoint now() const { return services_.desktop.clock.now(); }
  [[nodiscard]] double primaryHeight() const;
  void show(const std::optional<orv::desktop::Rect>& settings);
  PermGuidePlacement layout(const std::optional<orv::desktop::Rect>& settings);
  void setFrame(const orv::desktop::Rect& frame);
  void resize();
  [[nodiscard]] std::string currentListWhere() const;
  void render(const std::string& listWhere);
  void updateStaleHint(TimePoint at);

  const PermGuideArgs args_;
  Services services_;
  const TimePoint started_;
  std::string state_;
  std::shared_ptr<PermGuidePanel> panel_;
  orv::dispatch::Timer timer_;
  std::optional<orv::desktop::Workspace::ObserverToken> terminationObserver_;
  bool closeClicked_ = false;
  bool hubClosed_ = false;
  bool stdinEOF_ = false;
  bool settingsTerminated_ = false;
  bool sawSettings_ = false;
  TimePoint lastSeenSettings_;
  std::optional<orv::desktop::Rect> lastSettings_;
  bool axTrusted_ = false;
  std::optional<TimePoint> lastAXCheck_;  ///< none: never asked (the distant past)
  bool shown_ = false;
  std::optional<orv::desktop::Rect> placedFor_;
  orv::desktop::Rect placedFrame_;
  bool userMoved_ = false;
  bool isPlacing_ = false;
  bool dragging_ = false;
  std::optional<Rendered> rendered_;
  std::optional<TimePoint> enteredState_;
  bool staleHint_ = false;
  std::optional<PermGuideActions> actions_;
  bool finished_ = false;
};

}  // namespace pilotd
