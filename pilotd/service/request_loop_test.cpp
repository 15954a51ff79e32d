// The request loop in-process: real routing, queues, fences and replies, with handlers
// injected by each test.
#include "pilotd/service/request_loop.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "base/dispatch/pool.h"
#include "base/dispatch/semaphore.h"
#include "base/dispatch/test_waits.h"
#include "pilotd/core/helper_error.h"
#include "pilotd/core/pid_lock.h"
#include "pilotd/service/service_ops.h"

namespace pilotd {
namespace {

using orv::json::Value;
using namespace std::chrono_literals;

constexpr auto kWait = 5s;  // generous: only a broken loop ever waits this long

// Lines the test pushes while the reader runs; readLine blocks until one comes or the
// input is closed.
class ScriptedLines final : public LineSource {
 public:
  void push(InputLine line) {
    std::lock_guard lock(mu_);
    lines_.push_back(std::move(line));
    cv_.notify_all();
  }
  void close() {
    std::lock_guard lock(mu_);
    closed_ = true;
    cv_.notify_all();
  }
  std::optional<InputLine> readLine() override {
    std::unique_lock lock(mu_);
    cv_.wait(lock, [&] { return closed_ || !lines_.empty(); });
    if (lines_.empty()) return std::nullopt;
    InputLine line = std::move(lines_.front());
    lines_.pop_front();
    return line;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  std::deque<InputLine> lines_;
  bool closed_ = false;
};

// A gate that ops wait behind until the test opens it (or the wait times out).
class Gate {
 public:
  void open() {
    std::lock_guard lock(mu_);
    open_ = true;
    cv_.notify_all();
  }
  bool pass() {
    std::unique_lock lock(mu_);
    return cv_.wait_for(lock, kWait, [&] { return open_; });
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool open_ = false;
};

// Everything the loop wrote and did, in order.
class World {
 public:
  void emit(const Value& line) {
    note([&] { lines_.push_back(line); });
  }
  void log(std::string_view message) {
    note([&] { logs_.emplace_back(message); });
  }
  void exit(int status) {
    note([&] { exits_.push_back({status, lines_.size()}); });
  }

  // Waits until `n` lines were written.
  std::vector<Value> lines(std::size_t n) {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, kWait, [&] { return lines_.size() >= n; }))
        << "only " << lines_.size() << " of " << n << " lines";
    return lines_;
  }
  // The first exit: its status and how many lines had been written before it.
  std::pair<int, std::size_t> firstExit() {
    std::unique_lock lock(mu_);
    EXPECT_TRUE(cv_.wait_for(lock, kWait, [&] { return !exits_.empty(); })) << "no exit";
    return exits_.empty() ? std::pair{-1, std::size_t{0}} : exits_.front();
  }
  bool exited() {
    std::lock_guard lock(mu_);
    return !exits_.empty();
  }
  std::vector<std::string> logs() {
    std::lock_guard lock(mu_);
    return logs_;
  }

 private:
  template <class F>
  void note(F f) {
    std::lock_guard lock(mu_);
    f();
    cv_.notify_all();
  }
  std::mutex mu_;
  std::condition_variable cv_;
  std::vector<Value> lines_;
  std::vector<std::string> logs_;
  std::vector<std::pair<int, std::size_t>> exits_;
};

// A loop on its own reader thread, with handlers chosen by op name.
class LoopTest : public ::testing::Test {
 protected:
  using Handler = std::function<Value(const Value&)>;

  // What the loop's services reach. Shared with them, so a work item that is still
  // finishing after its test never touches a destroyed fixture.
  struct Shared {
    OpTable ops = protocolQueues();
    std::map<std::string, Handler> handlers;
    std::atomic<bool> restart{false};
    std::atomic<bool> parentGone{false};
    std::vector<Value> pairingRequests;
    World world;
  };

  // The queues of the ops these tests send. The loop reads only a row's queue; the
  // answers come from `handlers`, so the rows' own handlers are never run.
  static OpTable protocolQueues() {
    const ForegroundHandler row = [](const Value&) -> Value { std::abort(); };
    const BackgroundHandler actorRow = [](const Value&, const OpContext&) -> Value {
      std::abort();
    };
    OpTable table;
    for (const char* name : {"abort", "preview_stop", "preview_keyframe"})
      table.add({.name = name, .queue = OpQueue::reader, .foreground = row});
    table.add({.name = "resolve_app", .queue = OpQueue::read, .foreground = row});
    table.add({.name = "pairing_prompt", .queue = OpQueue::detached, .foreground = row});
    for (const char* name : {"ax_snapshot", "ax_press", "bind_app", "window_screenshot"})
      table.add({.name = name, .queue = OpQueue::actor, .background = actorRow});
    table.add({.name = "preview_start", .queue = OpQueue::previewOps, .foreground = row});
    return table;
  }

  LoopTest() {
    handlers["abort"] = [state = abortState](const Value& r) {
      return doAbort(*state, ServiceRequest::fromJSON(r));
    };
    handlers["resolve_app"] = [](const Value&) { return Value{{"resolved", true}}; };
    handlers["preview_stop"] = [](const Value&) { return Value{{"preview_op", "preview_stop"}}; };
    handlers["pairing_prompt"] = [sh = shared.get()](const Value& request) {
      sh->pairingRequests.push_back(request);
      return Value{{"allowed", false}, {"reason", "denied"}};
    };
  }

  void start() {
    RequestLoop::Services s;
    s.emit = [sh = shared](const Value& v) { sh->world.emit(v); };
    s.logErr = [sh = shared](std::string_view m) { sh->world.log(m); };
    s.handle = [sh = shared](const Value& request) {
      const std::string op = orv::json::getString(request, "op").value_or("");
      auto it = sh->handlers.find(op);
      if (it == sh->handlers.end()) throw HelperError::failed("unknown op '" + op + "'");
      return it->second(request);
    };
    s.ops = &shared->ops;
    s.restartRequested = [sh = shared] { return sh->restart.load(); };
    s.parentGone = [sh = shared] { return sh->parentGone.load(); };
    s.exitProcess = [sh = shared](int status) { sh->world.exit(status); };
    s.abortState = abortState;
    s.restartExitDelay = restartExitDelay;
    loop = RequestLoop::create(std::move(s));
    reader = std::thread([this] { loop->run(input); });
  }

  void send(const std::string& line) { input.push({line}); }

  // Starts the loop with an actor's snapshot (id 1) that runs until `release` opens, and
  // a screenshot (id 2) whose capture stalls while the snapshot still runs.
  void stallCaptureWhileASnapshotRuns(Gate& release) {
    auto started = std::make_shared<orv::dispatch::Semaphore>();
    handlers["ax_snapshot"] = [started, &release](const Value&) {
      started->signal();
      release.pass();
      return Value::object();
    };
    // The handlers live in Shared, so the flag outlives every call of them.
    handlers["screenshot"] = [flag = &restart](const Value&) -> Value {
      *flag = true;
      throw HelperError::failed("screen capture stalled");
    };
    start();
    send(R"({"op":"ax_snapshot","id":1,"actor":{"id":"agent-1"}})");
    ASSERT_TRUE(started->wait(kWait));
    send(R"({"op":"screenshot","id":2})");
  }

  // Ends the input and waits for the reader; the loop drains and "exits". Tests whose
  // handlers wait on the test's locals call it before those locals go.
  void finish() {
    input.close();
    if (reader.joinable()) reader.join();
  }

  void TearDown() override { finish(); }

  std::shared_ptr<Shared> shared = std::make_shared<Shared>();
  std::map<std::string, Handler>& handlers = shared->handlers;
  std::atomic<bool>& restart = shared->restart;
  std::atomic<bool>& parentGone = shared->parentGone;
  std::vector<Value>& pairingRequests = shared->pairingRequests;
  World& world = shared->world;
  std::shared_ptr<AbortState> abortState = std::make_shared<AbortState>();
  orv::dispatch::Duration restartExitDelay = 5s;
  ScriptedLines input;
  std::shared_ptr<RequestLoop> loop;
  std::thread reader;
};

TEST_F(LoopTest, ReaderAnswersMalformedLinesAndAbortsItself) {
  start();
  for (const char* line :
       {"", " \t", "[1]", "7", "nope", R"({"op":"abort","id":1,"actor":{"id":"agent-1"}})",
        R"({"op":"abort","id":"two","actor":{"id":""}})", R"({"op":"pairing_prompt","id":3})"}) {
    send(line);
    // A line over the limit comes in place of the blank one.
    if (line == std::string_view(" \t")) input.push({.overLong = true});
  }
  finish();
  const Value bad = Value::parse(R"({"ok":false,"error_code":"ACTION_FAILED",
                                     "error":"ACTION_FAILED: bad json"})");
  EXPECT_EQ(
      world.lines(7),
      (std::vector<Value>{
          bad, bad, bad, bad, Value::parse(R"({"id":1,"ok":true,"aborted":true,"actor_tag":"a2qe1s"})"),
          Value::parse(R"({"id":"two","ok":true,"aborted":true})"),
          Value::parse(R"({"id":3,"ok":true,"allowed":false,"reason":"denied"})")}));
  EXPECT_TRUE(abortState->isActorAborted("a2qe1s"));
  EXPECT_TRUE(abortState->isAborted()) << "an empty actor id aborts globally";
  ASSERT_EQ(pairingRequests.size(), 1u);
  EXPECT_EQ(world.firstExit(), (std::pair{0, std::size_t{7}}))
      << "the end of input waits for the pairing prompt's reply";
  EXPECT_EQ(world.logs(), std::vector<std::string>{"dropped a request line over 16777216 bytes"});
}

TEST_F(LoopTest, EveryRoutedRequestGetsOneReplyWithItsId) {
  handlers["ok"] = [](const Value&) { return Value{{"x", 1}, {"id", "theirs"}, {"ok", false}}; };
  handlers["ax_snapshot"] = [](const Value&) -> Value { throw HelperError::failed("stale"); };
  handlers["preview_start"] = [](const Value&) -> Value { throw std::runtime_error("boom"); };
  start();
  send(R"({"op":"ok","id":7})");
  send(R"({"op":"ok"})");
  send(R"({"op":"ax_snapshot","id":{"k":[1]},"actor":{"id":"agent-1"}})");
  send(R"({"op":"preview_start","id":"p"})");
  send(R"({"op":"nothing","id":null})");
  send(R"({"id":9})");
  send(R"({"op":"resolve_app","id":10})");
  send(R"({"op":"preview_stop","id":11})");
  finish();

  std::multimap<std::string, Value> byId;
  for (const Value& reply : world.lines(8))
    byId.emplace(reply.value("id", Value("no id")).dump(), reply);
  const std::multimap<std::string, Value> expected{
      {"7", Value::parse(R"({"id":7,"ok":true,"x":1})")},
      {"null", Value::parse(R"({"id":null,"ok":true,"x":1})")},
      {R"({"k":[1]})", Value::parse(R"({"id":{"k":[1]},"ok":false,"error_code":"ACTION_FAILED",
                                         "error":"ACTION_FAILED: stale"})")},
      {R"("p")", Value::parse(R"({"id":"p","ok":false,"error_code":"ACTION_FAILED",
                                  "error":"ACTION_FAILED: boom"})")},
      {"null", Value::parse(R"({"id":null,"ok":false,"error_code":"ACTION_FAILED",
                                 "error":"ACTION_FAILED: unknown op 'nothing'"})")},
      {"9", Value::parse(R"({"id":9,"ok":false,"error_code":"ACTION_FAILED",
                              "error":"ACTION_FAILED: unknown op ''"})")},
      {"10", Value::parse(R"({"id":10,"ok":true,"resolved":true})")},
      {"11", Value::parse(R"({"id":11,"ok":true,"preview_op":"preview_stop"})")},
  };
  // The two null ids come from different queues, so their order is free.
  for (const auto& [id, reply] : expected) {
    SCOPED_TRACE(id);
    const auto [first, last] = byId.equal_range(id);
    EXPECT_TRUE(std::any_of(first, last, [&](const auto& kv) { return kv.second == reply; }));
    EXPECT_EQ(byId.count(id), expected.count(id));
  }
  EXPECT_EQ(world.firstExit(), (std::pair{0, std::size_t{8}})) << "drained before the exit";
}

TEST_F(LoopTest, OneActorRunsInOrderAndTwoActorsRunSideBySide) {
  std::mutex mu;
  std::vector<std::string> agent1Order;
  int agent1Running = 0;
  bool overlapped = false;
  orv::dispatch::Semaphore agent2Started;
  std::atomic<bool> agent1SawAgent2{false};
  std::vector<std::string> labelsWhileRunning;

  handlers["ax_snapshot"] = [&](const Value& request) {
    const std::string actor = request["actor"]["id"];
    if (actor == "agent-2") {
      agent2Started.signal();
      return Value::object();
    }
    {
      std::lock_guard lock(mu);
      overlapped |= ++agent1Running > 1;
      agent1Order.push_back(request["id"]);
    }
    // The first item of agent-1 holds its queue until agent-2's op has started.
    if (request["id"] == "1") agent1SawAgent2 = agent2Started.wait(kWait);
    std::this_thread::yield();
    std::lock_guard lock(mu);
    --agent1Running;
    return Value::object();
  };
  handlers["bind_app"] = [&](const Value&) {
    labelsWhileRunning = loop->agentQueueLabels();
    return Value::object();
  };
  start();
  for (int i = 1; i <= 5; ++i) {
    send(R"({"op":"ax_snapshot","actor":{"id":"agent-1"},"id":")" + std::to_string(i) + "\"}");
  }
  send(R"({"op":"ax_snapshot","actor":{"id":"agent-2"},"id":"b"})");
  world.lines(6);
  send(R"({"op":"bind_app","id":"c"})");
  finish();

  EXPECT_TRUE(agent1SawAgent2) << "agent-2 waited behind agent-1";
  EXPECT_FALSE(overlapped);
  EXPECT_EQ(agent1Order, (std::vector<std::string>{"1", "2", "3", "4", "5"}));
  EXPECT_THAT(labelsWhileRunning, ::testing::Contains("orv.desktop.helper.agent.-"));
  EXPECT_TRUE(loop->agentQueueLabels().empty()) << "queues go with their last item";
}

TEST_F(LoopTest, ClearAbortWithoutActorWaitsForTheActorQueuesOfItsTime) {
  Gate release;
  orv::dispatch::Semaphore started;
  std::atomic<int> finished{0};
  int finishedWhenCleared = -1;
  Gate laterActor;
  std::atomic<bool> lateSawClear{false};

  handlers["ax_press"] = [&](const Value& request) {
    if (request["actor"]["id"] == "late") {
      lateSawClear = laterActor.pass();
      return Value::object();
    }
    started.signal();
    release.pass();
    ++finished;
    return Value::object();
  };
  handlers["clear_abort"] = [&](const Value&) {
    finishedWhenCleared = finished;
    laterActor.open();
    return Value{{"aborted", false}};
  };
  start();
  send(R"({"op":"abort","id":"abort"})");
  for (const char* actor : {"A", "A", "B"}) {
    send(std::string(R"({"op":"ax_press","actor":{"id":")") + actor + "\"}}");
  }
  ASSERT_TRUE(started.wait(kWait));
  ASSERT_TRUE(started.wait(kWait));  // A's first and B's ops are running
  send(R"({"op":"clear_abort","id":"clear"})");
  // An actor that appears after the clear was read is not waited for: its op blocks
  // until the clear has run.
  send(R"({"op":"ax_press","actor":{"id":"late"},"id":"late"})");
  // Time enough for an unfenced clear to run; a fenced one cannot before the release.
  std::this_thread::sleep_for(100ms);
  release.open();
  finish();

  EXPECT_EQ(finishedWhenCleared, 3);
  EXPECT_TRUE(lateSawClear) << "the clear waited for an actor that came after it";
  world.lines(6);
}

TEST_F(LoopTest, RestartExitsAtOnceWhenIdle) {
  handlers["screenshot"] = [&](const Value&) -> Value {
    restart = true;
    throw HelperError::failed("screen capture stalled");
  };
  start();
  send(R"({"op":"screenshot","id":1})");
  EXPECT_EQ(world.firstExit(), (std::pair{3, std::size_t{1}})) << "right after its reply";
  EXPECT_EQ(world.logs(), std::vector<std::string>{
                              "exiting so the Hub restarts a fresh helper (capture stalled)"});
  // Until the process is gone, new work is refused and the fast paths still answer.
  send(R"({"op":"status","id":5})");
  send(R"({"op":"abort","id":6})");
  const auto lines = world.lines(3);
  EXPECT_EQ(lines[1], Value::parse(R"({"id":5,"ok":false,"error_code":"ACTION_FAILED",
      "error":"ACTION_FAILED: the desktop helper is restarting; retry the action"})"));
  EXPECT_EQ(lines[2], Value::parse(R"({"id":6,"ok":true,"aborted":true})"));
}

TEST_F(LoopTest, RestartWaitsForTheLastRunningReply) {
  Gate release;
  restartExitDelay = 1h;  // only the last reply can end it here
  stallCaptureWhileASnapshotRuns(release);
  world.lines(1);
  EXPECT_FALSE(world.exited()) << "an op is still running";
  release.open();
  EXPECT_EQ(world.firstExit(), (std::pair{3, std::size_t{2}}));
  EXPECT_EQ(world.logs(), std::vector<std::string>{
                              "exiting so the Hub restarts a fresh helper (capture stalled)"});
  finish();
}

TEST_F(LoopTest, RestartGivesUpWaitingAfterTheDelay) {
  Gate release;
  restartExitDelay = 20ms;
  stallCaptureWhileASnapshotRuns(release);
  EXPECT_EQ(world.firstExit(), (std::pair{3, std::size_t{1}})) << "the hung op never replied";
  EXPECT_EQ(world.logs(), std::vector<std::string>{"exiting so the Hub restarts a fresh helper "
                                                   "(capture stalled; ops still running)"});
  release.open();
  finish();
}

TEST_F(LoopTest, RestartGivesUpWaitingWhileEveryPoolThreadIsTaken) {
  Gate release;
  restartExitDelay = 200ms;
  stallCaptureWhileASnapshotRuns(release);
  world.lines(1);
  orv::dispatch::test::GlobalPoolFull poolFull;
  EXPECT_EQ(world.firstExit(), (std::pair{3, std::size_t{1}})) << "the delayed exit never ran";
  release.open();
}

TEST_F(LoopTest, ARequestIsAnsweredWhileMoreActorsThanThePoolHasThreadsWaitForOneApp) {
  const std::size_t actors = orv::dispatch::global()->maxThreads() + 50;
  auto locks = std::make_shared<PidLocks>([](pid_t) { return true; });
  orv::dispatch::Semaphore held;
  Gate release;
  std::thread holder([&] {
    locks->withPidLock(1, [&] {
      held.signal();
      release.pass();
    });
  });
  ASSERT_TRUE(held.wait(kWait));
  handlers["ax_snapshot"] = [locks](const Value&) {
    return locks->withPidLock(1, [] { return Value::object(); });
  };
  handlers["status"] = [](const Value&) { return Value{{"status", true}}; };
  start();
  for (std::size_t i = 0; i < actors; ++i) {
    send(R"({"op":"ax_snapshot","actor":{"id":"agent-)" + std::to_string(i) + "\"}}");
  }
  send(R"({"op":"status","id":"status"})");
  const std::vector<Value> first = world.lines(1);
  EXPECT_TRUE(!first.empty() &&
              first.front() == Value::parse(R"({"id":"status","ok":true,"status":true})"))
      << "the request queue waited for a pool thread held by a pid-lock wait";
  release.open();
  holder.join();
  finish();
  EXPECT_EQ(world.lines(actors + 1).size(), actors + 1);
}

TEST_F(LoopTest, EndOfInputWithTheParentGoneAbortsAndLeavesAtOnce) {
  Gate release;
  orv::dispatch::Semaphore started;
  handlers["wait"] = [&](const Value&) {
    started.signal();
    release.pass();
    return Value::object();
  };
  start();
  send(R"({"op":"wait","id":1})");
  ASSERT_TRUE(started.wait(kWait));
  parentGone = true;
  finish();
  EXPECT_EQ(world.firstExit(), (std::pair{0, std::size_t{0}})) << "no drain";
  EXPECT_TRUE(abortState->isAborted());
  release.open();
  world.lines(1);
}

}  // namespace
}  // namespace pilotd
