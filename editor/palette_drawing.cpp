// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes' shared colours, rounding, value text, gradient bar, two-line messages and reset
// button.
#include "editor/palette_drawing.h"

#include "foundation/hsv.h"

#include <charconv>
#include <cmath>

namespace pm::editor::detail {

NVGcolor accentColor() {
  return nui::accentColor();
}

NVGcolor hsvColor(double h, double s, double v, double alpha) {
  const pm::colour::Rgb c = pm::colour::hsvToRgb(h, s, v);
  return nvgRGBAf(float(c.r), float(c.g), float(c.b), float(alpha));
}

// Example: roundTo(0.4567, 3) scales to 456.7, rounds to 457 and returns 0.457.
double roundTo(double x, int n) {
  const double scale = std::pow(10.0, n);
  return std::round(x * scale) / scale;
}

void gradientBar(nui::Ctx& ctx, nui::Rect r, NVGcolor top, NVGcolor bottom) {
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  nvgBeginPath(vg);
  nvgRoundedRect(vg, r.x, r.y, r.w, r.h, 3);
  nvgFillPaint(vg, nvgLinearGradient(vg, r.x, r.y, r.x, r.y + r.h, top, bottom));
  nvgFill(vg);
  // The path built for the fill is still current, so the stroke follows the same rounded
  // rectangle.
  nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.18f));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
}

std::string formatValue2(double x) {
  // The program's numbers read the same in every locale, so no printf here.
  char buffer[48];
  // Handled before the conversion so that a NaN reads "nan" whatever its sign bit.
  if (!std::isfinite(x)) return std::isnan(x) ? "nan" : (x < 0 ? "-inf" : "inf");
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, 2);
  // Fixed notation of a huge value does not fit the buffer: 1e60 needs 64 characters, so it gives
  // an empty text.
  if (result.ec != std::errc()) return {};
  return std::string(buffer, result.ptr);
}

std::vector<std::string> wrapTwoLines(nui::Ctx& ctx, const std::string& text, float width, float size) {
  if (text.empty()) return {};
  if (ctx.textWidth(text, size) <= width) return {text};
  size_t best = std::string::npos;
  // Prefixes grow from space to space, so the search can stop at the first one that is too wide;
  // best then holds the last that fitted.
  for (size_t space = text.find(' '); space != std::string::npos; space = text.find(' ', space + 1)) {
    if (ctx.textWidth(text.substr(0, space), size) > width) break;
    best = space;
  }
  if (best == std::string::npos) return {ctx.fitText(text, width, size)};
  // The space at the break belongs to neither line: "Could not load image" broken after "not"
  // gives "Could not" and "load image".
  return {text.substr(0, best), ctx.fitText(text.substr(best + 1), width, size)};
}

void drawResetButton(nui::Ctx& ctx, nui::Rect r, const std::string& title, bool atDefaults, bool hovered) {
  using namespace palette_colours;
  ctx.fillRoundedRect(r, 4, !atDefaults && hovered ? buttonHover() : button());
  ctx.text(r.x + r.w / 2, r.y + r.h / 2, title, atDefaults ? disabled() : primary(), 11,
           NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

void drawPaletteTitleBar(nui::Ctx& ctx, float x, float y, float w, const std::string& label, bool overClose) {
  if (NVGcontext* vg = ctx.vg) {
    // A cross of 5 by 5 points centred on (x + 12, y + 5.5). Both diagonals are in one path, so a
    // single stroke draws them.
    nvgBeginPath(vg);
    nvgMoveTo(vg, x + 9.5f, y + 3);
    nvgLineTo(vg, x + 14.5f, y + 8);
    nvgMoveTo(vg, x + 14.5f, y + 3);
    nvgLineTo(vg, x + 9.5f, y + 8);
    nvgStrokeWidth(vg, 1.2f);
    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, overClose ? 235 : 140));
    nvgStroke(vg);
  }
  // The grip lines start at x + 26, clear of the close mark, which ends at x + 14.5.
  for (float line : {3.0f, 5.0f, 7.0f}) ctx.hline(x + 26, x + w - 10, y + line, nvgRGBA(255, 255, 255, 22));
  ctx.hline(x, x + w, y + 10, nvgRGBA(255, 255, 255, 26));
  ctx.text(x + 8, y + 22.5f, ctx.fitText(label, w - 16, 10), nvgRGBA(146, 151, 160, 255), 10,
           NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  ctx.hline(x, x + w, y + 34, nvgRGBA(255, 255, 255, 26));
}

} // namespace pm::editor::detail
