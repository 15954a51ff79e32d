// The preview encoder: its settings and key-frame rules and every failure path on a
// scripted backend; then on x264, output that libavcodec decodes, with parameter sets
// in front of every key frame and a four-byte start code in front of every NAL unit.
#include "pilotd/preview/h264_encoder.h"

#include <gtest/gtest.h>

#include "platform/h264/test_decoder.h"
#include "platform/h264/x264_session.h"
#include "tests/fakes/h264/fake_compression.h"

namespace pilotd {
namespace {

using orv::h264::EncodedSample;
using orv::h264::EncodeResult;
using orv::h264::PropertyValue;
using orv::h264::SessionProperty;
using orv::h264::test::FakeBackend;
using orv::h264::test::movingPicture;
using orv::image::PixelBuffer;
using orv::json::Value;

// Drives H264Encoder from both ends: pictures go in through encode, and what onFrame receives is
// kept as units for comparison. The first group runs on a fake backend that records sessions,
// properties and submissions and can be told to fail, which pins down when key frames are forced
// and what is logged. The second group runs on x264 and decodes every access unit, checking NAL
// types and picture sizes on the way. State carries over between pictures within a test, so the
// order of steps matters.
struct Unit {
  Bytes bytes;
  bool key;
  Value header;
};

/// An encoder on `backend` that keeps what it hands back.
struct Harness {
  // The callback captures this, so a harness has to stay where it was built; the encoder member,
  // which cannot be copied, sees to that. The header is copied because onFrame receives it by
  // reference.
  explicit Harness(std::shared_ptr<orv::h264::CompressionBackend> b, int fps = 10)
      : encoder(std::move(b), fps, [this](Bytes bytes, bool key, const Value& header) {
          units.push_back({std::move(bytes), key, header});
        }) {}
  // Declared before the encoder so that it is built first and destroyed last, as the encoder's
  // callback writes into it.
  std::vector<Unit> units;
  H264Encoder encoder;
};

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kStart = {0, 0, 0, 1};

PixelBuffer picture(int width, int height) {
  return *PixelBuffer::create(width, height);
}

TEST(PreviewBitRateTest, GrowsWithThePixelRateBetweenItsBounds) {
  struct Case {
    std::int64_t width, height, fps, rate;
  };
  // Products sit on and next to the borders: 3,999,999 x 10 is 39,999,990, the last step before
  // the cap, and gives 3,999,999. 16384 x 16384 x 30 is 8,053,063,680, which would overflow 32-bit
  // arithmetic.
  for (const Case c : {Case{2000, 1000, 1, 500'000}, Case{5'000'000, 1, 1, 500'000},
                       Case{3'999'999, 10, 1, 3'999'999}, Case{40'000'000, 1, 1, 4'000'000},
                       Case{1280, 800, 10, 1'024'000}, Case{640, 400, 10, 500'000},
                       Case{1920, 1200, 30, 4'000'000}, Case{1920, 1080, 30, 4'000'000},
                       Case{16384, 16384, 30, 4'000'000}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << "@" << c.fps);
    EXPECT_EQ(previewBitRate(c.width, c.height, c.fps), c.rate);
  }
}

TEST(H264ParameterSetsTest, EachSetBehindAStartCode) {
  orv::h264::FormatDescription format{{{0x67, 1}, {0x68, 2}}, 2};
  std::optional<ParameterSets> sets = h264ParameterSets(format);
  ASSERT_TRUE(sets);
  EXPECT_EQ(sets->annexB, (Bytes{0, 0, 0, 1, 0x67, 1, 0, 0, 0, 1, 0x68, 2}));
  EXPECT_EQ(sets->lengthSize, 2);
  // A description without sets gives an empty result, not nullopt.
  EXPECT_EQ(h264ParameterSets({{}, 4})->annexB, Bytes{});
  // One empty set refuses the whole description, even though the set before it is good.
  EXPECT_FALSE(h264ParameterSets({{{0x67}, {}}, 4}));
}

class H264EncoderFakeTest : public ::testing::Test {
 protected:
  std::shared_ptr<FakeBackend> backend = std::make_shared<FakeBackend>();
  // Takes a copy of the backend pointer, so backend must be declared above it. The rate is the
  // harness default of 10.
  Harness h{backend};
  // What a forced picture should yield from the fake: both parameter sets, then the slice, each
  // behind a start code. A delta frame carries the slice alone.
  const Bytes keyBytes = concat({kStart, orv::h264::test::kFakeSPS, kStart,
                                 orv::h264::test::kFakePPS, kStart, Bytes{0x65, 0x88}});
  const Bytes deltaBytes = concat({kStart, Bytes{0x41, 0x88}});
};

TEST_F(H264EncoderFakeTest, FirstPictureMakesATunedSessionAndAKeyFrame) {
  h.encoder.encode(picture(1280, 800), 1.5, {{"stream_id", "p1"}});
  ASSERT_EQ(backend->sessionsMade, (std::vector<std::pair<int, int>>{{1280, 800}}));
  // The comparison covers order as well as values, so it mirrors the settings list in makeSession.
  // The literal 2 pins the key-frame interval in seconds, and 1280 x 800 x 10 / 10 gives the bit
  // rate 1,024,000.
  const std::vector<std::pair<SessionProperty, PropertyValue>> expected = {
      {SessionProperty::realTime, true},
      {SessionProperty::profileLevel, orv::h264::ProfileLevel::h264ConstrainedBaselineAutoLevel},
      {SessionProperty::allowFrameReordering, false},
      {SessionProperty::maxKeyFrameIntervalDuration, std::int64_t{2}},
      {SessionProperty::expectedFrameRate, std::int64_t{10}},
      {SessionProperty::averageBitRate, std::int64_t{1'024'000}},
  };
  EXPECT_EQ(backend->propertiesSet, expected);
  ASSERT_EQ(backend->submissions.size(), 1U);
  EXPECT_TRUE(backend->submissions[0].forceKeyFrame);
  EXPECT_EQ(backend->submissions[0].pts, 1.5);
  ASSERT_EQ(h.units.size(), 1U);
  EXPECT_EQ(h.units[0].bytes, keyBytes);
  EXPECT_TRUE(h.units[0].key);
  EXPECT_EQ(h.units[0].header, (Value{{"stream_id", "p1"}}));

  // Same size and no request: the session is reused, nothing is forced and no parameter sets are
  // sent.
  h.encoder.encode(picture(1280, 800), 1.6, {{"stream_id", "p1"}, {"n", 2}});
  EXPECT_EQ(backend->sessionsMade.size(), 1U);
  EXPECT_FALSE(backend->submissions[1].forceKeyFrame);
  ASSERT_EQ(h.units.size(), 2U);
  EXPECT_EQ(h.units[1].bytes, deltaBytes);
  EXPECT_FALSE(h.units[1].key);
  EXPECT_EQ(h.units[1].header["n"], 2);
}

TEST_F(H264EncoderFakeTest, NewSizesNewRatesAndRequestsForceKeyFrames) {
  struct Step {
    const char* what;
    // Runs just before the step's picture is encoded; null means no action.
    std::function<void(H264Encoder&)> before;
    int width, height;
    bool forced;
    std::size_t sessions;
  };
  // The steps share one encoder, so each expectation builds on those before it, and sessions is a
  // running total. A requested key frame leaves the total at 3, because it forces a frame without
  // replacing the session.
  const Step steps[] = {
      {"first picture", nullptr, 640, 400, true, 1},
      {"same size", nullptr, 640, 400, false, 1},
      {"new size", nullptr, 800, 400, true, 2},
      {"same rate set again", [](H264Encoder& e) { e.setFrameRate(10); }, 800, 400, false, 2},
      {"new rate", [](H264Encoder& e) { e.setFrameRate(30); }, 800, 400, true, 3},
      {"keyframe asked for", [](H264Encoder& e) { e.requestKeyframe(); }, 800, 400, true, 3},
      {"then none", nullptr, 800, 400, false, 3},
      {"invalidated", [](H264Encoder& e) { e.invalidate(); }, 800, 400, true, 4},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.before) s.before(h.encoder);
    h.encoder.encode(picture(s.width, s.height), 0, Value::object());
    EXPECT_EQ(backend->submissions.back().forceKeyFrame, s.forced);
    EXPECT_EQ(backend->sessionsMade.size(), s.sessions);
    // Holds across size and rate changes because the encoder releases the old session before
    // asking for another.
    EXPECT_EQ(backend->liveSessions, 1);
    EXPECT_EQ(h.units.back().key, s.forced);
  }
  EXPECT_EQ(h.encoder.fps(), 30);
  // The session made for the new rate planned for it.
  const auto& set = backend->propertiesSet;
  // Expected rate and bit rate are the last two properties makeSession sets. These entries come
  // from the session made after invalidate, so they also show that the new rate outlives a dropped
  // session.
  EXPECT_EQ(set[set.size() - 2].second, PropertyValue{std::int64_t{30}});
  EXPECT_EQ(set.back().second, PropertyValue{std::int64_t{960'000}});  // 800x400x30 / 10
}

TEST_F(H264EncoderFakeTest, AKeyFrameAskedForFromInsideOnFrameForcesTheNextPicture) {
  auto backend2 = std::make_shared<FakeBackend>();
  std::vector<bool> keys;
  // The callback needs the encoder before it exists, so it goes through this pointer, which is set
  // before the first picture.
  H264Encoder* self = nullptr;
  H264Encoder encoder(backend2, 10, [&](Bytes, bool key, const Value&) {
    keys.push_back(key);
    if (keys.size() == 2) self->requestKeyframe();  // as a dropped send does
  });
  self = &encoder;
  for (int i = 0; i < 4; ++i) encoder.encode(picture(64, 64), i, Value::object());
  // The request comes while the second picture is being delivered, so the third is a key frame and
  // the fourth is not. Clearing the flag after delivery would lose the request.
  EXPECT_EQ(keys, (std::vector<bool>{true, false, true, false}));
}

TEST_F(H264EncoderFakeTest, AFailedSessionIsLoggedAndTriedAgainWithTheNextPicture) {
  backend->createFailures = {-12902};
  testing::internal::CaptureStderr();
  h.encoder.encode(picture(64, 64), 0, Value::object());
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pilotd] preview: VTCompressionSessionCreate failed (-12902)\n");
  EXPECT_TRUE(h.units.empty());
  // Nothing is submitted without a session; encode returns as soon as making one fails.
  EXPECT_TRUE(backend->submissions.empty());
  // Same size as before, so it is the missing session, not a size change, that makes the encoder
  // try again.
  h.encoder.encode(picture(64, 64), 0.1, Value::object());
  ASSERT_EQ(h.units.size(), 1U);
  EXPECT_TRUE(h.units[0].key);
}

TEST_F(H264EncoderFakeTest, AFailedPropertyIsLoggedAndTheOthersAreStillSet) {
  backend->propertyFailures = {{SessionProperty::averageBitRate, -12900},
                               {SessionProperty::realTime, -12902}};
  testing::internal::CaptureStderr();
  h.encoder.encode(picture(64, 64), 0, Value::object());
  // The lines follow the order in which makeSession sets the properties, not the order of the
  // failures listed above.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "[pilotd] preview: encoder property RealTime failed (-12902)\n"
            "[pilotd] preview: encoder property AverageBitRate failed (-12900)\n");
  // All six attempts are counted, the two refused ones included.
  EXPECT_EQ(backend->propertiesSet.size(), 6U);
  EXPECT_EQ(h.units.size(), 1U);
}

TEST_F(H264EncoderFakeTest, AFailedSubmissionIsLoggedAndTheNextPictureIsAKeyFrame) {
  h.encoder.encode(picture(64, 64), 0, Value::object());
  backend->results = {EncodeResult{-12911, std::nullopt}};
  testing::internal::CaptureStderr();
  h.encoder.encode(picture(64, 64), 0.1, Value::object());
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "[pilotd] preview: encode failed (-12911)\n");
  h.encoder.encode(picture(64, 64), 0.2, Value::object());
  EXPECT_TRUE(backend->submissions.back().forceKeyFrame);
  // The first and third pictures arrive; the failed one leaves no unit.
  EXPECT_EQ(h.units.size(), 2U);
  // A failed submission keeps the session and just forces the next frame.
  EXPECT_EQ(backend->sessionsMade.size(), 1U);
}

TEST_F(H264EncoderFakeTest, SamplesAreReadOrDroppedWithoutALogLine) {
  const auto format = [](std::vector<std::vector<std::uint8_t>> sets, int length) {
    return std::make_shared<orv::h264::FormatDescription>(
        orv::h264::FormatDescription{std::move(sets), length});
  };
  const auto sample = [](std::optional<bool> notSync, Bytes data,
                         std::shared_ptr<const orv::h264::FormatDescription> f) {
    return EncodeResult{0, EncodedSample{notSync, std::move(data), std::move(f)}};
  };
  struct Case {
    const char* name;
    EncodeResult result;
    // The header is not compared, so the expected units leave it empty.
    std::optional<Unit> unit;  // none: nothing reaches onFrame
  };
  const auto sets = format({{0x67, 9}, {0x68, 8}}, 4);
  // The key flag and the bytes follow the sample, not what was forced. In the case of unreadable
  // sets on a delta frame the declared size 2 is ignored with them: read with 4-byte lengths, 0 0
  // 0 1 is one unit of one byte, while 2-byte lengths would find a length of 0 and drop the
  // sample.
  const Case cases[] = {
      {"no attachments: a key frame", sample(std::nullopt, {0, 0, 0, 1, 0x65}, sets),
       Unit{{0, 0, 0, 1, 0x67, 9, 0, 0, 0, 1, 0x68, 8, 0, 0, 0, 1, 0x65}, true, {}}},
      {"not sync", sample(true, {0, 0, 0, 1, 0x41, 0, 0, 0, 2, 0x41, 7}, sets),
       Unit{{0, 0, 0, 1, 0x41, 0, 0, 0, 1, 0x41, 7}, false, {}}},
      {"2-byte lengths declared", sample(true, {0, 1, 0x41}, format({{0x67}, {0x68}}, 2)),
       Unit{{0, 0, 0, 1, 0x41}, false, {}}},
      {"no format, not a key frame: 4-byte lengths", sample(true, {0, 0, 0, 1, 0x41}, nullptr),
       Unit{{0, 0, 0, 1, 0x41}, false, {}}},
      {"no format, a key frame: dropped", sample(false, {0, 0, 0, 1, 0x65}, nullptr), std::nullopt},
      {"unreadable sets, a key frame: dropped",
       sample(false, {0, 0, 0, 1, 0x65}, format({{0x67}, {}}, 4)), std::nullopt},
      {"unreadable sets, not a key frame: 4-byte lengths",
       sample(true, {0, 0, 0, 1, 0x41}, format({{}}, 2)), Unit{{0, 0, 0, 1, 0x41}, false, {}}},
      {"malformed units: dropped", sample(true, {0, 0, 0, 9, 0x41}, sets), std::nullopt},
      {"zero-length unit: dropped", sample(true, {0, 0, 0, 0}, sets), std::nullopt},
      {"no bytes: dropped", sample(false, {}, sets), std::nullopt},
      {"no sample", EncodeResult{0, std::nullopt}, std::nullopt},
  };
  testing::internal::CaptureStderr();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Cleared so that the count below belongs to this case alone.
    h.units.clear();
    backend->results.push_back(c.result);
    h.encoder.encode(picture(64, 64), 0, Value::object());
    ASSERT_EQ(h.units.size(), c.unit ? 1U : 0U);
    if (c.unit) {
      EXPECT_EQ(h.units[0].bytes, c.unit->bytes);
      EXPECT_EQ(h.units[0].key, c.unit->key);
    }
  }
  // Samples that cannot be read are dropped silently; log lines are kept for failures the backend
  // reports.
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// --- on x264 ---

/// Encodes and decodes; checks every access unit's framing on the way.
class X264Harness {
 public:
  explicit X264Harness(int fps = 10) : h(std::make_shared<orv::h264::X264Backend>(), fps) {}

  /// Encodes one picture; the unit it gave, decoded, or a failure.
  const Unit& encode(const PixelBuffer& p, double pts) {
    const std::size_t before = h.units.size();
    h.encoder.encode(p, pts, Value::object());
    EXPECT_EQ(h.units.size(), before + 1);
    const Unit& unit = h.units.back();
    const auto nals = orv::h264::test::nalUnitsAfterFourByteStartCodes(unit.bytes);
    EXPECT_FALSE(nals.empty()) << "every NAL unit behind 00 00 00 01";
    std::vector<int> types;
    // The low five bits of a NAL unit's first byte are its type: 0x67 gives 7 (sequence set), 0x68
    // gives 8 (picture set), 0x65 gives 5 (IDR slice) and 0x41 gives 1 (other slice).
    for (const auto& nal : nals) types.push_back(nal.at(0) & 0x1f);
    // Exact lists, so a second slice or an extra unit such as supplemental information would fail
    // here.
    EXPECT_EQ(types, unit.key ? (std::vector<int>{7, 8, 5}) : std::vector<int>{1});
    const std::size_t decoded = pictures.size();
    // The decoder lives as long as the harness, so delta frames decode against earlier pictures
    // and a size change has to work mid-stream.
    EXPECT_EQ(decoder.decode(unit.bytes, pictures), "");
    // One picture out for each unit in: nothing is held back or reordered.
    EXPECT_EQ(pictures.size(), decoded + 1);
    if (pictures.size() == decoded + 1) {
      EXPECT_EQ(pictures.back().width, p.width());
      EXPECT_EQ(pictures.back().height, p.height());
    }
    return unit;
  }

  Harness h;
  orv::h264::test::Decoder decoder;
  std::vector<orv::h264::test::DecodedPicture> pictures;
};

TEST(H264EncoderX264Test, KeyFramesComeFirstAfterSizeAndRateChangesAndDecode) {
  X264Harness x;
  struct Step {
    const char* what;
    int width, height, fps;
    bool key;
  };
  const Step steps[] = {
      {"first picture", 1280, 720, 10, true}, {"next", 1280, 720, 10, false},
      {"new size", 640, 480, 10, true},       {"next", 640, 480, 10, false},
      {"same rate", 640, 480, 10, false},     {"new rate", 640, 480, 25, true},
      {"next", 640, 480, 25, false},
  };
  double pts = 0;
  int frame = 0;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    // Called at every step; with the current rate it changes nothing, which the "same rate" step
    // relies on.
    x.h.encoder.setFrameRate(s.fps);
    EXPECT_EQ(x.encode(movingPicture(s.width, s.height, frame++), pts += 0.1).key, s.key);
  }
  // The sequence parameter set says constrained baseline.
  const Bytes& first = x.h.units.front().bytes;
  // Skips the four-byte start code. 0x67 is the sequence set's NAL header, 0x42 is profile 66
  // (baseline), and 0xc0 sets the first two constraint flags.
  EXPECT_EQ(Bytes(first.begin() + 4, first.begin() + 7), (Bytes{0x67, 0x42, 0xc0}));
}

TEST(H264EncoderX264Test, ThinPicturesEncode) {
  for (auto [w, hgt] : {std::pair{1920, 2}, {2, 1280}, {2, 2}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << hgt);
    X264Harness x;
    // Three pictures cover a key frame and the delta frames after it; the checks are inside
    // encode.
    for (int i = 0; i < 3; ++i) x.encode(movingPicture(w, hgt, i), i * 0.1);
  }
}

TEST(H264EncoderX264Test, AGreyPictureDecodesGrey) {
  X264Harness x;
  x.encode(orv::h264::test::solidPicture(320, 240, 128, 128, 128), 0);
  ASSERT_EQ(x.pictures.size(), 1U);
  // Grey 128 in full-range RGB becomes 16 + 128 x 219 / 255, about 126, in video-range luma, while
  // chroma without colour sits at 128. The margin of 4 allows for coding loss.
  for (std::uint8_t y : x.pictures[0].y) ASSERT_NEAR(y, 126, 4);
  for (std::uint8_t u : x.pictures[0].u) ASSERT_NEAR(u, 128, 4);
}

// Ten seconds of a busy 1080p window at 10 frames per second: everything decodes, key
// frames come every 2 s without being asked for, and rate control keeps near the
// target.
TEST(H264EncoderX264Test, TenSecondsOf1080pDecodeWithKeyFramesEveryTwoSeconds) {
  X264Harness x;
  std::vector<int> keyPictures;
  std::size_t bytes = 0;
  for (int i = 0; i < 100; ++i) {
    SCOPED_TRACE(i);
    // Timestamps start at 50 s, so key-frame spacing must come from differences between them, not
    // from zero.
    const Unit& unit = x.encode(movingPicture(1920, 1080, i), 50.0 + i / 10.0);
    if (unit.key) keyPictures.push_back(i);
    bytes += unit.bytes.size();
  }
  // Two seconds at 10 frames per second is 20 pictures, and no request was made, so the spacing
  // comes from the session's interval setting.
  EXPECT_EQ(keyPictures, (std::vector<int>{0, 20, 40, 60, 80}));
  // Total bits over the ten seconds encoded. The target is 1920 x 1080 x 10 / 10 = 2,073,600 bits
  // per second, so the limit below is 3,110,400.
  const double bitsPerSecond = static_cast<double>(bytes) * 8 / 10;
  EXPECT_LT(bitsPerSecond, 1.5 * static_cast<double>(previewBitRate(1920, 1080, 10)));
}

}  // namespace
}  // namespace pilotd
