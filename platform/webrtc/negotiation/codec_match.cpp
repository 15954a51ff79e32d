// Matching a peer's payload formats to this side's codecs.
#include "platform/webrtc/negotiation/codec_match.h"

#include <algorithm>

#include "platform/webrtc/negotiation/h264_profile.h"

namespace orv::webrtc::negotiation {
namespace {

// Pairs a peer's payload formats with local codecs and builds the format entries of offers and
// answers. answerFormats walks the peer's formats, asks matchCodec for a local partner, lets
// offerFormat write that codec as an offer would, then overwrites what the peer's format decides:
// payload type, encoding spelling, H.264 level and shared feedback. Nothing here keeps state. The
// pointer matchCodec returns points into the caller's codec list, so it holds only as long as that
// list is left unchanged.
bool sameLetters(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           const auto low = [](char c) {
             return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c;
           };
           return low(x) == low(y);
         });
}

// "video/H264" -> "H264"
std::string_view encodingOf(const Codec& codec) {
  const std::string_view mime = codec.mimeType;
  const std::size_t slash = mime.find('/');
  return slash == std::string_view::npos ? mime : mime.substr(slash + 1);
}

bool hasExtension(const std::vector<std::string>& extensions, std::string_view uri) {
  return std::find(extensions.begin(), extensions.end(), uri) != extensions.end();
}

}  // namespace

const Codec* matchCodec(const std::vector<Codec>& local, const sdp::PayloadFormat& remote) {
  // An H.264 codec with the very profile-level-id wins over one of the same profile.
  const Codec* sameProfile = nullptr;
  for (const auto& codec : local) {
    if (!sameLetters(encodingOf(codec), remote.encoding) || codec.clockRate != remote.clockRate) {
      continue;
    }
    // Encoding and clock rate settle any other codec, so the first local one wins; H.264 must also
    // agree on profile and packetization mode.
    if (!sameLetters(remote.encoding, "H264")) return &codec;
    const std::string theirs = remote.fmtp.value_or("");
    if (!h264Compatible(codec.fmtp, theirs)) continue;
    const auto ours = fmtpValue(codec.fmtp, "profile-level-id");
    const auto offered = fmtpValue(theirs, "profile-level-id");
    if (ours && offered && sameLetters(*ours, *offered)) return &codec;
    // Remembered while a later codec may still carry the exact id: with 42e01f before 42c01f
    // locally, in one packetization mode, an offered 42c01f passes over the first and returns the
    // second.
    if (!sameProfile) sameProfile = &codec;
  }
  return sameProfile;
}

std::vector<RtcpFeedback> offeredFeedback(const Codec& codec,
                                          const std::vector<std::string>& extensions) {
  std::vector<RtcpFeedback> feedback = codec.feedback;
  if (hasExtension(extensions, kTransportWideCcUri)) feedback.push_back({"transport-cc", ""});
  return feedback;
}

sdp::PayloadFormat offerFormat(const Codec& codec, const std::vector<std::string>& extensions) {
  sdp::PayloadFormat f;
  f.payloadType = codec.payloadType;
  f.encoding = encodingOf(codec);
  f.clockRate = codec.clockRate;
  if (!codec.fmtp.empty()) f.fmtp = codec.fmtp;
  f.feedback = offeredFeedback(codec, extensions);
  return f;
}

std::vector<sdp::PayloadFormat> answerFormats(const std::vector<Codec>& local,
                                              const sdp::MediaSection& offered,
                                              const std::vector<std::string>& extensions) {
  std::vector<sdp::PayloadFormat> formats;
  for (const auto& remote : offered.payloads) {
    const Codec* codec = matchCodec(local, remote);
    if (!codec) continue;
    sdp::PayloadFormat f = offerFormat(*codec, extensions);
    // The answer keeps the offer's numbering: a local codec numbered 96 that matches an offered
    // 102 is listed as 102.
    f.payloadType = remote.payloadType;
    f.encoding = remote.encoding;
    if (sameLetters(remote.encoding, "H264")) {
      f.fmtp = h264AnswerFmtp(codec->fmtp, remote.fmtp.value_or(""));
    }
    // This can only shrink the local list, so transport-cc drops out when the peer's format does
    // not name it.
    std::erase_if(f.feedback, [&](const RtcpFeedback& fb) {
      return std::find(remote.feedback.begin(), remote.feedback.end(), fb) == remote.feedback.end();
    });
    formats.push_back(std::move(f));
  }
  return formats;
}

}  // namespace orv::webrtc::negotiation
