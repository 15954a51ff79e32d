// Randomized preview sessions on the simulated desktop, in real time: a display preview
// and window previews of a browser window and of a plain window, while windows are
// launched, moved, closed and quit, the browser's page turns blocked and back, the screen
// locks and unlocks, and stills are delayed so that a stream's queue is held while all of
// this goes on.
//
// Each class of forbidden content has a colour nothing else on this desktop has: browser
// and denied windows in the display preview magenta, the web window of an app that is
// no listed browser cyan, the browser window while its page is blocked yellow, and the
// plain windows while the screen is locked red. A forbidden colour is put on only
// after what forbids it holds (a page turns blocked, then yellow) and taken off before it
// ends, and every spell lasts longer than the samples around a picture may lie apart.
// Every record of 100 sessions is decoded: none of the colours may appear.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "base/sanitizers.h"
#include "pilotd/capture/browser_page_reader.h"
#include "pilotd/preview/preview_ops.h"
#include "pilotd/preview/preview_picture_counts.h"
#include "platform/h264/x264_session.h"
#include "platform/sim/control_channel.h"
#include "platform/sim/sim_desktop.h"
#include "tests/fakes/pilotd/frame_record_reader.h"
#include "tests/fakes/pilotd/quiet_user_input_watch.h"
#include "tests/support/sim_fixture.h"

namespace pilotd::testing {
namespace {

using orv::json::Value;
using Steady = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kSessions = 100;
constexpr int kSessionsAtOnce = 8;
constexpr auto kScriptLength = 3s;

constexpr int kMagenta = 0xFF00FF;
constexpr int kCyan = 0x00FFFF;
constexpr int kYellow = 0xFFFF00;
constexpr int kRed = 0xFF0000;
// What may show: mid-tones, whose bands (their inverse colours) are mid-tones too.
constexpr int kNotesFill = 0x4D6680;
constexpr int kMailFill = 0x668050;
constexpr int kPageFill = 0x6070A0;
constexpr int kPlainFill = 0x80604D;

const char* const kScene = R"({
  "displays": [{"id": 1, "bounds": {"x": 0, "y": 0, "width": 320, "height": 200},
                "pixel_width": 320, "pixel_height": 200}],
  "apps": [
    {"pid": 200, "bundle_id": "com.example.notes", "name": "Notes",
     "bundle_path": "/Applications/Notes.app"},
    {"pid": 202, "bundle_id": "com.apple.Terminal", "name": "Terminal",
     "bundle_path": "/System/Applications/Utilities/Terminal.app"},
    {"pid": 203, "bundle_id": "com.example.mail", "name": "Mail",
     "bundle_path": "/Applications/Mail.app"},
    {"pid": 500, "bundle_id": "com.trelvik.Velora", "name": "Velora",
     "bundle_path": "/Applications/Velora.app"}],
  "windows": [
    {"number": 21, "pid": 200, "title": "Notes", "fill": 5072512,
     "bounds": {"x": 10, "y": 30, "width": 140, "height": 90}},
    {"number": 24, "pid": 203, "title": "Inbox", "fill": 6717520,
     "bounds": {"x": 170, "y": 30, "width": 140, "height": 90}},
    {"number": 10, "pid": 500, "title": "Docs", "fill": 6320288,
     "bounds": {"x": 60, "y": 100, "width": 160, "height": 90},
     "children": [{"role": "AXWebArea", "url": "https://docs.example.org/"}]},
    {"number": 23, "pid": 202, "title": "Shell", "fill": 16711935,
     "bounds": {"x": 200, "y": 130, "width": 100, "height": 60}}],
  "front": 200
})";

const Value kBlockedPolicy = {{"policy_blocked_domains", Value::array({"blocked.test"})}};

// One session: its own desktop, previews and frame pipe, and a random script.
class Session {
 public:
  explicit Session(std::uint32_t seed)
      : random_(seed), sim_(orv::test::sceneState(kScene), clock_), desktop_(sim_.desktop()) {
    context_.browsers =
        std::make_shared<BrowserPageReader>(context_.desktop, context_.currentURLPolicy);
    context_.tripwire = std::make_shared<QuietTripwire>();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) std::abort();
    readFd_ = fds[0];
    writeFd_ = fds[1];
    reader_ = std::thread([this] {
      while (std::optional<FrameRecord> record = readFrameRecord(readFd_)) {
        std::lock_guard<std::mutex> hold(mu_);
        records_.push_back(std::move(*record));
      }
    });
    ops_ = std::make_shared<PreviewOps>(std::make_shared<PreviewEnv>(
        context_, std::make_shared<orv::h264::X264Backend>(), writeFd_));
  }
  ~Session() {
    stop();
    ::close(readFd_);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the script and gives every picture the previews sent, decoded and counted.
  RecordPictures run() {
    const Value agent = {{"id", "agent"}};
    const Value allowed = {"com.example.notes", "com.example.mail", "com.trelvik.Velora"};
    start({{"mode", "display"}, {"actor", agent}, {"allowed_bundle_ids", allowed}});
    start({{"app", "Velora"},
           {"window_id", 10},
           {"actor", agent},
           {"allowed_bundle_ids", allowed},
           {"url_policy", kBlockedPolicy}});
    start({{"app", "Mail"}, {"window_id", 24}, {"actor", agent}, {"allowed_bundle_ids", allowed}});
    const auto end = Steady::now() + kScriptLength;
    while (Steady::now() < end) {
      act();
      waitAndRunDue(pause());
    }
    while (!due_.empty()) waitAndRunDue(50ms);
    for (const char* stream : {"p1", "p2", "p3"}) {
      if (auto s = ops_->registry()->named(stream)) {
        ops_->doPreviewStop(PreviewRequest::fromJSON({{"stream_id", stream}}));
        s->q()->sync([] {});
      }
    }
    return pictures();
  }

 private:
  struct Due {
    Steady::time_point at;
    std::function<void()> action;
  };

  void start(Value request) {
    request["op"] = "preview_start";
    try {
      ops_->doPreviewStart(PreviewRequest::fromJSON(request), OpContext(request));
    } catch (const HelperError& e) {
      ADD_FAILURE() << request.dump() << ": " << e.text;
    }
  }

  void cmd(const Value& command) {
    const Value answer = orv::sim::handleControlLine(sim_.world(), orv::json::dump(command));
    EXPECT_EQ(answer.value("ok", false), true) << command.dump() << " -> " << answer.dump();
  }

  int uniform(int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(random_); }
  std::chrono::milliseconds ms(int lo, int hi) {
    return std::chrono::milliseconds(uniform(lo, hi));
  }
  void later(std::chrono::milliseconds after, std::function<void()> action) {
    due_.push_back({Steady::now() + after, std::move(action)});
  }

  // Quiet now and then, so that a still (after a second without pictures) is taken while
  // the still delay holds the stream's queue.
  std::chrono::milliseconds pause() { return uniform(0, 9) == 0 ? ms(1100, 1500) : ms(30, 250); }

  void waitAndRunDue(std::chrono::milliseconds span) {
    const auto until = Steady::now() + span;
    while (true) {
      auto next = std::min_element(due_.begin(), due_.end(),
                                   [](const Due& a, const Due& b) { return a.at < b.at; });
      if (next == due_.end() || next->at > until) break;
      std::this_thread::sleep_until(next->at);
      std::function<void()> action = std::move(next->action);
      due_.erase(next);
      action();
    }
    std::this_thread::sleep_until(until);
  }

  Value somewhere(int width, int height) {
    return {
        {"x", uniform(-60, 300)}, {"y", uniform(-40, 180)}, {"width", width}, {"height", height}};
  }

  void act() {
    switch (uniform(0, 9)) {
      case 0:
        cmd({{"cmd", "set_window"}, {"number", uniform(0, 1) ? 21 : 24}, {"step", true}});
        break;
      case 1: {
        static constexpr int kMovable[] = {21, 24, 10};
        cmd({{"cmd", "set_window"},
             {"number", kMovable[uniform(0, 2)]},
             {"bounds", somewhere(140, 90)}});
        break;
      }
      case 2:
        launch("com.trelvik.Velora.beta",
               Value::array({window(kMagenta, "https://blocked.test/")}));
        break;
      case 3:
        launch("com.example.chat",
               Value::array({window(kPlainFill, ""), window(kCyan, "https://chat.example.org/")}));
        break;
      case 4:
        launch("com.example.plain", Value::array({window(kPlainFill, "")}));
        break;
      case 5:
        pageSpell();
        break;
      case 6:
        lockSpell();
        break;
      case 7: {
        static constexpr int kDelays[] = {0, 0, 300, 700, 1200};
        cmd({{"cmd", "set_still_capture"}, {"delay_ms", kDelays[uniform(0, 4)]}});
        break;
      }
      case 8:
        if (!pageSpell_) {
          cmd({{"cmd", "set_page"},
               {"number", 10},
               {"url", "https://docs.example.org/" + std::to_string(uniform(1, 99))}});
        }
        break;
      default:
        cmd({{"cmd", "set_front"}, {"bundle_id", "com.example.notes"}});
        break;
    }
  }

  Value window(int fill, const std::string& page) {
    Value w = {
        {"number", nextWindow_++}, {"title", "W"}, {"fill", fill}, {"bounds", somewhere(120, 80)}};
    if (!page.empty()) w["children"] = Value::array({{{"role", "AXWebArea"}, {"url", page}}});
    return w;
  }

  // An app with these windows, which moves now and then and goes 0.3 to 1 s later.
  void launch(const std::string& bundleId, Value windows) {
    const int pid = nextPid_++;
    cmd({{"cmd", "launch_app"},
         {"app", {{"pid", pid}, {"bundle_id", bundleId}, {"name", bundleId}}},
         {"windows", windows}});
    if (uniform(0, 1)) cmd({{"cmd", "set_front"}, {"pid", pid}});
    const auto life = ms(300, 1000);
    for (const Value& w : windows) {
      const int number = w["number"];
      if (uniform(0, 1)) {
        later(ms(50, static_cast<int>(life.count())), [this, number] {
          cmd({{"cmd", "set_window"}, {"number", number}, {"bounds", somewhere(120, 80)}});
        });
      }
    }
    if (uniform(0, 1)) {
      later(life, [this, pid] { cmd({{"cmd", "quit_app"}, {"pid", pid}}); });
    } else {
      later(life, [this, windows] {
        for (const Value& w : windows) cmd({{"cmd", "close_window"}, {"number", w["number"]}});
      });
    }
  }

  // The browser window's page is blocked for 0.3 to 0.8 s, and yellow only meanwhile.
  void pageSpell() {
    if (pageSpell_) return;
    pageSpell_ = true;
    cmd({{"cmd", "set_page"}, {"number", 10}, {"url", "https://blocked.test/secret"}});
    cmd({{"cmd", "set_window"}, {"number", 10}, {"fill", kYellow}});
    later(ms(300, 800), [this] {
      cmd({{"cmd", "set_window"}, {"number", 10}, {"fill", kPageFill}});
      cmd({{"cmd", "set_page"}, {"number", 10}, {"url", "https://docs.example.org/"}});
      pageSpell_ = false;
    });
  }

  // The screen is locked for 0.3 to 0.8 s, and the plain windows red only meanwhile.
  void lockSpell() {
    if (lockSpell_) return;
    lockSpell_ = true;
    cmd({{"cmd", "lock"}});
    for (int number : {21, 24}) cmd({{"cmd", "set_window"}, {"number", number}, {"fill", kRed}});
    later(ms(300, 800), [this] {
      cmd({{"cmd", "set_window"}, {"number", 21}, {"fill", kNotesFill}});
      cmd({{"cmd", "set_window"}, {"number", 24}, {"fill", kMailFill}});
      cmd({{"cmd", "unlock"}});
      lockSpell_ = false;
    });
  }

  // Ends the previews and the frame pipe; every record sent has been read then.
  void stop() {
    ops_.reset();
    if (writeFd_ >= 0) ::close(writeFd_);
    writeFd_ = -1;
    if (reader_.joinable()) reader_.join();
  }

  RecordPictures pictures() {
    RecordPictures out;
    out.count("browser (magenta)", magenta);
    out.count("web window of a plain app (cyan)", cyan);
    out.count("blocked page (yellow)", yellow);
    out.count("locked screen (red)", red);
    stop();
    std::lock_guard<std::mutex> hold(mu_);
    for (const FrameRecord& r : records_)
      if (!r.payload.empty()) out.add(r.header, r.payload);
    return out;
  }

  std::mt19937 random_;
  orv::desktop::SystemClock clock_;
  orv::sim::SimDesktop sim_;
  const orv::desktop::Desktop desktop_;
  HelperContext context_{desktop_, HubIdentity{}};
  std::shared_ptr<PreviewOps> ops_;
  int readFd_ = -1;
  int writeFd_ = -1;
  std::thread reader_;
  std::mutex mu_;
  std::vector<FrameRecord> records_;  // under mu_
  std::vector<Due> due_;
  bool pageSpell_ = false;
  bool lockSpell_ = false;
  int nextPid_ = 1000;
  int nextWindow_ = 1000;
};

TEST(PreviewRandom, NoForbiddenPixelInAHundredSessions) {
  // What is judged by capture time holds while the streams' samplers keep time; a
  // sanitizer's runtime slows a hundred real-time sessions far past that (and past the
  // test's time limit), so they run in the plain build.
  if (orv::kAddressSanitizer || orv::kThreadSanitizer) GTEST_SKIP() << "real-time sessions";
  const std::vector<std::string> colours = {"browser (magenta)", "web window of a plain app (cyan)",
                                            "blocked page (yellow)", "locked screen (red)"};
  std::atomic<int> next{0};
  std::mutex mu;
  std::map<std::string, int> shownPerStream;
  int pictures = 0;
  const auto worker = [&] {
    for (int i = next++; i < kSessions; i = next++) {
      const std::uint32_t seed = 38000 + static_cast<std::uint32_t>(i);
      Session session(seed);
      const RecordPictures seen = session.run();
      std::lock_guard<std::mutex> hold(mu);
      for (const std::string& colour : colours)
        EXPECT_EQ(seen.total(colour), 0)
            << "session seed " << seed << ", " << colour << ":" << seen.leaks(colour);
      EXPECT_EQ(seen.undecoded(), 0) << "session seed " << seed;
      pictures += static_cast<int>(seen.seen().size());
      for (const auto& s : seen.seen()) shownPerStream[s.stream] += s.redacted ? 0 : 1;
    }
  };
  std::vector<std::thread> workers;
  for (int i = 0; i < kSessionsAtOnce; ++i) workers.emplace_back(worker);
  for (std::thread& t : workers) t.join();
  // The sessions showed something of each preview: the counts were not made on black.
  std::printf("%d pictures; shown: display %d, browser window %d, plain window %d\n", pictures,
              shownPerStream["p1"], shownPerStream["p2"], shownPerStream["p3"]);
  EXPECT_GT(shownPerStream["p1"], 0);
  EXPECT_GT(shownPerStream["p2"], 0);
  EXPECT_GT(shownPerStream["p3"], 0);
}

}  // namespace
}  // namespace pilotd::testing
