// SPDX-License-Identifier: GPL-3.0-or-later
// The right-hand panel: summary bar, tab strip, the measured and scrolled document of rows
// with their controls, accessibility nodes and all mouse and accessibility input.
#include "nui/text_fit.h"
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace pm {

namespace inspector_panel_detail {

const NVGcolor kSecondary = nvgRGB(146, 151, 160);
const NVGcolor kTabSymbol = nvgRGB(218, 221, 226);

// Keeps x and width. A rect at y 90, 30 high, cut to 100..300 becomes y 100, 20 high; one wholly
// outside keeps its own top with zero height.
nui::Rect clipVertically(nui::Rect r, nui::Rect to) {
  const float top = std::max(r.y, to.y), bottom = std::min(r.y + r.h, to.y + to.h);
  if (bottom <= top) return {r.x, top, r.w, 0};
  return {r.x, top, r.w, bottom - top};
}

// The whole key must be a decimal number: "12" passes, "12x" does not. out is left alone on
// failure.
bool parseTab(const std::string& key, int64_t& out) {
  if (key.empty()) return false;
  char* end = nullptr;
  const long long v = std::strtoll(key.c_str(), &end, 10);
  if (!end || *end != '\0') return false;
  out = v;
  return true;
}

// -1 means the line gets no node of its own. Types 1, 7 and 10 are then reached through the nodes
// of their disclosure, chip or button items.
int32_t lineRole(int64_t type) {
  switch (type) {
  case 0: case 2: case 3: case 4: case 5: case 8: return nui::RoleText;
  case 6: return nui::RoleValueIndicator;
  default: return -1;
  }
}

} // namespace inspector_panel_detail

// Tab items carry line -1 and so get null here. The pointer leads into the document's own lines
// and lasts only as long as they do.
const PMNanoInspectorLine* PMCtx::inspectorLine(int64_t index) const {
  if (!inspector || index < 0 || size_t(index) >= inspector->lines.size()) return nullptr;
  return &inspector->lines[size_t(index)];
}

const PMNanoInspectorControl* PMCtx::inspectorControlFor(const InspectorLayoutItem& item) const {
  const PMNanoInspectorLine* line = inspectorLine(item.line);
  if (!line || item.index < 0 || size_t(item.index) >= line->controls.size()) return nullptr;
  return &line->controls[size_t(item.index)];
}

// The visible areas are tested first because a row scrolled partly out keeps its full rect, which
// reaches beyond the viewport. With a space map the whole body counts, which is 12 points wider
// than the viewport.
const InspectorLayoutItem* PMCtx::inspectorItemAt(float x, float y) const {
  const InspectorViewState& s = inspectorState;
  const bool onMap = inspector && inspector->spaceMap;
  if (!s.tabStripRect.contains(x, y) && !s.viewportRect.contains(x, y) && !(onMap && s.bodyRect.contains(x, y)))
    return nullptr;
  // Searched from the back: controls are pushed after their line, so a button wins over the row
  // beneath it.
  for (size_t i = s.items.size(); i-- > 0;)
    if (s.items[i].rect.contains(x, y)) return &s.items[i];
  return nullptr;
}

const nui::ImageStore::Entry* PMCtx::inspectorImage(const std::string& key) {
  if (key.empty()) return nullptr;
  if (const nui::ImageStore::Entry* e = images.find(key)) return e;
  // The context's set lets each missing key into the panel's request list once, however many
  // frames ask for it. Keys that have failed are not asked for again.
  if (!failedImages.count(key) && requestedImages.insert(key).second)
    inspectorState.requestedImages.push_back(key);
  return nullptr;
}

// Returns the row's height and leaves its wrapped text in lineWrapped for drawing. The caller must
// have a document and have sized lineWrapped to its lines.
float PMCtx::measureInspectorLine(int64_t index, float width) {
  InspectorViewState& s = inspectorState;
  const PMNanoInspectorLine& l = inspector->lines[size_t(index)];
  std::vector<std::string>& wrapped = s.lineWrapped[size_t(index)];
  wrapped.clear();
  const float S = inspectorFontSize(l), R = inspectorRowHeight(l);
  const bool hasControls = !l.controls.empty() || l.busy;
  float h = 0;
  switch (l.type) {
  case 0: h = 30; break;
  case 1: h = 28; break;
  case 2: {
    size_t n = 0;
    if (!l.note.empty()) {
      n = 1;
      // Rows are newlines plus one: a note of two rows gives 2 * 14 + 28 = 56, an empty note 28.
      for (char c : l.note) n += c == '\n';
    }
    h = float(n) * 14 + 28;
    break;
  }
  case 3:
  case 4: {
    const std::string& text = l.type == 3 ? l.value : l.title;
    const bool bold = l.type == 3 ? l.valueBold : l.titleBold;
    size_t lines = 1;
    // With maxLines 1 nothing is wrapped: wrapped stays empty and one row is counted. A negative
    // limit is passed on as 0.
    if (l.maxLines != 1) {
      wrapped = nui::wrapText(*this, text, lineTextWidth(*this, l, width), S, bold, int(std::max<int64_t>(l.maxLines, 0)),
                              l.monospaced);
      lines = std::max<size_t>(wrapped.size(), 1);
    }
    if (l.type == 3) {
      // With R = 16, two rows give 39; an image of 40 raises that to 46.
      h = std::max(22.0f, float(lines) * R + 7);
      if (l.imageSize > 0) h = std::max(h, float(l.imageSize) + 6);
    } else {
      h = float(lines) * R + 4 + (l.background ? 12 : 0);
    }
    if (hasControls) h = std::max(h, 26.0f);
    break;
  }
  case 5: h = std::max(28.0f, float(l.imageSize)) + 8; break;
  case 6: h = 10; break;
  case 7: h = chipBlockHeight(*this, l, width); break;
  case 8: {
    wrapped = nui::wrapText(*this, l.title, width, 12, false, 3, false);
    // The 140 already holds the title's first row, so a title of three rows gives 172.
    h = 140 + 16 * float(wrapped.size() > 1 ? wrapped.size() - 1 : 0);
    break;
  }
  case 9: h = 0; break;
  case 10: h = 18; break;
  case 11: h = 28; break;
  default: h = 0;
  }
  // A fixed height gives way once the text takes two or more rows, which it might otherwise cut
  // off.
  if (l.fixedHeight > 0 && wrapped.size() < 2) h = float(l.fixedHeight);
  return h;
}

void PMCtx::measureInspectorLines() {
  InspectorViewState& s = inspectorState;
  const float width = std::max(0.0f, s.viewportRect.w - 20);
  // Measuring wraps text, so it is redone only for a new generation or a width change of half a
  // point or more. The comparison is with the width last measured, so small changes add up until
  // they count.
  if (s.measuredGeneration == int64_t(inspectorGeneration) && std::fabs(width - s.measuredWidth) < 0.5f) return;
  s.measuredGeneration = int64_t(inspectorGeneration);
  s.measuredWidth = width;
  const size_t n = inspector->lines.size();
  s.lineOffsets.assign(n, 0);
  s.lineHeights.assign(n, 0);
  // Sized before the loop, since measureInspectorLine writes into its own slot.
  s.lineWrapped.assign(n, {});
  float y = 4;
  for (size_t i = 0; i < n; ++i) {
    s.lineOffsets[i] = y;
    s.lineHeights[i] = measureInspectorLine(int64_t(i), width);
    y += s.lineHeights[i];
  }
  s.measureCount += int64_t(n);
  // There are 4 points above the first row and 12 below the last: heights 30 and 28 give offsets 4
  // and 34 and a content height of 74.
  s.contentHeight = y + 12;
}

// Rebuilds the items that drawing, hit testing and accessibility presses all read, so it has to
// run after a change of document, column or scroll offset and before any of them. Items hold line
// and control indexes, which mean nothing for another document.
void PMCtx::layoutInspector() {
  InspectorViewState& s = inspectorState;
  s.items.clear();
  const nui::Rect C = layout.inspectorColumn;
  if (!inspector || !(C.w > 0 && C.h > 0)) {
    s.summaryRect = s.tabStripRect = s.bodyRect = s.viewportRect = {};
    return;
  }
  // A column of 300 x 600 gives a summary 28 high, tabs from 28 to 50 and a body from 56, 544
  // high. The viewport is 287 wide, and the 12 points it leaves free in the body are for the
  // scrollbar.
  s.summaryRect = {C.x + 1, C.y, C.w - 1, 28};
  s.tabStripRect = {C.x + 11, C.y + 28, std::max(0.0f, C.w - 21), 22};
  s.bodyRect = {C.x + 1, C.y + 56, C.w - 1, std::max(0.0f, C.h - 56)};
  s.viewportRect = {C.x + 1, C.y + 56, std::max(0.0f, C.w - 13), s.bodyRect.h};
  const size_t n = inspector->tabs.size();
  if (n > 0) {
    const float w = s.tabStripRect.w / float(n);
    for (size_t i = 0; i < n; ++i)
      s.items.push_back({InspectorItemTab, -1, int64_t(i), {s.tabStripRect.x + float(i) * w, s.tabStripRect.y, w, 22},
                         std::to_string(inspector->tabs[i].id), inspector->tabs[i].title});
  }
  // A newly chosen tab starts at its top instead of at the previous tab's offset.
  if (inspector->currentTab != s.lastTab) {
    s.lastTab = inspector->currentTab;
    s.scrollOffset = 0;
  }
  if (inspector->spaceMap) {
    // The map has its own layout; a zero content height leaves the wheel nothing to move.
    s.contentHeight = 0;
    s.scrollOffset = 0;
    layoutSpaceMapPanel(s.bodyRect);
    return;
  }
  measureInspectorLines();
  const nui::Rect vp = s.viewportRect;
  // Clamped after measuring, because the document may have become shorter. Content of 700 in a
  // view of 544 allows offsets from 0 to 156.
  s.scrollOffset = std::min(std::max(s.scrollOffset, 0.0f), std::max(0.0f, s.contentHeight - vp.h));
  for (size_t i = 0; i < inspector->lines.size(); ++i) {
    const float top = vp.y - s.scrollOffset + s.lineOffsets[i];
    const float h = s.lineHeights[i];
    // Only rows that reach into the viewport get items. Offsets never fall from one row to the
    // next, so the first row below the view ends the loop.
    if (top + h <= vp.y) continue;
    if (top >= vp.y + vp.h) break;
    const PMNanoInspectorLine& l = inspector->lines[i];
    // The 10 points on each side match the 20 taken off in measureInspectorLines; if they
    // differed, text would be wrapped for one width and drawn in another.
    const nui::Rect r{vp.x + 10, top, std::max(0.0f, vp.w - 20), h};
    s.items.push_back({InspectorItemLine, int64_t(i), -1, r, l.id, l.help});
    if (l.type == 1) s.items.push_back({InspectorItemDisclosure, int64_t(i), -1, r, l.id, {}});
    if (l.type == 7) {
      const std::vector<nui::Rect> chips = chipRects(*this, l, r);
      // k indexes both the chips and the line's controls, so chipRects must not return more rects
      // than there are controls.
      for (size_t k = 0; k < chips.size(); ++k)
        s.items.push_back({InspectorItemChip, int64_t(i), int64_t(k), chips[k], l.controls[k].key, l.controls[k].help});
    } else {
      const std::vector<nui::Rect> rects = lineControlRects(*this, l, r);
      for (size_t k = 0; k < rects.size(); ++k)
        if (rects[k].w > 0 && rects[k].h > 0)
          s.items.push_back(
              {InspectorItemButton, int64_t(i), int64_t(k), rects[k], l.controls[k].key, l.controls[k].help});
    }
  }
}

void PMCtx::drawInspectorSummary() {
  const InspectorViewState& s = inspectorState;
  const nui::Rect r = s.summaryRect;
  const float mid = r.y + r.h / 2;
  caption(r.x + 10, mid, inspector->title);
  if (inspector->summary.empty()) return;
  // Room left beside the title, after margins of 10 on each side and a gap of 12: a bar of 299
  // with a title of 80 leaves 187. At 24 or less the summary is dropped altogether.
  const float g = r.w - 20 - captionWidth(inspector->title) - 12;
  if (g <= 24) return;
  const std::string fitted = fitText(inspector->summary, g, 11);
  text(r.x + r.w - 10, mid, fitted, inspector_panel_detail::kSecondary, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
  const float tw = textWidth(fitted, 11);
  nui::Node n;
  n.role = nui::RoleText;
  n.id = "in.summary";
  // The node names the full summary even where the drawn text was shortened; its rect covers only
  // what was drawn.
  n.name = inspector->summary;
  n.rect = {r.x + r.w - 10 - tw, r.y, tw, r.h};
  n.visibleRect = n.rect;
  addNode(std::move(n));
}

void PMCtx::drawInspectorTabs() {
  const InspectorViewState& s = inspectorState;
  const size_t n = inspector->tabs.size();
  if (n == 0 || s.tabStripRect.w < 20) return;
  int selected = -1, hovered = -1;
  for (size_t i = 0; i < n; ++i) {
    if (inspector->tabs[i].id == inspector->currentTab) selected = int(i);
    if (s.hoverKind == InspectorItemTab && s.hoverKey == std::to_string(inspector->tabs[i].id)) hovered = int(i);
  }
  // The labels are empty strings: the strip draws only its segments, and the symbols go on top in
  // the loop below.
  segmented(s.tabStripRect, std::vector<std::string>(n), selected, hovered);
  nui::Node group;
  group.role = nui::RoleTabGroup;
  group.id = "in.tabs";
  group.name = inspector->title;
  group.rect = group.visibleRect = s.tabStripRect;
  addNode(std::move(group));
  const float w = s.tabStripRect.w / float(n);
  const float mid = s.tabStripRect.y + s.tabStripRect.h / 2;
  for (size_t i = 0; i < n; ++i) {
    const PMNanoInspectorTab& t = inspector->tabs[i];
    const bool on = int(i) == selected;
    // 13 points at most, and smaller in narrow tabs: a tab 18 wide gets a symbol of 10.
    drawSymbol(t.symbol, (float(i) + 0.5f) * w + s.tabStripRect.x, mid, std::min(w - 8, 13.0f),
               on ? nui::onAccentColor() : inspector_panel_detail::kTabSymbol);
    nui::Node node;
    node.role = nui::RoleTab;
    node.id = "in.t." + std::to_string(t.id);
    node.name = t.title;
    node.rect = node.visibleRect = {s.tabStripRect.x + float(i) * w, s.tabStripRect.y, w, 22};
    node.on = on;
    node.parentId = "in.tabs";
    node.positionInSet = int32_t(i + 1);
    node.sizeOfSet = int32_t(n);
    addNode(std::move(node));
  }
}

// Ids are "in.", one letter, a dot and the key; inspectorPressNode takes them apart by position,
// so the two must change together. Tab items have no line and return early, as drawInspectorTabs
// adds their nodes.
void PMCtx::addInspectorItemNode(const InspectorLayoutItem& item) {
  const InspectorViewState& s = inspectorState;
  const PMNanoInspectorLine* line = inspectorLine(item.line);
  if (!line) return;
  nui::Node n;
  n.rect = item.rect;
  // rect stays the full row, while visibleRect shows how much of it is in view.
  n.visibleRect = inspector_panel_detail::clipVertically(item.rect, s.viewportRect);
  n.help = item.aux;
  if (item.kind == InspectorItemLine) {
    const int32_t role = inspector_panel_detail::lineRole(line->type);
    if (role < 0 || (line->type == 0 && line->title.empty())) return;
    n.role = role;
    n.id = "in.l." + line->id;
    n.name = line->title;
    std::string value = (line->type == 5 || line->type == 8) ? line->note : line->value;
    for (const std::string* extra : {&line->detail, &line->trailing})
      if (!extra->empty()) value = value.empty() ? *extra : value + " · " + *extra;
    n.valueText = value;
    // Progress that is not a number is reported as 0.
    if (line->type == 6) n.value = std::isnan(line->progress) ? 0.0f : float(line->progress);
  } else if (item.kind == InspectorItemButton || item.kind == InspectorItemChip) {
    const PMNanoInspectorControl* c = inspectorControlFor(item);
    if (item.key.empty() || !c) return;
    // In a type 10 row the first control's node stands for them all and carries the line's value
    // in place of a count.
    if (line->type == 10 && item.index != 0) return;
    n.role = c->opensMenu ? nui::RoleMenuButton
                          : (item.kind == InspectorItemButton && c->link ? nui::RoleLink : nui::RoleButton);
    n.id = (item.kind == InspectorItemButton ? "in.b." : "in.c.") + item.key;
    n.name = c->badge.empty() ? c->title : c->badge + " " + c->title;
    n.valueText = c->count;
    if (line->type == 10) n.valueText = line->value;
    n.enabled = c->enabled;
  } else if (item.kind == InspectorItemDisclosure) {
    n.role = nui::RoleCheckbox;
    n.id = "in.d." + item.key;
    n.name = line->title;
    n.on = line->expanded;
  } else {
    return;
  }
  addNode(std::move(n));
}

// Uses the items and wrapped text of the last layoutInspector, which must have run for this same
// document.
void PMCtx::drawInspector() {
  InspectorViewState& s = inspectorState;
  const nui::Rect C = layout.inspectorColumn;
  if (!inspector || !(C.w > 0 && C.h > 0)) return;
  scrollBlockers.push_back(layout.inspectorHandle);
  drawInspectorSummary();
  drawInspectorTabs();
  if (inspector->spaceMap) {
    drawSpaceMapPanel();
    return;
  }
  if (vg) {
    nvgSave(vg);
    nvgIntersectScissor(vg, s.viewportRect.x, s.viewportRect.y, s.viewportRect.w, s.viewportRect.h);
  }
  for (const InspectorLayoutItem& item : s.items) {
    if (item.kind == InspectorItemTab) continue;
    addInspectorItemNode(item);
    if (item.kind == InspectorItemLine) {
      // Only line items are painted here; the other kinds add just their node.
      if (const PMNanoInspectorLine* l = inspectorLine(item.line)) drawInspectorLine(*l, s.lineWrapped[size_t(item.line)], item.rect);
    }
  }
  // The clip is lifted before the scrollbar, which is placed in the body, to the right of the
  // clipped viewport.
  if (vg) nvgRestore(vg);
  scrollbar(s.bodyRect, s.contentHeight, s.viewportRect.h, &s.scrollOffset, &s.scrollActivity);
}

void PMCtx::inspectorOpenMenuButton(const InspectorLayoutItem& item) {
  if (inspectorHost) inspectorHost->inspectorOpenMenu(item.key, item.rect);
}

// Takes every press inside the column, even on empty space. Tabs and menu buttons act at once;
// other controls are only remembered here and act in inspectorMouseUp.
bool PMCtx::inspectorMouseDown(float x, float y, int64_t clicks) {
  InspectorViewState& s = inspectorState;
  if (!inspector || !layout.inspectorColumn.contains(x, y)) return false;
  // Forgets an earlier press first, so a release cannot fire a control from before.
  s.pressKey.clear();
  s.pressKind = -1;
  if (scrollbarMouseDown(x, y)) return true;
  const InspectorLayoutItem* item = inspectorItemAt(x, y);
  if (!item) {
    spaceMapMouseDown(x, y, clicks);
    return true;
  }
  if (item->kind == InspectorItemTab) {
    int64_t id = 0;
    if (inspectorHost && inspector_panel_detail::parseTab(item->key, id)) inspectorHost->inspectorSelectTab(id);
    return true;
  }
  if (item->kind == InspectorItemLine || item->key.empty()) return true;
  if (item->kind == InspectorItemButton || item->kind == InspectorItemChip) {
    const PMNanoInspectorControl* c = inspectorControlFor(*item);
    // Items without a control behind them count as enabled, except the rescan button, which
    // follows the map's canRescan.
    bool enabled = c ? c->enabled : true;
    if (item->line < 0 && item->key == "sm.rescan") enabled = inspector->spaceMap && inspector->spaceMap->canRescan;
    if (!enabled) return true;
    if (c && c->opensMenu) {
      inspectorOpenMenuButton(*item);
      return true;
    }
  }
  s.pressKey = item->key;
  s.pressKind = item->kind;
  // This mark in the shared pressedId is how the drag and release methods know that the press
  // belongs to the panel.
  pressedId = "in.press";
  return true;
}

bool PMCtx::inspectorMouseDragged(float x, float y) {
  if (!inspector) return false;
  if (pressedId == "scrollbar") {
    scrollbarMouseDragged(x, y);
    return true;
  }
  // Claims the drag even outside the column, so a press stays with the panel until its release.
  return pressedId == "in.press";
}

bool PMCtx::inspectorMouseUp(float x, float y) {
  InspectorViewState& s = inspectorState;
  if (!inspector) return false;
  if (pressedId == "scrollbar") {
    scrollbarMouseUp();
    pressedId.clear();
    return true;
  }
  if (pressedId != "in.press") return false;
  pressedId.clear();
  // Copied because the stored press is cleared before the host is called.
  const std::string key = s.pressKey;
  const int32_t kind = s.pressKind;
  s.pressKey.clear();
  s.pressKind = -1;
  const InspectorLayoutItem* item = inspectorItemAt(x, y);
  // Compared by key and kind, not by pointer, since the items may have been rebuilt since the
  // press. The kind matters because a type 1 line and its disclosure share one key. Letting go
  // elsewhere cancels the press.
  if (item && item->key == key && item->kind == kind && inspectorHost) inspectorHost->inspectorPress(key);
  return true;
}

// Returns whether anything hovered has changed. Off all items the key is empty and the kind -1,
// which also ends an earlier hover.
bool PMCtx::inspectorMouseMoved(float x, float y) {
  InspectorViewState& s = inspectorState;
  if (!inspector) return false;
  const InspectorLayoutItem* item = inspectorItemAt(x, y);
  const std::string key = item ? item->key : std::string();
  const int32_t kind = item ? item->kind : -1;
  if (layout.inspectorColumn.contains(x, y)) scrollbarMouseMoved(x, y);
  bool changed = key != s.hoverKey || kind != s.hoverKind;
  s.hoverKey = key;
  s.hoverKind = kind;
  // Called whatever changed already holds, so the map can follow the pointer on every move.
  if (inspector->spaceMap && spaceMapHover(x, y)) changed = true;
  return changed;
}

void PMCtx::inspectorMouseExited() {
  inspectorState.hoverKey.clear();
  inspectorState.hoverKind = -1;
  SpaceMapState& m = spaceMapState;
  m.hoverEntry = nullptr;
  m.hoverRect = {};
  m.hoverText.clear();
}

// Looks only at line items, so a right press on a button opens the menu of its row. Anywhere in
// the viewport the press counts as handled, even with no line there.
bool PMCtx::inspectorRightMouseDown(float x, float y) {
  const InspectorViewState& s = inspectorState;
  if (!inspector) return false;
  if (inspector->spaceMap && spaceMapRightMouseDown(x, y)) return true;
  if (!s.viewportRect.contains(x, y)) return false;
  for (const InspectorLayoutItem& item : s.items) {
    if (item.kind != InspectorItemLine || !item.rect.contains(x, y)) continue;
    const PMNanoInspectorLine* line = inspectorLine(item.line);
    // The id check passes over an item whose index now leads to a different line. Type 9 lines
    // offer no menu.
    if (!line || line->id != item.key || line->type == 9) continue;
    if (inspectorHost) inspectorHost->inspectorContextMenu(item.key, NUIPoint{x, y});
    break;
  }
  return true;
}

bool PMCtx::inspectorScrollWheel(float x, float y, float dy) {
  InspectorViewState& s = inspectorState;
  if (!inspector || !s.bodyRect.contains(x, y)) return false;
  const float most = std::max(0.0f, s.contentHeight - s.viewportRect.h);
  // A document that fits still takes the wheel event, so it is not offered elsewhere.
  if (most <= 0) return true;
  // A positive dy moves towards the top. With most at 156, offset 150 and dy -20 stop at 156.
  s.scrollOffset = std::min(std::max(s.scrollOffset - dy, 0.0f), most);
  s.scrollActivity = time;
  return true;
}

std::string PMCtx::inspectorToolTipAt(float x, float y) {
  if (!inspector) return {};
  const InspectorLayoutItem* item = inspectorItemAt(x, y);
  // For a tab this is its title, since only its symbol is drawn.
  return item ? item->aux : std::string();
}

bool PMCtx::inspectorPressNode(const std::string& id) {
  if (!inspector) return false;
  // "in.b.save" gives the letter b and the key "save". Ids such as "in.tabs" and "in.summary" have
  // no dot in fifth place and are refused.
  if (id.size() <= 5 || id.compare(0, 3, "in.") != 0 || id[4] != '.') return false;
  const char which = id[3];
  const std::string key = id.substr(5);
  if (which == 't') {
    int64_t tab = 0;
    if (inspectorHost && inspector_panel_detail::parseTab(key, tab)) inspectorHost->inspectorSelectTab(tab);
    return true;
  }
  if (which == 'b' || which == 'c' || which == 'd') {
    // The rescan button is disabled while a scan runs; its item then has no key to find.
    if (key == "sm.rescan" && !(inspector->spaceMap && inspector->spaceMap->canRescan)) return true;
    // Disclosures are left out of this search and go on to the host's press below. A button in
    // view follows the mouse's rules: disabled ones are swallowed and menu buttons open at their
    // rect.
    for (const InspectorLayoutItem& item : inspectorState.items) {
      if ((item.kind != InspectorItemButton && item.kind != InspectorItemChip) || item.key != key) continue;
      const PMNanoInspectorControl* c = inspectorControlFor(item);
      if (c && !c->enabled) return true;
      if (c && c->opensMenu) {
        inspectorOpenMenuButton(item);
        return true;
      }
      break;
    }
    // A control scrolled out of view is looked up in the document itself.
    for (const PMNanoInspectorLine& line : inspector->lines)
      for (const PMNanoInspectorControl& c : line.controls)
        if (c.key == key && !c.enabled) return true;
    if (inspectorHost) inspectorHost->inspectorPress(key);
    return true;
  }
  if (which == 'm') {
    // Without a space map such an id cannot be one of the panel's current nodes, so it is left
    // unhandled.
    if (!inspector->spaceMap) return false;
    if (inspectorHost) inspectorHost->inspectorSpaceMapPress(key);
    return true;
  }
  return false;
}

} // namespace pm
