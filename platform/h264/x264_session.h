// The compression backend on x264: constrained baseline for live video (preset
// ultrafast, tune zerolatency, one thread, no B-frames, no lookahead), average bit rate
// held by a VBV of one second, libyuv's BGRA to I420 conversion in front.
//
// x264 has no notion of time between pictures arriving irregularly, so key frames are
// the session's own business: the first picture, every forced one, and one whenever
// the maximum key-frame interval has passed on the presentation clock (x264's own
// key-frame interval is set to infinite). The stream headers are taken once from
// x264_encoder_headers into the format description, never repeated inside samples.
#pragma once

#include <memory>

#include "platform/h264/compression_session.h"

namespace orv::h264 {

/// Sessions on x264. Sizes must be even (I420 halves both sides) and at most
/// kMaxPixelBufferSide; others are refused with kStatusParameter.
class X264Backend final : public CompressionBackend {
 public:
  SessionOrStatus createSession(int width, int height) override;
};

}  // namespace orv::h264
