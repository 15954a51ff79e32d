// The media loop: frame records from the media pipe become samples in the tracks of
// published sessions.
#include "ext/plugins/computer/desktoprtc/frames/record_reader.h"
#include "ext/plugins/computer/desktoprtc/frames/sample_clock.h"
#include "ext/plugins/computer/desktoprtc/server/server.h"

namespace peerwire {

void Server::readMedia(Cancel& cancel, ByteSource& media) {
  RecordReader reader(media);
  SampleClock clock;
  for (;;) {
    // Checked only between records; a cancel does not by itself end a read in progress.
    if (cancel.cancelled()) return;
    auto next = reader.next();
    if (const auto* err = std::get_if<MediaError>(&next)) {
      if (err->kind == MediaError::Kind::Failed || err->kind == MediaError::Kind::UnexpectedEnd) {
        log("desktoprtc: media pipe: " + err->text);
      }
      return;
    }
    const auto& record = std::get<MediaRecord>(next);
    // Skipped before the clock is asked, so an empty record uses up no duration.
    if (record.payload.empty()) continue;
    const auto duration = clock.next(record.sessionId, record.slot, record.tsMs);
    writeSample(record.sessionId, record.slot, record.payload, duration);
  }
}

void Server::writeSample(const std::string& sessionId, std::int64_t slot,
                         std::span<const std::uint8_t> payload,
                         std::chrono::milliseconds duration) {
  // Samples for an unknown or unpublished session, or a slot out of range, are dropped silently.
  const auto s = session(sessionId);
  if (!s) return;
  std::shared_ptr<orv::webrtc::SampleTrack> track;
  {
    orv::MutexLock lock(s->mu);
    if (!s->ready || slot < 0 || slot >= static_cast<std::int64_t>(s->tracks.size())) return;
    // The shared pointer is copied so that the write runs without s->mu and the track survives a
    // concurrent close.
    track = s->tracks[static_cast<std::size_t>(slot)];
  }
  // A result that tests true counts as an error, so bytesSent covers only accepted payloads.
  if (track->writeSample(payload, duration)) return;
  orv::MutexLock lock(s->mu);
  s->bytesSent += payload.size();
}

}  // namespace peerwire
