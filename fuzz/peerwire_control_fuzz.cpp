// Fuzzes peerwire's control server with any bytes as its control input, served on the
// scripted in-memory WebRTC stack. Every request line with an "id" (but "dc_send",
// which never replies) is answered exactly once, every output line is a JSON object,
// and once the server is gone every connection it made is closed.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "ext/plugins/computer/desktoprtc/server/control_lines.h"
#include "ext/plugins/computer/desktoprtc/server/request.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"
#include "tests/fakes/webrtc/fake_stack.h"

using namespace peerwire;

namespace {

class MemorySource final : public ByteSource {
 public:
  explicit MemorySource(std::string_view bytes) : bytes_(bytes) {}
  ReadResult read(std::span<char> buffer) override {
    if (bytes_.empty()) return {ReadResult::Status::End};
    const std::size_t n = std::min(buffer.size(), bytes_.size());
    std::memcpy(buffer.data(), bytes_.data(), n);
    bytes_.remove_prefix(n);
    return {ReadResult::Status::Data, n};
  }
  void interrupt() override {}

 private:
  std::string_view bytes_;
};

class Counter final : public LineWriter {
 public:
  void writeLine(std::string_view line) override {
    const auto v = orv::json::parseObject(line);
    if (!v) std::abort();
    std::lock_guard lock(mu_);
    if (v->contains("id")) ++replies;
  }
  std::mutex mu_;
  int replies = 0;
};

// Request lines the server owes a reply, split as its reader splits them.
int owedReplies(std::string_view bytes) {
  orv::io::LineSplitter lines(kControlLineRules);
  lines.feed(bytes);
  int owed = 0;
  while (const auto line = lines.finish()) {
    if (line->overLong) continue;
    const auto req = decodeRequest(line->text);
    if (req && req->id && req->op != "dc_send") ++owed;
  }
  return owed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  orv::webrtc::FakeStack stack;
  Counter out;
  {
    Options options;
    options.gatherTimeout = std::chrono::milliseconds(100);
    Server server(out, options, stack);
    Cancel cancel;
    MemorySource control(bytes);
    server.serve(cancel, control, nullptr);
  }
  if (out.replies != owedReplies(bytes)) std::abort();
  for (const auto& pc : stack.connections())
    if (!pc->closed()) std::abort();
  return 0;
}
