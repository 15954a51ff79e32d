// The probe mode through the real program: one payload line from the simulated
// desktop, privacy checks skipped on request, scenes from the environment, and the
// usage error.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>

#include "tests/harness/process.h"

namespace {

using orv::json::Value;
using orv::test::Process;
using orv::test::SpawnOptions;

// Starts the built pilotd program as a child process and judges it by what a caller sees: a JSON
// line on stdout, the end of the output, the exit code and stderr. probe() runs the child to its
// end and hands these back as a ProbeRun, while scenes reach the child through an environment
// variable that names a JSON file. The tests of the control channel and of unknown modes start the
// process themselves, because they need an inherited descriptor or expect no line. A line that
// could not be read is empty, so tests assert it before using it.
struct ProbeRun {
  std::optional<Value> line;
  bool endsAfter = false;
  std::optional<int> exit;
  std::string stderrText;
};

ProbeRun probe(SpawnOptions options) {
  // Removes variables that the test runner may itself carry, so the result does not depend on
  // where the tests run. The scene variable goes only when the test did not set it.
  options.unsetEnv.push_back("ORV_DESKTOP_SIM_CTL_FD");
  if (!options.env.contains("ORV_DESKTOP_SIM_SCENE"))
    options.unsetEnv.push_back("ORV_DESKTOP_SIM_SCENE");
  Process p(orv::test::builtProgram("pilotd/pilotd"), options);
  ProbeRun run;
  // The line has to be read first: only then does stdoutEnds() tell whether anything follows it.
  run.line = p.readJson();
  run.endsAfter = p.stdoutEnds();
  run.exit = p.exitCode();
  run.stderrText = p.stderrText();
  return run;
}

TEST(ProbeMode, ReportsTheDefaultDesktop) {
  for (const char* word : {"probe", "--probe"}) {
    SCOPED_TRACE(word);
    ProbeRun r = probe({.args = {word}});
    // An assertion, not an expectation, because the line is dereferenced below.
    ASSERT_TRUE(r.line);
    EXPECT_TRUE(r.endsAfter);
    EXPECT_EQ(r.exit, 0);
    const Value& info = *r.line;
    // The count makes an added key fail here, although only some keys are read below.
    EXPECT_EQ(info.size(), 13U);
    EXPECT_FALSE(info.contains("event"));
    EXPECT_EQ(info["protocol_version"], 1);
    EXPECT_EQ(info["helper_version"], "0.2.0");
    EXPECT_EQ(info["os_version"], "macOS 14.5.0");
    // Compared as text, so key order and number form count too: 982.0 points stay a decimal, while
    // the 1964 pixels (982 x 2.0) are whole.
    EXPECT_EQ(
        orv::json::dump(info["geometry"]),
        R"({"display_id":1,"height_pixels":1964,"height_points":982.0,"scale_factor":2.0,"width_pixels":3024,"width_points":1512.0})");
    EXPECT_EQ(orv::json::dump(info["grants"]),
              R"({"accessibility":true,"checked":true,"screen_recording":true})");
    EXPECT_EQ(
        orv::json::dump(info["focused"]),
        R"({"app_name":"Safari","bundle_id":"com.apple.Safari","pid":420,"window_title":"Example Domain"})");
    EXPECT_EQ(info["takeover_mode"], "not_started");
    EXPECT_EQ(info["focus_guard"], "not_started");
  }
}

TEST(ProbeMode, SkipsThePrivacyChecksOnRequest) {
  for (const char* option : {"--no-tcc", "--no-ax"}) {
    SCOPED_TRACE(option);
    // With --verbose in between, the option must be found among other arguments and not just
    // directly after the mode.
    ProbeRun r = probe({.args = {"probe", "--verbose", option}});
    ASSERT_TRUE(r.line);
    EXPECT_EQ(r.exit, 0);
    // checked is false, so the two false values mean not asked; the default desktop grants both.
    EXPECT_EQ(orv::json::dump((*r.line)["grants"]),
              R"({"accessibility":false,"checked":false,"screen_recording":false})");
    // Only the title is withheld; the app is still named.
    EXPECT_EQ((*r.line)["focused"]["window_title"], "");
    EXPECT_EQ((*r.line)["focused"]["bundle_id"], "com.apple.Safari");
  }
}

TEST(ProbeMode, ReadsTheSceneFromTheEnvironment) {
  const std::string path = ::testing::TempDir() + "probe_scene.json";
  // The stream is a temporary that ends with this statement, which flushes and closes the file
  // before the child opens it.
  std::ofstream(path) << R"({
    "os_version": "15.1.2",
    "displays": [{"id": 7, "bounds": {"x": 0, "y": 0, "width": 1920, "height": 1080}}],
    "grants": {"screen_recording": false},
    "apps": [{"pid": 900, "bundle_id": "com.example.notes", "name": "Notes"}],
    "windows": [{"number": 1, "pid": 900, "title": "Groceries", "bounds": {"x": 0, "y": 0, "width": 500, "height": 500}}],
    "front": 900
  })";
  ProbeRun r = probe({.args = {"probe"}, .env = {{"ORV_DESKTOP_SIM_SCENE", path}}});
  ASSERT_TRUE(r.line) << r.stderrText;
  EXPECT_EQ((*r.line)["os_version"], "macOS 15.1.2");
  // The scene gives no pixel size, so 1920 points count as 1920 pixels and the scale is 1.0.
  EXPECT_EQ(
      orv::json::dump((*r.line)["geometry"]),
      R"({"display_id":7,"height_pixels":1080,"height_points":1080.0,"scale_factor":1.0,"width_pixels":1920,"width_points":1920.0})");
  // The scene does not mention accessibility, which then reads as granted.
  EXPECT_EQ(orv::json::dump((*r.line)["grants"]),
            R"({"accessibility":true,"checked":true,"screen_recording":false})");
  EXPECT_EQ(
      orv::json::dump((*r.line)["focused"]),
      R"({"app_name":"Notes","bundle_id":"com.example.notes","pid":900,"window_title":"Groceries"})");
}

TEST(ProbeMode, ABrokenSceneIsReportedAndNothingIsPrinted) {
  const std::string path = ::testing::TempDir() + "broken_scene.json";
  // Well-formed JSON, so the refusal comes from the scene's own rules and not from the parser.
  std::ofstream(path) << R"({"displays": []})";
  ProbeRun r = probe({.args = {"probe"}, .env = {{"ORV_DESKTOP_SIM_SCENE", path}}});
  EXPECT_FALSE(r.line);
  EXPECT_EQ(r.exit, 1);
  EXPECT_EQ(r.stderrText,
            "[pilotd] desktop scene " + path + ": displays: needs at least the main display\n");
}

TEST(ProbeMode, ExitsWhileTheControlChannelIsOpen) {
  // The parent holds fds[0] until after the exit check, so the child sees no end of file on its
  // channel and has to exit by itself.
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  SpawnOptions options{.args = {"probe"},
                       .env = {{"ORV_DESKTOP_SIM_CTL_FD", std::to_string(fds[1])}},
                       .unsetEnv = {"ORV_DESKTOP_SIM_SCENE"},
                       .inheritFds = {fds[1]}};
  // Started directly because probe() would remove the control channel variable.
  Process p(orv::test::builtProgram("pilotd/pilotd"), options);
  EXPECT_TRUE(p.readJson());
  EXPECT_EQ(p.exitCode(), 0);
  ::close(fds[0]);
  ::close(fds[1]);
}

TEST(Modes, AnUnknownModeIsAUsageError) {
  // The mode word must match exactly: capitals, an unknown flag and an empty word all count as
  // unknown.
  for (const char* word : {"help", "PROBE", "--serve", ""}) {
    SCOPED_TRACE(word);
    Process p(orv::test::builtProgram("pilotd/pilotd"), {.args = {word}});
    EXPECT_TRUE(p.stdoutEnds());
    // Differs from the exit code 1 of a broken scene.
    EXPECT_EQ(p.exitCode(), 2);
    EXPECT_EQ(p.stderrText(), "[pilotd] usage: pilotd [probe [--no-tcc]|serve|perm-guide]\n");
  }
}

}  // namespace
