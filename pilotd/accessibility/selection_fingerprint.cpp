// Selection fingerprints and the rules that compare them.
#include "pilotd/accessibility/selection_fingerprint.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <functional>

#include "base/text/text.h"
#include "pilotd/accessibility/snapshot_text.h"
#include "pilotd/core/ax_attr.h"
#include "pilotd/core/display_info.h"

namespace pilotd {

namespace {

using orv::desktop::AXElementRef;
using orv::desktop::AXValue;
using namespace std::chrono_literals;

// Reads of described elements and of the application element are kept short, so a hung
// app cannot hold the op (and its app's lock) long.
constexpr float kDescribeTimeout = 0.25F;
// Set on each ancestor that selectionContainer visits, before its role and parent are read.
constexpr float kAncestorTimeout = 0.5F;
// Counted in grapheme clusters. A change beyond this point leaves the hash, and so the
// fingerprint, as it was.
constexpr std::size_t kHashedCharacters = 256;
// A list's full count is still written in front, so a member added past the 20th shows, but
// swapping the 21st for another does not.
constexpr std::size_t kListMembers = 20;
constexpr int kContainerAncestors = 3;
// The probe's samples: how many at least and at most, and the pause between two.
constexpr std::int64_t kProbeMinSamples = 2;
// Five samples mean four pauses, so the probe sleeps for 400 ms at most, on top of the time its
// reads take.
constexpr std::int64_t kProbeMaxSamples = 5;
constexpr auto kProbeGap = 100ms;

// Two different texts may share a hash, in which case a change between them goes unnoticed.
std::string textHash(std::string_view s) {
  return std::to_string(std::hash<std::string>{}(orv::text::graphemePrefix(s, kHashedCharacters)));
}

// Integers and whole doubles give the same text: 42 and 42.0 are both "42".
std::string numberText(double d) {
  // The bound keeps the cast to long long in range. NaN fails the first test and infinity the
  // second, so neither reaches the cast.
  if (d == std::floor(d) && std::abs(d) < 1e15) return std::to_string(static_cast<long long>(d));
  // The shortest round-trip form of a double takes at most 24 characters, so 32 is enough.
  char buf[32];
  const auto [end, ec] = std::to_chars(buf, buf + sizeof buf, d);
  return ec == std::errc() ? std::string(buf, end) : std::string("?");
}

// Gives "" when the role can't be read or isn't a string. That matches no container role, so
// selectionContainer simply climbs on.
std::string roleOf(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> role = axAttr(el, "AXRole");
  const std::string* s = role ? role->get<std::string>() : nullptr;
  return s ? *s : std::string();
}

// A failed read, a value of another type and a null reference all come back as null, so callers
// need a single check. The reference is copied out because e points into the local value.
AXElementRef elementAttr(const orv::desktop::AXElement& el, std::string_view name) {
  const std::optional<AXValue> value = axAttr(el, name);
  const AXElementRef* e = value ? value->get<AXElementRef>() : nullptr;
  return e ? *e : nullptr;
}

long long rounded(double v) { return std::llround(v); }

std::vector<AXElementRef> elementList(const AXElementRef& container, std::string_view name) {
  std::vector<AXElementRef> out;
  const std::optional<AXValue> value = axAttr(*container, name);
  const AXValue::Array* list = value ? value->get<AXValue::Array>() : nullptr;
  if (!list) return out;
  for (const AXValue& member : *list) {
    const AXElementRef* e = member.get<AXElementRef>();
    // One member that is not an element voids the whole list, so callers get either every member
    // or none.
    if (!e || !*e) return {};
    out.push_back(*e);
  }
  return out;
}

AXElementRef focusedElement(orv::desktop::Accessibility& accessibility,
                            const orv::desktop::ProcessInstance& app) {
  const AXElementRef appElement = applicationElement(accessibility, app);
  if (!appElement) return nullptr;
  appElement->setMessagingTimeout(kDescribeTimeout);
  return elementAttr(*appElement, "AXFocusedUIElement");
}

// The identities a sample sees, as CFHash numbers joined by ",": the app's focused
// element, then the first 20 of the container's selected rows and of its selected
// children. Descriptors may stay alike while the elements behind them are replaced;
// the identities tell.
std::string identities(orv::desktop::Accessibility& accessibility, const AXElementRef& container,
                       const orv::desktop::ProcessInstance& app) {
  // Nothing marks which source a hash came from, and an element that is both a selected row and a
  // selected child appears twice. That is enough here, as the text is only compared with that of
  // other samples. If nothing can be read the text is empty, which counts as an identity like any
  // other.
  std::vector<std::size_t> hashes;
  if (const AXElementRef focused = focusedElement(accessibility, app))
    hashes.push_back(focused->hash());
  if (container) {
    for (const char* name : {"AXSelectedRows", "AXSelectedChildren"}) {
      const std::vector<AXElementRef> members = elementList(container, name);
      for (std::size_t i = 0; i < std::min(members.size(), kListMembers); ++i)
        hashes.push_back(members[i]->hash());
    }
  }
  std::string out;
  for (const std::size_t h : hashes) out += (out.empty() ? "" : ",") + std::to_string(h);
  return out;
}

}  // namespace

bool isSelectionContainerRole(std::string_view role) {
  return role == "AXTable" || role == "AXOutline" || role == "AXList" || role == "AXBrowser" ||
         role == "AXTabGroup";
}

std::string_view rawValue(SelectOutcome outcome) {
  switch (outcome) {
    case SelectOutcome::changed:
      return "changed";
    case SelectOutcome::alreadySelected:
      return "already_selected";
    case SelectOutcome::ignored:
      return "ignored";
  }
  // Reached only by a value outside the enumerators. Leaving out a default case lets the compiler
  // warn when a new enumerator is not handled.
  return "";
}

// Runs rawValue backwards, so the texts are written in one place. A new outcome must also be added
// to the list below, or its text will not be recognized.
std::optional<SelectOutcome> selectOutcomeNamed(std::string_view raw) {
  for (SelectOutcome o :
       {SelectOutcome::changed, SelectOutcome::alreadySelected, SelectOutcome::ignored})
    if (rawValue(o) == raw) return o;
  return std::nullopt;
}

std::string fingerprintValue(const std::optional<AXValue>& value) {
  if (!value || value->isNull()) return "-";
  if (const AXElementRef* e = value->get<AXElementRef>()) return *e ? axDescriptor(*e) : "-";
  if (const std::string* s = value->get<std::string>()) return "s" + textHash(*s);
  // true and the number 1 both give "n1", so an attribute that only switches between those types
  // doesn't count as changed.
  if (const bool* b = value->get<bool>()) return *b ? "n1" : "n0";
  if (value->isNumber()) return "n" + numberText(value->number());
  if (const AXValue::Array* list = value->get<AXValue::Array>()) {
    // Three true values give "a3:n1;n1;n1". An empty list gives "a0:", which stays distinct from
    // the "-" of a missing value.
    std::string out = "a" + std::to_string(list->size()) + ":";
    for (std::size_t i = 0; i < std::min(list->size(), kListMembers); ++i) {
      if (i > 0) out += ";";
      out += fingerprintValue((*list)[i]);
    }
    return out;
  }
  return "?";
}

// The element must not be null. Callers that may hold a null reference check first, as
// fingerprintValue does.
std::string axDescriptor(const AXElementRef& element) {
  element->setMessagingTimeout(kDescribeTimeout);
  std::string frame = "-";
  if (const std::optional<orv::desktop::Rect> f = axFrame(*element)) {
    // Rounding to whole units hides sub-pixel jitter: an x of 9.6 and one of 10.4 both read 10.
    frame = std::to_string(rounded(f->origin.x)) + "," + std::to_string(rounded(f->origin.y)) +
            "," + std::to_string(rounded(f->size.width)) + "," +
            std::to_string(rounded(f->size.height));
  }
  const std::optional<AXValue> title = axAttr(*element, "AXTitle");
  const std::string* t = title ? title->get<std::string>() : nullptr;
  return safeRole(roleOf(*element)) + "@" + frame + "#" + (t ? textHash(*t) : std::string("-"));
}

AXElementRef selectionContainer(const AXElementRef& element) {
  const AXElementRef parent = elementAttr(*element, "AXParent");
  AXElementRef up = parent;
  // For a cell in a row in a table, the first turn rejects the row and the second returns the
  // table. A table that is only the fourth ancestor is not reached, and the direct parent is
  // returned instead.
  for (int i = 0; i < kContainerAncestors && up; ++i) {
    up->setMessagingTimeout(kAncestorTimeout);
    if (isSelectionContainerRole(roleOf(*up))) return up;
    up = elementAttr(*up, "AXParent");
  }
  return parent;
}

Fingerprint selectionFingerprint(orv::desktop::Accessibility& accessibility,
                                 const AXElementRef& element, const AXElementRef& container,
                                 const orv::desktop::ProcessInstance& app) {
  Fingerprint out;
  out["sel"] = fingerprintValue(axAttr(*element, "AXSelected"));
  // Without a container these two keys are absent. With one they are present even if unreadable,
  // as "-". volatileKeys treats a key that appears or goes as a difference.
  if (container) {
    out["rows"] = fingerprintValue(axAttr(*container, "AXSelectedRows"));
    out["kids"] = fingerprintValue(axAttr(*container, "AXSelectedChildren"));
  }
  std::optional<AXValue> focus;
  if (const AXElementRef appElement = applicationElement(accessibility, app)) {
    appElement->setMessagingTimeout(kDescribeTimeout);
    focus = axAttr(*appElement, "AXFocusedUIElement");
  }
  // Written even when there is no application element, so this key is in every sample.
  out["focus"] = fingerprintValue(focus);
  if (const AXElementRef window = elementAttr(*element, "AXWindow"))
    out["title"] = fingerprintValue(axAttr(*window, "AXTitle"));
  return out;
}

std::set<std::string> volatileKeys(const Fingerprint& a, const Fingerprint& b) {
  std::set<std::string> out;
  for (const auto& [key, text] : a) {
    auto it = b.find(key);
    if (it == b.end() || it->second != text) out.insert(key);
  }
  // The first loop walks only a's keys, so those found in b alone need this second pass.
  for (const auto& [key, text] : b)
    if (!a.contains(key)) out.insert(key);
  return out;
}

std::vector<std::string> changedKeys(const std::vector<Fingerprint>& baseline,
                                     const Fingerprint& after) {
  std::vector<std::string> out;
  if (baseline.empty()) {
    for (const auto& [key, text] : after) out.push_back(key);
    return out;
  }
  std::set<std::string> unsteady;
  // Neighbours are compared, not just the first and last sample: titles t1, t2, t1 would look
  // steady from the ends alone.
  for (std::size_t i = 1; i < baseline.size(); ++i)
    unsteady.merge(volatileKeys(baseline[i - 1], baseline[i]));
  for (const std::string& key : volatileKeys(baseline.back(), after))
    if (!unsteady.contains(key)) out.push_back(key);
  return out;  // a std::set walk: ascending already
}

SelectOutcome selectOutcome(const std::vector<std::string>& changed, bool wasSelected) {
  // A change wins over wasSelected, so an element that was selected already still reports changed
  // if anything around it moved.
  if (!changed.empty()) return SelectOutcome::changed;
  return wasSelected ? SelectOutcome::alreadySelected : SelectOutcome::ignored;
}

bool isSelectedNow(const AXElementRef& element, const AXElementRef& container) {
  const std::optional<AXValue> selected = axAttr(*element, "AXSelected");
  // A value of false does not settle the matter: the container's lists are still searched.
  if (selected && selected->is<bool>() && *selected->get<bool>()) return true;
  if (!container) return false;
  for (const char* name : {"AXSelectedRows", "AXSelectedChildren"}) {
    // Walks the whole list, without the limit of 20 used for fingerprints, and compares with
    // equals because the same element may arrive as a different object.
    for (const AXElementRef& member : elementList(container, name))
      if (member->equals(*element)) return true;
  }
  return false;
}

orv::json::Value selectionFingerprintProbe(orv::desktop::Accessibility& accessibility,
                                           orv::desktop::Clock& clock,
                                           const AXElementRef& element,
                                           const orv::desktop::ProcessInstance& app,
                                           std::int64_t n) {
  // Found once, so all samples look at the same container even if the element is moved meanwhile.
  const AXElementRef container = selectionContainer(element);
  const std::int64_t samples = std::clamp(n, kProbeMinSamples, kProbeMaxSamples);
  std::vector<Fingerprint> fingerprints;
  std::set<std::string> identityTexts;
  for (std::int64_t i = 0; i < samples; ++i) {
    // No pause before the first sample, so three samples take two gaps, 200 ms.
    if (i > 0) clock.sleepFor(kProbeGap);
    fingerprints.push_back(selectionFingerprint(accessibility, element, container, app));
    identityTexts.insert(identities(accessibility, container, app));
  }
  std::set<std::string> unsteady;
  for (std::size_t i = 1; i < fingerprints.size(); ++i)
    unsteady.merge(volatileKeys(fingerprints[i - 1], fingerprints[i]));
  orv::json::Value keys = orv::json::Value::array();
  // front() is valid because the clamp guarantees two samples. A key that first appears later is
  // missing here but is listed as volatile.
  for (const auto& [key, text] : fingerprints.front()) keys.push_back(key);
  return {{"samples", samples},
          {"keys", keys},
          {"volatile", std::vector<std::string>(unsteady.begin(), unsteady.end())},
          {"ax_identity_stable", identityTexts.size() == 1},
          {"container_role", container ? safeRole(roleOf(*container)) : std::string()}};
}

// Fits SelectOutcome::ignored only; with alreadySelected nothing changed either, but the element
// is in the wanted state.
std::string selectIgnoredText(std::string_view ref, std::string_view role) {
  return std::string(ref) + " (" + safeRole(role) +
         "): the app ignored the selection; nothing changed (common in Catalyst/iOS-style "
         "lists). Nothing else was tried. Try the same command in the app's menu bar "
         "(ax_snapshot with include_menubar, then ax_press its menu item), another control "
         "that does it, or ask the user to do this step.";
}

}  // namespace pilotd
