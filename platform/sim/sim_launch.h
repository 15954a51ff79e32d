// The simulated desktop's installed bundles and app launching (desktop::AppBundles).
//
// Lookups read the scene's bundles, home folder and symbolic links. Opening a bundle
// runs its launch script on a thread of its own, timed by the desktop's clock: after
// the delay the app starts (or the open fails), activates itself or is activated when
// the open asks for it, its first window appears at once or later, and the completion
// is called (with no app, or never, when the script says so). Opening a bundle whose
// app is already running hands back that app. The destructor stops every launch that
// is still waiting and joins its thread.
#pragma once

#include <condition_variable>
#include <memory>
#include <thread>
#include <vector>

#include "base/dispatch/mutex.h"
#include "platform/desktop/app_bundles.h"
#include "platform/sim/world.h"

namespace orv::sim {

class SimAppBundles final : public desktop::AppBundles {
 public:
  explicit SimAppBundles(std::shared_ptr<World> world) : world_(std::move(world)) {}
  ~SimAppBundles() override;
  SimAppBundles(const SimAppBundles&) = delete;
  SimAppBundles& operator=(const SimAppBundles&) = delete;

  [[nodiscard]] std::optional<std::string> urlForApplication(
      std::string_view bundleId) const override;
  [[nodiscard]] std::optional<std::string> bundleIdentifier(
      std::string_view bundlePath) const override;
  [[nodiscard]] std::optional<std::vector<std::string>> contentsOfDirectory(
      std::string_view path) const override;
  [[nodiscard]] bool fileExists(std::string_view path) const override;
  [[nodiscard]] std::string resolvingSymlinks(std::string_view path) const override;
  [[nodiscard]] std::string homeDirectory() const override;
  void openApplication(std::string_view bundlePath, desktop::OpenConfiguration configuration,
                       OpenCompletion completion) override;

 private:
  // One open, on its own thread.
  void runLaunch(const std::string& path, desktop::OpenConfiguration configuration,
                 desktop::Clock::TimePoint openedAt, const OpenCompletion& completion);
  // Waits on the desktop's clock until `deadline`; false when the desktop is being
  // torn down.
  bool pauseUntil(desktop::Clock::TimePoint deadline);

  std::shared_ptr<World> world_;
  Mutex mu_;
  std::condition_variable stopCv_;
  bool stopping_ GUARDED_BY(mu_) = false;
  std::vector<std::thread> launches_ GUARDED_BY(mu_);
};

}  // namespace orv::sim
