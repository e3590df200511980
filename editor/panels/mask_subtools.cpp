// SPDX-License-Identifier: GPL-3.0-or-later
// The polygon, colour-sample and objects-box tools (see the header).
#include "editor/panels/mask_subtools.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/mask_overlay.h"
#include "editor/panels/mask_tool.h"
#include "editor/panels/masks_panel.h"
#include "editor/panels/panel_draw.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace pme {

using pm::develop::JWMaskComponent;

namespace mask_subtools_detail {

// Handles presses, drags, Delete keys and drawing for polygon vertices, colour samples and the
// objects box of the first mask. A press that starts a drag records mode 50 (vertex) or 60 (box)
// in the shared MaskUI, and the drag handlers carry on from there. Polygon edits change the
// component in place and raise the revision, with a commit on closing or deleting a vertex. Sample
// and box edits go to the host instead and leave the component alone. Hits are measured in screen
// pixels, so the reach does not change with zoom.
constexpr float kHitPixels = 9;       // a vertex, sample or box corner under the pointer
constexpr float kDragStart = 2;       // pixels before a drag changes anything
constexpr float kSmallestBox = 6;     // an objects box narrower than this is not sent
constexpr int32_t kMaxComponents = 8; // a new polygon is refused beyond this
constexpr float kDash = 6, kGap = 4;

// The pointer leads straight into ui.masks, so writes through it edit the live mask. It is null
// when there is no mask.
std::vector<JWMaskComponent>* components(MaskUI& ui) {
  return ui.masks.empty() ? nullptr : &ui.masks.front().components;
}

int32_t firstOfKind(const MaskUI& ui, int32_t kind) {
  for (int32_t i = 0; i < maskComponentCount(ui); ++i)
    if (ui.masks.front().components[size_t(i)].kind == kind) return i;
  return -1;
}

float distance(float x0, float y0, float x1, float y1) {
  return std::hypot(x1 - x0, y1 - y0);
}

// The vertex of polygon c within the hit distance of the screen point, searched from the last.
int32_t vertexAt(const JWMaskComponent& c, const ViewerMapping& m, float x, float y) {
  // Later vertices are drawn over earlier ones, so searching backwards finds the one on top. An
  // empty list starts at -1 and skips the loop.
  for (int32_t k = int32_t(c.points.size() / 2) - 1; k >= 0; --k) {
    const auto [px, py] = m.toScreen(c.points[2 * k], c.points[2 * k + 1]);
    if (distance(px, py, x, y) <= kHitPixels) return k;
  }
  return -1;
}

// The polygon and vertex under the point: the polygon being drawn only when there is one,
// else every polygon from the last.
std::pair<int32_t, int32_t> hoveredVertex(const MaskUI& ui, const ViewerMapping& m, float x, float y) {
  if (hasOpenPolygon(ui)) {
    const int32_t v = vertexAt(*maskComponentAt(ui, ui.openPolygon), m, x, y);
    // Either both numbers are valid or both are -1; callers never see a polygon without a vertex.
    return {v >= 0 ? ui.openPolygon : -1, v};
  }
  for (int32_t i = maskComponentCount(ui) - 1; i >= 0; --i) {
    const JWMaskComponent& c = *maskComponentAt(ui, i);
    if (c.kind != pm::develop::kMaskPolygon) continue;
    if (const int32_t v = vertexAt(c, m, x, y); v >= 0) return {i, v};
  }
  return {-1, -1};
}

int32_t sampleAt(const JWMaskComponent& c, const ViewerMapping& m, float x, float y) {
  for (int32_t k = int32_t(c.samples.size() / 5) - 1; k >= 0; --k) {
    const auto [px, py] = m.toScreen(c.samples[5 * k + 3], c.samples[5 * k + 4]);
    if (distance(px, py, x, y) <= kHitPixels) return k;
  }
  return -1;
}

uint8_t srgbByte(float linear) {
  const double v = std::clamp(double(linear), 0.0, 1.0);
  const double e = v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
  return uint8_t(std::lround(e * 255));
}

// The dashed outline: dashes of 6 and gaps of 4 pixels carried from segment to segment.
void dashedPath(NVGcontext* vg, const std::vector<std::pair<float, float>>& pts) {
  // penDown lets a dash run round a corner as one connected line; a new subpath starts only after
  // a gap.
  bool dash = true, penDown = false;
  float used = 0;
  for (size_t k = 0; k + 1 < pts.size(); ++k) {
    const auto [ax, ay] = pts[k];
    const auto [bx, by] = pts[k + 1];
    const float len = distance(ax, ay, bx, by);
    // Written as a negation so that a NaN length is skipped along with a zero one, before the
    // division.
    if (!(len > 0)) continue;
    const float ux = (bx - ax) / len, uy = (by - ay) / len;
    float pos = 0;
    while (pos < len) {
      const float length = dash ? kDash : kGap;
      // Stops at the end of the dash or of the segment, whichever is nearer. On a segment 8 long,
      // a dash of 6 and half a gap fit; used is then 2, and the next segment begins with the other
      // 2 pixels of gap.
      const float step = std::min(length - used, len - pos);
      if (dash) {
        if (!penDown) nvgMoveTo(vg, ax + ux * pos, ay + uy * pos);
        nvgLineTo(vg, ax + ux * (pos + step), ay + uy * (pos + step));
        penDown = true;
      }
      pos += step;
      used += step;
      // The tolerance absorbs rounding in the summed steps, which could otherwise leave a sliver
      // of a dash or gap to finish.
      if (used >= length - 0.001f) {
        dash = !dash;
        used = 0;
        penDown = false;
      }
    }
  }
}

// Strokes the current path twice, halo first. There is no check of ctx.vg, so the caller must have
// made it.
void strokeOutline(EdCtx& ctx) {
  nvgStrokeColor(ctx.vg, overlayHalo());
  nvgStrokeWidth(ctx.vg, 3);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, overlayLight());
  nvgStrokeWidth(ctx.vg, 1.5f);
  nvgStroke(ctx.vg);
}

} // namespace mask_subtools_detail

using namespace mask_subtools_detail;

// Decodes text that is exactly one UTF-8 character of up to three bytes. Empty, longer, malformed
// and four-byte input gives 0, which isDeleteKey does not accept.
uint32_t singleCodePoint(const std::string& text) {
  const auto* b = reinterpret_cast<const unsigned char*>(text.data());
  const size_t n = text.size();
  if (n == 1 && b[0] < 0x80) return b[0];
  auto cont = [&](size_t i) { return (b[i] & 0xC0) == 0x80; };
  if (n == 2 && (b[0] & 0xE0) == 0xC0 && cont(1)) {
    const uint32_t c = (uint32_t(b[0] & 0x1F) << 6) | (b[1] & 0x3F);
    // Refuses overlong forms: the bytes C1 81 would decode to 0x41, which belongs in a single
    // byte.
    return c >= 0x80 ? c : 0;
  }
  if (n == 3 && (b[0] & 0xF0) == 0xE0 && cont(1) && cont(2)) {
    const uint32_t c = (uint32_t(b[0] & 0x0F) << 12) | (uint32_t(b[1] & 0x3F) << 6) | (b[2] & 0x3F);
    // Refuses overlong forms and surrogates. The bytes EF 9C A8 pass and give 0xF728, one of the
    // codes isDeleteKey accepts.
    return c >= 0x800 && !(c >= 0xD800 && c <= 0xDFFF) ? c : 0;
  }
  return 0;
}

bool isDeleteKey(uint32_t c) {
  return c == 0x08 || c == 0x7F || c == 0xF728;
}

// Checks the kind as well as the index, because openPolygon is a bare position in a list that can
// change.
bool hasOpenPolygon(const MaskUI& ui) {
  const JWMaskComponent* c = maskComponentAt(ui, ui.openPolygon);
  return c && c->kind == pm::develop::kMaskPolygon;
}

// Goes by the vertex count, not by ui.openPolygon: the first polygon with fewer than three points
// is the unfinished one.
int32_t firstOpenPolygon(const MaskUI& ui) {
  for (int32_t i = 0; i < maskComponentCount(ui); ++i) {
    const JWMaskComponent& c = *maskComponentAt(ui, i);
    if (c.kind == pm::develop::kMaskPolygon && c.points.size() / 2 < 3) return i;
  }
  return -1;
}

int32_t firstPolygon(const MaskUI& ui) {
  return firstOfKind(ui, pm::develop::kMaskPolygon);
}

int32_t firstColorComponent(const MaskUI& ui) {
  return firstOfKind(ui, pm::develop::kMaskColor);
}

int32_t objectsComponent(const MaskUI& ui) {
  for (int32_t i = 0; i < maskComponentCount(ui); ++i) {
    const JWMaskComponent& c = *maskComponentAt(ui, i);
    if (c.kind == pm::develop::kMaskRaster && c.rasterKind == "objects") return i;
  }
  return -1;
}

// The box to show and to hit, in order of precedence: the one being dragged, the one waiting after
// a release, then the component's own if it has a bitmap and a real area. The dragged corners are
// sorted because a drag may run in any direction.
std::optional<std::array<float, 4>> objectsBox(const MaskUI& ui, int32_t index) {
  if (ui.dragMode == 60)
    return std::array<float, 4>{
        std::min(ui.boxAnchor[0], ui.boxCorner[0]), std::min(ui.boxAnchor[1], ui.boxCorner[1]),
        std::max(ui.boxAnchor[0], ui.boxCorner[0]), std::max(ui.boxAnchor[1], ui.boxCorner[1])};
  if (ui.boxPending)
    return std::array<float, 4>{ui.pendingBox[0], ui.pendingBox[1], ui.pendingBox[2], ui.pendingBox[3]};
  const JWMaskComponent* c = maskComponentAt(ui, index);
  if (c && !c->bitmapId.empty() && c->box[2] > c->box[0] && c->box[3] > c->box[1]) return c->box;
  return std::nullopt;
}

bool objectsBoxMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  const int32_t index = objectsComponent(ui);
  if (index < 0 || !m.usable()) return false;
  const auto [u, v] = m.toImage(x, y);
  // Anchor and corner both start at the pointer, which begins a new box unless a corner of the
  // present one is hit below.
  ui.boxAnchor[0] = ui.boxCorner[0] = u;
  ui.boxAnchor[1] = ui.boxCorner[1] = v;
  // Must be read before dragMode becomes 60 and boxPending is cleared; afterwards it would return
  // the empty box just started.
  if (const auto box = objectsBox(ui, index)) {
    const std::array<float, 4> b = *box;
    // Index pairs into left, top, right, bottom. The opposite corner is (2 - cx, 4 - cy): grabbing
    // right-top (2, 1) anchors the box at left-bottom (0, 3).
    const std::pair<int, int> corners[] = {{0, 1}, {2, 1}, {0, 3}, {2, 3}};
    for (const auto& [cx, cy] : corners) {
      const auto [sx, sy] = m.toScreen(b[cx], b[cy]);
      if (distance(sx, sy, x, y) > kHitPixels) continue;
      ui.boxCorner[0] = b[cx];
      ui.boxCorner[1] = b[cy];
      ui.boxAnchor[0] = b[2 - cx];
      ui.boxAnchor[1] = b[4 - cy];
      break;
    }
  }
  ui.downX = x;
  ui.downY = y;
  ui.boxPending = false;
  ui.dragMode = 60;
  ui.dragComponent = index;
  ui.changed = false;
  ctx.pressedId = "masktool";
  return true;
}

void objectsBoxDragged(EdCtx& ctx, const ViewerMapping& m, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  // Once the drag has passed the threshold, changed stays set, so the corner also follows small
  // moves back towards the start.
  if (!ui.changed && distance(ui.downX, ui.downY, x, y) < kDragStart) return;
  ui.changed = true;
  const auto [u, v] = m.toImage(x, y);
  ui.boxCorner[0] = u;
  ui.boxCorner[1] = v;
}

void objectsBoxMouseUp(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  // A click that never became a drag ends here and sends nothing.
  if (!ui.changed) return;
  const ViewerMapping m = viewerMapping(ctx);
  // Measured in screen pixels: a width of 0.01 at a scale of 500 is 5 pixels, too narrow to send.
  // The check uses the corners as dragged, before they are clamped to the photo.
  if (std::fabs(ui.boxCorner[0] - ui.boxAnchor[0]) * m.sx < kSmallestBox ||
      std::fabs(ui.boxCorner[1] - ui.boxAnchor[1]) * m.sy < kSmallestBox)
    return;
  const float l = std::clamp(std::min(ui.boxAnchor[0], ui.boxCorner[0]), 0.0f, 1.0f);
  const float t = std::clamp(std::min(ui.boxAnchor[1], ui.boxCorner[1]), 0.0f, 1.0f);
  const float r = std::clamp(std::max(ui.boxAnchor[0], ui.boxCorner[0]), 0.0f, 1.0f);
  const float b = std::clamp(std::max(ui.boxAnchor[1], ui.boxCorner[1]), 0.0f, 1.0f);
  ui.pendingBox[0] = l;
  ui.pendingBox[1] = t;
  ui.pendingBox[2] = r;
  ui.pendingBox[3] = b;
  // Keeps the sent box on screen, in the accent colour, through objectsBox and drawObjectsBox.
  ui.boxPending = true;
  ui.commitTime = ctx.time;
  if (ctx.host) ctx.host->editorMaskObjectsBox_l_t_r_b(ui.layerId, l, t, r, b);
}

bool polygonMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y, int64_t clicks) {
  MaskUI& ui = maskUI(ctx);
  std::vector<JWMaskComponent>* cs = components(ui);
  if (!cs || firstPolygon(ui) < 0 || !m.usable()) return false;
  const auto [u, v] = m.toImage(x, y);
  // While a polygon is open, each press adds to it or closes it; vertices of the others cannot be
  // grabbed.
  if (hasOpenPolygon(ui)) {
    JWMaskComponent& p = (*cs)[size_t(ui.openPolygon)];
    const size_t n = p.points.size() / 2;
    bool close = false;
    // With fewer than three vertices nothing can close, so even a double click just adds a point.
    if (n >= 3) {
      const int32_t hit = vertexAt(p, m, x, y);
      if (clicks > 1) {
        // The first click of a double click has already added a vertex under the pointer. It is
        // dropped if three remain without it: n = 4 with a hit on 3 leaves three.
        if (hit == int32_t(n) - 1 && n > 3) p.points.resize(p.points.size() - 2);
        close = true;
      } else if (hit == 0) {
        close = true;
      }
    }
    if (close) {
      // Copied before the commit, since p refers into a list that the commit could change.
      const bool subtract = p.subtract;
      ui.openPolygon = -1;
      ++ui.revision;
      maskToolCommit(ctx, subtract ? "Subtract Polygon" : "Polygon");
      return true;
    }
    // No photo bounds are checked here, so later vertices may lie outside; only the first one of a
    // new polygon must be inside. Nothing is committed until the polygon closes.
    p.points.push_back(u);
    p.points.push_back(v);
    ++ui.revision;
    return true;
  }
  for (int32_t i = int32_t(cs->size()) - 1; i >= 0; --i) {
    const JWMaskComponent& c = (*cs)[size_t(i)];
    if (c.kind != pm::develop::kMaskPolygon) continue;
    const int32_t hit = vertexAt(c, m, x, y);
    if (hit < 0) continue;
    ui.dragMode = 50;
    ui.dragComponent = i;
    ui.dragVertex = hit;
    // A snapshot of the whole component, from which polygonVertexDragged rebuilds the points on
    // each move.
    ui.dragStart = c;
    ui.downX = x;
    ui.downY = y;
    ui.changed = false;
    ctx.pressedId = "masktool";
    return true;
  }
  // The limit counts components of every kind, not polygons alone.
  if (int32_t(cs->size()) >= kMaxComponents) return false;
  if (!(x >= m.x && x < m.x + m.w && y >= m.y && y < m.y + m.h)) return false;
  JWMaskComponent c;
  c.kind = pm::develop::kMaskPolygon;
  // A polygon added here cuts away from the mask and takes its feather from the first polygon.
  // That one exists, as the check at the top of the function has shown.
  c.subtract = true;
  c.feather = (*cs)[size_t(firstPolygon(ui))].feather;
  c.points = {u, v};
  cs->push_back(std::move(c));
  ui.openPolygon = int32_t(cs->size()) - 1;
  ++ui.revision;
  return true;
}

void polygonVertexDragged(EdCtx& ctx, const ViewerMapping& m, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  if (!ui.changed && distance(ui.downX, ui.downY, x, y) < kDragStart) return;
  ui.changed = true;
  std::vector<JWMaskComponent>* cs = components(ui);
  if (!cs || ui.dragComponent < 0 || size_t(ui.dragComponent) >= cs->size()) return;
  JWMaskComponent& p = (*cs)[size_t(ui.dragComponent)];
  // Bounds are tested against the snapshot because its points replace the current ones just below.
  if (p.kind != pm::develop::kMaskPolygon || ui.dragVertex < 0 ||
      size_t(ui.dragVertex) * 2 + 1 >= ui.dragStart.points.size())
    return;
  const auto [u, v] = m.toImage(x, y);
  // Starting again from the snapshot leaves only the dragged vertex different, however many moves
  // have come before.
  p.points = ui.dragStart.points;
  p.points[size_t(ui.dragVertex) * 2] = u;
  p.points[size_t(ui.dragVertex) * 2 + 1] = v;
  ++ui.revision;
}

bool polygonKeyDown(EdCtx& ctx, const std::string& text) {
  MaskUI& ui = maskUI(ctx);
  std::vector<JWMaskComponent>* cs = components(ui);
  if (!isDeleteKey(singleCodePoint(text)) || !cs || firstPolygon(ui) < 0) return false;
  if (hasOpenPolygon(ui)) {
    JWMaskComponent& p = (*cs)[size_t(ui.openPolygon)];
    if (p.points.size() < 2) return false;
    p.points.resize(p.points.size() - 2);
    // A subtracting polygon that loses its last vertex is removed. Any other stays in the list,
    // empty and still open, and the next Delete returns false.
    if (p.points.size() < 2 && p.subtract) {
      cs->erase(cs->begin() + ui.openPolygon);
      ui.openPolygon = -1;
    }
    ++ui.revision;
    return true;
  }
  if (!ui.hoverInside) return false;
  const ViewerMapping m = viewerMapping(ctx);
  if (!m.usable()) return false;
  for (int32_t i = int32_t(cs->size()) - 1; i >= 0; --i) {
    JWMaskComponent& c = (*cs)[size_t(i)];
    if (c.kind != pm::develop::kMaskPolygon) continue;
    const int32_t hit = vertexAt(c, m, ui.lastX, ui.lastY);
    if (hit < 0) continue;
    // Returning true uses up the key without an edit, so it does not go on to another handler as
    // unhandled.
    if (c.points.size() / 2 <= 3) return true; // a triangle keeps its points
    // Two floats per vertex: a hit on vertex 2 erases elements 4 and 5.
    c.points.erase(c.points.begin() + 2 * hit, c.points.begin() + 2 * hit + 2);
    ++ui.revision;
    maskToolCommit(ctx, "Delete Polygon Point");
    return true;
  }
  return false;
}

bool colorSampleMouseDown(EdCtx& ctx, const ViewerMapping& m, float x, float y, uint64_t modifiers) {
  MaskUI& ui = maskUI(ctx);
  const JWMaskComponent* c = maskComponentAt(ui, firstColorComponent(ui));
  if (!c || !m.usable()) return false;
  // A press on an existing sample is taken but picks nothing, which avoids stacking a second
  // sample on it.
  if (sampleAt(*c, m, x, y) >= 0) return true;
  const auto [u, v] = m.toImage(x, y);
  if (ctx.host) ctx.host->editorMaskColorPick_u_v_adding(ui.layerId, u, v, (modifiers & 0x20000) != 0);
  ui.interacting = true;
  ui.commitTime = ctx.time;
  return true;
}

bool colorSampleKeyDown(EdCtx& ctx, const std::string& text) {
  MaskUI& ui = maskUI(ctx);
  const JWMaskComponent* c = maskComponentAt(ui, firstColorComponent(ui));
  if (!isDeleteKey(singleCodePoint(text)) || !c || !ui.hoverInside) return false;
  const ViewerMapping m = viewerMapping(ctx);
  if (!m.usable()) return false;
  const int32_t sample = sampleAt(*c, m, ui.lastX, ui.lastY);
  if (sample < 0) return false;
  // Only the index goes to the host; the sample stays in the component here.
  if (ctx.host) ctx.host->editorMaskColorRemove_sample(ui.layerId, sample);
  return true;
}

bool objectsBoxKeyDown(EdCtx& ctx, const std::string& text) {
  MaskUI& ui = maskUI(ctx);
  const int32_t index = objectsComponent(ui);
  if (!isDeleteKey(singleCodePoint(text)) || index < 0 || !ui.hoverInside) return false;
  const auto box = objectsBox(ui, index);
  const ViewerMapping m = viewerMapping(ctx);
  if (!box || !m.usable()) return false;
  const auto [u, v] = m.toImage(ui.lastX, ui.lastY);
  // The pointer may be anywhere inside the box, edges included, not just near a corner.
  if (u < (*box)[0] || u > (*box)[2] || v < (*box)[1] || v > (*box)[3]) return false;
  // Without this, objectsBox would go on returning the pending box after the host was told to
  // clear.
  ui.boxPending = false;
  if (ctx.host) ctx.host->editorMaskObjectsClear(ui.layerId);
  return true;
}

void drawPolygons(EdCtx& ctx, const ViewerMapping& m) {
  MaskUI& ui = maskUI(ctx);
  if (!ctx.vg || !m.usable()) return;
  std::pair<int32_t, int32_t> hovered{-1, -1};
  if (ui.hoverInside) hovered = hoveredVertex(ui, m, ui.lastX, ui.lastY);
  const bool drawing = hasOpenPolygon(ui);
  for (int32_t i = 0; i < maskComponentCount(ui); ++i) {
    const JWMaskComponent& c = *maskComponentAt(ui, i);
    // Needs at least one full point, because the code below reads pts.front() and outline[0].
    if (c.kind != pm::develop::kMaskPolygon || c.points.size() < 2) continue;
    const bool open = drawing && i == ui.openPolygon;
    std::vector<std::pair<float, float>> pts;
    for (size_t k = 0; k + 1 < c.points.size(); k += 2)
      pts.push_back(m.toScreen(c.points[k], c.points[k + 1]));
    std::vector<std::pair<float, float>> outline = pts;
    if (open) {
      if (ui.hoverInside) outline.emplace_back(ui.lastX, ui.lastY); // the rubber band
    } else {
      // Repeating the first point closes the outline, and dashedPath can then dash the last side
      // like the rest.
      outline.push_back(pts.front());
    }
    nvgBeginPath(ctx.vg);
    // Dashes mark a polygon that subtracts, a solid line one that adds.
    if (c.subtract) {
      dashedPath(ctx.vg, outline);
    } else {
      nvgMoveTo(ctx.vg, outline[0].first, outline[0].second);
      for (size_t k = 1; k < outline.size(); ++k) nvgLineTo(ctx.vg, outline[k].first, outline[k].second);
    }
    strokeOutline(ctx);
    for (size_t k = 0; k < pts.size(); ++k) {
      nvgBeginPath(ctx.vg);
      // The first vertex of the open polygon is drawn larger, since clicking it closes the shape
      // once there are three.
      nvgCircle(ctx.vg, pts[k].first, pts[k].second, open && k == 0 ? 5.5f : 4);
      const bool hot = hovered.first == i && hovered.second == int32_t(k);
      nvgFillColor(ctx.vg, hot ? nui::accentColor() : overlayLight());
      nvgFill(ctx.vg);
      nvgStrokeColor(ctx.vg, overlayHalo());
      nvgStrokeWidth(ctx.vg, 1.5f);
      nvgStroke(ctx.vg);
    }
  }
}

void drawColorSamples(EdCtx& ctx, const ViewerMapping& m) {
  MaskUI& ui = maskUI(ctx);
  const JWMaskComponent* c = maskComponentAt(ui, firstColorComponent(ui));
  if (!ctx.vg || !c || !m.usable()) return;
  const int32_t hot = ui.hoverInside ? sampleAt(*c, m, ui.lastX, ui.lastY) : -1;
  for (int32_t k = 0; size_t(k) * 5 + 5 <= c->samples.size(); ++k) {
    const float* s = c->samples.data() + size_t(k) * 5;
    const auto [x, y] = m.toScreen(s[3], s[4]);
    nvgBeginPath(ctx.vg);
    nvgCircle(ctx.vg, x, y, 6);
    // Shows the sampled colour itself: the first three floats are linear RGB and must be encoded
    // before display.
    nvgFillColor(ctx.vg, nvgRGBA(srgbByte(s[0]), srgbByte(s[1]), srgbByte(s[2]), 255));
    nvgFill(ctx.vg);
    nvgStrokeColor(ctx.vg, overlayHalo());
    nvgStrokeWidth(ctx.vg, 3.5f);
    nvgStroke(ctx.vg);
    nvgStrokeColor(ctx.vg, k == hot ? nui::accentColor() : overlayLight());
    nvgStrokeWidth(ctx.vg, 1.5f);
    nvgStroke(ctx.vg);
  }
}

void drawObjectsBox(EdCtx& ctx, const ViewerMapping& m) {
  MaskUI& ui = maskUI(ctx);
  const int32_t index = objectsComponent(ui);
  if (!ctx.vg || index < 0 || !m.usable()) return;
  const auto box = objectsBox(ui, index);
  if (!box) return;
  const auto [l, t] = m.toScreen((*box)[0], (*box)[1]);
  const auto [r, b] = m.toScreen((*box)[2], (*box)[3]);
  nvgBeginPath(ctx.vg);
  nvgRect(ctx.vg, l, t, r - l, b - t);
  nvgStrokeColor(ctx.vg, overlayHalo());
  nvgStrokeWidth(ctx.vg, 3);
  nvgStroke(ctx.vg);
  nvgStrokeColor(ctx.vg, ui.boxPending ? nui::accentColor() : overlayLight());
  nvgStrokeWidth(ctx.vg, 1.5f);
  nvgStroke(ctx.vg);
  // The squares are 7 pixels wide, but objectsBoxMouseDown takes a press up to 9 pixels from a
  // corner's centre.
  for (const auto& [x, y] : {std::pair{l, t}, {r, t}, {l, b}, {r, b}}) {
    nvgBeginPath(ctx.vg);
    nvgRect(ctx.vg, x - 3.5f, y - 3.5f, 7, 7);
    nvgFillColor(ctx.vg, overlayLight());
    nvgFill(ctx.vg);
    nvgStrokeColor(ctx.vg, overlayHalo());
    nvgStrokeWidth(ctx.vg, 1);
    nvgStroke(ctx.vg);
  }
}

} // namespace pme
