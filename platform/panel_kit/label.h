// A non-editable text label.
#pragma once

#include <string>

#include "platform/panel_kit/view.h"

namespace orv::panel_kit {

/// NSFont.Weight, by the names the panels use.
enum class FontWeight { regular, semibold, bold };

struct Font {
  double size = 13;
  FontWeight weight = FontWeight::regular;
  friend bool operator==(const Font&, const Font&) = default;
};

/// NSLineBreakMode, by the modes the panels use.
enum class LineBreak { wordWrap, truncateTail, truncateMiddle };

/// NSTextAlignment, by the alignments the panels use.
enum class TextAlignment { natural, left, center };

class Label : public View {
 public:
  Label(Rect frame, std::string initialText) : View(frame), text(std::move(initialText)) {
    accessibility.role = "AXStaticText";
  }

  std::string text;
  Font font;
  Color textColor = Color::white(0, 1);
  LineBreak lineBreak = LineBreak::truncateTail;
  TextAlignment alignment = TextAlignment::natural;
  int maxLines = 1;  ///< 0: as many as fit
};

}  // namespace orv::panel_kit
