// The x264 backend: which sizes and properties it takes, the samples it hands back
// (length-prefixed units, the not-sync attachment, SPS and PPS in the format
// description), and its key frames: the first, forced ones and time-based ones.
#include "platform/h264/x264_session.h"

#include <gtest/gtest.h>

#include "platform/h264/test_decoder.h"

namespace orv::h264 {
namespace {

using test::movingPicture;

/// The NAL unit types of a sample's data, read through its 4-byte length fields.
std::vector<int> unitTypes(const std::vector<std::uint8_t>& data) {
  std::vector<int> types;
  std::size_t pos = 0;
  // Stops when fewer than four bytes are left for a length field. Empty data gives an empty list,
  // and a tail of one to three bytes is caught after the loop.
  while (pos + 4 <= data.size()) {
    // The length is big-endian: 00 00 01 02 reads as 258. The bytes are widened before shifting,
    // since a first byte of 0x80 or more shifted by 24 would not fit an int.
    const std::size_t n = std::size_t{data[pos]} << 24 | std::size_t{data[pos + 1]} << 16 |
                          std::size_t{data[pos + 2]} << 8 | data[pos + 3];
    // A unit of length 0 has no header byte to read, and one reaching past the end would be read
    // out of bounds. The lone -1 cannot be mistaken for a unit type, as the mask below yields only
    // 0 to 31.
    if (n == 0 || pos + 4 + n > data.size()) return {-1};
    // The type is the low five bits of the unit's first byte, so 0x65 gives 5 and 0x41 gives 1.
    types.push_back(data[pos + 4] & 0x1f);
    pos += 4 + n;
  }
  if (pos != data.size()) return {-1};
  return types;
}

// Makes a session whose key-frame interval is 2 seconds, which the timing test below counts on.
// The checks are EXPECT because ASSERT can only be used in functions that return void. The session
// is used after the local backend that made it is gone.
std::unique_ptr<CompressionSession> session(int width, int height, int fps = 10) {
  X264Backend backend;
  SessionOrStatus made = backend.createSession(width, height);
  EXPECT_EQ(made.status, kStatusOK);
  EXPECT_EQ(made.session->setProperty(SessionProperty::expectedFrameRate, std::int64_t{fps}),
            kStatusOK);
  EXPECT_EQ(made.session->setProperty(SessionProperty::averageBitRate, std::int64_t{500'000}),
            kStatusOK);
  EXPECT_EQ(
      made.session->setProperty(SessionProperty::maxKeyFrameIntervalDuration, std::int64_t{2}),
      kStatusOK);
  // The move has to be spelled out: a member of a local is not moved implicitly on return, and a
  // unique_ptr cannot be copied.
  return std::move(made.session);
}

TEST(X264SessionTest, SizesThatAreNotEvenOrTooLargeAreRefused) {
  X264Backend backend;
  // 16386 is even, so only the upper limit can refuse it; in the same way 3x2 and 2x5 are each odd
  // on one side alone.
  for (auto [w, h] : {std::pair{0, 2}, {2, 0}, {3, 2}, {2, 5}, {1, 1}, {16386, 2}}) {
    SCOPED_TRACE(testing::Message() << w << "x" << h);
    SessionOrStatus made = backend.createSession(w, h);
    EXPECT_EQ(made.session, nullptr);
    EXPECT_EQ(made.status, kStatusParameter);
  }
  // The smallest even size is taken, by the same backend that has just refused the others.
  EXPECT_NE(backend.createSession(2, 2).session, nullptr);
}

TEST(X264SessionTest, PropertiesTakeTheirTypeAndOnlyLiveSettings) {
  X264Backend backend;
  std::unique_ptr<CompressionSession> s = backend.createSession(64, 64).session;
  struct Case {
    const char* name;
    SessionProperty property;
    PropertyValue value;
    Status status;
  };
  // Two kinds of refusal are told apart: a value of the wrong type or out of range gives
  // kStatusParameter, while a well-formed value asking for something other than live settings
  // gives kStatusPropertyNotSupported. All rows run on one session, before it is prepared.
  const Case cases[] = {
      {"real time", SessionProperty::realTime, true, kStatusOK},
      {"not real time", SessionProperty::realTime, false, kStatusPropertyNotSupported},
      {"no reordering", SessionProperty::allowFrameReordering, false, kStatusOK},
      {"reordering", SessionProperty::allowFrameReordering, true, kStatusPropertyNotSupported},
      {"profile", SessionProperty::profileLevel, ProfileLevel::h264ConstrainedBaselineAutoLevel,
       kStatusOK},
      {"profile as a number", SessionProperty::profileLevel, std::int64_t{66}, kStatusParameter},
      {"rate as a flag", SessionProperty::expectedFrameRate, true, kStatusParameter},
      {"rate 0", SessionProperty::expectedFrameRate, std::int64_t{0}, kStatusParameter},
      {"bit rate below 1 kbit/s", SessionProperty::averageBitRate, std::int64_t{999},
       kStatusParameter},
      {"negative key interval", SessionProperty::maxKeyFrameIntervalDuration, std::int64_t{-1},
       kStatusParameter},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(s->setProperty(c.property, c.value), c.status);
  }
  // Preparing closes the settings. The value tried next is the one the first row had accepted, so
  // the refusal can only come from the session's state.
  ASSERT_EQ(s->prepareToEncodeFrames(), kStatusOK);
  EXPECT_EQ(s->setProperty(SessionProperty::realTime, true), kStatusPropertyReadOnly);
}

TEST(X264SessionTest, KeyFrameSamplesCarryConstrainedBaselineHeadersInTheirFormat) {
  std::unique_ptr<CompressionSession> s = session(1280, 720);
  EncodeResult first = s->encodeFrame(movingPicture(1280, 720, 0), 0.0, false);
  ASSERT_EQ(first.status, kStatusOK);
  ASSERT_TRUE(first.sample);
  EXPECT_EQ(first.sample->notSync, false);
  // Only the picture's own slices: no SPS, PPS or version SEI inside the sample.
  EXPECT_EQ(unitTypes(first.sample->data), std::vector<int>{5});
  ASSERT_NE(first.sample->format, nullptr);
  const FormatDescription& format = *first.sample->format;
  EXPECT_EQ(format.nalUnitHeaderLength, 4);
  // ASSERT rather than EXPECT, because the lines below index into the sets and would read out of
  // bounds if one were absent.
  ASSERT_EQ(format.parameterSets.size(), 2U);
  const std::vector<std::uint8_t>& sps = format.parameterSets[0];
  ASSERT_GE(sps.size(), 4U);
  // Byte 0 of the SPS is its unit header (type 7), byte 1 the profile number and byte 2 the
  // constraint flags, whose top two bits make 0xc0.
  EXPECT_EQ(sps[0] & 0x1f, 7);
  EXPECT_EQ(sps[1], 0x42);  // baseline
  EXPECT_EQ(sps[2], 0xc0);  // constraint_set0 and 1: constrained baseline
  EXPECT_EQ(format.parameterSets[1][0] & 0x1f, 8);

  // Unforced and only 0.1 s after the key frame, well inside the 2 s interval, so this must be an
  // ordinary slice (type 1) and not an IDR slice (type 5).
  EncodeResult second = s->encodeFrame(movingPicture(1280, 720, 1), 0.1, false);
  ASSERT_TRUE(second.sample);
  EXPECT_EQ(second.sample->notSync, true);
  EXPECT_EQ(unitTypes(second.sample->data), std::vector<int>{1});

  // At 0.2 s the interval is far from over, so only the force flag can make this a key frame.
  EncodeResult forced = s->encodeFrame(movingPicture(1280, 720, 2), 0.2, true);
  ASSERT_TRUE(forced.sample);
  EXPECT_EQ(forced.sample->notSync, false);
  EXPECT_EQ(unitTypes(forced.sample->data), std::vector<int>{5});
}

TEST(X264SessionTest, KeyFramesComeAtMostTheIntervalApartOnThePresentationClock) {
  std::unique_ptr<CompressionSession> s = session(320, 240);
  std::vector<double> keys;
  // Pictures arrive irregularly: a burst, a gap of 3.5 s, then steady.
  const double times[] = {0.0, 0.1, 0.2, 1.9, 1.99, 2.0, 2.1, 5.6, 5.7, 7.5, 7.6, 7.7};
  for (int i = 0; i < static_cast<int>(std::size(times)); ++i) {
    EncodeResult r = s->encodeFrame(movingPicture(320, 240, i), times[i], false);
    ASSERT_TRUE(r.sample);
    if (r.sample->notSync == false) keys.push_back(times[i]);
  }
  // Comparing doubles exactly is sound here, since the list holds unchanged copies of the input
  // times.
  EXPECT_EQ(keys, (std::vector<double>{0.0, 2.0, 5.6, 7.6}));
}

TEST(X264SessionTest, PicturesOfAnotherSizeOrFormatAreRefused) {
  std::unique_ptr<CompressionSession> s = session(64, 64);
  EXPECT_EQ(s->encodeFrame(movingPicture(64, 66, 0), 0, false).status, kStatusParameter);
  // The size matches the session, so the format alone is the reason for the refusal, and it has a
  // status of its own.
  image::PixelBuffer argb = *image::PixelBuffer::create(64, 64, image::PixelFormat::argb32);
  EXPECT_EQ(s->encodeFrame(argb, 0, false).status, kStatusPixelTransferNotSupported);
  // Refused pictures leave the session usable, and presentation time 0 can still be given.
  EXPECT_EQ(s->encodeFrame(movingPicture(64, 64, 0), 0, false).status, kStatusOK);
}

}  // namespace
}  // namespace orv::h264
