// Searching a browser's Accessibility tree: a breadth-first search bounded by an element
// count and by the deadline of the check that runs it, and the two things it looks for,
// the web area that carries the page's address and the address field.
//
// Every element the search visits is armed by the check's `ReadDeadline`: a messaging
// time-out of 0.5 s, or of what is left of the check's time when less, so one app that
// does not answer costs a check at most its time, never 0.5 s per element. Every
// Accessibility failure reads as nothing found: the search goes on with the next element.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "pilotd/core/read_deadline.h"
#include "platform/desktop/ax_element.h"

namespace pilotd {

/// Elements a probe for web content visits in one window.
inline constexpr int kProbeSearchLimit = 300;
/// Elements a page read visits in one window.
inline constexpr int kPageSearchLimit = 600;

/// What a search looks for in one element: a string (an empty one counts as found), or
/// none to go on.
using AXMatch = std::function<std::optional<std::string>(const orv::desktop::AXElement&)>;

/// Breadth-first from `root` (which counts), at most `limit` elements (a negative limit
/// is 0): the first string `match` gives. None when the tree or the limit is used up,
/// or the deadline passes.
std::optional<std::string> axFind(const orv::desktop::AXElementRef& root, int limit,
                                  const AXMatch& match, const ReadDeadline& deadline);

/// The address of a web area: an element whose AXRole is "AXWebArea" and whose AXURL is
/// a URL value (its text) or a string. A web area without a usable AXURL gives none.
std::optional<std::string> webAreaURL(const orv::desktop::AXElement& element);

/// The element's AXRole is "AXTextField" or "AXComboBox", and its AXRoleDescription,
/// AXDescription and AXIdentifier joined by blanks and lower-cased name an "address",
/// a "url" or a "location".
bool isAddressField(const orv::desktop::AXElement& element);

/// The text of an address field (`isAddressField`) whose AXValue is a string, even an
/// empty one; none for other elements and other values.
std::optional<std::string> addressFieldText(const orv::desktop::AXElement& element);

/// The address begins with "http://" or "https://", in any letter case.
bool isHttpAddress(std::string_view address);

/// The first web area of the element's tree (300 elements) shows an http(s) address.
bool hasHttpWebArea(const orv::desktop::AXElementRef& element, const ReadDeadline& deadline);

}  // namespace pilotd
