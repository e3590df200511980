// SPDX-License-Identifier: GPL-3.0-or-later
// The filter panel below the sidebar's split: its per-frame layout into a hit list (Catalog list,
// people list, Filter groups), the lookups input uses, and its drawing and nodes.
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>

namespace pm {

namespace filter_panel_detail {

// kPersonPitch is kPersonHeight plus a gap of one between rows. kGroupGap follows the rows of an
// expanded group and so is not added to a collapsed one, while kSeparatorGap lies between two
// filter groups whatever their state.
constexpr float kHeaderHeight = 28, kButtonSize = 18;
constexpr float kRowHeight = 22, kGroupGap = 8, kSeparatorGap = 9;
constexpr float kPersonPitch = 33, kPersonHeight = 32;
constexpr float kScrollBarRoom = 12;

const NVGcolor kPrimary = nvgRGB(218, 221, 226);
const NVGcolor kSecondary = nvgRGB(146, 151, 160);
const NVGcolor kHoverPlate = nvgRGB(52, 57, 65);
const NVGcolor kDivider = nvgRGB(44, 48, 55);
const NVGcolor kWell = nvgRGB(16, 18, 21);

// Rects that do not overlap give zero width or height, never a negative one: spans 0..10 and
// 20..30 give left 20, right 10 and width 0. hasArea relies on this.
nui::Rect intersect(const nui::Rect& a, const nui::Rect& b) {
  const float l = std::max(a.x, b.x), t = std::max(a.y, b.y);
  const float r = std::min(a.x + a.w, b.x + b.w), btm = std::min(a.y + a.h, b.y + b.h);
  return {l, t, std::max(0.0f, r - l), std::max(0.0f, btm - t)};
}

bool hasArea(const nui::Rect& r) {
  return r.w > 0 && r.h > 0;
}

// The entry's part inside its clip, vertically; empty when none.
nui::Rect clippedVertically(const nui::Rect& r, const nui::Rect& clip) {
  // Only the top and height are trimmed; x and width pass through. A row at y 95, 22 high, in a
  // clip from 100 to 300 becomes top 100, height 17.
  const float top = std::max(r.y, clip.y), bottom = std::min(r.y + r.h, clip.y + clip.h);
  if (bottom <= top) return {};
  return {r.x, top, r.w, bottom - top};
}

FilterPanelHit hit(int32_t kind, int32_t group, int32_t row, nui::Rect rect, nui::Rect clip, std::string id,
                   std::string help = {}) {
  FilterPanelHit h;
  h.kind = kind;
  h.group = group;
  h.row = row;
  h.rect = rect;
  h.clip = clip;
  h.id = std::move(id);
  h.help = std::move(help);
  return h;
}

// A group's header and rows from y on; returns the y below them.
float addGroupEntries(std::vector<FilterPanelHit>& hits, const FilterPanelGroup& g, int32_t index, float x,
                      float y, float w, nui::Rect clip) {
  // Entries scrolled out of the clip are listed as well, since drawing still registers nodes for
  // them. An expanded group with three rows at y 100 has its header at 100, rows at 128, 150 and
  // 172, and returns 194 + 8 = 202.
  hits.push_back(hit(FilterHitGroupHeader, index, -1, {x, y, w, kHeaderHeight}, clip, g.id));
  y += kHeaderHeight;
  if (!g.expanded) return y;
  for (size_t r = 0; r < g.rows.size(); r++) {
    hits.push_back(hit(FilterHitRow, index, int32_t(r), {x + 24, y, std::max(w - 24 - 12, 0.0f), kRowHeight},
                       clip, g.rows[r].id));
    y += kRowHeight;
  }
  return y + kGroupGap;
}

// This has to equal the distance addGroupEntries advances, because the scroll limits come from it:
// three rows give 28 + 66 + 8 = 102. Change both together, or the last rows can't be scrolled into
// view or blank space follows them.
float groupHeight(const FilterPanelGroup& g) {
  return kHeaderHeight + (g.expanded ? float(g.rows.size()) * kRowHeight + kGroupGap : 0);
}

} // namespace filter_panel_detail

// Rebuilds every rect and the hit list from the snapshot, going down the frame with y as the
// running position. Drawing, hit tests and hover all read this result, so it has to run before
// them whenever the snapshot, the frame or an offset changes. Scroll offsets and the height
// override carry over from one layout to the next; the rest of the geometry is cleared first, so
// an early return leaves nothing to draw or hit.
void PMCtx::layoutFilterPanel() {
  using namespace filter_panel_detail;
  FilterPanelState& fs = filterState;
  fs.hits.clear();
  fs.separators.clear();
  fs.catalogHeaderRect = fs.catalogButtonRect = fs.filterHeaderRect = fs.filterButtonRect = {};
  fs.peopleViewport = fs.catalogViewport = fs.filterContent = fs.peopleEmptyRect = {};
  fs.peopleContentHeight = fs.filterContentHeight = fs.catalogContentHeight = 0;
  fs.renameField = {};
  fs.renameFieldShown = false;
  // -1 means that no Filter header was laid out; drawing skips the divider for negative values.
  fs.filterHeaderY = -1;
  fs.frame = sidebar ? sidebarState.lowerRect : nui::Rect{};
  if (!filterPanel || !hasArea(fs.frame)) return;
  const PMNanoFilterPanel& m = *filterPanel;
  const nui::Rect frame = fs.frame;
  const float x = frame.x, width = frame.w, bottom = frame.y + frame.h;
  float y = frame.y;

  fs.catalogHeaderRect = {x, y, width, kHeaderHeight};
  // 14 is half the header's height and 9 half the button's, which centres the button: it starts 5
  // below the top of the bar and ends 5 above its bottom.
  fs.catalogButtonRect = {x + width - 10 - kButtonSize, y + 14 - 9, kButtonSize, kButtonSize};
  // The bar goes in before its button. filterHitAt searches from the back, so the button wins
  // where the two overlap; the other way round, the bar would take its presses.
  fs.hits.push_back(hit(FilterHitCatalogHeader, -1, -1, fs.catalogHeaderRect, frame, {}));
  fs.hits.push_back(hit(FilterHitCatalogButton, -1, -1, fs.catalogButtonRect, frame, {}, m.catalogHelp));
  y += kHeaderHeight;

  if (m.catalogOpen) {
    // During a resize drag the override replaces the snapshot's height, so the list follows the
    // pointer without a new snapshot.
    const float peopleHeight = fs.peopleHeightOverride >= 0 ? fs.peopleHeightOverride : float(m.peopleHeight);
    // The last person has no gap below, hence the -1; the 8 is space at the end. Three people need
    // 99 - 1 + 8 = 106.
    const float peopleContent = float(m.people.size()) * kPersonPitch - 1 + 8;
    // Catalog list.
    const float content = groupHeight(m.catalogGroup);
    // Height the people section will take further down, needed now to size the catalog list above
    // it. Each case must match what that section adds to y: 28 for a lone header, 28 + 24 = 52
    // with the empty text, else the header plus the rounded viewport.
    float reserved = 0;
    if (m.showsPeople) {
      if (!m.peopleExpanded)
        reserved = kHeaderHeight;
      else if (m.people.empty())
        reserved = 52;
      else
        reserved = std::round(std::min(peopleContent, peopleHeight)) + kHeaderHeight;
    }
    // The 1 is the divider line and kHeaderHeight the Filter header, so that header keeps its
    // place at the bottom of the frame when there is room.
    float freeHeight = std::max(0.0f, bottom - y - reserved - 1 - kHeaderHeight);
    // An open Filter section leaves the catalog list at most half: with 600 left below the catalog
    // header and 28 reserved, 543 is free and the list may take 272.
    if (m.filterOpen) freeHeight = std::round(freeHeight * 0.5f);
    fs.catalogViewport = {x, y, width, std::min(freeHeight, content)};
    fs.catalogContentHeight = content;
    // Clamped on each layout, since a collapsed group or a taller frame can leave the old offset
    // beyond the new end.
    fs.catalogScroll = std::clamp(fs.catalogScroll, 0.0f, std::max(content - fs.catalogViewport.h, 0.0f));
    // Rows give up room for the scroll bar only when the list overflows; the half unit of slack
    // keeps a rounding difference from counting as overflow.
    const float w = content > fs.catalogViewport.h + 0.5f ? std::max(width - kScrollBarRoom, 0.0f) : width;
    // The index -1 marks the catalog group and is what filterGroupAt maps back to it. Entries
    // start above the viewport by the scroll offset, and the clip hides that part.
    addGroupEntries(fs.hits, m.catalogGroup, -1, x, y - fs.catalogScroll, w,
                    intersect(frame, fs.catalogViewport));
    y += fs.catalogViewport.h;

    // People list.
    if (m.showsPeople) {
      fs.hits.push_back(hit(FilterHitPeopleHeader, -1, -1, {x, y, width, kHeaderHeight}, frame, {}));
      y += kHeaderHeight;
      if (m.peopleExpanded && !m.people.empty()) {
        fs.peopleContentHeight = peopleContent;
        // The same rounded minimum as in the reserved height above; if they differed, the Filter
        // header would shift from the place kept for it.
        fs.peopleViewport = {x, y, width, std::round(std::min(peopleContent, peopleHeight))};
        fs.peopleScroll =
            std::clamp(fs.peopleScroll, 0.0f, std::max(peopleContent - fs.peopleViewport.h, 0.0f));
        const nui::Rect clip = intersect(frame, fs.peopleViewport);
        for (size_t i = 0; i < m.people.size(); i++) {
          const FilterPanelPerson& p = m.people[i];
          const nui::Rect r{x + 18, y - fs.peopleScroll + kPersonPitch * float(i),
                            std::max(width - 18 - 12, 0.0f), kPersonHeight};
          fs.hits.push_back(hit(FilterHitPerson, -1, int32_t(i), r, clip, p.id));
          if (!p.editing) continue;
          // Set even when the row is scrolled out. renameField then stays empty, which tells a row
          // being edited but out of view from no editing at all.
          fs.renameFieldShown = true;
          const float top = r.y + 5;
          // The field gets a place only when all 22 units of its height fit in the clip, so it
          // can't stick out over a neighbouring section.
          if (top >= clip.y && top + 22 <= clip.y + clip.h) {
            // These edges match the drawing of a person: the name starts 40 into the row, which
            // itself starts at 18, and the count ends 6 before the row's right edge. The field
            // stops 8 short of the count but stays at least 40 wide.
            const float left = x + 58, right = x + width - 18;
            const float countWidth = textWidth(p.count, 11);
            fs.renameField = {left, top, std::max(right - (countWidth + 8) - left, 40.0f), 22};
          }
        }
        y += fs.peopleViewport.h;
      } else if (m.peopleExpanded) {
        fs.peopleEmptyRect = {x + 24, y, std::max(width - 24, 0.0f), 16};
        y += 24;
      }
    }
  }

  fs.filterHeaderY = y;
  // The header starts one unit below filterHeaderY, leaving that unit to the divider.
  fs.filterHeaderRect = {x, y + 1, width, kHeaderHeight};
  fs.filterButtonRect = {x + width - 10 - kButtonSize, y + 1 + 14 - 9, kButtonSize, kButtonSize};
  fs.hits.push_back(hit(FilterHitFilterHeader, -1, -1, fs.filterHeaderRect, frame, {}));
  fs.hits.push_back(hit(FilterHitFilterButton, -1, -1, fs.filterButtonRect, frame, {}, m.filterHelp));
  y = y + 1 + kHeaderHeight;

  if (m.filterOpen) {
    fs.filterContent = {x, y, width, std::max(bottom - y, 0.0f)};
    // Sums what the loop below will walk, with 8 above and 8 below the groups. Two groups of 102
    // give 8 + 102 + 9 + 102 + 8 = 229. A change of spacing in the loop belongs here too.
    float content = 8;
    for (size_t i = 0; i < m.groups.size(); i++)
      content += (i > 0 ? kSeparatorGap : 0) + groupHeight(m.groups[i]);
    fs.filterContentHeight = content + 8;
    fs.filterScroll =
        std::clamp(fs.filterScroll, 0.0f, std::max(fs.filterContentHeight - fs.filterContent.h, 0.0f));
    const nui::Rect clip = intersect(frame, fs.filterContent);
    float gy = fs.filterContent.y + 8 - fs.filterScroll;
    for (size_t i = 0; i < m.groups.size(); i++) {
      if (i > 0) {
        // Half of kSeparatorGap, so the line runs midway between the groups.
        fs.separators.push_back(gy + 4.5f);
        gy += kSeparatorGap;
      }
      // Unlike the catalog list, these groups leave room for the scroll bar whether or not they
      // overflow, so their width does not change as groups open and close.
      gy = addGroupEntries(fs.hits, m.groups[i], int32_t(i), x, gy, std::max(width - kScrollBarRoom, 0.0f),
                           clip);
    }
  }
}

// Searches from the last entry back, so later entries lie on top. A point must be in both the rect
// and the clip, or rows scrolled under a header would still take presses. The pointer leads into
// the hit list and is good only until the next layout clears it.
const FilterPanelHit* PMCtx::filterHitAt(float x, float y) const {
  const FilterPanelState& fs = filterState;
  if (!filterPanel || !fs.frame.contains(x, y)) return nullptr;
  for (auto it = fs.hits.rbegin(); it != fs.hits.rend(); ++it)
    if (it->rect.contains(x, y) && it->clip.contains(x, y)) return &*it;
  return nullptr;
}

// -1 is the catalog group, but entries that belong to no group carry -1 too, so callers check the
// entry's kind first.
const FilterPanelGroup* PMCtx::filterGroupAt(int64_t index) const {
  if (!filterPanel) return nullptr;
  if (index == -1) return &filterPanel->catalogGroup;
  if (index < 0 || size_t(index) >= filterPanel->groups.size()) return nullptr;
  return &filterPanel->groups[size_t(index)];
}

// The row index alone is not enough: if the snapshot was replaced after the layout, the index may
// now name another row. The id must match as well; otherwise the result is null and the caller
// skips the entry.
const FilterPanelRow* PMCtx::filterRowFor(const FilterPanelHit& h) const {
  const FilterPanelGroup* g = filterGroupAt(h.group);
  if (!g || h.row < 0 || size_t(h.row) >= g->rows.size()) return nullptr;
  const FilterPanelRow& row = g->rows[size_t(h.row)];
  return row.id == h.id ? &row : nullptr;
}

const FilterPanelPerson* PMCtx::filterPersonFor(const FilterPanelHit& h) const {
  if (!filterPanel || h.row < 0 || size_t(h.row) >= filterPanel->people.size()) return nullptr;
  const FilterPanelPerson& p = filterPanel->people[size_t(h.row)];
  return p.id == h.id ? &p : nullptr;
}

const nui::ImageStore::Entry* PMCtx::faceImage(const std::string& key) {
  if (key.empty()) return nullptr;
  if (const nui::ImageStore::Entry* e = images.find(key)) return e;
  // Each missing name is queued once. Without the two sets, every frame drawn before the picture
  // arrives would ask for it again.
  if (!failedImages.count(key) && !requestedImages.count(key)) {
    requestedImages.insert(key);
    filterState.requestedImages.push_back(key);
  }
  return nullptr;
}

// ---- Drawing --------------------------------------------------------------------------------

namespace filter_panel_detail {

// The node an entry registers, drawn or not (group headers, rows and people only).
bool entryNode(PMCtx& c, const FilterPanelHit& h, nui::Node& n) {
  n.rect = h.rect;
  if (h.kind == FilterHitGroupHeader) {
    const FilterPanelGroup* g = c.filterGroupAt(h.group);
    if (!g || g->id != h.id) return false;
    n.role = nui::RoleButton;
    // filterPanelPressNode takes these ids apart again: a five-character prefix whose fourth
    // character gives the kind, then the entry's own id. Change the format in both places.
    n.id = "fp.g." + h.id;
    n.name = g->title;
    n.on = g->expanded;
    return true;
  }
  if (h.kind == FilterHitRow) {
    const FilterPanelRow* r = c.filterRowFor(h);
    if (!r) return false;
    n.role = nui::RoleCheckbox;
    n.id = "fp.r." + h.id;
    n.name = r->title;
    n.valueText = r->count;
    n.on = r->checked;
    return true;
  }
  if (h.kind == FilterHitPerson) {
    const FilterPanelPerson* p = c.filterPersonFor(h);
    if (!p) return false;
    n.role = nui::RoleRow;
    n.id = "fp.p." + h.id;
    n.name = p->name;
    n.valueText = p->count;
    n.on = p->selected;
    return true;
  }
  return false;
}

} // namespace filter_panel_detail

void PMCtx::addHiddenFilterNode(const FilterPanelHit& h) {
  nui::Node n;
  if (filter_panel_detail::entryNode(*this, h, n)) addNode(std::move(n)); // the frame gives its visible part
}

// Walks the hit list from the last layout, draws each entry and registers its node. Clipping calls
// are skipped without a renderer context, but nodes are still added. Rows and people are looked up
// again by index and id, so entries that no longer match the snapshot are left out.
void PMCtx::drawFilterPanel() {
  using namespace filter_panel_detail;
  FilterPanelState& fs = filterState;
  if (!filterPanel || !hasArea(fs.frame)) return;
  const PMNanoFilterPanel& m = *filterPanel;
  const nui::Rect& frame = fs.frame;
  const NVGcolor accent = nui::accentColor();
  if (vg) {
    nvgSave(vg);
    nvgIntersectScissor(vg, frame.x, frame.y, frame.w, frame.h);
  }
  for (const FilterPanelHit& h : fs.hits) {
    const bool listed = h.kind == FilterHitGroupHeader || h.kind == FilterHitRow || h.kind == FilterHitPerson;
    // Entries wholly outside their clip get a node but no drawing. Their faces are not asked for
    // either, because faceImage is called only while drawing a person.
    if (listed && (h.rect.y + h.rect.h <= h.clip.y || h.rect.y >= h.clip.y + h.clip.h)) {
      addHiddenFilterNode(h);
      continue;
    }
    if (vg) {
      // Paired with the nvgRestore at the end of the loop body. The cases below leave with break
      // for that reason; a return or continue would let this clip leak into later entries.
      nvgSave(vg);
      if (listed) nvgIntersectScissor(vg, h.clip.x, h.clip.y, h.clip.w, h.clip.h);
    }
    // Kind and id are both compared, since section headers and their buttons all have empty ids.
    const bool hovered = h.kind == fs.hoverKind && h.id == fs.hoverId;
    const float cy = h.rect.y + h.rect.h / 2, right = h.rect.x + h.rect.w;
    nui::Node node;
    switch (h.kind) {
    case FilterHitCatalogButton:
    case FilterHitFilterButton: {
      // The button's entry draws its whole bar, in order: background, title, then the button on
      // top.
      const bool catalog = h.kind == FilterHitCatalogButton;
      const nui::Rect bar = catalog ? fs.catalogHeaderRect : fs.filterHeaderRect;
      const std::string& title = catalog ? m.catalogTitle : m.filterTitle;
      const bool open = catalog ? m.catalogOpen : m.filterOpen;
      const std::string id = catalog ? "fp.cb" : "fp.fb";
      fillRect(bar, nvgRGBAf(1, 1, 1, 0.035f));
      hline(bar.x, bar.x + bar.w, bar.y + bar.h - 1, kDivider);
      // The title runs from 10 inside the bar to 8 before the button. In a bar 200 wide the button
      // starts at 172, which leaves 154.
      const float allowed = std::max(h.rect.x - 8 - (bar.x + 10), 0.0f);
      caption(bar.x + 10, bar.y + bar.h / 2, fitCaption(title, allowed));
      NVGcolor symbol = open ? kSecondary : kPrimary;
      // pressedKind lasts until release, so the plate stays while the pointer is dragged off the
      // pressed button.
      if (hovered || fs.pressedKind == h.kind) {
        fillRoundedRect(h.rect, 3, kWell);
        symbol = kPrimary;
      }
      drawSymbol("line.3.horizontal.decrease", h.rect.x + h.rect.w / 2, cy, 14, symbol);
      addControlNode(id + ".title", title, {bar.x + 10, bar.y, allowed, bar.h}, nui::RoleText, false, true);
      nui::Node b;
      b.role = nui::RoleButton;
      b.id = id;
      b.name = title;
      b.help = h.help;
      b.rect = h.rect;
      b.on = open;
      addNode(std::move(b));
      break;
    }
    case FilterHitGroupHeader: {
      const FilterPanelGroup* g = filterGroupAt(h.group);
      if (!g || g->id != h.id) break;
      disclosureHeader(h.rect, fitCaption(g->title, std::max(h.rect.w - 24 - 8, 0.0f)), g->expanded, hovered,
                       10);
      break;
    }
    case FilterHitPeopleHeader: {
      const float countWidth = m.peopleCount.empty() ? 0 : textWidth(m.peopleCount, 11) + 8;
      const std::string title = fitCaption(m.peopleTitle, std::max(h.rect.w - 24 - 12 - countWidth, 0.0f));
      disclosureHeader(h.rect, title, m.peopleExpanded, hovered, 10);
      if (!m.peopleCount.empty())
        text(right - 12, cy + 0.5f, m.peopleCount, kSecondary, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      nui::Node b;
      b.role = nui::RoleButton;
      b.id = "fp.ph";
      // Nodes carry the full title; only the drawn text is shortened to fit.
      b.name = m.peopleTitle;
      b.valueText = m.peopleCount;
      b.on = m.peopleExpanded;
      b.rect = h.rect;
      addNode(std::move(b));
      break;
    }
    case FilterHitRow: {
      const FilterPanelRow* r = filterRowFor(h);
      if (!r) break;
      checkbox({h.rect.x, cy - 6, 12, 12}, r->checked, hovered);
      // The count follows the title directly instead of sitting at the right edge. Its width is
      // taken off before the title is shortened, so a long title can't push it out: a row 164 wide
      // with a count 20 wide leaves 164 - 18 - 26 = 120.
      const float countWidth = r->count.empty() ? 0 : textWidth(r->count, 11) + 6;
      const std::string title = fitText(r->title, std::max(right - (h.rect.x + 18) - countWidth, 0.0f), 12);
      text(h.rect.x + 18, cy + 0.5f, title, kPrimary, 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      if (!r->count.empty())
        text(h.rect.x + 18 + textWidth(title, 12) + 6, cy + 0.5f, r->count, kSecondary, 11,
             NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      break;
    }
    case FilterHitPerson: {
      const FilterPanelPerson* p = filterPersonFor(h);
      if (!p) break;
      if (hovered && !p->editing) fillRoundedRect(h.rect, 5, kHoverPlate);
      // A square of 26 with radius 13 is a circle; it ends 32 into the row, 8 before the name.
      const nui::Rect box{h.rect.x + 6, cy - 13, 26, 26};
      fillRoundedRect(box, 13, nvgRGBAf(0, 0, 0, 0.28f));
      // Until the picture is in the store this returns null, having queued the request, and the
      // symbol stands in for it.
      if (const nui::ImageStore::Entry* face = faceImage(p->faceKey))
        drawImageCover(face, box, 13);
      else
        drawSymbol("person.fill", box.x + 13, box.y + 13, 12, kSecondary);
      if (p->selected)
        strokeRoundedRect(box, 13, accent, 2);
      else
        strokeRoundedRect(box, 13, nvgRGBAf(1, 1, 1, 0.12f), 1);
      const float countWidth = p->count.empty() ? 0 : textWidth(p->count, 11);
      // The host's text field covers the name, so only the count is drawn, right-aligned in the
      // space that layout kept free beside renameField.
      if (p->editing) {
        text(right - 6, cy + 0.5f, p->count, kSecondary, 11, NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      } else {
        const NVGcolor colour = p->selected ? accent : (p->emphasised ? kPrimary : kSecondary);
        const std::string name =
            fitText(p->name, std::max(right - 6 - countWidth - 6 - (h.rect.x + 40), 0.0f), 12);
        text(h.rect.x + 40, cy + 0.5f, name, colour, 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
        if (!p->count.empty())
          text(h.rect.x + 40 + textWidth(name, 12) + 6, cy + 0.5f, p->count, kSecondary, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      }
      break;
    }
    default:
      break; // the header bars are drawn by their buttons
    }
    if (listed && entryNode(*this, h, node)) {
      // The node keeps its full rect for position and adds the part inside the clip for a row cut
      // by the viewport's edge.
      node.visibleRect = clippedVertically(h.rect, h.clip);
      addNode(std::move(node));
    }
    if (vg) nvgRestore(vg);
  }
  if (hasArea(fs.peopleEmptyRect)) {
    const nui::Rect& r = fs.peopleEmptyRect;
    text(r.x, r.y + r.h / 2, fitText(m.peopleEmptyText, r.w - 8, 11),
         nvgRGBAf(146 / 255.0f, 151 / 255.0f, 160 / 255.0f, 0.7f), 11, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    addControlNode("fp.empty", m.peopleEmptyText, r, nui::RoleText, false, true);
  }
  if (fs.filterHeaderY >= 0) hline(frame.x, frame.x + frame.w, fs.filterHeaderY, kDivider);
  if (hasArea(fs.filterContent)) {
    const nui::Rect& c = fs.filterContent;
    // Separators are not hit entries and have no clip of their own, so they need this one to keep
    // off the header when scrolled.
    if (vg) {
      nvgSave(vg);
      nvgIntersectScissor(vg, c.x, c.y, c.w, c.h);
    }
    for (float sy : fs.separators) hline(c.x, c.x + c.w - 12, std::round(sy), kDivider);
    if (vg) nvgRestore(vg);
  }
  // Ends the frame's clip before the scroll bars are drawn.
  if (vg) nvgRestore(vg);
  // Each bar gets the address of the offset and time that filterPanelScroll also writes; the next
  // layout clamps the offset again.
  if (hasArea(fs.peopleViewport))
    scrollbar(fs.peopleViewport, fs.peopleContentHeight, fs.peopleViewport.h, &fs.peopleScroll,
              &fs.peopleScrollTime);
  if (hasArea(fs.filterContent))
    scrollbar(fs.filterContent, fs.filterContentHeight, fs.filterContent.h, &fs.filterScroll,
              &fs.filterScrollTime);
  if (hasArea(fs.catalogViewport))
    scrollbar(fs.catalogViewport, fs.catalogContentHeight, fs.catalogViewport.h, &fs.catalogScroll,
              &fs.catalogScrollTime);
}

} // namespace pm
