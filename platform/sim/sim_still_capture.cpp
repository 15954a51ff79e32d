// Misbehaving one-shot captures.
#include "platform/sim/sim_still_capture.h"

#include "base/dispatch/pool.h"
#include "base/dispatch/timer.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/world.h"

namespace orv::sim {

namespace {

// Runs `work` on the pool after the delay.
void afterDelay(std::chrono::milliseconds delay, dispatch::Work work) {
  // A zero or negative delay goes straight to the global pool without a timer. Either way the work
  // is handed to the dispatch library and not run inline, so a completion sent through here does
  // not run inside the caller's own stack frame.
  if (delay.count() <= 0) {
    dispatch::global()->async(std::move(work));
  } else {
    dispatch::after(delay, dispatch::global(), std::move(work));
  }
}

}  // namespace

// All changes are made to a copy of the current settings, and the copy is written back only at the
// end. A command with one bad key therefore changes nothing, even if the keys before it were
// valid.
std::string applyStillCaptureCommand(World& world, const json::Value& cmd) {
  StillCaptureSettings next = world.read([](const WorldState& s) { return s.stills; });
  if (json::find(cmd, "stall")) {
    const auto stall = json::getBool(cmd, "stall");
    if (!stall) return "stall must be a boolean";
    next.stall = *stall;
  }
  if (json::find(cmd, "delay_ms")) {
    const auto ms = json::getInt(cmd, "delay_ms");
    if (!ms || *ms < 0) return "delay_ms must be an integer >= 0";
    next.delay = std::chrono::milliseconds(*ms);
  }
  // Both error texts follow the same rule, so each key is paired with the field it fills. An empty
  // string is accepted and switches that failure off again.
  for (auto [key, slot] : {std::pair{"content_error", &next.contentError},
                           std::pair{"image_error", &next.imageError}}) {
    if (!json::find(cmd, key)) continue;
    const auto text = json::getString(cmd, key);
    if (!text) return std::string(key) + " must be a string";
    *slot = *text;
  }
  if (json::find(cmd, "no_image")) {
    const auto none = json::getBool(cmd, "no_image");
    if (!none) return "no_image must be a boolean";
    next.noImage = *none;
  }
  if (const json::Value* lines = json::find(cmd, "at_capture")) {
    if (!lines->is_array()) return "at_capture must be a list of commands";
    // A given list replaces the earlier one instead of adding to it, so an empty list removes all
    // commands. Entries are only checked to be objects here; their content is interpreted when a
    // still is taken.
    next.atCapture.clear();
    for (const json::Value& line : *lines) {
      if (!line.is_object()) return "at_capture must be a list of commands";
      next.atCapture.push_back(line);
    }
  }
  world.write([&](WorldState& s) { s.stills = std::move(next); });
  return "";
}

std::string applySetPageCommand(World& world, const json::Value& cmd) {
  const auto number = json::getInt(cmd, "number");
  const auto url = json::getString(cmd, "url");
  if (!number || !url) return "set_page needs a window number and a url";
  // Lookup and change happen inside one `write`, and the lambda's answer becomes the command's
  // answer. An error return leaves the page's address as it was.
  return world.write([&](WorldState& s) -> std::string {
    const SimWindow* w = s.window(static_cast<desktop::WindowId>(*number));
    if (w == nullptr || w->axNode == 0) return "no window with an element has that number";
    AXNode* page = s.webArea(*w);
    if (page == nullptr) return "the window has no web area";
    page->attributes["AXURL"] = desktop::Url{*url};
    return "";
  });
}

StillCaptureKnobs::~StillCaptureKnobs() {
  // Delayed calls hold their own reference to `delayed_`, so the block outlives this object.
  // Clearing `inner` under the lock makes calls that come later do nothing.
  MutexLock lock(delayed_->mu);
  delayed_->inner = nullptr;
}

void StillCaptureKnobs::later(std::chrono::milliseconds delay,
                              std::function<void(desktop::ScreenCapture&)> call) {
  afterDelay(delay, [delayed = delayed_, call = std::move(call)] {
    MutexLock lock(delayed->mu);
    if (delayed->inner != nullptr) call(*delayed->inner);
  });
}

void StillCaptureKnobs::shareableContent(bool excludeDesktopWindows, bool onScreenWindowsOnly,
                                         ContentCompletion done) {
  const StillCaptureSettings knobs = world_->read([](const WorldState& s) { return s.stills; });
  // Returning without touching `done` is the stall itself. It is tested first, so it wins over an
  // error or a delay.
  if (knobs.stall) return;
  if (!knobs.contentError.empty()) {
    // The failure needs only the completion and the text, both captured by value, so it goes
    // through `afterDelay` and not through `later`, which is for calls that need the inner
    // capture.
    afterDelay(knobs.delay, [done = std::move(done), error = knobs.contentError] { done(std::nullopt, error); });
    return;
  }
  if (knobs.delay.count() <= 0) {
    inner_.shareableContent(excludeDesktopWindows, onScreenWindowsOnly, std::move(done));
    return;
  }
  later(knobs.delay, [excludeDesktopWindows, onScreenWindowsOnly,
                      done = std::move(done)](desktop::ScreenCapture& inner) {
    inner.shareableContent(excludeDesktopWindows, onScreenWindowsOnly, done);
  });
}

void StillCaptureKnobs::captureImage(const desktop::ContentFilter& filter,
                                     const desktop::StreamConfiguration& configuration,
                                     ImageCompletion done) {
  const StillCaptureSettings knobs = world_->read([](const WorldState& s) { return s.stills; });
  if (knobs.stall) return;
  // These run at the call itself, before any delay and also when the still is about to fail.
  // `knobs` is a snapshot, so a command that changes the still settings first affects the next
  // still.
  for (const json::Value& line : knobs.atCapture) handleControlLine(*world_, json::dump(line));
  if (!knobs.imageError.empty() || knobs.noImage) {
    // With only `noImage` set the error text is empty, so the completion gets neither an image nor
    // a description. If both knobs are set, the description is passed on.
    afterDelay(knobs.delay, [done = std::move(done), error = knobs.imageError] { done(std::nullopt, error); });
    return;
  }
  if (knobs.delay.count() <= 0) {
    inner_.captureImage(filter, configuration, std::move(done));
    return;
  }
  // The filter and configuration arrive by reference and may be gone when the timer fires, so the
  // lambda keeps copies.
  later(knobs.delay, [filter, configuration, done = std::move(done)](desktop::ScreenCapture& inner) {
    inner.captureImage(filter, configuration, done);
  });
}

}  // namespace orv::sim
