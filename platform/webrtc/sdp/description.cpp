// Names of directions and setup roles, and the model's small look-ups.
#include "platform/webrtc/sdp/description.h"

namespace orv::webrtc::sdp {

const PayloadFormat* MediaSection::payload(std::uint8_t payloadType) const {
  for (const auto& p : payloads) {
    if (p.payloadType == payloadType) return &p;
  }
  return nullptr;
}

int otherLineRank(std::string_view line) {
  if (line.starts_with("b=")) return 1;
  if (line.starts_with("r=") || line.starts_with("z=") || line.starts_with("k=")) return 2;
  return 0;
}

const Group* Description::bundle() const {
  for (const auto& g : groups) {
    if (g.semantics == "BUNDLE") return &g;
  }
  return nullptr;
}

const char* directionName(Direction direction) {
  switch (direction) {
    case Direction::SendRecv:
      return "sendrecv";
    case Direction::SendOnly:
      return "sendonly";
    case Direction::RecvOnly:
      return "recvonly";
    case Direction::Inactive:
      return "inactive";
  }
  return "inactive";
}

std::optional<Direction> directionFromName(std::string_view name) {
  if (name == "sendrecv") return Direction::SendRecv;
  if (name == "sendonly") return Direction::SendOnly;
  if (name == "recvonly") return Direction::RecvOnly;
  if (name == "inactive") return Direction::Inactive;
  return std::nullopt;
}

Direction reverse(Direction direction) {
  switch (direction) {
    case Direction::SendOnly:
      return Direction::RecvOnly;
    case Direction::RecvOnly:
      return Direction::SendOnly;
    default:
      return direction;
  }
}

const char* setupName(Setup setup) {
  switch (setup) {
    case Setup::ActPass:
      return "actpass";
    case Setup::Active:
      return "active";
    case Setup::Passive:
      return "passive";
    case Setup::HoldConn:
      return "holdconn";
  }
  return "actpass";
}

std::optional<Setup> setupFromName(std::string_view name) {
  if (name == "actpass") return Setup::ActPass;
  if (name == "active") return Setup::Active;
  if (name == "passive") return Setup::Passive;
  if (name == "holdconn") return Setup::HoldConn;
  return std::nullopt;
}

}  // namespace orv::webrtc::sdp
