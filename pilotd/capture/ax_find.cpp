// The bounded search of browser trees and its two matches.
#include "pilotd/capture/ax_find.h"

#include <algorithm>
#include <array>
#include <vector>

#include "base/text/text.h"
#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

using orv::desktop::AXElement;
using orv::desktop::AXElementRef;
using orv::desktop::AXValue;

// Words that name an address field in its role description, description or identifier.
constexpr std::array<std::string_view, 3> kAddressWords = {"address", "url", "location"};

// Gives none both for an attribute that can't be read and for a value of another type. The text is
// copied out because the pointer reaches into the local value.
std::optional<std::string> stringAttr(const AXElement& element, std::string_view name) {
  const std::optional<AXValue> value = axAttr(element, name);
  const std::string* text = value ? value->get<std::string>() : nullptr;
  if (text == nullptr) return std::nullopt;
  return *text;
}

// Only the text is lower-cased, so the prefix must already be lower case. The size test comes
// first because std::equal reads as many characters from text as prefix has.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() &&
         std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
           return a == (b >= 'A' && b <= 'Z' ? static_cast<char>(b - 'A' + 'a') : b);
         });
}

}  // namespace

std::optional<std::string> axFind(const AXElementRef& root, int limit, const AXMatch& match,
                                  const ReadDeadline& deadline) {
  std::vector<AXElementRef> queue;
  if (root) queue.push_back(root);
  const std::size_t most = static_cast<std::size_t>(std::max(limit, 0));
  // The queue grows while it is walked, and one element's children may push it past the limit, so
  // the index is bounded as well. With limit 3, a window and its first two children are matched
  // and grandchildren are not.
  for (std::size_t i = 0; i < queue.size() && i < most; ++i) {
    // Refers to the element itself, not the queue slot, so it survives the vector growing below.
    AXElement& element = *queue[i];
    if (!deadline.arm(element)) return std::nullopt;
    if (std::optional<std::string> found = match(element)) return found;
    // Past the limit nothing more is taken, so children read then would go unused.
    if (queue.size() >= most) continue;
    // Armed again because the match may have used up part of the remaining time.
    if (!deadline.arm(element)) return std::nullopt;
    for (AXElementRef& child : axChildren(element)) queue.push_back(std::move(child));
  }
  return std::nullopt;
}

// The role is read first, so other elements cost a single read. An unreadable role compares
// unequal and gives none.
std::optional<std::string> webAreaURL(const AXElement& element) {
  if (stringAttr(element, "AXRole") != "AXWebArea") return std::nullopt;
  const std::optional<AXValue> url = axAttr(element, "AXURL");
  if (!url) return std::nullopt;
  if (const auto* value = url->get<orv::desktop::Url>()) return value->text;
  if (const auto* text = url->get<std::string>()) return *text;
  return std::nullopt;
}

// An element with an unreadable role is no address field, and the descriptive attributes are read
// only once the role fits.
bool isAddressField(const AXElement& element) {
  const std::optional<std::string> role = stringAttr(element, "AXRole");
  if (role != "AXTextField" && role != "AXComboBox") return false;
  // Missing attributes count as empty, and the blanks keep a word from forming across two of them.
  // Words match anywhere in the text: "urlField" becomes "urlfield", which contains "url".
  const std::string described = orv::text::toLower(
      stringAttr(element, "AXRoleDescription").value_or("") + " " +
      stringAttr(element, "AXDescription").value_or("") + " " +
      stringAttr(element, "AXIdentifier").value_or(""));
  return std::any_of(kAddressWords.begin(), kAddressWords.end(), [&](std::string_view word) {
    return described.find(word) != std::string::npos;
  });
}

std::optional<std::string> addressFieldText(const AXElement& element) {
  if (!isAddressField(element)) return std::nullopt;
  return stringAttr(element, "AXValue");
}

bool isHttpAddress(std::string_view address) {
  return startsWithNoCase(address, "http://") || startsWithNoCase(address, "https://");
}

// The first web area with a usable address decides: "about:blank" gives false even if an https
// area follows. Running out of time or elements also gives false.
bool hasHttpWebArea(const AXElementRef& element, const ReadDeadline& deadline) {
  const std::optional<std::string> url = axFind(element, kProbeSearchLimit, webAreaURL, deadline);
  return url && isHttpAddress(*url);
}

}  // namespace pilotd
