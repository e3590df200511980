// SPDX-License-Identifier: GPL-3.0-or-later
// The mask-component overlay (see the header).
#include "editor/panels/mask_overlay.h"

#include "editor/mask_list_json.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_images.h"
#include "editor/panels/mask_subtools.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pme {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskStroke;

namespace mask_overlay_detail {

// Paints the first mask of the mask tool's state over the photo and publishes a matching tree of
// control nodes. drawMaskOverlay drives each frame: it syncs the tool, takes the viewer mapping,
// refreshes the tint, then draws tint, gradients, the live stroke, sub-tool marks, nodes and brush
// cursor in that order. Component geometry is stored in photo units and goes through ViewerMapping
// to reach the screen, while knob sizes and margins are plain pixels. The drawing helpers do
// nothing without ctx.vg, yet the nodes are still added. Integer handle codes from hover and drag
// state decide which mark takes the accent colour.
constexpr float kOverlayPi = 3.14159265f;
constexpr float kStem = 22; // rotation knob beyond the ellipse, pixels

// Multiplies the alpha instead of setting it, so a colour that is already translucent stays in
// proportion.
NVGcolor withAlpha(NVGcolor c, float factor) {
  c.a *= factor;
  return c;
}

NVGcolor hotColour(bool hot, float alphaFactor = 1) {
  return withAlpha(hot ? nui::accentColor() : overlayLight(), alphaFactor);
}

// Only builds the path; the caller strokes it and must have checked ctx.vg first.
void pathLine(EdCtx& ctx, float x0, float y0, float x1, float y1) {
  nvgBeginPath(ctx.vg);
  nvgMoveTo(ctx.vg, x0, y0);
  nvgLineTo(ctx.vg, x1, y1);
}

// A label already passed through editorText and its area in screen pixels. The area is a small
// square around a point, except for the objects box, whose handle is the whole box.
struct Handle {
  std::string label;
  nui::Rect square;
};

nui::Rect squareAt(float x, float y, float side) {
  return {x - side / 2, y - side / 2, side, side};
}

nui::Rect photoRectOf(const ViewerMapping& m) {
  return {m.x, m.y, m.w, m.h};
}

// The bounding box of the screen points with 8 pixels to spare on each side: a single point at
// (100, 50) gives x 92, y 42 and a 16 by 16 box. Without points the whole photo stands in, so a
// brush with no strokes still has bounds.
nui::Rect grownBox(const std::vector<std::pair<float, float>>& points, const ViewerMapping& m) {
  if (points.empty()) return photoRectOf(m);
  float x0 = points[0].first, x1 = x0, y0 = points[0].second, y1 = y0;
  for (const auto& [x, y] : points) {
    x0 = std::min(x0, x);
    x1 = std::max(x1, x);
    y0 = std::min(y0, y);
    y1 = std::max(y1, y);
  }
  return {x0 - 8, y0 - 8, x1 - x0 + 16, y1 - y0 + 16};
}

// The component's handles and bounds as the node list reports them.
std::vector<Handle> handlesOf(const EdCtx& ctx, const JWMaskComponent& c, const ViewerMapping& m,
                              nui::Rect& bounds) {
  // The order of the pushes matters: addMaskComponentNodes numbers the handle nodes by their
  // position in this list.
  std::vector<Handle> out;
  auto text = [&](const char* key) { return editorText(ctx, key); };
  switch (c.kind) {
  case pm::develop::kMaskLinear: {
    const auto [sx, sy] = m.toScreen(c.x0, c.y0);
    const auto [ex, ey] = m.toScreen(c.x1, c.y1);
    out.push_back({text("Resize Mask"), squareAt(sx, sy, 12)});
    out.push_back({text("Move Mask"), squareAt((sx + ex) / 2, (sy + ey) / 2, 14)});
    out.push_back({text("Resize Mask"), squareAt(ex, ey, 12)});
    // Covers the two ends and the middle only, not the long lines drawn across them or the
    // reflected line.
    bounds = {std::min(sx, ex) - 8, std::min(sy, ey) - 8, std::fabs(ex - sx) + 16, std::fabs(ey - sy) + 16};
    break;
  }
  case pm::develop::kMaskBrush: {
    std::vector<std::pair<float, float>> pts;
    for (const JWMaskStroke& s : c.strokes)
      for (size_t k = 0; k + 1 < s.points.size(); k += 2)
        pts.push_back(m.toScreen(s.points[k], s.points[k + 1]));
    bounds = grownBox(pts, m);
    break;
  }
  case pm::develop::kMaskRaster:
    bounds = photoRectOf(m);
    // The strict comparisons skip an empty or inverted box, so the handle never has a zero or
    // negative size.
    if (c.rasterKind == "objects" && c.box[2] > c.box[0] && c.box[3] > c.box[1]) {
      const auto [l, t] = m.toScreen(c.box[0], c.box[1]);
      const auto [r, b] = m.toScreen(c.box[2], c.box[3]);
      out.push_back({text("Objects Box"), {l, t, r - l, b - t}});
    }
    break;
  case pm::develop::kMaskColor:
    bounds = photoRectOf(m);
    // A sample takes five floats, with its photo position in the last two. An incomplete tail is
    // ignored: with 12 floats, k = 0 and 5 are read and k = 10 stops the loop.
    for (size_t k = 0; k + 5 <= c.samples.size(); k += 5) {
      const auto [x, y] = m.toScreen(c.samples[k + 3], c.samples[k + 4]);
      out.push_back({text("Color Range Sample"), squareAt(x, y, 14)});
    }
    break;
  case pm::develop::kMaskLuminance:
    bounds = photoRectOf(m);
    break;
  case pm::develop::kMaskPolygon: {
    std::vector<std::pair<float, float>> pts;
    for (size_t k = 0; k + 1 < c.points.size(); k += 2) {
      pts.push_back(m.toScreen(c.points[k], c.points[k + 1]));
      out.push_back({text("Move Polygon Point"), squareAt(pts.back().first, pts.back().second, 12)});
    }
    bounds = grownBox(pts, m);
    break;
  }
  // Also takes any kind without a case of its own, as the title in maskComponentTitle does.
  default: { // radial
    const std::pair<float, float> centre = m.toScreen(c.cx, c.cy);
    const float cx = centre.first, cy = centre.second; // plain names: the lambda below takes them
    const auto [rx, ry] = m.screenRadii(c);
    const float t = c.angle * kOverlayPi / 180, cs = std::cos(t), sn = std::sin(t);
    // Turns an offset along the ellipse's own axes into a screen point. The turn must match the
    // nvgRotate in drawRadialComponent, or the nodes would part from the drawn knobs. At 90
    // degrees, at(rx, 0) is (cx, cy + rx).
    auto at = [&](float a, float b) { return std::pair{cx + a * cs - b * sn, cy + a * sn + b * cs}; };
    out.push_back({text("Move Mask"), squareAt(cx, cy, 14)});
    // Right, left, bottom, top in the ellipse's own axes, the order in which drawRadialComponent
    // gives its knobs the codes 2 to 5.
    for (const auto& [a, b] : {std::pair{rx, 0.0f}, {-rx, 0.0f}, {0.0f, ry}, {0.0f, -ry}}) {
      const auto [x, y] = at(a, b);
      out.push_back({text("Resize Mask"), squareAt(x, y, 12)});
    }
    const auto [kx, ky] = at(0, -ry - kStem);
    out.push_back({text("Rotate Mask"), squareAt(kx, ky, 12)});
    // 0.7071 is the sine and cosine of 45 degrees, so this handle sits on the outer ellipse
    // between two resize handles. No knob is drawn there.
    const auto [fx, fy] = at(0.7071f * rx, 0.7071f * ry);
    out.push_back({text("Feather Mask"), squareAt(fx, fy, 12)});
    // A square built from the longer radius holds the ellipse at any angle: radii of 100 and 40
    // give a half side of 126 and a side of 252.
    const float half = std::max(rx, ry) + 26;
    bounds = {cx - half, cy - half, 2 * half, 2 * half};
    break;
  }
  }
  return out;
}

// The handle code of component i drawn in the accent colour.
int32_t hotCode(const MaskUI& ui, int32_t i) {
  // During a drag the hover state is ignored, so a component the pointer merely passes over does
  // not light up.
  if (ui.dragMode != -1) return i == ui.dragComponent ? ui.dragMode : -1;
  return i == ui.hoverComponent ? ui.hoverCode : -1;
}

} // namespace mask_overlay_detail

using namespace mask_overlay_detail;

// Clamping first keeps the product within 0 to 235, so the cast to a byte cannot wrap. A factor of
// 0.5 gives 117.5, which rounds to 118.
NVGcolor overlayLight(float alphaFactor) {
  return nvgRGBA(255, 255, 255, uint8_t(std::lround(235 * std::clamp(alphaFactor, 0.0f, 1.0f))));
}

NVGcolor overlayHalo() {
  return nvgRGBA(0, 0, 0, 150);
}

std::string maskComponentTitle(const EdCtx& ctx, const JWMaskComponent& c) {
  const char* title = "Radial Gradient";
  switch (c.kind) {
  case pm::develop::kMaskLinear:
    title = c.reflect ? "Reflected Gradient" : "Linear Gradient";
    break;
  case pm::develop::kMaskBrush:
    title = "Brush";
    break;
  case pm::develop::kMaskRaster: {
    // Stays as the title when rasterKind matches no entry of the table.
    title = "Mask";
    for (const pm::editor::MaskRasterKind& kind : pm::editor::kMaskRasterKinds)
      if (c.rasterKind == kind.key) title = kind.title;
    break;
  }
  case pm::develop::kMaskColor:
    title = "Color Range";
    break;
  case pm::develop::kMaskLuminance:
    title = "Luminance Range";
    break;
  case pm::develop::kMaskPolygon:
    title = "Polygon";
    break;
  default:
    break;
  }
  return editorText(ctx, title);
}

// NanoVG keeps the current path after a stroke, which is why one path can be stroked twice. The
// wide halo must come first or it would cover the colour; at width 1.5 it is 3.5 wide and shows 1
// pixel on each side. The stroke colour and width stay changed afterwards.
void strokeWithHalo(EdCtx& ctx, NVGcolor colour, float width) {
  if (!ctx.vg) return;
  nvgStrokeColor(ctx.vg, overlayHalo());
  nvgStrokeWidth(ctx.vg, width + 2);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, colour);
  nvgStrokeWidth(ctx.vg, width);
  nvgStroke(ctx.vg);
}

void drawHandleKnob(EdCtx& ctx, float x, float y, float r, bool highlighted, bool filled) {
  if (!ctx.vg) return;
  nvgBeginPath(ctx.vg);
  nvgCircle(ctx.vg, x, y, r);
  // An unfilled knob keeps the dark translucent fill even when highlighted; its highlight shows in
  // the outline alone.
  nvgFillColor(ctx.vg, !filled ? overlayHalo() : highlighted ? nui::accentColor() : overlayLight());
  nvgFill(ctx.vg);
  nvgStrokeColor(ctx.vg, overlayHalo());
  nvgStrokeWidth(ctx.vg, 3.5f);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, highlighted ? nui::accentColor() : overlayLight());
  nvgStrokeWidth(ctx.vg, 1.5f);
  nvgStroke(ctx.vg);
}

void drawRadialComponent(EdCtx& ctx, const ViewerMapping& m, const JWMaskComponent& c, int32_t hot) {
  if (!ctx.vg) return;
  const auto [cx, cy] = m.toScreen(c.cx, c.cy);
  const auto [rx, ry] = m.screenRadii(c);
  // The inner ellipse's share of the radii: feather 30 gives 0.7, and feather 99 gives 0.01, which
  // is too small to draw below.
  const float ring = 1 - std::clamp(c.feather, 0.0f, 100.0f) / 100;
  nvgSave(ctx.vg);
  // From here to nvgRestore the origin is the ellipse's centre and the axes are its own, so the
  // knobs need no trigonometry.
  nvgTranslate(ctx.vg, cx, cy);
  nvgRotate(ctx.vg, c.angle * kOverlayPi / 180);
  nvgBeginPath(ctx.vg);
  nvgEllipse(ctx.vg, 0, 0, rx, ry);
  strokeWithHalo(ctx, hotColour(hot == 7), 1.5f);
  if (ring > 0.02f) {
    nvgBeginPath(ctx.vg);
    nvgEllipse(ctx.vg, 0, 0, ring * rx, ring * ry);
    strokeWithHalo(ctx, hotColour(hot == 7, 0.6f), 1);
  }
  pathLine(ctx, 0, -ry, 0, -ry - kStem);
  strokeWithHalo(ctx, overlayLight(0.8f), 1);
  drawHandleKnob(ctx, rx, 0, 4, hot == 2, true);
  drawHandleKnob(ctx, -rx, 0, 4, hot == 3, true);
  drawHandleKnob(ctx, 0, ry, 4, hot == 4, true);
  drawHandleKnob(ctx, 0, -ry, 4, hot == 5, true);
  drawHandleKnob(ctx, 0, -ry - kStem, 4.5f, hot == 6, false);
  nvgRestore(ctx.vg);
  // Drawn after the restore because cx and cy are screen coordinates; inside the rotated frame
  // they would be shifted a second time.
  drawHandleKnob(ctx, cx, cy, 5, hot == 1, true);
}

void drawLinearComponent(EdCtx& ctx, const ViewerMapping& m, const JWMaskComponent& c, int32_t hot) {
  if (!ctx.vg) return;
  const auto [sx, sy] = m.toScreen(c.x0, c.y0);
  const auto [ex, ey] = m.toScreen(c.x1, c.y1);
  const float dx = ex - sx, dy = ey - sy, L = std::hypot(dx, dy);
  // With the ends almost on one point the direction is meaningless and L may be zero, so this
  // returns before the division. The component's nodes are added all the same.
  if (L < 0.5f) return;
  // (nx, ny) is the unit vector at right angles to the gradient. Width plus height is never less
  // than the photo's diagonal, so a line through a point on the photo crosses all of it. Ends at
  // (100, 100) and (100, 200) give nx = -1 and ny = 0, a horizontal line.
  const float nx = -dy / L, ny = dx / L, H = m.w + m.h;
  const float mx = (sx + ex) / 2, my = (sy + ey) / 2;
  struct Across {
    float x, y;
    int32_t code;
    // The codes follow start 11, end 12, middle 13, not the order of the table, and must agree
    // with those given to the knobs below.
    float width, alpha;
  } lines[] = {{sx, sy, 11, 1, 0.75f}, {mx, my, 13, 1.5f, 1}, {ex, ey, 12, 1, 0.75f}};
  for (const Across& a : lines) {
    pathLine(ctx, a.x - nx * H, a.y - ny * H, a.x + nx * H, a.y + ny * H);
    strokeWithHalo(ctx, hotColour(hot == a.code, a.alpha), a.width);
  }
  if (c.reflect) {
    // The end mirrored through the start: a start at x 100 and an end at x 160 put this line at
    // 40. It has no code and is never highlighted.
    const float rx = 2 * sx - ex, ry = 2 * sy - ey;
    pathLine(ctx, rx - nx * H, ry - ny * H, rx + nx * H, ry + ny * H);
    strokeWithHalo(ctx, overlayLight(0.5f), 1);
  }
  drawHandleKnob(ctx, sx, sy, 4, hot == 11, false);
  drawHandleKnob(ctx, mx, my, 5, hot == 13, true);
  drawHandleKnob(ctx, ex, ey, 4, hot == 12, false);
}

void drawStrokeInProgress(EdCtx& ctx, const ViewerMapping& m, const JWMaskStroke& s) {
  if (!ctx.vg || s.points.size() < 2) return;
  nvgBeginPath(ctx.vg);
  const auto [x0, y0] = m.toScreen(s.points[0], s.points[1]);
  nvgMoveTo(ctx.vg, x0, y0);
  if (s.points.size() < 4) nvgLineTo(ctx.vg, x0 + 0.01f, y0); // a dot through the round cap
  for (size_t k = 2; k + 1 < s.points.size(); k += 2) {
    const auto [x, y] = m.toScreen(s.points[k], s.points[k + 1]);
    nvgLineTo(ctx.vg, x, y);
  }
  nvgLineCap(ctx.vg, NVG_ROUND);
  nvgLineJoin(ctx.vg, NVG_ROUND);
  nvgStrokeColor(ctx.vg, s.erase ? nvgRGBA(255, 255, 255, 60) : nvgRGBA(240, 30, 30, 70));
  // The stored radius is in photo units: 0.05 at a scale of 800 gives a stroke 80 pixels wide. The
  // floor of 1 keeps a tiny brush visible.
  nvgStrokeWidth(ctx.vg, std::max(1.0f, s.radius * 2 * m.s));
  nvgStroke(ctx.vg);
  // Puts back NanoVG's default cap and join, since the marks drawn later in the same frame would
  // otherwise inherit the round ones.
  nvgLineCap(ctx.vg, NVG_BUTT);
  nvgLineJoin(ctx.vg, NVG_MITER);
}

void drawBrushCursor(EdCtx& ctx, const ViewerMapping& m, float x, float y, float size, float feather) {
  if (!ctx.vg) return;
  if (size < 0) size = float(numberPreference("JWRawMaskBrushSize", 25, 1, 100));
  if (feather < 0) feather = float(numberPreference("JWRawMaskBrushFeather", 50, 0, 100));
  const float R = std::max(1.0f, m.s * brushRadius(size));
  // Feather pulls the inner ring inwards: R 40 with feather 50 gives 20. The ring is left out
  // below when it is tiny or would merge with the outer one, as with feather 0.
  const float I = R * (1 - feather / 100);
  nvgBeginPath(ctx.vg);
  nvgCircle(ctx.vg, x, y, R);
  nvgStrokeColor(ctx.vg, overlayHalo());
  nvgStrokeWidth(ctx.vg, 3);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, overlayLight());
  nvgStrokeWidth(ctx.vg, 1);
  nvgStroke(ctx.vg);
  if (I > 1.5f && I < R - 1) {
    nvgBeginPath(ctx.vg);
    nvgCircle(ctx.vg, x, y, I);
    strokeWithHalo(ctx, overlayLight(0.55f), 1);
  }
}

void addMaskComponentNodes(EdCtx& ctx, const MaskUI& ui, const ViewerMapping& m) {
  if (ui.masks.empty()) return;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const bool enabled = s.hasPhoto && s.editable && s.masksAvailable;
  const auto& components = ui.masks.front().components;
  for (size_t i = 0; i < components.size(); ++i) {
    const JWMaskComponent& c = components[i];
    nui::Rect bounds;
    const std::vector<Handle> handles = handlesOf(ctx, c, m, bounds);
    nui::Node group;
    group.role = nui::RoleGroup;
    group.id = "editor.viewer.mask.comp#" + std::to_string(i);
    group.name = maskComponentTitle(ctx, c);
    group.valueText = c.subtract ? editorText(ctx, "Subtract") : "";
    group.rect = bounds;
    group.enabled = enabled;
    // Copied before the group is moved into addNode, because the children still need the id.
    const std::string parent = group.id;
    ctx.addNode(std::move(group));
    for (size_t j = 0; j < handles.size(); ++j) {
      nui::Node n;
      n.role = nui::RoleButton;
      n.id = parent + ".handle#" + std::to_string(j);
      n.name = handles[j].label;
      n.parentId = parent;
      n.rect = handles[j].square;
      n.enabled = enabled;
      ctx.addNode(std::move(n));
    }
  }
}

void drawMaskOverlay(EdCtx& ctx) {
  maskToolSync(ctx);
  MaskUI& ui = maskUI(ctx);
  const ViewerMapping m = viewerMapping(ctx);
  // Runs before the early return, so the overlay is updated even when there is nothing to draw.
  updateMaskOverlay(ctx, ui, m);
  if (ui.layerId.empty() || !m.usable() || ui.masks.empty()) return;
  const nui::Rect& v = panels(ctx).viewer;
  if (ctx.vg) {
    nvgSave(ctx.vg);
    // The scissor keeps the marks inside the viewer panel; the gradient lines run far past the
    // photo. The early return above comes before nvgSave, so each save meets its restore at the
    // end.
    nvgIntersectScissor(ctx.vg, v.x, v.y, v.w, v.h);
  }
  const auto& components = ui.masks.front().components;
  if (ui.overlayShown && !ui.overlayKey.empty()) {
    if (const nui::ImageStore::Entry* image = ctx.images.find(ui.overlayKey)) {
      ctx.drawImage(image, {m.x, m.y, m.w, m.h}, 1);
      if (!components.empty() && components.front().invert) {
        const std::string badge = "Inverted";
        // Pins the badge to the visible corner: with the photo's left edge at -200 and the
        // viewer's at 60, X is 60.
        const float X = std::max(m.x, v.x), Y = std::max(m.y, v.y);
        ctx.fillRoundedRect({X + 8, Y + 8, ctx.textWidth(badge, 11) + 12, 18}, 4, nvgRGBA(0, 0, 0, 150));
        ctx.text(X + 14, Y + 17, badge, panelColour(146, 151, 160), 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      }
    }
  }
  for (size_t i = 0; i < components.size(); ++i) {
    const JWMaskComponent& c = components[i];
    const int32_t hot = hotCode(ui, int32_t(i));
    // Finished brush strokes get no outline here. Only the last stroke of the component being
    // dragged is drawn, and only in drag mode 40.
    if (c.kind == pm::develop::kMaskRadial)
      drawRadialComponent(ctx, m, c, hot);
    else if (c.kind == pm::develop::kMaskLinear)
      drawLinearComponent(ctx, m, c, hot);
    else if (c.kind == pm::develop::kMaskBrush && ui.dragMode == 40 && int32_t(i) == ui.dragComponent &&
             !c.strokes.empty())
      drawStrokeInProgress(ctx, m, c.strokes.back());
  }
  drawColorSamples(ctx, m);
  drawPolygons(ctx, m);
  drawObjectsBox(ctx, m);
  addMaskComponentNodes(ctx, ui, m);
  if (ui.brushPreview) {
    // A preview takes precedence over the pointer's own cursor and brings its own size and
    // feather; the cursor below passes -1 to use the preferences.
    drawBrushCursor(ctx, m, ui.brushX, ui.brushY, ui.brushPreviewSize, ui.brushPreviewFeather);
  } else if (firstBrushComponent(ui) >= 0 && maskToolWantsCrosshair(ctx, ui.lastX, ui.lastY) &&
             (ui.hoverInside || ui.dragMode == 40)) {
    drawBrushCursor(ctx, m, ui.lastX, ui.lastY, -1, -1);
  }
  if (ctx.vg) nvgRestore(ctx.vg);
}

} // namespace pme
