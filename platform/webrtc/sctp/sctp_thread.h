// The process's one SCTP thread: usrsctp is started without threads of its own
// (usrsctp_init_nothreads), and every call into it (input, sends, socket options, close
// and the 10 ms timer tick) runs on this thread, so usrsctp's callbacks (the packets it
// emits, the messages it receives) run here too and never race each other.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>

namespace orv::webrtc::sctp {

/// The function usrsctp calls with a packet to send for the association of `address`.
using PacketOutput = int (*)(void* address, void* buffer, std::size_t length,
                             std::uint8_t tos, std::uint8_t setDf);

class SctpThread {
 public:
  /// The thread, started with usrsctp on first use; `output` is given on that use only.
  static SctpThread& instance(PacketOutput output);

  /// Runs `work` on the thread and returns once it ran (at once when already there).
  void run(const std::function<void()>& work);
  /// Queues `work` for the thread.
  void post(std::function<void()> work);
  bool onThread() const;

  ~SctpThread();
  SctpThread(const SctpThread&) = delete;
  SctpThread& operator=(const SctpThread&) = delete;

 private:
  explicit SctpThread(PacketOutput output);
  struct State;
  const std::unique_ptr<State> state_;
};

}  // namespace orv::webrtc::sctp
