// Reading what a capture shows from the world: the drawn elements of a window's tree, the
// windows of a display, and the prints that tell one picture from another.
#include "platform/sim/window_art.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "base/text/text.h"
#include "platform/sim/sim_accessibility.h"

namespace orv::sim {

using desktop::AXValue;
using desktop::ContentFilter;
using desktop::Rect;

namespace {

// Returns a pointer into the node, or null if the attribute is absent. It holds only while the
// node stays unchanged, so use it under the same access to the world.
const AXValue* attribute(const AXNode& n, const char* name) {
  auto it = n.attributes.find(name);
  return it == n.attributes.end() ? nullptr : &it->second;
}

// Turns text, integers and doubles into a label; a missing attribute or another kind, such as a
// boolean, gives an empty string, which firstText() takes as a sign to try the next name.
std::string stringOf(const AXNode& n, const char* name) {
  const AXValue* v = attribute(n, name);
  if (!v) return "";
  if (const auto* text = v->get<std::string>()) return text::toValidUtf8(*text);
  if (const auto* i = v->get<std::int64_t>()) return std::to_string(*i);
  if (const auto* d = v->get<double>()) {
    char out[32];
    // Six significant digits without trailing zeros: 0.5 gives "0.5" and 1234567.0 gives
    // "1.23457e+06".
    std::snprintf(out, sizeof out, "%g", *d);
    return out;
  }
  return "";
}

// The first of the attributes that holds text.
std::string firstText(const AXNode& n, std::initializer_list<const char*> names) {
  for (const char* name : names)
    if (std::string text = stringOf(n, name); !text.empty()) return text;
  return "";
}

// A check box may hold a boolean or a number, so both count; text counts as false, even "1".
bool truthy(const AXNode& n, const char* name) {
  const AXValue* v = attribute(n, name);
  if (!v) return false;
  if (const bool* b = v->get<bool>()) return *b;
  return v->isNumber() && v->number() != 0;
}

// Needs both attributes with the right types; without a frame an element is not drawn and gets no
// focus ring. The result is in the same coordinates as the window's bounds.
std::optional<Rect> frameOf(const AXNode& n) {
  const AXValue* position = attribute(n, "AXPosition");
  const AXValue* size = attribute(n, "AXSize");
  if (!position || !size) return std::nullopt;
  const auto* p = position->get<desktop::Point>();
  const auto* s = size->get<desktop::Size>();
  if (!p || !s) return std::nullopt;
  return Rect{*p, *s};
}

// Whether the row is among its container's selected rows or children.
bool listedAsSelected(const WorldState& s, const AXNode& row, NodeId id) {
  // A selection may be recorded on the container instead of the row. The direct parent alone is
  // asked, and its list entries are compared by node id.
  const AXNode* parent = s.liveNode(row.parent);
  if (!parent) return false;
  for (const char* name : {"AXSelectedRows", "AXSelectedChildren"}) {
    const AXValue* v = attribute(*parent, name);
    const auto* list = v ? v->get<AXValue::Array>() : nullptr;
    if (!list) continue;
    for (const AXValue& each : *list)
      if (const auto* element = each.get<desktop::AXElementRef>();
          element && *element && nodeOfElement(**element) == id)
        return true;
  }
  return false;
}

// Decides by role what is drawn, and nothing means that the element itself is left out. A button's
// subrole picks out the window's own controls, which are drawn without a label.
std::optional<DrawnKind> kindOf(const std::string& role, const std::string& subrole) {
  if (role == "AXButton") {
    const bool control = subrole == "AXCloseButton" || subrole == "AXMinimizeButton" ||
                         subrole == "AXZoomButton" || subrole == "AXFullScreenButton";
    return control ? DrawnKind::windowButton : DrawnKind::button;
  }
  if (role == "AXMenuButton" || role == "AXPopUpButton") return DrawnKind::button;
  if (role == "AXCheckBox") return DrawnKind::checkBox;
  if (role == "AXRadioButton") return DrawnKind::radioButton;
  if (role == "AXTextField" || role == "AXComboBox" || role == "AXSecureTextField")
    return DrawnKind::textField;
  if (role == "AXTextArea") return DrawnKind::textArea;
  if (role == "AXStaticText") return DrawnKind::staticText;
  if (role == "AXHeading") return DrawnKind::heading;
  if (role == "AXLink") return DrawnKind::link;
  if (role == "AXRow") return DrawnKind::row;
  if (role == "AXIncrementor" || role == "AXSlider" || role == "AXValueIndicator" ||
      role == "AXProgressIndicator" || role == "AXLevelIndicator" || role == "AXStepper")
    return DrawnKind::valueBox;
  return std::nullopt;
}

// One element as drawn; none for an element a person does not see as such (groups,
// scroll areas, web areas: their children are drawn).
std::optional<DrawnElement> drawn(const WorldState& s, const AXNode& n, NodeId id,
                                  const SimApp& app, desktop::Point origin, bool onSelection) {
  const std::string role = stringOf(n, "AXRole");
  const std::string subrole = stringOf(n, "AXSubrole");
  const std::optional<DrawnKind> kind = kindOf(role, subrole);
  const std::optional<Rect> frame = frameOf(n);
  if (!kind || !frame) return std::nullopt;
  DrawnElement e;
  e.kind = *kind;
  // Made relative to the window, so moving a window does not change its art: an element at (410,
  // 20) in a window at (400, 0) is drawn at (10, 20).
  e.frame = {{frame->origin.x - origin.x, frame->origin.y - origin.y}, frame->size};
  // A missing AXEnabled means enabled; otherwise elements that never state it would look dimmed.
  e.enabled = !attribute(n, "AXEnabled") || truthy(n, "AXEnabled");
  e.onSelection = onSelection;
  switch (*kind) {
    case DrawnKind::button:
    case DrawnKind::checkBox:
    case DrawnKind::radioButton:
      e.text = firstText(n, {"AXTitle", "AXDescription"});
      if (role == "AXMenuButton" || role == "AXPopUpButton") {
        // A pop-up shows its current choice, so a value replaces the title. The arrow is added
        // even when there is no text at all.
        if (std::string value = stringOf(n, "AXValue"); !value.empty()) e.text = value;
        e.text += " \u25BE";
      }
      // A plain button is never on, whatever its value holds.
      e.on = *kind != DrawnKind::button && truthy(n, "AXValue");
      break;
    case DrawnKind::windowButton:
      break;
    case DrawnKind::textField:
    case DrawnKind::textArea:
      e.text = stringOf(n, "AXValue");
      e.placeholder = stringOf(n, "AXPlaceholderValue");
      e.secure = role == "AXSecureTextField" || subrole == "AXSecureTextField";
      // Only the focused field gets a selection. With no stored range the caret goes to the end,
      // counted in UTF-16 units as ranges are: "hello world" gives {11, 0}.
      if (app.focused == id) {
        const AXValue* range = attribute(n, "AXSelectedTextRange");
        const auto* r = range ? range->get<desktop::Range>() : nullptr;
        e.selection = r ? *r : desktop::Range{static_cast<std::int64_t>(text::utf16Length(e.text)), 0};
      }
      break;
    case DrawnKind::staticText:
      e.text = firstText(n, {"AXValue", "AXTitle", "AXDescription"});
      break;
    case DrawnKind::heading:
    case DrawnKind::link:
      e.text = firstText(n, {"AXTitle", "AXValue", "AXDescription"});
      break;
    case DrawnKind::row:
      e.text = firstText(n, {"AXTitle", "AXValue"});
      // Either record is enough: the row's own flag or the parent's list.
      e.on = truthy(n, "AXSelected") || listedAsSelected(s, n, id);
      break;
    case DrawnKind::valueBox:
      e.text = firstText(n, {"AXValueDescription", "AXValue", "AXTitle", "AXDescription"});
      break;
  }
  return e;
}

// The window's elements in tree order (a parent before its children, siblings in order),
// visiting at most kMostDrawnNodes nodes.
void addElements(const WorldState& s, const SimWindow& w, WindowArt& art) {
  const SimApp* app = s.app(w.pid);
  const AXNode* root = s.liveNode(w.axNode);
  if (!app || !root) return;
  struct Visit {
    NodeId id;
    bool onSelection;
  };
  std::vector<Visit> stack;
  // Starts with the root's children, since the window itself is not an element. They are pushed in
  // reverse because the stack hands back the last one first: for children a, b it holds b, a and
  // visits a.
  for (auto it = root->children.rbegin(); it != root->children.rend(); ++it)
    stack.push_back({*it, false});
  std::size_t visited = 0;
  while (!stack.empty() && visited < kMostDrawnNodes) {
    const Visit at = stack.back();
    stack.pop_back();
    // Dead and undrawn nodes count as well, so the limit bounds the work done and not just the
    // number of elements.
    ++visited;
    const AXNode* n = s.liveNode(at.id);
    if (!n) continue;
    bool selected = at.onSelection;
    if (auto e = drawn(s, *n, at.id, *app, w.bounds.origin, at.onSelection)) {
      // A selected row passes the mark to everything below it, while its own onSelection tells of
      // a selected row above it. A label inside gets the mark even through groups that are not
      // drawn.
      selected = selected || (e->kind == DrawnKind::row && e->on);
      art.elements.push_back(std::move(*e));
    }
    // Outside the branch above, so a focused element that is not drawn itself, such as a scroll
    // area, still gets its ring.
    if (app->focused == at.id)
      if (auto frame = frameOf(*n))
        art.focusRing = Rect{{frame->origin.x - w.bounds.minX(), frame->origin.y - w.bounds.minY()},
                             frame->size};
    // Done for undrawn nodes too, or the contents of groups would be lost.
    for (auto it = n->children.rbegin(); it != n->children.rend(); ++it)
      stack.push_back({*it, selected});
  }
}

const SimDisplay* displayOf(const WorldState& s, desktop::DisplayId id) {
  for (const auto& d : s.displays)
    if (d.id == id) return &d;
  return nullptr;
}

// Left out of a display's picture: a window the filter excludes, or one whose sharing
// type is none, which every capture sees as absent.
bool excluded(const ContentFilter& filter, const SimWindow& w) {
  return w.sharingNone ||
         std::find(filter.excludedWindows.begin(), filter.excludedWindows.end(), w.number) !=
             filter.excludedWindows.end();
}

// FNV-1a over values and strings.
class Print {
 public:
  void add(std::uint64_t v) {
    // Mixes in a whole 64-bit value at a time, not byte by byte. The result depends on the order
    // of the calls, so values must be added in a fixed order.
    h_ ^= v;
    h_ *= 0x100000001b3ULL;
  }
  void add(double v) {
    std::uint64_t bits = 0;
    // Hashes the bit pattern, so the smallest change of a coordinate changes the input; 0.0 and
    // -0.0 count as different.
    std::memcpy(&bits, &v, sizeof bits);
    add(bits);
  }
  void add(const std::string& s) {
    // The length goes first to keep neighbouring strings apart: "ab", "c" and "a", "bc" would
    // otherwise feed in the same bytes.
    add(static_cast<std::uint64_t>(s.size()));
    for (unsigned char c : s) add(static_cast<std::uint64_t>(c));
  }
  void add(const Rect& r) {
    add(r.origin.x);
    add(r.origin.y);
    add(r.size.width);
    add(r.size.height);
  }
  [[nodiscard]] std::uint64_t value() const { return h_; }

 private:
  std::uint64_t h_ = 0xcbf29ce484222325ULL;
};

// Whatever can change the picture has to be added here: with a field left out, two pictures that
// differ in it alone get the same print.
void addTo(Print& p, const WindowArt& art) {
  p.add(art.title);
  p.add(art.size.width);
  p.add(art.size.height);
  p.add(static_cast<std::uint64_t>(art.fill));
  p.add(art.contentSerial);
  // One bit per flag, so the combinations stay distinct: a title bar gives 1, active gives 2, both
  // give 3.
  p.add(static_cast<std::uint64_t>(art.titleBar) | static_cast<std::uint64_t>(art.active) << 1U);
  p.add(static_cast<std::uint64_t>(art.elements.size()));
  for (const DrawnElement& e : art.elements) {
    p.add(static_cast<std::uint64_t>(e.kind));
    p.add(e.frame);
    p.add(e.text);
    p.add(e.placeholder);
    // Packs five flags into bits 0 to 4; an element that is on and enabled adds 2 + 4 = 6. The
    // last bit says whether two selection numbers follow.
    p.add(static_cast<std::uint64_t>(e.secure) | static_cast<std::uint64_t>(e.on) << 1U |
          static_cast<std::uint64_t>(e.enabled) << 2U |
          static_cast<std::uint64_t>(e.onSelection) << 3U |
          static_cast<std::uint64_t>(e.selection.has_value()) << 4U);
    if (e.selection) {
      p.add(static_cast<std::uint64_t>(e.selection->location));
      p.add(static_cast<std::uint64_t>(e.selection->length));
    }
  }
  // The flag keeps a missing ring apart from a ring whose numbers are all zero.
  p.add(static_cast<std::uint64_t>(art.focusRing.has_value()));
  if (art.focusRing) p.add(*art.focusRing);
}

}  // namespace

// Uses the window alone, without the world, so the elements, the focus ring and the active state
// keep their defaults. The overload below builds on it and fills them in.
WindowArt windowArt(const SimWindow& window) {
  WindowArt art;
  art.title = text::toValidUtf8(window.title);
  art.size = window.bounds.size;
  art.fill = window.fill;
  art.contentSerial = window.contentSerial;
  art.titleBar = window.layer == 0 && !window.panelOwner;
  return art;
}

WindowArt windowArt(const WorldState& s, const SimWindow& window) {
  WindowArt art = windowArt(window);
  // A window is active when its app is in front and it is that app's main window; the app's other
  // windows are not.
  const SimWindow* main = s.front == window.pid ? s.mainWindow(window.pid) : nullptr;
  art.active = main && main->number == window.number;
  addElements(s, window, art);
  return art;
}

std::optional<PictureArt> pictureArt(const WorldState& s, const ContentFilter& filter,
                                     bool showsCursor) {
  // A picture of one window ignores the filter's exclusions. A window that is gone gives nothing,
  // while one that may not be shared gives a blank picture, so the caller can tell the two apart.
  if (filter.kind == ContentFilter::Kind::window) {
    const SimWindow* w = s.window(filter.window);
    if (!w) return std::nullopt;
    if (w->sharingNone) return BlankArt{};
    return windowArt(s, *w);
  }
  const SimDisplay* d = displayOf(s, filter.display);
  // An unknown display or one without area has no picture.
  if (!d || d->bounds.size.width <= 0 || d->bounds.size.height <= 0) return std::nullopt;
  DisplayArt art;
  art.size = d->bounds.size;
  // Walked backwards, so the world's first window comes last in the art and, painted in order,
  // ends up on top.
  for (auto it = s.windows.rbegin(); it != s.windows.rend(); ++it) {
    if (!s.shown(*it) || excluded(filter, *it)) continue;
    const Rect& b = it->bounds;
    art.windows.push_back(
        {it->number, {{b.minX() - d->bounds.minX(), b.minY() - d->bounds.minY()}, b.size},
         windowArt(s, *it)});
  }
  // Relative to the display and not limited to it: a pointer on another display gives a point
  // outside the picture, for example x = -100 when it stands 100 to the left.
  if (showsCursor && s.pointer)
    art.pointer = desktop::Point{s.pointer->x - d->bounds.minX(), s.pointer->y - d->bounds.minY()};
  return art;
}

std::uint64_t artPrint(const WindowArt& art) {
  Print p;
  addTo(p, art);
  return p.value();
}

std::uint64_t artPrint(const PictureArt& art) {
  Print p;
  // The kind of picture goes first, so a window and a display start differently. For a blank
  // picture it is all that is added, which gives all blanks one print.
  p.add(static_cast<std::uint64_t>(art.index()));
  if (const auto* window = std::get_if<WindowArt>(&art)) addTo(p, *window);
  if (const auto* display = std::get_if<DisplayArt>(&art)) {
    p.add(display->size.width);
    p.add(display->size.height);
    for (const auto& placed : display->windows) {
      p.add(static_cast<std::uint64_t>(placed.number));
      // The place is added beside the art, which is relative to its window; without it, moving a
      // window would leave the display's print unchanged.
      p.add(placed.frame);
      addTo(p, placed.art);
    }
    p.add(static_cast<std::uint64_t>(display->pointer.has_value()));
    if (display->pointer) {
      p.add(display->pointer->x);
      p.add(display->pointer->y);
    }
  }
  return p.value();
}

}  // namespace orv::sim
