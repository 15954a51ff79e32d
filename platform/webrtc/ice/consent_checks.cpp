// Consent checks on libnice's STUN library: requests made and responses validated by a
// STUN agent of our own, which remembers the transactions it started.
#include "platform/webrtc/ice/consent_checks.h"

#include <stun/stunagent.h>
#include <stun/usages/ice.h>

#include <random>
#include <string_view>

namespace orv::webrtc::ice {

struct ConsentChecks::State {
  StunAgent agent{};
  std::string localUfrag;
  std::string localPwd;
  std::string username;  // "<their ufrag>:<our ufrag>"
  std::string password;  // theirs: the key of every request and of its response
  std::uint64_t tieBreaker = 0;
};

namespace {

// What a binding response may carry; anything else that is comprehension-required
// makes validation fail.
const std::uint16_t kKnownAttributes[] = {
    STUN_ATTRIBUTE_USERNAME,      STUN_ATTRIBUTE_MESSAGE_INTEGRITY, STUN_ATTRIBUTE_PRIORITY,
    STUN_ATTRIBUTE_USE_CANDIDATE, STUN_ATTRIBUTE_ICE_CONTROLLED,   STUN_ATTRIBUTE_ICE_CONTROLLING,
    STUN_ATTRIBUTE_XOR_MAPPED_ADDRESS, 0};

}  // namespace

ConsentChecks::ConsentChecks(std::string localUfrag, std::string localPwd)
    : state_(std::make_unique<State>()) {
  stun_agent_init(&state_->agent, kKnownAttributes, STUN_COMPATIBILITY_RFC5389,
                  static_cast<StunAgentUsageFlags>(STUN_AGENT_USAGE_SHORT_TERM_CREDENTIALS |
                                                   STUN_AGENT_USAGE_USE_FINGERPRINT));
  state_->localUfrag = std::move(localUfrag);
  state_->localPwd = std::move(localPwd);
  std::random_device random;
  state_->tieBreaker = (std::uint64_t{random()} << 32) | random();
}

ConsentChecks::~ConsentChecks() = default;

void ConsentChecks::setRemote(const std::string& ufrag, const std::string& pwd) {
  if (!state_->password.empty()) return;
  state_->username = ufrag + ":" + state_->localUfrag;
  state_->password = pwd;
}

std::optional<std::vector<std::uint8_t>> ConsentChecks::request(bool controlling,
                                                                std::uint32_t priority) {
  if (state_->password.empty()) return std::nullopt;
  std::vector<std::uint8_t> bytes(STUN_MAX_MESSAGE_SIZE_IPV6);
  StunMessage message;
  const std::size_t length = stun_usage_ice_conncheck_create(
      &state_->agent, &message, bytes.data(), bytes.size(),
      reinterpret_cast<const std::uint8_t*>(state_->username.data()), state_->username.size(),
      reinterpret_cast<const std::uint8_t*>(state_->password.data()), state_->password.size(),
      false, controlling, priority, state_->tieBreaker, nullptr,
      STUN_USAGE_ICE_COMPATIBILITY_RFC5245);
  if (length == 0) return std::nullopt;
  bytes.resize(length);
  return bytes;
}

bool ConsentChecks::fromPeer(std::span<const std::uint8_t> datagram) {
  // The first two bits of a STUN message are zero (RFC 7983): anything else is media.
  if (datagram.size() < 20 || (datagram[0] & 0xc0) != 0) return false;
  // The key of a request from the peer: our password, when its USERNAME names our
  // user fragment first ("<ours>:<theirs>", RFC 8445 section 7.2.2).
  const StunMessageIntegrityValidate ourKey =
      [](StunAgent*, StunMessage*, std::uint8_t* username, std::uint16_t length,
         std::uint8_t** password, std::size_t* passwordLength, void* data) {
        auto* state = static_cast<State*>(data);
        const std::string_view name(reinterpret_cast<const char*>(username), length);
        if (!name.starts_with(state->localUfrag + ":")) return false;
        *password = reinterpret_cast<std::uint8_t*>(state->localPwd.data());
        *passwordLength = state->localPwd.size();
        return true;
      };
  StunMessage message;
  // Our own agent matches a response only to a transaction it started, and checks its
  // MESSAGE-INTEGRITY with the key that request went with; a request's, with ours.
  const StunValidationStatus status = stun_agent_validate(
      &state_->agent, &message, datagram.data(), datagram.size(), ourKey, state_.get());
  if (status != STUN_VALIDATION_SUCCESS || stun_message_get_method(&message) != STUN_BINDING) {
    return false;
  }
  const StunClass kind = stun_message_get_class(&message);
  return kind == STUN_RESPONSE || kind == STUN_REQUEST;
}

}  // namespace orv::webrtc::ice
