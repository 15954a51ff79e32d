// Frame records byte for byte, Annex-B rewriting, and the preview limits.
#include "pilotd/preview/frame_record.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

#include "pilotd/preview/preview_limits.h"
#include "pilotd/protocol/requests.h"

namespace pilotd {
namespace {

using orv::json::Value;

// Compares whole records and Annex-B output with bytes written out by hand, so a change in key
// order, escaping or length encoding shows up as a mismatch. Small helpers build those byte
// strings, and tables feed frameRecord and annexB both good and refused input, a refusal being
// nullopt. The last two tests turn to the preview limits: request values pass through
// PreviewRequest::fromJSON and then the clamps, and the slot rule is probed around its bound.
Bytes bytes(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

Bytes text(std::string_view s) {
  return Bytes(s.begin(), s.end());
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The keys are deliberately out of alphabetical order in this list, so the expected headers below
// also prove that sorting reaches nested objects.
Value window() {
  return {{"window_id", 42},      {"x", 0},           {"y", 25}, {"width_points", 640},
          {"height_points", 400}, {"scale_factor", 2}};
}

TEST(FrameRecordTest, KeyFramePictureRecordByteForByte) {
  const Value header = {{"stream_id", "p1"},  {"ts_ms", std::int64_t{1700000000123}},
                        {"width_px", 1280},   {"height_px", 800},
                        {"window", window()}, {"redacted", false},
                        {"minimized", false}, {"codec", "h264"},
                        {"key", true}};
  // One key frame: SPS, PPS and one IDR slice, each behind a start code.
  const Bytes payload = bytes({0,    0,    0,    1,    0x67, 0x42, 0xc0, 0x1f, 0,    0,    0,   1,
                               0x68, 0xce, 0x38, 0x80, 0,    0,    0,    1,    0x65, 0x88, 0x84});
  // Written as raw text rather than built with the JSON writer, so the writer's own output is
  // under test.
  const std::string expectedHeader =
      R"({"codec":"h264","height_px":800,"key":true,"minimized":false,"redacted":false,)"
      R"("stream_id":"p1","ts_ms":1700000000123,"width_px":1280,"window":{"height_points":400,)"
      R"("scale_factor":2,"width_points":640,"window_id":42,"x":0,"y":25}})";
  // Guards the hand-written length byte below: 0xe4 is 228, which fits one byte and leaves the
  // three higher bytes zero. The payload adds 8 + 8 + 7 = 23 bytes, so the record is 12 + 228 + 23
  // = 263 bytes long.
  ASSERT_EQ(expectedHeader.size(), 0xe4U);
  const Bytes expected = concat(
      {text("ORVF"), bytes({0, 0, 0, 0xe4}), text(expectedHeader), bytes({0, 0, 0, 23}), payload});
  EXPECT_EQ(frameRecord(header, payload), expected);
}

TEST(FrameRecordTest, MinimizedMarkerEndsWithAZeroPayloadLength) {
  const Value header = {{"stream_id", "p1"},  {"ts_ms", std::int64_t{1700000000123}},
                        {"width_px", 0},      {"height_px", 0},
                        {"window", window()}, {"redacted", false},
                        {"minimized", true},  {"codec", "h264"},
                        {"key", false}};
  const std::string expectedHeader =
      R"({"codec":"h264","height_px":0,"key":false,"minimized":true,"redacted":false,)"
      R"("stream_id":"p1","ts_ms":1700000000123,"width_px":0,"window":{"height_points":400,)"
      R"("scale_factor":2,"width_points":640,"window_id":42,"x":0,"y":25}})";
  // Five bytes shorter than the key-frame header: the width loses three digits and the height two,
  // while the swapped true and false cancel out. 228 - 5 = 223, or 0xdf.
  ASSERT_EQ(expectedHeader.size(), 0xdfU);
  // An empty payload still writes its four length bytes; without them a reader could not tell
  // where the next record starts.
  EXPECT_EQ(frameRecord(header, {}), concat({text("ORVF"), bytes({0, 0, 0, 0xdf}),
                                             text(expectedHeader), bytes({0, 0, 0, 0})}));
}

TEST(FrameRecordTest, HeaderTextIsSortedCompactAndEscapesSlashes) {
  struct Case {
    const char* name;
    Value header;
    std::string text;
  };
  // In the first case the two keys share "redact" and then differ in "_" (0x5f) against "e"
  // (0x65), so the reason comes first. In the nested case "//" becomes two escaped slashes, since
  // the escaping works on single bytes.
  const Case cases[] = {
      {"redact reason sorts before redacted",
       {{"redacted", true}, {"redact_reason", "page_policy"}, {"codec", "h264"}},
       R"({"codec":"h264","redact_reason":"page_policy","redacted":true})"},
      {"slashes in keys and values, nested",
       {{"stream_id", "a/b"}, {"w/x", {{"t", "//"}}}, {"list", {"c/d", 1}}},
       R"({"list":["c\/d",1],"stream_id":"a\/b","w\/x":{"t":"\/\/"}})"},
      {"quotes and controls stay escaped", {{"s", "q\"\\\n"}}, R"({"s":"q\"\\\n"})"},
      {"invalid UTF-8 becomes U+FFFD", {{"s", std::string("a\xff")}}, "{\"s\":\"a\xef\xbf\xbd\"}"},
      {"null and fractions", {{"n", nullptr}, {"f", 0.5}}, R"({"f":0.5,"n":null})"},
      {"empty object", Value::object(), "{}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::optional<Bytes> record = frameRecord(c.header, {});
    ASSERT_TRUE(record);
    // Reads just the two low bytes of the big-endian length at offsets 4 to 7, enough for headers
    // under 65,536 bytes. For "{}" they are 0 and 2, giving n = 2.
    const std::size_t n = (*record)[7] | (*record)[6] << 8;
    // The header text begins at offset 8, behind four magic bytes and four length bytes.
    EXPECT_EQ(std::string(record->begin() + 8, record->begin() + 8 + static_cast<long>(n)), c.text);
  }
}

TEST(FrameRecordTest, HeadersThatAreNotPlainJsonObjectsMakeNoRecord) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    Value header;
  };
  // The first five are objects and fail in the recursive value check, however deep the bad value
  // sits. The last three are valid JSON but fail because the top level is not an object.
  const Case cases[] = {
      {"NaN", {{"x", nan}}},
      {"infinity", {{"x", inf}}},
      {"minus infinity in a nested object", {{"window", {{"x", -inf}}}}},
      {"NaN in a list", {{"l", {1, nan}}}},
      {"binary value", {{"b", Value::binary({1, 2})}}},
      {"array at the top", Value::array({1, 2})},
      {"string at the top", "header"},
      {"null at the top", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The payload is a well-formed unit, so the header is the sole reason for a refusal.
    EXPECT_FALSE(frameRecord(c.header, bytes({0, 0, 0, 1, 0x65})));
  }
}

TEST(AnnexBTest, LengthPrefixedUnitsBecomeStartCodedUnits) {
  struct Case {
    const char* name;
    Bytes in;
    int lengthSize;
    // Optional so that a refusal (nullopt) and a valid empty result (Bytes{}) compare as
    // different.
    std::optional<Bytes> out;
  };
  // With 2-byte lengths, 0 1 gives n = 1 and takes 0xCC, then the next length is read at offset 3.
  // The cut length field has two bytes left where four are needed, and the unit already converted
  // is thrown away with the rest. The last case shows that the length size is checked before the
  // input is looked at.
  const Case cases[] = {
      {"one unit", bytes({0, 0, 0, 2, 0xAA, 0xBB}), 4, bytes({0, 0, 0, 1, 0xAA, 0xBB})},
      {"unit runs past the end", bytes({0, 0, 0, 2, 0xAA}), 4, std::nullopt},
      {"unit of length 0", bytes({0, 0, 0, 0}), 4, std::nullopt},
      {"empty input", {}, 4, Bytes{}},
      {"two units, 2-byte lengths", bytes({0, 1, 0xCC, 0, 1, 0xDD}), 2,
       bytes({0, 0, 0, 1, 0xCC, 0, 0, 0, 1, 0xDD})},
      {"1-byte lengths", bytes({1, 0x09, 2, 0x41, 0x42}), 1,
       bytes({0, 0, 0, 1, 0x09, 0, 0, 0, 1, 0x41, 0x42})},
      {"3-byte length", bytes({0, 0, 1, 0x65}), 3, bytes({0, 0, 0, 1, 0x65})},
      {"cut length field after a unit", bytes({0, 0, 0, 1, 0x65, 0, 0}), 4, std::nullopt},
      {"length size 0", bytes({0, 0, 0, 2, 0xAA, 0xBB}), 0, std::nullopt},
      {"length size 5", bytes({0, 0, 0, 2, 0xAA, 0xBB}), 5, std::nullopt},
      {"empty input, length size 5", {}, 5, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(annexB(c.in, c.lengthSize), c.out);
  }
}

TEST(PreviewLimitsTest, RatesAndEdgesAreClampedToTheirRanges) {
  struct Case {
    const char* name;
    std::optional<Value> value;  // none: the key is absent
    // One fallback serves both limits, so a value that suits one of them may be clamped by the
    // other.
    int fallback;
    int fps;
    int longEdge;
  };
  // The expected ranges are 1 to 30 for the rate and 256 to 1920 for the long edge. The fallback
  // is clamped as well: "x" with fallback 45 gives 30 and 256. Numbers too large for an int land
  // on the upper bound instead of the fallback, whereas 12.5 is not whole and so yields the
  // fallback 8.
  const Case cases[] = {
      {"0", Value(0), 10, 1, 256},
      {"45", Value(45), 10, 30, 256},
      {"100", Value(100), 1280, 30, 256},
      {"4000", Value(4000), 1280, 30, 1920},
      {"1300", Value(1300), 1280, 30, 1300},
      {"a string: the fallback", Value("20"), 10, 10, 256},
      {"a string, fallback out of range", Value("x"), 45, 30, 256},
      {"absent", std::nullopt, 1280, 30, 1280},
      {"a boolean is no number", Value(true), 12, 12, 256},
      {"a whole float counts", Value(12.0), 8, 12, 256},
      {"a fraction does not", Value(12.5), 8, 8, 256},
      {"huge", Value(1e30), 8, 30, 1920},
      {"negative", Value(std::int64_t{-9000000000}), 8, 1, 256},
      {"beyond int64", Value(std::uint64_t{18446744073709551615ULL}), 8, 30, 1920},
      {"null", Value(nullptr), 5, 5, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The same value goes under both keys, so each row checks both clamps; an absent value leaves
    // the request an empty object.
    const PreviewRequest request = PreviewRequest::fromJSON(
        c.value ? Value{{"max_fps", *c.value}, {"max_long_edge_px", *c.value}} : Value::object());
    EXPECT_EQ(previewClampFps(request.maxFps, c.fallback), c.fps);
    EXPECT_EQ(previewClampLongEdge(request.maxLongEdgePx, c.fallback), c.longEdge);
  }
}

// The two counts are added before the comparison: 5 + 6 = 11 still leaves a slot, 11 + 1 = 12 does
// not.
TEST(PreviewLimitsTest, SlotIsFreeBelowTwelveRunningAndPending) {
  EXPECT_TRUE(previewSlotFree(0, 0));
  EXPECT_TRUE(previewSlotFree(11, 0));
  EXPECT_TRUE(previewSlotFree(5, 6));
  EXPECT_FALSE(previewSlotFree(11, 1));
  EXPECT_FALSE(previewSlotFree(12, 0));
  EXPECT_FALSE(previewSlotFree(0, 12));
}

}  // namespace
}  // namespace pilotd
