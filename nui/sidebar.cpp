// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's upper part: the split between it and the filter panel, the per-frame layout of its
// sections into rows, zones and rectangles, the lookups input uses, and its drawing and nodes.
#include "nui/window_stage.h"

#include "foundation/text.h"

#include <algorithm>
#include <cmath>

namespace pm {

namespace sidebar_detail {

// Row heights by kind, and the section header's.
constexpr float kLocationHeight = 36, kPlainHeight = 26, kNoteHeight = 18, kTreeHeight = 24;
// The section gap goes between sections only, never above the first; both passes of layoutSidebar
// have to apply these two in the same way.
constexpr float kHeaderHeight = 28, kSectionGap = 4;
constexpr float kIndentPerLevel = 12;
constexpr float kStatusHeight = 24;
// The radius is 0.18 of the tile's side: 28 * 0.18 = 5.04.
constexpr float kTileSize = 28, kTileRadius = 5.04f;
constexpr float kDimmedAlpha = 0.45f;

const NVGcolor kPrimary = nvgRGB(218, 221, 226);
const NVGcolor kSecondary = nvgRGB(146, 151, 160);
const NVGcolor kHoverPlate = nvgRGB(52, 57, 65);
const NVGcolor kDivider = nvgRGB(44, 48, 55);
const NVGcolor kTileGround = nvgRGB(16, 18, 21);
const NVGcolor kWarning = nvgRGB(255, 159, 10);

// The full vertical step of a row, including the insets that layoutSidebar takes off to get its
// rectangle. A kind not named here gets the tree height.
float itemHeight(int64_t kind) {
  switch (kind) {
  case SidebarItemLocation:
    return kLocationHeight;
  case SidebarItemPlain:
    return kPlainHeight;
  case SidebarItemNote:
    return kNoteHeight;
  default:
    return kTreeHeight;
  }
}

// Works on its own copy of the colour, so the shared constants passed in stay as they are.
NVGcolor scaledAlpha(NVGcolor c, float factor) {
  c.a *= factor;
  return c;
}

bool hasArea(const nui::Rect& r) {
  return r.w > 0 && r.h > 0;
}

// The rows after rows[index] that belong to the same item (its disclosure and badge zones).
size_t zonesEnd(const std::vector<SidebarLayoutRow>& rows, size_t index) {
  // Depends on layoutSidebar appending the zones straight after their item, with the same section
  // and item numbers. For an item at 4 with a disclosure and two badges the result is 8; with no
  // zones it is index + 1.
  const SidebarLayoutRow& row = rows[index];
  size_t j = index + 1;
  while (j < rows.size() && (rows[j].kind == SidebarLayoutDisclosure || rows[j].kind == SidebarLayoutBadge) &&
         rows[j].section == row.section && rows[j].item == row.item)
    j++;
  return j;
}

} // namespace sidebar_detail

// Down while expanded (the chevron icon's own direction), else right.
void PMCtx::drawDisclosureChevron(float cx, float cy, bool expanded) {
  if (expanded)
    icon(nui::IconChevron, cx, cy, 7, sidebar_detail::kSecondary);
  else
    drawChevron(cx, cy, 7, 1, sidebar_detail::kSecondary);
}

// Keeps both parts at their minimum heights where the column allows it. With a height of 600 and
// minimums of 200 and 150, the range is 0.333 to 0.75. In a column too short for them the limits
// meet at 0.5: at a height of 200 the same minimums give an even split.
float PMCtx::clampSidebarSplit(float fraction, float height) const {
  // A column without height cannot be divided by, so a fixed range stands in.
  if (height <= 0) return std::clamp(fraction, 0.2f, 0.8f);
  const PMNanoSidebar defaults;
  const PMNanoSidebar& s = sidebar ? *sidebar : defaults;
  // Capping lo at 0.5 and holding hi at 0.5 or more guarantees lo <= hi, which std::clamp
  // requires.
  const float lo = std::min(0.5f, float(s.minUpperHeight) / height);
  const float hi = std::max(0.5f, 1 - float(s.minLowerHeight) / height);
  return std::clamp(fraction, lo, hi);
}

// A live fraction of 0 or more takes precedence over the published one; a negative one means there
// is none. The clamp is applied on each call, so a changed column height takes effect without the
// stored fraction being touched.
float PMCtx::sidebarSplitFraction() const {
  const SidebarViewState& st = sidebarState;
  const float f =
      st.liveSplitFraction >= 0 ? st.liveSplitFraction : (sidebar ? float(sidebar->splitFraction) : 0);
  return clampSidebarSplit(f, layout.sidebarColumn.h);
}

// Turns the snapshot into rows in two passes: the first adds up the content height so that the
// scroll offset can be limited, the second places the rows with that offset. Rows carry indexes
// and keys, not pointers to the snapshot. Rebuilding them invalidates each pointer or reference
// into the row list, including one returned by sidebarRowAt.
void PMCtx::layoutSidebar() {
  using namespace sidebar_detail;
  SidebarViewState& st = sidebarState;
  // Cleared before the null check, so that without a snapshot the lookups find no rows left from
  // an earlier one.
  st.rows.clear();
  if (!sidebar) return;
  const PMNanoSidebar& sb = *sidebar;
  const nui::Rect col = layout.sidebarColumn;
  const float x = col.x, y = col.y, H = col.h;
  const float upperHeight = std::round(H * sidebarSplitFraction());
  const float innerWidth = std::max(0.0f, col.w - 1); // the last point is the divider's
  st.upperRect = {x, y, innerWidth, upperHeight};
  // The grab area reaches 4 points above and 4 below the one-point divider line, so it overlaps
  // both parts.
  st.splitHandleRect = {x, y + upperHeight - 4, innerWidth, 9};
  st.lowerRect = {x, y + upperHeight + 1, innerWidth, std::max(0.0f, H - upperHeight - 1)};
  st.addButtonRect = {x + 10, y + 8, std::max(0.0f, innerWidth - 20), 28};
  st.statusRect = sb.status.empty()
                      ? nui::Rect{}
                      : nui::Rect{x, y + upperHeight - kStatusHeight, innerWidth, kStatusHeight};
  const float top = st.addButtonRect.y + 28 + 8;
  // The status strip takes its height from the list, not from the lower part.
  const float bottom = sb.status.empty() ? y + upperHeight : st.statusRect.y;
  st.listRect = {x, top, innerWidth, std::max(0.0f, bottom - top)};
  // The right limit shared by headers and items, 12 points inside the list's edge.
  const float R = x + innerWidth - 12;

  // The second pass starts at the list's top without this 8, so it ends up as free space below the
  // last row. Everything else added here must match the steps of Y below, or the scroll range will
  // not fit the rows.
  float content = 8;
  for (size_t i = 0; i < sb.sections.size(); i++) {
    const PMNanoSidebarSection& sec = sb.sections[i];
    if (i > 0) content += kSectionGap;
    content += kHeaderHeight;
    if (!sec.expanded) continue;
    for (const PMNanoSidebarItem& item : sec.items) content += itemHeight(item.kind);
    content += float(sec.extraSpace);
  }
  st.contentHeight = content;
  // Pulls the offset back when sections collapse or the list grows: content 500 in a list of 300
  // turns an offset of 250 into 200. Content shorter than the list gives 0.
  st.scrollOffset = std::min(std::max(st.scrollOffset, 0.0f), std::max(0.0f, content - st.listRect.h));

  const nui::Rect& list = st.listRect;
  float Y = list.y - st.scrollOffset;
  for (size_t i = 0; i < sb.sections.size(); i++) {
    const PMNanoSidebarSection& sec = sb.sections[i];
    if (i > 0) Y += kSectionGap;
    SidebarLayoutRow header;
    header.kind = SidebarLayoutHeader;
    header.section = int32_t(i);
    header.item = -1;
    header.rect = {list.x, Y, R - list.x, kHeaderHeight};
    // The key lets later lookups notice that an index now refers to something else in a newer
    // snapshot.
    header.key = sec.key;
    header.aux = sec.tooltip;
    st.rows.push_back(std::move(header));
    Y += kHeaderHeight;
    if (!sec.expanded) continue;
    for (size_t j = 0; j < sec.items.size(); j++) {
      const PMNanoSidebarItem& item = sec.items[j];
      const float h = itemHeight(item.kind);
      // Depth 0 starts 8 points in, and depth 2 starts 8 + 24 = 32 points in.
      const float t = list.x + 8 + kIndentPerLevel * float(item.depth);
      // Deep nesting in a narrow column can push t past R; the width then stops at 0 instead of
      // going negative.
      const float o = std::max(0.0f, R - t);
      nui::Rect r;
      // The insets leave space between neighbouring hover plates: a location row of 36 gets a
      // rectangle 32 high starting 2 down, a plain row of 26 one of 22.
      if (item.kind == SidebarItemLocation || item.kind == SidebarItemPlain)
        r = {t, Y + 2, o, h - 4};
      else if (item.kind == SidebarItemNote)
        r = {t + 4, Y, std::max(0.0f, R - t - 4), 18};
      else
        r = {t, Y + 1, o, h - 2};
      SidebarLayoutRow row;
      row.kind = SidebarLayoutItem;
      row.section = int32_t(i);
      row.item = int32_t(j);
      row.rect = r;
      row.key = item.key;
      row.aux = item.tooltip;
      // Copied, not moved, because row is still the template for the zones below.
      st.rows.push_back(row);
      // Zones have to follow their item directly: zonesEnd stops at the first row that is not one,
      // and sidebarRowAt relies on them coming later.
      if (item.expandable) {
        SidebarLayoutRow d = row;
        d.kind = SidebarLayoutDisclosure;
        // A location's chevron zone lies in the 14 points left of its rectangle; for other kinds
        // it covers the rectangle's first 14 points.
        d.rect = {item.kind == SidebarItemLocation ? t - 14 : t, r.y, 14, r.h};
        // Dropped so that the item's tooltip is not repeated on the chevron zone.
        d.aux.clear();
        st.rows.push_back(std::move(d));
      }
      if (item.kind == SidebarItemLocation) {
        // The right end of the next badge. Badges are placed from right to left, so the order of
        // the calls below is their order from the edge inwards.
        float c = t + o - 8;
        const float m = r.y + r.h / 2;
        // With the rectangle's right edge at 200, c starts at 192. A count zone 22 wide takes 170
        // to 192 and moves c to 164, and a person badge then takes 150 to 164. A badge that is
        // absent leaves no gap.
        auto zone = [&](float z, int32_t id, const std::string& aux) {
          SidebarLayoutRow b = row;
          b.kind = SidebarLayoutBadge;
          b.rect = {c - z, m - 9, z, 18};
          b.aux = aux;
          b.badge = id;
          st.rows.push_back(std::move(b));
          c -= z + 6;
        };
        const uint64_t badges = item.badges;
        if (badges & SidebarBadgeCount)
          zone(textWidth(item.countText, 9, true) + 10, SidebarBadgeCount, item.tooltip);
        if (badges & SidebarBadgePerson) zone(14, SidebarBadgePerson, item.personTooltip);
        // The two bits share one zone. Both are kept in its id so that drawSidebarBadges can
        // choose between their symbols.
        if (badges & (SidebarBadgeDisk | SidebarBadgeOffline))
          zone(14, int32_t(badges & (SidebarBadgeDisk | SidebarBadgeOffline)), item.diskTooltip);
        if (badges & SidebarBadgeBusy) zone(12, SidebarBadgeBusy, item.busyTooltip);
      }
      // Steps by the full height, not by the inset rectangle's.
      Y += h;
    }
    Y += float(sec.extraSpace);
  }
}

// The pointer refers to an element of the row list and lasts until the next layout.
const SidebarLayoutRow* PMCtx::sidebarRowAt(float x, float y) const {
  const SidebarViewState& st = sidebarState;
  // Rows scrolled out keep rectangles beyond the list, over the add button for instance, and must
  // not be hit there.
  if (!st.listRect.contains(x, y)) return nullptr;
  // Searched backwards because zones come after the item they overlap; going forwards, the item
  // would hide its own badges.
  for (auto it = st.rows.rbegin(); it != st.rows.rend(); ++it)
    if (it->rect.contains(x, y)) return &*it;
  return nullptr;
}

const PMNanoSidebarSection* PMCtx::sidebarSection(int64_t index) const {
  if (!sidebar || index < 0 || size_t(index) >= sidebar->sections.size()) return nullptr;
  return &sidebar->sections[size_t(index)];
}

// Finds the item a row was laid out from. Gives null for a header, whose item is -1, and for a row
// whose index is out of range or now holds an item with another key.
const PMNanoSidebarItem* PMCtx::sidebarItemFor(const SidebarLayoutRow& row) const {
  const PMNanoSidebarSection* sec = sidebarSection(row.section);
  if (!sec || row.item < 0 || size_t(row.item) >= sec->items.size()) return nullptr;
  const PMNanoSidebarItem& item = sec->items[size_t(row.item)];
  return item.key == row.key ? &item : nullptr;
}

// The position at which a drop at y would be inserted: before the first favourite whose middle
// lies below y, else after the last. With rectangles 32 high at 100 and 136, y = 110 picks the
// first, 120 the second and 160 the count. Favourites in a collapsed section have no rows, so the
// count is returned then too.
int64_t PMCtx::sidebarDropIndexAt(float y) {
  if (!sidebar) return -1;
  for (const SidebarLayoutRow& row : sidebarState.rows) {
    if (row.kind != SidebarLayoutItem) continue;
    const PMNanoSidebarItem* item = sidebarItemFor(row);
    if (item && item->favoriteIndex >= 0 && y < row.rect.y + row.rect.h / 2) return item->favoriteIndex;
  }
  return sidebar->favoriteCount;
}

// The counterpart of sidebarDropIndexAt. An index equal to the favourite count matches no row,
// which puts the marker under the last favourite. The result moves with the scroll offset and may
// lie outside the list.
float PMCtx::sidebarDropMarkerY(int64_t index) const {
  const SidebarViewState& st = sidebarState;
  const SidebarLayoutRow* last = nullptr;
  for (const SidebarLayoutRow& row : st.rows) {
    if (row.kind != SidebarLayoutItem) continue;
    const PMNanoSidebarItem* item = sidebarItemFor(row);
    if (!item || item->favoriteIndex < 0) continue;
    if (item->favoriteIndex == index) return row.rect.y - 2;
    last = &row;
  }
  if (last) return last->rect.y + last->rect.h + 2;
  // With no favourite laid out, the marker goes under the first section header, or to the top of
  // the list when there are no sections.
  for (const SidebarLayoutRow& row : st.rows)
    if (row.kind == SidebarLayoutHeader) return row.rect.y + row.rect.h + 1;
  return st.listRect.y + 2;
}

bool PMCtx::sidebarDropZoneContains(float x, float y) {
  return sidebar && sidebarState.upperRect.contains(x, y);
}

const nui::ImageStore::Entry* PMCtx::sidebarImage(const std::string& key) {
  if (key.empty()) return nullptr;
  if (const nui::ImageStore::Entry* e = images.find(key)) return e;
  // This runs on each draw of a row, so the two sets make sure that a name is queued once and that
  // a failed one is not asked for again.
  if (!failedImages.count(key) && !requestedImages.count(key)) {
    requestedImages.insert(key);
    sidebarState.requestedImages.push_back(key);
  }
  return nullptr;
}

// Divides the space between the tile and the leftmost badge among title, second text and detail.
// Drawing and hit-testing both use it, so they agree on where the detail text is.
SidebarTextLayout PMCtx::sidebarTextLayout(const SidebarLayoutRow& row, const PMNanoSidebarItem& item) {
  SidebarTextLayout t;
  t.titleX = row.rect.x + 8 + sidebar_detail::kTileSize + 10;
  float L = row.rect.x + row.rect.w - 4;
  const std::vector<SidebarLayoutRow>& rows = sidebarState.rows;
  // The row is recognised by its address, so callers must pass the element of the row list itself.
  // For a copy no badges are found and the text may run up to the row's right edge less 4.
  if (&row >= rows.data() && &row < rows.data() + rows.size()) {
    const size_t index = size_t(&row - rows.data());
    const size_t end = sidebar_detail::zonesEnd(rows, index);
    for (size_t j = index + 1; j < end; j++)
      if (rows[j].kind == SidebarLayoutBadge) L = std::min(L, rows[j].rect.x - 6);
  }
  const float avail = std::max(0.0f, L - t.titleX);
  // Holds back at most 40% for the second text. With 200 available and a second text 120 wide, 80
  // is held back and the title may use 120. If the title then needs only 50, the second text gets
  // the remaining 150 and fits whole.
  const float s = item.secondText.empty() ? 0 : std::min(0.4f * avail, textWidth(item.secondText, 13, true));
  t.title = fitText(item.title, std::max(0.0f, avail - s), 13, true);
  t.secondX = t.titleX + textWidth(t.title, 13, true);
  float end = t.secondX;
  if (!item.secondText.empty()) {
    t.second = fitText(item.secondText, std::max(0.0f, L - t.secondX), 13, true);
    end += textWidth(t.second, 13, true);
  }
  // The detail is left out unless 16 points remain after a gap of 6. detailX then keeps its
  // initial value, and users of the layout take the detail as present only when it is 0 or more.
  if (!item.detailText.empty() && L - (end + 6) >= 16) {
    t.detailX = end + 6;
    t.detail = fitText(item.detailText, L - t.detailX, 11);
    t.detailEnd = t.detailX + textWidth(t.detail, 11);
  }
  return t;
}

// Only x is compared, with 3 points of tolerance on both sides; the match in y comes from having
// found the row.
bool PMCtx::sidebarDetailHit(const SidebarLayoutRow& row, const PMNanoSidebarItem& item, float x) {
  if (item.kind != SidebarItemLocation) return false;
  const SidebarTextLayout t = sidebarTextLayout(row, item);
  return t.detailX >= 0 && x >= t.detailX - 3 && x <= t.detailEnd + 3;
}

std::string PMCtx::fitCaption(const std::string& title, float width) {
  const std::string upper = pm::text::uppercase(title);
  // Without a positive width there is nothing to fit to, and the caption comes back whole.
  if (width <= 0) return upper;
  std::string fitted = fitText(upper, width, 11, true);
  // fitText and captionWidth can disagree on a caption's width, so the target shrinks until the
  // caption's own measure fits: for 100 it tries 96, 92 and so on, and gives up at 0.
  for (float w = width - 4; captionWidth(fitted) > width && w > 0; w -= 4)
    fitted = fitText(upper, w, 11, true);
  return fitted;
}

// ---- Drawing --------------------------------------------------------------------------------

void PMCtx::drawSidebar() {
  using namespace sidebar_detail;
  if (!sidebar) return;
  SidebarViewState& st = sidebarState;
  scrollBlockers.push_back(layout.sidebarHandle);
  scrollBlockers.push_back(st.splitHandleRect);
  drawSidebarAddButton();
  const nui::Rect& list = st.listRect;
  // Clips rows that are partly scrolled out, so they don't paint over the button or the status
  // strip. Without a renderer the loop still runs, because it also adds the nodes.
  if (vg) {
    nvgSave(vg);
    nvgIntersectScissor(vg, list.x, list.y, list.w, list.h);
  }
  for (size_t i = 0; i < st.rows.size(); i++) {
    const SidebarLayoutRow& row = st.rows[i];
    // Comes before the visibility test, so rows scrolled out of view still get their nodes.
    addSidebarRowNode(row);
    const bool visible = row.rect.y < list.y + list.h && row.rect.y + row.rect.h > list.y;
    if (!visible) continue;
    // Zone rows are not drawn here; their item's row draws the chevron and the badges.
    if (row.kind == SidebarLayoutHeader)
      drawSidebarSectionHeader(row);
    else if (row.kind == SidebarLayoutItem)
      drawSidebarRow(row);
  }
  if (vg) nvgRestore(vg);
  scrollbar(list, st.contentHeight, list.h, &st.scrollOffset, &st.scrollActivity);
  if (hasArea(st.statusRect)) drawSidebarStatusStrip();
  const nui::Rect& u = st.upperRect;
  // The line fills the one point left free between the upper and lower rectangles.
  hline(u.x, u.x + u.w, u.y + u.h, st.splitDragging || st.splitHovered ? nui::accentColor() : kDivider);
  // Last, so that the highlight and the marker lie over the rows.
  drawSidebarDropFeedback();
}

void PMCtx::drawSidebarAddButton() {
  using namespace sidebar_detail;
  const SidebarViewState& st = sidebarState;
  const nui::Rect& r = st.addButtonRect;
  // Below this width the button is neither drawn nor given a node.
  if (r.w < 24) return;
  // Drawn without a label, because the symbol and the title are centred as one group below.
  button(r, "", st.addHovered || st.addPressed, st.addPressed);
  const std::string& title = sidebar->addTitle;
  const float labelWidth = std::min(r.w - 34, textWidth(title, 12, true));
  // The group is the label plus 20 for the symbol and its gap. In a button at x = 10, 200 wide, a
  // label of 60 starts the group at 70, with the symbol at 70.5 and the text at 90.
  const float g = r.x + r.w / 2 - (labelWidth + 20) / 2;
  const float middle = r.y + r.h / 2;
  // The symbol is requested in device pixels: at a scale of 1.5, 19.5 rounds to 20.
  const int pixels = std::max(8, int(std::lround(13 * scale)));
  if (const nui::ImageStore::Entry* e = symbolImage("plus.circle.fill", kPrimary, pixels))
    drawImage(e, {g + 0.5f, middle - 6.5f, 13, 13}, 1);
  // The extra point keeps a title that just fits from being shortened by rounding.
  text(g + 20, middle + 0.5f, fitText(title, labelWidth + 1, 12, true), kPrimary, 12,
       NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, true);
  addControlNode("sb.add", title, r, nui::RoleButton, false, true);
}

void PMCtx::drawSidebarSectionHeader(const SidebarLayoutRow& row) {
  using namespace sidebar_detail;
  const PMNanoSidebarSection* sec = sidebarSection(row.section);
  // The index alone could name a different section after a new snapshot.
  if (!sec || sec->key != row.key) return;
  const nui::Rect& r = row.rect;
  const float countWidth = sec->countText.empty() ? 0 : textWidth(sec->countText, 10) + 8;
  // What the title may use after the symbol, the count and a reserve: a header 220 wide with a
  // count of 12 + 8 leaves 220 - 28 - 20 - 24 = 148.
  const std::string title = fitCaption(sec->title, std::max(0.0f, r.w - 28 - countWidth - 24));
  sectionHeader(r, title, sec->expanded, false, 28);
  drawSymbol(sec->symbol, r.x + 17, r.y + 19, 11, nui::accentColor());
  if (!sec->countText.empty())
    text(r.x + r.w - 8, r.y + 19, sec->countText, kSecondary, 10, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
}

void PMCtx::drawSidebarRow(const SidebarLayoutRow& row) {
  using namespace sidebar_detail;
  const PMNanoSidebarItem* item = sidebarItemFor(row);
  if (!item) return;
  const SidebarViewState& st = sidebarState;
  const nui::Rect& r = row.rect;
  const float middle = r.y + r.h / 2;
  // Handled before the hover plate, so notes never show one.
  if (item->kind == SidebarItemNote) {
    text(r.x, middle, fitText(item->title, r.w, 10), kWarning, 10, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    return;
  }
  // Zones carry their item's key, so hovering a badge or chevron lights the whole row. Matching by
  // key instead of index also keeps the plate on the same item after a new layout.
  if (st.hoverKind >= 0 && st.hoverKey == row.key) fillRoundedRect(r, 5, kHoverPlate);
  if (item->kind == SidebarItemLocation) {
    drawSidebarLocationRow(row, *item);
    return;
  }
  const NVGcolor accent = nui::accentColor();
  float textX = r.x + 6;
  if (item->kind == SidebarItemTree && item->expandable) {
    // The centre of the 14-point disclosure zone at the start of the row.
    drawDisclosureChevron(r.x + 7, middle, item->expanded);
    textX = r.x + 16;
  }
  // With a chevron the symbol is centred at 22 and the title starts at 33 from the row's left;
  // without one, at 12 and 23.
  drawSymbol(item->symbol, textX + 6, middle, 12, item->selected ? accent : kSecondary);
  textX += 17;
  const float trailing = item->detailText.empty() ? 0 : textWidth(item->detailText, 10) + 6;
  const bool bold = item->kind == SidebarItemPlain;
  const std::string title = fitText(item->title, std::max(0.0f, r.x + r.w - 6 - trailing - textX), 12, bold);
  text(textX, middle + 0.5f, title, item->selected ? accent : kPrimary, 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE,
       bold);
  if (!item->detailText.empty())
    text(r.x + r.w - 6, middle + 0.5f, item->detailText, kSecondary, 10, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
}

void PMCtx::drawSidebarLocationRow(const SidebarLayoutRow& row, const PMNanoSidebarItem& item) {
  using namespace sidebar_detail;
  const nui::Rect& r = row.rect;
  const float middle = r.y + r.h / 2;
  const NVGcolor accent = nui::accentColor();
  // The centre of the disclosure zone, which for a location lies left of the rectangle.
  if (item.expandable) drawDisclosureChevron(r.x - 7, middle, item.expanded);
  const nui::Rect tile{r.x + 8, middle - 14, kTileSize, kTileSize};
  // Each dim must be matched by an undim. The state is saved even when the item is not dimmed, so
  // that the restore always has its pair.
  auto dim = [&] {
    if (!vg) return;
    nvgSave(vg);
    if (item.dimmed) nvgGlobalAlpha(vg, kDimmedAlpha);
  };
  auto undim = [&] {
    if (vg) nvgRestore(vg);
  };
  dim();
  fillRoundedRect(tile, kTileRadius, kTileGround);
  const nui::ImageStore::Entry* image = sidebarImage(item.imageKey);
  if (!image) {
    drawSymbol(item.symbol, tile.x + tile.w / 2, tile.y + tile.h / 2, 11.76f,
               item.symbolAccent ? accent : kSecondary);
  } else if (item.imageFit) {
    // At least 1, so that an image without a size cannot cause a division by zero.
    const float w = float(std::max(1, image->width)), h = float(std::max(1, image->height));
    // The smaller ratio shows the whole image: 200 by 100 gives 0.14, drawn as 28 by 14 in the
    // middle of the tile.
    const float s = std::min(kTileSize / w, kTileSize / h);
    drawImage(image, {tile.x + tile.w / 2 - w * s / 2, tile.y + tile.h / 2 - h * s / 2, w * s, h * s}, 1);
  } else {
    drawImageCover(image, tile, kTileRadius);
  }
  if (!item.imageFit) strokeRoundedRect(tile, kTileRadius, nvgRGBAf(1, 1, 1, 0.12f), 1);
  undim();
  // Drawn between the two dimmed stretches, so the selection stays at full strength on a dimmed
  // item. The ring is 2 points outside the tile on each side, hence the radius 5.04 + 2.
  if (item.selected) strokeRoundedRect({r.x + 6, middle - 16, 32, 32}, 7.04f, accent, 2);
  dim();
  const SidebarTextLayout t = sidebarTextLayout(row, item);
  text(t.titleX, middle, t.title, item.selected ? accent : kPrimary, 13, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE,
       true);
  if (!t.second.empty())
    text(t.secondX, middle, t.second, kSecondary, 13, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE, true);
  if (t.detailX >= 0)
    text(t.detailX, middle + 0.5f, t.detail, kSecondary, 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  drawSidebarBadges(row, item);
  undim();
}

void PMCtx::drawSidebarBadges(const SidebarLayoutRow& row, const PMNanoSidebarItem& item) {
  using namespace sidebar_detail;
  const std::vector<SidebarLayoutRow>& rows = sidebarState.rows;
  // As in sidebarTextLayout, the zones are found from the row's address; a copy would get no
  // badges.
  if (!(&row >= rows.data() && &row < rows.data() + rows.size())) return;
  const size_t index = size_t(&row - rows.data());
  const size_t end = zonesEnd(rows, index);
  for (size_t j = index + 1; j < end; j++) {
    const SidebarLayoutRow& z = rows[j];
    if (z.kind != SidebarLayoutBadge) continue;
    const float cx = z.rect.x + z.rect.w / 2, cy = z.rect.y + z.rect.h / 2;
    if (z.badge == SidebarBadgeBusy) {
      drawBusyArc(cx, cy, 5, kSecondary);
    } else if (z.badge & SidebarBadgeOffline) {
      drawSymbol("externaldrive.badge.xmark", cx, cy, 13, kWarning);
    } else if (z.badge & SidebarBadgeDisk) {
      drawSymbol("externaldrive.fill", cx, cy, 13, kSecondary);
    } else if (z.badge == SidebarBadgePerson) {
      drawSymbol("person.crop.circle.badge.checkmark", cx, cy, 13, nui::accentColor());
    } else if (z.badge == SidebarBadgeCount) {
      fillRoundedRect({z.rect.x, cy - 8, z.rect.w, 16}, 4, scaledAlpha(kSecondary, 0.18f));
      text(cx, cy + 0.5f, item.countText, kSecondary, 9, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE, true);
    }
  }
}

void PMCtx::drawSidebarStatusStrip() {
  using namespace sidebar_detail;
  const nui::Rect& r = sidebarState.statusRect;
  const float middle = r.y + r.h / 2;
  hline(r.x, r.x + r.w, r.y, kDivider);
  drawBusyArc(r.x + 18, middle, 5, kSecondary);
  // 30 points on the left for the busy arc and 12 free on the right make up the 42.
  text(r.x + 30, middle + 0.5f, fitText(sidebar->status, r.w - 42, 11), kSecondary, 11,
       NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  addControlNode("sb.strip", sidebar->status, r, nui::RoleText, false, true);
}

void PMCtx::drawSidebarDropFeedback() {
  const SidebarViewState& st = sidebarState;
  const NVGcolor accent = nui::accentColor();
  // The highlight and the marker are independent and may both be shown.
  if (st.dropHighlight) {
    const nui::Rect& u = st.upperRect;
    const nui::Rect r{u.x + 2, u.y + 2, std::max(0.0f, u.w - 4), std::max(0.0f, u.h - 4)};
    fillRoundedRect(r, 8, sidebar_detail::scaledAlpha(accent, 0.12f));
    strokeRoundedRect(r, 8, sidebar_detail::scaledAlpha(accent, 0.9f), 2);
  }
  if (st.dropIndex >= 0) {
    const float y = sidebarDropMarkerY(st.dropIndex);
    const nui::Rect& list = st.listRect;
    // The list's clipping is already undone here, so a marker scrolled out of the list has to be
    // skipped by hand. The 2 points of tolerance admit the marker above a row that sits right at
    // the list's top.
    if (y >= list.y - 2 && y <= list.y + list.h + 2)
      fillRoundedRect({list.x + 8, y - 1.5f, list.w - 28, 3}, 1.5f, accent);
  }
}

void PMCtx::addSidebarRowNode(const SidebarLayoutRow& row) {
  // Badges get no node of their own.
  if (row.kind == SidebarLayoutBadge) return;
  nui::Node n;
  n.rect = row.rect;
  n.help = row.aux;
  if (row.kind == SidebarLayoutHeader) {
    const PMNanoSidebarSection* sec = sidebarSection(row.section);
    if (!sec || sec->key != row.key) return;
    n.role = nui::RoleButton;
    n.id = "sb.h." + row.key;
    n.name = sec->title;
    n.valueText = sec->countText;
    n.on = sec->expanded;
  } else {
    const PMNanoSidebarItem* item = sidebarItemFor(row);
    if (!item) return;
    if (row.kind == SidebarLayoutItem) {
      n.role = nui::RoleRow;
      n.id = "sb.r." + row.key;
      n.name = item->title + item->secondText;
      n.valueText = item->detailText;
      n.on = item->selected;
    } else {
      n.role = nui::RoleCheckbox;
      // The item and its disclosure share a key, so the prefix is what keeps their ids apart.
      n.id = "sb.d." + row.key;
      n.name = item->title;
      n.on = item->expanded;
    }
  }
  const nui::Rect& list = sidebarState.listRect;
  // Cuts the row to the list: a row from 90 to 122 in a list starting at 100 has a visible part 22
  // high from 100.
  const float top = std::max(row.rect.y, list.y), bottom = std::min(row.rect.y + row.rect.h, list.y + list.h);
  if (bottom > top && row.rect.w > 0) {
    n.visibleRect = {row.rect.x, top, row.rect.w, bottom - top};
    addNode(std::move(n));
  } else {
    nodes.push_back(std::move(n)); // scrolled out: no visible part
  }
}

} // namespace pm
