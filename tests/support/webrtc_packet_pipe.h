// Two lowest transport layers joined in memory, standing in for a connected ICE pair in
// tests of the layers above: each direction is a queue delivered on a thread of its own
// (as a network thread delivers), and a datagram may be dropped by a rule, to make the
// layers above retransmit, or rewritten, to play a peer that sends something else.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/webrtc/transport/transport.h"

namespace orv::testing {

class PipeEnd final : public webrtc::transport::Transport {
 public:
  /// Sees every datagram this end sends (counted from 0); true drops it.
  using DropRule = std::function<bool(std::size_t index, std::span<const std::uint8_t>)>;

  PipeEnd() : Transport(nullptr), thread_([this] { run(); }) {}
  ~PipeEnd() override {
    {
      std::lock_guard lock(mutex_);
      ending_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void setPeer(PipeEnd* peer) { peer_ = peer; }
  void setDropRule(DropRule rule) {
    std::lock_guard lock(mutex_);
    drop_ = std::move(rule);
  }
  /// Sees every datagram this end sends and may change it on the way.
  using Rewrite = std::function<void(std::vector<std::uint8_t>& datagram)>;
  void setRewrite(Rewrite rewrite) {
    std::lock_guard lock(mutex_);
    rewrite_ = std::move(rewrite);
  }
  void setState(webrtc::transport::TransportState state) { changeState(state); }
  std::size_t sentCount() {
    std::lock_guard lock(mutex_);
    return sent_;
  }

 protected:
  bool outgoing(std::span<const std::uint8_t> bytes) override {
    std::vector<std::uint8_t> datagram(bytes.begin(), bytes.end());
    {
      std::lock_guard lock(mutex_);
      std::size_t index = sent_++;
      if (drop_ && drop_(index, bytes)) return true;  // lost on the way, as UDP may
      if (rewrite_) rewrite_(datagram);
    }
    peer_->enqueue(datagram);
    return true;
  }

 private:
  void enqueue(std::span<const std::uint8_t> bytes) {
    {
      std::lock_guard lock(mutex_);
      queue_.emplace_back(bytes.begin(), bytes.end());
    }
    changed_.notify_all();
  }
  void run() {
    std::unique_lock lock(mutex_);
    while (true) {
      changed_.wait(lock, [this] { return ending_ || !queue_.empty(); });
      if (ending_) return;
      std::vector<std::uint8_t> datagram = std::move(queue_.front());
      queue_.pop_front();
      lock.unlock();
      deliver(datagram);
      lock.lock();
    }
  }

  PipeEnd* peer_ = nullptr;
  Rewrite rewrite_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::deque<std::vector<std::uint8_t>> queue_;
  DropRule drop_;
  std::size_t sent_ = 0;
  bool ending_ = false;
  std::thread thread_;
};

/// Two joined ends; both start "connected".
struct PacketPipe {
  std::shared_ptr<PipeEnd> a = std::make_shared<PipeEnd>();
  std::shared_ptr<PipeEnd> b = std::make_shared<PipeEnd>();
  PacketPipe() {
    a->setPeer(b.get());
    b->setPeer(a.get());
    a->setState(webrtc::transport::TransportState::Connected);
    b->setState(webrtc::transport::TransportState::Connected);
  }
};

}  // namespace orv::testing
