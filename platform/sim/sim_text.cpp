// Text fields, write knobs and key events on the simulated desktop.
#include "platform/sim/sim_text.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

#include "base/text/text.h"
#include "platform/sim/world.h"

namespace orv::sim {
namespace {

using desktop::AXError;
using desktop::AXValue;
using desktop::Range;
using namespace desktop;  // the kAXError constants

// These key codes are compared only when a key event carries no text of its own.
constexpr std::uint16_t kReturnKey = 36;
constexpr std::uint16_t kTabKey = 48;
constexpr std::uint16_t kDeleteKey = 51;

// A missing value, or one that is not a string, such as the number in a numeric field, reads as
// empty text. Positions and lengths elsewhere count the UTF-16 units of this result.
std::u16string currentText(const AXNode& n) {
  auto it = n.attributes.find("AXValue");
  if (it == n.attributes.end()) return {};
  const std::string* s = it->second.get<std::string>();
  return s ? text::toUtf16(*s) : std::u16string();
}

// The stored range may be stale after the value changed, so it is fitted to the text on each read.
// With 5 units, a stored {3, 10} becomes {3, 2}. Without a stored range the caret is at the end.
Range selection(const AXNode& n, std::size_t length) {
  Range r{static_cast<std::int64_t>(length), 0};
  if (auto it = n.attributes.find("AXSelectedTextRange"); it != n.attributes.end())
    if (const Range* stored = it->second.get<Range>()) r = *stored;
  const auto len = static_cast<std::int64_t>(length);
  r.location = std::clamp<std::int64_t>(r.location, 0, len);
  r.length = std::clamp<std::int64_t>(r.length, 0, len - r.location);
  return r;
}

// The node must have a text field. Value and caret are written together so that they keep
// matching: with a limit of 4, "hello" and caret 5 become "hell" and caret 4. Any selection
// collapses to the caret.
void store(AXNode& n, std::u16string value, std::int64_t caret) {
  if (n.textField->maxLength && value.size() > *n.textField->maxLength)
    value.resize(*n.textField->maxLength);
  caret = std::clamp<std::int64_t>(caret, 0, static_cast<std::int64_t>(value.size()));
  n.attributes["AXValue"] = text::fromUtf16(value);
  n.attributes["AXSelectedTextRange"] = Range{caret, 0};
}

std::string upper(std::string s) {
  // `toupper` is undefined for negative values, so bytes above 127 must be made unsigned first.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

std::string transformed(TextTransform t, std::string s) {
  switch (t) {
    case TextTransform::upper:
      return upper(std::move(s));
    case TextTransform::joinLines:
      // Both break characters are treated separately. "a\r\nb" becomes "ab" here, but gets two
      // spaces between the letters in the `spaceLines` case.
      std::erase(s, '\n');
      std::erase(s, '\r');
      return s;
    case TextTransform::spaceLines:
      std::replace(s.begin(), s.end(), '\n', ' ');
      std::replace(s.begin(), s.end(), '\r', ' ');
      return s;
    case TextTransform::none:
    // Numbers are not converted here: `writeText` handles them before it asks for a transform.
    case TextTransform::number:
      return s;
  }
  return s;
}

// A numeric field keeps the number that the text begins with (0 when none does).
AXValue numberOf(const std::string& s) {
  // `strtod` reads the longest leading number and ignores the rest, so "12abc" gives 12 and "abc"
  // gives 0.
  const double d = std::strtod(s.c_str(), nullptr);
  // Whole numbers are stored as integers, so "3.0" becomes the integer 3 while "3.5" stays a
  // double. Below 1e15 a double holds each whole number exactly, and the cast cannot overflow.
  if (std::isfinite(d) && d == std::floor(d) && std::abs(d) < 1e15)
    return AXValue{static_cast<std::int64_t>(d)};
  // Infinity and NaN, which `strtod` can return for text such as "inf" or "nan", are stored as 0.
  return AXValue{std::isfinite(d) ? d : 0.0};
}

// Replaces the selection with `units`; the caret ends after them.
void replaceSelection(AXNode& n, const std::u16string& units) {
  std::u16string value = currentText(n);
  const Range r = selection(n, value.size());
  // For "hello" with the selection {1, 3} and the new text "i", the value becomes "hio" and the
  // caret 2. `selection` has already fitted the range to the value, so `replace` does not throw.
  value.replace(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length), units);
  store(n, std::move(value), r.location + static_cast<std::int64_t>(units.size()));
}

// Callers pass only nodes with a text field and one of the three text attributes, which is why the
// last part needs no test of the name.
AXError writeText(WorldState& s, AXNode& n, std::string_view name, const AXValue& value) {
  TextField& field = *n.textField;
  if (name == "AXValue") {
    const std::string* text = value.get<std::string>();
    if (!text) return kAXErrorIllegalArgument;
    if (field.transform == TextTransform::number) {
      // The number is stored directly, without `store`, so neither the length limit nor the caret
      // applies to it.
      n.attributes["AXValue"] = numberOf(text::trimSpaces(*text));
      return kAXErrorSuccess;
    }
    // The transform runs before the conversion, so the length limit and the caret at the end apply
    // to the changed text.
    const std::u16string units = text::toUtf16(transformed(field.transform, *text));
    store(n, units, static_cast<std::int64_t>(units.size()));
    return kAXErrorSuccess;
  }
  if (name == "AXSelectedTextRange") {
    const Range* r = value.get<Range>();
    if (!r) return kAXErrorIllegalArgument;
    const std::int64_t len = static_cast<std::int64_t>(currentText(n).size());
    const std::int64_t location = std::clamp<std::int64_t>(r->location, 0, len);
    // Location is clamped first, then the length to what remains after it: {4, 9} on 6 units is
    // stored as {4, 2}.
    n.attributes["AXSelectedTextRange"] =
        Range{location, std::clamp<std::int64_t>(r->length, 0, len - location)};
    return kAXErrorSuccess;
  }
  // AXSelectedText.
  const std::string* text = value.get<std::string>();
  if (!text || field.transform == TextTransform::number) return kAXErrorIllegalArgument;
  replaceSelection(n, text::toUtf16(transformed(field.transform, *text)));
  // Refused writes have returned by now and are not counted. The count is at least 1 here, so a
  // knob left at 0 never matches.
  ++field.inserts;
  if (field.inserts == field.reformatAtInsert) {
    const Range keep = selection(n, currentText(n).size());
    // `replaceSelection` has just stored a string, so the pointer is not null. Writing the
    // attribute directly, without `store`, leaves the caret where the insert put it.
    n.attributes["AXValue"] = upper(*n.attributes["AXValue"].get<std::string>());
    n.attributes["AXSelectedTextRange"] = keep;
  }
  // Both knobs may name the same insert; the "!" is then added after the upper-casing. In a field
  // that is already full `store` cuts it off again, but the input time is still recorded.
  if (field.inserts == field.userTypesAtInsert) {
    std::u16string typed = currentText(n) + u"!";
    const auto end = static_cast<std::int64_t>(typed.size());
    store(n, std::move(typed), end);
    s.lastHidInput = s.clock->now();
  }
  return kAXErrorSuccess;
}

bool isTextAttribute(std::string_view name) {
  return name == "AXValue" || name == "AXSelectedText" || name == "AXSelectedTextRange";
}

// A write as the app takes it once it takes it at all.
AXError applyWrite(WorldState& s, AXNode& n, std::string_view name, const AXValue& value) {
  if (n.textField && isTextAttribute(name)) return writeText(s, n, name, value);
  n.attributes[std::string(name)] = value;
  return kAXErrorSuccess;
}

std::optional<TextTransform> transformNamed(std::string_view name) {
  if (name == "none") return TextTransform::none;
  if (name == "upper") return TextTransform::upper;
  if (name == "number") return TextTransform::number;
  if (name == "join_lines") return TextTransform::joinLines;
  if (name == "space_lines") return TextTransform::spaceLines;
  return std::nullopt;
}

std::string readTextField(const json::Value& spec, const std::string& path, TextField& out) {
  if (!spec.is_object()) return path + ": must be an object";
  for (const auto& [key, value] : spec.items()) {
    const std::string at = path + "." + key;
    // The transform is the one key with a text value, so it is handled before the common number
    // check.
    if (key == "transform") {
      const std::optional<TextTransform> t =
          value.is_string() ? transformNamed(value.get<std::string>()) : std::nullopt;
      if (!t) return at + ": must be none, upper, number, join_lines or space_lines";
      out.transform = *t;
      continue;
    }
    const std::optional<std::int64_t> n = json::asInt(value);
    // The upper bound also guarantees that the casts to `int` below lose nothing.
    if (!n || *n < 0 || *n > 1000000) return at + ": must be an integer from 0 to 1000000";
    if (key == "max_length") {
      out.maxLength = static_cast<std::size_t>(*n);
    } else if (key == "reformat_at_insert") {
      out.reformatAtInsert = static_cast<int>(*n);
    } else if (key == "user_types_at_insert") {
      out.userTypesAtInsert = static_cast<int>(*n);
    } else {
      return path + ": unknown key '" + key + "'";
    }
  }
  return "";
}

}  // namespace

std::string readWriteKnobs(const json::Value& spec, const std::string& path, AXNode& node) {
  if (const json::Value* field = json::find(spec, "text_field")) {
    // The field is read into a local first, so a bad "text_field" leaves the node without one.
    // Keys that are not given keep their defaults.
    TextField t;
    if (std::string error = readTextField(*field, path + ".text_field", t); !error.empty())
      return error;
    node.textField = t;
    // `writeWithKnobs` leaves attributes that are not settable to the ordinary write, so without
    // these entries the text field's own rules would never be reached.
    for (const char* name : {"AXValue", "AXSelectedText", "AXSelectedTextRange"})
      node.settable.insert(name);
    if (!node.attributes.contains("AXValue"))
      node.attributes["AXValue"] = std::string(t.transform == TextTransform::number ? "0" : "");
    // Runs after the default value is in place, so a field without a given value gets a caret too.
    // "abc" starts with {3, 0}, the caret at the end; a value that is no string gets no range.
    if (const std::string* v = node.attributes["AXValue"].get<std::string>();
        v && !node.attributes.contains("AXSelectedTextRange"))
      node.attributes["AXSelectedTextRange"] =
          Range{static_cast<std::int64_t>(text::utf16Length(*v)), 0};
  }
  if (const json::Value* ignored = json::find(spec, "ignored_writes")) {
    if (!ignored->is_array()) return path + ".ignored_writes: must be a list of attribute names";
    for (const json::Value& name : *ignored) {
      if (!name.is_string()) return path + ".ignored_writes: must be a list of attribute names";
      node.ignoredWrites.insert(name.get<std::string>());
    }
  }
  if (const json::Value* delayed = json::find(spec, "delayed_writes")) {
    if (!delayed->is_object()) return path + ".delayed_writes: must be an object";
    for (const auto& [name, ms] : delayed->items()) {
      const std::optional<std::int64_t> n = json::asInt(ms);
      if (!n || *n < 0 || *n > 600000)
        return path + ".delayed_writes." + name + ": must be an integer from 0 to 600000";
      // A delay of 0 is still stored, so such a write takes effect at the next `settleWrites` and
      // not at once.
      node.delayedWrites[name] = std::chrono::milliseconds(*n);
    }
  }
  return "";
}

void settleWrites(WorldState& s, std::uint64_t node) {
  AXNode* n = s.liveNode(node);
  if (!n || n->pendingWrites.empty()) return;
  const Clock::TimePoint now = s.clock->now();
  std::vector<PendingWrite> due;
  // Due writes are taken out of the list before any is applied. A write whose time is exactly now
  // counts as due; the others stay for a later call.
  std::erase_if(n->pendingWrites, [&](PendingWrite& w) {
    if (w.due > now) return false;
    due.push_back(std::move(w));
    return true;
  });
  // Applied directly, because going through `writeWithKnobs` would queue them again. The result is
  // dropped: the writer was already told that the write succeeded.
  for (const PendingWrite& w : due) applyWrite(s, *n, w.attribute, w.value);
}

std::optional<desktop::AXRead> readTextAttribute(const AXNode& node, std::string_view name) {
  if (!node.textField) return std::nullopt;
  if (name == "AXNumberOfCharacters")
    return desktop::AXRead{kAXErrorSuccess, AXValue{static_cast<std::int64_t>(currentText(node).size())}};
  // This text is not stored anywhere but cut from the value on each read. `substr` throws when the
  // start lies beyond the text, which the clamping in `selection` rules out.
  if (name == "AXSelectedText") {
    const std::u16string value = currentText(node);
    const Range r = selection(node, value.size());
    return desktop::AXRead{kAXErrorSuccess,
                           AXValue{text::fromUtf16(value.substr(static_cast<std::size_t>(r.location),
                                                                static_cast<std::size_t>(r.length)))}};
  }
  return std::nullopt;
}

std::optional<AXError> writeWithKnobs(WorldState& s, std::uint64_t node, std::string_view name,
                                      const AXValue& value) {
  AXNode* n = s.liveNode(node);
  if (!n) return std::nullopt;
  const bool text = n->textField && isTextAttribute(name);
  // Without a text attribute or a knob for this name there is nothing to decide here, and the
  // caller goes on with the ordinary write.
  if (!text && !n->ignoredWrites.contains(name) && !n->delayedWrites.contains(name))
    return std::nullopt;
  if (!n->settable.contains(name)) return std::nullopt;
  // Tested before the delay, so an attribute with both knobs is ignored for good and nothing is
  // queued.
  if (n->ignoredWrites.contains(name)) return kAXErrorSuccess;
  if (auto it = n->delayedWrites.find(name); it != n->delayedWrites.end()) {
    // The value is queued unchecked, so a value of the wrong type also answers success and is
    // refused only when it comes due.
    n->pendingWrites.push_back({std::string(name), value, s.clock->now() + it->second});
    return kAXErrorSuccess;
  }
  return applyWrite(s, *n, name, value);
}

desktop::AXRead boundsForRange(const AXNode& node, const AXValue& range) {
  if (!node.textField) return {kAXErrorParameterizedAttributeUnsupported, {}};
  const Range* r = range.get<Range>();
  if (!r) return {kAXErrorIllegalArgument, {}};
  auto pos = node.attributes.find("AXPosition");
  if (pos == node.attributes.end() || !pos->second.is<Point>()) return {kAXErrorNoValue, {}};
  const std::u16string value = currentText(node);
  // A location outside the text is moved to its start or end, so the iterator and search positions
  // below stay valid.
  const auto location = static_cast<std::size_t>(
      std::clamp<std::int64_t>(r->location, 0, static_cast<std::int64_t>(value.size())));
  // The search starts one unit before the location, so a position on a line break still belongs to
  // the line it ends. Location 0 is handled apart because subtracting 1 would wrap around.
  const std::size_t lineStart =
      location == 0 ? std::u16string::npos : value.rfind(u'\n', location - 1);
  // For "ab\ncd" and location 4 the break is at 2, so the column is 4 - 2 - 1 = 1 and the line is
  // 1. From an origin of (100, 50) that gives (108, 66).
  const std::size_t column = lineStart == std::u16string::npos ? location : location - lineStart - 1;
  const auto line = static_cast<double>(
      std::count(value.begin(), value.begin() + static_cast<std::ptrdiff_t>(location), u'\n'));
  const Point origin = *pos->second.get<Point>();
  // The width comes from the requested length alone: 2 units give 16 points, and a negative length
  // gives 0. The box is one line high even if the range spans several lines.
  return {kAXErrorSuccess,
          AXValue{Rect{{origin.x + static_cast<double>(column) * kTextCharWidth,
                        origin.y + line * kTextLineHeight},
                       {static_cast<double>(std::max<std::int64_t>(r->length, 0)) * kTextCharWidth,
                        kTextLineHeight}}}};
}

void applyKeyEvent(WorldState& s, const desktop::Event& event) {
  if (event.type != EventType::keyDown) return;
  const SimApp* app = s.keyboardFocusApp();
  AXNode* n = app ? s.liveNode(app->focused) : nullptr;
  // Keys have no effect without a focused live text field, and numeric fields ignore them.
  if (!n || !n->textField || n->textField->transform == TextTransform::number) return;
  if (!event.unicodeString.empty()) {
    // Typed text goes in without the field's transform and without counting as an insert, but the
    // length limit still applies through `store`. Of 25 units the first 20 are inserted.
    replaceSelection(*n, event.unicodeString.substr(0, kKeyEventTextUnits));
    return;
  }
  const auto role = n->attributes.find("AXRole");
  // An element without a role is not treated as a text area, so Return and Tab leave its text
  // alone.
  const bool area = role != n->attributes.end() && role->second == AXValue{std::string("AXTextArea")};
  const auto code = event.integerField(kCGKeyboardEventKeycode);
  if (code == kReturnKey && area) replaceSelection(*n, u"\n");
  if (code == kTabKey && area) replaceSelection(*n, u"\t");
  if (code == kDeleteKey) {
    std::u16string value = currentText(*n);
    Range r = selection(*n, value.size());
    // With no selection, Delete takes the unit before the caret: "hello" with caret 3 gives {2,
    // 1}, then "helo" with caret 2. At the start of the text the range stays empty and nothing is
    // erased.
    if (r.length == 0 && r.location > 0) r = {r.location - 1, 1};
    value.erase(static_cast<std::size_t>(r.location), static_cast<std::size_t>(r.length));
    store(*n, std::move(value), r.location);
  }
}

double secondsSinceLastHidEvent(const WorldState& s) {
  // About 30 years: no input since the machine started.
  constexpr double kNever = 1e9;
  if (!s.lastHidInput) return kNever;
  // Measured on the world's clock, the same one that stamps the simulated typing in `writeText`,
  // so the two times can be compared.
  return std::chrono::duration<double>(s.clock->now() - *s.lastHidInput).count();
}

}  // namespace orv::sim
