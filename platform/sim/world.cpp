// Lookups on the simulated desktop's state, app activation and termination.
#include "platform/sim/world.h"

#include <algorithm>

namespace orv::sim {
namespace {

// Moves the app's normal (layer 0) windows in front of every other normal window,
// keeping their own order; windows of higher layers (Dock, menu bar) stay above.
void raiseAppWindows(WorldState& s, pid_t pid) {
  // Splits the list in two passes that keep relative order, then joins it again. With layers 25, 0
  // (A), 0 (B), -1 front to back, raising B gives 25, B, A, -1.
  std::vector<SimWindow> raised;
  std::vector<SimWindow> rest;
  // Each window is moved out here, so s.windows holds only moved-from entries until the last line
  // assigns the rebuilt list.
  for (auto& w : s.windows) (w.pid == pid && w.layer == 0 ? raised : rest).push_back(std::move(w));
  // The first window at layer 0 or below marks where the raised ones go, which relies on higher
  // layers coming first in the list. With no such window they go at the end.
  auto at = std::find_if(rest.begin(), rest.end(), [](const SimWindow& w) { return w.layer <= 0; });
  rest.insert(at, std::make_move_iterator(raised.begin()), std::make_move_iterator(raised.end()));
  s.windows = std::move(rest);
}

}  // namespace

// Ended apps keep their entry and their pid may be reused, so the search skips terminated entries
// instead of stopping at the first pid match. The pointer leads into `apps`, so use it only while
// the world's lock is held.
const SimApp* WorldState::app(pid_t pid) const {
  for (const auto& a : apps)
    if (a.info.pid() == pid && !a.info.terminated) return &a;
  return nullptr;
}

SimApp* WorldState::app(pid_t pid) {
  return const_cast<SimApp*>(static_cast<const WorldState*>(this)->app(pid));
}

const SimApp* WorldState::app(const ProcessInstance& instance) const {
  const SimApp* a = app(instance.pid);
  // The pid alone could belong to a later process, so the whole instance must match.
  return a && a->info.instance == instance ? a : nullptr;
}

desktop::RunningApp WorldState::appInfo(const SimApp& a) const {
  desktop::RunningApp info = a.info;
  // The flag is set on the copy only. An ended app stays inactive even if a new process with its
  // pid is now in front.
  info.active = !info.terminated && front == info.pid();
  return info;
}

const SimWindow* WorldState::window(WindowId number) const {
  for (const auto& w : windows)
    if (w.number == number) return &w;
  return nullptr;
}

SimWindow* WorldState::window(WindowId number) {
  return const_cast<SimWindow*>(static_cast<const WorldState*>(this)->window(number));
}

bool WorldState::shown(const SimWindow& w) const {
  const SimApp* owner = app(w.pid);
  // A window with an appearance time stays unshown when the state has no clock.
  if (w.appearsAt && (clock == nullptr || clock->now() < *w.appearsAt)) return false;
  // Panels are decided before the owner is looked at, because their process need not be an app of
  // the world and `owner` may then be null.
  if (w.panelOwner) return w.onScreen && !w.minimized;
  return owner && !owner->info.hidden && w.onScreen && !w.minimized;
}

const AXNode* WorldState::liveNode(NodeId id) const {
  auto it = nodes.find(id);
  // The lookup by process instance keeps a node from passing to a new process that reuses the pid.
  if (it == nodes.end() || !app(it->second.owner)) return nullptr;
  return &it->second;
}

AXNode* WorldState::liveNode(NodeId id) {
  return const_cast<AXNode*>(static_cast<const WorldState*>(this)->liveNode(id));
}

std::vector<const SimWindow*> WorldState::appWindows(pid_t pid) const {
  std::vector<const SimWindow*> out;
  for (const auto& w : windows)
    if (w.pid == pid && w.axNode != 0) out.push_back(&w);
  return out;
}

const SimWindow* WorldState::mainWindow(pid_t pid) const {
  for (const SimWindow* w : appWindows(pid))
    if (shown(*w)) return w;
  return nullptr;
}

const AXNode* WorldState::webArea(const SimWindow& w) const {
  std::vector<NodeId> queue;
  if (w.axNode != 0) queue.push_back(w.axNode);
  // The vector serves as the breadth-first queue. It is walked by index because the insert below
  // can reallocate it. Visited nodes are not recorded, so the children must form a tree without
  // cycles.
  for (std::size_t i = 0; i < queue.size(); ++i) {
    const AXNode* node = liveNode(queue[i]);
    // A missing or ended node is skipped together with everything below it.
    if (node == nullptr) continue;
    const auto role = node->attributes.find("AXRole");
    if (role != node->attributes.end() && role->second.get<std::string>() &&
        *role->second.get<std::string>() == "AXWebArea")
      return node;
    queue.insert(queue.end(), node->children.begin(), node->children.end());
  }
  return nullptr;
}

AXNode* WorldState::webArea(const SimWindow& w) {
  return const_cast<AXNode*>(static_cast<const WorldState*>(this)->webArea(w));
}

bool WorldState::screenLocked() const {
  // No session, a missing key and a value that is not a boolean all count as unlocked.
  if (!session) return false;
  const json::Value* locked = json::find(*session, "CGSSessionScreenIsLocked");
  return locked && locked->is_boolean() && locked->get<bool>();
}

const SimApp* WorldState::keyboardFocusApp() const {
  // `terminate` leaves keyboardFocus as it is, so a pid without a live app falls back to the front
  // app here.
  if (keyboardFocus != 0)
    if (const SimApp* a = app(keyboardFocus)) return a;
  return app(front);
}

bool World::activate(pid_t pid) {
  // The state changes under the lock and hands back a copy of the app's info, so the observers can
  // run after the lock is released. An empty result means nothing changed. An app already in front
  // is announced again.
  std::optional<desktop::RunningApp> activated = write([&](WorldState& s) {
    std::optional<desktop::RunningApp> info;
    const SimApp* a = s.app(pid);
    if (!a || a->info.activationPolicy == desktop::ActivationPolicy::prohibited) return info;
    s.front = pid;
    s.keyboardFocus = 0;
    // An activated app comes back from hiding and its windows move to the front.
    s.app(pid)->info.hidden = false;
    raiseAppWindows(s, pid);
    // Taken after `front` is set, so the observers see the app as active.
    info = s.appInfo(*a);
    return info;
  });
  if (!activated) return false;
  for (const auto& observer : observersOf(&World::observers_)) observer(*activated);
  return true;
}

bool World::terminate(pid_t pid) {
  std::optional<desktop::RunningApp> ended = write([&](WorldState& s) {
    std::optional<desktop::RunningApp> info;
    SimApp* a = s.app(pid);
    if (!a) return info;
    // Marking the entry instead of erasing it keeps `a` valid for the steps below.
    a->info.terminated = true;
    std::erase_if(s.windows, [&](const SimWindow& w) { return w.pid == pid; });
    // Nodes go by process instance, while the windows above go by pid.
    std::erase_if(s.nodes,
                  [&](const auto& entry) { return entry.second.owner == a->info.instance; });
    if (s.front == pid) s.front = 0;
    info = s.appInfo(*a);
    return info;
  });
  if (!ended) return false;
  for (const auto& observer : observersOf(&World::terminationObservers_)) observer(*ended);
  return true;
}

std::vector<World::Observer> World::observersOf(const Observers World::*table) {
  MutexLock hold(observersMu_);
  std::vector<Observer> out;
  // The copy lets an observer add or remove observers while it is being called. They are called in
  // token order, which is the order of registration.
  for (const auto& [token, observer] : this->*table) out.push_back(observer);
  return out;
}

void World::activateLater(const ProcessInstance& app, desktop::Clock::Duration after) {
  timers_.at(clock_.now() + after, [this, app] {
    // The instance is checked when the timer fires, since `activate` looks only at the pid, which
    // another process may have by then. The read ends before `activate` takes the same lock.
    if (read([&](const WorldState& s) { return s.app(app) != nullptr; })) activate(app.pid);
  });
}

desktop::Workspace::ObserverToken World::addActivationObserver(
    desktop::Workspace::ActivationObserver observer) {
  MutexLock hold(observersMu_);
  // Both observer tables draw from this counter, so a token is never shared between them.
  const auto token = nextToken_++;
  observers_.emplace(token, std::move(observer));
  return token;
}

void World::removeActivationObserver(desktop::Workspace::ObserverToken token) {
  MutexLock hold(observersMu_);
  observers_.erase(token);
}

desktop::Workspace::ObserverToken World::addTerminationObserver(
    desktop::Workspace::TerminationObserver observer) {
  MutexLock hold(observersMu_);
  const auto token = nextToken_++;
  terminationObservers_.emplace(token, std::move(observer));
  return token;
}

void World::removeTerminationObserver(desktop::Workspace::ObserverToken token) {
  MutexLock hold(observersMu_);
  terminationObservers_.erase(token);
}

void World::setPanelSink(PanelSink sink) {
  MutexLock hold(observersMu_);
  panelSink_ = std::move(sink);
}

void World::tellPanels(const PanelNotice& notice) {
  PanelSink sink;
  {
    MutexLock hold(observersMu_);
    // Copied so that the sink runs without observersMu_ held and may itself call `setPanelSink`.
    sink = panelSink_;
  }
  if (sink) sink(notice);
}

}  // namespace orv::sim
