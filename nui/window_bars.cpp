// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's top bar (navigation and title) and tool bar (view options, size slider,
// count, search field frame, More): laid out into numbered items every frame, drawn, and given
// one accessibility node each.
#include "nui/window_stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace pm {

namespace window_bars_detail {

// Lays out the window's two bars as lists of numbered rectangles, then draws them and describes
// them to accessibility from those same lists. The layout methods refill the lists from the
// current chrome and measured text widths; the drawing methods walk them, look up labels by item
// number and pass nodes to addBarItemNode. Layout must therefore run before drawing and with the
// same chrome. The tool bar also carries decisions across in showLabels and showSkipped, so both
// steps agree on the compact look.
const NVGcolor kBarFill = nvgRGB(30, 33, 38);
const NVGcolor kDivider = nvgRGB(44, 48, 55);
const NVGcolor kPrimary = nvgRGB(218, 221, 226);
const NVGcolor kSecondary = nvgRGB(146, 151, 160);
const NVGcolor kDisabled = nvgRGB(92, 97, 106);
const NVGcolor kWell = nvgRGB(16, 18, 21);
const NVGcolor kOutline = nvgRGB(58, 63, 72);
// "✦", shown before a marked title.
const char* const kTitleMark = "\xE2\x9C\xA6";
constexpr int kLeftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;

// Includes the 8-point gap before the text, and is 0 without text so that no gap is reserved.
// drawTopBar uses the same font size and gap.
float busyWidth(PMCtx& c, const PMNanoChrome& ch) {
  return ch.busyText.empty() ? 0 : c.textWidth(ch.busyText, 11) + 8;
}

// The 5 is the gap between mark and title; drawTopBar advances by the same amount.
float markWidth(PMCtx& c, const PMNanoChrome& ch) {
  return ch.titleMark ? c.textWidth(kTitleMark, 11) + 5 : 0;
}

} // namespace window_bars_detail

// The three navigation buttons are placed whatever the width. The title item is left out when
// there is no title or too little room for it.
void PMCtx::layoutTopBar() {
  using namespace window_bars_detail;
  topBarItems.clear();
  const nui::Rect& b = layout.topBar;
  const float cy = b.y + b.h / 2;
  const float inset = topBarInset;
  topBarItems.push_back({BarBack, {inset + 12, cy - 12, 28, 24}});
  topBarItems.push_back({BarForward, {inset + 44, cy - 12, 28, 24}});
  topBarItems.push_back({BarUp, {inset + 80, cy - 12, 28, 24}});
  // Right edge of the Up button: it starts at 80 and is 28 wide.
  navEnd = inset + 108;
  const PMNanoChrome& ch = *chrome;
  if (ch.title.empty()) return;
  const float right = b.x + b.w - 12, left = navEnd + 12;
  const float busy = busyWidth(*this, ch), mark = markWidth(*this, ch);
  // Mark and busy text are taken off first, so only the title itself gets cut when space is short.
  const float room = right - left - busy - mark;
  if (!(room > 8)) return;
  const float width = std::min(room, textWidth(ch.title, 13, true)) + mark + busy;
  // Centred in the whole bar, then pushed clear of the edges. In an 800-point bar at x 0 with no
  // inset, a 100-point title starts at 350. At 300 points the room is 168; a longer title is cut
  // to that and would start at 66, but the last step moves it to 120, past the buttons. The width
  // never exceeds right - left, so that step cannot push it over the right edge.
  float x0 = b.x + b.w / 2 - width / 2;
  x0 = std::min(x0, right - width);
  x0 = std::max(x0, left);
  topBarItems.push_back({BarTitle, {x0, b.y, width, b.h}});
}

// Draws what layoutTopBar stored. A disabled button keeps its node, marked as not enabled, but
// gets no hover plate and stays in the disabled colour even when highlighted.
void PMCtx::drawTopBar() {
  using namespace window_bars_detail;
  const nui::Rect& b = layout.topBar;
  const PMNanoChrome& ch = *chrome;
  fillRect(b, kBarFill);
  hline(b.x, b.x + b.w, b.y + b.h - 1, kDivider);
  const float cy = b.y + b.h / 2;
  for (const BarItem& item : topBarItems) {
    const nui::Rect& r = item.rect;
    const bool highlighted = isBarItemActive(item.number);
    if (item.number == BarBack || item.number == BarForward || item.number == BarUp) {
      const bool enabled = item.number == BarBack      ? ch.canGoBack
                           : item.number == BarForward ? ch.canGoForward
                                                       : ch.canGoUp;
      if (highlighted && enabled) drawHoverPlate(r, false, true);
      // The sign is what drawChevron expects: negative for back, positive for forward, zero for
      // up.
      const int direction = item.number == BarBack ? -1 : (item.number == BarForward ? 1 : 0);
      const NVGcolor colour = !enabled ? kDisabled : (highlighted ? kPrimary : kSecondary);
      drawChevron(r.x + r.w / 2, r.y + r.h / 2, 10, direction, colour);
      if (item.number == BarForward) {
        // Snapped to whole device pixels so the thin line stays sharp: at scale 2, 76.3 becomes
        // 76.5. With no inset it stands at 76, midway between Forward's end at 72 and Up's start
        // at 80.
        const float x = std::round((r.x + r.w + 4) * scale) / scale;
        vline(x, cy - 8, cy + 8, kDivider);
      }
      const std::string& label =
          item.number == BarBack ? ch.backLabel : (item.number == BarForward ? ch.forwardLabel : ch.upLabel);
      addBarItemNode(item, nui::RoleButton, label, {}, item.number == BarUp ? ch.upHelp : std::string(),
                     false, enabled);
    } else if (item.number == BarTitle) {
      float x = r.x;
      const float ty = cy + 0.5f;
      if (ch.titleMark) {
        text(x, ty, kTitleMark, nui::accentColor(), 11, kLeftMiddle);
        x += textWidth(kTitleMark, 11) + 5;
      }
      const float busy = busyWidth(*this, ch);
      // Half a point of slack: the layout measured this very width, and rounding must not cut it.
      const std::string fitted = fitText(ch.title, r.x + r.w - x - busy + 0.5f, 13, true);
      text(x, ty, fitted, kPrimary, 13, kLeftMiddle, true);
      // The busy text follows the fitted title, not the item's right edge, so it stays next to a
      // title that was shortened.
      if (busy > 0) text(x + textWidth(fitted, 13, true) + 8, ty, ch.busyText, kSecondary, 11, kLeftMiddle);
      // The node gets the full title even when the drawn one is cut.
      addBarItemNode(item, nui::RoleText, ch.title, ch.busyText, ch.subtitle, false, true);
    }
  }
}

float PMCtx::countWidth(bool withSkipped) {
  const PMNanoChrome& ch = *chrome;
  float w = ch.countText.empty() ? 0 : textWidth(ch.countText, 12);
  if (withSkipped && !ch.skippedText.empty()) w += textWidth(ch.skippedText, 12) + 4;
  return w;
}

// Width of the left-hand controls for one combination of optional parts, with a gap of 8 after
// each. The bar's outer margins are not included. Without labels, slider or count, the sort button
// needs 36, and the subfolders box and group button add 62, giving 98. These sums must follow the
// sizes used in layoutToolBar, or items will run into the search field.
float PMCtx::toolBarWidthNeeded(bool withSkipped, bool withSlider, bool withLabels, bool withCount) {
  const PMNanoChrome& ch = *chrome;
  auto popup = [&](const std::string& label) { return withLabels ? textWidth(label, 12) + 34 : 28.0f; };
  float need = popup(ch.sortLabel) + 8;
  if (ch.showsSubfoldersToggle) {
    const float check = withLabels ? textWidth(ch.subfoldersLabel, 12) + 20 : 18.0f;
    need += check + 8 + popup(ch.groupLabel) + 8;
  }
  if (withSlider) need += 122 + 8;
  if (withCount) need += countWidth(withSkipped) + 8;
  return need;
}

// Fits the controls between the left margin and the search field, which is anchored at the right
// beside the More button. Everything is cleared before the early return, so a collapsed header
// leaves no old rectangles to draw or hit.
void PMCtx::layoutToolBar() {
  toolBarItems.clear();
  searchFieldRect = {};
  sliderRect = {};
  searchChipRects.clear();
  const nui::Rect& b = layout.centreHeader;
  if (b.w < 1 || b.h < 1) return;
  const PMNanoChrome& ch = *chrome;
  const float cy = b.y + b.h / 2;
  toolBarItems.push_back({BarMore, {b.x + b.w - 16 - 28, cy - 12, 28, 24}});
  // An unset or negative width means 180; the result is held between 120 and 320.
  float s = ch.searchFieldWidth > 0 ? float(ch.searchFieldWidth) : 180.0f;
  s = std::clamp(s, 120.0f, 320.0f);
  // The check box and the two pop-ups are laid out whatever the width: in a narrow centre the
  // field gives up width (down to its minimum) rather than lie over them.
  const float leftmost = toolBarWidthNeeded(false, false, false, false);
  // The 34 is the More button's 28 plus a gap of 6. In a 320-point header a field of 180 leaves
  // 66; the compact controls need 98 with the subfolders toggle, so the field shrinks by 32 to
  // 148.
  const float room = (b.x + b.w - 16 - 34 - s - 8) - (b.x + 16);
  if (room < leftmost) s = std::max(120.0f, s - (leftmost - room));
  searchFieldRect = {b.x + b.w - 16 - 34 - s, cy - 14, s, 28};
  const float available = (searchFieldRect.x - 8) - (b.x + 16);

  // Parts are given up in a fixed order: skipped text, slider, labels, count. Each test builds on
  // the results before it. If everything needs 600, and 540 without the skipped text, then at 450
  // the slider goes too, leaving 410, and the labels stay. Reordering these lines changes what
  // disappears first.
  showSkipped = available >= toolBarWidthNeeded(true, true, true, true);
  const bool sliderShown = available >= toolBarWidthNeeded(showSkipped, true, true, true);
  showLabels = available >= toolBarWidthNeeded(showSkipped, sliderShown, true, true);
  const bool countShown = available >= toolBarWidthNeeded(showSkipped, sliderShown, showLabels, true);

  // Must give the same widths as the popup helper in toolBarWidthNeeded.
  auto popupWidth = [&](const std::string& label) { return showLabels ? textWidth(label, 12) + 34 : 28.0f; };
  const float popupHeight = showLabels ? 22 : 24;
  float x = b.x + 16;
  if (ch.showsSubfoldersToggle) {
    const float check = showLabels ? textWidth(ch.subfoldersLabel, 12) + 20 : 18.0f;
    toolBarItems.push_back({BarSubfolders, {x, cy - 11, check, 22}});
    x += check + 8;
    const float group = popupWidth(ch.groupLabel);
    toolBarItems.push_back({BarGroup, {x, cy - popupHeight / 2, group, popupHeight}});
    x += group + 8;
  }
  const float sort = popupWidth(ch.sortLabel);
  toolBarItems.push_back({BarSort, {x, cy - popupHeight / 2, sort, popupHeight}});
  x += sort + 8;
  if (sliderShown) {
    toolBarItems.push_back({BarSize, {x, cy - 12, 122, 24}});
    // The first 22 points of the item hold the photo icon; the track takes the other 100.
    // thumbnailSizeAt maps pointer positions against this rectangle.
    sliderRect = {x + 22, cy - 12, 100, 24};
    x += 130;
  }
  if (countShown) {
    const float count = countWidth(showSkipped);
    if (count > 0) toolBarItems.push_back({BarCount, {x, cy - 12, count, 24}});
    x += count + 10;
  }
  // The chips, as many as fit whole before the field.
  std::vector<std::string> chips;
  // The note has to come first: drawToolBar takes rectangle 0 for it whenever there is a note.
  if (!ch.searchNote.empty()) chips.push_back(ch.searchNote);
  chips.insert(chips.end(), ch.searchChips.begin(), ch.searchChips.end());
  for (const std::string& chip : chips) {
    const float w = textWidth(chip, 11) + 14;
    // Stops at the first chip that does not fit, even if a later one is shorter, so rectangle
    // numbers keep matching chip numbers.
    if (x + w > searchFieldRect.x - 8) break;
    searchChipRects.push_back({x, cy - 10, w, 20});
    x += w + 6;
  }
}

// Draws the items, the chips and the search field's frame with its icon.
void PMCtx::drawToolBar() {
  using namespace window_bars_detail;
  const nui::Rect& b = layout.centreHeader;
  if (b.w < 1 || b.h < 1) return;
  const PMNanoChrome& ch = *chrome;
  fillRect(b, kBarFill);
  hline(b.x, b.x + b.w, b.y + b.h - 1, kDivider);
  const float ty = b.y + b.h / 2 + 0.5f;
  for (const BarItem& item : toolBarItems) {
    const nui::Rect& r = item.rect;
    const float mx = r.x + r.w / 2, my = r.y + r.h / 2;
    const bool highlighted = isBarItemActive(item.number);
    switch (item.number) {
    case BarSubfolders:
      checkbox({r.x, my - 7, 14, 14}, ch.showSubfolders, highlighted);
      // The compact look drops only the drawn text; the node below still carries the label.
      if (showLabels)
        text(r.x + 20, ty, ch.subfoldersLabel, highlighted ? kPrimary : kSecondary, 12, kLeftMiddle);
      addBarItemNode(item, nui::RoleCheckbox, ch.subfoldersLabel, {}, ch.subfoldersHelp, ch.showSubfolders,
                     true);
      break;
    case BarGroup:
    case BarSort: {
      const bool group = item.number == BarGroup;
      // Only grouping has an "on" look; the sort button never takes the accent.
      const bool on = group && ch.groupingOn;
      const std::string& label = group ? ch.groupLabel : ch.sortLabel;
      if (showLabels) {
        activePopupButton(r, label, on, highlighted);
      } else {
        drawHoverPlate(r, on, highlighted);
        icon(group ? nui::IconGridThin : nui::IconFunnel, mx, my, 13,
             on ? nui::accentColor() : (highlighted ? kPrimary : kSecondary));
      }
      addBarItemNode(item, nui::RolePopup, label, group ? ch.groupValue : ch.sortValue,
                     group ? ch.groupHelp : std::string(), false, true);
      break;
    }
    case BarSize: {
      icon(nui::IconPhotos, r.x + 8, my, 12, kSecondary);
      // While dragging, the live value is shown instead of the chrome's, so the knob and the
      // spoken number follow the pointer.
      const float value = sliderDragging ? sliderLiveValue : float(ch.thumbnailSize);
      slider(sliderRect, value, kThumbnailMin, kThumbnailMax, sliderDragging, highlighted);
      char shown[32];
      std::snprintf(shown, sizeof shown, "%d", int(std::lround(value)));
      addBarItemNode(item, nui::RoleSlider, ch.sizeLabel, shown, {}, false, true);
      break;
    }
    case BarMore:
      drawHoverPlate(r, false, highlighted);
      icon(nui::IconMore, mx, my, 14, highlighted ? kPrimary : kSecondary);
      addBarItemNode(item, nui::RoleMenuButton, ch.moreLabel, {}, {}, false, true);
      break;
    case BarCount: {
      text(r.x, ty, ch.countText, ch.countHighlighted ? nui::accentColor() : kSecondary, 12, kLeftMiddle);
      const bool skipped = showSkipped && !ch.skippedText.empty();
      if (skipped)
        text(r.x + textWidth(ch.countText, 12) + 4, ty, ch.skippedText, kSecondary, 12, kLeftMiddle);
      const std::string label =
          skipped && !ch.countText.empty() ? ch.countText + " " + ch.skippedText : ch.countText;
      addBarItemNode(item, nui::RoleText, label, {}, ch.countHelp, false, true);
      break;
    }
    default:
      break;
    }
  }
  for (size_t i = 0; i < searchChipRects.size(); ++i) {
    const nui::Rect& r = searchChipRects[i];
    const bool note = i == 0 && !ch.searchNote.empty();
    // With a note, rectangle 0 is the note and rectangle 1 is chip 0; without one the numbers are
    // equal. The index stays in range because layoutToolBar made the rectangles from the same
    // lists.
    const size_t chipIndex = note || ch.searchNote.empty() ? i : i - 1;
    const std::string& label = note ? ch.searchNote : ch.searchChips[chipIndex];
    const NVGcolor tint = note ? nvgRGB(236, 150, 60) : nui::accentColor();
    fillRoundedRect(r, r.h / 2, kWell);
    strokeRoundedRect(r, r.h / 2, tint, 1);
    text(r.x + 7, ty, label, note ? tint : kPrimary, 11, kLeftMiddle);
    addBarItemNode({BarChipBase + int64_t(i), r}, nui::RoleText, label, {}, {}, false, true);
  }
  const nui::Rect& f = searchFieldRect;
  if (f.w > 0 && f.h > 0) {
    fillRoundedRect(f, 6, kWell);
    strokeRoundedRect(f, 6, kOutline, 1);
    // Asked for in device pixels, 26 at scale 2 and never below 8. If no image comes back, the
    // field is drawn without its icon.
    const int pixels = std::max(8, int(std::lround(scale * 13)));
    if (const nui::ImageStore::Entry* e = symbolImage("magnifyingglass", kSecondary, pixels))
      drawImage(e, {f.x + 5.5f, f.y + f.h / 2 - 6.5f, 13, 13}, 1);
  }
}

// The id depends on the item number alone, so a control keeps its identity from frame to frame
// while its rectangle moves.
void PMCtx::addBarItemNode(const BarItem& item, int32_t role, const std::string& label,
                           const std::string& value, const std::string& help, bool checked, bool enabled) {
  nui::Node n;
  n.role = role;
  n.id = "pm." + std::to_string(item.number);
  n.name = label;
  n.valueText = value;
  n.help = help;
  n.rect = item.rect;
  n.on = checked;
  n.enabled = enabled;
  if (role == nui::RoleSlider) {
    // Has to make the same choice as drawToolBar, or the number would differ from the text shown.
    n.value = sliderDragging ? sliderLiveValue : float(chrome->thumbnailSize);
    n.minimum = kThumbnailMin;
    n.maximum = kThumbnailMax;
    n.step = kThumbnailStep;
  }
  addNode(std::move(n));
}

} // namespace pm
