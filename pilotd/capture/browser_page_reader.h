// The browser page reader: which apps are browsers or show web pages, the manual
// Accessibility switch browsers need, and the URL-policy checks ops make before they act
// on a browser window (the window to be touched, the frontmost window, the window under
// a point, the address bar before a Return key).
//
// Binding: every element a check reads comes from the process instance it judged
// (`applicationElement(accessibility, instance)`); a browser-like app that has quit, or
// whose pid now belongs to another process, and a window of another process, are refused
// with URL_UNREADABLE, never read. Answers and the manual-Accessibility switch are kept
// per process instance, so a reused pid is judged and switched on afresh.
//
// Time: each public call reads for at most `kBrowserCheckReadTime` (one deadline shared
// by all its reads, each element's messaging time-out cut to what is left), on top of
// the element counts of the searches. A page that could not be read by then is judged
// as unreadable; a probe cut short answers "no web page" and is not remembered.
//
// Thread-safety: callable from any queue. One lock guards the remembered answers and
// the switched-on instances; it is never held while the desktop is read or during a
// sleep. Two probes of one app may run at once; the later store wins.
#pragma once

#include <chrono>
#include <set>
#include <utility>

#include "base/dispatch/mutex.h"
#include "pilotd/capture/ax_find.h"
#include "pilotd/capture/web_area_cache.h"
#include "pilotd/confinement/hit_test.h"
#include "pilotd/core/browser_recognition.h"
#include "pilotd/core/current_url_policy.h"
#include "platform/desktop/desktop.h"

namespace pilotd {

/// How long one check or probe may read an app's Accessibility tree.
inline constexpr std::chrono::milliseconds kBrowserCheckReadTime{1000};
/// How long a browser takes to build its tree once manual Accessibility is on.
inline constexpr std::chrono::milliseconds kManualAXSettle{200};
/// Windows besides the focused one that a reprobe looks at (the first ones listed).
inline constexpr int kReprobeWindows = 8;
/// Re-reads of the address field before a Return, and the pause before each.
inline constexpr int kOmniboxRereads = 5;
inline constexpr std::chrono::milliseconds kOmniboxRereadPause{40};
/// From this re-read on, a value equal to the one before it ends the check.
inline constexpr int kOmniboxSettledFrom = 3;

class BrowserPageReader final : public BrowserRecognition {
 public:
  /// Reads `desktop` and judges the checks of foreground ops under `current` (a helper
  /// context's own two); both outlive the reader.
  BrowserPageReader(const orv::desktop::Desktop& desktop, const CurrentURLPolicy& current);

  [[nodiscard]] bool isBrowserBundleId(std::string_view bundleId) const override;
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) override;
  /// Sets "AXManualAccessibility" true once per process instance (never for Safari) and
  /// waits 200 ms for the app to build its tree.
  void ensureBrowserAX(const orv::desktop::RunningApp& app) override;
  void checkBrowserWindow(const orv::desktop::RunningApp& app,
                          const orv::desktop::AXElementRef& window,
                          const PagePolicy& policy) override;
  void checkBrowserFocused() override;
  void checkBrowserAt(orv::desktop::Point point) override;
  void checkOmniboxBeforeReturn() override;

 private:
  [[nodiscard]] ReadDeadline startReading() const;
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe,
                     const ReadDeadline& deadline);
  // Looks for an http(s) web area in the app's focused window, with `reprobe` also in
  // its first listed windows.
  bool probe(const orv::desktop::AXElementRef& application, const AppLook& look, bool reprobe,
             const ReadDeadline& deadline) const;
  void ensureBrowserAX(const orv::desktop::RunningApp& app, const ReadDeadline& deadline);
  void checkWindow(const orv::desktop::RunningApp& app, const orv::desktop::AXElementRef& window,
                   const PagePolicy& policy, const ReadDeadline& deadline);
  // Drops what is kept for process instances that no longer run.
  void forgetEnded(const orv::desktop::ProcessInstance& current);
  [[nodiscard]] bool running(const orv::desktop::ProcessInstance& instance) const;

  const orv::desktop::Desktop& desktop_;
  const CurrentURLPolicy& current_;
  const HitTester hits_;

  struct InstanceLess {
    bool operator()(const orv::desktop::ProcessInstance& a,
                    const orv::desktop::ProcessInstance& b) const {
      return std::pair(a.pid, a.serial) < std::pair(b.pid, b.serial);
    }
  };
  orv::Mutex stateLock_;
  WebAreaCache webAreas_ GUARDED_BY(stateLock_);
  std::set<orv::desktop::ProcessInstance, InstanceLess> manualAXOn_ GUARDED_BY(stateLock_);
};

}  // namespace pilotd
