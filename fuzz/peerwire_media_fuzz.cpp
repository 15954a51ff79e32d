// Fuzzes the media-pipe reader with any bytes. The records read must not depend on how
// the input was cut into reads (the first byte picks the cut), and each stays within
// the record limits.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <string_view>
#include <variant>
#include <vector>

#include "ext/plugins/computer/desktoprtc/frames/record_reader.h"

using namespace peerwire;

namespace {

// Hands out the input in reads of at most `chunk` bytes.
class MemorySource final : public ByteSource {
 public:
  MemorySource(std::string_view bytes, std::size_t chunk) : bytes_(bytes), chunk_(chunk) {}
  ReadResult read(std::span<char> buffer) override {
    if (bytes_.empty()) return {ReadResult::Status::End};
    const std::size_t n = std::min({buffer.size(), chunk_, bytes_.size()});
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {ReadResult::Status::Data, n};
  }
  void interrupt() override {}

 private:
  std::string_view bytes_;
  std::size_t chunk_;
};

struct Outcome {
  std::vector<MediaRecord> records;
  MediaError::Kind end;
};

Outcome readAll(std::string_view bytes, std::size_t chunk) {
  MemorySource source(bytes, chunk);
  RecordReader reader(source);
  Outcome out;
  for (;;) {
    auto next = reader.next();
    if (auto* error = std::get_if<MediaError>(&next)) {
      out.end = error->kind;
      return out;
    }
    out.records.push_back(std::move(std::get<MediaRecord>(next)));
  }
}

bool same(const MediaRecord& a, const MediaRecord& b) {
  return a.sessionId == b.sessionId && a.slot == b.slot && a.tsMs == b.tsMs && a.key == b.key &&
         a.payload == b.payload;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const std::size_t chunk = 1 + data[0] % 64;
  const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
  const Outcome whole = readAll(bytes, bytes.size() + 1);
  const Outcome cut = readAll(bytes, chunk);
  if (whole.end != cut.end || whole.records.size() != cut.records.size()) std::abort();
  for (std::size_t i = 0; i < whole.records.size(); ++i) {
    if (!same(whole.records[i], cut.records[i])) std::abort();
    if (whole.records[i].payload.size() > kMaxPayloadBytes) std::abort();
  }
  return 0;
}
