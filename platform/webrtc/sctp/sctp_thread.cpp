// A task queue and usrsctp's timer tick on one thread.
#include "platform/webrtc/sctp/sctp_thread.h"

#include <openssl/crypto.h>
#include <usrsctp.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <thread>

#include "base/dispatch/mutex.h"

namespace orv::webrtc::sctp {
namespace {

constexpr auto kTick = std::chrono::milliseconds(10);

}  // namespace

struct SctpThread::State {
  orv::Mutex mutex;
  std::condition_variable changed;
  std::deque<std::function<void()>> tasks GUARDED_BY(mutex);
  bool ending GUARDED_BY(mutex) = false;
  std::thread thread;  // set as the object is built, then only read

  void loop() EXCLUDES(mutex) {
    auto last = std::chrono::steady_clock::now();
    orv::MutexLock lock(mutex);
    while (!ending) {
      lock.waitUntil(changed, last + kTick,
                     [this]() REQUIRES(mutex) { return ending || !tasks.empty(); });
      while (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        lock.unlock();
        task();
        lock.lock();
      }
      auto now = std::chrono::steady_clock::now();
      auto elapsed = std::chrono::duration_cast<std::chrono::milliseconds>(now - last);
      if (elapsed >= kTick) {
        last = now;
        lock.unlock();
        usrsctp_handle_timers(static_cast<std::uint32_t>(elapsed.count()));
        lock.lock();
      }
    }
  }
};

SctpThread& SctpThread::instance(PacketOutput output) {
  // This thread sends through DTLS, and OpenSSL frees its per-thread state when a
  // thread ends, unless its exit handler has already run. Exit handlers run in reverse
  // order of registration: OpenSSL's is registered first, so it runs after this
  // thread has ended.
  static const bool openssl =
      OPENSSL_init_crypto(OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr) == 1;
  static SctpThread thread(output);
  (void)openssl;
  return thread;
}

SctpThread::SctpThread(PacketOutput output) : state_(std::make_unique<State>()) {
  usrsctp_init_nothreads(0, output, nullptr);
  // WebRTC peers expect no ECN and the RFC 4960 checksum; heartbeats are left on.
  usrsctp_sysctl_set_sctp_ecn_enable(0);
  state_->thread = std::thread([this] { state_->loop(); });
}

SctpThread::~SctpThread() {
  {
    orv::MutexLock lock(state_->mutex);
    state_->ending = true;
  }
  state_->changed.notify_all();
  state_->thread.join();
}

bool SctpThread::onThread() const { return std::this_thread::get_id() == state_->thread.get_id(); }

void SctpThread::post(std::function<void()> work) {
  {
    orv::MutexLock lock(state_->mutex);
    state_->tasks.push_back(std::move(work));
  }
  state_->changed.notify_all();
}

void SctpThread::run(const std::function<void()>& work) {
  if (onThread()) {
    work();
    return;
  }
  std::promise<void> done;
  auto finished = done.get_future();
  post([&] {
    work();
    done.set_value();
  });
  finished.wait();
}

}  // namespace orv::webrtc::sctp
