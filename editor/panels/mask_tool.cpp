// SPDX-License-Identifier: GPL-3.0-or-later
// The mask tool's mapping, re-reading and commit (see the header).
#include "editor/panels/mask_tool.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_list_json.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_subtools.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/viewer.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <tuple>

namespace pme {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

// Inverse of toScreen. The lower bound on sx and sy avoids a division by zero, and the result is
// not clamped, so a point beside the photo gives coordinates outside the visible crop.
std::pair<float, float> ViewerMapping::toImage(float px, float py) const {
  return {(px - x) / std::max(sx, 0.000001f) + cropL, (py - y) / std::max(sy, 0.000001f) + cropT};
}

// The 1 pixel minimum matters to ellipseRadius, which divides by both radii.
std::pair<float, float> ViewerMapping::screenRadii(const JWMaskComponent& c) const {
  return {std::max(c.rx * ax * s, 1.0f), std::max(c.ry * ay * s, 1.0f)};
}

// Turns the offset from the centre back by the component's angle, then divides each axis by its
// radius. With radii 100 and 50 and an angle of 90, a point 100 pixels below the centre gives u =
// 1, v = 0 and so lies on the outline.
float ViewerMapping::ellipseRadius(const JWMaskComponent& c, float px, float py) const {
  const auto [cx, cy] = toScreen(c.cx, c.cy);
  const auto [rx, ry] = screenRadii(c);
  const float t = c.angle * 3.14159265f / 180.0f;
  const float dx = px - cx, dy = py - cy;
  const float u = (dx * std::cos(t) + dy * std::sin(t)) / rx;
  const float v = (dy * std::cos(t) - dx * std::sin(t)) / ry;
  return std::sqrt(u * u + v * v);
}

ViewerMapping viewerMappingFor(float x, float y, float w, float h, double cropL, double cropT, double cropR,
                               double cropB, double aspect) {
  ViewerMapping m;
  m.x = x;
  m.y = y;
  m.w = w;
  m.h = h;
  float l = float(std::clamp(cropL, 0.0, 1.0)), t = float(std::clamp(cropT, 0.0, 1.0));
  float r = float(std::clamp(cropR, 0.0, 1.0)), b = float(std::clamp(cropB, 0.0, 1.0));
  // An empty, inverted or very thin crop falls back to the whole picture, so the divisions below
  // stay valid. The negated test also catches NaN edges, whose comparisons are false.
  if (!(r > l + 0.001f && b > t + 0.001f)) l = t = 0, r = b = 1;
  m.cropL = l;
  m.cropT = t;
  m.cropR = r;
  m.cropB = b;
  // The longer side counts as 1: an aspect of 1.5 gives ax 1 and ay 0.667, an aspect of 0.8 gives
  // ax 0.8 and ay 1.
  const float a = std::isfinite(aspect) && aspect > 0 ? float(aspect) : 1.5f;
  m.ax = std::min(a, 1.0f);
  m.ay = a >= 1 ? 1 / a : 1.0f;
  m.sx = w / (r - l);
  m.sy = h / (b - t);
  // Both terms agree when the rectangle keeps the picture's proportions: 900 x 600 pixels
  // uncropped at aspect 1.5 gives 900 for each. Otherwise s is their mean.
  m.s = (m.sx / m.ax + m.sy / m.ay) / 2;
  return m;
}

ViewerMapping viewerMapping(EdCtx& ctx) {
  const nui::Rect r = viewerImageRect(ctx);
  const PMEditorSnapshot& s = snapshotOf(ctx);
  return viewerMappingFor(r.x, r.y, r.w, r.h, s.cropLeft, s.cropTop, s.cropRight, s.cropBottom,
                          photoAspect(ctx));
}

bool pointInViewer(EdCtx& ctx, float x, float y) {
  const nui::Rect& v = panels(ctx).viewer;
  if (!(x >= v.x && x < v.x + v.w && y >= v.y && y < v.y + v.h)) return false;
  const nui::Rect b = zoomButtonRect(ctx);
  return !(x >= b.x && x < b.x + b.w && y >= b.y && y < b.y + b.h);
}

double numberPreference(const char* key, double fallback, double lo, double hi) {
  // The null test tells a missing key from a stored 0, which is kept and then clamped.
  const double v = ns::defaults::objectForKey(key).isNull() ? fallback : ns::defaults::doubleForKey(key);
  return std::clamp(std::isfinite(v) ? v : fallback, lo, hi);
}

float brushRadius(double size) {
  // Size 25 becomes 0.0375 of the long side, size 100 becomes 0.15.
  return float(std::clamp(size * 0.0015, 0.0005, 1.0));
}

int32_t maskComponentCount(const MaskUI& ui) {
  return ui.masks.empty() ? 0 : int32_t(ui.masks.front().components.size());
}

// The pointer goes into the component vector, so it must not be used after components are added or
// ui.masks is read again.
const JWMaskComponent* maskComponentAt(const MaskUI& ui, int32_t index) {
  if (index < 0 || index >= maskComponentCount(ui)) return nullptr;
  return &ui.masks.front().components[size_t(index)];
}

int32_t firstBrushComponent(const MaskUI& ui) {
  for (int32_t i = 0; i < maskComponentCount(ui); ++i)
    if (ui.masks.front().components[size_t(i)].kind == pm::develop::kMaskBrush) return i;
  return -1;
}

namespace mask_tool_detail {

// Points are stored flat, two floats per vertex, so a polygon counts as open while it has fewer
// than three pairs.
int32_t firstShortPolygon(const MaskUI& ui) {
  for (int32_t i = 0; i < maskComponentCount(ui); ++i) {
    const JWMaskComponent& c = ui.masks.front().components[size_t(i)];
    if (c.kind == pm::develop::kMaskPolygon && c.points.size() / 2 < 3) return i;
  }
  return -1;
}

void clearTool(MaskUI& ui) {
  // maskToolSync gets here each time it runs without a mask; an already empty tool must not raise
  // the revision again.
  if (ui.layerId.empty() && ui.masksText.empty() && ui.masks.empty()) return;
  ui.layerId.clear();
  ui.masksText.clear();
  ui.masks.clear();
  ui.masksSource.reset();
  ui.dragMode = -1;
  ui.openPolygon = -1;
  ++ui.revision;
}

constexpr float kMaskToolPi = 3.14159265f;
constexpr float kHandlePixels = 9; // a handle point under the pointer
constexpr float kLinePixels = 5;   // an outline or gradient line under the pointer
constexpr float kStemPixels = 22;  // the rotation knob beyond the ellipse

// maskToolKeyDown leaves a key alone when either kCtrl or kCtrlLike is set.
constexpr uint64_t kShift = 0x20000, kAlt = 0x80000, kCtrl = 0x100000, kCtrlLike = 0x40000;

float pointDistance(float x0, float y0, float x1, float y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

// Distance from p to the infinite line through a with direction (dx, dy) (unit length).
float lineDistance(float px, float py, float ax, float ay, float dx, float dy) {
  return std::fabs((px - ax) * dy - (py - ay) * dx);
}

// Wraps first, then rounds to a tenth of a degree: 190 becomes -170, and -180 becomes 180.
float wrapDegrees(float a) {
  while (a > 180) a -= 360;
  while (a <= -180) a += 360;
  return std::round(a * 10) / 10;
}

// The modes are hitHandle's codes plus 40 for a brush stroke and 50 for a polygon vertex. For 40
// the last stroke decides the name, because mouse-down appends the stroke being drawn at the end.
const char* undoNameFor(int32_t mode, const JWMaskComponent* c) {
  switch (mode) {
  case 1:
  case 13:
    return "Move Mask";
  case 6:
    return "Rotate Mask";
  case 7:
    return "Feather Mask";
  case 40:
    return c && !c->strokes.empty() && c->strokes.back().erase ? "Erase Stroke" : "Brush Stroke";
  case 50:
    return "Move Polygon Point";
  default:
    return "Resize Mask";
  }
}

} // namespace mask_tool_detail

using namespace mask_tool_detail;

void maskToolSync(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const PMEditorMaskRow* row = selectedMaskRow(ctx);
  if (panels(ctx).cropPageOpen || ctx.cropMode || !row || row->masks.empty()) {
    clearTool(ui);
    return;
  }
  const bool newRow = row->id != ui.layerId;
  if (!newRow) {
    // While a drag or hold is active the same row is not re-read, since that would replace the
    // component under the pointer. Selecting another row still replaces the copy.
    if (ui.dragMode != -1 || ui.held) return;
    const bool textChanged = row->masks != ui.masksText;
    const bool stale = ui.interacting && ctx.time >= ui.commitTime + 3;
    if (!textChanged && !stale) return;
  }
  // A subtracting polygon being drawn lives only in the tool until it is closed.
  std::optional<JWMaskComponent> kept;
  // Copied by value, because the pointer leads into ui.masks, which is refilled below.
  if (!newRow)
    if (const JWMaskComponent* open = maskComponentAt(ui, ui.openPolygon);
        open && open->kind == pm::develop::kMaskPolygon && open->subtract)
      kept = *open;
  // Must run before masksText is overwritten. A re-read caused by the time limit alone, with
  // unchanged text, leaves boxPending as it is.
  if (newRow || row->masks != ui.masksText) ui.boxPending = false;
  ui.layerId = row->id;
  ui.masksText = row->masks;
  pm::editor::readMaskListWithSource(ui.masksText, ui.masks, ui.masksSource);
  // The tool's copy has its first layer on whatever the host says; maskToolCommit puts the host's
  // value back before sending.
  if (!ui.masks.empty()) ui.masks.front().on = true;
  if (kept && !ui.masks.empty()) {
    ui.masks.front().components.push_back(*kept);
    ui.openPolygon = int32_t(ui.masks.front().components.size()) - 1;
  } else {
    ui.openPolygon = firstShortPolygon(ui);
  }
  if (newRow) ui.held = false;
  ui.interacting = false;
  ui.dragMode = -1;
  ui.changed = false;
  ++ui.revision;
}

void maskToolCommit(EdCtx& ctx, const std::string& undoName) {
  MaskUI& ui = maskUI(ctx);
  if (ui.layerId.empty() || ui.masks.empty()) return;
  // Starts the wait that maskToolSync checks: new text from the host ends it at once, otherwise
  // the row is read again after 3 s.
  ui.interacting = true;
  ui.commitTime = ctx.time;
  // Works on a copy so that the tool's own first layer stays on. The parsed source is preferred,
  // and masksText is parsed again when there is none.
  std::vector<JWMaskLayer> copy = ui.masks;
  std::vector<JWMaskLayer> host;
  if (ui.masksSource && !ui.masksSource->layers.empty())
    copy.front().on = ui.masksSource->layers.front().on; // what the host's text reads as
  else if (pm::editor::readMaskList(ui.masksText, host) && !host.empty())
    copy.front().on = host.front().on;
  if (ctx.host)
    ctx.host->editorMaskSetMasks_layer_undoName(pm::editor::writeMaskListOver(copy, ui.masksSource.get()),
                                                ui.layerId, editorText(ctx, undoName));
}

std::pair<int32_t, int32_t> hitHandle(const MaskUI& ui, const ViewerMapping& m, float x, float y) {
  const int32_t n = maskComponentCount(ui);
  // Passes run over all components in order of precision: handle points, then lines, then areas. A
  // small handle of a later component therefore wins over the body of an earlier one; within a
  // pass the lower index wins.
  for (int32_t pass = 0; pass < 3; ++pass) {
    for (int32_t i = 0; i < n; ++i) {
      const JWMaskComponent& c = *maskComponentAt(ui, i);
      if (c.kind == pm::develop::kMaskLinear) {
        const auto [sx, sy] = m.toScreen(c.x0, c.y0);
        const auto [ex, ey] = m.toScreen(c.x1, c.y1);
        const float mx = (sx + ex) / 2, my = (sy + ey) / 2;
        const float dx = ex - sx, dy = ey - sy, len = std::hypot(dx, dy);
        if (pass == 0) {
          if (pointDistance(sx, sy, x, y) <= kHandlePixels) return {11, i};
          if (pointDistance(ex, ey, x, y) <= kHandlePixels) return {12, i};
          if (pointDistance(mx, my, x, y) <= kHandlePixels) return {13, i};
        } else if (pass == 1 && len >= 0.001f) {
          // The lines run perpendicular to the gradient: distance along it.
          const float ux = dx / len, uy = dy / len;
          // For a gradient from (100, 50) to (300, 50) the middle line is x = 200, so a pointer at
          // (204, 90) is 4 pixels away and hits it at any height. The length test above keeps the
          // division valid.
          if (lineDistance(x, y, mx, my, -uy, ux) <= kLinePixels) return {13, i};
          if (lineDistance(x, y, sx, sy, -uy, ux) <= kLinePixels) return {11, i};
          if (lineDistance(x, y, ex, ey, -uy, ux) <= kLinePixels) return {12, i};
        } else if (pass == 2 && len * len > 1) {
          // Position along the gradient, 0 at the start and 1 at the end. The band has no limit
          // sideways.
          const float t = ((x - sx) * dx + (y - sy) * dy) / (len * len);
          if (t >= 0 && t <= 1) return {13, i};
        }
        continue;
      }
      if (c.kind != pm::develop::kMaskRadial) continue;
      const auto [cx, cy] = m.toScreen(c.cx, c.cy);
      const auto [rx, ry] = m.screenRadii(c);
      const float r = m.ellipseRadius(c, x, y);
      if (pass == 0) {
        const float t = c.angle * kMaskToolPi / 180, cs = std::cos(t), sn = std::sin(t);
        const struct {
          int32_t code;
          // Offsets in the ellipse's own axes, rotated by its angle below. The centre comes last,
          // so on a tiny ellipse, where the points overlap, the knob and axis ends can still be
          // grabbed.
          float hx, hy;
        } points[] = {{6, 0, -ry - kStemPixels}, {2, rx, 0}, {3, -rx, 0}, {4, 0, ry}, {5, 0, -ry}, {1, 0, 0}};
        for (const auto& p : points)
          if (pointDistance(cx + p.hx * cs - p.hy * sn, cy + p.hx * sn + p.hy * cs, x, y) <= kHandlePixels)
            return {p.code, i};
      } else if (pass == 1) {
        // Feather 50 puts the inner ring at half the radius. Near feather 100 it shrinks to the
        // centre and is no longer tested.
        const float ring = 1 - std::clamp(c.feather, 0.0f, 100.0f) / 100;
        // Scaling by the smaller radius only approximates pixels: with radii 100 and 50, r = 1.08
        // counts as 4 pixels although it is 8 along the long axis.
        if (std::fabs(r - 1) * std::min(rx, ry) <= kLinePixels) return {7, i};
        if (ring > 0.02f && std::fabs(r - ring) * std::min(rx, ry) <= kLinePixels) return {7, i};
      } else if (r <= 1) {
        return {1, i};
      }
    }
  }
  return {-1, -1};
}

bool maskToolMouseDown(EdCtx& ctx, float x, float y, int64_t clicks, uint64_t modifiers) {
  maskToolSync(ctx);
  MaskUI& ui = maskUI(ctx);
  if (ui.layerId.empty() || ctx.spaceHeld || !pointInViewer(ctx, x, y) || !masksEditable(ctx)) return false;
  const ViewerMapping m = viewerMapping(ctx);
  // With an unusable mapping no handle is hit, but the sub-tools are still asked; the brush then
  // declines.
  const auto [code, index] = m.usable() ? hitHandle(ui, m, x, y) : std::pair{-1, -1};
  if (code >= 0) {
    const JWMaskComponent& c = *maskComponentAt(ui, index);
    ui.dragMode = code;
    ui.dragComponent = index;
    // The drag recomputes from this copy on every move, so rounding does not build up and
    // returning to the start restores the shape.
    ui.dragStart = c;
    ui.downRadius = c.kind == pm::develop::kMaskRadial ? m.ellipseRadius(c, x, y) : 0;
    ui.changed = false;
  } else {
    // The order sets the priority, and the first sub-tool that answers handled ends the press. The
    // brush gets what is left.
    if (objectsBoxMouseDown(ctx, m, x, y) || polygonMouseDown(ctx, m, x, y, clicks) ||
        colorSampleMouseDown(ctx, m, x, y, modifiers))
      return true;
    const int32_t brush = firstBrushComponent(ui);
    if (brush < 0 || !m.usable()) return false;
    pm::develop::JWMaskStroke stroke;
    stroke.radius = brushRadius(numberPreference("JWRawMaskBrushSize", 25, 1, 100));
    stroke.feather = float(numberPreference("JWRawMaskBrushFeather", 50, 0, 100));
    stroke.flow = float(numberPreference("JWRawMaskBrushFlow", 100, 1, 100));
    stroke.erase = (modifiers & mask_tool_detail::kAlt) != 0;
    const auto [u, v] = m.toImage(x, y);
    stroke.points = {u, v};
    ui.masks.front().components[size_t(brush)].strokes.push_back(std::move(stroke));
    ui.dragMode = 40;
    ui.dragComponent = brush;
    // The press already placed a point, so a click without movement is committed as a single dab.
    ui.changed = true;
  }
  ui.downX = ui.lastX = x;
  ui.downY = ui.lastY = y;
  ui.interacting = true;
  ++ui.revision;
  ctx.pressedId = "masktool";
  return true;
}

void maskToolMouseDragged(EdCtx& ctx, float x, float y, uint64_t modifiers) {
  MaskUI& ui = maskUI(ctx);
  // The index is checked again because the component list may have changed since the press.
  if (ui.dragMode == -1 || ui.dragComponent < 0 || ui.dragComponent >= maskComponentCount(ui)) return;
  ui.lastX = x;
  ui.lastY = y;
  const ViewerMapping m = viewerMapping(ctx);
  if (!m.usable()) return;
  if (ui.dragMode == 50) return polygonVertexDragged(ctx, m, x, y);
  if (ui.dragMode == 60) return objectsBoxDragged(ctx, m, x, y);
  JWMaskComponent& c = ui.masks.front().components[size_t(ui.dragComponent)];
  if (ui.dragMode == 40) {
    if (c.strokes.empty() || c.strokes.back().points.size() < 2) return;
    pm::develop::JWMaskStroke& s = c.strokes.back();
    const auto [u, v] = m.toImage(x, y);
    // The last two floats are the last kept point. ax and ay turn the differences into long-side
    // units, the unit of the radius.
    const float dx = (u - s.points[s.points.size() - 2]) * m.ax, dy = (v - s.points.back()) * m.ay;
    // Points closer than a quarter radius are skipped, 0.0094 for size 25. Slow movement still
    // adds points, as the distance is measured from the last kept one.
    if (std::sqrt(dx * dx + dy * dy) < 0.25f * s.radius) return;
    s.points.push_back(u);
    s.points.push_back(v);
    ++ui.revision;
    return;
  }
  // The threshold applies until the first real movement; after that small offsets count too, so
  // the shape can be dragged back.
  if (!ui.changed && pointDistance(ui.downX, ui.downY, x, y) < kDragPixels) return;
  ui.changed = true;
  JWMaskComponent next = ui.dragStart;
  const float du = (x - ui.downX) / m.sx, dv = (y - ui.downY) / m.sy;
  const auto [cx, cy] = m.toScreen(ui.dragStart.cx, ui.dragStart.cy);
  const float dx = x - cx, dy = y - cy;
  const float t = ui.dragStart.angle * kMaskToolPi / 180, cs = std::cos(t), sn = std::sin(t);
  const bool shift = (modifiers & kShift) != 0;
  switch (ui.dragMode) {
  case 11:
  case 12:
  case 13:
    if (ui.dragMode != 12) next.x0 += du, next.y0 += dv;
    if (ui.dragMode != 11) next.x1 += du, next.y1 += dv;
    break;
  case 1:
    next.cx += du;
    next.cy += dv;
    break;
  case 2:
  case 3:
    // Projects the pointer onto the rotated x axis and undoes the scaling of screenRadii. The
    // absolute value lets the pointer cross the centre, and the minimum keeps the ellipse from
    // collapsing.
    next.rx = std::max(std::fabs(dx * cs + dy * sn) / std::max(m.s * m.ax, 0.000001f), 0.003f);
    // Makes a circle on screen by keeping rx * ax equal to ry * ay: with ax 1 and ay 2/3, rx 0.2
    // gives ry 0.3.
    if (shift) next.ry = next.rx * m.ax / m.ay;
    break;
  case 4:
  case 5:
    next.ry = std::max(std::fabs(dy * cs - dx * sn) / std::max(m.s * m.ay, 0.000001f), 0.003f);
    if (shift) next.rx = next.ry * m.ay / m.ax;
    break;
  case 6: {
    // Adds the angle swept since the press, so the knob does not jump to the pointer. Wrapping
    // absorbs the step of atan2: from 170 to -170 is -340, which becomes 20.
    const float now = std::atan2(dy, dx), then = std::atan2(ui.downY - cy, ui.downX - cx);
    next.angle = wrapDegrees(ui.dragStart.angle + (now - then) * 180 / kMaskToolPi);
    break;
  }
  case 7:
    // Moving inwards raises the feather: from radius 1.0 to 0.7 adds 30. Using the difference
    // makes the outline and the inner ring behave alike.
    next.feather = std::clamp(
        (ui.downRadius - m.ellipseRadius(ui.dragStart, x, y)) * 100 + ui.dragStart.feather, 0.0f, 100.0f);
    break;
  default:
    return;
  }
  c = std::move(next);
  ++ui.revision;
}

void maskToolMouseUp(EdCtx& ctx, float, float) {
  MaskUI& ui = maskUI(ctx);
  const int32_t mode = ui.dragMode;
  // Cleared before the commit so that maskToolSync may read the row again; the saved mode still
  // selects the undo name.
  ui.dragMode = -1;
  if (mode == 60) {
    objectsBoxMouseUp(ctx);
    ui.changed = false;
    return;
  }
  if (ui.changed && !ui.masks.empty()) {
    ui.changed = false;
    maskToolCommit(ctx, undoNameFor(mode, maskComponentAt(ui, ui.dragComponent)));
  } else {
    // Nothing was edited, so there is no host answer to wait for.
    ui.interacting = false;
  }
}

void maskToolMouseMoved(EdCtx& ctx, float x, float y) {
  maskToolSync(ctx);
  MaskUI& ui = maskUI(ctx);
  ui.lastX = x;
  ui.lastY = y;
  ui.hoverInside = !ui.layerId.empty() && pointInViewer(ctx, x, y);
  const ViewerMapping m = viewerMapping(ctx);
  // Clears the old hit, which maskToolWantsCrosshair would otherwise keep using.
  if (!ui.hoverInside || ctx.spaceHeld || !m.usable()) {
    ui.hoverCode = ui.hoverComponent = -1;
    return;
  }
  std::tie(ui.hoverCode, ui.hoverComponent) = hitHandle(ui, m, x, y);
}

bool maskToolKeyDown(EdCtx& ctx, const std::string& text, uint64_t modifiers) {
  maskToolSync(ctx);
  MaskUI& ui = maskUI(ctx);
  if (!selectedMaskRow(ctx) || (modifiers & (kCtrl | kCtrlLike))) return false;
  // Handled before the masksEditable test, so the overlay can be toggled even when the masks
  // cannot be edited.
  if (!(modifiers & mask_tool_detail::kAlt) && (text == "o" || text == "O")) {
    setMaskOverlayShown(ctx, !ui.overlayShown);
    return true;
  }
  if (masksEditable(ctx) &&
      (colorSampleKeyDown(ctx, text) || polygonKeyDown(ctx, text) || objectsBoxKeyDown(ctx, text)))
    return true;
  if ((text == "[" || text == "]") && firstBrushComponent(ui) >= 0) {
    const double size = numberPreference("JWRawMaskBrushSize", 25, 1, 100);
    // Steps by about 15 percent, at least 1: size 25 moves by 4, size 3 by 1. The next stroke
    // reads the stored size at mouse-down.
    const double step = std::max(std::round(size * 0.15), 1.0);
    ns::defaults::setDoubleForKey(std::clamp(text == "[" ? size - step : size + step, 1.0, 100.0),
                                  "JWRawMaskBrushSize");
    return true;
  }
  return false;
}

bool maskToolWantsCrosshair(EdCtx& ctx, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  if (ui.layerId.empty() || ctx.spaceHeld || !pointInViewer(ctx, x, y)) return false;
  if (ui.dragMode == 40) return true;
  // Relies on the hover result of the last mouse move; over a handle, or during a drag other than
  // a brush stroke, there is no crosshair.
  if (ui.dragMode != -1 || ui.hoverCode != -1) return false;
  return firstBrushComponent(ui) >= 0 || firstColorComponent(ui) >= 0 || firstPolygon(ui) >= 0 ||
         objectsComponent(ui) >= 0;
}

} // namespace pme
