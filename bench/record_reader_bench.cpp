// Throughput of the media-pipe record reader over 1000 records of 50 KB.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <string>
#include <variant>

#include "ext/plugins/computer/desktoprtc/frames/record_reader.h"

namespace {

using peerwire::ByteSource;
using peerwire::ReadResult;

// Serves a fixed stream in pipe-sized reads (64 KiB), then the end.
class MemorySource final : public ByteSource {
 public:
  // Keeps a reference, so the string must outlive the source; a temporary would be left dangling.
  explicit MemorySource(const std::string& bytes) : bytes_(bytes) {}
  ReadResult read(std::span<char> buffer) override {
    if (at_ == bytes_.size()) return {ReadResult::Status::End};
    // Records of about 50 KB do not line up with 64 KiB reads, so a read can end inside a record
    // and the reader has to join the parts.
    const std::size_t n = std::min({std::size_t{65536}, buffer.size(), bytes_.size() - at_});
    std::copy_n(bytes_.data() + at_, n, buffer.data());
    at_ += n;
    return {ReadResult::Status::Data, n};
  }
  // Nothing to wake, since `read` never waits.
  void interrupt() override {}

 private:
  const std::string& bytes_;
  std::size_t at_ = 0;
};

// Most significant byte first: 51200, the payload size used below, becomes 00 00 C8 00.
std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
          static_cast<char>(v)};
}

// Each record is the mark, the header's length, the JSON header, the payload's length and the
// payload. Both lengths count only the part that follows them.
std::string stream(int records, std::size_t payloadBytes) {
  std::string out;
  const std::string payload(payloadBytes, '\x5a');
  for (int i = 0; i < records; ++i) {
    std::string header = R"({"codec":"h264","key":false,"session_id":"viewer-7","slot":0,"ts_ms":)";
    header += std::to_string(1700000000000 + std::int64_t{33} * i);
    header += "}";
    out += "ORVF";
    out += be32(static_cast<std::uint32_t>(header.size()));
    out += header;
    out += be32(static_cast<std::uint32_t>(payload.size()));
    out += payload;
  }
  return out;
}

void readRecords(benchmark::State& state) {
  const std::string bytes = stream(1000, std::size_t{50} * 1024);
  for (auto _ : state) {
    // A source is used up after one pass, so each iteration needs a new one; the stream itself is
    // built once, outside the timing.
    MemorySource source(bytes);
    peerwire::RecordReader reader(source);
    int n = 0;
    while (std::holds_alternative<peerwire::MediaRecord>(reader.next())) ++n;
    // The loop above stops at the first result that is not a media record, whatever the reason, so
    // the count shows whether it stopped early.
    if (n != 1000) state.SkipWithError("lost records");
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes.size()));
  state.SetItemsProcessed(state.iterations() * 1000);
}
BENCHMARK(readRecords)->Unit(benchmark::kMillisecond);

}  // namespace
