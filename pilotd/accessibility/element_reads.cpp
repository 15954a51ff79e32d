// Action names, subrole, settability and the insertion point of an element.
#include "pilotd/accessibility/element_reads.h"

#include <algorithm>
#include <cmath>

#include "pilotd/core/ax_attr.h"

namespace pilotd {

namespace {

using orv::desktop::AXValue;
using orv::desktop::Range;
using orv::desktop::Rect;

// Caret width in points.
constexpr double kCaretWidth = 2;

// The range to measure and, for a caret, on which side of that character it lies.
struct Measure {
  Range range;
  bool selection = false;
  bool caretAfter = false;
};

std::optional<Measure> measureOf(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> selected = axAttr(el, "AXSelectedTextRange");
  if (const Range* r = selected ? selected->get<Range>() : nullptr) {
    if (r->length > 0) return Measure{*r, true, false};
    return Measure{{std::max<std::int64_t>(r->location - 1, 0), 1}, false, r->location > 0};
  }
  const std::optional<AXValue> count = axAttr(el, "AXNumberOfCharacters");
  const std::int64_t* n = count ? count->get<std::int64_t>() : nullptr;
  if (!n) return std::nullopt;
  return Measure{{std::max<std::int64_t>(*n - 1, 0), 1}, false, *n > 0};
}

}  // namespace

Rect standardized(const Rect& rect) {
  Rect r = rect;
  if (r.size.width < 0) {
    r.origin.x += r.size.width;
    r.size.width = -r.size.width;
  }
  if (r.size.height < 0) {
    r.origin.y += r.size.height;
    r.size.height = -r.size.height;
  }
  return r;
}

std::vector<std::string> axActionNames(const orv::desktop::AXElement& el) {
  const auto read = el.actionNames();
  return read.ok() ? read.value : std::vector<std::string>{};
}

std::string axSubrole(const orv::desktop::AXElement& el) {
  const std::optional<AXValue> value = axAttr(el, "AXSubrole");
  const std::string* subrole = value ? value->get<std::string>() : nullptr;
  return subrole ? *subrole : std::string();
}

bool isSettable(const orv::desktop::AXElement& el, std::string_view attribute) {
  const auto read = el.isSettable(attribute);
  return read.ok() && read.value;
}

std::optional<Rect> axInsertionBounds(const orv::desktop::AXElement& el) {
  const std::optional<Measure> m = measureOf(el);
  if (!m) return std::nullopt;
  const orv::desktop::AXRead bounds = el.parameterizedAttribute("AXBoundsForRange", m->range);
  const Rect* answer = bounds.ok() ? bounds.value.get<Rect>() : nullptr;
  if (!answer) return std::nullopt;
  const Rect r = standardized(*answer);
  if (!std::isfinite(r.origin.x) || !std::isfinite(r.origin.y) || !std::isfinite(r.size.width) ||
      !std::isfinite(r.size.height) || !(r.size.height > 0))
    return std::nullopt;
  if (m->selection) return r;
  const double x = m->caretAfter ? r.maxX() : r.minX();
  return Rect{{x, r.minY()}, {kCaretWidth, r.size.height}};
}

}  // namespace pilotd
