// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD's face boxes: outlines around detected faces, name chips under known people and
// a question-mark chip under unnamed faces, with their zones and accessibility nodes.
#include "nui/viewer_hud.h"

#include <algorithm>
#include <cmath>

namespace pmv {
namespace hud_faces_detail {

// Draws each face of the snapshot as two strokes, a dark one under a light one, and registers what
// the pointer can hit there. Named faces get a solid outline and a menu zone, unnamed ones a
// dashed outline, a tooltip zone and a clickable chip. The ids built here are parsed again by
// release and contextClick, so their prefixes must match on both sides. drawFrame calls drawFaces
// before drawHUD, which puts the panels and their zones above the faces.
NVGcolor chipTextColour() { return nvgRGB(218, 221, 226); }

constexpr float kDash = 4, kDashPeriod = 7;

// Adds dashes to the current path; the caller begins and strokes it. The last dash is cut at the
// end point: a side of length 10 gets 0 to 4 and 7 to 10. The negated test also drops a NaN
// length.
void dashedSide(NVGcontext* vg, float px, float py, float qx, float qy) {
  const float length = std::hypot(qx - px, qy - py);
  if (!(length > 0)) return;
  const float dx = (qx - px) / length, dy = (qy - py) / length;
  for (float t = 0; t < length; t += kDashPeriod) {
    const float e = std::min(t + kDash, length);
    nvgMoveTo(vg, px + t * dx, py + t * dy);
    nvgLineTo(vg, px + e * dx, py + e * dy);
  }
}

} // namespace hud_faces_detail

void Ctx::strokeDashedRect(nui::Rect r, NVGcolor colour, float s) {
  if (!vg) return;
  // Insetting by half the stroke keeps the line inside r: with s = 3 and r.x = 10 the left side
  // runs at 11.5 and covers 10 to 13.
  const float x0 = r.x + s / 2, y0 = r.y + s / 2, x1 = r.x + r.w - s / 2, y1 = r.y + r.h - s / 2;
  nvgBeginPath(vg);
  hud_faces_detail::dashedSide(vg, x0, y0, x1, y0);
  hud_faces_detail::dashedSide(vg, x1, y0, x1, y1);
  hud_faces_detail::dashedSide(vg, x1, y1, x0, y1);
  hud_faces_detail::dashedSide(vg, x0, y1, x0, y0);
  nvgStrokeColor(vg, colour);
  nvgStrokeWidth(vg, s);
  nvgStroke(vg);
}

nui::Rect Ctx::drawFaceChip(float x, float y, const std::string& label, const char* symbol, bool highlighted) {
  const float iconW = symbol ? 12 : 0, gap = symbol ? 4 : 0;
  const float tw = textWidth(label, 11);
  // The 12 is padding, 6 on each side. A label 40 wide gives a chip of 52, or 68 with a symbol.
  const nui::Rect R{x, y, tw + iconW + gap + 12, 18};
  drawPanel(R, highlighted);
  if (symbol) {
    if (const nui::ImageStore::Entry* e =
            symbolImage(symbol, hud_faces_detail::chipTextColour(), int(std::lround(12 * scale))))
      drawImage(e, {x + 6, y + 3, 12, 12}, 1);
  }
  text(x + 6 + iconW + gap, y + 9.5f, label, hud_faces_detail::chipTextColour(), 11,
       NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  return R;
}

void Ctx::drawFaces() {
  if (!snapshot) return;
  for (const PMViewerHUDFace& f : snapshot->faces) {
    const nui::Rect& r = f.rect;
    // Written as negated comparisons so that NaN sizes are skipped too.
    if (!(r.w >= 1) || !(r.h >= 1)) continue;
    const std::string id = std::to_string(f.id);
    if (!f.name.empty()) {
      if (vg) {
        nvgBeginPath(vg);
        nvgRoundedRect(vg, r.x + 1.5f, r.y + 1.5f, r.w - 3, r.h - 3, 3);
        nvgStrokeColor(vg, nvgRGBA(0, 0, 0, 150));
        nvgStrokeWidth(vg, 3);
        nvgStroke(vg);
        nvgBeginPath(vg);
        // The dark stroke covers the outer 3 points and this one the outer 1.5, which leaves a
        // dark rim on the inside.
        nvgRoundedRect(vg, r.x + 0.75f, r.y + 0.75f, r.w - 1.5f, r.h - 1.5f, 3);
        nvgStrokeColor(vg, nvgRGBA(255, 255, 255, 230));
        nvgStrokeWidth(vg, 1.5f);
        nvgStroke(vg);
      }
      if (f.noLabel) continue;
      const nui::Rect chip = drawFaceChip(r.x, r.y + r.h + 2, f.name, nullptr, false);
      const std::string boxId = "hud.facebox." + id;
      addZone(r, boxId, Context, {});
      // Box and chip share one id, so a context click on either opens the same face's menu.
      addZone(chip, boxId, Context, {});
      nui::Node n;
      n.role = nui::RoleMenuButton;
      n.id = boxId;
      n.name = f.name;
      n.rect = r;
      addNode(std::move(n));
    } else {
      strokeDashedRect(r, nvgRGBA(0, 0, 0, 150), 3);
      strokeDashedRect(r, nvgRGBA(255, 255, 255, 191), 1.5f);
      // Added before the chip's zone, so the chip wins where they overlap, and before the noLabel
      // test, so an outline-only face keeps its tooltip.
      addZone(r, "hud.facetip." + id, Hover, f.toolTip);
      if (f.noLabel) continue;
      const std::string chipId = "hud.face." + id;
      const nui::Rect chip =
          drawFaceChip(r.x, r.y + r.h + 4, snapshot->facePrompt, "questionmark.circle", hoverId == chipId);
      addZone(chip, chipId, Press, {});
      nui::Node n;
      n.role = nui::RoleButton;
      n.id = chipId;
      n.name = snapshot->facePrompt;
      n.help = f.toolTip;
      n.rect = chip;
      addNode(std::move(n));
    }
  }
}

} // namespace pmv
