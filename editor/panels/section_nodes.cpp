// SPDX-License-Identifier: GPL-3.0-or-later
// The develop rows' control nodes, through which accessibility and automation find, press and
// set the develop controls by id (see section_rows.h). Rows scrolled out register too.
#include "editor/editor_window_stage.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"

#include <algorithm>
#include <cmath>
#include <iterator>
#include <utility>

namespace pme {

namespace {

// Nodes other than headers and sliders are visible where they are, while their row is.
nui::Rect ownVisible(const nui::Rect& bounds, const nui::Rect& visible) {
  // The bounds come back whole, not cut to the part in view; an empty rect marks a control whose
  // row is scrolled out.
  return visible.w > 0 && visible.h > 0 ? bounds : nui::Rect{};
}

// Fills in what all these nodes share. Value, state and enabled are left at the node's defaults,
// so callers set them before handing the node to addNode.
nui::Node node(int32_t role, std::string id, std::string label, const nui::Rect& bounds,
               const nui::Rect& visible) {
  nui::Node n;
  n.role = role;
  n.id = std::move(id);
  n.name = std::move(label);
  n.rect = bounds;
  n.visibleRect = visible;
  return n;
}

// Adds the header itself, its switch if the section has one, and its reset button. Their ids are
// the base, the base with ".enabled" and the base with ".reset".
void addHeaderNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible, const std::string& base) {
  const std::string& section = item.row->id;
  const std::string title = pm::editor::editorSectionTitle(section);
  const bool ready = photoReady(ctx);
  nui::Node header = node(nui::RoleButton, base, editorText(ctx, title), item.rect, visible);
  // A section without a native body has nothing to unfold, so it reads as collapsed even when it
  // is not in closedSections.
  header.valueText =
      ctx.closedSections.count(section) || !hasNativeSection(section) ? "collapsed" : "expanded";
  ctx.addNode(std::move(header));
  if (sectionHasSwitch(section)) {
    const nui::Rect s = sectionSwitchRect(item.rect);
    nui::Node sw = node(nui::RoleCheckbox, base + ".enabled", editorText(ctx, title + " enabled"), s,
                        ownVisible(s, visible));
    sw.on = sectionEnabled(ctx, section);
    sw.enabled = ready;
    ctx.addNode(std::move(sw));
  }
  const nui::Rect r = sectionResetRect(item.rect);
  nui::Node reset =
      node(nui::RoleButton, base + ".reset", editorText(ctx, "Reset " + title), r, ownVisible(r, visible));
  // Matches resetSection, which does nothing for a section already at its defaults.
  reset.enabled = ready && !sectionIsDefault(ctx, section);
  ctx.addNode(std::move(reset));
}

// The row's node names, made again only when the snapshot, the grade view or the mixer band changed.
const SliderNodeNames& sliderNodeNames(EdCtx& ctx, const PanelRow& row, const std::string& base) {
  SliderNodeNamesCache& cache = developRows(ctx).sliderNames;
  const int32_t view = storedChoice(ctx, "gradeView"), band = mixerBand(ctx);
  // The number of strings is compared as well as the snapshot pointer, so names are also rebuilt
  // when strings are added to the same snapshot.
  const size_t texts = ctx.snapshot ? ctx.snapshot->strings.size() : 0;
  if (cache.snapshot != ctx.snapshot || cache.texts != texts || cache.gradeView != view ||
      cache.mixerBand != band) {
    // All names go at once, since titles and control ids can depend on the grade view and the
    // mixer band.
    cache.rows.clear();
    cache.snapshot = ctx.snapshot;
    cache.texts = texts;
    cache.gradeView = view;
    cache.mixerBand = band;
  }
  // The key is the row's address, so the lookup relies on rows staying where they are while the
  // cache lives. The strings are built only when the entry is new; later calls for that row reuse
  // them.
  auto [at, made] = cache.rows.try_emplace(&row);
  if (made) {
    const std::string id = sliderControlId(ctx, row);
    at->second = {base + ".slider." + id, base + ".reset." + id, sliderTitle(ctx, row), resetTitle(ctx, row)};
  }
  return at->second;
}

// Adds two nodes per slider: the slider, covering the whole row, and its reset button. The value
// comes from sliderValue, so a running drag shows up here as well.
void addSliderNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible, const std::string& base) {
  const PanelRow& row = *item.row;
  const int32_t slot = sliderSlot(ctx, row);
  const SliderNodeNames& names = sliderNodeNames(ctx, row, base);
  const float value = sliderValue(ctx, row);
  nui::Node slider = node(nui::RoleSlider, names.sliderId, names.title, item.rect, visible);
  slider.value = value;
  slider.valueText = pm::editor::formatControlValue(row, value);
  slider.minimum = row.min;
  slider.maximum = row.max;
  // The step is one unit of the last decimal shown: 2 decimals give 0.01, 0 decimals give 1.
  slider.step = float(std::pow(10.0, -double(row.decimals)));
  // A row without a slot, for example the angle slider while the crop page is closed, is still
  // listed but disabled.
  const bool enabled = slot >= 0 && photoReady(ctx);
  slider.enabled = enabled;
  ctx.addNode(std::move(slider));
  const nui::Rect r = sliderResetRect(item.rect);
  nui::Node reset = node(nui::RoleButton, names.resetId, names.resetTitle, r, ownVisible(r, visible));
  reset.enabled = enabled && std::fabs(double(value) - double(row.value)) > 0.000001;
  ctx.addNode(std::move(reset));
}

// Adds one radio node per segment of the white-balance or grade-view control.
void addChipNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible, const std::string& base) {
  const PanelRow& row = *item.row;
  const size_t n = row.items.size();
  if (n == 0) return;
  const nui::Rect s = segmentedRect(item.rect);
  const bool wb = row.id == "wb";
  // The white-balance mode is worked out from the current values, while the grade view is simply
  // the stored choice.
  const int32_t selected = wb ? whiteBalanceMode(ctx) : storedChoice(ctx, row.id);
  for (size_t i = 0; i < n; ++i) {
    // The width is split evenly, just as pressChoice divides it, so a press in the middle of chip
    // i selects segment i.
    const nui::Rect b{s.x + float(i) * s.w / float(n), s.y, s.w / float(n), s.h};
    const std::string label =
        wb ? editorText(ctx, "White Balance: " + row.items[i]) : editorText(ctx, row.items[i]);
    nui::Node chip = node(nui::RoleRadio, base + (wb ? ".wb#" : ".gradeView#") + std::to_string(i), label, b,
                          ownVisible(b, visible));
    chip.on = selected == int32_t(i);
    // The grade view only changes what the panel shows, so its chips work without an editable
    // photo.
    chip.enabled = wb ? photoReady(ctx) : true;
    ctx.addNode(std::move(chip));
  }
}

// Adds one image node per graph shown. The node describes the curve in words, since its shape
// cannot be read from the node.
void addCurveNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible, const std::string& base) {
  static const char* const kNames[] = {"Tone Curve", "Red Curve", "Green Curve", "Blue Curve",
                                       "L Curve",    "a Curve",   "b Curve"};
  const int32_t count = curveGraphCount(ctx);
  for (int32_t i = 0; i < count; ++i) {
    // The id and name use the channel, not the graph's position, so a curve keeps its id whichever
    // graphs are on screen.
    const int32_t c = curveGraphChannel(ctx, i);
    // While linked, the b curve is reported as such and disabled, in line with pressCurveBody,
    // which refuses a press on it.
    const bool linked = c == 6 && labCurvesShown(ctx) && abLink(ctx);
    const std::vector<float> points = curvePoints(ctx, linked ? 5 : c);
    const nui::Rect g = curveGraphRect(ctx, item.rect, i);
    nui::Node n = node(nui::RoleImage, base + ".curve#" + std::to_string(c),
                       editorText(ctx, kNames[std::clamp(c, 0, 6)]), g, ownVisible(g, visible));
    if (linked)
      n.valueText = editorText(ctx, "Linked to the a curve");
    else if (pointsAreIdentity(points))
      n.valueText = editorText(ctx, "Linear");
    else
      n.valueText = std::to_string(points.size() / 2) + " " + editorText(ctx, "points");
    n.help = editorText(
        ctx, "Click the curve to add a point, drag a point to move it, double-click a point to remove it.");
    n.enabled = photoReady(ctx) && !linked;
    ctx.addNode(std::move(n));
  }
}

} // namespace

// Chooses the nodes for one row by its kind and id. All ids start with "editor.develop." and the
// row's section.
void addRowNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible) {
  const PanelRow& row = *item.row;
  const std::string base = "editor.develop." + row.section;
  // These rows share the header and menu kinds, so they must be caught before the switch. The
  // straighten header would otherwise be given the ordinary header and reset nodes.
  if (isCropRow(row) || (row.kind == PanelRow::kHeader && row.id == "straighten")) {
    addCropRowNodes(ctx, item, visible);
    return;
  }
  switch (row.kind) {
  case PanelRow::kHeader:
    addHeaderNodes(ctx, item, visible, base);
    return;
  case PanelRow::kWheel:
    if (row.id == "mixerWheel")
      addMixerBandNodes(ctx, item, visible);
    else
      addWheelNodes(ctx, item, visible);
    return;
  case PanelRow::kSlider:
    addSliderNodes(ctx, item, visible, base);
    return;
  case PanelRow::kMenu:
    // Menu rows have their own code; of the rest only the chips and the profile button add nodes,
    // and any other menu row adds none.
    if (isMenuRow(row)) {
      addMenuRowNodes(ctx, item, visible);
    } else if (row.id == "wb" || row.id == "gradeView") {
      addChipNodes(ctx, item, visible, base);
    } else if (row.id == "profile") {
      const nui::Rect b = menuButtonRect(item.rect);
      nui::Node n =
          node(nui::RolePopup, base + ".profile", editorText(ctx, "Profile"), b, ownVisible(b, visible));
      n.valueText = snapshotOf(ctx).profileName;
      n.enabled = photoReady(ctx);
      ctx.addNode(std::move(n));
    }
    return;
  case PanelRow::kToneCurve:
    addCurveNodes(ctx, item, visible, base);
    return;
  default:
    return;
  }
}

// Keeps the rows and the current length of the node list instead of building the nodes now.
// completeRowNodes later puts them at that place, so the order is the same as if they had been
// added here. A second call replaces the first one's rows.
void deferRowNodes(EdCtx& ctx, std::vector<std::pair<Placed, nui::Rect>> rows) {
  PendingRowNodes& pending = developRows(ctx).rowNodes;
  pending.rows = std::move(rows);
  pending.at = ctx.nodes.size();
  pending.pending = true;
}

void completeRowNodes(EdCtx& ctx) {
  PendingRowNodes& pending = developRows(ctx).rowNodes;
  if (!pending.pending) return;
  // Cleared first, so calling this again does not add the rows' nodes twice.
  pending.pending = false;
  // The list may have become shorter since the place was noted; the limit keeps the iterators
  // below inside it.
  const size_t at = std::min(pending.at, ctx.nodes.size());
  // The nodes added after the rows' place wait aside while the rows add theirs at the end.
  std::vector<nui::Node> after(std::make_move_iterator(ctx.nodes.begin() + std::ptrdiff_t(at)),
                               std::make_move_iterator(ctx.nodes.end()));
  // Cuts off the entries just moved out, so that addRowNodes appends at the noted place. With 10
  // nodes at the deferral, 4 added since and 6 from the rows, the result is the first 10, then the
  // 6, then the 4.
  ctx.nodes.resize(at);
  for (const auto& [placed, visible] : pending.rows) addRowNodes(ctx, placed, visible);
  ctx.nodes.insert(ctx.nodes.end(), std::make_move_iterator(after.begin()),
                   std::make_move_iterator(after.end()));
}

// Drops the deferred rows without adding nodes. The stored rows hold pointers and rects from the
// layout they came from, so they should not be kept past it.
void forgetRowNodes(EdCtx& ctx) {
  PendingRowNodes& pending = developRows(ctx).rowNodes;
  pending.pending = false;
  pending.rows.clear();
}

} // namespace pme
