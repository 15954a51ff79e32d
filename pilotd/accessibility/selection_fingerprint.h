// Fingerprints of the selection state around an element, and what a change between
// them means. ax_select writes a selection, then compares fingerprints taken before and
// after: apps (Catalyst and iOS-style lists in particular) often accept a selection write
// and ignore it, and that must be reported rather than claimed as done.
//
// A fingerprint is a dictionary of short texts ("sel", "rows", "kids", "focus",
// "title"); hashes in it are only stable within the process, and fingerprints never
// leave the op. Keys that change between the two samples taken before the write (a
// clock in a window title, a moving focus) are volatile and never count as a change.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "base/json/json.h"
#include "platform/desktop/ax_element.h"
#include "platform/desktop/clock.h"

namespace pilotd {

/// The roles of elements that hold a selection of their children.
bool isSelectionContainerRole(std::string_view role);

/// One sample of the selection state around an element.
using Fingerprint = std::map<std::string, std::string>;

/// How a verified selection write turned out.
enum class SelectOutcome { changed, alreadySelected, ignored };
/// "changed", "already_selected", "ignored".
std::string_view rawValue(SelectOutcome outcome);
/// The outcome of exactly one of those three texts; none for any other.
std::optional<SelectOutcome> selectOutcomeNamed(std::string_view raw);

/// "-" for none, the descriptor of an element, "s<hash>" of a string (its first 256
/// Characters), "n<number>" (a Boolean as 1 or 0), "a<count>:" and the first 20 members
/// joined by ";" for a list, "?" for anything else.
std::string fingerprintValue(const std::optional<orv::desktop::AXValue>& value);

/// "<safe role>@<x>,<y>,<w>,<h>#<title hash>", with "-" for a frame or title that
/// cannot be read; sets the element's messaging time-out to 0.25 s.
std::string axDescriptor(const orv::desktop::AXElementRef& element);

/// The nearest of the element's first three ancestors whose role holds a selection;
/// else its direct parent; none without a parent.
orv::desktop::AXElementRef selectionContainer(const orv::desktop::AXElementRef& element);

/// The sample: the element's AXSelected, the container's AXSelectedRows and
/// AXSelectedChildren, the app's focused element and the window's title.
Fingerprint selectionFingerprint(orv::desktop::Accessibility& accessibility,
                                 const orv::desktop::AXElementRef& element,
                                 const orv::desktop::AXElementRef& container,
                                 const orv::desktop::ProcessInstance& app);

/// Keys whose texts differ between the two samples (present on one side only counts).
std::set<std::string> volatileKeys(const Fingerprint& a, const Fingerprint& b);

/// Keys that are not volatile within the baseline and differ between its last sample and
/// `after`, ascending; all keys of `after` for an empty baseline.
std::vector<std::string> changedKeys(const std::vector<Fingerprint>& baseline,
                                     const Fingerprint& after);

/// changed when anything changed; else alreadySelected when the element was selected
/// before the write; else ignored.
SelectOutcome selectOutcome(const std::vector<std::string>& changed, bool wasSelected);

/// The element's AXSelected is true, or it is among the container's AXSelectedRows or
/// AXSelectedChildren.
bool isSelectedNow(const orv::desktop::AXElementRef& element,
                   const orv::desktop::AXElementRef& container);

/// A diagnostic of the selection state around a live element: `n` samples (clamped to
/// 2...5, 100 ms apart) of its fingerprint and of the identities of the app's focused
/// element and the container's selected members. Answers "samples", "keys" (of the
/// first sample), "volatile" (keys that changed between samples), "ax_identity_stable"
/// and "container_role" ("" without a container).
orv::json::Value selectionFingerprintProbe(orv::desktop::Accessibility& accessibility,
                                           orv::desktop::Clock& clock,
                                           const orv::desktop::AXElementRef& element,
                                           const orv::desktop::ProcessInstance& app,
                                           std::int64_t n);

/// "<ref> (<safe role>): the app ignored the selection; nothing changed ..." without
/// the code in front.
std::string selectIgnoredText(std::string_view ref, std::string_view role);

}  // namespace pilotd
