// SPDX-License-Identifier: GPL-3.0-or-later
// What the colour palettes' bodies share: the accent colour, HSV colours, rounding, the gradient
// bar, the two-decimal value text, a message broken into two lines, the neutral colours and the
// reset button. UI thread only where a context is taken; the value functions are pure.
#pragma once

#include "nui/ctx.h"

#include <string>
#include <vector>

namespace pm::editor::detail {

// The shell's accent as an opaque colour (the toolkit's accent word).
NVGcolor accentColor();
// A hue in turns (only its fractional part counts), saturation and value in 0..1, by the six-sector
// rule; alpha as given.
NVGcolor hsvColor(double h, double s, double v, double alpha = 1);
// x rounded to n decimals, halves away from zero.
double roundTo(double x, int n);
// A rounded bar (radius 3) filled top to bottom with a vertical gradient, outlined white at 0.18.
void gradientBar(nui::Ctx& ctx, nui::Rect r, NVGcolor top, NVGcolor bottom);
// "%.2f" with a point whatever the locale.
std::string formatValue2(double x);
// The message in at most two lines of the sans face at the size: nothing for an empty text; the
// text when it fits; else broken at the last space whose prefix fits, the rest shortened with an
// ellipsis; without such a space one shortened line.
std::vector<std::string> wrapTwoLines(nui::Ctx& ctx, const std::string& text, float width, float size);

// The neutral colours of the bodies.
namespace palette_colours {
inline NVGcolor primary() {
  return nvgRGB(218, 221, 226);
} // text and glyphs, selected or enabled
inline NVGcolor secondary() {
  return nvgRGB(146, 151, 160);
} // secondary text and glyphs
inline NVGcolor disabled() {
  return nvgRGB(92, 97, 106);
} // disabled text and glyphs
inline NVGcolor button() {
  return nvgRGB(42, 46, 53);
}
inline NVGcolor buttonHover() {
  return nvgRGB(52, 57, 65);
}
inline NVGcolor field() {
  return nvgRGB(16, 18, 21);
}
inline NVGcolor fieldOutline() {
  return nvgRGB(58, 63, 72);
}
inline NVGcolor fieldOutlineHover() {
  return nvgRGB(64, 70, 80);
}
} // namespace palette_colours

// The "Reset" button of a palette: hovered only counts when the palette is not at its defaults.
void drawResetButton(nui::Ctx& ctx, nui::Rect r, const std::string& title, bool atDefaults, bool hovered);

// A palette's 35-point title bar at (x, y), w wide: the close mark (bright when overClose), the
// grip lines, the label and the separators.
void drawPaletteTitleBar(nui::Ctx& ctx, float x, float y, float w, const std::string& label, bool overClose);

} // namespace pm::editor::detail
