// What a display preview blacks out: every window on the main display (any part of it)
// whose owner is not a running app, is denied, or shows web pages. A display preview
// reads no pages, so every window of an app that shows web pages is black, whatever its
// page: a listed browser, or an app with an http(s) web area in any of its windows, as
// the screenshot judges them (not only in its focused window).
//
// Probing an app's windows for web areas walks their Accessibility trees, so an app found
// to show none is not probed again while its windows stay the same, for at most
// kPreviewWebProbeSeconds; a new window, or a window gone, probes it at once. An app
// found to show web pages stays so for the life of its process (the browser recognition
// remembers it).
#pragma once

#include <sys/types.h>

#include <map>
#include <vector>

#include "base/dispatch/mutex.h"
#include "pilotd/preview/preview_env.h"

namespace pilotd {

class DisplayBlackout {
 public:
  explicit DisplayBlackout(PreviewEnv& env) : env_(env) {}

  /// The windows to black out now, in global display points, front to back; the whole
  /// display when the window server gives no list. Safe on any thread.
  std::vector<orv::desktop::Rect> windows();

 private:
  struct PlainApp {
    orv::desktop::ProcessInstance instance;
    std::vector<orv::desktop::WindowId> windows;
    double probedAt = 0;
  };

  bool showsWebPages(const orv::desktop::RunningApp& app,
                     const std::vector<orv::desktop::WindowId>& windows, double now);

  PreviewEnv& env_;
  orv::Mutex lock_;
  /// The apps last found showing no web page.
  std::map<pid_t, PlainApp> plain_ GUARDED_BY(lock_);
};

}  // namespace pilotd
