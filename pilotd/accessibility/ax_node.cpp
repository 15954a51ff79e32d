// Building an AXNode and describing it as the text of a snapshot line.
#include "pilotd/accessibility/ax_node.h"

#include <charconv>
#include <cmath>

#include "pilotd/accessibility/snapshot_text.h"

namespace pilotd {

std::string nodeLabel(std::string_view title, std::string_view description) {
  return std::string(title.empty() ? description : title);
}

AXNode makeAXNode(std::string role, std::string subrole, std::string_view title,
                  std::string_view description, std::optional<AXScalar> value,
                  std::string placeholder, bool disabled, bool focused, bool selected) {
  AXNode node;
  node.role = std::move(role);
  node.subrole = std::move(subrole);
  node.label = nodeLabel(title, description);
  node.value = std::move(value);
  node.placeholder = std::move(placeholder);
  node.disabled = disabled;
  node.focused = focused;
  node.selected = selected;
  node.isSecure = isSecureField(node.role, node.subrole);
  return node;
}

std::string numberText(const AXScalar& number) {
  if (const auto* i = std::get_if<std::int64_t>(&number)) return std::to_string(*i);
  if (const auto* d = std::get_if<double>(&number)) {
    // Whole values print without a fraction, as 3 rather than 3.0.
    if (std::isfinite(*d) && std::trunc(*d) == *d && std::fabs(*d) < 1e15) {
      return std::to_string(static_cast<std::int64_t>(*d));
    }
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, *d);
    return std::string(buf, res.ptr);
  }
  return {};
}

std::string describe(const AXNode& node) {
  std::string out = safeRole(node.role);
  if (!node.label.empty()) {
    out += ' ';
    out += quoted(node.label, kLabelMax);
  } else if (const auto control = windowControlLabel(node.subrole)) {
    out += ' ';
    out += quoted(*control, kLabelMax);
  }
  if (node.isSecure) {
    out += " secure";
  } else if (node.value) {
    if (const auto* text = std::get_if<std::string>(&*node.value)) {
      const bool textRole = node.role == "AXTextField" || node.role == "AXTextArea";
      if (!text->empty() || textRole) {
        out += " value=";
        out += quoted(*text, node.role == "AXTextArea" ? kTextAreaValueMax : kLabelMax);
      }
    } else {
      out += " value=";
      out += numberText(*node.value);
    }
  }
  if (!node.placeholder.empty()) {
    out += " placeholder=";
    out += quoted(node.placeholder, kPlaceholderMax);
  }
  if (node.disabled) out += " disabled";
  if (node.focused) out += " focused";
  if (node.selected) out += " selected";
  return out;
}

}  // namespace pilotd
