// A local-profile sender on the transport stack, for interop tests: it offers one
// send-only H.264 track and the data channel on loopback, takes the answer, sends a
// small x264-encoded picture every 33 ms once connected, says hello on the data channel and
// reports what it hears. One JSON object per line on stdout; the answer (and "close")
// come as JSON lines on stdin.
#include <nlohmann/json.hpp>

extern "C" {
#include <x264.h>
}

#include <atomic>
#include <cstring>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "platform/webrtc/peer/peer_connection.h"

namespace {

using orv::webrtc::Configuration;
using orv::webrtc::DataChannelMessage;
using orv::webrtc::PeerConnectionState;
using orv::webrtc::SdpType;

// Held while a whole line is written: main, the connection and channel callbacks and the rtcp
// thread all print, and mixed output would break the one-object-per-line format.
std::mutex outputMutex;

void say(const nlohmann::json& line) {
  std::lock_guard lock(outputMutex);
  // endl flushes, which matters on a pipe: main waits for an answer that the other side can only
  // make once it has read the offer.
  std::cout << line.dump() << std::endl;
}

bool isLoopback(const std::string& ip) { return ip.starts_with("127.") || ip == "::1"; }

// RFC 4585 section 6.3.1: a PLI is payload-specific feedback (206) with format 1.
bool holdsPli(std::span<const std::uint8_t> compound) {
  // Walks the packets of a compound by their length field, which counts 32-bit words minus one: a
  // field of 2 gives 4 * (2 + 1) = 12 bytes, the size of a PLI. The result is at least 4, so the
  // walk moves on even for a field of 0, and a tail shorter than a header ends it.
  std::size_t at = 0;
  while (at + 4 <= compound.size()) {
    std::size_t length = 4 * ((std::size_t{compound[at + 2]} << 8 | compound[at + 3]) + 1);
    // The mask drops the version and padding bits that share the byte with the format.
    if ((compound[at] & 0x1f) == 1 && compound[at + 1] == 206) return true;
    at += length;
  }
  return false;
}

// 160x120 constrained-baseline pictures whose brightness moves, as Annex-B access units.
class Pictures {
 public:
  Pictures() {
    x264_param_default_preset(&param_, "ultrafast", "zerolatency");
    param_.i_log_level = X264_LOG_NONE;
    param_.i_width = kWidth;
    param_.i_height = kHeight;
    param_.i_csp = X264_CSP_I420;
    param_.i_fps_num = 30;
    param_.i_fps_den = 1;
    // A key frame comes at least every 30 pictures, about a second. Nothing here forces one
    // earlier: a PLI is only reported.
    param_.i_keyint_max = 30;
    // Level 3.1, matching the last byte of the offered profile-level-id (0x1f = 31).
    param_.i_level_idc = 31;
    param_.b_annexb = 1;
    // Repeats SPS and PPS before each key frame, so the receiver can start decoding at any of
    // them.
    param_.b_repeat_headers = 1;
    x264_param_apply_profile(&param_, "baseline");
    // Null on failure; next() then returns empty units, which the sample loop does not send.
    encoder_ = x264_encoder_open(&param_);
    x264_picture_alloc(&picture_, X264_CSP_I420, kWidth, kHeight);
  }
  ~Pictures() {
    x264_picture_clean(&picture_);
    if (encoder_ != nullptr) x264_encoder_close(encoder_);
  }
  std::vector<std::uint8_t> next() {
    std::vector<std::uint8_t> unit;
    if (encoder_ == nullptr) return unit;
    // Luma climbs by 4 a picture from 16 to 212 (frame 49: 16 + 196), then frame 50 wraps to 16.
    // Chroma stays at 128, which is grey.
    std::memset(picture_.img.plane[0], 16 + (frame_ * 4) % 200, kWidth * kHeight);
    std::memset(picture_.img.plane[1], 128, kWidth * kHeight / 4);
    std::memset(picture_.img.plane[2], 128, kWidth * kHeight / 4);
    picture_.i_pts = frame_++;
    x264_nal_t* nals = nullptr;
    int count = 0;
    x264_picture_t out;
    int bytes = x264_encoder_encode(encoder_, &nals, &count, &picture_, &out);
    // x264 lays the payloads of all NALs of one picture end to end, so copying from the first one
    // takes the whole access unit. The copy is needed because the next encode call reuses that
    // memory. Zero bytes or an error leaves the unit empty.
    if (bytes > 0) unit.assign(nals[0].p_payload, nals[0].p_payload + bytes);
    return unit;
  }

 private:
  static constexpr int kWidth = 160;
  static constexpr int kHeight = 120;
  x264_param_t param_{};
  x264_t* encoder_ = nullptr;
  x264_picture_t picture_{};
  int frame_ = 0;
};

}  // namespace

int main(int argc, char** argv) {
  // "--any-remote": remote candidates need not be loopback (a viewer behind a relay).
  bool anyRemote = argc > 1 && std::string(argv[1]) == "--any-remote";
  Configuration configuration;
  configuration.codecs = {{"video/H264", 90000,
                           "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                           96, {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}}};
  configuration.udp6 = false;
  configuration.gatherLoopback = true;
  configuration.localAddressFilter = isLoopback;
  if (!anyRemote) configuration.remoteAddressFilter = isLoopback;

  auto stack = orv::webrtc::peer::transportStack();
  auto made = stack->newPeerConnection(configuration);
  if (!made) {
    say({{"error", made.error().text}});
    return 1;
  }
  auto connection = made.value();
  auto track = stack->newSampleTrack({configuration.codecs[0], "v0", "orv-v0"}).value();
  connection->addTransceiverFromTrack(track, orv::webrtc::Direction::SendOnly).value();
  auto channel = connection->createDataChannel("orv-computer").value();

  std::atomic<bool> connected{false};
  std::atomic<bool> gathered{false};
  // The callbacks are set before setLocalDescription starts gathering; a completion reported
  // earlier would be missed and the wait for `gathered` would never end.
  connection->onConnectionStateChange([&](PeerConnectionState state) {
    static const char* names[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    // The enum value is the index, so the names must keep the order of PeerConnectionState.
    say({{"state", names[static_cast<int>(state)]}});
    if (state == PeerConnectionState::Connected) {
      connected = true;
      if (auto pair = connection->selectedCandidatePair()) {
        say({{"pair", {{"local", pair->local.type}, {"remote", pair->remote.type},
                       {"remoteAddress", pair->remote.address}}}});
      }
    }
  });
  connection->onGatheringComplete([&] { gathered = true; });
  channel->onOpen([&] {
    say({{"channel", "open"}});
    channel->sendText("hello from the sidecar");
  });
  channel->onMessage([&](const DataChannelMessage& message) {
    say({{"message", message.data}, {"text", message.isText}});
  });

  if (auto error = connection->setLocalDescription(connection->createOffer().value())) {
    say({{"error", error->text}});
    return 1;
  }
  while (!gathered) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  // Read back after gathering, so that the one offer line carries the candidates; this protocol
  // has no message for sending them later.
  say({{"offer", connection->localDescription()->sdp}});

  // Runs until readRtcp fails. main relies on close() for that, so this thread is joined after it.
  std::thread rtcp([connection] {
    std::uint8_t buffer[1500];
    while (true) {
      auto read = connection->readRtcp(buffer);
      if (!read) return;
      if (holdsPli({buffer, read.value().size})) say({{"rtcp", "pli"}});
    }
  });
  std::atomic<bool> running{true};
  std::thread samples([&] {
    Pictures pictures;
    while (running) {
      // Nothing is encoded before the connection is up, so the first picture sent is the encoder's
      // first, a key frame.
      if (connected) {
        auto unit = pictures.next();
        if (!unit.empty()) track->writeSample(unit, std::chrono::milliseconds(33));
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    // Parsing without exceptions: a malformed line is skipped. The end of stdin closes the
    // connection just as "close" does.
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) continue;
    if (request.contains("answer")) {
      // A returned value is an error. It is reported and the loop goes on, so another answer may
      // follow.
      auto status = connection->setRemoteDescription(
          {SdpType::Answer, request["answer"].get<std::string>()});
      say({{"answered", status ? status->text : "ok"}});
    } else if (request.contains("close")) {
      break;
    }
  }
  // The sample thread stops first, so no writeSample runs during or after close().
  running = false;
  samples.join();
  connection->close();
  rtcp.join();
  say({{"closed", true}});
  return 0;
}
