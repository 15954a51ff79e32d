// Frame records, the framing of the frame pipe (and of peerwire's media pipe): the four
// bytes "ORVF", a big-endian 32-bit header length, a compact JSON header with sorted
// keys and "/" written "\/", a big-endian 32-bit payload length and the payload (one
// H.264 access unit in Annex-B form, or nothing for the minimized marker). Records
// follow one another with nothing between them.
//
// Also the conversion of an encoder's length-prefixed NAL units into Annex-B, every
// unit behind the four-byte start code 00 00 00 01.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "base/json/json.h"

namespace pilotd {

using Bytes = std::vector<std::uint8_t>;

/// The record of `header` and `payload`; nullopt when the header is not a JSON object of
/// strings, finite numbers, booleans, nulls, arrays and objects (NaN, infinities and
/// binary values are refused), or when the header or the payload does not fit a 32-bit
/// length. A caller that gets nothing sends nothing.
std::optional<Bytes> frameRecord(const orv::json::Value& header,
                                 std::span<const std::uint8_t> payload);

/// The NAL units of `avcc`, each behind a big-endian length of `lengthSize` bytes (1 to
/// 4), rewritten each behind 00 00 00 01. Empty input gives empty output; nullopt for a
/// length size outside 1...4, a unit of length 0, a cut length field or a unit that
/// runs past the end.
std::optional<Bytes> annexB(std::span<const std::uint8_t> avcc, int lengthSize = 4);

}  // namespace pilotd
