// Preview streams on the simulated desktop, through the ops: what leaves on the pipe
// and as events when windows change, lock, minimize, quit or are refused, the fence of
// an aborted agent, the limit, the start races and failures, and that streams leave
// nothing behind once they end.
#include <gtest/gtest.h>

#include "pilotd/preview/preview_display_blackout.h"
#include "pilotd/preview/preview_test_desk.h"
#include "platform/sim/control_channel.h"

namespace pilotd::testing {
namespace {

// The marker for a minimized window is a record too, with an empty payload, so a test that waits
// for a picture has to tell the two apart.
bool isPicture(const Record& r) {
  return !r.payload.empty();
}
// A redacted picture still carries a payload, namely an encoded black frame, so the header decides
// whether the window's content was shown.
bool isShown(const Record& r) {
  return isPicture(r) && r.header["redacted"] == false;
}

// Pixels of the picture that are not black.
int nonBlackPixels(const orv::h264::test::DecodedPicture& p) {
  int n = 0;
  for (int y = 0; y < p.height; ++y) {
    for (int x = 0; x < p.width; ++x) {
      const auto bgr = p.bgrAt(x, y);
      // Encoding is lossy and black may decode slightly above zero, so a pixel counts only when
      // its brightest channel exceeds 8: (3, 8, 5) passes as black, (0, 9, 0) does not.
      n += std::max({bgr[0], bgr[1], bgr[2]}) > 8 ? 1 : 0;
    }
  }
  return n;
}

// The pictures of a key record, decoded on their own.
std::vector<orv::h264::test::DecodedPicture> keyPictures(const Record& r) {
  EXPECT_EQ(r.header["key"], true);
  // A new decoder holds no reference picture from earlier records, so the payload decodes only if
  // the record stands on its own, as its key flag claims.
  orv::h264::test::Decoder decoder;
  return decodeAll(decoder, r.payload);
}

const orv::sim::SimWindow& windowOf(PreviewDesk& d, orv::desktop::WindowId number) {
  return *d.sim.sim.world().read([&](const orv::sim::WorldState& s) { return s.window(number); });
}

// The desk with the Notes window previewed and past its settle time.
struct Watching : PreviewDesk {
  // The checks in here are EXPECTs because ASSERT's early return does not compile in a
  // constructor. A test that cannot go on without the preview has to assert on what it reads
  // afterwards.
  Watching() {
    reply = run([&] { return startPreview(start("Notes")); });
    // The first picture turns the verdict live (black, as starting); one taken after the
    // settle time shows.
    control("set_window", {{"number", 21}, {"step", true}});
    // Waiting for this record proves that the queue has judged the first picture before the clock
    // moves. If time advanced earlier, the settle time could begin after the jump and the next
    // picture would still be black.
    EXPECT_TRUE(nextRecord([](const Record& r) { return !r.payload.empty(); }));
    advance(0.5);
    // The picture this step causes is not awaited here. Tests fetch it with nextRecord(isShown),
    // which also tells them that the stream has reached its shown state.
    control("set_window", {{"number", 21}, {"step", true}});
  }
  Value reply;
};

TEST(PreviewStream, AWindowPreviewShowsTheWindowAfterItsSettleTime) {
  Watching d;
  ASSERT_EQ(d.reply["stream_id"], "p1") << d.reply.dump();
  EXPECT_EQ(d.reply["codec"], "h264");
  EXPECT_EQ(d.reply["bundle_id"], "com.example.notes");
  EXPECT_EQ(d.reply["minimized"], false);
  EXPECT_EQ(d.reply["window"], Value({{"window_id", 21},
                                      {"x", 20.0},
                                      {"y", 40.0},
                                      {"width_points", 320.0},
                                      {"height_points", 200.0},
                                      {"scale_factor", 1.0}}));

  auto live = d.nextEvent([](const Value& e) { return e.value("state", "") == "live"; });
  ASSERT_TRUE(live);
  // Comparing the whole event also proves that a live state carries no reason.
  EXPECT_EQ(*live, Value({{"event", "preview_state"}, {"stream_id", "p1"}, {"state", "live"}}));
  // The filter passes over the black picture that the fixture caused while the stream was
  // starting.
  auto shown = d.nextRecord(isShown);
  ASSERT_TRUE(shown);
  // A black picture has already gone out, yet the first shown one must be key again, so that it
  // can be decoded without the black one.
  EXPECT_EQ(shown->header["key"], true);
  // The window measures 320 by 200 points at scale factor 1.0, so the picture has the same numbers
  // in pixels.
  EXPECT_EQ(shown->header["width_px"], 320);
  EXPECT_EQ(shown->header["height_px"], 200);
  EXPECT_EQ(shown->header["window"], d.reply["window"]);
  EXPECT_FALSE(shown->header.contains("redact_reason"));
  orv::h264::test::Decoder decoder;
  auto pictures = decodeAll(decoder, shown->payload);
  ASSERT_EQ(pictures.size(), 1U);
  auto expected = orv::sim::renderWindowPicture(windowOf(d, 21), 320, 200);
  ASSERT_TRUE(expected);
  // The decoded picture went through a lossy encoder, so it is compared with the simulator's own
  // rendering within a tolerance instead of for equality.
  EXPECT_LE(pictureDistance(pictures[0], *expected), 24);
}

TEST(PreviewStream, PicturesBeforeTheSettleTimeOrWithBadTimesAreBlackAsStarting) {
  PreviewDesk d;
  // A picture stamped in the future is never shown, however long the window is live.
  d.control("set_capture", {{"stamps", "future"}, {"future_seconds", 1}});
  ASSERT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); })["stream_id"], "p1");
  d.advance(0.5);
  d.control("set_window", {{"number", 21}, {"step", true}});
  auto held = d.nextRecord(isPicture);
  ASSERT_TRUE(held);
  EXPECT_EQ(held->header["redacted"], true);
  EXPECT_EQ(held->header["redact_reason"], "starting");
  // The first event with a state is taken whatever the state is, so a live event sent earlier
  // would fail this. If none arrives, the fallback value fails the comparison and no empty
  // optional is read.
  EXPECT_EQ(
      d.nextEvent([](const Value& e) { return e.contains("state"); }).value_or(Value())["state"],
      "redacted");
  // Without a valid time either.
  d.control("set_capture", {{"stamps", "invalid"}});
  d.control("set_window", {{"number", 21}, {"step", true}});
  auto invalid = d.nextRecord(isPicture);
  ASSERT_TRUE(invalid);
  EXPECT_EQ(invalid->header["redact_reason"], "starting");
}

TEST(PreviewStream, ABlockedPageIsBlackWithPagePolicyAndABrowserHoldsItsFirstLivePicture) {
  PreviewDesk d;
  d.browsers->refusePages = true;
  ASSERT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Browser")); })["stream_id"],
            "p1");
  d.advance(0.5);
  d.control("set_window", {{"number", 22}, {"step", true}});
  auto blocked = d.nextRecord(isPicture);
  ASSERT_TRUE(blocked);
  EXPECT_EQ(blocked->header["redacted"], true);
  // The stream has only just started, but the reason given is the page's refusal and not the
  // start.
  EXPECT_EQ(blocked->header["redact_reason"], "page_policy");
  const auto blockedPictures = keyPictures(*blocked);
  ASSERT_EQ(blockedPictures.size(), 1U);
  // The pixels are checked as well as the header, because a record marked redacted that still
  // carried the page would pass the header checks alone.
  EXPECT_EQ(nonBlackPixels(blockedPictures[0]), 0);
  // Taken a moment after the page passes again (at the very moment it was refused too,
  // the picture would be black for the page), the first picture is held back even though
  // it settled.
  d.browsers->refusePages = false;
  d.advance(0.1);
  d.control("set_window", {{"number", 22}, {"step", true}});
  auto first = d.nextRecord(isPicture);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->header["redact_reason"], "starting");
  d.advance(0.5);
  d.control("set_window", {{"number", 22}, {"step", true}});
  // The settle time counts anew from the moment the page passes. The picture 0.1 s after that was
  // held, and this one, another 0.5 s later, is shown.
  EXPECT_TRUE(d.nextRecord(isShown));
}

TEST(PreviewStream, WhileTheScreenIsLockedEveryPictureIsBlack) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  orv::sim::handleControlLine(d.sim.sim.world(), R"({"cmd": "lock"})");
  d.control("set_window", {{"number", 21}, {"step", true}});
  // Pictures taken before the lock may still be waiting to be read, so the wait is for the reason
  // and not just for the next picture. The default is needed because a shown picture has no
  // redact_reason at all.
  auto locked = d.nextRecord([](const Record& r) {
    return isPicture(r) && r.header.value("redact_reason", "") == "screen_locked";
  });
  ASSERT_TRUE(locked);
  EXPECT_EQ(locked->header["redacted"], true);
  const auto pictures = keyPictures(*locked);
  ASSERT_EQ(pictures.size(), 1U);
  EXPECT_EQ(nonBlackPixels(pictures[0]), 0);
}

TEST(PreviewStream, MinimizingSendsTheMarkerAndQuittingEndsTheStream) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  d.control("set_window", {{"number", 21}, {"minimized", true}});
  auto marker = d.nextRecord([](const Record& r) { return r.header["minimized"] == true; });
  ASSERT_TRUE(marker);
  // The marker is a record without a picture: no payload, zero width, and neither key nor
  // redacted. A reader has to recognise it by its minimized flag and must not hand it to a
  // decoder.
  EXPECT_TRUE(marker->payload.empty());
  EXPECT_EQ(marker->header["width_px"], 0);
  EXPECT_EQ(marker->header["key"], false);
  EXPECT_EQ(marker->header["redacted"], false);
  EXPECT_TRUE(d.nextEvent([](const Value& e) { return e.value("state", "") == "minimized"; }));

  // 200 is the process id of Notes, so the previewed app itself quits here, with its window still
  // minimized.
  d.sim.sim.world().terminate(200);
  auto ended = d.nextEvent([](const Value& e) { return e.value("state", "") == "ended"; });
  ASSERT_TRUE(ended);
  EXPECT_EQ(*ended, Value({{"event", "preview_state"},
                           {"stream_id", "p1"},
                           {"state", "ended"},
                           {"reason", "app_quit"}}));
  // This is read as soon as the event arrives, without draining the queue, so the stream has to
  // leave the registry before it announces its end.
  EXPECT_EQ(d.ops->registry()->count(), 0U);
  // run turns a thrown failure into a reply with an error text. Ops that are expected to succeed
  // are called directly in these tests.
  EXPECT_EQ(d.run([&] {
    return d.ops->doPreviewKeyframe(PreviewRequest::fromJSON({{"stream_id", "p1"}}));
  })["error"],
            "ACTION_FAILED: no preview p1");
}

TEST(PreviewStream, WhileAbortedNoPictureLeavesButStateChangesDoAndTheFirstAfterIsKey) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  // Only the agent that owns this stream is aborted, found by the tag of the stream's context. The
  // next test aborts everything instead.
  d.context.abortState->setActorAborted(d.ops->registry()->named("p1")->ctx().tag(), true);
  d.control("set_window", {{"number", 21}, {"step", true}});
  d.control("set_window", {{"number", 21}, {"minimized", true}});
  ASSERT_TRUE(d.nextEvent([](const Value& e) { return e.value("state", "") == "minimized"; }));
  auto marker = d.nextRecord([](const Record& r) { return r.header["minimized"] == true; });
  ASSERT_TRUE(marker);
  d.control("set_window", {{"number", 21}, {"minimized", false}});
  d.control("set_window", {{"number", 21}, {"step", true}});
  d.advance(2);  // a repeated still would be due
  // The request is accepted with a normal reply even while aborted; only the picture it would
  // cause is held back.
  ASSERT_TRUE(
      d.ops->doPreviewKeyframe(PreviewRequest::fromJSON({{"stream_id", "p1"}})).is_object());
  // Whatever came after the marker, none of it is a picture.
  d.ops->registry()->named("p1")->q()->sync([] {});
  for (const Record& r : d.peekRecords()) EXPECT_FALSE(isPicture(r)) << r.header.dump();

  d.context.abortState->setActorAborted(d.ops->registry()->named("p1")->ctx().tag(), false);
  d.control("set_window", {{"number", 21}, {"step", true}});
  auto after = d.nextRecord(isPicture);
  ASSERT_TRUE(after);
  // The pictures held back during the abort never reached the reader, so the first one let through
  // must decode without them.
  EXPECT_EQ(after->header["key"], true);
}

TEST(PreviewStream, UserControlLetsPicturesThroughWhileAborted) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  d.context.abortState->setAborted(true);
  // The window is not stepped and the clock does not move after this call, so the picture awaited
  // below can only come from switching user control on.
  EXPECT_EQ(
      d.ops->doPreviewUserControl(PreviewRequest::fromJSON({{"stream_id", "p1"}, {"on", true}})),
      Value({{"user_control", true}}));
  auto forced = d.nextRecord(isPicture);
  ASSERT_TRUE(forced);
  EXPECT_EQ(forced->header["key"], true);
  d.context.abortState->setAborted(false);
}

TEST(PreviewStream, AKeyframeRequestSendsAKeyStillAtOnce) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  // This drops the records already delivered, so that the next picture found is the answer to the
  // request and not one left over from the fixture.
  d.clearSeen();
  EXPECT_EQ(d.ops->doPreviewKeyframe(PreviewRequest::fromJSON({{"stream_id", "p1"}})),
            Value::object());
  auto key = d.nextRecord(isPicture);
  ASSERT_TRUE(key);
  EXPECT_EQ(key->header["key"], true);
  EXPECT_EQ(key->header["redacted"], false);
}

TEST(PreviewStream, AStaticWindowGetsAKeyStillOnceASecondHasPassed) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  d.clearSeen();
  // The window is not stepped, so only the stream's timer can cause a picture. 1.1 s is just past
  // the second without pictures after which a still is due.
  d.advance(1.1);
  auto still = d.nextRecord(isPicture);
  ASSERT_TRUE(still);
  EXPECT_EQ(still->header["key"], true);
  EXPECT_EQ(still->header["redacted"], false);
}

TEST(PreviewStream, TheThirteenthStartIsRefusedAndIdsAreNotReused) {
  PreviewDesk d;
  // All twelve previews show the same Mail window, so the limit counts streams and not distinct
  // windows.
  for (int i = 1; i <= 12; ++i) {
    auto reply = d.run([&] { return d.startPreview(PreviewDesk::start("Mail", 24)); });
    ASSERT_EQ(reply.value("stream_id", ""), "p" + std::to_string(i)) << reply.dump();
  }
  auto refused = d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); });
  EXPECT_EQ(refused.value("error", ""),
            "ACTION_FAILED: PREVIEW_LIMIT: at most 12 previews run at once; stop one first")
      << refused.dump();
  // The stream is held before it is stopped, because the registry lets go of it when it finishes
  // and its queue could then no longer be reached by name.
  auto stopping = d.ops->registry()->named("p5");
  EXPECT_EQ(d.ops->doPreviewStop(PreviewRequest::fromJSON({{"stream_id", "p5"}})), Value::object());
  // Stopping is finished on the stream's queue. Draining it makes sure that the place is free
  // before the next start asks for it.
  stopping->q()->sync([] {});
  EXPECT_TRUE(d.nextEvent([](const Value& e) { return e.value("reason", "") == "stopped"; }));
  // Ids p1 to p12 are taken, the refused start drew none, and the freed p5 is not handed out
  // again, so the next id is p13.
  EXPECT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); })["stream_id"], "p13");
}

TEST(PreviewStream, StreamsThatComeAndGoLeaveNothingBehind) {
  PreviewDesk d;
  // Weak pointers let the test see when a stream is destroyed without keeping it alive.
  std::vector<std::weak_ptr<PreviewStream>> gone;
  for (int round = 0; round < 20; ++round) {
    for (int i = 0; i < 12; ++i) {
      auto reply = d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); });
      ASSERT_TRUE(reply.contains("stream_id")) << reply.dump();
      gone.push_back(d.ops->registry()->named(reply["stream_id"]));
    }
    // Ids run on across the rounds: in round 1 (the second) the first stream is p13, from 1 * 12 +
    // 1. This holds because every start succeeds and draws exactly one id.
    for (int i = 1; i <= 12; ++i)
      d.ops->doPreviewStop(
          PreviewRequest::fromJSON({{"stream_id", "p" + std::to_string(round * 12 + i)}}));
    // All twelve must have finished before the next round, or its starts would run into the limit.
    // Streams of earlier rounds that are already destroyed are skipped.
    for (auto& weak : gone)
      if (auto s = weak.lock()) s->q()->sync([] {});
  }
  EXPECT_EQ(d.ops->registry()->count(), 0U);
  // Every stream object is released once its queue has drained: nothing holds one.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto alive = [&] {
    return std::count_if(gone.begin(), gone.end(), [](auto& w) { return !w.expired(); });
  };
  // The last reference may be dropped on another thread shortly after the queue has drained, so
  // the count is polled against a real-time deadline instead of being read once.
  while (alive() > 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(alive(), 0);
}

TEST(PreviewStream, StartRefusals) {
  PreviewDesk d;
  struct Case {
    Value request;
    std::string error;
    std::string bundleId;
  };
  // The actor is present here, so what the request lacks is the list of allowed apps.
  Value display = {{"op", "preview_start"}, {"mode", "display"}, {"actor", {{"id", "a"}}}};
  // Window 22 exists but belongs to the browser. Of these refusals it is the one that also reports
  // the bundle id of the app asked for.
  Value otherWindow = PreviewDesk::start("Notes", 22);
  // The id is set as a double after the request is built, since these values do not fit an
  // integer.
  const auto beyond = [](double id) {
    Value request = PreviewDesk::start("Notes");
    request["window_id"] = id;
    return request;
  };
  // 4294967296 is 2^32 and would become 0 if it were cut to 32 bits. The error repeats the full
  // number, so an id out of range is refused as given and cannot turn into another window's id.
  const std::vector<Case> cases = {
      {{{"mode", "Display"}}, "ACTION_FAILED: mode must be \"window\" or \"display\"", ""},
      {display, "ACTION_FAILED: display previews need the agent (actor) and its allowed apps", ""},
      {otherWindow, "ACTION_FAILED: window_app_mismatch: window 22 is not a window of Notes",
       "com.example.notes"},
      {PreviewDesk::start("Notes", 99), "ACTION_FAILED: Notes has no window 99", ""},
      {PreviewDesk::start("Notes", 4294967296), "ACTION_FAILED: Notes has no window 4294967296",
       ""},
      {PreviewDesk::start("Notes", -3), "ACTION_FAILED: Notes has no window -3", ""},
      // Whole numbers beyond 64 bits name no window either; they are not read as absent.
      {beyond(9.5e18), "ACTION_FAILED: Notes has no window 9.5e+18", ""},
      {beyond(1e300), "ACTION_FAILED: Notes has no window 1e+300", ""},
  };
  for (const auto& c : cases) {
    const Value reply = d.run([&] { return d.startPreview(c.request); });
    EXPECT_EQ(reply["error"], c.error) << c.request.dump();
    EXPECT_EQ(reply["bundle_id"], c.bundleId) << c.request.dump();
  }
  // No refusal may leave a registered stream behind, as it would use up one of the twelve places.
  EXPECT_EQ(d.ops->registry()->count(), 0U);
}

TEST(PreviewStream, AMinimizedWindowStartsWithoutACapture) {
  PreviewDesk d;
  // Mail's other window, 25, starts out minimized in this desk, so now the app has no window on
  // screen to choose.
  d.control("set_window", {{"number", 24}, {"minimized", true}});
  const Value reply = d.run([&] { return d.startPreview(PreviewDesk::start("Mail")); });
  ASSERT_EQ(reply["minimized"], true) << reply.dump();
  // The start succeeds, and window id 0 in the reply says that no window is being captured yet.
  EXPECT_EQ(reply["window"]["window_id"], 0);
}

TEST(PreviewStream, AFailedCaptureStartEndsTheStreamWithoutAnEvent) {
  PreviewDesk d;
  d.control("set_capture", {{"start_error", "The user declined."}});
  EXPECT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); })["error"],
            "ACTION_FAILED: capture failed: The user declined.");
  d.control("set_capture", {{"start_error", ""}});
  // The failed stream is gone and sent nothing; the next start draws the next id.
  EXPECT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); })["stream_id"], "p2");
  EXPECT_EQ(d.ops->registry()->count(), 1U);
  EXPECT_EQ(d.ops->doPreviewStop(PreviewRequest::fromJSON({{"stream_id", "p2"}})), Value::object());
  // Stopping p2 produces an ended event on purpose. Since it is the first one found, the failed p1
  // cannot have sent one before it.
  auto first = d.nextEvent([](const Value& e) { return e.value("state", "") == "ended"; });
  ASSERT_TRUE(first);
  EXPECT_EQ((*first)["stream_id"], "p2");
}

TEST(PreviewStream, WhatOnlyItsQueueTouchesIsNeverReadOffIt) {
  // The stream's queue already runs threads, and a plain fork would copy only the calling thread.
  // The threadsafe style runs the test afresh in a child process for the death check.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  PreviewDesk d;
  ASSERT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Notes")); })["stream_id"], "p1");
  auto stream = d.ops->registry()->named("p1");
  // Starting from true makes sure that the value checked below was really written by the block on
  // the queue.
  bool ended = true;
  stream->q()->sync([&] { ended = stream->isEnded(); });
  EXPECT_FALSE(ended);
  EXPECT_DEATH(static_cast<void>(stream->isEnded()), "preview p1: its queue's state touched off it");
}

TEST(PreviewStream, ACaptureTheSystemStopsIsStartedAgain) {
  Watching d;
  ASSERT_TRUE(d.nextRecord(isShown));
  d.control("set_capture", {{"stop_error", "The stream was interrupted."}});
  auto stream = d.ops->registry()->named("p1");
  // The capture stops and starts asynchronously, so both loops poll in real time and share one
  // deadline of 30 s. The simulated clock moves only through advance.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  bool capturing = true;
  while (capturing && std::chrono::steady_clock::now() < deadline) {
    // isCapturing ends the process when called off the queue, so each look goes through sync.
    stream->q()->sync([&] { capturing = stream->isCapturing(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // This has to be an ASSERT: if the capture had never stopped, the second loop would not run and
  // the last check would pass without a restart.
  ASSERT_FALSE(capturing);
  d.advance(2.5);  // past the retry time: the next tick starts it again
  while (!capturing && std::chrono::steady_clock::now() < deadline) {
    stream->q()->sync([&] { capturing = stream->isCapturing(); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(capturing);
}

TEST(PreviewStream, ConfigureClampsAndKeepsWhatIsNotAnInteger) {
  Watching d;
  // Both values are raised to their lower limits, 0 to 1 and 100 to 256. The 320 by 200 window is
  // then scaled by 256 / 320 = 0.8, which gives 256 by 160.
  EXPECT_EQ(d.ops->doPreviewConfigure(PreviewRequest::fromJSON(
                {{"stream_id", "p1"}, {"max_fps", 0}, {"max_long_edge_px", 100}})),
            Value({{"stream_id", "p1"},
                   {"max_fps", 1},
                   {"max_long_edge_px", 256},
                   {"width_px", 256},
                   {"height_px", 160}}));
  // The text is no integer, so the rate stays at the 1 set by the previous call. 5000 is lowered
  // to 1920, but the picture keeps the window's own 320 by 200 because a small window is not
  // enlarged.
  EXPECT_EQ(d.ops->doPreviewConfigure(PreviewRequest::fromJSON(
                {{"stream_id", "p1"}, {"max_fps", "x"}, {"max_long_edge_px", 5000}})),
            Value({{"stream_id", "p1"},
                   {"max_fps", 1},
                   {"max_long_edge_px", 1920},
                   {"width_px", 320},
                   {"height_px", 200}}));
  // The missing field is reported although no stream zz exists, so the request's own fields are
  // checked before the stream is looked up.
  EXPECT_EQ(d.run([&] {
    return d.ops->doPreviewUserControl(PreviewRequest::fromJSON({{"stream_id", "zz"}}));
  })["error"],
            "ACTION_FAILED: preview_user_control: missing on");
  // Stopping is lenient and succeeds without naming a stream, while the keyframe request below
  // fails when it finds none.
  EXPECT_EQ(d.ops->doPreviewStop(PreviewRequest::fromJSON({})), Value::object());
  EXPECT_EQ(d.run([&] { return d.ops->doPreviewKeyframe(PreviewRequest::fromJSON({})); })["error"],
            "ACTION_FAILED: no preview ");
}

TEST(PreviewStream, RetargetToAnotherWindowOfTheApp) {
  PreviewDesk d;
  ASSERT_EQ(d.run([&] { return d.startPreview(PreviewDesk::start("Mail", 24)); })["stream_id"],
            "p1");
  // A refused retarget must leave the stream usable, which the successful one on the same stream
  // below confirms.
  EXPECT_EQ(d.run([&] {
    return d.ops->doPreviewRetarget(
        PreviewRequest::fromJSON({{"stream_id", "p1"}, {"window_id", 1e300}}));
  })["error"],
            "ACTION_FAILED: Mail has no window 1e+300");
  // Retargeting to a minimized window is no error: the reply says so, and the state event and the
  // marker record follow as if the window had been minimized during the preview.
  EXPECT_EQ(
      d.ops->doPreviewRetarget(PreviewRequest::fromJSON({{"stream_id", "p1"}, {"window_id", 25}})),
      Value({{"window_id", 25}, {"minimized", true}}));
  EXPECT_TRUE(d.nextEvent([](const Value& e) { return e.value("state", "") == "minimized"; }));
  EXPECT_TRUE(d.nextRecord([](const Record& r) { return r.header["minimized"] == true; }));
}

// Browsers by bundle id, and web pages in the apps of `web`; counts the probes.
class ProbedBrowsers final : public BrowserRecognition {
 public:
  std::set<pid_t> web;
  std::map<pid_t, int> probes;

  [[nodiscard]] bool isBrowserBundleId(std::string_view id) const override {
    return id == "com.example.browser";
  }
  bool isBrowserLike(const orv::desktop::RunningApp& app, bool reprobe) override {
    EXPECT_TRUE(reprobe);  // every window of the app, not only its focused one
    // Each call counts, whatever its answer, so the tests can tell a fresh probe from a remembered
    // result.
    ++probes[app.pid()];
    // An app counts as a browser by its bundle id or because the test put its process id in web,
    // which stands for a plain app showing a web page.
    return isBrowser(app) || web.contains(app.pid());
  }
  void ensureBrowserAX(const orv::desktop::RunningApp&) override {}
  void checkBrowserWindow(const orv::desktop::RunningApp&, const orv::desktop::AXElementRef&,
                          const PagePolicy&) override {}
  void checkBrowserFocused() override {}
  void checkBrowserAt(orv::desktop::Point) override {}
  void checkOmniboxBeforeReturn() override {}
};

TEST(PreviewDisplayBlackout, AppsShowingWebPagesAreBlackAndPlainOnesAreProbedWhenTheirWindowsChange) {
  PreviewDesk d;
  auto browsers = std::make_shared<ProbedBrowsers>();
  browsers->web = {204};  // Chrome shows a web page
  d.context.browsers = browsers;
  PreviewEnv env(d.context, std::make_shared<orv::h264::X264Backend>(), -1);
  DisplayBlackout blackout(env);
  using orv::desktop::Rect;
  const Rect browser{{300, 60}, {320, 240}};
  const Rect terminal{{100, 250}, {200, 120}};  // denied
  const Rect chrome{{200, 100}, {240, 160}};
  EXPECT_EQ(blackout.windows(), (std::vector<Rect>{browser, terminal, chrome}));
  // Comparing the whole map also proves that the browser and the denied terminal were not probed:
  // they are black whatever their windows show.
  EXPECT_EQ(browsers->probes, (std::map<pid_t, int>{{200, 1}, {203, 1}, {204, 1}}));
  // Plain apps whose windows stay the same are not probed again within a second.
  EXPECT_EQ(blackout.windows(), (std::vector<Rect>{browser, terminal, chrome}));
  // The clock has not moved since the first call and no window changed, so the earlier answers for
  // Notes and Mail still hold.
  EXPECT_EQ(browsers->probes[200], 1);
  EXPECT_EQ(browsers->probes[203], 1);
  // A window that appears is looked at at once: Mail's second window shows a page now.
  browsers->web.insert(203);
  d.control("set_window", {{"number", 25}, {"minimized", false}});
  const Rect inbox{{0, 0}, {160, 120}};
  const Rect draft{{10, 10}, {160, 120}};
  // Once Mail is found to show a page, both its windows are black and not only the new one. The
  // comparison includes the order, in which they come between the terminal and Chrome.
  EXPECT_EQ(blackout.windows(), (std::vector<Rect>{browser, terminal, inbox, draft, chrome}));
  EXPECT_EQ(browsers->probes[203], 2);
  // One app's change does not cause a probe of the others: Notes keeps its single probe.
  EXPECT_EQ(browsers->probes[200], 1);
  d.advance(1.0);
  // This call is made only for its probes; the list it returns does not matter here.
  blackout.windows();
  // Exactly 1.0 s has passed and the windows of Notes are unchanged, so an answer expires once it
  // is a full second old.
  EXPECT_EQ(browsers->probes[200], 2);
}

}  // namespace
}  // namespace pilotd::testing
