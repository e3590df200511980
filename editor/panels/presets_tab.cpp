// SPDX-License-Identifier: GPL-3.0-or-later
// The Presets tab's layout, hit tests, hover preview, pointer input, scrolling and ids (see the
// header); its drawing is in presets_tab_draw.cpp.
#include "editor/panels/presets_tab.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/inspector.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_rows.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>

namespace pme {

namespace presets_tab_detail {

// Control rows are 22 high on a pitch of 26; the Amount row is 24 high with 6 below it.
constexpr float kControlPitch = 26, kControlHeight = 22, kAmountHeight = 24, kAmountGap = 6;
constexpr float kHeaderHeight = 30;
// The hover preview outlives the pointer's leaving for this long, and never while the pointer
// is within this margin of the tab.
constexpr double kHoverLeaveDelay = 0.25;
constexpr float kHoverMargin = 8;
constexpr const char* kAmountKey = "NanoEditorPresetAmount";
// Keys in ctx.requestedImages that start with this are the ones dropPresetPreviews removes; other
// keys stay.
constexpr const char* kPreviewPrefix = "preset|";

// Returns a reference, not a copy: it points into the context's current snapshot, or into the
// shared empty one, so use it only while that snapshot lives.
const std::vector<PMEditorPresetRow>& rowsOf(const EdCtx& ctx) {
  return snapshotOf(ctx).presetRows;
}

bool startsWith(const std::string& s, const char* prefix) {
  return s.rfind(prefix, 0) == 0;
}

// A decimal prefix: leading white space, an optional sign, then digits up to the first other
// character; no digits read as 0. Far numbers stay far (clamped, not wrapped).
int64_t leadingIndex(const std::string& s) {
  size_t i = 0;
  while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
  int64_t v = 0;
  // Clamping at each digit keeps v * 10 far inside int64_t however long the text is. "12ab" reads
  // 12, "-3" reads -3 and "99999999999" reads 2147483647, which the callers' range checks then
  // judge.
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
    v = std::min<int64_t>(v * 10 + (s[i] - '0'), INT32_MAX);
  return negative ? -v : v;
}

// The hover key's row for "preset#k" or "preset.star#k"; -1 for any other key.
int32_t hoveredRow(const EdCtx& ctx) {
  const std::string& key = ctx.hoveredControlId;
  std::string rest;
  if (startsWith(key, "preset#"))
    rest = key.substr(7);
  else if (startsWith(key, "preset.star#"))
    rest = key.substr(12);
  else
    return -1;
  // Stricter than leadingIndex: a bare "preset#" would otherwise read as row 0, and signs or
  // trailing text would pass.
  if (rest.empty() || rest.find_first_not_of("0123456789") != std::string::npos) return -1;
  const int64_t k = leadingIndex(rest);
  // The key may have been set against a longer list, so the index is checked against the current
  // rows before any caller uses it.
  return k < int64_t(rowsOf(ctx).size()) ? int32_t(k) : -1;
}

bool presetsTabShows(EdCtx& ctx) {
  const PanelState& state = panels(ctx);
  return !state.cropPageOpen && state.inspectorTab == 2;
}

nui::Rect grown(const nui::Rect& r, float by) {
  return {r.x - by, r.y - by, r.w + 2 * by, r.h + 2 * by};
}

void storeAmount(float amount) {
  ns::defaults::setDoubleForKey(double(amount), kAmountKey);
}

// The amount under x on the track, live or committed.
void setPresetAmountAt(EdCtx& ctx, const nui::Rect& track, float x, bool commit) {
  // The usable span leaves out 6 at each end of the track. With track.x 100 and track.w 212 the
  // span is 200, so x 156 gives t 0.25 and an amount of 25.
  const float span = track.w - 12;
  float t = span > 0 ? (x - (track.x + 6)) / span : 0;
  if (!(t > 0)) t = 0; // NaN too
  if (t > 1) t = 1;
  const float v = std::round(100 * t);
  float& amount = presetAmount(ctx);
  // A drag that stays on the same whole number calls nothing. A commit goes on even when the value
  // is unchanged, because the live steps before it were not stored.
  if (v == amount && !commit) return;
  amount = v;
  if (commit) storeAmount(v);
  if (ctx.host) ctx.host->editorSetPresetAmount_commit(double(v), commit);
}

// The Develop tab at the top of its Basic section, the crop page closed.
void openDevelopAtBasic(EdCtx& ctx, const nui::Rect& R) {
  PanelState& state = panels(ctx);
  setCropPageOpen(ctx, false);
  state.inspectorTab = 0;
  ctx.inspectorTab = 0;
  // Zeroed before the layout is taken, so the header offset below is measured with no scroll
  // applied; it also stays 0 when no "basic" header is laid out.
  state.inspectorScroll = 0;
  const std::vector<Placed> placed = sectionLayout(ctx);
  // The develop rows' height, so that the inspector keeps this offset rather than clamping it to
  // the presets list's height on its next draw.
  state.inspectorContentHeight = placed.empty() ? 0 : placed.back().rect.y + placed.back().rect.h - R.y + 12;
  for (const Placed& p : placed)
    if (p.row->kind == PanelRow::kHeader && p.row->id == "basic") {
      state.inspectorScroll = p.rect.y - R.y;
      break;
    }
  state.inspectorScrollTime = ctx.time;
}

} // namespace presets_tab_detail

namespace tabd = presets_tab_detail;

PresetsTabState& presetsTab(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.presets) state.presets = std::make_shared<PresetsTabState>();
  return *state.presets;
}

std::vector<PresetListItem> layoutPresetList(const std::vector<PMEditorPresetRow>& rows, const nui::Rect& L,
                                             float* contentHeight) {
  std::vector<PresetListItem> items;
  // Four tiles with gaps of 1 and a margin of 10 on both sides take up the width: L.w 323 gives
  // tiles of 75. The floor of 20 keeps very narrow lists from getting empty or negative tiles.
  const float b = std::max((L.w - 23) / 4, 20.0f);
  float d = 0;
  int32_t c = 0;
  for (size_t i = 0; i < rows.size(); ++i) {
    const PMEditorPresetRow& row = rows[i];
    if (row.isReset) continue;
    if (row.isHeader) {
      // Closes a partly filled line of tiles before the header. A full line has already moved d on
      // and set c back to 0, so it is not counted twice.
      if (c > 0) d += b + 1;
      items.push_back({int32_t(i), {L.x, d, L.w, tabd::kHeaderHeight}, true});
      c = 0;
      d += tabd::kHeaderHeight;
      continue;
    }
    items.push_back({int32_t(i), {L.x + 10 + float(c) * (b + 1), d + 2, b, b}, false});
    if (c == 3) {
      c = 0;
      d += b + 1;
    } else {
      ++c;
    }
  }
  if (c > 0) d += b + 1;
  // With L.w 323, a header and five tiles put the tile lines at y 32 and 108, d ends at 182 and
  // the height is 190.
  if (contentHeight) *contentHeight = d + 8;
  return items;
}

nui::Rect PresetsGeometry::controlRow(int32_t i) const {
  return {R.x + 10, R.y + 4 + tabd::kControlPitch * float(i), R.w - 20, tabd::kControlHeight};
}

nui::Rect PresetsGeometry::leftButton(int32_t i) const {
  const nui::Rect row = controlRow(i);
  return {row.x, row.y, std::floor((R.w - 24) / 2), row.h};
}

// Takes what the left button and the gap of 4 leave, so the rounding falls here: R.w 343 gives a
// left width of 159 and a right width of 160.
nui::Rect PresetsGeometry::rightButton(int32_t i) const {
  const nui::Rect row = controlRow(i), left = leftButton(i);
  const float x = left.x + left.w + 4;
  return {x, row.y, row.x + row.w - x, row.h};
}

// Stacks the control rows, the Amount row and the list from R.y down. One control row puts Amount
// at R.y + 30 and the list at R.y + 60; none puts them at R.y + 4 and R.y + 34. Hit tests,
// dragging and scrolling all take their rectangles from here, so they move together.
PresetsGeometry presetsGeometry(EdCtx& ctx, const nui::Rect& R) {
  PresetsGeometry g;
  g.R = R;
  g.controlRows = leadingResetRows(ctx);
  const float n = float(g.controlRows);
  g.amountRow = {R.x, R.y + 4 + tabd::kControlPitch * n, R.w, tabd::kAmountHeight};
  g.amountTrack = sliderTrackRect(g.amountRow, &presetAmountItem());
  const float top = g.amountRow.y + tabd::kAmountHeight + tabd::kAmountGap;
  g.list = {R.x, top, R.w, std::max(R.y + R.h - top, 0.0f)};
  return g;
}

nui::Rect presetStarBox(const nui::Rect& t) {
  return {t.x + t.w - 19, t.y + 1, 18, 18};
}

PresetListItem presetAt(EdCtx& ctx, const nui::Rect& R, float x, float y) {
  const nui::Rect L = presetsGeometry(ctx, R).list;
  // Tiles scrolled above or below the list still have layout rectangles; this test keeps them from
  // being hit through the controls or outside the tab.
  if (!L.contains(x, y)) return {};
  const float scroll = panels(ctx).inspectorScroll;
  const float ly = y - L.y + scroll;
  for (const PresetListItem& item : layoutPresetList(tabd::rowsOf(ctx), L, nullptr))
    if (item.rect.contains(x, ly)) {
      PresetListItem hit = item;
      // Turned back from content to on-screen coordinates, so callers can test the star box
      // against the raw pointer position.
      hit.rect.y = item.rect.y + L.y - scroll;
      return hit;
    }
  return {};
}

void clampPresetScroll(EdCtx& ctx, const nui::Rect& R) {
  PanelState& state = panels(ctx);
  const nui::Rect L = presetsGeometry(ctx, R).list;
  float content = 0;
  layoutPresetList(tabd::rowsOf(ctx), L, &content);
  state.inspectorContentHeight = content;
  // Content of 190 in a list 100 high allows scrolls from 0 to 90. The inner max keeps the upper
  // bound from going below 0 when the content is shorter than the list, which std::clamp requires.
  state.inspectorScroll = std::clamp(state.inspectorScroll, 0.0f, std::max(content - L.h, 0.0f));
}

// Leaves hoveredControlId as it was when nothing is hit. The "preset#" and "preset.star#" forms
// written here are the ones hoveredRow parses, so both must change together.
void presetsHover(EdCtx& ctx, const nui::Rect& R, float x, float y) {
  const PresetsGeometry g = presetsGeometry(ctx, R);
  for (int32_t i = 0; i < g.controlRows; ++i) {
    if (!g.controlRow(i).contains(x, y)) continue;
    ctx.hoveredControlId =
        g.rightButton(i).contains(x, y) ? "preset.menu" : "preset.control#" + std::to_string(i);
    return;
  }
  if (g.amountRow.contains(x, y)) {
    ctx.hoveredControlId = "presetAmount";
    return;
  }
  const PresetListItem hit = presetAt(ctx, R, x, y);
  if (hit.row < 0 || size_t(hit.row) >= tabd::rowsOf(ctx).size()) return;
  const bool onStar = !hit.header && presetStarBox(hit.rect).contains(x, y);
  ctx.hoveredControlId = (onStar ? "preset.star#" : "preset#") + std::to_string(hit.row);
}

// Meant to run repeatedly, since it compares the hovered tile with the preview already sent and
// calls the host only on a change. A hovered star counts as its tile.
void updatePresetHover(EdCtx& ctx, const nui::Rect& R) {
  PresetsTabState& tab = presetsTab(ctx);
  const std::vector<PMEditorPresetRow>& rows = tabd::rowsOf(ctx);
  std::string hovered;
  const bool shows = tabd::presetsTabShows(ctx);
  if (shows) {
    const int32_t k = tabd::hoveredRow(ctx);
    if (k >= 0) {
      const PMEditorPresetRow& row = rows[size_t(k)];
      if (!row.isHeader && !row.isReset && !row.id.empty()) hovered = row.id;
    }
  }
  // Coming back to a tile cancels a pending leave, even when it is the tile already previewed.
  if (!hovered.empty()) tab.hoverLeaveTime = -1;
  if (hovered == tab.hoverPreviewId) return;
  if (!hovered.empty()) {
    tab.hoverPreviewId = hovered;
    if (ctx.host) ctx.host->editorHoverPreset(hovered);
    return;
  }
  // Moving between tiles, over headers or gaps keeps the preview; leaving the tab ends it soon.
  if (shows && ctx.mouseInside && tabd::grown(R, tabd::kHoverMargin).contains(ctx.mouseX, ctx.mouseY)) {
    tab.hoverLeaveTime = -1;
    return;
  }
  // A negative time means no leave is pending, so only the first call outside starts the clock:
  // left at 10.0, the preview holds at 10.2 and ends from 10.25 on.
  if (tab.hoverLeaveTime < 0) tab.hoverLeaveTime = ctx.time;
  if (ctx.time - tab.hoverLeaveTime < tabd::kHoverLeaveDelay) {
    // Asks for further frames while waiting, so that the delay can run out without any pointer
    // movement.
    ctx.animating = true;
    return;
  }
  endPresetHover(ctx);
}

void endPresetHover(EdCtx& ctx) {
  PresetsTabState& tab = presetsTab(ctx);
  tab.hoverLeaveTime = -1;
  if (tab.hoverPreviewId.empty()) return;
  // Cleared before the host is told, so a second call finds nothing to end. The empty id passed to
  // the host stands for no preview.
  tab.hoverPreviewId.clear();
  if (ctx.host) ctx.host->editorHoverPreset(std::string());
}

// Every path returns true, so a press on a gap or a disabled row is consumed too. Control row i is
// read as snapshot row i, which relies on the reset rows coming first.
bool presetsPointerDown(EdCtx& ctx, const nui::Rect& R, float x, float y, int32_t clicks) {
  const PresetsGeometry g = presetsGeometry(ctx, R);
  const std::vector<PMEditorPresetRow>& rows = tabd::rowsOf(ctx);
  for (int32_t i = 0; i < g.controlRows; ++i) {
    if (!g.controlRow(i).contains(x, y)) continue;
    const nui::Rect right = g.rightButton(i);
    if (right.contains(x, y)) {
      if (ctx.host) ctx.host->editorPresetActions_at({right.x, g.controlRow(i).y + tabd::kControlHeight + 2});
    } else if (g.leftButton(i).contains(x, y) && rows[size_t(i)].enabled) {
      if (ctx.host) ctx.host->editorApplyPreset(rows[size_t(i)].id);
    }
    return true;
  }
  if (g.amountRow.contains(x, y)) {
    if (clicks < 2) {
      // Set for the whole row, not only the track: a press beside the track changes nothing yet,
      // but presetsDrag and presetsPointerUp act on it.
      ctx.pressedId = "presets";
      if (g.amountTrack.contains(x, y)) tabd::setPresetAmountAt(ctx, g.amountTrack, x, false);
    } else {
      // The track's right end lies past the usable span, so t is clamped to 1 and a double click
      // commits 100.
      tabd::setPresetAmountAt(ctx, g.amountTrack, g.amountTrack.x + g.amountTrack.w, true);
    }
    return true;
  }
  const PresetListItem hit = presetAt(ctx, R, x, y);
  if (hit.row < 0 || size_t(hit.row) >= rows.size()) return true;
  const PMEditorPresetRow& row = rows[size_t(hit.row)];
  if (hit.header) {
    if (ctx.host) ctx.host->editorTogglePresetSection(row.id);
    return true;
  }
  if (row.id.empty()) return true;
  // Tested before the click count, so a fast second click on the star toggles it again and does
  // not open the develop controls.
  if (presetStarBox(hit.rect).contains(x, y)) {
    if (ctx.host) ctx.host->editorTogglePresetFavorite(row.id);
    return true;
  }
  if (clicks < 2) {
    if (ctx.host) ctx.host->editorApplyPreset(row.id);
    return true;
  }
  // The first click applied it; the second opens the develop controls to adjust it.
  endPresetHover(ctx);
  tabd::openDevelopAtBasic(ctx, R);
  return true;
}

void presetsDrag(EdCtx& ctx, const nui::Rect& R, float x) {
  if (ctx.pressedId != "presets") return;
  tabd::setPresetAmountAt(ctx, presetsGeometry(ctx, R).amountTrack, x, false);
}

void presetsPointerUp(EdCtx& ctx) {
  if (ctx.pressedId != "presets") return;
  // A release always commits, so a press without a move commits the amount as it is.
  const float amount = presetAmount(ctx);
  tabd::storeAmount(amount);
  if (ctx.host) ctx.host->editorSetPresetAmount_commit(double(amount), true);
}

bool presetContextMenu(EdCtx& ctx, const nui::Rect& R, float x, float y) {
  const PresetListItem hit = presetAt(ctx, R, x, y);
  const std::vector<PMEditorPresetRow>& rows = tabd::rowsOf(ctx);
  if (hit.row < 0 || size_t(hit.row) >= rows.size() || hit.header) return true;
  const PMEditorPresetRow& row = rows[size_t(hit.row)];
  if (!row.id.empty() && !row.isReset && ctx.host) ctx.host->editorPresetMenu_at(row.id, {x, y});
  return true;
}

// A positive dy moves towards the top of the list. Clamping comes after the change and also
// refreshes the stored content height.
void scrollPresets(EdCtx& ctx, const nui::Rect& R, float dy) {
  PanelState& state = panels(ctx);
  state.inspectorScroll -= dy;
  clampPresetScroll(ctx, R);
  state.inspectorScrollTime = ctx.time;
}

// Returns true for each id form it knows, even when the row is disabled, out of range or not a
// tile; false means only that the id is not one of these.
bool pressPresetControl(EdCtx& ctx, const std::string& rest) {
  const std::vector<PMEditorPresetRow>& rows = tabd::rowsOf(ctx);
  if (rest == "reset") {
    if (leadingResetRows(ctx) > 0 && rows[0].enabled && ctx.host) ctx.host->editorApplyPreset(rows[0].id);
    return true;
  }
  if (rest == "menu") {
    const nui::Rect R = inspectorContentRect(ctx);
    // The same point a press on the first control row's right button gives: its left edge, and 4 +
    // 22 + 2 below R.y.
    if (ctx.host) ctx.host->editorPresetActions_at({R.x + 10 + std::floor((R.w - 24) / 2) + 4, R.y + 28});
    return true;
  }
  if (tabd::startsWith(rest, "section#")) {
    if (ctx.host) ctx.host->editorTogglePresetSection(rest.substr(8));
    return true;
  }
  if (tabd::startsWith(rest, "preset#")) {
    // Only a tile applies: a header's section key is no preset, and the Reset row has its own id
    // with its enabled gate.
    const int64_t k = tabd::leadingIndex(rest.substr(7));
    if (k >= 0 && k < int64_t(rows.size())) {
      const PMEditorPresetRow& row = rows[size_t(k)];
      if (!row.id.empty() && !row.isHeader && !row.isReset && ctx.host) ctx.host->editorApplyPreset(row.id);
    }
    return true;
  }
  return false;
}

// Forgets the hover without calling the host, unlike endPresetHover.
void dropPresetPreviews(EdCtx& ctx) {
  PresetsTabState& tab = presetsTab(ctx);
  tab.lastShown.clear();
  tab.hoverPreviewId.clear();
  tab.hoverLeaveTime = -1;
  for (auto it = ctx.requestedImages.begin(); it != ctx.requestedImages.end();)
    it = tabd::startsWith(*it, tabd::kPreviewPrefix) ? ctx.requestedImages.erase(it) : std::next(it);
}

} // namespace pme
