// SPDX-License-Identifier: GPL-3.0-or-later
// The HSL Curves palette's drawing and the two background images of its graph, made once per
// image store and looked up by name every frame.
#include "editor/editor_window_stage.h"
#include "editor/palette_drawing.h"
#include "editor/palette_support.h"
#include "editor/palettes.h"

#include <algorithm>
#include <cmath>

namespace pm::editor::detail {

namespace hsl_draw_detail {

// hslBackgroundPixels divides rows by 63 and columns by 255 to run from 0 to 1 inclusive, so these
// sizes and those divisors have to change together.
constexpr int kBackgroundWidth = 256, kBackgroundHeight = 64;

// Clamping comes before the cast, so a value just outside 0..1 cannot wrap round to the other end.
// Rounding, not truncation: 0.5 gives 127.5 and so 128.
unsigned char byte(double c) {
  return static_cast<unsigned char>(std::lround(255 * std::clamp(c, 0.0, 1.0)));
}

// The title, input and output strings go through text() when drawn, so they double as translation
// keys; the tab string is drawn as it stands.
struct Mode {
  const char* title;
  const char* tab;
  const char* input;
  const char* output;
};
// The row order is the curve index used by hueCurves and sampleHslCurve. Rows 0 to 2 take a hue as
// input, which is what the m <= 2 tests in drawHsl rely on. The hex escapes are the UTF-8 middle
// dot; a hex escape swallows any hex digit after it, so a tab text with A to F right after the dot
// would need a split literal.
const Mode kModes[6] = {
    {"Hue Vs Hue", "H\xC2\xB7H", "Input Hue", "Hue Rotate"},
    {"Hue Vs Sat", "H\xC2\xB7S", "Input Hue", "Saturation"},
    {"Hue Vs Lum", "H\xC2\xB7L", "Input Hue", "Lum Gain"},
    {"Lum Vs Sat", "L\xC2\xB7S", "Input Lum", "Saturation"},
    {"Sat Vs Sat", "S\xC2\xB7S", "Input Sat", "Output Sat"},
    {"Sat Vs Lum", "S\xC2\xB7L", "Input Sat", "Lum"},
};

// A coordinate on a pixel centre.
float crisp(float v) {
  // For example 10.3 becomes 10.5: a line one unit wide then covers 10 to 11 instead of half of
  // two neighbouring columns.
  return std::round(v) + 0.5f;
}

} // namespace hsl_draw_detail

// Returns tightly packed RGBA rows from the top down, 256 * 64 * 4 = 65536 bytes, all opaque.
std::vector<unsigned char> hslBackgroundPixels(bool hue) {
  using namespace hsl_draw_detail;
  std::vector<unsigned char> px(size_t(kBackgroundWidth) * kBackgroundHeight * 4);
  for (int r = 0; r < kBackgroundHeight; ++r) {
    const double t = double(r) / 63;
    for (int c = 0; c < kBackgroundWidth; ++c) {
      double red, green, blue;
      if (hue) {
        // The hue picture is an HSL to RGB conversion at saturation 0.7, with the lightness
        // falling from 0.46 in the top row to 0.13 in the bottom one.
        const double L = 0.46 - 0.33 * t;
        const double C = (1 - std::fabs(2 * L - 1)) * 0.7;
        const double m = L - C / 2;
        // The last column has H = 1, which the floor below folds back to 0, so both edges show the
        // same red, as fits a curve that wraps around.
        const double H = double(c) / 255;
        const double h6 = (H - std::floor(H)) * 6;
        // X is the second strongest channel, rising and falling once every two sextants: h6 = 0.5
        // gives C / 2, half way from red to yellow.
        const double X = C * (1 - std::fabs(std::fmod(h6, 2.0) - 1));
        if (h6 < 1)
          red = C, green = X, blue = 0;
        else if (h6 < 2)
          red = X, green = C, blue = 0;
        else if (h6 < 3)
          red = 0, green = C, blue = X;
        else if (h6 < 4)
          red = 0, green = X, blue = C;
        else if (h6 < 5)
          red = X, green = 0, blue = C;
        else
          red = C, green = 0, blue = X;
        // The sextants give channels between 0 and C; adding m lifts all three to the wanted
        // lightness without changing the hue.
        red += m, green += m, blue += m;
      } else {
        // The grey picture runs from 0.03 at the left to 0.85 at the right in the top row, and is
        // darkened to 78 percent of that in the bottom row.
        const double L = 1 - 0.22 * t;
        red = green = blue = L * (double(c) * 0.82 / 255 + 0.03);
      }
      unsigned char* p = &px[(size_t(r) * kBackgroundWidth + size_t(c)) * 4];
      p[0] = byte(red);
      p[1] = byte(green);
      p[2] = byte(blue);
      p[3] = 255;
    }
  }
  return px;
}

// The pixels depend on the hue flag alone, so the name is a sufficient key and an entry never goes
// stale. The caller tests the result for null and then draws the graph without a background.
const nui::ImageStore::Entry* Palettes::hslBackground(nui::Ctx& ctx, bool hue) {
  using namespace hsl_draw_detail;
  const std::string name = hue ? kHslHueBackground : kHslGreyBackground;
  if (!ctx.images.entries.count(name)) {
    const std::vector<unsigned char> px = hslBackgroundPixels(hue);
    ctx.images.put(ctx.vg, name, px.data(), kBackgroundWidth, kBackgroundHeight, false);
  }
  return ctx.images.find(name);
}

// Adopts the develop's curves when they differ from the ones held here. During a drag or before a
// commit hueCurves is ahead of the develop, and syncing then would throw the edit away.
void Palettes::syncCurves() {
  if (curvesPending || curveDragging) return;
  const HueCurves rebuilt = parseCurves(curves ? curves() : std::vector<double>());
  // Comparing the serialized numbers keeps the selection when nothing changed. After a real change
  // the old index could point at another point, so it is dropped.
  if (serializeCurves(rebuilt) != serializeCurves(hueCurves)) {
    hueCurves = rebuilt;
    selectedPoint = -1;
  }
}

// Paints from back to front within the rectangles of hslLayout, which are derived anew from
// bodyRect(1) and so follow the palette as it moves.
void Palettes::drawHsl(pme::EdCtx& ctx) {
  using namespace hsl_draw_detail;
  using namespace palette_colours;
  syncCurves();
  NVGcontext* vg = ctx.vg;
  if (!vg) return;
  const nui::Rect b = bodyRect(1);
  const HslLayout l = hslLayout(b);
  const nui::Rect G = l.graph;
  // Keeps the index valid for kModes, the tabs and hueCurves, whatever selectedCurve holds.
  const int m = std::clamp(selectedCurve, 0, 5);
  const float mx = float(mouse.x), my = float(mouse.y);
  auto over = [&](nui::Rect r) { return r.contains(mx, my); };
  const NVGcolor accent = accentColor();

  ctx.text(b.x + 8, b.y + 14,
           ctx.fitText(text("Curves") + " - " + text(kModes[m].title), b.w - 269, 12, true), primary(), 12,
           NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, true);

  for (int k = 0; k < 6; ++k) {
    const nui::Rect tab = l.tabs[size_t(k)];
    NVGcolor fill = accent;
    fill.a *= 0.45f;
    if (k != m) fill = nvgRGBAf(1, 1, 1, over(tab) ? 0.14f : 0.08f);
    ctx.fillRoundedRect(tab, 3, fill);
    // A tab that is not selected gets accent lettering when its curve has a point off the middle
    // line, so edits on curves out of view still show.
    const bool marked = k != m && curveEdited(hueCurves, k);
    ctx.text(tab.x + tab.w / 2, tab.y + tab.h / 2, kModes[k].tab, marked ? accent : primary(), 9,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, true);
  }
  ctx.vline(l.separatorX, b.y + 7, b.y + 21, nvgRGBAf(1, 1, 1, 0.14f));

  {
    const float cx = l.expand.x + l.expand.w / 2, cy = l.expand.y + l.expand.h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4, cy - 1);
    nvgLineTo(vg, cx - 4, cy - 4);
    nvgLineTo(vg, cx - 1, cy - 4);
    nvgMoveTo(vg, cx - 4, cy - 4);
    nvgLineTo(vg, cx + 4, cy + 4);
    nvgMoveTo(vg, cx + 4, cy + 1);
    nvgLineTo(vg, cx + 4, cy + 4);
    nvgLineTo(vg, cx + 1, cy + 4);
    nvgStrokeColor(vg, disabled());
    nvgStrokeWidth(vg, 1.1f);
    nvgStroke(vg);
  }
  ctx.resetArrow(l.reset.x + l.reset.w / 2, l.reset.y + l.reset.h / 2, 11,
                 over(l.reset) ? primary() : secondary());
  nvgBeginPath(vg);
  for (float dx : {-4.0f, 0.0f, 4.0f})
    nvgCircle(vg, l.more.x + l.more.w / 2 + dx, l.more.y + l.more.h / 2, 1.3f);
  nvgFillColor(vg, over(l.more) ? primary() : secondary());
  nvgFill(vg);

  // The graph: background, grid, curve, points, border.
  if (const nui::ImageStore::Entry* bg = hslBackground(ctx, m <= 2)) ctx.drawImage(bg, G, 0.5f);
  // The fine dark grid goes first. Every fourth of its 31 vertical lines falls on an eighth of the
  // width, where the lighter grid below is drawn over it.
  nvgBeginPath(vg);
  for (int k = 1; k <= 31; ++k) {
    const float gx = crisp(G.x + float(k) * G.w / 32);
    nvgMoveTo(vg, gx, G.y);
    nvgLineTo(vg, gx, G.y + G.h);
  }
  for (int k = 1; k <= 7; ++k) {
    const float gy = crisp(G.y + float(k) * G.h / 8);
    nvgMoveTo(vg, G.x, gy);
    nvgLineTo(vg, G.x + G.w, gy);
  }
  nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 42));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  // Starting a new path matters: without it the dark lines would be stroked again in white. The
  // stroke width of 1 carries over.
  nvgBeginPath(vg);
  for (int k = 1; k <= 7; ++k) {
    const float gx = crisp(G.x + float(k) * G.w / 8);
    nvgMoveTo(vg, gx, G.y);
    nvgLineTo(vg, gx, G.y + G.h);
  }
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 60));
  nvgStroke(vg);

  // The sampler takes pairs and picks the curve by index, so all six are converted although only
  // curve m is sampled.
  HslCurves sampled;
  for (size_t c = 0; c < 6; ++c)
    for (const PalettePoint& p : hueCurves[c]) sampled[c].emplace_back(p.x, p.y);
  std::array<double, 256> samples;
  sampleHslCurve(sampled, samples, m);
  nvgBeginPath(vg);
  for (int j = 0; j < 256; ++j) {
    const float px = G.x + float(j) / 255 * G.w;
    // Screen y grows downwards, hence the 1 - value: 0.5 lies on the middle line and 0.75 a
    // quarter of the height below the top.
    const float py = G.y + (1 - float(std::clamp(samples[size_t(j)], 0.0, 1.0))) * G.h;
    if (j == 0)
      nvgMoveTo(vg, px, py);
    else
      nvgLineTo(vg, px, py);
  }
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 245));
  nvgStrokeWidth(vg, 1.6f);
  nvgStroke(vg);

  // Every stored point gets its handle, including those the sampler merges with a close neighbour.
  // They come after the line so that they cover it.
  const auto& curve = hueCurves[size_t(m)];
  for (size_t i = 0; i < curve.size(); ++i) {
    const float px = G.x + float(std::clamp(curve[i].x, 0.0, 1.0)) * G.w;
    const float py = G.y + (1 - float(std::clamp(curve[i].y, 0.0, 1.0))) * G.h;
    nvgBeginPath(vg);
    nvgCircle(vg, px, py, 4.2f);
    nvgFillColor(vg,
                 selectionValid() && int(i) == selectedPoint ? nvgRGB(255, 255, 255) : nvgRGB(40, 40, 43));
    nvgFill(vg);
    nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 240));
    nvgStrokeWidth(vg, 1.5f);
    nvgStroke(vg);
  }
  nvgBeginPath(vg);
  // The half unit inset keeps the one unit wide border inside the graph's rectangle.
  nvgRect(vg, G.x + 0.5f, G.y + 0.5f, G.w - 1, G.h - 1);
  nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 50));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);

  // The bottom row.
  {
    const float cx = l.eyedropper.x + l.eyedropper.w / 2, cy = l.eyedropper.y + l.eyedropper.h / 2;
    nvgBeginPath(vg);
    nvgMoveTo(vg, cx - 4, cy + 4);
    nvgLineTo(vg, cx + 1, cy - 1);
    nvgStrokeColor(vg, disabled());
    nvgStrokeWidth(vg, 1.3f);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, cx + 2.5f, cy - 2.5f, 2.2f);
    nvgFillColor(vg, disabled());
    nvgFill(vg);
  }
  static const NVGcolor kHueDots[6] = {nvgRGB(255, 59, 48),  nvgRGB(255, 204, 0), nvgRGB(40, 205, 65),
                                       nvgRGB(50, 173, 230), nvgRGB(0, 122, 255), nvgRGB(217, 51, 217)};
  // Hue curves get six colour dots, Lum Vs Sat a black and a white one, the two saturation curves
  // none.
  const int dots = m <= 2 ? 6 : m == 3 ? 2 : 0;
  for (int k = 0; k < dots; ++k) {
    const nui::Rect d = l.dots[size_t(k)];
    nvgBeginPath(vg);
    nvgCircle(vg, d.x + d.w / 2, d.y + d.h / 2, 4.5f);
    nvgFillColor(vg, m <= 2 ? kHueDots[k] : (k == 0 ? nvgRGB(0, 0, 0) : nvgRGB(255, 255, 255)));
    nvgFill(vg);
    if (m == 3) {
      nvgStrokeColor(vg, nvgRGBAf(1, 1, 1, 0.4f));
      nvgStrokeWidth(vg, 0.5f);
      nvgStroke(vg);
    }
  }

  // Without a valid selection both fields and the remove button use the disabled colour and ignore
  // hover.
  const bool selected = selectionValid();
  const std::string fieldTexts[2] = {hslInputText(), hslOutputText()};
  const nui::Rect fields[2] = {l.input, l.output};
  const std::string labels[2] = {text(kModes[m].input), text(kModes[m].output)};
  for (int f = 0; f < 2; ++f) {
    const nui::Rect r = fields[f];
    // The label's height is counted from the body's top, not from the field, so moving the fields
    // in the layout means changing the 215 as well.
    ctx.text(r.x - 6, b.y + 215, labels[f], secondary(), 10, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
    ctx.fillRoundedRect(r, 4, field());
    ctx.strokeRoundedRect(r, 4, selected && over(r) ? fieldOutlineHover() : fieldOutline(), 1);
    ctx.text(r.x + r.w - 5, r.y + r.h / 2, fieldTexts[f], selected ? primary() : disabled(), 11,
             NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
  }
  {
    const float cx = l.remove.x + l.remove.w / 2, cy = l.remove.y + l.remove.h / 2;
    nvgBeginPath(vg);
    nvgCircle(vg, cx, cy, 5.5f);
    // The move starts a new subpath, so no line joins the circle to the minus bar although one
    // stroke draws both.
    nvgMoveTo(vg, cx - 3, cy);
    nvgLineTo(vg, cx + 3, cy);
    nvgStrokeColor(vg, !selected ? disabled() : over(l.remove) ? primary() : secondary());
    nvgStrokeWidth(vg, 1.1f);
    nvgStroke(vg);
  }
  drawResetButton(ctx, l.resetAll, text("Reset"), curvesFlat(hueCurves), over(l.resetAll));
}

} // namespace pm::editor::detail
