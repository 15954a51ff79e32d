// Attribute reads, writes, actions and hit testing on the simulated Accessibility trees.
#include "platform/sim/sim_accessibility.h"

#include <atomic>
#include <chrono>
#include <functional>

#include "platform/sim/sim_input.h"

namespace orv::sim {
namespace {

using desktop::AXElementRef;
using desktop::AXError;
using desktop::AXRead;
using desktop::AXResult;
using desktop::Point;
using desktop::Size;
using namespace desktop;  // the kAXError constants

// A handle on one node, keeping ids and no pointer into the world. A call that touches the tree
// runs gate() first and then does its work under a second lock. The world may change between the
// two, so the work looks the node up again rather than rely on what gate() saw.
class SimElement final : public AXElement, public std::enable_shared_from_this<SimElement> {
 public:
  /// node 0 with a zero instance is the system-wide element; node 0 with a pid is the
  /// application element of a pid that has no process.
  SimElement(std::shared_ptr<World> world, ProcessInstance instance, NodeId node, bool systemWide)
      : world_(std::move(world)), instance_(instance), node_(node), systemWide_(systemWide) {}

  // Answers from the handle alone, without gate(), so it still names the process after that
  // process has ended.
  [[nodiscard]] ProcessInstance process() const override { return instance_; }

  [[nodiscard]] AXRead attribute(std::string_view name) const override {
    if (AXError e = gate()) return {e, {}};
    // A read needs the write lock here because settleWrites() and nextValue() are both handed the
    // mutable state. The order matters: the result is taken before nextValue() replaces the stored
    // value. With AXValue "a" and "b" queued, the first call returns "a" and the second returns
    // "b".
    return world_->write([&](WorldState& s) {
      settleWrites(s, node_);
      AXRead out = read(s, name);
      if (out.ok() && name == "AXValue") nextValue(s);
      return out;
    });
  }

  [[nodiscard]] AXResult<std::vector<AXRead>> attributes(
      std::span<const std::string> names) const override {
    if (AXError e = gate()) return {e, {}};
    return world_->write([&](WorldState& s) {
      settleWrites(s, node_);
      AXResult<std::vector<AXRead>> out;
      // A failing name fills its own slot with the error and the loop goes on, so slots line up
      // with names. AXValue listed twice steps through two queued values within one batch.
      for (const auto& name : names) {
        out.value.push_back(read(s, name));
        if (out.value.back().ok() && name == "AXValue") nextValue(s);
      }
      // Applied once every slot is filled, so this batch still shows the old attributes and the
      // next read shows the new ones. Clearing the map makes the change happen once, and its
      // values have been moved out by then. A single attribute() call does not trigger it.
      if (AXNode* n = s.liveNode(node_); n && !n->afterBatchRead.empty()) {
        for (auto& [attr, value] : n->afterBatchRead) n->attributes[attr] = std::move(value);
        n->afterBatchRead.clear();
      }
      return out;
    });
  }

  [[nodiscard]] AXResult<std::vector<std::string>> attributeNames() const override {
    if (AXError e = gate()) return {e, {}};
    return world_->read([&](const WorldState& s) {
      AXResult<std::vector<std::string>> out;
      // Computed names come first, and a stored attribute is added only if its name is not there
      // yet. AXRole, for one, is in the computed list and may also be stored on the node, but it
      // is reported once.
      for (const auto& name : computedNames(s)) out.value.push_back(name);
      if (const AXNode* n = s.liveNode(node_))
        for (const auto& [name, v] : n->attributes)
          if (std::find(out.value.begin(), out.value.end(), name) == out.value.end())
            out.value.push_back(name);
      return out;
    });
  }

  [[nodiscard]] AXResult<bool> isSettable(std::string_view name) const override {
    if (AXError e = gate()) return {e, false};
    return world_->read([&](const WorldState& s) -> AXResult<bool> {
      const AXNode* n = s.liveNode(node_);
      if (!n) return {kAXErrorAttributeUnsupported, false};
      // An error set for the name wins over its being settable, as it does in read() and write().
      if (auto it = n->errors.find(name); it != n->errors.end()) return {it->second, false};
      if (n->settable.contains(name)) return {kAXErrorSuccess, true};
      // The read only tells an attribute the element lacks from one it has but will not let be
      // written. Other read errors, such as no value, count as having it and give success with
      // false.
      if (read(s, name).error == kAXErrorAttributeUnsupported)
        return {kAXErrorAttributeUnsupported, false};
      return {kAXErrorSuccess, false};
    });
  }

  AXError setAttribute(std::string_view name, const AXValue& value) override {
    if (AXError e = gate()) return e;
    return world_->write([&](WorldState& s) { return write(s, name, value); });
  }

  [[nodiscard]] AXResult<std::vector<std::string>> actionNames() const override {
    if (AXError e = gate()) return {e, {}};
    return world_->write([&](WorldState& s) -> AXResult<std::vector<std::string>> {
      return {kAXErrorSuccess, readActionNames(s, node_)};
    });
  }

  AXError performAction(std::string_view action) override {
    if (AXError e = gate()) return e;
    // The outcome is carried out of the lock so that waiting and activating happen with the world
    // unlocked. Other threads can then use the world while this call sleeps.
    const ActionOutcome outcome = world_->write([&](WorldState& s) -> ActionOutcome {
      const AXNode* n = s.liveNode(node_);
      if (!n || std::find(n->actions.begin(), n->actions.end(), action) == n->actions.end())
        return {kAXErrorActionUnsupported};
      // The raise needs both a window node and AXRaise among the node's actions. It comes in
      // addition to the effects applied on the next line, not in place of them.
      if (action == "AXRaise" && n->window != 0) raiseWindowInApp(s, n->window);
      return applyActionEffects(s, node_, action);
    });
    // The raise and applyActionEffects() have already run at this point, so the caller can get an
    // error for an action that has changed the world.
    if (outcome.hang) {
      world_->clock().sleepFor(messagingTimeout());
      return kAXErrorCannotComplete;
    }
    // With a zero delay the activation is requested before this call returns. Otherwise it is
    // handed to activateLater() and the action returns without waiting for it.
    if (outcome.activate) {
      const auto& [app, after] = *outcome.activate;
      if (after == std::chrono::milliseconds::zero())
        world_->activate(app.pid);
      else
        world_->activateLater(app, after);
    }
    return outcome.error;
  }

  [[nodiscard]] AXRead parameterizedAttribute(std::string_view name,
                                              const AXValue& parameter) const override {
    if (AXError e = gate()) return {e, {}};
    // Tested after gate(), so a dead element reports that it is invalid whatever name is asked
    // for.
    if (name != "AXBoundsForRange") return {kAXErrorParameterizedAttributeUnsupported, {}};
    return world_->write([&](WorldState& s) -> AXRead {
      settleWrites(s, node_);
      const AXNode* n = s.liveNode(node_);
      if (!n) return {kAXErrorInvalidUIElement, {}};
      return boundsForRange(*n, parameter);
    });
  }

  [[nodiscard]] AXResult<AXElementRef> elementAtPosition(float x, float y) const override {
    if (AXError e = gate()) return {e, nullptr};
    const Point p{x, y};
    if (systemWide_) return systemWideElementAt(p);
    return world_->read([&](const WorldState& s) -> AXResult<AXElementRef> {
      // The first shown window of this app that contains the point ends the search, so the result
      // depends on the order of s.windows. Windows of other apps are skipped, not treated as
      // covering: a point under another app's window still finds this app's window.
      for (const SimWindow& w : s.windows) {
        if (!s.shown(w) || !w.bounds.contains(p) || w.pid != instance_.pid) continue;
        const SimApp* owner = s.app(w.pid);
        // A window with no node of its own is answered with its app's root element.
        NodeId hit = w.axNode != 0 ? deepestElementAt(s, w.axNode, p) : owner->root;
        return {kAXErrorSuccess, make(s, hit)};
      }
      return {kAXErrorNoValue, nullptr};
    });
  }

  AXError setMessagingTimeout(float seconds) override {
    // Written as a negated comparison so that NaN is refused along with negative numbers. Zero is
    // accepted and puts the default time-out back. There is no gate() here, so this works without
    // the grant and on a dead element.
    if (!(seconds >= 0)) return kAXErrorIllegalArgument;
    timeout_.store(seconds);
    return kAXErrorSuccess;
  }

  [[nodiscard]] NodeId node() const { return systemWide_ ? 0 : node_; }

  // Compares what the handles stand for, not the objects, since each lookup makes a new one.
  // Differing messaging time-outs do not make two handles unequal. The instance takes part, so a
  // later process with the same pid is not a match.
  [[nodiscard]] bool equals(const AXElement& other) const override {
    const auto* o = dynamic_cast<const SimElement*>(&other);
    return o && o->world_ == world_ && o->instance_ == instance_ && o->node_ == node_ &&
           o->systemWide_ == systemWide_;
  }

  // Leaves out world_ and systemWide_, which equals() does compare. That keeps the rule that equal
  // elements hash alike and costs at most some collisions. The shift puts the pid from bit 40 up,
  // clear of node ids below 2^40.
  [[nodiscard]] std::size_t hash() const override {
    return std::hash<std::uint64_t>{}(instance_.serial * 1000003U ^ node_ ^
                                      (static_cast<std::uint64_t>(instance_.pid) << 40U));
  }

 private:
  // Once AXValue was read, an element with values still to come takes the next one.
  void nextValue(WorldState& s) const {
    // When the queue is empty the last value stays, so later reads keep returning it.
    AXNode* n = s.liveNode(node_);
    if (!n || n->nextValues.empty()) return;
    n->attributes["AXValue"] = std::move(n->nextValues.front());
    n->nextValues.pop_front();
  }

  // The element's messaging time-out, the system's when none was set.
  Clock::Duration messagingTimeout() const {
    float t = timeout_.load();
    // Zero stands for "never set", so both a new handle and one reset with 0 wait the default 6
    // seconds.
    if (t <= 0) t = kDefaultMessagingTimeout;
    return std::chrono::duration_cast<Clock::Duration>(std::chrono::duration<float>(t));
  }

  // The checks every call makes first: grant, liveness, an app that does not answer,
  // the app's per-call latency (a call slower than the messaging time-out gives up at
  // the time-out, as the system's does) and an element whose every call fails.
  AXError gate() const {
    struct Verdict {
      AXError error = kAXErrorSuccess;
      bool hang = false;
      Clock::Duration latency{0};
    };
    // The verdict is gathered under the read lock and any sleeping is done after it is released.
    // The grant is tested first, so it also applies to the system-wide element, which then skips
    // the node and latency checks.
    Verdict v = world_->read([&](const WorldState& s) -> Verdict {
      if (!s.grants.accessibility) return {kAXErrorAPIDisabled, false};
      if (systemWide_) return {};
      const AXNode* n = s.liveNode(node_);
      if (!n) return {kAXErrorInvalidUIElement, false};
      // Used without a null check: the code relies on a live node having a running process.
      const SimApp* app = s.app(instance_);
      return {n->callError, app->unresponsive, app->axLatency};
    });
    // A latency equal to the time-out still gets through. With the default of 6 seconds, a latency
    // of 7 waits 6 and fails, while a latency of 2 waits 2 and goes on. This test comes before the
    // node's own callError, so a time-out hides that error.
    if (v.hang || v.latency > messagingTimeout()) {
      world_->clock().sleepFor(messagingTimeout());
      return kAXErrorCannotComplete;
    }
    if (v.latency > Clock::Duration::zero()) world_->clock().sleepFor(v.latency);
    return v.error;
  }

  // The owner is taken from the node, not from this element, because the system-wide element hands
  // out elements of other processes. The new handle starts without a time-out and does not inherit
  // the one set here.
  AXElementRef make(const WorldState& s, NodeId node) const {
    const AXNode* n = s.liveNode(node);
    if (!n) return nullptr;
    return std::make_shared<SimElement>(world_, n->owner, node, false);
  }

  // Node 0 means "none". That and a node that is no longer live both become kAXErrorNoValue, so a
  // caller never gets success with a null element.
  AXRead elementOr(const WorldState& s, NodeId node) const {
    AXElementRef e = node ? make(s, node) : nullptr;
    if (!e) return {kAXErrorNoValue, {}};
    return {kAXErrorSuccess, AXValue{e}};
  }

  AXValue elements(const WorldState& s, const std::vector<NodeId>& nodes) const {
    AXValue::Array out;
    // Ids without a live node are dropped silently, so the array may be shorter than the list and
    // its indexes need not match.
    for (NodeId id : nodes)
      if (AXElementRef e = make(s, id)) out.emplace_back(e);
    return AXValue{std::move(out)};
  }

  std::vector<NodeId> windowNodes(const WorldState& s) const {
    std::vector<NodeId> out;
    // A window without a node contributes a 0 to this list.
    for (const SimWindow* w : s.appWindows(instance_.pid)) out.push_back(w->axNode);
    return out;
  }

  // Names answered from the world's state rather than stored on the node.
  std::vector<std::string> computedNames(const WorldState& s) const {
    // These lists have to be kept in step with the names read() answers for each kind of element:
    // system-wide, application root, window and everything else. A listed name may still have no
    // value, as AXMenuBar does in an app without a menu bar.
    if (systemWide_) return {"AXRole", "AXFocusedApplication", "AXFocusedUIElement"};
    const AXNode* n = s.liveNode(node_);
    if (!n) return {};
    if (node_ == s.app(instance_)->root)
      return {"AXRole",          "AXTitle",      "AXChildren",         "AXWindows",
              "AXFocusedWindow", "AXMainWindow", "AXFocusedUIElement", "AXMenuBar",
              "AXFrontmost",     "AXHidden"};
    if (n->window != 0)
      return {"AXRole", "AXTitle",   "AXPosition", "AXSize",    "AXMinimized",
              "AXMain", "AXFocused", "AXParent",   "AXChildren"};
    return {"AXRole", "AXParent", "AXChildren", "AXWindow", "AXTopLevelUIElement", "AXFocused"};
  }

  // The first source that knows the name wins: an error set on the node, then live state for the
  // kind of element, then parent and children, then text and scroll area parts, and last the
  // stored attributes. A window's title therefore hides any AXTitle stored on its node.
  AXRead read(const WorldState& s, std::string_view name) const {
    if (systemWide_) {
      const SimApp* focus = s.keyboardFocusApp();
      if (name == "AXRole") return {kAXErrorSuccess, AXValue{std::string("AXSystemWide")}};
      if (name == "AXFocusedApplication") return elementOr(s, focus ? focus->root : 0);
      if (name == "AXFocusedUIElement") return elementOr(s, focus ? focus->focused : 0);
      return {kAXErrorAttributeUnsupported, {}};
    }
    const AXNode* n = s.liveNode(node_);
    if (!n) return {kAXErrorInvalidUIElement, {}};
    if (auto it = n->errors.find(name); it != n->errors.end()) return {it->second, {}};
    const SimApp& app = *s.app(instance_);
    auto found = [](AXValue v) { return AXRead{kAXErrorSuccess, std::move(v)}; };

    if (node_ == app.root) {
      // The root's children are its windows followed by the menu bar. The children list stored on
      // the root node is not used for this.
      if (name == "AXChildren") {
        std::vector<NodeId> kids = windowNodes(s);
        if (app.menuBar) kids.push_back(app.menuBar);
        return found(elements(s, kids));
      }
      if (name == "AXWindows") return found(elements(s, windowNodes(s)));
      // Both names give the app's main window, even when the app is not in front.
      if (name == "AXFocusedWindow" || name == "AXMainWindow") {
        const SimWindow* w = s.mainWindow(instance_.pid);
        return elementOr(s, w ? w->axNode : 0);
      }
      if (name == "AXFocusedUIElement") return elementOr(s, app.focused);
      if (name == "AXMenuBar") return elementOr(s, app.menuBar);
      if (name == "AXFrontmost") return found(AXValue{s.front == instance_.pid});
      if (name == "AXHidden") return found(AXValue{app.info.hidden});
    } else if (n->window != 0) {
      const SimWindow* w = s.window(n->window);
      // If the window is gone, the names below fall through to whatever is stored on the node.
      if (w) {
        const SimWindow* main = s.mainWindow(instance_.pid);
        if (name == "AXTitle") return found(AXValue{w->title});
        if (name == "AXPosition") return found(AXValue{w->bounds.origin});
        if (name == "AXSize") return found(AXValue{w->bounds.size});
        if (name == "AXMinimized") return found(AXValue{w->minimized});
        if (name == "AXMain") return found(AXValue{main == w});
        // Needs the main window and the front app together. The main window of an app behind has
        // AXMain true and AXFocused false.
        if (name == "AXFocused") return found(AXValue{main == w && s.front == instance_.pid});
      }
    } else {
      // Focus is kept per app, so this can be true for an element of an app that is not in front.
      if (name == "AXFocused") return found(AXValue{app.focused == node_});
      if (name == "AXWindow" || name == "AXTopLevelUIElement") {
        // Climbs from the parent to the nearest node that belongs to a window. Reaching the top or
        // a dead ancestor first gives no value.
        for (NodeId up = n->parent; up != 0;) {
          const AXNode* a = s.liveNode(up);
          if (!a) break;
          if (a->window != 0) return elementOr(s, up);
          up = a->parent;
        }
        return {kAXErrorNoValue, {}};
      }
    }
    // A node stored without a parent reports the application element, and only the root itself has
    // none.
    if (name == "AXParent")
      return elementOr(s, n->parent ? n->parent : (node_ == app.root ? 0 : app.root));
    if (name == "AXChildren") {
      // An app that needs manual accessibility shows bare windows until it is switched on.
      if (app.manualAccessibilityGate && !app.manualAccessibility && n->window != 0)
        return found(AXValue{AXValue::Array{}});
      return found(elements(s, n->children));
    }
    if (name == "AXManualAccessibility" && node_ == app.root && app.manualAccessibilityGate)
      return found(AXValue{app.manualAccessibility});
    if (std::optional<AXRead> text = readTextAttribute(*n, name)) return *text;
    if (std::optional<AXRead> part = scrollAreaPart(s, *n, name)) return *part;
    auto it = n->attributes.find(name);
    if (it == n->attributes.end()) return {kAXErrorAttributeUnsupported, {}};
    // A stored null marks an attribute that the element has but that is empty, which is a
    // different answer from one it does not support.
    if (it->second.isNull()) return {kAXErrorNoValue, {}};
    return found(it->second);
  }

  AXError write(WorldState& s, std::string_view name, const AXValue& value) const {
    if (systemWide_) return kAXErrorAttributeUnsupported;
    AXNode* n = s.liveNode(node_);
    if (!n) return kAXErrorInvalidUIElement;
    // Comes before every other rule, so an attribute with an error set cannot be written even if
    // it is settable.
    if (auto it = n->errors.find(name); it != n->errors.end()) return it->second;
    // This switch works without being listed as settable, but only on the root of an app that has
    // the gate. Elsewhere the name is treated like any other.
    if (SimApp& gated = *s.app(instance_.pid);
        name == "AXManualAccessibility" && node_ == gated.root && gated.manualAccessibilityGate) {
      if (!value.is<bool>()) return kAXErrorIllegalArgument;
      gated.manualAccessibility = *value.get<bool>();
      return kAXErrorSuccess;
    }
    // Gets the first say over ordinary writes. An empty result means that the normal rules below
    // apply.
    if (std::optional<AXError> knobbed = writeWithKnobs(s, node_, name, value)) return *knobbed;
    // As in isSettable(), read() tells the two refusals apart: a name the element lacks is
    // unsupported, and one that is present but fixed is an illegal argument.
    if (!n->settable.contains(name)) {
      return read(s, name).error == kAXErrorAttributeUnsupported ? kAXErrorAttributeUnsupported
                                                                 : kAXErrorIllegalArgument;
    }
    SimApp& app = *s.app(instance_.pid);
    // Window attributes are written to the SimWindow, where read() takes them from, and not to the
    // node. A name not handled in this block goes on to the stored attributes.
    if (n->window != 0) {
      SimWindow* w = s.window(n->window);
      if (!w) return kAXErrorInvalidUIElement;
      if (name == "AXPosition") {
        if (!value.is<Point>()) return kAXErrorIllegalArgument;
        w->bounds.origin = *value.get<Point>();
        return kAXErrorSuccess;
      }
      if (name == "AXSize") {
        if (!value.is<Size>()) return kAXErrorIllegalArgument;
        w->bounds.size = *value.get<Size>();
        return kAXErrorSuccess;
      }
      if (name == "AXMinimized") {
        if (!value.is<bool>()) return kAXErrorIllegalArgument;
        w->minimized = *value.get<bool>();
        return kAXErrorSuccess;
      }
      if (name == "AXMain" || name == "AXFocused") {
        if (!value.is<bool>()) return kAXErrorIllegalArgument;
        // Writing false succeeds and changes nothing, since a window loses its place only when
        // another is raised.
        if (*value.get<bool>()) raiseWindowInApp(s, n->window);
        return kAXErrorSuccess;
      }
    }
    if (name == "AXFocused") {
      if (!value.is<bool>()) return kAXErrorIllegalArgument;
      // False clears the focus only if this element holds it, so it cannot take the focus away
      // from another element.
      if (*value.get<bool>())
        app.focused = node_;
      else if (app.focused == node_)
        app.focused = 0;
      return kAXErrorSuccess;
    }
    // A stored value keeps its type: text cannot become a boolean, though one kind of number may
    // replace another. An absent or null value has no type to keep and accepts anything.
    auto old = n->attributes.find(name);
    if (old != n->attributes.end() && !old->second.isNull() &&
        old->second.v.index() != value.v.index() && !(old->second.isNumber() && value.isNumber()))
      return kAXErrorIllegalArgument;
    n->attributes[std::string(name)] = value;
    return kAXErrorSuccess;
  }

  // A scroll area's bars are its children of role AXScrollBar, told apart by their
  // AXOrientation; its contents are its other children.
  std::optional<AXRead> scrollAreaPart(const WorldState& s, const AXNode& n,
                                       std::string_view name) const {
    // An empty result means "not a scroll area part", and read() then goes on to the stored
    // attributes.
    auto role = n.attributes.find("AXRole");
    if (role == n.attributes.end() || !(role->second == AXValue{std::string("AXScrollArea")}))
      return std::nullopt;
    // A null orientation matches any scroll bar. A bar that has no AXOrientation is therefore
    // found under neither bar name, yet is still kept out of AXContents.
    const auto isBar = [&](NodeId id, const char* orientation) {
      const AXNode* c = s.liveNode(id);
      if (!c) return false;
      auto r = c->attributes.find("AXRole");
      auto o = c->attributes.find("AXOrientation");
      const bool bar = r != c->attributes.end() && r->second == AXValue{std::string("AXScrollBar")};
      return bar && (orientation == nullptr ||
                     (o != c->attributes.end() && o->second == AXValue{std::string(orientation)}));
    };
    if (name == "AXVerticalScrollBar" || name == "AXHorizontalScrollBar") {
      const char* orientation =
          name == "AXVerticalScrollBar" ? "AXVerticalOrientation" : "AXHorizontalOrientation";
      for (NodeId id : n.children)
        if (isBar(id, orientation)) return elementOr(s, id);
      // A scroll area without the bar has no value for it, rather than not supporting the
      // attribute.
      return AXRead{kAXErrorNoValue, {}};
    }
    if (name == "AXContents") {
      std::vector<NodeId> contents;
      for (NodeId id : n.children)
        if (!isBar(id, nullptr)) contents.push_back(id);
      return AXRead{kAXErrorSuccess, elements(s, contents)};
    }
    return std::nullopt;
  }

  // The system-wide hit test asks the app under the point, which answers as slowly as
  // it answers anything, or not at all.
  AXResult<AXElementRef> systemWideElementAt(Point p) const {
    const SystemWideHit hit = world_->read([&](const WorldState& s) { return systemWideHit(s, p); });
    // With nothing under the point there is no app to wait for, so the error returns at once.
    if (hit.node == 0) return {hit.error, nullptr};
    // The limit is the time-out of this system-wide element. One set on an element of the app that
    // was hit plays no part.
    if (hit.hang || hit.latency > messagingTimeout()) {
      world_->clock().sleepFor(messagingTimeout());
      return {kAXErrorCannotComplete, nullptr};
    }
    if (hit.latency > Clock::Duration::zero()) world_->clock().sleepFor(hit.latency);
    // The node is looked up again because it may have gone while the call slept, in which case the
    // answer is no value.
    return world_->read([&](const WorldState& s) -> AXResult<AXElementRef> {
      AXElementRef element = make(s, hit.node);
      if (!element) return {kAXErrorNoValue, nullptr};
      return {kAXErrorSuccess, std::move(element)};
    });
  }

  std::shared_ptr<World> world_;
  // Carries a serial besides the pid, which is what keeps an old handle dead when the pid is used
  // again.
  ProcessInstance instance_;
  NodeId node_;
  bool systemWide_;
  // Atomic because it is set and read outside the world's lock, possibly from different threads.
  // Zero means not set.
  std::atomic<float> timeout_{0};
};

}  // namespace

// Returns an element for any pid, even one with no process. Such an element has serial 0 and node
// 0, and its calls fail with kAXErrorInvalidUIElement instead of the lookup returning null.
AXElementRef SimAccessibility::applicationElement(pid_t pid) {
  return world_->read([&](const WorldState& s) -> AXElementRef {
    if (const SimApp* app = s.app(pid))
      return std::make_shared<SimElement>(world_, app->info.instance, app->root, false);
    // No process has the pid: an element that no node can match.
    return std::make_shared<SimElement>(world_, ProcessInstance{pid, 0}, 0, false);
  });
}

AXElementRef SimAccessibility::systemWideElement() {
  return std::make_shared<SimElement>(world_, ProcessInstance{}, 0, true);
}

// Unlike applicationElement(), returns null when the node is not live. The owner recorded on the
// node becomes the handle's process.
AXElementRef SimAccessibility::element(NodeId node) const {
  return world_->read([&](const WorldState& s) -> AXElementRef {
    const AXNode* n = s.liveNode(node);
    if (!n) return nullptr;
    return std::make_shared<SimElement>(world_, n->owner, node, false);
  });
}

// The pointer form of the cast gives null for another kind of element, which becomes 0, instead of
// throwing. The element of a pid without a process also gives 0.
NodeId nodeOfElement(const desktop::AXElement& element) {
  const auto* sim = dynamic_cast<const SimElement*>(&element);
  return sim ? sim->node() : 0;
}

}  // namespace orv::sim
