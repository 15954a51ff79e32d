// The ICE transport over libnice: agent set-up and teardown on the GLib thread, the
// trampolines libnice calls, and the state the layer above sees.
#include "platform/webrtc/ice/ice_transport.h"

#include <agent.h>
#include <netinet/in.h>

#include <cstring>
#include <utility>

#include "platform/webrtc/sdp/candidate.h"

namespace orv::webrtc::ice {
namespace {

constexpr guint kComponent = 1;        // one component: RTP and RTCP are multiplexed
constexpr guint kTimerSeconds = 1;     // how often a consent check goes out and the state is judged
constexpr char kCandidatePrefix[] = "a=candidate:";

const char* typeName(NiceCandidateType type) {
  switch (type) {
    case NICE_CANDIDATE_TYPE_HOST: return "host";
    case NICE_CANDIDATE_TYPE_SERVER_REFLEXIVE: return "srflx";
    case NICE_CANDIDATE_TYPE_PEER_REFLEXIVE: return "prflx";
    case NICE_CANDIDATE_TYPE_RELAYED: return "relay";
  }
  return "host";
}

std::string addressText(const NiceAddress& address) {
  char text[NICE_ADDRESS_STRING_LEN] = {};
  nice_address_to_string(&address, text);
  return text;
}

std::shared_ptr<IceTransport> live(gpointer data) {
  return static_cast<std::weak_ptr<IceTransport>*>(data)->lock();
}

// The same IP address and port (a datagram's sender against the selected remote).
bool sameAddress(const sockaddr_storage& a, const sockaddr_storage& b) {
  if (a.ss_family != b.ss_family) return false;
  if (a.ss_family == AF_INET) {
    const auto& x = reinterpret_cast<const sockaddr_in&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in&>(b);
    return x.sin_port == y.sin_port && x.sin_addr.s_addr == y.sin_addr.s_addr;
  }
  if (a.ss_family == AF_INET6) {
    const auto& x = reinterpret_cast<const sockaddr_in6&>(a);
    const auto& y = reinterpret_cast<const sockaddr_in6&>(b);
    return x.sin6_port == y.sin6_port &&
           std::memcmp(&x.sin6_addr, &y.sin6_addr, sizeof x.sin6_addr) == 0;
  }
  return false;
}

}  // namespace

// The static trampolines libnice calls; each finds the transport through its weak
// pointer and does nothing when the transport is gone.
struct IceTransport::Callbacks {
  static void gatheringDone(NiceAgent*, guint, gpointer data) {
    if (auto self = live(data)) self->onGatheringDone();
  }
  static void componentState(NiceAgent*, guint, guint, guint state, gpointer data) {
    if (auto self = live(data)) self->onComponentState(state);
  }
  static void selectedPair(NiceAgent*, guint, guint, NiceCandidate* local,
                           NiceCandidate* remote, gpointer data) {
    auto self = live(data);
    if (!self) return;
    sockaddr_storage remoteAddress{};
    nice_address_copy_to_sockaddr(&remote->addr, reinterpret_cast<sockaddr*>(&remoteAddress));
    self->onSelectedPair({typeName(local->type), addressText(local->addr),
                          static_cast<std::uint16_t>(nice_address_get_port(&local->addr)),
                          typeName(remote->type), addressText(remote->addr),
                          static_cast<std::uint16_t>(nice_address_get_port(&remote->addr))},
                         local->priority, remoteAddress);
  }
  static void packet(NiceAgent*, guint, guint, guint length, gchar* bytes, gpointer data) {
    if (auto self = live(data)) {
      self->onPacket({reinterpret_cast<const std::uint8_t*>(bytes), length});
    }
  }
  static gboolean timer(gpointer data) {
    if (auto self = live(data)) self->onTimer();
    return G_SOURCE_CONTINUE;
  }
};

Result<std::shared_ptr<IceTransport>> IceTransport::create(GlibLoop& loop, IceConfig config) {
  std::shared_ptr<IceTransport> transport(new IceTransport(loop, std::move(config)));
  transport->anchor_ = std::make_unique<std::weak_ptr<IceTransport>>(transport);
  Status built;
  loop.run([&] { built = transport->build(); });
  if (built) return *built;
  return transport;
}

IceTransport::IceTransport(GlibLoop& loop, IceConfig config)
    : Transport(nullptr),
      loop_(loop),
      config_(std::move(config)),
      upward_(dispatch::SerialQueue::create("orv.webrtc.ice.received")) {}

IceTransport::~IceTransport() { stop(); }

// Runs on the loop thread.
Status IceTransport::build() {
  const auto addresses = chooseLocalAddresses(interfaceAddresses(), config_.rules);

  NiceAgent* agent = nice_agent_new_full(loop_.context(), NICE_COMPATIBILITY_RFC5245,
                                         NICE_AGENT_OPTION_CONSENT_FRESHNESS);
  g_object_set(agent, "ice-tcp", FALSE, "ice-udp", TRUE, "upnp", FALSE, "controlling-mode",
               config_.controlling ? TRUE : FALSE, nullptr);
  for (const auto& ip : addresses) {
    NiceAddress address;
    nice_address_init(&address);
    if (nice_address_set_from_string(&address, ip.c_str())) {
      nice_agent_add_local_address(agent, &address);
    }
  }
  for (const auto& server : config_.servers) {
    if (server.kind == ServerUrl::Kind::Stun) {
      g_object_set(agent, "stun-server", server.ip.c_str(), "stun-server-port",
                   static_cast<guint>(server.port), nullptr);
      break;
    }
  }
  guint stream = nice_agent_add_stream(agent, 1);
  if (stream == 0) {
    g_object_unref(agent);
    return Error{"ICE: the agent refused a stream"};
  }
  for (const auto& server : config_.servers) {
    if (server.kind != ServerUrl::Kind::Turn) continue;
    nice_agent_set_relay_info(agent, stream, kComponent, server.ip.c_str(), server.port,
                              server.username.c_str(), server.credential.c_str(),
                              server.tcp ? NICE_RELAY_TYPE_TURN_TCP : NICE_RELAY_TYPE_TURN_UDP);
  }
  gchar* ufrag = nullptr;
  gchar* pwd = nullptr;
  nice_agent_get_local_credentials(agent, stream, &ufrag, &pwd);
  consent_ = std::make_unique<ConsentChecks>(ufrag != nullptr ? ufrag : "",
                                             pwd != nullptr ? pwd : "");
  g_free(ufrag);
  g_free(pwd);
  controlling_ = config_.controlling;
  gpointer anchor = anchor_.get();
  g_signal_connect(agent, "candidate-gathering-done", G_CALLBACK(Callbacks::gatheringDone),
                   anchor);
  g_signal_connect(agent, "component-state-changed", G_CALLBACK(Callbacks::componentState),
                   anchor);
  g_signal_connect(agent, "new-selected-pair-full", G_CALLBACK(Callbacks::selectedPair),
                   anchor);
  nice_agent_attach_recv(agent, stream, kComponent, loop_.context(), Callbacks::packet, anchor);
  GSource* timer = g_timeout_source_new_seconds(kTimerSeconds);
  g_source_set_callback(timer, Callbacks::timer, anchor, nullptr);
  guint timerId = g_source_attach(timer, loop_.context());
  g_source_unref(timer);

  orv::MutexLock lock(mutex_);
  agent_ = agent;
  stream_ = stream;
  timer_ = timerId;
  noLocalAddress_ = addresses.empty();
  return std::nullopt;
}

Status IceTransport::gather() {
  Status result;
  loop_.run([&] {
    NiceAgent* agent = agentOnLoop();
    if (agent == nullptr) {
      result = Error{"ICE transport is closed"};
    } else if (noLocalAddress()) {
      // Nothing to gather on (libnice would refuse): a gathering that found nothing.
      onGatheringDone();
    } else if (!nice_agent_gather_candidates(agent, stream_)) {
      result = Error{"ICE: gathering candidates failed"};
    } else {
      changeState(transport::TransportState::Connecting);
    }
  });
  return result;
}

bool IceTransport::waitGathered(std::chrono::milliseconds timeout) {
  orv::MutexLock lock(mutex_);
  lock.waitFor(gatheredChanged_, timeout,
               [this]() REQUIRES(mutex_) { return gathered_ || stopped_; });
  return gathered_ && !stopped_;
}

LocalIce IceTransport::localIce() const {
  LocalIce ice;
  loop_.run([&] {
    NiceAgent* agent = agentOnLoop();
    if (agent == nullptr) return;
    gchar* ufrag = nullptr;
    gchar* pwd = nullptr;
    if (nice_agent_get_local_credentials(agent, stream_, &ufrag, &pwd)) {
      ice.ufrag = ufrag;
      ice.pwd = pwd;
    }
    g_free(ufrag);
    g_free(pwd);
    GSList* candidates = nice_agent_get_local_candidates(agent, stream_, kComponent);
    for (GSList* item = candidates; item != nullptr; item = item->next) {
      auto* candidate = static_cast<NiceCandidate*>(item->data);
      gchar* line = nice_agent_generate_local_candidate_sdp(agent, candidate);
      std::string text = line != nullptr ? line : "";
      g_free(line);
      if (text.starts_with(kCandidatePrefix)) {
        auto parsed =
            sdp::parseCandidate(std::string_view(text).substr(strlen(kCandidatePrefix)));
        if (parsed) ice.candidates.push_back(std::move(parsed.value()));
      }
    }
    g_slist_free_full(candidates, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  });
  return ice;
}

Status IceTransport::setRemote(const std::string& ufrag, const std::string& pwd,
                               const std::vector<sdp::IceCandidate>& candidates) {
  auto accepted = acceptedRemoteCandidates(candidates, config_.rules);
  Status result;
  loop_.run([&] {
    NiceAgent* agent = agentOnLoop();
    if (agent == nullptr) {
      result = Error{"ICE transport is closed"};
      return;
    }
    if (!nice_agent_set_remote_credentials(agent, stream_, ufrag.c_str(), pwd.c_str())) {
      result = Error{"ICE: the remote credentials were refused"};
      return;
    }
    consent_->setRemote(ufrag, pwd);
    GSList* list = nullptr;
    for (const auto& candidate : accepted) {
      std::string line = kCandidatePrefix + sdp::writeCandidate(candidate);
      if (NiceCandidate* parsed =
              nice_agent_parse_remote_candidate_sdp(agent, stream_, line.c_str())) {
        list = g_slist_append(list, parsed);
      }
    }
    // With no candidate the checks still run: the peer may reach us as peer-reflexive.
    if (list != nullptr && nice_agent_set_remote_candidates(agent, stream_, kComponent, list) < 0) {
      result = Error{"ICE: the remote candidates were refused"};
    }
    g_slist_free_full(list, reinterpret_cast<GDestroyNotify>(nice_candidate_free));
  });
  return result;
}

std::optional<SelectedPair> IceTransport::selectedPair() const {
  orv::MutexLock lock(mutex_);
  return pairRefused_ ? std::nullopt : selected_;
}

void IceTransport::stop() {
  bool stopped = false;
  {
    orv::MutexLock lock(mutex_);
    stopped = stopped_;
  }
  // Once torn down, the loop is not needed again: bytes still going up may keep the
  // transport alive past its owner, and past the loop, until their delivery ends.
  if (!stopped) loop_.run([this] { teardown(); });
  gatheredChanged_.notify_all();
  orv::MutexLock lock(upwardMutex_);  // waits for bytes going up right now
  upwardStopped_ = true;
}

// Runs on the loop thread, so no callback of this agent is running meanwhile.
void IceTransport::teardown() {
  NiceAgent* agent = nullptr;
  guint stream = 0;
  guint timer = 0;
  {
    orv::MutexLock lock(mutex_);
    stopped_ = true;
    gatheredCallback_ = nullptr;
    std::swap(agent, agent_);
    stream = stream_;
    std::swap(timer, timer_);
  }
  if (timer != 0) {
    if (GSource* source = g_main_context_find_source_by_id(loop_.context(), timer)) {
      g_source_destroy(source);
    }
  }
  unwatchSelectedSocket();
  if (agent == nullptr) return;
  g_signal_handlers_disconnect_by_data(agent, anchor_.get());
  nice_agent_attach_recv(agent, stream, kComponent, loop_.context(), nullptr, nullptr);
  nice_agent_remove_stream(agent, stream);
  g_object_unref(agent);
  changeState(transport::TransportState::Closed);
}

bool IceTransport::outgoing(std::span<const std::uint8_t> bytes) {
  NiceAgent* agent = nullptr;
  {
    orv::MutexLock lock(mutex_);
    if (agent_ == nullptr || pairRefused_ || !selected_) return false;
    agent = static_cast<NiceAgent*>(g_object_ref(agent_));
  }
  gint sent = nice_agent_send(agent, stream_, kComponent, static_cast<guint>(bytes.size()),
                              reinterpret_cast<const gchar*>(bytes.data()));
  g_object_unref(agent);
  return sent == static_cast<gint>(bytes.size());
}

// libnice emits signals from inside its calls (a component state change from within
// gathering or setting remote candidates), and the handlers take mutex_: so libnice is
// called only on the loop thread, where teardown also runs, and never with mutex_ held.
NiceAgent* IceTransport::agentOnLoop() const {
  orv::MutexLock lock(mutex_);
  return agent_;
}

bool IceTransport::noLocalAddress() const {
  orv::MutexLock lock(mutex_);
  return noLocalAddress_;
}

void IceTransport::onGatheringDone() {
  std::function<void()> callback;
  {
    orv::MutexLock lock(mutex_);
    gathered_ = true;
    callback = std::move(gatheredCallback_);
    gatheredCallback_ = nullptr;
  }
  gatheredChanged_.notify_all();
  if (callback) callback();
}

void IceTransport::onGathered(std::function<void()> callback) {
  orv::MutexLock lock(mutex_);
  gatheredCallback_ = std::move(callback);
}

void IceTransport::setControlling(bool controlling) {
  loop_.run([&] {
    if (NiceAgent* agent = agentOnLoop()) {
      g_object_set(agent, "controlling-mode", controlling ? TRUE : FALSE, nullptr);
      controlling_ = controlling;
    }
  });
}

void IceTransport::onComponentState(unsigned state) {
  {
    orv::MutexLock lock(mutex_);
    componentState_ = state;
  }
  updateState();
}

void IceTransport::onSelectedPair(const SelectedPair& pair, std::uint32_t localPriority,
                                  const sockaddr_storage& remote) {
  {
    orv::MutexLock lock(mutex_);
    selected_ = pair;
    lastHeard_ = std::chrono::steady_clock::now();
    // RFC 8445 leaves pair choice to the agent; the remote filter overrides it, also for
    // the peer-reflexive remotes no candidate list can filter.
    if (!remoteAddressAllowed(pair.remoteAddress, config_.rules)) pairRefused_ = true;
  }
  selectedPriority_ = localPriority;
  selectedRemote_ = remote;
  // The pair's socket is watched from the next timer tick on: libnice is not called
  // back from inside its own signal.
  unwatchSelectedSocket();
  updateState();
}

void IceTransport::onPacket(std::span<const std::uint8_t> bytes) {
  {
    orv::MutexLock lock(mutex_);
    if (pairRefused_ || !selected_) return;
  }
  heardFromPeer();
  upward_->async([weak = weak_from_this(),
                  packet = std::vector<std::uint8_t>(bytes.begin(), bytes.end())] {
    auto self = weak.lock();
    if (!self) return;
    orv::MutexLock lock(self->upwardMutex_);
    if (!self->upwardStopped_) self->deliver(packet);
  });
}

void IceTransport::onTimer() {
  watchSelectedSocket();
  sendConsentCheck();
  updateState();
}

// The selected pair's own socket, where the peer's answers wait before libnice reads
// them; none for a relayed pair, whose answers come wrapped by the TURN server.
void IceTransport::watchSelectedSocket() {
  NiceAgent* agent = agentOnLoop();
  if (agent == nullptr || watched_ != nullptr) return;
  {
    orv::MutexLock lock(mutex_);
    if (!selected_ || pairRefused_) return;
  }
  watched_ = nice_agent_get_selected_socket(agent, stream_, kComponent);
  if (watched_ == nullptr) return;
  watchedFd_ = g_socket_get_fd(watched_);
  loop_.watch(watchedFd_, [this](std::span<const std::uint8_t> datagram,
                                 const sockaddr_storage& from) { onDatagram(datagram, from); });
  orv::MutexLock lock(mutex_);
  consentObserved_ = true;
  lastHeard_ = std::chrono::steady_clock::now();  // the clock starts with the watch
}

void IceTransport::unwatchSelectedSocket() {
  if (watched_ == nullptr) return;
  loop_.unwatch(watchedFd_);
  g_object_unref(watched_);
  watched_ = nullptr;
  watchedFd_ = -1;
  orv::MutexLock lock(mutex_);
  consentObserved_ = false;
}

void IceTransport::sendConsentCheck() {
  NiceAgent* agent = agentOnLoop();
  if (agent == nullptr || watched_ == nullptr) return;
  const auto request = consent_->request(controlling_, selectedPriority_);
  if (!request) return;
  nice_agent_send(agent, stream_, kComponent, static_cast<guint>(request->size()),
                  reinterpret_cast<const gchar*>(request->data()));
}

// A datagram waiting on the watched socket: from the selected remote, an answer to one
// of our checks (consent renewed) or a check of its own shows the peer there.
void IceTransport::onDatagram(std::span<const std::uint8_t> datagram,
                              const sockaddr_storage& from) {
  if (!sameAddress(from, selectedRemote_) || !consent_->fromPeer(datagram)) return;
  heardFromPeer();
}

void IceTransport::heardFromPeer() {
  {
    orv::MutexLock lock(mutex_);
    lastHeard_ = std::chrono::steady_clock::now();
  }
  updateState();
}

// The layer's state from libnice's component state, the pair verdict and the packet
// watch; runs on the loop thread.
void IceTransport::updateState() {
  using transport::TransportState;
  TransportState next = state();
  {
    orv::MutexLock lock(mutex_);
    bool ready = componentState_ == NICE_COMPONENT_STATE_CONNECTED ||
                 componentState_ == NICE_COMPONENT_STATE_READY;
    if (pairRefused_ || componentState_ == NICE_COMPONENT_STATE_FAILED) {
      next = TransportState::Failed;
    } else if (ready && selected_) {
      const bool quiet = consentObserved_ &&
                         std::chrono::steady_clock::now() - lastHeard_ >= kDisconnectedAfter;
      next = quiet ? TransportState::Disconnected : TransportState::Connected;
    }
  }
  if (state() == TransportState::Failed || state() == TransportState::Closed) return;
  changeState(next);
}

}  // namespace orv::webrtc::ice
