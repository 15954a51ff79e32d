// Reader of frame records on the media pipe: the magic "ORVF", a big-endian 32-bit
// header length, a JSON header naming the viewer session and slot, a big-endian
// 32-bit payload length and the payload (one H.264 access unit in Annex-B form).
// Damaged input is never reported: a bad length, a bad header or an oversized payload
// only makes the reader look for the next magic, starting right after the last one.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ext/plugins/computer/desktoprtc/frames/byte_source.h"

namespace peerwire {

inline constexpr char kRecordMagic[4] = {'O', 'R', 'V', 'F'};
inline constexpr std::uint32_t kMaxHeaderBytes = 16384;
inline constexpr std::uint32_t kMaxPayloadBytes = 8388608;  ///< 8 MiB, limit included
/// One buffer serves all reading; it holds a whole peeked header and both lengths.
inline constexpr std::size_t kMediaBufferBytes = 262144;

/// One good record.
struct MediaRecord {
  std::string sessionId;
  std::int64_t slot = 0;
  std::int64_t tsMs = 0;  ///< absent means 0
  bool key = false;       ///< read, not used
  std::vector<std::uint8_t> payload;
};

/// Why next() returned no record.
struct MediaError {
  enum class Kind {
    End,            ///< input ended where no record was under way
    UnexpectedEnd,  ///< input ended inside a record
    Failed,         ///< the input reported an error
    Interrupted,    ///< the source was interrupted (shutdown)
  };
  Kind kind;
  std::string text;  ///< "EOF", "unexpected EOF", or the input's error text
};

class RecordReader {
 public:
  explicit RecordReader(ByteSource& in);
  /// The next good record, or why there is none.
  std::variant<MediaRecord, MediaError> next();

 private:
  /// Moves past the next magic.
  std::optional<MediaError> sync();
  /// Makes at least n bytes available without consuming them; End becomes
  /// UnexpectedEnd.
  std::optional<MediaError> peek(std::size_t n);
  /// Reads more input behind what is buffered.
  std::optional<MediaError> fill();
  std::size_t buffered() const { return end_ - start_; }

  ByteSource& in_;
  std::vector<char> buf_;
  std::size_t start_ = 0, end_ = 0;
};

}  // namespace peerwire
