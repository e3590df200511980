// SPDX-License-Identifier: GPL-3.0-or-later
// The tone-curve section's header controls: the split toggle, the RGB/Lab switch and the a/b
// link and mirror buttons, with their nodes, presses and messages.
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "editor/panels/tone_curves.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>

namespace pme {

namespace curve_header_detail {

constexpr const char* kCurveSetKey = "NanoEditorCurveSet";

// Controls sit 4 apart, so growing each by 2 makes neighbouring hit areas meet without
// overlapping.
nui::Rect grown(const nui::Rect& r) {
  return {r.x - 2, r.y - 2, std::max(r.w + 4, 0.0f), std::max(r.h + 4, 0.0f)};
}

// Both ends of the channel range are included.
bool anyChanged(EdCtx& ctx, int32_t from, int32_t to) {
  for (int32_t c = from; c <= to; ++c)
    if (!pointsAreIdentity(curvePoints(ctx, c))) return true;
  return false;
}

nui::Node headerNode(const std::string& id, int32_t role, const std::string& name, const nui::Rect& r,
                     bool on, bool enabled) {
  nui::Node n;
  n.id = id;
  n.role = role;
  n.name = name;
  n.rect = r;
  n.visibleRect = r;
  n.on = on;
  n.enabled = enabled;
  return n;
}

pm::editor::PointList headerDoubles(const std::vector<float>& points) {
  return pm::editor::PointList(points.begin(), points.end());
}

} // namespace curve_header_detail
using namespace curve_header_detail;

// A negative cache means the setting has not been read yet; it is read once and then kept. Only
// the stored value "rgb" selects the RGB curves, so a missing setting shows Lab.
bool labCurvesShown(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (state.labCurvesCache < 0) {
    state.labCurvesCache = ns::defaults::stringForKey(kCurveSetKey) == "rgb" ? 0 : 1;
    state.labCurvesShown = state.labCurvesCache == 1;
  }
  return state.labCurvesCache == 1;
}

// Changes only which curves are shown, not their points. The cache is updated with the setting
// because labCurvesShown does not read the setting again.
void setLabCurvesShown(EdCtx& ctx, bool lab) {
  PanelState& state = panels(ctx);
  state.labCurvesCache = lab ? 1 : 0;
  state.labCurvesShown = lab;
  ns::defaults::setObjectForKey(ns::Any(std::string(lab ? "lab" : "rgb")), kCurveSetKey);
}

bool abLink(EdCtx& ctx) {
  return snapshotOf(ctx).abLink;
}

bool hoveredRect(const EdCtx& ctx, const nui::Rect& r) {
  return grown(r).contains(ctx.mouseX, ctx.mouseY);
}

// Drawing and presses both compute their rectangles here, so what is seen and what is hit agree.
// The link and mirror rectangles are filled in even when the RGB curves are shown; callers must
// check labShown before using them.
ToneCurveHeaderLayout toneCurveHeaderLayout(EdCtx& ctx, const Placed& header) {
  ToneCurveHeaderLayout l;
  const nui::Rect& r = header.rect;
  l.labShown = labCurvesShown(ctx);
  l.splitShown = !l.labShown;
  // The total width of the controls: 58 + 22 = 80 with the split toggle, 58 + 44 = 102 with link
  // and mirror.
  const float T = 58 + (l.splitShown ? 22.0f : 0.0f) + (l.labShown ? 44.0f : 0.0f);
  float L = r.x + 32 + ctx.captionWidth(editorText(ctx, header.row->title)) + 12 + 10;
  const float limit = sectionResetRect(r).x - 4;
  // When the title is long, the whole group moves left to end at the limit, which leaves the
  // section's reset button free.
  if (L + T > limit) L = limit - T;
  const float Y = r.y + 10;
  l.split = {L, Y, l.splitShown ? 18.0f : 0.0f, 18};
  const float L2 = l.splitShown ? L + 18 + 4 : L;
  l.set = {L2, Y, 58, 18};
  l.link = {L2 + 58 + 4, Y, 18, 18};
  l.mirror = {L2 + 58 + 4 + 18 + 4, Y, 18, 18};
  return l;
}

// The last visible control differs: mirror with the Lab curves, the switch itself with RGB.
float toneCurveHeaderRightEnd(EdCtx& ctx, const Placed& header) {
  const ToneCurveHeaderLayout l = toneCurveHeaderLayout(ctx, header);
  return l.labShown ? l.mirror.x + l.mirror.w : l.set.x + l.set.w;
}

// Returns channels 4, 5 and 6 in that order, so index 1 is a and index 2 is b. The given points
// replace one channel's curve; with null, all three are returned as they are.
std::vector<std::vector<double>> labCurvesWith(EdCtx& ctx, const std::vector<float>* points,
                                               int32_t channel) {
  std::vector<std::vector<double>> out;
  for (int32_t c = 4; c <= 6; ++c)
    out.push_back(headerDoubles(points && c == channel ? *points : curvePoints(ctx, c)));
  return out;
}

// The left half is the source: its points are kept and reflected through the centre, and the old
// right half is dropped. (0, 0), (0.25, 0.4), (0.5, 0.5), (1, 1) becomes (0, 0), (0.25, 0.4),
// (0.5, 0.5), (0.75, 0.6), (1, 1). A middle point keeps its height, even away from 0.5.
std::vector<float> mirrorCurve(const std::vector<float>& points) {
  std::vector<std::pair<float, float>> kept;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    const float x = points[i], y = points[i + 1];
    if (x < 0.4999f) {
      kept.push_back({x, y});
      kept.push_back({1 - x, 1 - y});
    } else if (std::fabs(x - 0.5f) <= 0.0001f) {
      kept.push_back({0.5f, y});
    }
  }
  // With too little on the left to make a curve, the input is returned unchanged.
  if (kept.size() < 2) return points;
  // Each point was stored next to its reflection, so the list is out of order until sorted. The
  // sort is stable, so among points with the same x the loop below keeps the one stored first.
  std::stable_sort(kept.begin(), kept.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<float> out;
  float lastX = 0;
  bool any = false;
  for (const auto& [x, y] : kept) {
    if (any && std::fabs(x - lastX) <= 1e-6f) continue;
    out.push_back(x);
    out.push_back(y);
    lastX = x;
    any = true;
  }
  return out;
}

// Returns true when the press hit a control, even if nothing changed. The split toggle and the
// RGB/Lab switch only change the view and work without a photo; link and mirror edit the curves
// and need one.
bool toneCurveHeaderPress(EdCtx& ctx, const Placed& header, float px, float py) {
  const ToneCurveHeaderLayout l = toneCurveHeaderLayout(ctx, header);
  if (l.splitShown && grown(l.split).contains(px, py)) {
    const bool split = !curveSplit(ctx);
    setCurveSplit(ctx, split);
    ctx.showMessage(
        editorText(ctx, split ? "Tone Curve: R · G · B (the master and the Lab curves keep rendering)"
                              : "Tone Curve: one curve"));
    return true;
  }
  if (grown(l.set).contains(px, py)) {
    // The middle of the switch divides it, 29 from its left edge, in line with the two segments
    // drawn. Pressing the half already selected takes the press without a message.
    const bool lab = px >= l.set.x + l.set.w / 2;
    if (lab == l.labShown) return true;
    setLabCurvesShown(ctx, lab);
    ctx.showMessage(editorText(ctx, "Tone Curve: ") +
                    editorText(ctx, lab ? "Lab curves shown (always L · a · b); the RGB curves keep rendering"
                                        : "RGB curves shown; the Lab curves keep rendering"));
    return true;
  }
  if (!l.labShown) return false;
  const bool onLink = grown(l.link).contains(px, py), onMirror = grown(l.mirror).contains(px, py);
  if (!onLink && !onMirror) return false;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (!photoReady(ctx)) {
    ctx.showMessage(!s.editMessage.empty() ? s.editMessage : s.errorText);
    return true;
  }
  // Copied before the host is called, so the undo name and message describe the state at the press
  // even if the snapshot changes during the call.
  const bool link = s.abLink, mirror = s.abMirror;
  if (onMirror) {
    std::vector<std::vector<double>> curves = labCurvesWith(ctx, nullptr, -1);
    // Turning the mirror on rewrites both a and b from their left halves. Turning it off sends the
    // curves unchanged and only clears the flag.
    if (!mirror) {
      curves[1] = headerDoubles(mirrorCurve(curvePoints(ctx, 5)));
      curves[2] = headerDoubles(mirrorCurve(curvePoints(ctx, 6)));
    }
    if (ctx.host)
      ctx.host->editorSetLabCurves_link_mirror_undoName(
          curves, link, !mirror, editorText(ctx, mirror ? "Unmirror a/b Curves" : "Mirror a/b Curves"));
    ctx.showMessage(
        editorText(ctx, mirror ? "Tone Curve: a and b unmirrored (each keeps its curve)"
                               : "Tone Curve: a and b mirrored about their centre (a point moved on one "
                                 "side moves on the other)"));
    return true;
  }
  if (ctx.host) {
    const std::vector<float> a = curvePoints(ctx, 5);
    // Unlinking writes a's points into channel 6, so b starts from the curve both shared. Linking
    // sends all three curves as they are and only sets the flag.
    const std::vector<std::vector<double>> curves =
        link ? labCurvesWith(ctx, &a, 6) : labCurvesWith(ctx, nullptr, -1);
    ctx.host->editorSetLabCurves_link_mirror_undoName(
        curves, !link, mirror, editorText(ctx, link ? "Unlink a/b Curves" : "Link a/b Curves"));
  }
  ctx.showMessage(editorText(ctx, link ? "Tone Curve: a and b unlinked (b starts as a copy of a)"
                                       : "Tone Curve: a and b linked"));
  return true;
}

void drawToneCurveHeader(EdCtx& ctx, const Placed& header) {
  const ToneCurveHeaderLayout l = toneCurveHeaderLayout(ctx, header);
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const NVGcolor bright = panelColour(218, 221, 226), normal = panelColour(146, 151, 160),
                 dark = panelColour(16, 18, 21), edge = panelColour(58, 63, 72);
  if (l.splitShown) {
    const bool hot = hoveredRect(ctx, l.split), split = curveSplit(ctx);
    if (hot) ctx.fillRoundedRect(l.split, 3, dark);
    const NVGcolor c = split ? nui::accentColor() : hot ? bright : normal;
    const float cx = l.split.x + l.split.w / 2, cy = l.split.y + l.split.h / 2;
    // Three bars, 3 high and 4 apart, take up 11, so starting 5.5 above the middle centres them.
    for (int i = 0; i < 3; ++i) ctx.fillRoundedRect({cx - 6, cy - 5.5f + 4 * float(i), 12, 3}, 1, c);
    ctx.addNode(headerNode("editor.develop.toneCurve.split", nui::RoleCheckbox,
                           editorText(ctx, "Channel curves (R · G · B)"), l.split, split, true));
  }
  for (int seg = 0; seg < 2; ++seg) {
    const bool lab = seg == 1;
    const nui::Rect r{l.set.x + 29 * float(seg), l.set.y, 29, 18};
    const nui::Rect inset{r.x + 1, r.y + 1, r.w - 2, r.h - 2};
    const bool selected = lab == l.labShown;
    NVGcolor text = normal;
    if (selected) {
      NVGcolor a = nui::accentColor();
      a.a = 0.22f;
      ctx.fillRoundedRect(inset, 2, a);
      text = nui::accentColor();
    } else if (hoveredRect(ctx, r)) {
      ctx.fillRoundedRect(inset, 2, dark);
      text = bright;
    }
    ctx.text(r.x + r.w / 2, r.y + r.h / 2 + 0.5f, lab ? "Lab" : "RGB", text, 10,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    // A dot on the segment not selected tells the user that the hidden set has an edited curve,
    // which keeps rendering. The RGB check covers channels 1 to 3 and leaves out channel 0.
    if (!selected && (lab ? anyChanged(ctx, 4, 6) : anyChanged(ctx, 1, 3)))
      ctx.fillRoundedRect({r.x + 29 - 6, r.y + 3, 3.5f, 3.5f}, 1.75f, nui::accentColor());
    ctx.addNode(headerNode(std::string("editor.develop.toneCurve.set.") + (lab ? "lab" : "rgb"),
                           nui::RoleRadio, editorText(ctx, lab ? "Lab curves" : "RGB curves"), r, selected,
                           true));
  }
  // Drawn after both segments, so the outline and divider lie on top of their fills.
  ctx.strokeRoundedRect(l.set, 3, edge, 1);
  ctx.vline(l.set.x + 29, l.set.y + 3, l.set.y + 18 - 3, edge);
  if (!l.labShown) return;
  // Goes only into the nodes' enabled state; the buttons look the same either way, and
  // toneCurveHeaderPress makes its own check before editing.
  const bool ready = photoReady(ctx);
  const auto button = [&](const nui::Rect& r, bool on, const char* symbol) {
    const bool hot = hoveredRect(ctx, r);
    if (hot) ctx.fillRoundedRect(r, 3, dark);
    const NVGcolor c = on ? nui::accentColor() : hot ? bright : normal;
    // Without an image for the symbol, only the icon is skipped; the node is still added below, so
    // the control stays reachable.
    if (const nui::ImageStore::Entry* image = ctx.symbolImage(symbol, c, 28))
      ctx.drawImage(image, {r.x + r.w / 2 - 6.5f, r.y + r.h / 2 - 6.5f, 13, 13}, 1);
  };
  button(l.link, s.abLink, "link");
  button(l.mirror, s.abMirror, "arrow.left.arrow.right");
  ctx.addNode(headerNode("editor.develop.toneCurve.abLink", nui::RoleCheckbox,
                         editorText(ctx, "Link the a and b curves"), l.link, s.abLink, ready));
  ctx.addNode(headerNode("editor.develop.toneCurve.abMirror", nui::RoleCheckbox,
                         editorText(ctx, "Mirror the a and b curves about their centre"), l.mirror,
                         s.abMirror, ready));
}

} // namespace pme
