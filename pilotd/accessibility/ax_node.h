// The value one batched Accessibility read of an element yields, and its line text.
//
// An `AXNode` is plain data: the walk fills it from the platform's batched read (the
// attributes of `kSnapshotAttrs`, each of the wrong type counting as missing) and
// `describe` turns it into the text a snapshot line shows after its ref. Nothing here
// calls the platform, so lines can be pinned with hand-made nodes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace pilotd {

/// The attributes of the batched read, in the order the read asks for them (strings, as
/// AXElement::attributes takes them).
inline const std::array<std::string, 10> kSnapshotAttrs = {
    "AXRole",    "AXSubrole", "AXTitle",    "AXDescription", "AXValue", "AXPlaceholderValue",
    "AXEnabled", "AXFocused", "AXSelected", "AXChildren"};

/// Longest label, value and placeholder a line shows, in grapheme clusters.
inline constexpr std::size_t kLabelMax = 200;
inline constexpr std::size_t kTextAreaValueMax = 2000;
inline constexpr std::size_t kPlaceholderMax = 60;

/// AXValue when it is text or a number; a boolean number is kept as 1 or 0.
using AXScalar = std::variant<std::string, std::int64_t, double>;

/// One element as the batched read saw it. Default-constructed it is the node of an
/// element that could not be read.
struct AXNode {
  std::string role = "AXUnknown";  ///< "AXUnknown" when missing
  std::string subrole;             ///< "" when missing
  std::string label;               ///< AXTitle when non-empty, else AXDescription, else ""
  std::optional<AXScalar> value;   ///< AXValue when text or a number
  std::string placeholder;         ///< AXPlaceholderValue, "" when missing
  bool disabled = false;           ///< AXEnabled is the boolean false
  bool focused = false;            ///< AXFocused is the boolean true
  bool selected = false;           ///< AXSelected is the boolean true
  bool isSecure = false;           ///< isSecureField(role, subrole)
};

/// The label of a read: the title when it is non-empty, else the description.
std::string nodeLabel(std::string_view title, std::string_view description);

/// A node from the attributes a read found (the caller passes "AXUnknown" for a missing
/// role); computes `label` and `isSecure`.
AXNode makeAXNode(std::string role, std::string subrole, std::string_view title,
                  std::string_view description, std::optional<AXScalar> value,
                  std::string placeholder, bool disabled, bool focused, bool selected);

/// A number in its standard short form: 3, 0.5, -12.25.
std::string numberText(const AXScalar& number);

/// The element text of a snapshot line: role, label, value or "secure", placeholder and
/// the state flags, each part only when it applies.
std::string describe(const AXNode& node);

}  // namespace pilotd
