// Painting windows with cairo, on an image surface over the picture's own BGRA bytes.
//
// Layout is in the window's points; the context scales them to the pixel rectangle. Text
// of text fields and areas sits on the grid the simulated text layout answers
// AXBoundsForRange from (kTextCharWidth by kTextLineHeight points per UTF-16 unit), inset
// by a few points, in a monospace face whose advance is exactly one column.
//
// The faces are the DejaVu fonts, read with FreeType from their files once for the life of
// the process: cairo's own font lookup goes through fontconfig, whose caches leak at exit
// and take a while to load on a first capture. Without the files windows draw no text.
//
// Captures paint from every stream's queue at once, while the faces, and the glyph caches
// cairo keeps for them, are shared: FreeType's faces are not to be used from two threads
// at a time, and cairo's caches are guarded by its own atomics, which the thread
// sanitizer cannot see. So cairo is used under one lock (`cairoLock`); filling plain
// pixels needs none.
#include "platform/sim/window_painter.h"

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>
#include <numbers>
#include <string>
#include <string_view>
#include <vector>

#include "base/text/code_points.h"
#include "base/text/text.h"
#include "platform/sim/sim_text.h"

namespace orv::sim {

using desktop::Rect;

namespace {

// What windows draw over their fill: neutrals and one accent, none of them the grey of
// greyed screenshots (0x8C8C8C) nor black.
constexpr std::uint32_t kInkDark = 0x1C1C1C;
constexpr std::uint32_t kInkLight = 0xFAFAFA;
constexpr std::uint32_t kInkDim = 0x9A9A9A;  // an inactive window's title, disabled labels
constexpr std::uint32_t kPlate = 0xFAFAFA;   // the boxes of buttons and fields
constexpr std::uint32_t kTitleStrip = 0xE4E4E4;
constexpr std::uint32_t kEdge = 0x5A5A5A;     // outlines
constexpr std::uint32_t kControl = 0xC8C8C8;  // window buttons, the title bar's edge
constexpr std::uint32_t kPlaceholder = 0x7A7A7A;
constexpr std::uint32_t kAccent = 0x2F6FDB;  // focus ring, caret, selected rows, checks, links
constexpr std::uint32_t kSelectedText = 0xBCD4F6;

/// The band takes an eighth of the picture: the last eighth at first (out of the way of
/// the title bar and a toolbar), three eighths further down (wrapping) per content change.
constexpr int kBandParts = 8;
constexpr int kBandStep = 3;
constexpr int kBandStart = 7;

std::mutex& cairoLock() {
  static std::mutex lock;
  return lock;
}

int bandSlot(std::uint64_t contentSerial) {
  return static_cast<int>((contentSerial * kBandStep + kBandStart) % kBandParts);
}

constexpr double kTitleBarHeight = 28;
constexpr double kTitleInset = 78;  // past the window buttons' place
constexpr double kTextInset = 4;
constexpr double kLabelSize = 12;
constexpr double kTextSize = 13;
// The coordinates cairo's fixed point holds with room to spare.
constexpr int kMostPixelCoordinate = 1 << 22;

std::uint32_t opposite(std::uint32_t rgb) { return ~rgb & 0xFFFFFF; }

void setColour(cairo_t* cr, std::uint32_t rgb) {
  cairo_set_source_rgb(cr, ((rgb >> 16) & 0xFF) / 255.0, ((rgb >> 8) & 0xFF) / 255.0,
                       (rgb & 0xFF) / 255.0);
}

// Ink that reads on a background.
std::uint32_t inkOn(std::uint32_t background) {
  const std::uint32_t luma = 299 * ((background >> 16) & 0xFF) + 587 * ((background >> 8) & 0xFF) +
                             114 * (background & 0xFF);
  return luma >= 128 * 1000 ? kInkDark : kInkLight;
}

constexpr const char* kFontFolder = "/usr/share/fonts/truetype/dejavu/";

// The faces, made once and kept: a sans face for labels and titles, its bold, and a
// monospace face; `loaded` only when all three could be read.
struct Faces {
  cairo_font_face_t* sans = nullptr;
  cairo_font_face_t* bold = nullptr;
  cairo_font_face_t* mono = nullptr;
  bool loaded = false;
  double monoSize = kTextSize;  // the size at which one monospace column is kTextCharWidth points
  cairo_font_options_t* options = nullptr;
};

// A face of a font file, or null. The FreeType face lives as long as the process, as the
// cairo face made of it does.
cairo_font_face_t* loadFace(FT_Library library, const char* file) {
  FT_Face face = nullptr;
  if (FT_New_Face(library, (std::string(kFontFolder) + file).c_str(), 0, &face) != 0) return nullptr;
  cairo_font_face_t* made = cairo_ft_font_face_create_for_ft_face(face, 0);
  if (cairo_font_face_status(made) != CAIRO_STATUS_SUCCESS) return nullptr;
  return made;
}

const Faces& faces() {
  static const Faces made = [] {
    Faces f;
    f.options = cairo_font_options_create();
    cairo_font_options_set_antialias(f.options, CAIRO_ANTIALIAS_NONE);
    cairo_font_options_set_hint_metrics(f.options, CAIRO_HINT_METRICS_OFF);
    FT_Library library = nullptr;
    if (FT_Init_FreeType(&library) != 0) return f;
    f.sans = loadFace(library, "DejaVuSans.ttf");
    f.bold = loadFace(library, "DejaVuSans-Bold.ttf");
    f.mono = loadFace(library, "DejaVuSansMono.ttf");
    f.loaded = f.sans && f.bold && f.mono;
    if (!f.loaded) return f;
    // One column of the monospace face, measured at size 100 on a scratch surface.
    cairo_surface_t* scratch = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 1, 1);
    cairo_t* cr = cairo_create(scratch);
    cairo_set_font_face(cr, f.mono);
    cairo_set_font_options(cr, f.options);
    cairo_set_font_size(cr, 100);
    cairo_text_extents_t m;
    cairo_text_extents(cr, "M", &m);
    if (m.x_advance > 0) f.monoSize = 100 * kTextCharWidth / m.x_advance;
    cairo_destroy(cr);
    cairo_surface_destroy(scratch);
    return f;
  }();
  return made;
}

// One line of text as cairo shows it: valid UTF-8 without control characters.
std::string shown(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
  return out;
}

double advance(cairo_t* cr, const std::string& text) {
  if (!faces().loaded) return 0;
  cairo_text_extents_t e;
  cairo_text_extents(cr, text.c_str(), &e);
  return e.x_advance;
}

// Shows the text; it leaves no current point behind for the next path to start from.
void showText(cairo_t* cr, const std::string& text, double x, double baseline) {
  if (!faces().loaded) return;
  cairo_move_to(cr, x, baseline);
  cairo_show_text(cr, text.c_str());
  cairo_new_path(cr);
}

void fillRect(cairo_t* cr, const Rect& r, std::uint32_t rgb) {
  setColour(cr, rgb);
  cairo_rectangle(cr, r.minX(), r.minY(), r.size.width, r.size.height);
  cairo_fill(cr);
}

void strokeRect(cairo_t* cr, const Rect& r, std::uint32_t rgb, double width) {
  setColour(cr, rgb);
  cairo_set_line_width(cr, width);
  cairo_rectangle(cr, r.minX() + width / 2, r.minY() + width / 2, r.size.width - width,
                  r.size.height - width);
  cairo_stroke(cr);
}

// A label centred in a box, made smaller (down to 7 points) until it fits.
void centredLabel(cairo_t* cr, const std::string& label, const Rect& box, std::uint32_t ink) {
  if (label.empty()) return;
  const std::string text = shown(label);
  cairo_set_font_face(cr, faces().sans);
  double size = kLabelSize;
  cairo_set_font_size(cr, size);
  for (double width = advance(cr, text); width > box.size.width - 4 && size > 7;
       width = advance(cr, text)) {
    size = std::max(7.0, size * (box.size.width - 4) / width);
    cairo_set_font_size(cr, size);
  }
  setColour(cr, ink);
  showText(cr, text, box.minX() + std::max(2.0, (box.size.width - advance(cr, text)) / 2),
           box.minY() + box.size.height / 2 + size * 0.36);
}

// What lies under a point of the window: the title bar, the band or the fill.
class Backdrop {
 public:
  explicit Backdrop(const WindowArt& art) : art_(art) {
    const int slot = bandSlot(art.contentSerial);
    bandTop_ = art.size.height * slot / kBandParts;
    bandBottom_ = art.size.height * (slot + 1) / kBandParts;
  }
  [[nodiscard]] std::uint32_t at(double y) const {
    if (art_.titleBar && y < titleBarHeight(art_)) return kTitleStrip;
    return y >= bandTop_ && y < bandBottom_ ? opposite(art_.fill) : art_.fill;
  }
  static double titleBarHeight(const WindowArt& art) {
    return std::min(kTitleBarHeight, art.size.height / 4);
  }

 private:
  const WindowArt& art_;
  double bandTop_ = 0;
  double bandBottom_ = 0;
};

// One visual line of a text: its bytes and UTF-16 units.
struct TextLine {
  std::size_t byteStart = 0;
  std::size_t byteEnd = 0;
  std::int64_t unitStart = 0;
  std::int64_t unitEnd = 0;
};

// UTF-16 units of a code point (an ill-formed sequence reads as one U+FFFD).
std::int64_t utf16Units(const text::CodePoint& c) { return c.value > 0xFFFF ? 2 : 1; }

// The text's lines: broken at line breaks and, with `columns` above 0, wrapped there.
std::vector<TextLine> layoutLines(const std::string& text, std::size_t columns) {
  std::vector<TextLine> lines(1);
  std::size_t column = 0;
  std::int64_t unit = 0;
  for (const text::CodePoint& c : text::CodePoints(text)) {
    const std::size_t at = c.offset;
    if (c.value == '\n') {
      lines.back().byteEnd = at;
      lines.back().unitEnd = unit;
      lines.push_back({at + 1, at + 1, unit + 1, unit + 1});
      column = 0;
    } else {
      if (columns > 0 && column == columns) {
        lines.back().byteEnd = at;
        lines.back().unitEnd = unit;
        lines.push_back({at, at, unit, unit});
        column = 0;
      }
      ++column;
    }
    unit += utf16Units(c);
  }
  lines.back().byteEnd = text.size();
  lines.back().unitEnd = unit;
  return lines;
}

// The column of a UTF-16 position inside a line.
std::size_t columnOf(const std::string& text, const TextLine& line, std::int64_t unit) {
  std::size_t column = 0;
  std::int64_t at = line.unitStart;
  for (std::size_t b = line.byteStart; b < line.byteEnd && at < unit; ++column) {
    const text::CodePoint c = text::codePointAt(text, b);
    at += utf16Units(c);
    b += c.size;
  }
  return column;
}

// The line that holds a UTF-16 position: the last one starting at or before it.
std::size_t lineOf(const std::vector<TextLine>& lines, std::int64_t unit) {
  std::size_t found = 0;
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (lines[i].unitStart <= unit) found = i;
  return found;
}

// A text field's or area's value on the monospace grid, with its caret or selection.
void paintText(cairo_t* cr, const DrawnElement& e, const Backdrop& backdrop) {
  const Rect& f = e.frame;
  const bool area = e.kind == DrawnKind::textArea;
  if (area) {
    strokeRect(cr, f, kEdge, 1);
  } else {
    fillRect(cr, f, kPlate);
    strokeRect(cr, f, kEdge, 1);
  }
  std::string value = e.text;
  if (e.secure) {
    value.clear();
    for (std::size_t i = 0; i < text::utf16Length(e.text); ++i) value += "\u2022";
  }
  const double columnsFit = (f.size.width - 2 * kTextInset) / kTextCharWidth;
  const std::size_t columns = columnsFit >= 1 ? static_cast<std::size_t>(columnsFit) : 1;
  const std::vector<TextLine> lines = layoutLines(value, area ? columns : 0);
  const double top = area ? kTextInset : (f.size.height - kTextLineHeight) / 2;
  const double rowsFit = (f.size.height - top) / kTextLineHeight;
  const std::size_t rows = rowsFit >= 1 ? static_cast<std::size_t>(rowsFit) : 1;

  // Scrolled so that the caret shows.
  std::size_t firstLine = 0;
  std::size_t firstColumn = 0;
  std::size_t caretLine = 0;
  std::size_t caretColumn = 0;
  if (e.selection) {
    const std::int64_t caret = e.selection->location + e.selection->length;
    caretLine = lineOf(lines, caret);
    caretColumn = columnOf(value, lines[caretLine], caret);
    if (caretLine >= rows) firstLine = caretLine - rows + 1;
    if (!area && caretColumn >= columns) firstColumn = caretColumn - columns + 1;
  }

  cairo_save(cr);
  cairo_rectangle(cr, f.minX(), f.minY(), f.size.width, f.size.height);
  cairo_clip(cr);
  cairo_set_font_face(cr, faces().mono);
  cairo_set_font_size(cr, faces().monoSize);
  const double x0 = f.minX() + kTextInset;
  auto lineTop = [&](std::size_t i) { return f.minY() + top + (i - firstLine) * kTextLineHeight; };
  if (value.empty() && !e.placeholder.empty()) {
    setColour(cr, kPlaceholder);
    showText(cr, shown(e.placeholder), x0, lineTop(0) + 12);
  }
  for (std::size_t i = firstLine; i < lines.size() && i < firstLine + rows; ++i) {
    const TextLine& line = lines[i];
    if (e.selection && e.selection->length > 0) {
      const std::int64_t from = std::max(e.selection->location, line.unitStart);
      const std::int64_t to = std::min(e.selection->location + e.selection->length, line.unitEnd);
      if (from < to) {
        const double a = static_cast<double>(columnOf(value, line, from)) - firstColumn;
        const double b = static_cast<double>(columnOf(value, line, to)) - firstColumn;
        fillRect(cr, {{x0 + a * kTextCharWidth, lineTop(i)}, {(b - a) * kTextCharWidth, kTextLineHeight}},
                 kSelectedText);
      }
    }
    std::string_view text(value.data() + line.byteStart, line.byteEnd - line.byteStart);
    for (std::size_t skip = 0; skip < firstColumn && !text.empty(); ++skip)
      text.remove_prefix(text::codePointAt(text, 0).size);
    setColour(cr, area ? inkOn(backdrop.at(lineTop(i) + kTextLineHeight / 2)) : kInkDark);
    showText(cr, shown(text), x0, lineTop(i) + 12);
  }
  if (e.selection && e.selection->length == 0 && caretLine >= firstLine &&
      caretLine < firstLine + rows) {
    const double x = x0 + (static_cast<double>(caretColumn) - firstColumn) * kTextCharWidth;
    setColour(cr, kAccent);
    cairo_set_line_width(cr, 2);
    cairo_move_to(cr, x, lineTop(caretLine) + 1);
    cairo_line_to(cr, x, lineTop(caretLine) + kTextLineHeight - 1);
    cairo_stroke(cr);
  }
  cairo_restore(cr);
}

// Lines of plain text left-aligned in a frame, centred on its height.
void paintLines(cairo_t* cr, const std::string& text, const Rect& f, double size,
                std::uint32_t ink, bool underline) {
  std::vector<std::string> lines;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find('\n', start);
    lines.push_back(shown(text.substr(start, end == std::string::npos ? end : end - start)));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const double lineHeight = size * 1.25;
  double baseline = f.minY() + (f.size.height - lineHeight * static_cast<double>(lines.size())) / 2 +
                    size * 0.95;
  baseline = std::max(baseline, f.minY() + size * 0.95);
  setColour(cr, ink);
  cairo_set_font_size(cr, size);
  for (const std::string& line : lines) {
    showText(cr, line, f.minX(), baseline);
    if (underline) {
      cairo_set_line_width(cr, 1);
      cairo_move_to(cr, f.minX(), baseline + 2);
      cairo_line_to(cr, f.minX() + advance(cr, line), baseline + 2);
      cairo_stroke(cr);
    }
    baseline += lineHeight;
  }
}

void paintElement(cairo_t* cr, const DrawnElement& e, const Backdrop& backdrop) {
  const Rect& f = e.frame;
  const double midY = f.minY() + f.size.height / 2;
  const std::uint32_t ink = !e.enabled     ? kInkDim
                            : e.onSelection ? kInkLight
                                            : inkOn(backdrop.at(midY));
  switch (e.kind) {
    case DrawnKind::button:
    case DrawnKind::valueBox:
      fillRect(cr, f, kPlate);
      strokeRect(cr, f, kEdge, 1);
      centredLabel(cr, e.text, f, e.enabled ? kInkDark : kInkDim);
      break;
    case DrawnKind::windowButton: {
      const double r = std::max(1.0, std::min(f.size.width, f.size.height) / 2 - 1);
      cairo_arc(cr, f.minX() + f.size.width / 2, midY, r, 0, 2 * std::numbers::pi);
      setColour(cr, kControl);
      cairo_fill_preserve(cr);
      setColour(cr, kEdge);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
      break;
    }
    case DrawnKind::checkBox:
    case DrawnKind::radioButton: {
      const Rect mark{{f.minX() + 2, midY - 6}, {12, 12}};
      if (e.kind == DrawnKind::checkBox) {
        fillRect(cr, mark, kPlate);
        strokeRect(cr, mark, kEdge, 1);
      } else {
        cairo_arc(cr, mark.minX() + 6, midY, 6, 0, 2 * std::numbers::pi);
        setColour(cr, kPlate);
        cairo_fill_preserve(cr);
        setColour(cr, kEdge);
        cairo_set_line_width(cr, 1);
        cairo_stroke(cr);
      }
      if (e.on) {
        setColour(cr, kAccent);
        if (e.kind == DrawnKind::checkBox) {
          cairo_set_line_width(cr, 2);
          cairo_move_to(cr, mark.minX() + 2.5, midY);
          cairo_line_to(cr, mark.minX() + 5, midY + 3);
          cairo_line_to(cr, mark.minX() + 10, midY - 4);
          cairo_stroke(cr);
        } else {
          cairo_arc(cr, mark.minX() + 6, midY, 3, 0, 2 * std::numbers::pi);
          cairo_fill(cr);
        }
      }
      // The label beside the mark, when it fits.
      cairo_set_font_face(cr, faces().sans);
      cairo_set_font_size(cr, kLabelSize);
      if (!e.text.empty() && advance(cr, shown(e.text)) <= f.size.width - 18) {
        paintLines(cr, e.text, {{f.minX() + 18, f.minY()}, {f.size.width - 18, f.size.height}},
                   kLabelSize, ink, false);
      }
      break;
    }
    case DrawnKind::textField:
    case DrawnKind::textArea:
      paintText(cr, e, backdrop);
      break;
    case DrawnKind::staticText:
    case DrawnKind::heading:
    case DrawnKind::link: {
      cairo_save(cr);
      cairo_rectangle(cr, f.minX(), f.minY(), f.size.width, f.size.height);
      cairo_clip(cr);
      const bool heading = e.kind == DrawnKind::heading;
      cairo_set_font_face(cr, heading ? faces().bold : faces().sans);
      const double size = heading ? std::clamp(f.size.height * 0.6, 10.0, 22.0) : kTextSize;
      const bool link = e.kind == DrawnKind::link;
      paintLines(cr, e.text, f, size, link && e.enabled && !e.onSelection ? kAccent : ink, link);
      cairo_restore(cr);
      break;
    }
    case DrawnKind::row:
      if (e.on) fillRect(cr, f, kAccent);
      if (!e.text.empty()) {
        cairo_save(cr);
        cairo_rectangle(cr, f.minX(), f.minY(), f.size.width, f.size.height);
        cairo_clip(cr);
        cairo_set_font_face(cr, faces().sans);
        paintLines(cr, e.text, {{f.minX() + 8, f.minY()}, {f.size.width - 8, f.size.height}},
                   kTextSize, e.on ? kInkLight : ink, false);
        cairo_restore(cr);
      }
      break;
  }
}

void paintTitleBar(cairo_t* cr, const WindowArt& art) {
  const double height = Backdrop::titleBarHeight(art);
  fillRect(cr, {{0, 0}, {art.size.width, height}}, kTitleStrip);
  fillRect(cr, {{0, height - 1}, {art.size.width, 1}}, kControl);
  // The close, minimise and zoom buttons, unless the tree has its own.
  const bool ownButtons = std::any_of(art.elements.begin(), art.elements.end(), [](const DrawnElement& e) {
    return e.kind == DrawnKind::windowButton;
  });
  if (height >= 16 && !ownButtons) {
    for (double x : {19.0, 39.0, 59.0}) {
      cairo_arc(cr, x, height / 2, 6, 0, 2 * std::numbers::pi);
      setColour(cr, kControl);
      cairo_fill_preserve(cr);
      setColour(cr, kEdge);
      cairo_set_line_width(cr, 1);
      cairo_stroke(cr);
    }
  }
  if (art.title.empty() || art.size.width <= kTitleInset + 8) return;
  cairo_save(cr);
  cairo_rectangle(cr, kTitleInset, 0, art.size.width - kTitleInset - 8, height);
  cairo_clip(cr);
  cairo_set_font_face(cr, art.active ? faces().bold : faces().sans);
  cairo_set_font_size(cr, kTextSize);
  setColour(cr, art.active ? kInkDark : kInkDim);
  showText(cr, shown(art.title), kTitleInset, height / 2 + kTextSize * 0.36);
  cairo_restore(cr);
}

// The window's drawing over its fill and band, on a context in the window's points.
void paintOver(cairo_t* cr, const WindowArt& art) {
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_NONE);
  cairo_set_font_options(cr, faces().options);
  cairo_rectangle(cr, 0, 0, art.size.width, art.size.height);
  cairo_clip(cr);
  if (art.titleBar) paintTitleBar(cr, art);
  const Backdrop backdrop(art);
  const Rect window{{0, 0}, art.size};
  for (const DrawnElement& e : art.elements) {
    if (e.frame.size.width <= 0 || e.frame.size.height <= 0 || !desktop::overlap(e.frame, window))
      continue;
    paintElement(cr, e, backdrop);
  }
  if (art.focusRing && desktop::overlap(*art.focusRing, window)) {
    const Rect& r = *art.focusRing;
    strokeRect(cr, {{r.minX() - 3, r.minY() - 3}, {r.size.width + 6, r.size.height + 6}}, kAccent, 2);
  }
}

// A context drawing into the buffer's own bytes; null when cairo cannot make one.
using Surface = std::unique_ptr<cairo_surface_t, decltype(&cairo_surface_destroy)>;
using Context = std::unique_ptr<cairo_t, decltype(&cairo_destroy)>;

Surface surfaceOver(image::PixelBuffer& buffer) {
  Surface surface(cairo_image_surface_create_for_data(buffer.baseAddress(), CAIRO_FORMAT_ARGB32,
                                                      buffer.width(), buffer.height(),
                                                      static_cast<int>(buffer.bytesPerRow())),
                  &cairo_surface_destroy);
  if (cairo_surface_status(surface.get()) != CAIRO_STATUS_SUCCESS) return {nullptr, &cairo_surface_destroy};
  return surface;
}

}  // namespace

void fillPixels(image::PixelBuffer& buffer, int x0, int y0, int x1, int y1, std::uint32_t rgb) {
  x0 = std::clamp(x0, 0, buffer.width());
  x1 = std::clamp(x1, 0, buffer.width());
  y0 = std::clamp(y0, 0, buffer.height());
  y1 = std::clamp(y1, 0, buffer.height());
  if (x0 >= x1 || y0 >= y1) return;
  const std::uint8_t px[4] = {static_cast<std::uint8_t>(rgb & 0xFF),
                              static_cast<std::uint8_t>((rgb >> 8) & 0xFF),
                              static_cast<std::uint8_t>((rgb >> 16) & 0xFF), 0xFF};
  std::uint8_t* first = buffer.row(y0) + static_cast<std::size_t>(x0) * 4;
  for (int x = x0; x < x1; ++x) std::memcpy(buffer.row(y0) + static_cast<std::size_t>(x) * 4, px, 4);
  const std::size_t rowBytes = static_cast<std::size_t>(x1 - x0) * 4;
  for (int y = y0 + 1; y < y1; ++y)
    std::memcpy(buffer.row(y) + static_cast<std::size_t>(x0) * 4, first, rowBytes);
}

void paintWindow(image::PixelBuffer& buffer, const WindowArt& art, int x0, int y0, int x1,
                 int y1) {
  fillPixels(buffer, x0, y0, x1, y1, art.fill);
  const int height = y1 - y0;
  const int slot = bandSlot(art.contentSerial);
  fillPixels(buffer, x0, y0 + height * slot / kBandParts, x1, y0 + height * (slot + 1) / kBandParts,
             opposite(art.fill));

  if (art.size.width <= 0 || art.size.height <= 0 || x1 <= x0 || y1 <= y0) return;
  if (x1 <= 0 || y1 <= 0 || x0 >= buffer.width() || y0 >= buffer.height()) return;
  if (std::max({std::abs(x0), std::abs(y0), std::abs(x1), std::abs(y1)}) > kMostPixelCoordinate)
    return;
  const std::lock_guard hold(cairoLock());
  Surface surface = surfaceOver(buffer);
  if (!surface) return;
  Context cr(cairo_create(surface.get()), &cairo_destroy);
  cairo_translate(cr.get(), x0, y0);
  cairo_scale(cr.get(), (x1 - x0) / art.size.width, height / art.size.height);
  paintOver(cr.get(), art);
  cairo_surface_flush(surface.get());
}

void paintPointer(image::PixelBuffer& buffer, double x, double y, double scale) {
  if (std::abs(x) > kMostPixelCoordinate || std::abs(y) > kMostPixelCoordinate) return;
  const std::lock_guard hold(cairoLock());
  Surface surface = surfaceOver(buffer);
  if (!surface) return;
  Context cr(cairo_create(surface.get()), &cairo_destroy);
  cairo_set_antialias(cr.get(), CAIRO_ANTIALIAS_NONE);
  cairo_translate(cr.get(), x, y);
  cairo_scale(cr.get(), scale, scale);
  static constexpr double kArrow[][2] = {{0, 0},      {0, 17},     {4.2, 13.2}, {7, 19.5},
                                         {9.6, 18.4}, {6.9, 12.3}, {12, 12.3}};
  cairo_move_to(cr.get(), kArrow[0][0], kArrow[0][1]);
  for (const auto& p : kArrow) cairo_line_to(cr.get(), p[0], p[1]);
  cairo_close_path(cr.get());
  setColour(cr.get(), kInkDark);
  cairo_fill_preserve(cr.get());
  setColour(cr.get(), kInkLight);
  cairo_set_line_width(cr.get(), 1);
  cairo_stroke(cr.get());
  cairo_surface_flush(surface.get());
}

}  // namespace orv::sim
