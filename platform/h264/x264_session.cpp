// One x264 encoder per session: properties gathered into x264 parameters, opened on
// prepare, pictures converted and encoded one by one.
#include "platform/h264/x264_session.h"

#include <libyuv/convert_from_argb.h>

#include <limits>

extern "C" {
#include <x264.h>
}

namespace orv::h264 {
namespace {

// Turns BGRA pictures into length-prefixed H.264 samples, one x264 encoder per session. Properties
// are checked and stored first; preparing maps them to x264 parameters, opens the encoder and
// reads its parameter sets once, and from then on properties are frozen. Each picture is converted
// into one reused I420 buffer and encoded at once, and its bytes are copied into the sample, which
// shares the format description with the session's other samples. The session, not x264, decides
// when a later key frame is due.
constexpr int kNalSPS = 7;
constexpr int kNalPPS = 8;
/// With b_annexb off, x264 puts a 4-byte big-endian length in front of every NAL unit.
constexpr int kLengthSize = 4;
/// The highest frame rate a session plans for.
constexpr std::int64_t kMaxFrameRate = 1000;

// A non-null encoder_ marks the properties as frozen; a non-null format_ marks the session as
// usable. Both are set only by prepareToEncodeFrames.
class X264Session final : public CompressionSession {
 public:
  X264Session(int width, int height) : width_(width), height_(height) {}
  ~X264Session() override {
    // The two are released independently, since a failed open leaves an allocated picture without
    // an encoder.
    if (encoder_ != nullptr) x264_encoder_close(encoder_);
    if (pictureAllocated_) x264_picture_clean(&picture_);
  }
  X264Session(const X264Session&) = delete;
  X264Session& operator=(const X264Session&) = delete;

  Status setProperty(SessionProperty property, const PropertyValue& value) override {
    if (encoder_ != nullptr) return kStatusPropertyReadOnly;
    switch (property) {
      case SessionProperty::realTime:
        // Every session encodes for live use; holding pictures back is not offered.
        return flag(value, true);
      case SessionProperty::allowFrameReordering:
        return flag(value, false);
      case SessionProperty::profileLevel:
        // Nothing is stored, because preparing applies the baseline profile in any case.
        return std::holds_alternative<ProfileLevel>(value) ? kStatusOK : kStatusParameter;
      case SessionProperty::maxKeyFrameIntervalDuration:
        return number(value, 0, std::numeric_limits<std::int32_t>::max(), keyIntervalSeconds_);
      case SessionProperty::expectedFrameRate:
        return number(value, 1, kMaxFrameRate, frameRate_);
      // The lower bound keeps the later division by 1000 from giving 0, and the upper bound keeps
      // its result within int.
      case SessionProperty::averageBitRate:
        // x264 counts in kbit/s, in an int.
        return number(value, 1000, std::int64_t{std::numeric_limits<int>::max()} * 1000, bitRate_);
    }
    return kStatusPropertyNotSupported;
  }

  Status prepareToEncodeFrames() override {
    // If the headers could not be read, the encoder stays open and every later call fails here
    // instead of opening another.
    if (encoder_ != nullptr) return format_ ? kStatusOK : kStatusEncoderMalfunction;
    x264_param_t param;
    if (x264_param_default_preset(&param, "ultrafast", "zerolatency") < 0) {
      return kStatusEncoderMalfunction;
    }
    param.i_log_level = X264_LOG_NONE;
    param.i_threads = 1;
    param.i_width = width_;
    param.i_height = height_;
    param.i_csp = X264_CSP_I420;
    // Constant-rate input with a picture counter as pts: rate control plans per picture.
    param.b_vfr_input = 0;
    if (frameRate_ > 0) {
      param.i_fps_num = static_cast<std::uint32_t>(frameRate_);
      param.i_fps_den = 1;
    }
    // Together with the disabled scene-cut detection, this keeps x264 from placing key frames on
    // its own after the first picture.
    param.i_keyint_max = X264_KEYINT_MAX_INFINITE;
    param.i_scenecut_threshold = 0;
    if (bitRate_ > 0) {
      // For example, 2500000 bit/s becomes 2500 kbit/s, used as average, peak and buffer size.
      const int kbps = static_cast<int>(bitRate_ / 1000);
      param.rc.i_rc_method = X264_RC_ABR;
      param.rc.i_bitrate = kbps;
      param.rc.i_vbv_max_bitrate = kbps;
      param.rc.i_vbv_buffer_size = kbps;  // one second of data
    }
    // Parameter sets are not repeated in the samples; they travel only in the format description.
    param.b_repeat_headers = 0;
    param.b_annexb = 0;
    // Comes after the settings above because it adjusts them to what the profile allows.
    if (x264_param_apply_profile(&param, "baseline") < 0) return kStatusParameter;
    // A retry after a failed open reuses the planes instead of allocating them again.
    if (!pictureAllocated_) {
      if (x264_picture_alloc(&picture_, X264_CSP_I420, width_, height_) < 0) {
        return kStatusAllocationFailed;
      }
      pictureAllocated_ = true;
    }
    encoder_ = x264_encoder_open(&param);
    if (encoder_ == nullptr) return kStatusParameter;
    format_ = readHeaders();
    return format_ ? kStatusOK : kStatusEncoderMalfunction;
  }

  EncodeResult encodeFrame(const image::PixelBuffer& picture, double presentationSeconds,
                           bool forceKeyFrame) override {
    if (picture.format() != image::PixelFormat::bgra32) return {kStatusPixelTransferNotSupported};
    if (picture.width() != width_ || picture.height() != height_) return {kStatusParameter};
    if (Status status = prepareToEncodeFrames(); status != kStatusOK) return {status};
    x264_image_t& planes = picture_.img;
    // libyuv names ARGB by its little-endian word, so its bytes in memory are B, G, R, A, as in
    // bgra32.
    if (libyuv::ARGBToI420(picture.baseAddress(), static_cast<int>(picture.bytesPerRow()),
                           planes.plane[0], planes.i_stride[0], planes.plane[1], planes.i_stride[1],
                           planes.plane[2], planes.i_stride[2], width_, height_) != 0) {
      return {kStatusPixelTransferNotSupported};
    }
    const bool key = forceKeyFrame || keyIntervalPassed(presentationSeconds);
    picture_.i_type = key ? X264_TYPE_IDR : X264_TYPE_AUTO;
    // x264 needs rising timestamps, so it gets a counter; the caller's time serves only the key
    // frame interval.
    picture_.i_pts = pictureCount_++;
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    x264_picture_t out;
    const int size = x264_encoder_encode(encoder_, &nals, &nalCount, &picture_, &out);
    if (size < 0) return {kStatusEncoderMalfunction};
    // Success without a sample, as opposed to a negative size, which is a failure.
    if (size == 0 || nalCount == 0) return {};
    // x264 lays the NAL units of one picture out back to back.
    EncodedSample sample;
    // size covers all NAL units of the picture. They are copied because x264 reuses its buffer on
    // the next call.
    sample.data.assign(nals[0].p_payload, nals[0].p_payload + size);
    sample.notSync = out.b_keyframe == 0;
    sample.format = format_;
    // Goes by what came out rather than what was asked, so the first picture, a key frame without
    // being forced, starts the interval too.
    if (out.b_keyframe != 0) lastKeySeconds_ = presentationSeconds;
    return {kStatusOK, std::move(sample)};
  }

 private:
  static Status flag(const PropertyValue& value, bool supported) {
    const bool* b = std::get_if<bool>(&value);
    if (b == nullptr) return kStatusParameter;
    return *b == supported ? kStatusOK : kStatusPropertyNotSupported;
  }

  // A rejected value leaves the stored one unchanged; both bounds are allowed values.
  static Status number(const PropertyValue& value, std::int64_t lo, std::int64_t hi,
                       std::int64_t& into) {
    const std::int64_t* n = std::get_if<std::int64_t>(&value);
    if (n == nullptr || *n < lo || *n > hi) return kStatusParameter;
    into = *n;
    return kStatusOK;
  }

  // With an interval of 10 and the last key frame at 100.0, 109.9 is too early and 110.0 is due.
  // The negated comparison also makes a NaN time count as due.
  bool keyIntervalPassed(double now) const {
    return keyIntervalSeconds_ > 0 && lastKeySeconds_ &&
           !(now - *lastKeySeconds_ < static_cast<double>(keyIntervalSeconds_));
  }

  /// SPS and PPS from the encoder's stream headers (the version SEI beside them is left
  /// out).
  std::shared_ptr<const FormatDescription> readHeaders() {
    x264_nal_t* nals = nullptr;
    int nalCount = 0;
    if (x264_encoder_headers(encoder_, &nals, &nalCount) < 0) return nullptr;
    auto format = std::make_shared<FormatDescription>();
    format->nalUnitHeaderLength = kLengthSize;
    // Looping over the types outside puts the SPS before the PPS whatever order x264 returns them
    // in.
    for (int type : {kNalSPS, kNalPPS}) {
      for (int i = 0; i < nalCount; ++i) {
        // i_payload includes the length field, so a unit no longer than that has no content.
        if (nals[i].i_type != type || nals[i].i_payload <= kLengthSize) continue;
        format->parameterSets.emplace_back(nals[i].p_payload + kLengthSize,
                                           nals[i].p_payload + nals[i].i_payload);
      }
    }
    if (format->parameterSets.size() != 2) return nullptr;
    return format;
  }

  const int width_;
  const int height_;
  std::int64_t frameRate_ = 0;           // 0: x264's default
  std::int64_t bitRate_ = 0;             // 0: x264's default quality-based control
  std::int64_t keyIntervalSeconds_ = 0;  // 0: key frames only when asked
  x264_t* encoder_ = nullptr;
  x264_picture_t picture_{};
  bool pictureAllocated_ = false;
  std::shared_ptr<const FormatDescription> format_;
  std::int64_t pictureCount_ = 0;
  std::optional<double> lastKeySeconds_;
};

}  // namespace

SessionOrStatus X264Backend::createSession(int width, int height) {
  // Even sides let each 4:2:0 chroma sample cover a full two by two block.
  if (width < 2 || height < 2 || width % 2 != 0 || height % 2 != 0 ||
      width > image::kMaxPixelBufferSide || height > image::kMaxPixelBufferSide) {
    return {nullptr, kStatusParameter};
  }
  return {std::make_unique<X264Session>(width, height), kStatusOK};
}

}  // namespace orv::h264
