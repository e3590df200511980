// SPDX-License-Identifier: GPL-3.0-or-later
// The Negative Development palette's body: the on and positive-film checkboxes, the brightness
// slider (live integer steps, one commit on release) and the status line. It keeps no develop
// data: each frame it draws the controller's snapshot.
#include "editor/editor_window_stage.h"
#include "editor/palette_drawing.h"
#include "editor/palettes.h"

#include <cmath>
#include <cstdio>

namespace pm::editor::detail {

namespace negative_detail {

// The slider answers a little above and below its rectangle.
constexpr float kSliderSlop = 2;
// Controls that cannot be used while measuring are drawn at this alpha.
constexpr float kDimmedAlpha = 0.45f;

// Gates the brightness slider and its label. The checkboxes look at busy alone and so stay usable
// while the snapshot is not ready.
bool live(const NegativeSnapshot& s) {
  return !s.busy && s.ready;
}

} // namespace negative_detail

// The sign is always written: 12 gives "+12" and -40 gives "-40". A number too long for the buffer
// is cut, not written past its end.
std::string negativeValueText(double brightness) {
  char value[16];
  std::snprintf(value, sizeof value, "%+.0f", brightness);
  return value;
}

// Drawing, pressing and dragging all take their rectangles from here, so what is seen and what is
// hit agree. With the palette's width of 320 the slider runs from 90 to 264 and the value from 272
// to 308.
NegativeLayout negativeLayout(nui::Rect b) {
  NegativeLayout l;
  l.onRow = {b.x + 12, b.y + 10, b.w - 24, 18};
  l.positiveRow = {b.x + 12, b.y + 38, b.w - 24, 18};
  l.brightnessLabel = {b.x + 12, b.y + 66, 70, 20};
  l.slider = {b.x + 90, b.y + 66, b.w - 146, 20};
  l.value = {b.x + b.w - 48, b.y + 66, 36, 20};
  l.message = {b.x + 12, b.y + 96, b.w - 24, 28};
  return l;
}

// Only the checkboxes are listed as controls. mouseDown looks through this list first, so
// negativeDown gets just the presses that miss them, such as those on the slider.
void Palettes::negativeNodes(std::vector<PaletteControl>& list) const {
  const NegativeLayout l = negativeLayout(bodyRect(2));
  const bool measuring = negative ? negative().busy : false;
  list.push_back({"n.enabled", l.onRow, !measuring});
  list.push_back({"n.positive", l.positiveRow, !measuring});
}

void Palettes::negativeCheckRow(pme::EdCtx& ctx, nui::Rect row, bool checked, const std::string& labelKey,
                                bool measuring) {
  NVGcontext* vg = ctx.vg;
  const bool hovered = !measuring && row.contains(float(mouse.x), float(mouse.y));
  // Save and restore confine the dimming to the box; the label shows the same state through its
  // colour instead.
  nvgSave(vg);
  if (measuring) nvgGlobalAlpha(vg, negative_detail::kDimmedAlpha);
  ctx.checkbox({row.x, row.y + row.h / 2 - 7, 14, 14}, checked, hovered);
  nvgRestore(vg);
  ctx.text(row.x + 20, row.y + row.h / 2, text(labelKey),
           measuring ? palette_colours::disabled() : palette_colours::primary(), 13,
           NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
}

void Palettes::drawNegative(pme::EdCtx& ctx) {
  using namespace palette_colours;
  if (!ctx.vg) return;
  // One snapshot serves the whole frame, so the checkboxes, slider and status cannot disagree.
  // Without a provider the default snapshot is drawn.
  const NegativeSnapshot snap = negative ? negative() : NegativeSnapshot{};
  const NegativeLayout l = negativeLayout(bodyRect(2));
  const bool isLive = negative_detail::live(snap);
  const float mx = float(mouse.x), my = float(mouse.y);

  negativeCheckRow(ctx, l.onRow, snap.on, "Negative Development", snap.busy);
  negativeCheckRow(ctx, l.positiveRow, snap.positive, "Positive film", snap.busy);

  // During a drag the palette's own number is shown, so the knob stays with the pointer whatever
  // the snapshot says.
  const double shown = negativePending ? negativeBrightness : snap.brightness;
  ctx.text(l.brightnessLabel.x, l.brightnessLabel.y + l.brightnessLabel.h / 2, text("Brightness"),
           isLive ? primary() : disabled(), 13, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  nvgSave(ctx.vg);
  if (!isLive) nvgGlobalAlpha(ctx.vg, negative_detail::kDimmedAlpha);
  ctx.slider(l.slider, float(shown), -100, 100, negativePending, isLive && l.slider.contains(mx, my));
  nvgRestore(ctx.vg);
  ctx.monoText(l.value.x + l.value.w, l.value.y + l.value.h / 2, negativeValueText(shown),
               isLive ? secondary() : disabled(), 12, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);

  const std::string status = snap.busy ? text("Measuring\xE2\x80\xA6") : snap.status;
  const std::vector<std::string> lines = wrapTwoLines(ctx, status, l.message.w, 10);
  for (size_t k = 0; k < lines.size(); ++k)
    ctx.text(l.message.x, l.message.y + 6 + 13 * float(k), lines[k],
             snap.busy ? secondary() : nvgRGB(255, 214, 10), 10, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  // Follow the measurement without input.
  if (snap.busy) ctx.animating = true;
}

// Always returns true, since a press in the body is taken even when it does nothing, as while
// measuring.
bool Palettes::negativeDown(float x, float y, int64_t clicks) {
  const NegativeSnapshot snap = negative ? negative() : NegativeSnapshot{};
  if (!negative_detail::live(snap)) return true;
  const NegativeLayout l = negativeLayout(bodyRect(2));
  // A double click on the label commits 0 at once. It leaves mode at 0, so the release that
  // follows does nothing more, and a brightness already at 0 causes no write.
  if (clicks >= 2 && l.brightnessLabel.contains(x, y)) {
    if (snap.brightness != 0 && setNegativeBrightness) setNegativeBrightness(0, true);
    return true;
  }
  const nui::Rect s = l.slider;
  // The slop widens the target only upwards and downwards; sideways the press has to be within the
  // slider.
  if (x >= s.x && x < s.x + s.w && y >= s.y - negative_detail::kSliderSlop &&
      y < s.y + s.h + negative_detail::kSliderSlop) {
    // Mode 7 sends the following moves to negativeDrag and the release to flushNegative, which
    // makes the commit. The press itself already jumps to the value under the pointer and sends it
    // as a live one.
    mode = 7;
    negativePending = true;
    negativeBrightness = std::round(nui::Ctx::sliderValueAt(s, x, -100, 100));
    if (setNegativeBrightness) setNegativeBrightness(negativeBrightness, false);
  }
  return true;
}

void Palettes::negativeDrag(float x) {
  // Once a flush has committed the value, later moves must not send live numbers that no commit
  // would follow.
  if (!negativePending) return;
  const double v = std::round(nui::Ctx::sliderValueAt(negativeLayout(bodyRect(2)).slider, x, -100, 100));
  // Moves within one whole step send nothing: 12.1 and 12.4 both round to 12.
  if (v == negativeBrightness) return;
  negativeBrightness = v;
  if (setNegativeBrightness) setNegativeBrightness(v, false);
}

// Toggles against the state at the time of the release, read afresh, not against what was last
// drawn.
void Palettes::negativeFire(const std::string& id) {
  const NegativeSnapshot snap = negative ? negative() : NegativeSnapshot{};
  if (id == "n.enabled") {
    if (setNegativeEnabled) setNegativeEnabled(!snap.on);
  } else if (id == "n.positive") {
    if (setNegativePositive) setNegativePositive(!snap.positive);
  }
  if (redraw) redraw();
}

} // namespace pm::editor::detail
