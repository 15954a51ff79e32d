// Tests of the kept probe answers: a positive answer lasts as long as its process, a
// negative one 30 seconds while the app looks the same and never for a reprobe, and a
// process that reuses a pid starts with no answer.
#include "pilotd/capture/web_area_cache.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

#include "tests/fakes/pilotd/fake_ax_element.h"

namespace pilotd {
namespace {

using namespace std::chrono_literals;
using orv::desktop::Clock;
using orv::desktop::ProcessInstance;

TEST(WebAreaCache, WhatIsReused) {
  const ProcessInstance app{700, 1};
  const ProcessInstance samePidLater{700, 2};
  const auto windowA = std::make_shared<test::FakeElement>(app, 1);
  const auto sameWindowA = std::make_shared<test::FakeElement>(app, 1);
  const auto windowB = std::make_shared<test::FakeElement>(app, 2);
  const Clock::TimePoint probed{100s};
  const AppLook look{true, windowA};

  struct Case {
    std::string name;
    bool isWeb;                  // what the probe found
    ProcessInstance askedFor;    // the process asked about
    AppLook now;                 // how the app looks when asked
    bool reprobe;
    Clock::Duration after;       // time since the probe
    std::optional<bool> answer;  // none: probe again
  };
  const Case cases[] = {
      {"positive, later, reprobing, looking different", true, app, {false, windowB}, true, 1h,
       true},
      {"positive, for another process with the pid", true, samePidLater, look, false, 1s,
       std::nullopt},
      {"negative, same look, 29.9 s on", false, app, {true, sameWindowA}, false, 29900ms, false},
      {"negative, 30 s on", false, app, look, false, 30s, std::nullopt},
      {"negative, reprobing", false, app, look, true, 1s, std::nullopt},
      {"negative, after coming to the front", false, app, {false, windowA}, false, 1s,
       std::nullopt},
      {"negative, another focused window", false, app, {true, windowB}, false, 1s, std::nullopt},
      {"negative, its window closed", false, app, {true, nullptr}, false, 1s, std::nullopt},
      {"negative, for another process with the pid", false, samePidLater, look, false, 1s,
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WebAreaCache cache;
    cache.store(app, {c.isWeb, probed, look});
    EXPECT_EQ(cache.answer(c.askedFor, c.now, c.reprobe, probed + c.after), c.answer);
    EXPECT_EQ(cache.knownWeb(c.askedFor), c.isWeb && c.askedFor == app);
  }

  // Both without a focused window is the same look.
  WebAreaCache cache;
  cache.store(app, {false, probed, {false, nullptr}});
  EXPECT_EQ(cache.answer(app, {false, nullptr}, false, probed + 1s), false);
  EXPECT_EQ(cache.answer(app, {false, windowA}, false, probed + 1s), std::nullopt);
  EXPECT_EQ(cache.answer(ProcessInstance{701, 3}, {}, false, probed), std::nullopt);
}

TEST(WebAreaCache, ForgetsEndedProcesses) {
  WebAreaCache cache;
  const ProcessInstance first{700, 1};
  const ProcessInstance second{701, 2};
  cache.store(first, {true, Clock::TimePoint{}, {}});
  cache.store(second, {false, Clock::TimePoint{}, {}});
  cache.store(second, {true, Clock::TimePoint{}, {}});  // replaces
  EXPECT_EQ(cache.size(), 2U);
  cache.forget({first});
  EXPECT_EQ(cache.instances(), std::vector<ProcessInstance>{second});
  EXPECT_TRUE(cache.knownWeb(second));
}

}  // namespace
}  // namespace pilotd
