// The preview encoder: session making and settings, key-frame forcing, and turning
// samples into Annex-B access units.
#include "pilotd/preview/h264_encoder.h"

#include <string>

#include "pilotd/core/log.h"
#include "pilotd/preview/preview_limits.h"

namespace pilotd {
namespace {

using orv::h264::PropertyValue;
using orv::h264::SessionProperty;
using orv::h264::Status;

// Feeds pictures to a compression session and passes its samples on as Annex-B access units.
// encode makes or replaces the session through makeSession, merges any pending key-frame request,
// submits the picture and gives the sample to deliver, which rewrites it and calls onFrame_. The
// forced-key flag is shared between threads under keyMu_; the session, size and rate belong to the
// one thread that calls encode.
constexpr std::uint8_t kStartCode[4] = {0, 0, 0, 1};

}  // namespace

// The three branches meet at their borders: 5,000,000 / 10 is 500,000 and 40,000,000 / 10 is
// 4,000,000, so the rate never jumps as pictures grow. 1280x800 at 10 frames per second is
// 10,240,000 pixels per second and gives 1,024,000.
std::int64_t previewBitRate(std::int64_t width, std::int64_t height, std::int64_t fps) {
  const std::int64_t pixelRate = width * height * fps;
  if (pixelRate < 5'000'000) return 500'000;
  if (pixelRate < 40'000'000) return pixelRate / 10;
  return 4'000'000;
}

std::optional<ParameterSets> h264ParameterSets(const orv::h264::FormatDescription& format) {
  ParameterSets sets;
  sets.lengthSize = format.nalUnitHeaderLength;
  for (const std::vector<std::uint8_t>& set : format.parameterSets) {
    if (set.empty()) return std::nullopt;
    sets.annexB.insert(sets.annexB.end(), std::begin(kStartCode), std::end(kStartCode));
    sets.annexB.insert(sets.annexB.end(), set.begin(), set.end());
  }
  return sets;
}

H264Encoder::H264Encoder(std::shared_ptr<orv::h264::CompressionBackend> backend, int fps,
                         OnFrame onFrame)
    : backend_(std::move(backend)), onFrame_(std::move(onFrame)), fps_(fps) {}

void H264Encoder::encode(const orv::image::PixelBuffer& picture, double pts,
                         const orv::json::Value& header) {
  // Every new session starts with a key frame.
  bool key = !session_ || width_ != picture.width() || height_ != picture.height();
  if (key) {
    // The old session goes before the new one is made, so two never live side by side. If making
    // fails, session_ stays null and the next picture tries again.
    session_.reset();
    session_ = makeSession(picture.width(), picture.height());
    if (!session_) return;
    width_ = picture.width();
    height_ = picture.height();
  }
  {
    // The request is cleared before the picture is submitted, so one made inside onFrame survives
    // for the next picture. The lock must end here too, because onFrame may call requestKeyframe,
    // which takes it again.
    orv::MutexLock lock(keyMu_);
    key = key || forceKey_;
    forceKey_ = false;
  }
  orv::h264::EncodeResult result = session_->encodeFrame(picture, pts, key);
  if (result.status != orv::h264::kStatusOK) {
    logErr("preview: encode failed (" + std::to_string(result.status) + ")");
    // The flag was already cleared above, and the lost picture may have been the key frame, so it
    // is set again.
    requestKeyframe();
    return;
  }
  if (result.sample) deliver(*result.sample, header);
}

void H264Encoder::requestKeyframe() {
  orv::MutexLock lock(keyMu_);
  forceKey_ = true;
}

void H264Encoder::setFrameRate(int fps) {
  if (fps == fps_) return;
  fps_ = fps;
  invalidate();
  requestKeyframe();
}

void H264Encoder::invalidate() {
  session_.reset();
}

std::unique_ptr<orv::h264::CompressionSession> H264Encoder::makeSession(int width, int height) {
  orv::h264::SessionOrStatus made = backend_->createSession(width, height);
  if (!made.session) {
    // A backend that gives no session yet reports OK is logged as -1, not as a puzzling 0.
    const Status status = made.status != orv::h264::kStatusOK ? made.status : -1;
    logErr("preview: VTCompressionSessionCreate failed (" + std::to_string(status) + ")");
    return nullptr;
  }
  const std::pair<SessionProperty, PropertyValue> settings[] = {
      {SessionProperty::realTime, true},
      {SessionProperty::profileLevel, orv::h264::ProfileLevel::h264ConstrainedBaselineAutoLevel},
      {SessionProperty::allowFrameReordering, false},
      {SessionProperty::maxKeyFrameIntervalDuration, std::int64_t{kPreviewKeyIntervalSeconds}},
      {SessionProperty::expectedFrameRate, std::int64_t{fps_}},
      {SessionProperty::averageBitRate, previewBitRate(width, height, fps_)},
  };
  // A refused property is logged and skipped; the session is still used with the remaining
  // settings.
  for (const auto& [property, value] : settings) {
    const Status status = made.session->setProperty(property, value);
    if (status != orv::h264::kStatusOK) {
      logErr("preview: encoder property " + std::string(orv::h264::propertyName(property)) +
             " failed (" + std::to_string(status) + ")");
    }
  }
  made.session->prepareToEncodeFrames();
  return std::move(made.session);
}

void H264Encoder::deliver(const orv::h264::EncodedSample& sample, const orv::json::Value& header) {
  // A sample is a key frame unless it says it is not.
  const bool key = !sample.notSync.value_or(false);
  if (sample.data.empty()) return;
  Bytes out;
  int lengthSize = 4;
  std::optional<ParameterSets> sets;
  if (sample.format) sets = h264ParameterSets(*sample.format);
  if (sets) {
    // Moves just the bytes, so lengthSize is still valid on the next line.
    if (key) out = std::move(sets->annexB);
    lengthSize = sets->lengthSize;
  } else if (key) {
    return;  // a key frame that cannot carry its parameter sets decodes for nobody
  }
  // Without readable sets a delta frame is split with the default length size of 4.
  std::optional<Bytes> units = annexB(sample.data, lengthSize);
  if (!units) return;
  out.insert(out.end(), units->begin(), units->end());
  onFrame_(std::move(out), key, header);
}

}  // namespace pilotd
