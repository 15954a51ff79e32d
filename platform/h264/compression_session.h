// H.264 compression behind an interface shaped like a VideoToolbox compression session:
// a backend makes a session for one picture size, properties tune it, and each picture
// submitted comes back as a sample shaped like a Core Media sample buffer: NAL units
// behind big-endian length fields, a "not sync" attachment on pictures that are not key
// frames, and a format description that carries the sequence and picture parameter
// sets. The preview encoder is written against this; `x264_session.h` is the backend
// here, and tests put a scripted backend in its place.
//
// Threading: a session is used from one thread at a time. encodeFrame hands its sample
// back before it returns, so a session never calls anyone later and holds no frames
// when it is dropped.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/image/pixel_buffer.h"

namespace orv::h264 {

/// 0 is success; failures use VideoToolbox's numbers.
using Status = std::int32_t;
inline constexpr Status kStatusOK = 0;
inline constexpr Status kStatusPropertyNotSupported = -12900;       ///< kVTPropertyNotSupportedErr
inline constexpr Status kStatusPropertyReadOnly = -12901;           ///< kVTPropertyReadOnlyErr
inline constexpr Status kStatusParameter = -12902;                  ///< kVTParameterErr
inline constexpr Status kStatusAllocationFailed = -12904;           ///< kVTAllocationFailedErr
inline constexpr Status kStatusPixelTransferNotSupported = -12905;  ///< kVTPixelTransfer...
inline constexpr Status kStatusEncoderMalfunction = -12911;  ///< kVTVideoEncoderMalfunctionErr

/// The properties a preview sets on its sessions.
enum class SessionProperty {
  realTime,                     ///< bool: encode for live use, never holding pictures back
  profileLevel,                 ///< ProfileLevel
  allowFrameReordering,         ///< bool: B-frames
  maxKeyFrameIntervalDuration,  ///< int64 seconds between key frames at most
  expectedFrameRate,            ///< int64 pictures per second
  averageBitRate,               ///< int64 bits per second
};

/// The property's key as VideoToolbox spells it ("RealTime", "AverageBitRate" ...).
std::string_view propertyName(SessionProperty property);

enum class ProfileLevel {
  h264ConstrainedBaselineAutoLevel,  ///< constrained baseline, level chosen by the encoder
};

using PropertyValue = std::variant<bool, std::int64_t, ProfileLevel>;

/// The stream's parameter sets, as a format description holds them.
struct FormatDescription {
  /// Sequence then picture parameter set, each without start code or length field.
  std::vector<std::vector<std::uint8_t>> parameterSets;
  /// Bytes of the length field in front of each NAL unit of a sample.
  int nalUnitHeaderLength = 4;
};

/// One encoded picture.
struct EncodedSample {
  /// The sample attachment "not sync": true for a picture that is not a key frame;
  /// absent when the sample has no attachments.
  std::optional<bool> notSync;
  /// The access unit: NAL units each behind a big-endian length field.
  std::vector<std::uint8_t> data;
  /// The parameter sets; nullptr when the sample has no format description.
  std::shared_ptr<const FormatDescription> format;
};

/// What one submission gave: a failure status, or success with the sample (none when
/// the encoder produced nothing for this picture).
struct EncodeResult {
  Status status = kStatusOK;
  std::optional<EncodedSample> sample;
};

/// A session for pictures of one size.
class CompressionSession {
 public:
  virtual ~CompressionSession() = default;
  /// Sets one property before the first picture; a value of the wrong type is
  /// kStatusParameter, one the encoder cannot honour kStatusPropertyNotSupported.
  virtual Status setProperty(SessionProperty property, const PropertyValue& value) = 0;
  /// Readies the encoder with the properties set so far; later setProperty calls fail
  /// with kStatusPropertyReadOnly. encodeFrame prepares on its own when not yet done.
  virtual Status prepareToEncodeFrames() = 0;
  /// Encodes one BGRA picture of the session's size at `presentationSeconds` (a
  /// steady-clock time), as a key frame when `forceKeyFrame` is set.
  virtual EncodeResult encodeFrame(const image::PixelBuffer& picture, double presentationSeconds,
                                   bool forceKeyFrame) = 0;
};

/// What createSession gives: a session, or the status of the failure.
struct SessionOrStatus {
  std::unique_ptr<CompressionSession> session;
  Status status = kStatusOK;
};

/// Makes sessions; shared by every encoder of a process and callable from any thread.
class CompressionBackend {
 public:
  virtual ~CompressionBackend() = default;
  /// A session for width x height pictures.
  virtual SessionOrStatus createSession(int width, int height) = 0;
};

}  // namespace orv::h264
