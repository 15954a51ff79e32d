// The desktop a program runs on: every platform facility it uses, handed down from
// main to whatever needs it. Nothing reaches a facility through a global.
#pragma once

#include "platform/desktop/app_bundles.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"
#include "platform/desktop/event_taps.h"
#include "platform/desktop/displays.h"
#include "platform/desktop/events.h"
#include "platform/desktop/grants.h"
#include "platform/desktop/panels.h"
#include "platform/desktop/pointer.h"
#include "platform/desktop/screen_capture.h"
#include "platform/desktop/system_info.h"
#include "platform/desktop/window_list.h"
#include "platform/desktop/workspace.h"

namespace orv::desktop {

/// References to the facilities of one desktop; the owner of the backend (the
/// simulated desktop here, a native adapter elsewhere) outlives every copy.
struct Desktop {
  Clock& clock;
  Displays& displays;
  Grants& grants;
  SystemInfo& system;
  Workspace& workspace;
  WindowList& windows;
  Pointer& pointer;
  Accessibility& accessibility;
  AppBundles& bundles;
  EventPosting& events;
  ScreenCapture& capture;
  EventTaps& taps;
  Panels& panels;
};

}  // namespace orv::desktop
