// pilotd serve on the preview scene for end-to-end preview tests: the frame records on
// its fd 3 read by the test, its event lines and the simulated desktop's control channel.
#pragma once

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "pilotd/preview/preview_picture_counts.h"
#include "tests/harness/process.h"

namespace pilotd::testing {

using namespace std::chrono_literals;

// One record from fd 3: its JSON header and the bytes after it. A record without payload carries
// no picture.
struct Record {
  orv::json::Value header;
  std::vector<std::uint8_t> payload;
};

inline bool isPicture(const Record& r) {
  return !r.payload.empty();
}
inline bool isShown(const Record& r) {
  return isPicture(r) && r.header["redacted"] == false;
}

class PreviewHelper {
 public:
  // Gives the child one end of a socket pair for control commands and a pipe as its fd 3 for frame
  // records. The parent closes its copy of the child's end, so a read on control_ sees the end of
  // the stream once the child is gone instead of blocking.
  PreviewHelper() {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    control_ = fds[0];
    orv::test::SpawnOptions options;
    options.args = {"serve", "--hub-path", "/Apps/Hub.app"};
    options.env["ORV_DESKTOP_SIM_SCENE"] = orv::test::scenePath("preview.json");
    options.env["ORV_DESKTOP_SIM_CTL_FD"] = std::to_string(fds[1]);
    options.inheritFds = {fds[1]};
    options.fd3 = orv::test::Pipe::FromChild;
    process_.emplace(orv::test::builtProgram("pilotd/pilotd"), options);
    ::close(fds[1]);
  }
  // Runs before the members are destroyed, so the control channel closes before process_ does.
  ~PreviewHelper() { ::close(control_); }
  PreviewHelper(const PreviewHelper&) = delete;
  PreviewHelper& operator=(const PreviewHelper&) = delete;

  // Lines read before the match are dropped for good, so a test must ask for events in the order
  // they arrive. The 20 s limit in readLine() applies to each line, not to the whole search; null
  // means it ran out.
  orv::json::Value lineWith(const char* key, const orv::json::Value& value) {
    while (auto line = readLine())
      if (line->contains(key) && (*line)[key] == value) return *line;
    return {};
  }
  bool ready() { return !lineWith("event", "ready").is_null(); }
  // The next preview_state event of the stream, passing over other lines.
  orv::json::Value nextState(const std::string& stream) {
    while (auto line = readLine())
      if (line->value("event", "") == "preview_state" && line->value("stream_id", "") == stream)
        return *line;
    return {};
  }
  // Waits for the stream's first state event unless one has been passed over already.
  void awaitAnyState(const std::string& stream) {
    // Needed because request() reads past events while looking for its answer: a state that
    // arrived then is gone from the output, and waiting for it would time out.
    if (!statesSeen_.contains(stream)) nextState(stream);
  }
  // Numbers the requests from 1 and returns the answer with the same id, overwriting any id the
  // caller set.
  orv::json::Value request(orv::json::Value line) {
    line["id"] = ++lastId_;
    process_->sendLine(orv::json::dump(line));
    return lineWith("id", line["id"]);
  }
  // Sends one command line and waits for its one-line answer. Null stands for a short write or an
  // answer that isn't a JSON object.
  orv::json::Value control(const orv::json::Value& command) {
    const std::string bytes = orv::json::dump(command) + "\n";
    if (::write(control_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
      return {};
    std::string answer;
    char c = 0;
    while (::read(control_, &c, 1) == 1 && c != '\n') answer += c;
    return orv::json::parseObject(answer).value_or(orv::json::Value());
  }
  // Sends a control command that must succeed.
  void must(const orv::json::Value& command) {
    const orv::json::Value answer = control(command);
    EXPECT_EQ(answer.value("ok", false), true) << command.dump() << " -> " << answer.dump();
  }

  // The next record that `match` accepts; records before it are passed over.
  std::optional<Record> nextRecord(const std::function<bool(const Record&)>& match,
                                   std::chrono::milliseconds within = 20s) {
    // The deadline is checked between reads, and every whole record already buffered is tried
    // first. Records after the match stay in buffer_ for the next call.
    const auto deadline = std::chrono::steady_clock::now() + within;
    while (std::chrono::steady_clock::now() < deadline) {
      while (auto r = parseOne())
        if (match(*r)) return r;
      buffer_ += process_->readFd(3, buffer_.size() + 1, 200ms);
    }
    return std::nullopt;
  }
  // Every record that arrives within `span`.
  std::vector<Record> recordsFor(std::chrono::milliseconds span) {
    std::vector<Record> out;
    // The predicate accepts nothing, so the read lasts the whole span.
    nextRecord(
        [&](const Record& r) {
          out.push_back(r);
          return false;
        },
        span);
    return out;
  }

  orv::test::Process& process() { return *process_; }

 private:
  // Every reader of event lines goes through here, so statesSeen_ also learns of states that the
  // caller passes over.
  std::optional<orv::json::Value> readLine() {
    auto line = process_->readJson(20s);
    if (line && line->value("event", "") == "preview_state")
      statesSeen_.insert(line->value("stream_id", ""));
    return line;
  }
  // Big-endian: bytes 0, 0, 1, 2 give 258. The cast to an unsigned byte comes first, as a signed
  // char of 0xFF would widen to 0xFFFFFFFF.
  static std::uint32_t be32(const std::string& b, std::size_t at) {
    return (std::uint32_t{static_cast<std::uint8_t>(b[at])} << 24) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 1])} << 16) |
           (std::uint32_t{static_cast<std::uint8_t>(b[at + 2])} << 8) |
           std::uint32_t{static_cast<std::uint8_t>(b[at + 3])};
  }
  // A record is a 4-byte mark, the header length, the header, the payload length and the payload.
  // With a 50-byte header and 1000 bytes of payload, the second length is at 58 and the record
  // ends at 1062. Until all of it is there, nothing is consumed and the next call starts over.
  std::optional<Record> parseOne() {
    if (buffer_.size() < 8) return std::nullopt;
    EXPECT_EQ(buffer_.substr(0, 4), "ORVF");
    const std::size_t headerLength = be32(buffer_, 4);
    if (buffer_.size() < 12 + headerLength) return std::nullopt;
    const std::size_t payloadLength = be32(buffer_, 8 + headerLength);
    const std::size_t total = 12 + headerLength + payloadLength;
    if (buffer_.size() < total) return std::nullopt;
    Record r{
        orv::json::parse(buffer_.substr(8, headerLength)).value_or(orv::json::Value()),
        std::vector<std::uint8_t>(buffer_.begin() + static_cast<std::ptrdiff_t>(12 + headerLength),
                                  buffer_.begin() + static_cast<std::ptrdiff_t>(total))};
    buffer_.erase(0, total);
    return r;
  }

  int control_ = -1;
  int lastId_ = 0;
  std::set<std::string> statesSeen_;
  // Bytes read from fd 3 and not yet parsed; may end in the middle of a record.
  std::string buffer_;
  // Optional because it can be built only once the constructor has the options ready.
  std::optional<orv::test::Process> process_;
};

}  // namespace pilotd::testing
