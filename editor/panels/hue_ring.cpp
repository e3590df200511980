// SPDX-License-Identifier: GPL-3.0-or-later
// The colour mixer's hue ring (see the header).
#include "editor/panels/hue_ring.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace pme {

namespace hue_ring_detail {

// Draws the colour mixer's ring of eight band dots and turns a press into the choice of the
// nearest band. The choice is stored under "mixerColor" and read back through mixerBand, which
// drawing and the radio nodes both use to mark the selected dot. Dot positions come from
// mixerDotCentre alone, so drawing, presses and nodes agree. The centre lies 70 below the row's
// top, half of mixerRingHeight, and has to change along with it.
constexpr float kRingPi = 3.14159265358979f;
constexpr float kDotRadius = 48;
constexpr float kRingRadius = 60;
constexpr float kReach = 66; // presses farther from the centre choose nothing

const char* const kBandNames[8] = {"Red", "Orange", "Yellow", "Green", "Aqua", "Blue", "Purple", "Magenta"};

// A band counts as changed when at least one of its three slots differs from its default; slots
// the snapshot has no value for are passed over. The small tolerance absorbs rounding noise.
bool bandChanged(const EdCtx& ctx, int32_t band) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  for (int32_t part = 0; part < 3; ++part) {
    const int32_t slot = pm::editor::editorMixerSlot(part, band);
    if (slot < 0 || size_t(slot) >= s.slotValues.size()) continue;
    if (std::fabs(s.slotValues[size_t(slot)] - pm::editor::editorSlotDefault(slot)) > 1e-6) return true;
  }
  return false;
}

} // namespace hue_ring_detail
using namespace hue_ring_detail;

float mixerRingHeight() {
  return 140;
}

int32_t mixerBand(EdCtx& ctx) {
  // The clamp keeps a stored choice outside 0 to 7 from selecting a band that has no dot.
  return std::clamp(storedChoice(ctx, "mixerColor"), 0, 7);
}

std::string mixerBandName(int32_t band) {
  return kBandNames[std::clamp(band, 0, 7)];
}

void mixerDotCentre(const nui::Rect& r, int32_t band, float& x, float& y) {
  // Hue 0 sits at the top and rising hues run anticlockwise, as on the grading wheels: a band of
  // hue 0 gets its dot 22 below the row's top, 48 above the centre.
  const float theta = (270 - pm::editor::editorMixerBandHue(band)) * kRingPi / 180;
  x = r.x + r.w / 2 + kDotRadius * std::cos(theta);
  y = r.y + 70 + kDotRadius * std::sin(theta);
}

NVGcolor hueColour(float degrees, float alpha) {
  float h = std::fmod(degrees, 360.0f);
  if (h < 0) h += 360;
  // The usual six-sector conversion at full saturation and value. For -30 the hue wraps to 330, hp
  // is 5.5 and x is 0.5, which gives red 1 and blue 0.5.
  const float c = 1, hp = h / 60, x = c * (1 - std::fabs(std::fmod(hp, 2.0f) - 1));
  float r = 0, g = 0, b = 0;
  if (hp < 1)
    r = c, g = x;
  else if (hp < 2)
    r = x, g = c;
  else if (hp < 3)
    g = c, b = x;
  else if (hp < 4)
    g = x, b = c;
  else if (hp < 5)
    r = x, b = c;
  else
    r = c, b = x;
  return nvgRGBAf(r, g, b, alpha);
}

bool mixerRingPress(EdCtx& ctx, const Placed& p, float x, float y) {
  const float cx = p.rect.x + p.rect.w / 2, cy = p.rect.y + 70;
  // The reach goes 6 beyond the ring. A press farther out is still reported as taken, but leaves
  // the choice alone.
  if (std::hypot(x - cx, y - cy) > kReach) return true;
  int32_t best = 0;
  float bestDistance = 1e30f;
  for (int32_t b = 0; b < 8; ++b) {
    float dx, dy;
    mixerDotCentre(p.rect, b, dx, dy);
    const float d = std::hypot(x - dx, y - dy);
    // The strict comparison gives a tie to the lower band. Even a press near the centre chooses a
    // band.
    if (d < bestDistance) {
      bestDistance = d;
      best = b;
    }
  }
  setStoredChoice(ctx, "mixerColor", best);
  return true;
}

void drawMixerRing(EdCtx& ctx, const Placed& p) {
  if (!ctx.vg) return;
  NVGcontext* vg = ctx.vg;
  const nui::Rect& r = p.rect;
  const float cx = r.x + r.w / 2, cy = r.y + 70;
  nvgSave(vg);
  if (!sectionEnabled(ctx, p.row->section)) nvgGlobalAlpha(vg, 0.55f);
  // The disc spans 10 to 130 of the row's height, so its centre matches cy.
  ctx.hueDisc({cx - kRingRadius, r.y + 10, 2 * kRingRadius, 2 * kRingRadius}, 0.9f, 1);
  nvgBeginPath(vg);
  nvgCircle(vg, cx, cy, kRingRadius);
  nvgFillPaint(vg, nvgRadialGradient(vg, cx, cy, 0, kRingRadius, nvgRGBA(255, 255, 255, 255),
                                     nvgRGBA(255, 255, 255, 0)));
  nvgFill(vg);
  nvgStrokeColor(vg, nvgRGBA(191, 191, 191, 110));
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  const int32_t selected = mixerBand(ctx);
  const auto dot = [&](int32_t b) {
    const bool on = b == selected;
    float x, y;
    mixerDotCentre(r, b, x, y);
    nvgBeginPath(vg);
    nvgCircle(vg, x, y, on ? 8.5f : 5.5f);
    nvgFillColor(vg, hueColour(pm::editor::editorMixerBandHue(b)));
    nvgFill(vg);
    if (on) {
      nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 255));
      nvgStrokeWidth(vg, 2);
      nvgStroke(vg);
      nvgBeginPath(vg);
      nvgCircle(vg, x, y, 10);
      nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 90));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    } else {
      nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 70));
      nvgStrokeWidth(vg, 1);
      nvgStroke(vg);
    }
    // A white point in the dot marks a band with changed values, whether it is selected or not.
    if (bandChanged(ctx, b)) {
      nvgBeginPath(vg);
      nvgCircle(vg, x, y, on ? 2.6f : 2.0f);
      nvgFillColor(vg, nvgRGBA(255, 255, 255, 235));
      nvgFill(vg);
    }
  };
  // The selected dot is larger and has an outer ring, so it is drawn last to lie over its
  // neighbours.
  for (int32_t b = 0; b < 8; ++b)
    if (b != selected) dot(b);
  dot(selected);
  nvgRestore(vg);
}

void addMixerBandNodes(EdCtx& ctx, const Placed& p, const nui::Rect& visible) {
  const int32_t selected = mixerBand(ctx);
  for (int32_t b = 0; b < 8; ++b) {
    float x, y;
    mixerDotCentre(p.rect, b, x, y);
    nui::Node n;
    n.role = nui::RoleRadio;
    n.id = "editor.develop." + p.row->section + ".band#" + std::to_string(b);
    n.name = editorText(ctx, kBandNames[b]);
    // Each node is as large as the selected dot, 17 across, so its rectangle doesn't change with
    // the selection.
    n.rect = {x - 8.5f, y - 8.5f, 17, 17};
    if (visible.w > 0 && visible.h > 0) n.visibleRect = n.rect;
    n.on = b == selected;
    n.enabled = photoReady(ctx); // like every develop control: only the headers and views stay on
    ctx.addNode(std::move(n));
  }
}

} // namespace pme
