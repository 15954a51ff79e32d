// The mDNS responder and resolver on the network: two sockets on port 5353, one thread.
#include "platform/webrtc/mdns/mdns_service.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>

#include "platform/webrtc/mdns/mdns_message.h"

namespace orv::webrtc::mdns {
namespace {

// Larger than any mDNS message we read: RFC 6762 section 17 allows up to 9000 bytes.
constexpr std::size_t kMaxMessage = 9000;
// How often resolve() repeats its question for names still missing, since UDP may lose a query or
// its answer.
constexpr auto kQueryEvery = std::chrono::milliseconds(200);
// Answers learned for names nobody waits for any more are dropped past this many.
constexpr std::size_t kMaxLearned = 256;

// Gives the one spelling used for keys in ours_ and learned_. Each insert, lookup and erase must
// go through it, or names differing only in case would miss each other.
std::string lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Returns a non-blocking UDP socket bound to the mDNS port, or -1, which the rest of the class
// treats as that address family being absent. Non-blocking mode matters to receive(), which reads
// until the queue is empty.
int openSocket(int family) {
  const int fd = ::socket(family, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return -1;
  // Both reuse options must be set before bind, as another mDNS responder on the host may already
  // hold the port.
  const int one = 1;
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  ::setsockopt(fd, SOL_SOCKET, SO_REUSEPORT, &one, sizeof one);
  int bound;
  if (family == AF_INET) {
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_port = htons(kPort);
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    // Loopback lets other sockets on this same host hear what we multicast, so two peers on one
    // machine can resolve each other.
    const unsigned char loop = 1, ttl = 255;
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_LOOP, &loop, sizeof loop);
    ::setsockopt(fd, IPPROTO_IP, IP_MULTICAST_TTL, &ttl, sizeof ttl);
  } else {
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_V6ONLY, &one, sizeof one);
    sockaddr_in6 any{};
    any.sin6_family = AF_INET6;
    any.sin6_port = htons(kPort);
    any.sin6_addr = in6addr_any;
    bound = ::bind(fd, reinterpret_cast<sockaddr*>(&any), sizeof any);
    // The IPv6 options need an int, unlike the unsigned char passed for IPv4 above.
    const int loop = 1, hops = 255;
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_LOOP, &loop, sizeof loop);
    ::setsockopt(fd, IPPROTO_IPV6, IPV6_MULTICAST_HOPS, &hops, sizeof hops);
  }
  if (bound != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

}  // namespace

// Writing to the eventfd wakes the thread out of its endless poll. The descriptors are closed only
// after the join, so the thread never polls or reads a closed one.
MdnsService::~MdnsService() {
  {
    orv::MutexLock lock(mu_);
    stopping_ = true;
    if (wake_ >= 0) {
      const std::uint64_t one = 1;
      [[maybe_unused]] auto n = ::write(wake_, &one, sizeof one);
    }
  }
  if (thread_.joinable()) thread_.join();
  for (int fd : {v4_, v6_, wake_}) {
    if (fd >= 0) ::close(fd);
  }
}

// Opens the sockets and starts the thread on first use; the caller holds mu_. The attempt is made
// once: later calls only report its outcome, so interfaces that appear afterwards are not joined.
bool MdnsService::startLocked() {
  if (started_) return available();
  started_ = true;
  v4_ = openSocket(AF_INET);
  v6_ = openSocket(AF_INET6);
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) == 0) {
    for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
      // An interface may be listed without an address, so the null test comes before the family is
      // read.
      if (i->ifa_addr == nullptr || (i->ifa_flags & IFF_UP) == 0 ||
          (i->ifa_flags & IFF_MULTICAST) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) {
        continue;
      }
      const unsigned index = ::if_nametoindex(i->ifa_name);
      if (i->ifa_addr->sa_family == AF_INET && v4_ >= 0) {
        ip_mreqn join{};
        ::inet_pton(AF_INET, kGroupV4, &join.imr_multiaddr);
        join.imr_address = reinterpret_cast<sockaddr_in*>(i->ifa_addr)->sin_addr;
        join.imr_ifindex = static_cast<int>(index);
        if (::setsockopt(v4_, IPPROTO_IP, IP_ADD_MEMBERSHIP, &join, sizeof join) == 0) {
          // Only interfaces that were joined are recorded, and sendToGroups() sends through these
          // alone. The address stays in network byte order.
          v4Interfaces_.push_back(join.imr_address.s_addr);
        }
      } else if (i->ifa_addr->sa_family == AF_INET6 && v6_ >= 0 &&
                 std::find(v6Interfaces_.begin(), v6Interfaces_.end(), index) ==
                     v6Interfaces_.end()) {
        ipv6_mreq join{};
        ::inet_pton(AF_INET6, kGroupV6, &join.ipv6mr_multiaddr);
        join.ipv6mr_interface = index;
        if (::setsockopt(v6_, IPPROTO_IPV6, IPV6_JOIN_GROUP, &join, sizeof join) == 0) {
          v6Interfaces_.push_back(index);
        }
      }
    }
    ::freeifaddrs(list);
  }
  if (v4_ < 0 && v6_ < 0) return false;
  // The eventfd must exist before the thread starts, because run() copies the descriptor once.
  wake_ = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  thread_ = std::thread([this] { run(); });
  return available();
}

// A family counts only if its socket is open and at least one interface was joined for it.
bool MdnsService::available() const {
  return (v4_ >= 0 && !v4Interfaces_.empty()) || (v6_ >= 0 && !v6Interfaces_.empty());
}

// Starts the service if needed and stores the address under a fresh name. Nothing is announced:
// the name is only given out when a query asks for it.
std::optional<std::string> MdnsService::publish(const std::string& ip) {
  orv::MutexLock lock(mu_);
  if (!startLocked()) return std::nullopt;
  const std::string name = generateLocalName();
  ours_[lower(name)] = ip;
  return name;
}

// Names we do not hold are ignored, and the service is not started for this.
void MdnsService::unpublish(const std::vector<std::string>& names) {
  orv::MutexLock lock(mu_);
  for (const auto& name : names) ours_.erase(lower(name));
}

// Blocks until all acceptable names are known or the timeout ends, and returns what was found,
// possibly only part. The result is keyed by the lower-case name, whatever spelling was passed in.
std::map<std::string, std::string> MdnsService::resolve(const std::vector<std::string>& names,
                                                        std::chrono::milliseconds timeout) {
  std::vector<std::string> wanted;
  for (const auto& name : names) {
    if (isResolvableLocalName(name)) wanted.push_back(lower(name));
  }
  std::map<std::string, std::string> found;
  if (wanted.empty()) return found;
  orv::MutexLock lock(mu_);
  if (!startLocked()) return found;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  auto nextQuery = std::chrono::steady_clock::now();
  for (;;) {
    std::vector<std::string> missing;
    for (const auto& name : wanted) {
      // Answers received earlier count too, so a known name returns at once without a query.
      auto it = learned_.find(name);
      if (it != learned_.end()) {
        found[name] = it->second;
      } else {
        missing.push_back(name);
      }
    }
    const auto now = std::chrono::steady_clock::now();
    // Checked before sending, so a zero timeout returns known names and asks nothing. With 1000 ms
    // and no answer, queries go out at about 0, 200, 400, 600 and 800 ms.
    if (missing.empty() || now >= deadline || stopping_) return found;
    if (now >= nextQuery) {
      for (const auto& name : missing) sendToGroups(encodeQuery(name));
      nextQuery = now + kQueryEvery;
    }
    // Wakes for a new answer, the next query or the deadline, whichever comes first. The loop then
    // looks again, as the answer may have been for another name.
    lock.waitUntil(answered_, std::min(deadline, nextQuery));
  }
}

void MdnsService::run() {
  std::array<pollfd, 3> fds;
  {
    orv::MutexLock lock(mu_);  // the descriptors are set before the thread starts
    // A family without a socket has descriptor -1 here, which poll skips, so one family alone
    // works unchanged.
    fds = {{{wake_, POLLIN, 0}, {v4_, POLLIN, 0}, {v6_, POLLIN, 0}}};
  }
  for (;;) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    // The eventfd is written only by the destructor, so any event on it means stop.
    if (fds[0].revents != 0) return;
    if (fds[1].revents & POLLIN) receive(fds[1].fd);
    if (fds[2].revents & POLLIN) receive(fds[2].fd);
  }
}

// Drains the socket, handling one datagram per pass. Decoding happens before mu_ is taken, and the
// lock is released at the end of each pass, so resolve() and publish() can get in between.
void MdnsService::receive(int fd) {
  std::vector<std::uint8_t> buffer(kMaxMessage);
  for (;;) {
    sockaddr_storage from{};
    socklen_t fromLength = sizeof from;
    const ssize_t n = ::recvfrom(fd, buffer.data(), buffer.size(), 0,
                                 reinterpret_cast<sockaddr*>(&from), &fromLength);
    if (n < 0) return;  // EAGAIN: everything queued is read
    auto message = decodeMessage({buffer.data(), static_cast<std::size_t>(n)});
    if (!message) continue;
    orv::MutexLock lock(mu_);
    if (message->response) {
      // Cleared before the new records go in, so the message just received survives. At 256
      // entries nothing happens; at 257 the table is emptied.
      if (learned_.size() > kMaxLearned) learned_.clear();
      // Stored whether or not anybody waits for the name; each waiting resolve() picks out its
      // own.
      for (const auto& record : message->answers) learned_[lower(record.name)] = record.ip;
      answered_.notify_all();
      continue;
    }
    auto answers = answerQuery(*message, ours_);
    if (!answers) continue;
    const auto response = encodeResponse(*answers);
    const std::uint16_t port = from.ss_family == AF_INET
                                   ? ntohs(reinterpret_cast<sockaddr_in*>(&from)->sin_port)
                                   : ntohs(reinterpret_cast<sockaddr_in6*>(&from)->sin6_port);
    if (port != kPort) {
      // A one-shot querier (RFC 6762 section 6.7) hears only a reply to its own port.
      ::sendto(fd, response.data(), response.size(), 0, reinterpret_cast<sockaddr*>(&from),
               fromLength);
    } else {
      // An ordinary mDNS querier listens on the group, so the reply goes out on all joined
      // interfaces of both families.
      sendToGroups(response);
    }
  }
}

// Sends one copy per joined interface. Callers hold mu_: the outgoing interface is a setting of
// the socket, so another sender between the setsockopt and the sendto could redirect the packet.
// Send errors are ignored, and resolve() simply asks again.
void MdnsService::sendToGroups(const std::vector<std::uint8_t>& message) {
  if (v4_ >= 0) {
    sockaddr_in group{};
    group.sin_family = AF_INET;
    group.sin_port = htons(kPort);
    ::inet_pton(AF_INET, kGroupV4, &group.sin_addr);
    for (unsigned address : v4Interfaces_) {
      in_addr via{address};
      ::setsockopt(v4_, IPPROTO_IP, IP_MULTICAST_IF, &via, sizeof via);
      ::sendto(v4_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group);
    }
  }
  if (v6_ >= 0) {
    for (unsigned index : v6Interfaces_) {
      sockaddr_in6 group{};
      group.sin6_family = AF_INET6;
      group.sin6_port = htons(kPort);
      // ff02::fb is link-local, the same on each link, so the scope id must name the interface
      // meant.
      group.sin6_scope_id = index;
      ::inet_pton(AF_INET6, kGroupV6, &group.sin6_addr);
      ::setsockopt(v6_, IPPROTO_IPV6, IPV6_MULTICAST_IF, &index, sizeof index);
      ::sendto(v6_, message.data(), message.size(), 0, reinterpret_cast<sockaddr*>(&group),
               sizeof group);
    }
  }
}

}  // namespace orv::webrtc::mdns
