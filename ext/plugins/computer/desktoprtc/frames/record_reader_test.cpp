/*
 * Checks the record reader and the sample clock against tables of input and expected output.
 * BytesSource serves a fixed string in chunks, and readAll() drains a RecordReader over it into
 * one text line per record and a last one for the error. Each case runs at several chunk sizes, so
 * that reads break off in different places, inside lengths and headers as well as between records.
 */
#include "ext/plugins/computer/desktoprtc/frames/record_reader.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "ext/plugins/computer/desktoprtc/frames/sample_clock.h"

namespace peerwire {
namespace {

// Serves fixed bytes in chunks of a given size, then the end or a failure.
class BytesSource final : public ByteSource {
 public:
  BytesSource(std::string bytes, std::size_t chunk, std::string failure = "")
      : bytes_(std::move(bytes)), chunk_(chunk), failure_(std::move(failure)) {}
  ReadResult read(std::span<char> buffer) override {
    // The failure or the end comes only after all bytes are served, so records in front of it can
    // still be delivered.
    if (at_ == bytes_.size()) {
      if (!failure_.empty()) return {ReadResult::Status::Failed, 0, failure_};
      return {ReadResult::Status::End};
    }
    // Limited by the chunk, the caller's room and what is left. As the reader never passes an
    // empty span, n is at least 1, as Data requires.
    const std::size_t n = std::min({chunk_, buffer.size(), bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return {ReadResult::Status::Data, n};
  }
  // Nothing to do, since read() never blocks here.
  void interrupt() override {}

 private:
  std::string bytes_;
  std::size_t chunk_;
  std::string failure_;
  std::size_t at_ = 0;
};

std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Writes matching lengths; the cases with a bad length build their bytes by hand.
std::string record(const std::string& header, const std::string& payload) {
  return "ORVF" + be32(static_cast<std::uint32_t>(header.size())) + header +
         be32(static_cast<std::uint32_t>(payload.size())) + payload;
}

// The header has no "ts_ms", so it reads as 0: good("a", 0) with its two payload bytes comes out
// as "a/0/0/2".
std::string good(const std::string& session, int slot, const std::string& payload = "\x01\x02") {
  return record(R"({"session_id":")" + session + R"(","slot":)" + std::to_string(slot) + "}",
                payload);
}

// What a reader delivers: one "session/slot/ts/bytes" line per record, then the error.
std::vector<std::string> readAll(const std::string& bytes, std::size_t chunk,
                                 const std::string& failure = "") {
  BytesSource source(bytes, chunk, failure);
  RecordReader reader(source);
  std::vector<std::string> out;
  for (;;) {
    auto r = reader.next();
    // Each source ends or fails once its bytes are used up, so the loop always gets here. The
    // error is the last line, which also shows that no record was lost or added before it.
    if (auto* e = std::get_if<MediaError>(&r)) {
      out.push_back("error: " + e->text);
      return out;
    }
    const auto& m = std::get<MediaRecord>(r);
    out.push_back(m.sessionId + "/" + std::to_string(m.slot) + "/" + std::to_string(m.tsMs) + "/" +
                  std::to_string(m.payload.size()));
  }
}

TEST(RecordReader, Table) {
  const std::string a = good("a", 0);
  const std::string bigHeader = R"({"session_id":"h","slot":1})";
  struct Case {
    std::string name, bytes;
    std::vector<std::string> want;
  };
  // Cases with damage in front of `a` expect `a` alone, as the reader skips damage without
  // reporting it. The cut-off cases count from the end of `a`: one byte less ends inside the
  // payload, two less right before it, four less inside the payload length. The cut at 12 leaves
  // the magic, the header length and four header bytes.
  const Case cases[] = {
      {"one record", a, {"a/0/0/2", "error: EOF"}},
      {"timestamp and extra keys",
       record(
           R"({"codec":"h264","key":true,"session_id":"s","slot":3,"ts_ms":1700000000123,"window":{}})",
           "xyz"),
       {"s/3/1700000000123/3", "error: EOF"}},
      {"keys in any case",
       record(R"({"Session_ID":"s","SLOT":2,"Ts_Ms":5})", "x"),
       {"s/2/5/1", "error: EOF"}},
      {"the last matching key counts",
       record(R"({"slot":1,"session_id":"s","SLOT":2})", "x"),
       {"s/2/0/1", "error: EOF"}},
      {"ill-formed text in a header reads as U+FFFD",
       record("{\"session_id\":\"s\xff\",\"slot\":1,\"note\":\"\\ud800\"}", "x"),
       {"s\uFFFD/1/0/1", "error: EOF"}},
      {"garbage before", "garbage" + a, {"a/0/0/2", "error: EOF"}},
      {"second O restarts the match", "xxOORVF" + a.substr(4), {"a/0/0/2", "error: EOF"}},
      {"ORVORVF", "ORV" + a, {"a/0/0/2", "error: EOF"}},
      {"header length 0", "ORVF" + be32(0) + a, {"a/0/0/2", "error: EOF"}},
      {"header length 16385", "ORVF" + be32(16385) + a, {"a/0/0/2", "error: EOF"}},
      {"header not JSON", record("{nope", "x") + a, {"a/0/0/2", "error: EOF"}},
      {"header not an object", record("[1]", "x") + a, {"a/0/0/2", "error: EOF"}},
      {"no slot", record(R"({"session_id":"s"})", "x") + a, {"a/0/0/2", "error: EOF"}},
      {"null slot",
       record(R"({"session_id":"s","slot":null})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"string slot",
       record(R"({"session_id":"s","slot":"1"})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"a second slot key of the wrong type",
       record(R"({"SLOT":"1","session_id":"s","slot":1})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"fractional ts_ms",
       record(R"({"session_id":"s","slot":1,"ts_ms":1.5})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"key not a boolean",
       record(R"({"session_id":"s","slot":1,"key":1})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"empty session",
       record(R"({"session_id":"","slot":1})", "x") + a,
       {"a/0/0/2", "error: EOF"}},
      {"payload one over the limit",
       "ORVF" + be32(static_cast<std::uint32_t>(bigHeader.size())) + bigHeader +
           be32(kMaxPayloadBytes + 1) + a,
       {"a/0/0/2", "error: EOF"}},
      {"empty payload",
       record(R"({"session_id":"s","slot":0})", "") + a,
       {"s/0/0/0", "a/0/0/2", "error: EOF"}},
      {"header length 16384 accepted",
       record(bigHeader + std::string(kMaxHeaderBytes - bigHeader.size(), ' '), "p"),
       {"h/1/0/1", "error: EOF"}},
      {"payload of 8 MiB accepted",
       record(bigHeader, std::string(kMaxPayloadBytes, 'p')),
       {"h/1/0/8388608", "error: EOF"}},
      {"ends inside the magic", a + "ORV", {"a/0/0/2", "error: EOF"}},
      {"ends inside the header length", std::string("ORVF\0\0", 6), {"error: unexpected EOF"}},
      {"ends inside the header", a.substr(0, 12), {"error: unexpected EOF"}},
      {"ends inside the payload length", a.substr(0, a.size() - 4), {"error: unexpected EOF"}},
      {"ends right before the payload", a.substr(0, a.size() - 2), {"error: EOF"}},
      {"ends inside the payload", a.substr(0, a.size() - 1), {"error: unexpected EOF"}},
      {"nothing", "", {"error: EOF"}},
  };
  for (const auto& c : cases) {
    // One byte at a time splits every field, 7 shifts the breaks against the 4-byte fields, and
    // the buffer size lets a read fill the whole buffer.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, kMediaBufferBytes}) {
      SCOPED_TRACE(c.name + ", chunk " + std::to_string(chunk));
      // Leaves out the 8 MiB payload, which would take more than eight million one-byte reads.
      if (chunk == 1 && c.bytes.size() > 100000) continue;
      EXPECT_EQ(readAll(c.bytes, chunk), c.want);
    }
  }
}

TEST(RecordReader, ReportsTheInputsFailure) {
  // The record in front of the failure is still delivered, and the source's text arrives
  // unchanged.
  EXPECT_EQ(readAll(good("a", 1), 5, "read media: input/output error"),
            (std::vector<std::string>{"a/1/0/2", "error: read media: input/output error"}));
}

TEST(SampleClock, Durations) {
  SampleClock clock;
  using std::chrono::milliseconds;
  struct Step {
    std::string session;
    std::int64_t slot, ts, wantMs;
  };
  // The steps share one clock, so their order matters. For slot 0 of "s", 1000 has no predecessor
  // (33), the repeated 1000 is raised to 1, the gap of 3000 is lowered to 1000, 4040 gives 40 and
  // the step back to 4000 gives 1. Slot 1 and session "t" start afresh. The last step's difference
  // does not fit 64 bits and still counts as a step back.
  const Step steps[] = {
      {"s", 0, 1000, 33}, {"s", 0, 1000, 1},         {"s", 0, 4000, 1000},
      {"s", 1, 4000, 33}, {"s", 0, 4040, 40},        {"s", 0, 4000, 1},
      {"t", 0, 0, 33},    {"t", 0, INT64_MAX, 1000}, {"t", 0, INT64_MIN, 1},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.session + "/" + std::to_string(s.slot) + "@" + std::to_string(s.ts));
    EXPECT_EQ(clock.next(s.session, s.slot, s.ts), milliseconds(s.wantMs));
  }
}

TEST(SampleClock, ClearsPastTheKeyLimit) {
  SampleClock clock;
  // Fills the table with slots 0 to 383, exactly the limit, which does not clear it yet.
  for (std::int64_t slot = 0; slot < static_cast<std::int64_t>(SampleClock::kMaxKeys); ++slot) {
    clock.next("s", slot, 100);
  }
  // A known track adds no key, so the table stays full and the gap is 140 - 100.
  EXPECT_EQ(clock.next("s", 0, 140), std::chrono::milliseconds(40));
  EXPECT_EQ(clock.size(), SampleClock::kMaxKeys);
  // The new key is cleared along with the others, hence a size of 0 and not 1.
  EXPECT_EQ(clock.next("s", 999, 100), std::chrono::milliseconds(33));  // the 385th key
  EXPECT_EQ(clock.size(), 0u);
  // Had the 140 been remembered, this would be 40; 33 shows that the track was forgotten.
  EXPECT_EQ(clock.next("s", 0, 180), std::chrono::milliseconds(33));
}

}  // namespace
}  // namespace peerwire
