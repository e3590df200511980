// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's inspector column: header, page switcher and the scrolling page below, with its
// mouse, wheel and keyboard handling.
#include "editor/panels/inspector.h"

#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/menu_rows.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/photo_info.h"
#include "editor/panels/presets_tab.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <utility>

namespace pme {

namespace {

// A half turn in radians; the masks icon steps by a sixth of it, so twelve steps close a full
// circle.
constexpr float kHalfTurn = 3.14159265358979f;

// The position in this list is the page number that inspectorTab, tabAt and the "tab#" ids use,
// and kTabIcons follows the same order. A page moved here has to move in all of them.
const char* const kTabTitles[] = {"Develop", "Crop", "Presets", "Metadata"};
const int kTabIcons[] = {1, 15, 12, 11};

// Letters are stored in lower case, since jumpToSection folds a capital before comparing. The
// names must equal the header row ids, or the jump finds no header to scroll to.
const struct {
  char letter;
  const char* section;
} kShortcuts[] = {{'t', "toneCurve"},  {'w', "whiteBalance"}, {'b', "basic"},
                  {'h', "colorMixer"}, {'g', "colorGrading"}, {'s', "detail"},
                  {'d', "lens"},       {'e', "effects"},      {'k', "calibration"}};

// 56 is the 28 points above the page strip, its 22 points of height and a gap of 6.
float contentTop(EdCtx& ctx) {
  return panels(ctx).inspector.y + 56;
}
// Never negative, so the scroll limits and the clip stay valid in a column shorter than its
// header.
float contentHeightOfView(EdCtx& ctx) {
  return std::max(panels(ctx).inspector.h - 56, 0.0f);
}

// Divides the strip into four equal pages: in a strip 200 wide, a point 120 from its left edge
// gives floor(120 / 50) = 2. The clamp keeps a point on the right edge at 3 instead of 4, and a
// strip without width gives 0 before the division.
int32_t tabAt(EdCtx& ctx, float x) {
  const nui::Rect s = inspectorTabsRect(ctx);
  const float q = s.w / 4;
  if (!(q > 0)) return 0;
  return std::clamp(int32_t(std::floor((x - s.x) / q)), 0, 3);
}

// Splits the one section list between the two pages: sectionLayout shows these sections on the
// crop page and the others on Develop.
bool isCropPageSection(const std::string& section) {
  return section == "crop" || section == "straighten";
}

// Rows scrolled out of view still register their accessibility nodes (with an empty visible
// rect) so a screen reader sees the whole list; only rows on screen are drawn, clipped. The nodes
// are made when they are read.
void drawDevelopRows(EdCtx& ctx, const std::vector<Placed>& placed, float top, float bottom) {
  // These pointers lead into the caller's vector, which must stay unchanged until the drawing
  // below is done; the node rows get copies because they outlive this call.
  std::vector<const Placed*> shown;
  std::vector<std::pair<Placed, nui::Rect>> rows;
  rows.reserve(placed.size());
  for (const Placed& p : placed) {
    const float y0 = std::max(p.rect.y, top), y1 = std::min(p.rect.y + p.rect.h, bottom);
    // With top at 100, a row at 90 that is 30 high keeps a visible part from 100, 20 high. A row
    // that only touches an edge counts as out of view.
    const nui::Rect visible = y1 > y0 ? nui::Rect{p.rect.x, y0, p.rect.w, y1 - y0} : nui::Rect{};
    rows.emplace_back(p, visible);
    if (visible.h > 0) shown.push_back(&p);
  }
  // Comes before the early return, so the nodes are handed over even when no row is on screen.
  deferRowNodes(ctx, std::move(rows));
  if (shown.empty()) return;
  const nui::Rect& I = panels(ctx).inspector;
  if (ctx.vg) {
    nvgSave(ctx.vg);
    nvgScissor(ctx.vg, I.x, top, I.w, bottom - top);
  }
  for (const Placed* p : shown) drawSectionRow(ctx, *p);
  if (ctx.vg) nvgRestore(ctx.vg);
}

} // namespace

// The crop page is a flag of its own and wins over the stored page number, which therefore never
// needs to be 1. A stored value other than 2 or 3 reads as Develop.
int32_t inspectorTab(EdCtx& ctx) {
  const PanelState& state = panels(ctx);
  if (state.cropPageOpen) return 1;
  if (state.inspectorTab == 3) return 3;
  if (state.inspectorTab == 2) return 2;
  return 0;
}

// The 12 points left free on the right are also left out by the rows in sectionLayout and the
// hover test in inspectorMouseMoved; the three must agree.
nui::Rect inspectorContentRect(EdCtx& ctx) {
  const nui::Rect& I = panels(ctx).inspector;
  return {I.x, I.y + 56, I.w - 12, std::max(I.h - 56, 0.0f)};
}

nui::Rect inspectorTabsRect(EdCtx& ctx) {
  const nui::Rect& I = panels(ctx).inspector;
  return {I.x + 10, I.y + 28, I.w - 20, 22};
}

// The centre of this square, 20 from the right edge and 14 down, is where drawInspector centres
// the icon.
nui::Rect masksToggleRect(EdCtx& ctx) {
  const nui::Rect& I = panels(ctx).inspector;
  return {I.x + I.w - 30, I.y + 4, 20, 20};
}

// Stacks the rows downwards from the scrolled top, in window coordinates, so drawing and hit
// testing can use the rectangles as they are. The height depends on the closed sections, the grade
// view and the page, so the layout is built anew on each call.
std::vector<Placed> sectionLayout(EdCtx& ctx) {
  std::vector<Placed> out;
  PanelState& state = panels(ctx);
  const bool crop = state.cropPageOpen;
  if (!crop && state.inspectorTab != 0) return out;
  const nui::Rect& I = state.inspector;
  float y = contentTop(ctx) - state.inspectorScroll;
  const int32_t gradeView = storedChoice(ctx, "gradeView");
  // Set by each header that is kept and applied to the rows after it, until the next one.
  bool rowsShown = true;
  for (const PanelRow& row : pm::editor::editorPanelSections(editorPanelOptions())) {
    const bool cropEntry = isCropPageSection(row.section);
    if (crop != cropEntry) continue;
    if (row.kind == PanelRow::kHeader) {
      // The crop page keeps just this one header; the skipped ones leave rowsShown true, so their
      // rows still appear.
      if (crop && row.id != "straighten") continue;
      // Only the rows below are hidden: the header of a closed section is still placed, which
      // leaves something to open it with.
      rowsShown = crop || (hasNativeSection(row.section) && !ctx.closedSections.count(row.section));
    } else {
      if (!rowsShown) continue;
      if (row.id == "labSaturation" && !labCurvesShown(ctx)) continue;
    }
    // Tested before y advances, so a hidden row leaves no gap.
    if (!row.isVisible(gradeView)) continue;
    const float h = rowHeight(ctx, row);
    out.push_back({&row, {I.x, y, I.w - 12, h}});
    y += h;
  }
  return out;
}

// One title that does not fit with 10 points to spare turns all four into icons, so the strip
// never mixes the two.
bool inspectorTabsShowTitles(EdCtx& ctx) {
  const float q = inspectorTabsRect(ctx).w / 4;
  for (const char* t : kTabTitles)
    if (ctx.textWidth(editorText(ctx, t), 11, true) + 10 > q) return false;
  return true;
}

// Content 900 high in a view of 600 allows offsets from 0 to 300; content shorter than the view
// allows only 0. The height is the one measured by the last layout.
void clampInspectorScroll(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  state.inspectorScroll = std::clamp(state.inspectorScroll, 0.0f,
                                     std::max(state.inspectorContentHeight - contentHeightOfView(ctx), 0.0f));
}

void drawInspector(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  const nui::Rect I = state.inspector;
  // A column without width draws nothing and adds no nodes.
  if (I.w <= 0) return;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  ctx.fillRect(I, panelColour(30, 33, 38));
  ctx.vline(I.x, I.y, I.y + I.h, state.gripDragging ? nui::accentColor() : panelColour(44, 48, 55));

  // Header: caption, what the edits target (Global, or the applied preset) and the masks toggle.
  ctx.caption(I.x + 10, I.y + 14, editorText(ctx, "INSPECTOR"));
  const nui::Rect M = masksToggleRect(ctx);
  const bool toggleHovered = ctx.hoveredControlId == "masks-toggle";
  if (toggleHovered) ctx.fillRoundedRect(M, 4, panelColour(16, 18, 21));
  const NVGcolor toggleColour = ctx.masksStripVisible ? nui::accentColor()
                                : toggleHovered       ? panelColour(218, 221, 226)
                                                      : panelColour(146, 151, 160);
  if (ctx.vg) {
    const float cx = I.x + I.w - 20, cy = I.y + 14;
    // Each dash covers 18 of its 30 degrees, which leaves gaps of 12 between them.
    for (int i = 0; i < 12; ++i) {
      nvgBeginPath(ctx.vg);
      nvgArc(ctx.vg, cx, cy, 7.5f, i * kHalfTurn / 6, i * kHalfTurn / 6 + 0.31415927f, NVG_CW);
      nvgStrokeColor(ctx.vg, toggleColour);
      nvgStrokeWidth(ctx.vg, 1.2f);
      nvgStroke(ctx.vg);
    }
    nvgBeginPath(ctx.vg);
    nvgCircle(ctx.vg, cx, cy, 4.5f);
    nvgStrokeColor(ctx.vg, toggleColour);
    nvgStrokeWidth(ctx.vg, 1.2f);
    nvgStroke(ctx.vg);
    nvgBeginPath(ctx.vg);
    // Runs from the bottom over the left side to the top; closing the path fills the left half of
    // the inner circle.
    nvgArc(ctx.vg, cx, cy, 4.5f, kHalfTurn / 2, 3 * kHalfTurn / 2, NVG_CW);
    nvgClosePath(ctx.vg);
    nvgFillColor(ctx.vg, toggleColour);
    nvgFill(ctx.vg);
  }
  ctx.addControlNode("editor.inspector.masks-toggle", editorText(ctx, "Show Masks"), M, nui::RoleCheckbox,
                     ctx.masksStripVisible, true);
  // The header texts are set from right to left: r is the right edge of the next one and starts 6
  // points left of the toggle.
  float r = I.x + I.w - 36;
  const NVGcolor dim = panelColour(146, 151, 160);
  if (s.selectedMaskId.empty() && !s.appliedPreset.empty()) {
    // What is left after "Global", a gap of 8 and the 86 points kept for the caption. In a column
    // at 0 that is 300 wide, with "Global" 34 wide, this is 264 - 34 - 8 - 86 = 136. Below 60 the
    // preset is left out.
    const float room = r - ctx.textWidth(editorText(ctx, "Global"), 11) - 8 - (I.x + 86);
    if (room >= 60) {
      const std::string label = ctx.fitText(editorText(ctx, "Preset:") + " " + s.appliedPreset, room, 11);
      ctx.text(r, I.y + 14, label, dim, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      r -= ctx.textWidth(label, 11) + 10;
      state.presetLabelShown = true;
    } else {
      state.presetLabelShown = false;
    }
  } else {
    state.presetLabelShown = false;
  }
  ctx.text(r, I.y + 14, editorText(ctx, "Global"), dim, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);

  // Page switcher; a narrow column cannot fit the titles, so it falls back to icons.
  const nui::Rect S = inspectorTabsRect(ctx);
  const float q = S.w / 4;
  int hovered = -1;
  // The number follows the four characters of "tab#", so "tab#2" gives 2; any other hovered
  // control leaves -1, no page.
  if (ctx.hoveredControlId.rfind("tab#", 0) == 0)
    hovered = std::clamp(std::atoi(ctx.hoveredControlId.c_str() + 4), -1, 3);
  const int32_t selected = inspectorTab(ctx);
  std::vector<std::string> titles;
  // Needed in icon mode too, as the accessibility nodes below take their names from here.
  for (const char* t : kTabTitles) titles.push_back(editorText(ctx, t));
  if (inspectorTabsShowTitles(ctx)) {
    ctx.segmented(S, titles, selected, hovered);
  } else {
    ctx.segmented(S, {"", "", "", ""}, selected, hovered);
    for (int j = 0; j < 4; ++j)
      ctx.icon(kTabIcons[j], S.x + (j + 0.5f) * q, I.y + 39, 12,
               j == selected ? nui::onAccentColor() : panelColour(218, 221, 226));
  }
  nui::Node group;
  group.role = nui::RoleTabGroup;
  group.id = "editor.inspector.tabs";
  group.name = editorText(ctx, "Inspector");
  group.rect = S;
  ctx.addNode(group);
  for (int j = 0; j < 4; ++j) {
    nui::Node tab;
    tab.role = nui::RoleTab;
    tab.id = "editor.inspector.tab#" + std::to_string(j);
    tab.name = titles[size_t(j)];
    tab.parentId = "editor.inspector.tabs";
    tab.rect = {S.x + j * q, I.y + 28, q, 22};
    tab.on = j == selected;
    ctx.addNode(std::move(tab));
  }

  // Page content. Leaving the Presets page ends its hover preview, or the photo would keep
  // showing a look the user is no longer pointing at.
  if (!state.cropPageOpen && state.inspectorTab == 2) {
    drawPresetsTab(ctx, inspectorContentRect(ctx));
    return;
  }
  endPresetHover(ctx);
  // Uses the content height of the previous layout, because this frame's height is known only
  // after the rows are placed with this offset.
  clampInspectorScroll(ctx);
  const float top = contentTop(ctx);
  if (!state.cropPageOpen && state.inspectorTab == 3) {
    const nui::Rect content = inspectorContentRect(ctx);
    if (ctx.vg) {
      nvgSave(ctx.vg);
      nvgScissor(ctx.vg, I.x, top, I.w, contentHeightOfView(ctx));
    }
    state.inspectorContentHeight = drawMetadata(ctx, content, top - state.inspectorScroll);
    if (ctx.vg) nvgRestore(ctx.vg);
  } else {
    const std::vector<Placed> placed = sectionLayout(ctx);
    // The rows are placed already scrolled, so the scrolled top is subtracted to get the full
    // height. With top 100, offset 40 and the last row ending at 860, it is 860 - 60 + 12 = 812,
    // the 12 being a margin at the end.
    state.inspectorContentHeight =
        placed.empty() ? 0 : placed.back().rect.y + placed.back().rect.h - (top - state.inspectorScroll) + 12;
    drawDevelopRows(ctx, placed, top, top + contentHeightOfView(ctx));
  }
  ctx.scrollbar({I.x, top + 2, I.w, std::max(contentHeightOfView(ctx) - 4, 0.0f)},
                state.inspectorContentHeight, contentHeightOfView(ctx), &state.inspectorScroll,
                &state.inspectorScrollTime);
}

// Takes every press inside the column, even one that does nothing here; false means the press was
// outside. Only the toggle, the strip and the Presets page act on it.
bool inspectorMouseDown(EdCtx& ctx, float x, float y, int clicks) {
  PanelState& state = panels(ctx);
  if (!state.inspector.contains(x, y)) return false;
  if (masksToggleRect(ctx).contains(x, y)) {
    ctx.masksStripVisible = !ctx.masksStripVisible;
    ns::defaults::setBoolForKey(ctx.masksStripVisible, "NanoEditorMasksStripVisible");
    return true;
  }
  if (inspectorTabsRect(ctx).contains(x, y)) {
    const int32_t j = tabAt(ctx, x);
    // A press on the page already shown keeps its scroll offset.
    if (j != inspectorTab(ctx)) {
      // Must run before the page number changes, since the test reads the page being left.
      if (inspectorTab(ctx) == 2) endPresetHover(ctx);
      // Crop is stored as 0 and shown through the flag set below, so closing the crop page later
      // leads to Develop.
      state.inspectorTab = j == 2 || j == 3 ? j : 0;
      state.inspectorScroll = 0;
      setCropPageOpen(ctx, j == 1);
    }
    return true;
  }
  const nui::Rect R = inspectorContentRect(ctx);
  if (!state.cropPageOpen && state.inspectorTab == 2 && R.contains(x, y))
    return presetsPointerDown(ctx, R, x, y, clicks);
  return true;
}

// Clears the id first, so it stays empty wherever no control is found; drawInspector reads it to
// highlight the toggle and the pages.
void inspectorMouseMoved(EdCtx& ctx, float x, float y) {
  ctx.hoveredControlId.clear();
  PanelState& state = panels(ctx);
  const nui::Rect& I = state.inspector;
  if (!I.contains(x, y)) return;
  if (masksToggleRect(ctx).contains(x, y)) {
    ctx.hoveredControlId = "masks-toggle";
    return;
  }
  if (inspectorTabsRect(ctx).contains(x, y)) {
    ctx.hoveredControlId = "tab#" + std::to_string(tabAt(ctx, x));
    return;
  }
  const float top = contentTop(ctx);
  // Rows scrolled under the header keep their rectangles, so without this test they would be
  // hovered through it.
  if (!(x >= I.x && x < I.x + I.w - 12 && y >= top && y < top + contentHeightOfView(ctx))) return;
  if (!state.cropPageOpen && state.inspectorTab == 2) {
    presetsHover(ctx, inspectorContentRect(ctx), x, y);
    return;
  }
  for (const Placed& p : sectionLayout(ctx)) {
    if (!p.rect.contains(x, y)) continue;
    const PanelRow& row = *p.row;
    if (row.kind == PanelRow::kSlider) {
      ctx.hoveredControlId = sliderControlId(ctx, row);
    } else if (isMenuRow(row)) {
      ctx.hoveredControlId = menuRowHoverKey(p, x, y);
    } else if (isCropRow(row)) {
      ctx.hoveredControlId = cropRowHoverKey(ctx, p, x, y);
    } else if (row.id == "profile") {
      if (menuButtonRect(p.rect).contains(x, y)) ctx.hoveredControlId = "profile#0";
    } else if (row.kind == PanelRow::kMenu) {
      const nui::Rect c = segmentedRect(p.rect);
      if (c.contains(x, y)) {
        const int n = int(row.items.size());
        // Three items over 90 points are 30 wide each, so 65 from the left gives item 2. Counting
        // at least one item avoids a division by zero for an empty row.
        const int i =
            std::clamp(int(std::floor((x - c.x) / (c.w / float(std::max(n, 1))))), 0, std::max(n - 1, 0));
        ctx.hoveredControlId = row.id + "#" + std::to_string(i);
      }
    }
    return;
  }
}

// A positive dy moves towards the top. The time is stamped even when the offset is already at its
// limit.
bool inspectorScrollWheel(EdCtx& ctx, float x, float y, float dy) {
  PanelState& state = panels(ctx);
  if (!state.inspector.contains(x, y)) return false;
  if (!state.cropPageOpen && state.inspectorTab == 2) {
    scrollPresets(ctx, inspectorContentRect(ctx), dy);
    return true;
  }
  state.inspectorScroll = std::clamp(state.inspectorScroll - dy, 0.0f,
                                     std::max(state.inspectorContentHeight - contentHeightOfView(ctx), 0.0f));
  state.inspectorScrollTime = ctx.time;
  return true;
}

// Only adds to the set. A missing preference, or one that is not a dictionary, closes nothing.
void loadClosedSections(std::set<std::string>& closed) {
  const ns::Any stored = ns::defaults::objectForKey("NanoEditorInspectorOpen");
  if (stored.kind != ns::Any::Kind::Dictionary) return;
  for (const auto& [key, value] : ns::defaults::dictionaryForKey("NanoEditorInspectorOpen")) {
    // Any numeric zero counts as false, and an unsigned value must be zero in both of its fields.
    // Values of other kinds, such as text, leave the section open.
    const bool isFalse =
        (value.kind == ns::Any::Kind::Bool || value.kind == ns::Any::Kind::Int ||
         value.kind == ns::Any::Kind::UInt)
            ? value.integer == 0 && (value.kind != ns::Any::Kind::UInt || value.unsignedInteger == 0)
            : value.kind == ns::Any::Kind::Double && value.real == 0;
    if (isFalse) closed.insert(key);
  }
}

void toggleSection(EdCtx& ctx, const std::string& section) {
  bool open;
  if (!ctx.closedSections.count(section)) {
    ctx.closedSections.insert(section);
    open = false;
  } else {
    ctx.closedSections.erase(section);
    open = true;
  }
  // The stored dictionary is read again and one key changed, so the entries of the other sections
  // survive. It holds true for open, the reverse of membership in closedSections.
  ns::Dict stored = ns::defaults::dictionaryForKey("NanoEditorInspectorOpen");
  stored[section] = ns::Any(open);
  ns::defaults::setObjectForKey(ns::Any(stored), "NanoEditorInspectorOpen");
}

std::string sectionShortcut(const std::string& section) {
  for (const auto& s : kShortcuts)
    if (section == s.section) return std::string(1, s.letter);
  return {};
}

// Every refusal comes before the first change of state, so an unknown key leaves the page and the
// scroll as they were.
bool jumpToSection(EdCtx& ctx, const std::string& key) {
  if (key.size() != 1) return false;
  char c = key[0];
  if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  const char* section = nullptr;
  for (const auto& s : kShortcuts)
    if (s.letter == c) section = s.section;
  if (!section || !hasNativeSection(section)) return false;
  PanelState& state = panels(ctx);
  // While the crop page is open, sectionLayout places only its rows, and the wanted header would
  // not be among them.
  if (state.cropPageOpen) setCropPageOpen(ctx, false);
  state.inspectorTab = 0;
  if (ctx.closedSections.count(section)) toggleSection(ctx, section);
  // With no offset in the layout, a header's distance from the top is the offset that brings it
  // there: a header at 480 under a top of 100 gives 380.
  state.inspectorScroll = 0;
  const float top = contentTop(ctx);
  const std::vector<Placed> placed = sectionLayout(ctx);
  // Measured here because the old height may belong to another page or to the section while it was
  // closed.
  state.inspectorContentHeight = placed.empty() ? 0 : placed.back().rect.y + placed.back().rect.h - top + 12;
  for (const Placed& p : placed)
    if (p.row->kind == PanelRow::kHeader && p.row->id == section) state.inspectorScroll = p.rect.y - top;
  // A section near the end cannot reach the top; the view then stops at the end of the content.
  state.inspectorScroll = std::clamp(state.inspectorScroll, 0.0f,
                                     std::max(state.inspectorContentHeight - contentHeightOfView(ctx), 0.0f));
  state.inspectorScrollTime = ctx.time;
  return true;
}

// A negative amount marks the preference as not read yet. The clamp keeps what is read at 0 or
// above, so the first call settles it. Callers get the field itself; writing through it changes
// the panel state, but nothing here stores it as a preference.
float& presetAmount(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (state.presetAmount < 0) {
    const ns::Any v = ns::defaults::objectForKey("NanoEditorPresetAmount");
    const bool number = v.kind == ns::Any::Kind::Bool || v.kind == ns::Any::Kind::Int ||
                        v.kind == ns::Any::Kind::UInt || v.kind == ns::Any::Kind::Double;
    const double value = number ? ns::defaults::doubleForKey("NanoEditorPresetAmount") : 100.0;
    // Infinity and NaN give 100; NaN would pass through the clamp unchanged.
    state.presetAmount = std::isfinite(value) ? float(std::clamp(value, 0.0, 100.0)) : 100.0f;
  }
  return state.presetAmount;
}

// One shared row, built on the first call, so its address stays the same for the life of the
// program. Its value is a fixed 100; the current amount comes from presetAmount.
const PanelRow& presetAmountItem() {
  static const PanelRow item = [] {
    PanelRow r;
    r.kind = PanelRow::kSlider;
    r.id = "presetAmount";
    r.title = "Amount";
    r.slot = -1;
    r.min = 0;
    r.max = 100;
    r.value = 100;
    return r;
  }();
  return item;
}

// Counts only the unbroken run at the start: reset, reset, preset, reset gives 2.
int32_t leadingResetRows(EdCtx& ctx) {
  int32_t n = 0;
  for (const PMEditorPresetRow& row : snapshotOf(ctx).presetRows) {
    if (!row.isReset) break;
    ++n;
  }
  return n;
}

} // namespace pme
