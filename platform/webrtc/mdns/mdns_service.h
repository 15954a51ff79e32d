// Multicast DNS on the network for ICE (RFC 6762 as WebRTC uses it): our host
// candidates' addresses published under generated `<uuid>.local` names and answered to
// queries on the mDNS group, and a peer's such names resolved by query.
//
// One service per stack: a UDP socket per family bound to port 5353 (shared with other
// responders on the host by SO_REUSEADDR/SO_REUSEPORT), joined to the group on every
// multicast interface, and one thread that reads them. Sockets and thread start on the
// first publish or resolve. On a host where no socket can be had or no interface takes
// multicast the service is unavailable: it names no address (a name nobody could
// resolve would hide the address for nothing) and resolves nothing. Thread-safe.
#pragma once

#include <chrono>
#include <condition_variable>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/dispatch/mutex.h"

namespace orv::webrtc::mdns {

class MdnsService {
 public:
  MdnsService() = default;
  ~MdnsService();
  MdnsService(const MdnsService&) = delete;
  MdnsService& operator=(const MdnsService&) = delete;

  /// A new name for `ip`, answered until unpublished; none while the service is
  /// unavailable.
  std::optional<std::string> publish(const std::string& ip);
  void unpublish(const std::vector<std::string>& names);

  /// The addresses of `names` that answer within `timeout` (queried at once and again
  /// every 200 ms); a name nobody answers for is missing from the result. Only names
  /// isResolvableLocalName accepts are asked for.
  std::map<std::string, std::string> resolve(const std::vector<std::string>& names,
                                             std::chrono::milliseconds timeout);

 private:
  bool startLocked() REQUIRES(mu_);
  bool available() const REQUIRES(mu_);
  void run() EXCLUDES(mu_);
  void receive(int fd) EXCLUDES(mu_);
  // The outgoing interface is a socket option, set per send.
  void sendToGroups(const std::vector<std::uint8_t>& message) REQUIRES(mu_);

  mutable orv::Mutex mu_;
  std::condition_variable answered_;
  bool started_ GUARDED_BY(mu_) = false;
  bool stopping_ GUARDED_BY(mu_) = false;
  int v4_ GUARDED_BY(mu_) = -1;
  int v6_ GUARDED_BY(mu_) = -1;
  int wake_ GUARDED_BY(mu_) = -1;
  std::vector<unsigned> v4Interfaces_ GUARDED_BY(mu_);  // addresses (network order) joined on
  std::vector<unsigned> v6Interfaces_ GUARDED_BY(mu_);  // interface indexes joined on
  std::map<std::string, std::string> ours_ GUARDED_BY(mu_);  // lower-case name -> ip
  // Lower-case name -> ip, from answers.
  std::map<std::string, std::string> learned_ GUARDED_BY(mu_);
  std::thread thread_ GUARDED_BY(mu_);
};

}  // namespace orv::webrtc::mdns
