/*
 * Extracts frame records from a byte stream through one buffer, whose unread bytes lie between
 * start_ and end_. next() lets sync() consume a magic, then peeks at the lengths and the header
 * without consuming them. If one is bad, it returns to sync(), which goes on right behind that
 * magic and so finds a record hidden in the damaged bytes. Once all are good, start_ moves past
 * them and the payload is copied out in pieces, as it may exceed the buffer.
 */
#include "ext/plugins/computer/desktoprtc/frames/record_reader.h"

#include <algorithm>
#include <cstring>
#include <optional>

#include "ext/plugins/computer/desktoprtc/server/loose_object.h"

namespace peerwire {
namespace {

std::uint32_t bigEndian32(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
         std::uint32_t{b[3]};
}

MediaError endError() {
  return {MediaError::Kind::End, "EOF"};
}
MediaError unexpectedEnd() {
  return {MediaError::Kind::UnexpectedEnd, "unexpected EOF"};
}

struct Header {
  std::string sessionId;
  std::int64_t slot;
  std::int64_t tsMs;
  bool key;
};

// The header as this reader takes it: "session_id" present and non-empty, "slot"
// present; "ts_ms" and "key" optional; other keys ignored; wrong types damage it.
std::optional<Header> decodeHeader(std::string_view text) {
  const auto v = parseLooseObject(text);
  if (!v) return std::nullopt;
  LooseObject o(*v);
  Header h;
  h.sessionId = o.string("session_id").value_or("");
  const auto slot = o.integer("slot");
  h.tsMs = o.integer("ts_ms").value_or(0);
  h.key = o.boolean("key").value_or(false);
  // value_or() hides a wrong type behind the default, so ok() has to be asked as well: a "ts_ms"
  // of 1.5 rejects the header.
  if (!o.ok() || !slot || h.sessionId.empty()) return std::nullopt;
  h.slot = *slot;
  return h;
}

}  // namespace

RecordReader::RecordReader(ByteSource& in) : in_(in), buf_(kMediaBufferBytes) {}

std::optional<MediaError> RecordReader::fill() {
  // Moves the unread bytes to the front only when the space behind them is used up or none are
  // left. This keeps the span passed to read() from being empty; the ranges may overlap, hence
  // memmove.
  if (start_ > 0 && (end_ == buf_.size() || start_ == end_)) {
    std::memmove(buf_.data(), buf_.data() + start_, buffered());
    end_ -= start_;
    start_ = 0;
  }
  const auto r = in_.read(std::span<char>(buf_.data() + end_, buf_.size() - end_));
  switch (r.status) {
    case ReadResult::Status::Data:
      end_ += r.n;
      return std::nullopt;
    case ReadResult::Status::End:
      return endError();
    case ReadResult::Status::Interrupted:
      return MediaError{MediaError::Kind::Interrupted, "interrupted"};
    case ReadResult::Status::Failed:
      return MediaError{MediaError::Kind::Failed, r.error};
  }
  return endError();
}

std::optional<MediaError> RecordReader::sync() {
  std::size_t matched = 0;
  while (matched < sizeof kRecordMagic) {
    if (buffered() == 0) {
      if (auto err = fill()) return err;
      continue;
    }
    const char c = buf_[start_++];
    if (c == kRecordMagic[matched]) {
      ++matched;
    } else {
      // Only the first magic byte is an "O", so after a mismatch at most this one byte can begin a
      // new match: in "OORVF" the second O sets matched back to 1.
      matched = c == kRecordMagic[0] ? 1 : 0;
    }
  }
  return std::nullopt;
}

std::optional<MediaError> RecordReader::peek(std::size_t n) {
  while (buffered() < n) {
    if (auto err = fill()) {
      if (err->kind == MediaError::Kind::End) return unexpectedEnd();
      return err;
    }
  }
  return std::nullopt;
}

std::variant<MediaRecord, MediaError> RecordReader::next() {
  for (;;) {
    if (auto err = sync()) return *err;
    if (auto err = peek(4)) return *err;
    const std::uint32_t headerLen = bigEndian32(buf_.data() + start_);
    if (headerLen == 0 || headerLen > kMaxHeaderBytes) continue;
    // The 8 covers the two length fields. At most 16392 bytes are asked for, which fits the
    // buffer.
    if (auto err = peek(std::size_t{headerLen} + 8)) return *err;
    const auto header = decodeHeader(std::string_view(buf_.data() + start_ + 4, headerLen));
    if (!header) continue;
    const std::uint32_t payloadLen = bigEndian32(buf_.data() + start_ + 4 + headerLen);
    if (payloadLen > kMaxPayloadBytes) continue;
    start_ += std::size_t{headerLen} + 8;

    MediaRecord record{header->sessionId, header->slot, header->tsMs, header->key, {}};
    record.payload.reserve(payloadLen);  // filled by copies alone, never zeroed first
    while (record.payload.size() < payloadLen) {
      if (buffered() == 0) {
        if (auto err = fill()) {
          // An end before the first payload byte stays a plain End; only a partly copied payload
          // makes it UnexpectedEnd.
          if (err->kind == MediaError::Kind::End && !record.payload.empty()) return unexpectedEnd();
          return *err;
        }
        continue;
      }
      const std::size_t take = std::min(buffered(), payloadLen - record.payload.size());
      const auto* from = reinterpret_cast<const std::uint8_t*>(buf_.data() + start_);
      record.payload.insert(record.payload.end(), from, from + take);
      start_ += take;
    }
    return record;
  }
}

}  // namespace peerwire
