// What previews must never show, through the real pilotd binary: browser windows in
// display previews wherever they are and whatever their page (also those of an app that
// is no listed browser), browser windows that come and go while the stream's queue is
// held by a slow still, and a window preview's blocked page inside such a stall. Every
// picture record is decoded and its pixels of the colour only forbidden content has
// (magenta) are counted: there must be none.
#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "pilotd/preview/preview_e2e_helper.h"

namespace {

using orv::json::Value;
using namespace pilotd::testing;

constexpr int kMagenta = 0xFF00FF;
constexpr int kBlue = 0x0000FF;
// The fill of a window whose change marks that every picture before it was handled.
constexpr int kCyan = 0x00FFFF;
const Value kAllowed = {"com.example.notes", "com.example.mail"};
const Value kBlockedPolicy = {{"policy_blocked_domains", Value::array({"blocked.test"})}};

// A test's helper with every picture record it reads decoded.
class Session {
 public:
  Session() {
    EXPECT_TRUE(helper.ready());
    pictures.count("magenta", magenta);
    pictures.count("marker", cyan);
  }

  Value startDisplay() {
    return helper.request({{"op", "preview_start"},
                           {"mode", "display"},
                           {"actor", {{"id", "agent"}}},
                           {"allowed_bundle_ids", kAllowed}});
  }

  // Reads records, decoding every picture, until one satisfies `match`; false when none
  // does within `within`.
  bool readUntil(const std::function<bool(const Record&, const RecordPictures::Seen&)>& match,
                 std::chrono::milliseconds within = 30s) {
    return helper
        .nextRecord(
            [&](const Record& r) {
              return isPicture(r) && match(r, pictures.add(r.header, r.payload));
            },
            within)
        .has_value();
  }
  bool untilShown() {
    return readUntil([](const Record&, const RecordPictures::Seen& s) { return !s.redacted; });
  }
  // Decodes whatever arrives within `span`.
  void readFor(std::chrono::milliseconds span) {
    readUntil([](const Record&, const RecordPictures::Seen&) { return false; }, span);
  }
  // Turns the window cyan and reads until two shown pictures have it: the first may be a
  // still that was pending while the change came, and pictures queued behind that still
  // are handled before the second.
  bool drain(int window) {
    helper.must({{"cmd", "set_still_capture"}, {"delay_ms", 0}});
    helper.must({{"cmd", "set_window"}, {"number", window}, {"fill", kCyan}});
    int cyanShown = 0;
    return readUntil([&](const Record&, const RecordPictures::Seen& seen) {
      if (!seen.redacted && seen.counts.at("marker") > 500 && ++cyanShown == 1)
        helper.must({{"cmd", "set_window"}, {"number", window}, {"step", true}});
      return cyanShown == 2;
    });
  }

  PreviewHelper helper;
  RecordPictures pictures;
};

// A browser window on an allowed page, in magenta: blacked out in every picture, wherever
// it moves and whatever it navigates to, while a plain window in magenta is shown.
TEST(PreviewBlackoutE2E, ABrowserWindowIsBlackWhereverItIsAndWhateverItsPage) {
  Session s;
  s.helper.must({{"cmd", "set_page"}, {"number", 26}, {"url", "https://docs.example.org/"}});
  s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"fill", kMagenta}});
  s.helper.must({{"cmd", "set_front"}, {"bundle_id", "com.google.Chrome"}});
  const Value started = s.startDisplay();
  ASSERT_EQ(started["stream_id"], "p1") << started.dump();
  ASSERT_TRUE(s.untilShown());
  const Value places[] = {{{"x", 0}, {"y", 0}, {"width", 240}, {"height", 160}},
                          {{"x", 400}, {"y", 240}, {"width", 240}, {"height", 160}},
                          {{"x", 150}, {"y", 120}, {"width", 300}, {"height", 200}}};
  for (const Value& bounds : places) {
    s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"bounds", bounds}});
    ASSERT_TRUE(s.untilShown());
    ASSERT_TRUE(s.untilShown());
  }
  s.helper.must({{"cmd", "set_page"}, {"number", 26}, {"url", "https://blocked.test/"}});
  s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"step", true}});
  ASSERT_TRUE(s.untilShown());
  ASSERT_TRUE(s.drain(21));
  EXPECT_EQ(s.pictures.total("magenta"), 0) << s.pictures.leaks("magenta");
  EXPECT_EQ(s.pictures.undecoded(), 0);

  // The count sees magenta where a preview may show it: Mail is no browser.
  s.helper.must({{"cmd", "set_window"}, {"number", 24}, {"fill", kMagenta}});
  EXPECT_TRUE(s.readUntil([](const Record&, const RecordPictures::Seen& seen) {
    return !seen.redacted && seen.counts.at("magenta") > 1000;
  }));
}

// A browser launched while the stream's queue waits for a slow still, and moved, closed or
// quit 0.4 s later, before the queue gets to the pictures that show it.
TEST(PreviewBlackoutE2E, ABrowserThatComesAndGoesWhileAStillIsPendingIsNeverShown) {
  for (const char* ending : {"move", "close", "quit"}) {
    SCOPED_TRACE(ending);
    Session s;
    ASSERT_EQ(s.startDisplay()["stream_id"], "p1");
    s.helper.must({{"cmd", "set_window"}, {"number", 21}, {"step", true}});
    s.helper.must({{"cmd", "set_window"}, {"number", 21}, {"step", true}});
    ASSERT_TRUE(s.readUntil([](const Record&, const RecordPictures::Seen&) { return true; }));
    s.helper.must({{"cmd", "set_still_capture"}, {"delay_ms", 2500}});
    std::this_thread::sleep_for(1600ms);  // the next still is pending now
    s.helper.must(
        {{"cmd", "launch_app"},
         {"app",
          {{"pid", 900},
           {"bundle_id", "com.trelvik.Velora"},
           {"name", "Velora"},
           {"bundle_path", "/Applications/Velora.app"}}},
         {"windows",
          Value::array({{{"number", 60},
                         {"title", "Secret"},
                         {"fill", kMagenta},
                         {"bounds", {{"x", 440}, {"y", 300}, {"width", 200}, {"height", 100}}},
                         {"children", Value::array({{{"role", "AXWebArea"},
                                                     {"url", "https://blocked.test/"}}})}}})}});
    // Content that keeps changing queues pictures of the browser behind the still.
    for (int i = 0; i < 4; ++i) {
      std::this_thread::sleep_for(100ms);
      s.helper.must({{"cmd", "set_window"}, {"number", 21}, {"step", true}});
    }
    if (std::string(ending) == "move") {
      s.helper.must({{"cmd", "set_window"},
                     {"number", 60},
                     {"bounds", {{"x", 440}, {"y", 0}, {"width", 200}, {"height", 100}}}});
    } else if (std::string(ending) == "close") {
      s.helper.must({{"cmd", "close_window"}, {"number", 60}});
    } else {
      s.helper.must({{"cmd", "quit_app"}, {"bundle_id", "com.trelvik.Velora"}});
    }
    ASSERT_TRUE(s.drain(21));
    EXPECT_EQ(s.pictures.total("magenta"), 0) << s.pictures.leaks("magenta");
    EXPECT_EQ(s.pictures.undecoded(), 0);
  }
}

// An app that is no listed browser, with a plain focused window and a second window
// showing a blocked web page: the web window never shows.
TEST(PreviewBlackoutE2E, AWebWindowBehindAnAppsPlainFocusedWindowIsBlack) {
  Session s;
  s.helper.must(
      {{"cmd", "launch_app"},
       {"app",
        {{"pid", 910},
         {"bundle_id", "com.example.chat"},
         {"name", "Chat"},
         {"bundle_path", "/Applications/Chat.app"}}},
       {"windows",
        Value::array({{{"number", 70},
                       {"title", "Chat"},
                       {"fill", 0x4488AA},
                       {"bounds", {{"x", 440}, {"y", 300}, {"width", 100}, {"height", 100}}}},
                      {{"number", 71},
                       {"title", "Link"},
                       {"fill", kMagenta},
                       {"bounds", {{"x", 540}, {"y", 300}, {"width", 100}, {"height", 100}}},
                       {"children", Value::array({{{"role", "AXWebArea"},
                                                   {"url", "https://blocked.test/"}}})}}})}});
  s.helper.must({{"cmd", "set_front"}, {"bundle_id", "com.example.chat"}});
  ASSERT_EQ(s.startDisplay()["stream_id"], "p1");
  ASSERT_TRUE(s.untilShown());
  s.helper.must({{"cmd", "set_window"}, {"number", 71}, {"step", true}});
  ASSERT_TRUE(s.untilShown());
  ASSERT_TRUE(s.drain(21));
  EXPECT_EQ(s.pictures.total("magenta"), 0) << s.pictures.leaks("magenta");
  EXPECT_EQ(s.pictures.undecoded(), 0);
}

// A window preview of a browser whose page turns blocked (and magenta) and back while the
// stream's queue waits for a slow still: no picture of the blocked spell is shown.
TEST(PreviewBlackoutE2E, ABlockedSpellInsideAStallIsNeverShownInAWindowPreview) {
  Session s;
  s.helper.must({{"cmd", "set_page"}, {"number", 26}, {"url", "https://docs.example.org/"}});
  s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"fill", kBlue}});
  const Value started =
      s.helper.request({{"op", "preview_start"},
                        {"app", "Chrome"},
                        {"actor", {{"id", "agent"}}},
                        {"allowed_bundle_ids", Value::array({"com.google.Chrome"})},
                        {"url_policy", kBlockedPolicy}});
  ASSERT_EQ(started["stream_id"], "p1") << started.dump();
  for (int i = 0; i < 6; ++i) {
    s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"step", true}});
    s.readFor(150ms);
  }
  ASSERT_TRUE(s.untilShown());
  s.helper.must({{"cmd", "set_still_capture"}, {"delay_ms", 2000}});
  std::this_thread::sleep_for(1600ms);  // the next still is pending now
  s.helper.must({{"cmd", "set_page"}, {"number", 26}, {"url", "https://blocked.test/secret"}});
  s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"fill", kMagenta}, {"step", true}});
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(130ms);
    s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"step", true}});
  }
  s.helper.must({{"cmd", "set_window"}, {"number", 26}, {"fill", kBlue}, {"step", true}});
  s.helper.must({{"cmd", "set_page"}, {"number", 26}, {"url", "https://docs.example.org/"}});
  ASSERT_TRUE(s.drain(26));
  EXPECT_EQ(s.pictures.total("magenta"), 0) << s.pictures.leaks("magenta");
  EXPECT_EQ(s.pictures.undecoded(), 0);
}

}  // namespace
