// SPDX-License-Identifier: GPL-3.0-or-later
// The Presets tab's drawing: control row, Amount slider, section headers, tiles with their
// previews, captions, rings and stars, and the tab's control nodes (see presets_tab.h).
#include "editor/editor_host.h"
#include "editor/editor_panel_table.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/inspector.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/presets_tab.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace pme {

namespace presets_draw_detail {

// Paints the tab for one frame and registers its controls as nodes in the same pass.
// drawPresetsTab runs the hover preview's update first, then draws the fixed rows, clamps the
// scroll offset and draws either a message or the list. The clamp has to come before the list,
// because drawList subtracts that offset from each item's position. Drawing reads the preset rows
// from the snapshot without changing them; what it writes is the scroll state it shares with the
// inspector and the record of which previews were asked for and last shown. Code that calls nvg
// directly checks ctx.vg first, so the nodes are still added without a drawing context.
const NVGcolor kBright = panelColour(218, 221, 226);
const NVGcolor kNormal = panelColour(146, 151, 160);
const NVGcolor kFaint = panelColour(92, 97, 106);
const NVGcolor kTileFace = panelColour(16, 18, 21);
const NVGcolor kBadge = panelColour(30, 33, 38);
const NVGcolor kRule = panelColour(44, 48, 55);
const NVGcolor kHoverRing = panelColour(58, 63, 72);

// Points to whole device pixels: 14 points at scale 2 give 28. A scale below 1 counts as 1, so a
// symbol is never requested smaller than its size in points.
int symbolPixels(const EdCtx& ctx, float points) {
  return int(std::lround(points * std::max(ctx.scale, 1.0f)));
}

// The picture is requested for the width of r alone, so r should be square. When no picture comes
// back, nothing is drawn.
void drawSymbol(EdCtx& ctx, const char* name, NVGcolor colour, const nui::Rect& r) {
  if (const nui::ImageStore::Entry* e = ctx.symbolImage(name, colour, symbolPixels(ctx, r.w)))
    ctx.drawImage(e, r, 1);
}

// The part of r inside the list's viewport; empty when none.
nui::Rect visiblePart(const nui::Rect& r, const nui::Rect& L) {
  // With L from 100 to 300, a tile from 90 to 130 keeps 100 to 130, so its height is 30. Only the
  // vertical extent is cut; x and width pass through.
  const float y0 = std::max(r.y, L.y), y1 = std::min(r.y + r.h, L.y + L.h);
  return y1 > y0 ? nui::Rect{r.x, y0, r.w, y1 - y0} : nui::Rect{};
}

// Reads the first g.controlRows rows by index, so control rows must stand at the front of the
// snapshot's list and the count must not exceed its size.
void drawControlRows(EdCtx& ctx, const PresetsGeometry& g) {
  const std::vector<PMEditorPresetRow>& rows = snapshotOf(ctx).presetRows;
  const std::string& hover = ctx.hoveredControlId;
  const std::string menuTitle = editorText(ctx, "Preset");
  for (int32_t i = 0; i < g.controlRows; ++i) {
    const PMEditorPresetRow& row = rows[size_t(i)];
    const nui::Rect left = g.leftButton(i), right = g.rightButton(i);
    const std::string title = editorText(ctx, row.title);
    const bool hot = row.enabled && hover == "preset.control#" + std::to_string(i) && hover != "preset.menu";
    // The fade covers the left button only. It is undone before the pop-up is drawn, which stays
    // at full strength and enabled even when the row is not.
    if (!row.enabled && ctx.vg) {
      nvgSave(ctx.vg);
      nvgGlobalAlpha(ctx.vg, 0.4f);
    }
    ctx.button(left, title, hot, false);
    if (!row.enabled && ctx.vg) nvgRestore(ctx.vg);
    ctx.popupButton(right, menuTitle, hover == "preset.menu");
    ctx.addControlNode("editor.presets.reset", title, left, nui::RoleButton, false, row.enabled);
    ctx.addControlNode("editor.presets.menu", menuTitle, right, nui::RolePopup, false, true);
  }
}

// The dragging look follows the pressed id and the hot look the hover key, so the slider stays lit
// when the pointer leaves the row during a drag.
void drawAmountRow(EdCtx& ctx, const PresetsGeometry& g) {
  const nui::Rect& A = g.amountRow;
  const float amount = presetAmount(ctx);
  const bool dragging = ctx.pressedId == "presets";
  const bool hot = ctx.hoveredControlId == "presetAmount";
  const float cy = A.y + A.h / 2;
  const std::string label = editorText(ctx, "Amount");
  ctx.text(A.x + 10, cy + 0.5f, label, hot || dragging ? kBright : kNormal, 11,
           NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  ctx.slider(g.amountTrack, amount, 0, 100, dragging, hot);
  const std::string value = pm::editor::formatControlValue(presetAmountItem(), amount);
  // 100 is the neutral amount: the number stays grey there and brightens at any other value.
  ctx.text(A.x + A.w - 26, cy + 0.5f, value, amount != 100 ? kBright : kNormal, 11,
           NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
  nui::Node n;
  n.role = nui::RoleSlider;
  n.id = "editor.presets.amount";
  n.name = label;
  n.valueText = value;
  n.value = amount;
  n.minimum = 0;
  n.maximum = 100;
  // The node covers the whole row, label and number included, not just the track.
  n.rect = A;
  ctx.addNode(std::move(n));
}

void drawHeader(EdCtx& ctx, const PMEditorPresetRow& row, const nui::Rect& r, bool hovered) {
  ctx.hline(r.x + 10, r.x + r.w - 10, r.y + 4, kRule);
  // The caption's letter spacing adds 1.2 a character to the bold face fitText measures.
  const std::string title = editorText(ctx, row.title);
  std::string shown = title;
  // The 40 points keep the title clear of the chevron. In a 300-point header a 20-byte title that
  // is too wide is cut to 300 - 40 - 24 = 236 points.
  if (ctx.captionWidth(title) > r.w - 40)
    shown = ctx.fitText(title, r.w - 40 - 1.2f * float(title.size()), 11, true);
  ctx.caption(r.x + 10, r.y + 18, shown);
  const float cx = r.x + r.w - 16, cy = r.y + 18;
  const NVGcolor colour = hovered ? kBright : kNormal;
  // An open section shows the chevron as it is, a closed one turns it a quarter anticlockwise.
  // Without a drawing context there is nothing to rotate, so the plain icon call serves both.
  if (row.expanded || !ctx.vg) {
    ctx.icon(nui::IconChevron, cx, cy, 7, colour);
  } else {
    nvgSave(ctx.vg);
    // Moving the origin to the chevron's centre before rotating makes it turn in place; the icon
    // is then drawn at 0, 0.
    nvgTranslate(ctx.vg, cx, cy);
    nvgRotate(ctx.vg, -std::numbers::pi_v<float> / 2);
    ctx.icon(nui::IconChevron, 0, 0, 7, colour);
    nvgRestore(ctx.vg);
  }
}

// The preview picture of a tile: its own when delivered, else (while pending) the last one drawn
// for the same preset, so tiles do not flash when a develop change forms new keys.
void drawTilePreview(EdCtx& ctx, const PMEditorPresetRow& row, const nui::Rect& T) {
  const std::string& key = row.previewKey;
  if (key.empty()) return;
  PresetsTabState& tab = presetsTab(ctx);
  if (const nui::ImageStore::Entry* e = ctx.images.find(key)) {
    // Remembered only once the picture is really there, so lastShown never names a key that was
    // merely requested. Rows without an id have nothing to be remembered under.
    if (!row.id.empty()) tab.lastShown[row.id] = key;
    ctx.drawImageCover(e, T, 3);
    return;
  }
  const bool failed = ctx.failedImages.count(key) != 0;
  // The set makes this a single request per key, although the tile is drawn again on each frame.
  // If key A was shown and an edit makes it B, B is requested once and A stays on the tile until B
  // arrives.
  if (!failed && !ctx.requestedImages.count(key)) {
    ctx.requestedImages.insert(key);
    if (ctx.host) ctx.host->editorWantsPresetPreview(key);
  }
  // A failed key gets no older picture, so the tile does not pass off an outdated preview as the
  // current one; drawTile adds the warning badge.
  if (failed || row.id.empty()) return;
  const auto last = tab.lastShown.find(row.id);
  if (last == tab.lastShown.end()) return;
  // The older picture may have left the store, in which case the tile keeps its plain face.
  if (const nui::ImageStore::Entry* e = ctx.images.find(last->second)) ctx.drawImageCover(e, T, 3);
}

// Painted from back to front: face, preview, badge, ring, then the caption band, which must come
// after the picture to darken it.
void drawTile(EdCtx& ctx, const PMEditorPresetRow& row, const nui::Rect& T, bool hovered) {
  ctx.fillRoundedRect(T, 3, kTileFace);
  drawTilePreview(ctx, row, T);
  if (!row.previewKey.empty() && ctx.failedImages.count(row.previewKey)) {
    // The symbol takes 30% of the tile's width up to 14 points: 12 on a 40-point tile, 14 on a
    // 60-point one.
    const float g = std::min(0.3f * T.w, 14.0f);
    ctx.fillRoundedRect({T.x + 1.5f, T.y + T.h - g - 4.5f, g + 3, g + 3}, 3, kBadge);
    drawSymbol(ctx, "exclamationmark.triangle.fill", nui::accentColor(), {T.x + 3, T.y + T.h - g - 3, g, g});
  }
  // The current preset's ring takes precedence, so hovering over it does not swap in the thinner
  // grey one.
  if (row.current)
    ctx.strokeRoundedRect({T.x - 1.5f, T.y - 1.5f, T.w + 3, T.h + 3}, 4.5f, nui::accentColor(), 2);
  else if (hovered)
    ctx.strokeRoundedRect({T.x - 1, T.y - 1, T.w + 2, T.h + 2}, 4, kHoverRing, 1);
  const std::vector<std::string> lines = presetCaptionLines(ctx, row.title, T.w - 8);
  // 16 points for one caption line and 28 for two; the line centres fall 8 and 20 points below the
  // band's top.
  const float band = 12 * float(lines.size()) + 4;
  const float top = T.y + T.h - band;
  ctx.fillRect({T.x, top, T.w, band}, nvgRGBA(0, 0, 0, 150));
  const NVGcolor colour = row.current || hovered ? nvgRGBA(255, 255, 255, 255) : nvgRGBA(255, 255, 255, 210);
  // Each line is fitted again because presetCaptionLines can return one wider than the tile, such
  // as a single long word.
  for (size_t i = 0; i < lines.size(); ++i)
    ctx.text(T.x + T.w / 2, top + 8 + 12 * float(i), ctx.fitText(lines[i], T.w - 8, 10), colour, 10,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

void drawStar(EdCtx& ctx, const PMEditorPresetRow& row, const nui::Rect& T, bool starHovered) {
  // For a tile at x 100 and 80 wide the box runs from 163 to 177, 3 points in from the right edge.
  const nui::Rect box{T.x + T.w - 17, T.y + 3, 14, 14};
  ctx.fillRoundedRect(box, 4, starHovered ? kTileFace : kBadge);
  if (row.favorite)
    drawSymbol(ctx, "star.fill", nui::accentColor(), box);
  else
    drawSymbol(ctx, "star", starHovered ? kBright : kNormal, box);
}

void drawList(EdCtx& ctx, const PresetsGeometry& g) {
  const std::vector<PMEditorPresetRow>& rows = snapshotOf(ctx).presetRows;
  const nui::Rect& L = g.list;
  PanelState& state = panels(ctx);
  // Items cut by the viewport's edge are drawn whole and clipped here. The scissor does not affect
  // nodes, hence visiblePart for their rectangles.
  if (ctx.vg) {
    nvgSave(ctx.vg);
    nvgScissor(ctx.vg, L.x, L.y, L.w, L.h);
  }
  const std::string& hover = ctx.hoveredControlId;
  for (const PresetListItem& item : layoutPresetList(rows, L, nullptr)) {
    nui::Rect r = item.rect;
    // From list to view coordinates: an item at 300 with the list at 100 and a scroll of 250 lands
    // at 150.
    r.y += L.y - state.inspectorScroll;
    if (r.y + r.h <= L.y) continue;
    // Stopping here relies on the layout returning items from top to bottom; otherwise visible
    // items could be lost.
    if (r.y >= L.y + L.h) break;
    const PMEditorPresetRow& row = rows[size_t(item.row)];
    const std::string index = std::to_string(item.row);
    const bool starHovered = hover == "preset.star#" + index;
    // The star has its own hover key, so it must count as hovering over the tile too, or the star
    // would vanish when the pointer reached it.
    const bool hovered = hover == "preset#" + index || starHovered;
    if (item.header) {
      drawHeader(ctx, row, r, hovered);
      // Sections are addressed by their id, tiles by their row index, as pressPresetControl
      // expects.
      ctx.addControlNode("editor.presets.section#" + row.id, editorText(ctx, row.title), visiblePart(r, L),
                         nui::RoleButton, row.expanded, true);
      continue;
    }
    drawTile(ctx, row, r, hovered);
    if (hovered && !row.id.empty()) drawStar(ctx, row, r, starHovered);
    ctx.addControlNode("editor.presets.preset#" + index, row.title, visiblePart(r, L), nui::RoleButton,
                       row.current, true);
  }
  if (ctx.vg) nvgRestore(ctx.vg);
}

} // namespace presets_draw_detail

namespace drawd = presets_draw_detail;

// Fills the first line word by word and puts the whole remainder on the second, which is not
// measured. If "Soft Warm" fits and "Soft Warm Film" does not, the lines are "Soft Warm" and
// "Film".
std::vector<std::string> presetCaptionLines(EdCtx& ctx, const std::string& name, float width) {
  std::vector<std::string> words;
  for (size_t start = 0;;) {
    const size_t space = name.find(' ', start);
    // Runs at least once, so an empty name still gives one empty word and words[0] is valid.
    words.push_back(name.substr(start, space == std::string::npos ? std::string::npos : space - start));
    if (space == std::string::npos) break;
    start = space + 1;
  }
  // The first word is taken without measuring, however wide it is.
  std::string first = words[0], second;
  size_t i = 1;
  for (; i < words.size(); ++i) {
    const std::string joined = first + " " + words[i];
    if (ctx.textWidth(joined, 10) > width) break;
    first = joined;
  }
  for (size_t j = i; j < words.size(); ++j) second += (j > i ? " " : "") + words[j];
  if (i < words.size()) return {first, second};
  return {first};
}

void drawPresetsTab(EdCtx& ctx, const nui::Rect& R) {
  updatePresetHover(ctx, R);
  const PresetsGeometry g = presetsGeometry(ctx, R);
  drawd::drawControlRows(ctx, g);
  drawd::drawAmountRow(ctx, g);
  clampPresetScroll(ctx, R);
  PanelState& state = panels(ctx);
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const nui::Rect& L = g.list;
  // Nothing beyond the control rows means an empty list. The content height is then set to 0,
  // replacing the one clampPresetScroll has just stored.
  if (s.presetRows.size() <= size_t(g.controlRows)) {
    state.inspectorContentHeight = 0;
    ctx.text(L.x + L.w / 2, L.y + 40, editorText(ctx, s.hasPhoto ? "No presets" : "No photo selected"),
             drawd::kFaint, 12, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
  } else {
    drawd::drawList(ctx, g);
  }
  // Drawn after the list and outside its scissor, since it reaches 12 points past the list's right
  // edge.
  ctx.scrollbar({L.x, L.y + 2, L.w + 12, L.h - 4}, state.inspectorContentHeight, L.h, &state.inspectorScroll,
                &state.inspectorScrollTime);
}

} // namespace pme
