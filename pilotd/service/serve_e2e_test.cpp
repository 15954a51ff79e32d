// pilotd serve through the real binary, driven by the Hub stand-in: transcripts of lines
// sent and lines expected.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <chrono>
#include <map>
#include <optional>
#include <sstream>
#include <string>

#include "tests/fakes/pilotd/orphaned_helper.h"
#include "tests/hub/hub.h"

namespace {

using orv::json::Value;
using orv::test::Hub;
using namespace std::chrono_literals;

// Sets only the program to run; the other options keep their defaults.
Hub::Options pilotd() {
  Hub::Options options;
  options.program = orv::test::builtProgram("pilotd/pilotd");
  return options;
}

TEST(Serve, AnnouncesItselfWithTheProbePayloadAndReady) {
  Hub hub(pilotd());
  const auto ready = hub.ready();
  ASSERT_TRUE(ready);
  // The whole key set is compared, so an added key fails the test just as a missing one does. A
  // change to the payload has to be made here too.
  std::set<std::string> keys;
  for (const auto& [key, value] : ready->items()) keys.insert(key);
  EXPECT_EQ(keys,
            (std::set<std::string>{"event", "protocol_version", "helper_version",
                                   "confinement_version", "agent_queues", "preview_configure",
                                   "preview_max_streams", "perm_guide", "os_version", "geometry",
                                   "grants", "focused", "takeover_mode", "focus_guard"}));
  EXPECT_EQ((*ready)["event"], "ready");
  EXPECT_EQ((*ready)["protocol_version"], 1);
  EXPECT_EQ((*ready)["helper_version"], "0.2.0");
  EXPECT_EQ((*ready)["confinement_version"], 3);
  EXPECT_EQ((*ready)["preview_max_streams"], 12);
  EXPECT_EQ((*ready)["takeover_mode"], "not_started");
  EXPECT_EQ((*ready)["focus_guard"], "not_started");
  // The ready line is an event that answers no request, so it must not carry the keys that mark a
  // reply.
  EXPECT_FALSE(ready->contains("id"));
  EXPECT_FALSE(ready->contains("ok"));
}

// Sends one line at a time and reads its reply before the next. The order of the steps matters,
// because the abort without an actor changes what the later click gets.
TEST(Serve, ReaderTranscript) {
  Hub hub(pilotd());
  ASSERT_TRUE(hub.ready());
  const Value badJson = Value::parse(
      R"({"ok":false,"error_code":"ACTION_FAILED","error":"ACTION_FAILED: bad json"})");
  // Each line sent, and the one line it must bring back (null: nothing at all).
  const struct {
    std::string line;
    Value reply;
  } transcript[] = {
      {"", nullptr},
      {" \t ", nullptr},
      {"\r", nullptr},  // sent as CR LF: an empty line
      {"[1,2]", badJson},
      {"42", badJson},
      {"{\"op\":", badJson},
      {"not json", badJson},
      {std::string(R"({"id":2,"op":"abort"})") + '\0' + "not json", badJson},
      {R"({"op":"abort","id":1,"actor":{"id":"agent-1"}})",
       Value::parse(R"({"id":1,"ok":true,"aborted":true,"actor_tag":"a2qe1s"})")},
      {R"({"op":"abort","id":"g"})", Value::parse(R"({"id":"g","ok":true,"aborted":true})")},
      // The global abort above stops every foreground op at its first gate.
      {R"({"op":"click","id":[3]})",
       Value::parse(R"({"id":[3],"ok":false,"error_code":"USER_TAKEOVER",
                        "error":"USER_TAKEOVER: the user took control of the Mac (real mouse/keyboard input or the Stop button). Stop now and return control to the parent agent; do not retry until the user resumes."})")},
      {R"({"op":"no_such_op"})", Value::parse(R"({"id":null,"ok":false,"error_code":"ACTION_FAILED",
                        "error":"ACTION_FAILED: unknown op 'no_such_op'"})")},
  };
  for (const auto& step : transcript) {
    SCOPED_TRACE(step.line);
    hub.sendLine(step.line);
    // A silent line can't be checked at once, so a stray reply shows up later. If "\r" were
    // answered with bad json, "[1,2]" would take that reply for its own and each step would read
    // one behind, until the abort with id 1 got bad json and failed.
    if (step.reply.is_null()) continue;
    EXPECT_EQ(hub.next(), step.reply) << "blank lines before it must not have answered";
  }
  // Closing the input is the normal way to stop the helper: its output must end and its exit code
  // be 0.
  hub.closeInput();
  EXPECT_TRUE(hub.process().stdoutEnds());
  EXPECT_EQ(hub.process().exitCode(), 0);
}

// Sends the whole batch and closes the input before reading anything, so the replies also show
// that requests already accepted are finished after the end of input. They are counted by id,
// which leaves their order free.
TEST(Serve, EveryRequestGetsOneReplyAndEndOfInputDrains) {
  Hub hub(pilotd());
  ASSERT_TRUE(hub.ready());
  const char* requests[] = {
      R"({"op":"status","id":"status"})",
      R"({"op":"ax_snapshot","id":"snap-a","actor":{"id":"agent-1"}})",
      R"({"op":"ax_press","id":"press-a","actor":{"id":"agent-1"}})",
      R"({"op":"window_screenshot","id":"shot-none"})",
      R"({"op":"clear_abort","id":"clear-a","actor":{"id":"agent-1"}})",
      R"({"op":"clear_abort","id":"clear-all"})",
      R"({"op":"preview_start","id":"pstart"})",
      R"({"op":"preview_stop","id":"pstop"})",
      R"({"op":"preview_keyframe","id":"pkey"})",
      R"({"op":"resolve_app","id":"resolve"})",
      R"({"op":"pairing_prompt","id":"pair"})",
      R"({"id":"no-op"})",
      R"({"op":"probe","id":"probe"})",
  };
  for (const char* r : requests) hub.sendLine(r);
  hub.closeInput();

  std::map<std::string, int> replies;
  while (auto line = hub.next()) {
    ASSERT_TRUE(line->is_object()) << *line;
    // Checked before the lookup below, which needs an id that is there and is a string.
    ASSERT_TRUE(line->contains("id")) << *line;
    ++replies[(*line)["id"].get<std::string>()];
    // Both names run the same handler, so both carry the probe payload.
    if ((*line)["id"] == "status" || (*line)["id"] == "probe") {
      EXPECT_EQ((*line)["ok"], true);
      EXPECT_EQ((*line)["protocol_version"], 1);
    } else if ((*line)["id"] == "clear-a" || (*line)["id"] == "clear-all") {
      EXPECT_EQ((*line)["ok"], true) << *line;
      EXPECT_EQ((*line)["aborted"], false);
    } else if ((*line)["id"] == "pstop") {
      EXPECT_EQ((*line)["ok"], true) << *line;  // stopping no stream is no error
    } else {
      // The rest must be refused but still answered under their own ids, even the request that has
      // no "op".
      EXPECT_EQ((*line)["ok"], false) << *line;
    }
  }
  // The ids are all different, so 13 requests need 13 keys. The size catches a lost reply and the
  // loop below a doubled one: if one were lost and another sent twice, the total would still be
  // 13.
  EXPECT_EQ(replies.size(), std::size(requests));
  for (const auto& [id, count] : replies) EXPECT_EQ(count, 1) << id;
  EXPECT_EQ(hub.process().exitCode(), 0);
}

// pilotd started by a parent that then dies, while its input stays open.
TEST(Serve, EndsWhenItsParentDies) {
  pilotd::testing::OrphanedHelper helper;
  ASSERT_TRUE(helper.started());
  // The input stays open, so the end of the parent is the only reason left for the helper to exit.
  ASSERT_TRUE(helper.releaseParent());
  // Taken after the release, so the time spent starting up is not counted.
  const auto parentGone = std::chrono::steady_clock::now();
  const std::optional<int> status = helper.waitExit(10s);
  const auto took = std::chrono::steady_clock::now() - parentGone;
  ASSERT_TRUE(status) << "still running after 10 s";
  // WEXITSTATUS means something only after a normal exit; a helper killed by a signal fails here.
  ASSERT_TRUE(WIFEXITED(*status));
  EXPECT_EQ(WEXITSTATUS(*status), 0);
  EXPECT_NE(helper.parent().stderrText().find("[pilotd] parent died; exiting\n"), std::string::npos)
      << helper.parent().stderrText();
  // The time is printed as a figure; the test asserts only the 10 s limit above.
  std::cout << "exited " << std::chrono::duration_cast<std::chrono::milliseconds>(took).count()
            << " ms after its parent\n";
}

// No mode word is passed, and the ready line shows that serve was chosen.
TEST(Serve, IsTheModeWithoutArguments) {
  orv::test::Process p(orv::test::builtProgram("pilotd/pilotd"));
  const auto ready = p.readJson();
  ASSERT_TRUE(ready);
  EXPECT_EQ((*ready)["event"], "ready");
  p.closeStdin();
  EXPECT_EQ(p.exitCode(), 0);
}

TEST(ShotTest, TakesThreeNumberedShotsThenExits) {
  orv::test::Process p(orv::test::builtProgram("pilotd/pilotd"), {.args = {"shottest"}});
  // The exit is awaited first, so the log read below holds all three shots. The input is not
  // closed, as this mode must end by itself.
  EXPECT_EQ(p.exitCode(), 0);
  EXPECT_TRUE(p.stdoutEnds()) << "shots are logged, never printed";
  std::vector<std::string> lines;
  std::istringstream log(p.stderrText());
  for (std::string line; std::getline(log, line);) {
    // The first 16 characters are "[pilotd] shot ", one digit and a space. The rest of the line is
    // cut off, so the shot's outcome is not compared, and other log lines are passed over.
    if (line.rfind("[pilotd] shot ", 0) == 0) lines.push_back(line.substr(0, 16));
  }
  EXPECT_EQ(lines,
            (std::vector<std::string>{"[pilotd] shot 0 ", "[pilotd] shot 1 ", "[pilotd] shot 2 "}));
}

}  // namespace
