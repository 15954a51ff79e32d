// Live previews through the real pilotd binary: the test reads the frame records on the
// helper's fd 3 and decodes their H.264, and steers the simulated desktop through its
// control channel.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <optional>
#include <set>
#include <string>

#include "platform/h264/test_decoder.h"
#include "platform/sim/sim_capture.h"
#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::Process;
using namespace std::chrono_literals;

struct Record {
  Value header;
  std::vector<std::uint8_t> payload;
};

const Value kAllowed = {"com.example.notes", "com.example.mail"};

// pilotd serve on the preview scene with fd 3 read by the test and the control channel open.
class Helper {
 public:
  Helper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"serve", "--hub-path", "/Apps/Hub.app"};
    options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("preview.json");
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    options.fd3 = orv::test::Pipe::FromChild;
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  ~Helper() { ::close(control_); }

  Value lineWith(const char* key, const Value& value) {
    while (auto line = readLine())
      if (line->contains(key) && (*line)[key] == value) return *line;
    return {};
  }
  // The next preview_state event of the stream, passing over other lines.
  Value nextState(const std::string& stream) {
    while (auto line = readLine())
      if (line->value("event", "") == "preview_state" && line->value("stream_id", "") == stream)
        return *line;
    return {};
  }
  // Waits for the stream's first state event unless one has been passed over already.
  void awaitAnyState(const std::string& stream) {
    if (!statesSeen_.contains(stream)) nextState(stream);
  }
  Value request(Value line) {
    line["id"] = ++lastId_;
    process_->sendLine(orv::json::dump(line));
    return lineWith("id", line["id"]);
  }
  Value startNotes() {
    return request({{"op", "preview_start"},
                    {"app", "Notes"},
                    {"actor", {{"id", "agent"}}},
                    {"allowed_bundle_ids", kAllowed}});
  }
  Value control(const Value& command) {
    const std::string bytes = orv::json::dump(command) + "\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    std::string answer;
    char c = 0;
    while (::read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return orv::json::parseObject(answer).value_or(Value());
  }

  // The next record that `match` accepts; records before it are passed over.
  std::optional<Record> nextRecord(const std::function<bool(const Record&)>& match,
                                   std::chrono::milliseconds within = 20s) {
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto r = parseOne())
        if (match(*r)) return r;
      buffer_ += process_->readFd(3, buffer_.size() + 1, 200ms);
    }
    return std::nullopt;
  }
  // Every record that arrives within `span`.
  std::vector<Record> recordsFor(std::chrono::milliseconds span) {
    std::vector<Record> out;
    nextRecord(
        [&](const Record& r) {
          out.push_back(r);
          return false;
        },
        span);
    return out;
  }

 private:
  std::optional<Value> readLine() {
    auto line = process_->readJson(20s);
    if (line && line->value("event", "") == "preview_state")
      statesSeen_.insert(line->value("stream_id", ""));
    return line;
  }
  static std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(b[at + 3])};
  }
  std::optional<Record> parseOne() {
    if (buffer_.size() < 8) return std::nullopt;
    EXPECT_EQ(buffer_.substr(0, 4), "ORVF");
    const std::size_t headerLength = be32(buffer_, 4);
    if (buffer_.size() < 12 + headerLength) return std::nullopt;
    const std::size_t payloadLength = be32(buffer_, 8 + headerLength);
    const std::size_t total = 12 + headerLength + payloadLength;
    if (buffer_.size() < total) return std::nullopt;
    Record r{orv::json::parse(buffer_.substr(8, headerLength)).value_or(Value()),
             std::vector<std::uint8_t>(buffer_.begin() + static_cast<std::ptrdiff_t>(12 + headerLength),
                                       buffer_.begin() + static_cast<std::ptrdiff_t>(total))};
    buffer_.erase(0, total);
    return r;
  }

  int control_ = -1;
  int lastId_ = 0;
  std::set<std::string> statesSeen_;
  std::string buffer_;
  std::optional<Process> process_;
};

bool isPicture(const Record& r) { return !r.payload.empty(); }
bool isShown(const Record& r) { return isPicture(r) && r.header["redacted"] == false; }

// The NAL unit types of an Annex-B access unit.
std::vector<int> nalTypes(const std::vector<std::uint8_t>& au) {
  std::vector<int> types;
  for (const auto& unit : orv::h264::test::nalUnitsAfterFourByteStartCodes(au))
    if (!unit.empty()) types.push_back(unit[0] & 0x1F);
  return types;
}

// The largest channel difference between the decoded picture and what the window shows,
// over the middle of each eighth of its height (BT.601 limited range, as the encoder
// gets it).
int distanceToWindow(const orv::h264::test::DecodedPicture& p, const char* title,
                     std::uint32_t fill, std::uint64_t contentSerial) {
  orv::sim::SimWindow window;
  window.title = title;
  window.bounds = {{0, 0}, {static_cast<double>(p.width), static_cast<double>(p.height)}};
  window.fill = fill;
  window.contentSerial = contentSerial;
  auto expected = orv::sim::renderWindowPicture(window, p.width, p.height);
  int worst = 0;
  const int x = p.width / 2;
  for (int part = 0; part < 8; ++part) {
    const int y = p.height * (2 * part + 1) / 16;
    const double Y = p.y[static_cast<std::size_t>(y * p.width + x)] - 16.0;
    const int cw = (p.width + 1) / 2;
    const double U = p.u[static_cast<std::size_t>((y / 2) * cw + x / 2)] - 128.0;
    const double V = p.v[static_cast<std::size_t>((y / 2) * cw + x / 2)] - 128.0;
    const double got[3] = {1.164 * Y + 2.018 * U, 1.164 * Y - 0.391 * U - 0.813 * V,
                           1.164 * Y + 1.596 * V};
    const std::uint8_t* want = expected->row(y) + static_cast<std::size_t>(x) * 4;
    for (int c = 0; c < 3; ++c)
      worst = std::max(worst, static_cast<int>(std::abs(std::clamp(got[c], 0.0, 255.0) - want[c])));
  }
  return worst;
}

TEST(PreviewE2E, AWindowGoesLiveAndItsKeyFramesDecodeToItsPixels) {
  Helper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  const Value started = helper.startNotes();
  ASSERT_EQ(started["ok"], true) << started.dump();
  EXPECT_EQ(started["stream_id"], "p1");
  EXPECT_EQ(helper.nextState("p1"),
            Value({{"event", "preview_state"}, {"stream_id", "p1"}, {"state", "redacted"}}));
  std::this_thread::sleep_for(400ms);  // past the settle time
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"step", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "live");
  auto shown = helper.nextRecord(isShown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->header["key"], true);
  EXPECT_EQ(shown->header["codec"], "h264");
  EXPECT_EQ(shown->header["stream_id"], "p1");
  EXPECT_EQ(shown->header["window"], started["window"]);
  orv::h264::test::Decoder decoder;
  std::vector<orv::h264::test::DecodedPicture> pictures;
  ASSERT_EQ(decoder.decode(shown->payload, pictures), "");
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(pictures[0].width, 320);
  EXPECT_EQ(pictures[0].height, 200);
  EXPECT_LE(distanceToWindow(pictures[0], "Notes", 3381708, 1), 24);

  // A forced key frame is an IDR with its parameter sets.
  helper.recordsFor(100ms);
  EXPECT_EQ(helper.request({{"op", "preview_keyframe"}, {"stream_id", "p1"}})["ok"], true);
  auto forced = helper.nextRecord(isPicture);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->header["key"], true);
  const auto types = nalTypes(forced->payload);
  EXPECT_EQ(types.front(), 7);
  EXPECT_NE(std::find(types.begin(), types.end(), 5), types.end());

  // A static window still sends one key picture a second.
  const auto quiet = helper.recordsFor(2500ms);
  const auto keys = std::count_if(quiet.begin(), quiet.end(), [](const Record& r) {
    return isPicture(r) && r.header["key"] == true;
  });
  EXPECT_GE(keys, 2);
  EXPECT_LE(keys, 4);

  // Minimizing sends the marker; quitting the app ends the stream with its reason.
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "minimized");
  auto marker = helper.nextRecord([](const Record& r) { return r.header["minimized"] == true; });
  ASSERT_TRUE(marker);
  EXPECT_TRUE(marker->payload.empty());
  ASSERT_EQ(helper.control({{"cmd", "quit_app"}, {"bundle_id", "com.example.notes"}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1"), Value({{"event", "preview_state"}, {"stream_id", "p1"},
                                           {"state", "ended"}, {"reason", "app_quit"}}));
}

// A window whose content never changes sends a fresh still every second once it has
// settled; its state follows those records and turns live without any step.
TEST(PreviewE2E, AStaticWindowGoesLiveWithItsFreshStills) {
  Helper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  const Value started = helper.startNotes();
  ASSERT_EQ(started["ok"], true) << started.dump();
  EXPECT_EQ(helper.nextState("p1")["state"], "redacted");
  EXPECT_EQ(helper.nextState("p1"),
            Value({{"event", "preview_state"}, {"stream_id", "p1"}, {"state", "live"}}));
  auto shown = helper.nextRecord(isShown);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->header["key"], true);
  orv::h264::test::Decoder decoder;
  std::vector<orv::h264::test::DecodedPicture> pictures;
  ASSERT_EQ(decoder.decode(shown->payload, pictures), "");
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_LE(distanceToWindow(pictures[0], "Notes", 3381708, 0), 24);
  // Later stills of the unchanged window are shown too.
  const auto quiet = helper.recordsFor(2500ms);
  EXPECT_TRUE(std::all_of(quiet.begin(), quiet.end(), isShown));
}

TEST(PreviewE2E, WhileAbortedOnlyStateLeavesAndTheThirteenthStartIsRefused) {
  Helper helper;
  ASSERT_FALSE(helper.lineWith("event", "ready").is_null());
  for (int i = 1; i <= 12; ++i) {
    const Value started = helper.startNotes();
    ASSERT_EQ(started["stream_id"], "p" + std::to_string(i)) << started.dump();
  }
  const Value refused = helper.startNotes();
  EXPECT_EQ(refused["error_code"], "ACTION_FAILED");
  EXPECT_EQ(refused["error"],
            "ACTION_FAILED: PREVIEW_LIMIT: at most 12 previews run at once; stop one first");

  // A stream announces its first state with its first picture; on a slow machine that can
  // come after the abort, and the minimize below must be the next state p1 announces.
  helper.awaitAnyState("p1");
  EXPECT_EQ(helper.request({{"op", "abort"}})["aborted"], true);
  helper.recordsFor(300ms);  // what was already on its way
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", true}})["ok"], true);
  EXPECT_EQ(helper.nextState("p1")["state"], "minimized");
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"minimized", false}})["ok"], true);
  ASSERT_EQ(helper.control({{"cmd", "set_window"}, {"number", 21}, {"step", true}})["ok"], true);
  const auto during = helper.recordsFor(1500ms);
  for (const auto& r : during) EXPECT_FALSE(isPicture(r)) << r.header.dump();
  EXPECT_TRUE(std::any_of(during.begin(), during.end(),
                          [](const Record& r) { return r.header["minimized"] == true; }));
}

}  // namespace
