// A local-profile sender on the transport stack, for interop tests: it offers one
// send-only H.264 track and the data channel on loopback, takes the answer, sends a
// synthetic access unit every 33 ms once connected, says hello on the data channel and
// reports what it hears. One JSON object per line on stdout; the answer (and "close")
// come as JSON lines on stdin.
#include <nlohmann/json.hpp>

#include <atomic>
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

std::mutex outputMutex;

void say(const nlohmann::json& line) {
  std::lock_guard lock(outputMutex);
  std::cout << line.dump() << std::endl;
}

bool isLoopback(const std::string& ip) { return ip.starts_with("127.") || ip == "::1"; }

// RFC 4585 section 6.3.1: a PLI is payload-specific feedback (206) with format 1.
bool holdsPli(std::span<const std::uint8_t> compound) {
  std::size_t at = 0;
  while (at + 4 <= compound.size()) {
    std::size_t length = 4 * ((std::size_t{compound[at + 2]} << 8 | compound[at + 3]) + 1);
    if ((compound[at] & 0x1f) == 1 && compound[at + 1] == 206) return true;
    at += length;
  }
  return false;
}

}  // namespace

int main() {
  Configuration configuration;
  configuration.codecs = {{"video/H264", 90000,
                           "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f",
                           96, {{"nack", ""}, {"nack", "pli"}, {"ccm", "fir"}}}};
  configuration.udp6 = false;
  configuration.gatherLoopback = true;
  configuration.localAddressFilter = isLoopback;
  configuration.remoteAddressFilter = isLoopback;

  auto stack = orv::webrtc::peer::transportStack();
  auto made = stack->newPeerConnection(configuration);
  if (!made) {
    say({{"error", made.error().text}});
    return 1;
  }
  auto connection = made.value();
  auto track = stack->newSampleTrack({configuration.codecs[0], "v0", "orv-v0"}).value();
  auto transceiver =
      connection->addTransceiverFromTrack(track, orv::webrtc::Direction::SendOnly).value();
  auto channel = connection->createDataChannel("orv-computer").value();

  std::atomic<bool> connected{false};
  std::atomic<bool> gathered{false};
  connection->onConnectionStateChange([&](PeerConnectionState state) {
    static const char* names[] = {"new", "connecting", "connected", "disconnected", "failed", "closed"};
    say({{"state", names[static_cast<int>(state)]}});
    if (state == PeerConnectionState::Connected) connected = true;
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
  say({{"offer", connection->localDescription()->sdp}});

  std::thread rtcp([sender = transceiver->sender()] {
    std::uint8_t buffer[1500];
    while (true) {
      auto read = sender->readRtcp(buffer);
      if (!read) return;
      if (holdsPli({buffer, read.value()})) say({{"rtcp", "pli"}});
    }
  });
  std::atomic<bool> running{true};
  std::thread samples([&] {
    // An IDR slice NAL unit with filler bytes: enough for RTP to flow and be counted.
    std::vector<std::uint8_t> frame(3000, 0x42);
    frame[0] = frame[1] = frame[2] = 0;
    frame[3] = 1;
    frame[4] = 0x65;
    while (running) {
      if (connected) track->writeSample(frame, std::chrono::milliseconds(33));
      std::this_thread::sleep_for(std::chrono::milliseconds(33));
    }
  });

  std::string line;
  while (std::getline(std::cin, line)) {
    auto request = nlohmann::json::parse(line, nullptr, false);
    if (request.is_discarded()) continue;
    if (request.contains("answer")) {
      auto status = connection->setRemoteDescription(
          {SdpType::Answer, request["answer"].get<std::string>()});
      say({{"answered", status ? status->text : "ok"}});
    } else if (request.contains("close")) {
      break;
    }
  }
  running = false;
  samples.join();
  connection->close();
  rtcp.join();
  say({{"closed", true}});
  return 0;
}
