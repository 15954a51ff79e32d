// Multicast DNS messages as ICE uses them (RFC 6762, the wire format of RFC 1035): a
// host candidate's address hidden behind a generated `<uuid>.local` name, the query that
// resolves a peer's such name, and the answer our responder gives for our names. Only
// A and AAAA records matter; everything else in a message is skipped.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace orv::webrtc::mdns {

/// The multicast group and port of mDNS (RFC 6762 section 3).
inline constexpr char kGroupV4[] = "224.0.0.251";
inline constexpr char kGroupV6[] = "ff02::fb";
inline constexpr std::uint16_t kPort = 5353;

enum class RecordType : std::uint16_t { A = 1, AAAA = 28 };

struct Question {
  std::string name;
  RecordType type = RecordType::A;
  bool operator==(const Question&) const = default;
};

struct AddressRecord {
  std::string name;
  std::string ip;  ///< an IPv4 or IPv6 literal
  std::uint32_t ttl = 120;
  bool operator==(const AddressRecord&) const = default;
};

struct Message {
  bool response = false;
  std::vector<Question> questions;
  std::vector<AddressRecord> answers;
};

/// A query for the A and AAAA records of `name`.
std::vector<std::uint8_t> encodeQuery(const std::string& name);
/// An authoritative response carrying `answers` (cache-flush set: the names are unique).
std::vector<std::uint8_t> encodeResponse(const std::vector<AddressRecord>& answers);
/// Reads a message; nothing when it is malformed (truncated, bad names, pointer loops).
std::optional<Message> decodeMessage(std::span<const std::uint8_t> bytes);

/// A fresh random name for a host candidate: a version-4 UUID followed by ".local".
std::string generateLocalName();
/// True for a name this stack may resolve by mDNS: a single UUID-like label before
/// ".local" (case does not matter). No other name from a peer is ever resolved.
bool isResolvableLocalName(const std::string& name);

/// What our responder answers to `query`: the records of the names it asks for that
/// are ours (`ours` maps a name to its address), matching the asked type; nothing when
/// the message is a response or asks for none of our names.
std::optional<std::vector<AddressRecord>> answerQuery(const Message& query,
                                                      const std::map<std::string, std::string>& ours);

}  // namespace orv::webrtc::mdns
