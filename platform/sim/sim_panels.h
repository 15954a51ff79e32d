// The program's own floating panels and application object on the simulated desktop.
//
// A panel is a window of the world owned by this process (getpid()), listed under the
// program's name and ordered by its level like every window. Notices the window server
// makes for it (sim_panel_server.h: the input that lands on it, a move by the user, the
// end of its drag) and events the program posts to it reach its delegate through the
// main loop, never while the world's lock is held; a closed panel, or one whose
// delegate is gone, hears nothing.
#pragma once

#include <map>
#include <memory>

#include "platform/desktop/panels.h"
#include "platform/sim/world.h"

namespace orv::sim {

class SimPanels final : public desktop::Panels {
 public:
  explicit SimPanels(std::shared_ptr<World> world);
  ~SimPanels() override;
  SimPanels(const SimPanels&) = delete;
  SimPanels& operator=(const SimPanels&) = delete;

  [[nodiscard]] std::unique_ptr<desktop::PanelWindow> makePanel(
      Rect contentRect, const desktop::PanelSettings& settings,
      std::weak_ptr<desktop::PanelDelegate> delegate) override;
  [[nodiscard]] desktop::ActivationPolicy activationPolicy() const override;
  void setActivationPolicy(desktop::ActivationPolicy policy) override;
  [[nodiscard]] bool isActive() const override;
  void postEvent(WindowId window, const desktop::WindowEvent& event) override;
  [[nodiscard]] desktop::Point mouseLocation() const override;
  void revealInFileViewer(const std::string& path) override;

  /// The delegates of the open panels by window number; main thread only.
  using Delegates = std::map<WindowId, std::weak_ptr<desktop::PanelDelegate>>;

 private:
  std::shared_ptr<World> world_;
  std::shared_ptr<Delegates> delegates_;
};

}  // namespace orv::sim
