// The desk of the preview tests: the preview scene on a fake clock, a helper context
// with the ops registered over a real pipe, a reader of that pipe's frame records, the
// emitted events, and an H.264 decoder for the pictures.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pilotd/core/helper_context.h"
#include "pilotd/preview/preview_ops.h"
#include "platform/h264/test_decoder.h"
#include "platform/h264/x264_session.h"
#include "platform/sim/sim_capture.h"
#include "tests/fakes/pilotd/frame_record_reader.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {

using orv::json::Value;

/// Browsers by bundle id; pages of listed windows are refused.
class PreviewBrowsers final : public BrowserRecognition {
 public:
  std::set<std::string> browsers{"com.example.browser"};
  std::atomic<bool> refusePages{false};

  [[nodiscard]] bool isBrowserBundleId(std::string_view id) const override {
    return browsers.contains(std::string(id));
  }
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool) override { return isBrowser(app); }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp& app, const orv::desktop::AXElementRef&,
                          const PagePolicy&) override {
    if (isBrowser(app) && refusePages)
      throw HelperError(ErrorCode::urlBlocked, "URL_BLOCKED: the page is blocked");
  }
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {}
};

using Record = FrameRecord;

class PreviewDesk {
 public:
  PreviewDesk() : sim(orv::test::sceneFile("preview.json")) {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    readFd_ = fds[0];
    writeFd_ = fds[1];
    context.browsers = browsers;
    context.tripwire = std::make_shared<QuietTripwire>();
    ops = std::make_shared<PreviewOps>(std::make_shared<PreviewEnv>(
        context, std::make_shared<orv::h264::X264Backend>(), writeFd_));
    reader_ = std::thread([this] { readRecords(); });
  }
  ~PreviewDesk() {
    // Streams first, so nothing writes while the pipe goes.
    for (int i = 1; i <= 400; ++i) {
      const Value named{{"stream_id", "p" + std::to_string(i)}};
      if (auto stream = ops->registry()->named(named["stream_id"])) {
        ops->doPreviewStop(PreviewRequest::fromJSON(named));
        stream->q()->sync([] {});
      }
    }
    ops.reset();
    ::close(writeFd_);
    reader_.join();
    ::close(readFd_);
  }

  /// preview_start as its row runs it: the request's typed keys and its context.
  Value startPreview(const Value& request) {
    return ops->doPreviewStart(PreviewRequest::fromJSON(request), OpContext(request));
  }

  /// A window-mode start request for an app, allowed for the actor "agent".
  static Value start(const std::string& app, std::int64_t windowId = 0) {
    return {
        {"op", "preview_start"},
        {"app", app},
        {"window_id", windowId},
        {"actor", {{"id", "agent"}}},
        {"allowed_bundle_ids", {"com.example.notes", "com.example.browser", "com.example.mail"}}};
  }

  /// Runs an op and gives its reply fields, or the error's text.
  Value run(const std::function<Value()>& op) {
    try {
      return op();
    } catch (const HelperError& e) {
      return {{"error", e.text}, {"bundle_id", e.bundleId}};
    }
  }

  void control(std::string_view name, const Value& command) {
    ASSERT_EQ(orv::sim::applyCaptureCommand(sim.sim.world(), name, command), "");
  }

  /// Moves the fake clock on (the settle gate and repeated stills read it).
  void advance(double seconds) {
    sim.clock.advance(std::chrono::duration_cast<orv::desktop::Clock::Duration>(
        std::chrono::duration<double>(seconds)));
  }

  /// Waits until a record satisfies `match` (records before it are consumed); fails
  /// the test after 30 s.
  std::optional<Record> nextRecord(const std::function<bool(const Record&)>& match) {
    std::unique_lock<std::mutex> hold(mu_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      while (!records_.empty()) {
        Record r = std::move(records_.front());
        records_.erase(records_.begin());
        if (match(r)) return r;
      }
      if (cv_.wait_until(hold, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

  /// Waits for an event satisfying `match`, consuming the ones before it.
  std::optional<Value> nextEvent(const std::function<bool(const Value&)>& match) {
    std::unique_lock<std::mutex> hold(mu_);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (true) {
      while (!events_.empty()) {
        Value e = std::move(events_.front());
        events_.erase(events_.begin());
        if (match(e)) return e;
      }
      if (cv_.wait_until(hold, deadline) == std::cv_status::timeout) return std::nullopt;
    }
  }

  /// Drops what was read so far.
  void clearSeen() {
    std::lock_guard<std::mutex> hold(mu_);
    records_.clear();
    events_.clear();
  }

  /// Records read so far, not consumed.
  std::vector<Record> peekRecords() {
    std::lock_guard<std::mutex> hold(mu_);
    return records_;
  }

  orv::test::SimFixture sim;
  HelperContext context{
      sim.desktop, HubIdentity{{}, {"/Apps/Hub.app"}}, {.emit = [this](const Value& line) {
        std::lock_guard<std::mutex> hold(mu_);
        events_.push_back(line);
        cv_.notify_all();
      }}};
  std::shared_ptr<PreviewBrowsers> browsers = std::make_shared<PreviewBrowsers>();
  std::shared_ptr<PreviewOps> ops;

 private:
  void readRecords() {
    while (std::optional<Record> record = readFrameRecord(readFd_)) {
      std::lock_guard<std::mutex> hold(mu_);
      records_.push_back(std::move(*record));
      cv_.notify_all();
    }
  }

  int readFd_ = -1;
  int writeFd_ = -1;
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Record> records_;
  std::vector<Value> events_;
  std::thread reader_;
};

/// The largest difference of any colour channel between a decoded picture and a BGRA
/// picture of the same size, over the middle of each eighth of its height.
inline int pictureDistance(const orv::h264::test::DecodedPicture& decoded,
                           const orv::image::PixelBuffer& expected) {
  int worst = 0;
  const int x = decoded.width / 2;
  for (int part = 0; part < 8; ++part) {
    const int y = decoded.height * (2 * part + 1) / 16;
    const auto got = decoded.bgrAt(x, y);
    const std::uint8_t* want = expected.row(y) + static_cast<std::size_t>(x) * 4;
    for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(got[c] - int{want[c]}));
  }
  return worst;
}

/// The pictures a stream's records decode to, in order.
inline std::vector<orv::h264::test::DecodedPicture> decodeAll(orv::h264::test::Decoder& decoder,
                                                              const std::vector<std::uint8_t>& au) {
  std::vector<orv::h264::test::DecodedPicture> out;
  EXPECT_EQ(decoder.decode(au, out), "");
  return out;
}

}  // namespace pilotd::testing
