// Fuzzes pilotd's request path as `pilotd serve` runs it: the input is read by the same
// line reader (from a descriptor), each line goes through the request loop's routing,
// queues and the assembled dispatcher, on a fresh simulated desktop in this process,
// while the main thread runs the main loop. Every line that is not blank must be
// answered exactly once.
//
// Each input finishes fast and leaves nothing behind: the desktop's clock is fake and
// a timed wait that is not answered at once jumps to its deadline; at most kMaxLines
// lines are read; and the ops that outlive their request or wait for a person are left
// out: "quit" (ends the process unanswered), "pairing_prompt" (waits for the user) and
// "preview_start" (starts an encoder stream that runs until stopped).
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>

#include "base/dispatch/main_loop.h"
#include "pilotd/core/helper_context.h"
#include "pilotd/helper_assembly.h"
#include "pilotd/service/dispatcher.h"
#include "pilotd/service/line_transport.h"
#include "pilotd/service/request_loop.h"
#include "pilotd/service/request_route.h"
#include "platform/sim/default_scene.h"
#include "platform/sim/scene.h"
#include "platform/sim/sim_desktop.h"

using namespace pilotd;

namespace {

constexpr int kMaxLines = 32;

const std::set<std::string, std::less<>> kLeftOut = {"quit", "pairing_prompt", "preview_start"};

// Fake time that moves by sleeps, and jumps to a wait's deadline when the wait is not
// answered within a short real slice.
class JumpingClock final : public orv::desktop::Clock {
 public:
  [[nodiscard]] TimePoint now() const override { return TimePoint(Duration(ns_.load())); }
  [[nodiscard]] std::int64_t wallMillis() const override {
    return 1'700'000'000'000 + ns_.load() / 1'000'000;
  }
  void sleepFor(Duration d) override {
    if (d > Duration::zero()) ns_.fetch_add(d.count());
  }
  bool waitUntil(std::unique_lock<std::mutex>& lock, std::condition_variable& cv,
                 TimePoint deadline, const std::function<bool()>& ready) override {
    if (ready()) return true;
    cv.wait_for(lock, std::chrono::milliseconds(1));
    if (ready()) return true;
    const auto target = deadline.time_since_epoch().count();
    for (auto cur = ns_.load(); cur < target && !ns_.compare_exchange_weak(cur, target);) {
    }
    return ready();
  }

 private:
  std::atomic<std::int64_t> ns_{std::int64_t{3600} * 1'000'000'000};
};

// The serve mode's reader, minus the left-out ops and past kMaxLines.
class BoundedSource final : public LineSource {
 public:
  explicit BoundedSource(int fd) : lines_(fd) {}
  std::optional<InputLine> readLine() override {
    while (read_ < kMaxLines) {
      auto line = lines_.readLine();
      if (!line) return std::nullopt;
      ++read_;
      if (line->overLong) {
        ++answerable;
        return line;
      }
      const ClassifiedLine c = classifyLine(line->text);
      if (c.kind == LineKind::request && c.request.contains("op") && c.request["op"].is_string() &&
          kLeftOut.contains(c.request["op"].get<std::string>()))
        continue;
      if (c.kind != LineKind::blank) ++answerable;
      return line;
    }
    return std::nullopt;
  }
  int answerable = 0;

 private:
  FdLineSource lines_;
  int read_ = 0;
};

// The input as a descriptor the line reader reads to its end.
int inputDescriptor(const std::uint8_t* data, std::size_t size) {
  const int fd = ::memfd_create("request-lines", MFD_CLOEXEC);
  if (fd < 0) std::abort();
  for (std::size_t done = 0; done < size;) {
    const ssize_t n = ::write(fd, data + done, size - done);
    if (n <= 0) std::abort();
    done += static_cast<std::size_t>(n);
  }
  if (::lseek(fd, 0, SEEK_SET) != 0) std::abort();
  return fd;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  JumpingClock clock;
  auto scene = orv::sim::parseSceneText(orv::sim::defaultSceneJson());
  orv::sim::SimDesktop sim(std::move(*scene.state), clock);
  const orv::desktop::Desktop desktop = sim.desktop();

  std::mutex outLock;
  int replies = 0;
  bool exited = false;
  HelperContext context(desktop, HubIdentity{},
                        {.emit =
                             [&](const orv::json::Value& line) {
                               std::lock_guard lock(outLock);
                               if (!line.contains("event")) ++replies;
                             },
                         .exitProcess =
                             [&](int) {
                               std::lock_guard lock(outLock);
                               exited = true;
                             },
                         .selfTestEnabled = [] { return true; }});
  assembleHelper(context);

  RequestLoop::Services services;
  services.emit = context.emit;
  services.logErr = [](std::string_view) {};
  services.ops = &context.ops;
  services.handle = [&context](const orv::json::Value& request) {
    return handle(context, request);
  };
  services.restartRequested = [&context] { return context.restart.requested(); };
  services.parentGone = [] { return false; };
  services.exitProcess = context.exitProcess;
  services.abortState = context.abortState;

  const int fd = inputDescriptor(data, size);
  BoundedSource source(fd);
  {
    const std::shared_ptr<RequestLoop> loop = RequestLoop::create(std::move(services));
    std::thread reader([&] {
      loop->run(source);
      orv::dispatch::mainLoop()->stop();
    });
    orv::dispatch::mainLoop()->run();
    reader.join();
  }
  ::close(fd);

  std::lock_guard lock(outLock);
  if (!exited || replies != source.answerable) std::abort();
  return 0;
}
