// The interim seams.
#include "pilotd/confinement/app_seams.h"

#include <chrono>
#include <mutex>
#include <set>

#include "pilotd/service/status_info.h"

namespace pilotd {

namespace {

// Slept once per recorded process, even when no application element was found or the attribute
// call failed, since neither result is looked at.
constexpr std::chrono::milliseconds kManualAXSettle{200};

// Manual Accessibility switched on once per process instance.
class ManualAX {
 public:
  explicit ManualAX(const orv::desktop::Desktop& desktop) : desktop_(desktop) {}

  void ensure(const orv::desktop::RunningApp& app) {
    if (app.bundleId && app.bundleId->starts_with("com.apple.Safari")) return;
    {
      // The lock covers just the set insert. The Accessibility calls and the sleep run outside it,
      // so one app's settling does not hold up a call for another app.
      std::lock_guard hold(mutex_);
      // The serial is recorded before the attempt, so a process gets one attempt whatever comes of
      // it. A second call for the same process returns here at once, without the 200 ms wait.
      if (!enabled_.insert(app.instance.serial).second) return;
    }
    if (const auto element = desktop_.accessibility.applicationElement(app.pid())) {
      element->setMessagingTimeout(kAXMessagingTimeout);
      element->setAttribute("AXManualAccessibility",
                            orv::desktop::AXValue{true});  // the result does not matter
    }
    desktop_.clock.sleepFor(kManualAXSettle);
  }

 private:
  // Held by reference, and `ensureBrowserAX` keeps this object alive, so the desktop must outlive
  // the returned seams and their copies.
  const orv::desktop::Desktop& desktop_;
  std::mutex mutex_;
  std::set<std::uint64_t> enabled_;
};

}  // namespace

std::shared_ptr<const AppSeams> interimAppSeams(const orv::desktop::Desktop& desktop) {
  // Shared because `std::function` needs a copyable callable and the mutex makes `ManualAX`
  // uncopyable. Copies of the seam then also share one set of serials.
  auto manual = std::make_shared<ManualAX>(desktop);
  auto seams = std::make_shared<AppSeams>();
  // A lambda that does nothing, not an unset `std::function`: calling an unset one throws
  // `std::bad_function_call`.
  seams->noteHelperActivation = [](const orv::desktop::RunningApp&) {};
  seams->noteTarget = [](const orv::desktop::RunningApp&, std::string_view) {};
  seams->guardLaunchFocus = [](const orv::desktop::RunningApp&,
                               const std::optional<orv::desktop::RunningApp>&,
                               orv::desktop::Clock::TimePoint) {};
  seams->isBrowser = [](const orv::desktop::RunningApp&) { return true; };
  seams->ensureBrowserAX = [manual](const orv::desktop::RunningApp& app) { manual->ensure(app); };
  return seams;
}

}  // namespace pilotd
