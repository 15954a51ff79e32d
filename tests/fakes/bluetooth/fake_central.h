// A central for tests: a settable state, a record of scan requests, and an event
// source whose dispatch runs what the test queued.
#pragma once

#include <deque>
#include <functional>
#include <vector>

#include "platform/bluetooth/central_manager.h"

namespace blescout::testing {

class FakeCentral final : public orv::bluetooth::CentralManager,
                          public orv::bluetooth::CentralEventSource {
 public:
  orv::bluetooth::ManagerState state() const override { return state_; }
  void scanForPeripherals(const orv::bluetooth::ScanOptions& options) override {
    scans.push_back(options);
  }

  orv::bluetooth::PollRequest pollRequest() const override {
    return {-1, 0, pending.empty() ? -1 : 0};
  }
  void dispatch() override {
    ++dispatches;
    if (pending.empty()) return;
    auto next = std::move(pending.front());
    pending.pop_front();
    next();
  }

  void setState(orv::bluetooth::ManagerState state) { state_ = state; }

  std::vector<orv::bluetooth::ScanOptions> scans;
  std::deque<std::function<void()>> pending;  ///< one runs per dispatch
  int dispatches = 0;

 private:
  orv::bluetooth::ManagerState state_ = orv::bluetooth::ManagerState::unknown;
};

}  // namespace blescout::testing
