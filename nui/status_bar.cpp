// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's status bar: a notice at the left, a message in the centre, a plain text
// and a badge button at the right, laid out into numbered items every frame.
#include "nui/window_stage.h"

#include <algorithm>

namespace pm {

// Builds the bar's items from chrome's texts, then paints them and publishes a node for each.
// Layout has to run before drawing and with the same chrome, since drawing takes its rectangles
// from statusBarItems and its texts from chrome. Space is handed out from the edges: badge and
// plain text move the right limit inwards, the notice moves the left one, and the message gets
// what remains around the centre.
void PMCtx::layoutStatusBar() {
  statusBarItems.clear();
  const nui::Rect& b = layout.statusBar;
  const PMNanoChrome& ch = *chrome;
  float right = b.x + b.w - 10, left = b.x + 10;
  if (!ch.badgeText.empty()) {
    // The dot adds 11, its diameter of 6 and a gap of 5, which drawStatusBar skips again before
    // the text.
    const float t = textWidth(ch.badgeText, 11) + (ch.badgeDot ? 11 : 0);
    statusBarItems.push_back({BarBadge, {right - t - 6, b.y + 3, t + 12, b.h - 6}});
    right = right - t - 6;
  }
  if (!ch.rightText.empty()) {
    const float t = textWidth(ch.rightText, 11);
    statusBarItems.push_back({BarRightText, {right - 8 - t, b.y, t, b.h}});
    right = right - 8 - t;
  }
  if (!ch.noticeText.empty()) {
    // The notice takes at most 45 % of the bar and keeps 20 clear of the items at the right.
    const float limit = std::max(std::min(b.w * 0.45f, right - 20 - left), 0.0f);
    const float width = std::min(limit, textWidth(ch.noticeText, 11) + 12);
    // 12 of the width is padding, so a notice with 4 or less for its text is dropped.
    if (width > 16) {
      statusBarItems.push_back({BarNotice, {left - 6, b.y + 3, width, b.h - 6}});
      left += width;
    }
  }
  if (!ch.messageText.empty()) {
    const float centre = b.x + b.w / 2;
    // The message stays centred on the bar, so the tighter side decides. With the centre at 500,
    // left at 210 and right at 890, the sides are 290 and 380, and the room is 2 × 290 - 24 = 556.
    const float room = std::max(std::min(centre - left, right - 10 - centre) * 2 - 24, 0.0f);
    const float width = std::min(textWidth(ch.messageText, 13), room);
    if (width > 8) statusBarItems.push_back({BarMessage, {centre - width / 2, b.y, width, b.h}});
  }
}

void PMCtx::drawStatusBar() {
  const NVGcolor plate = nvgRGB(52, 57, 65), primary = nvgRGB(218, 221, 226),
                 secondary = nvgRGB(146, 151, 160);
  const int leftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
  const nui::Rect& b = layout.statusBar;
  const PMNanoChrome& ch = *chrome;
  fillRect(b, nvgRGB(30, 33, 38));
  hline(b.x, b.x + b.w, b.y, nvgRGB(44, 48, 55));
  const float ty = b.y + b.h / 2 + 0.5f;
  for (const BarItem& item : statusBarItems) {
    const nui::Rect& r = item.rect;
    const bool highlighted = isBarItemActive(item.number);
    switch (item.number) {
    case BarMessage:
      text(r.x + r.w / 2, ty, fitText(ch.messageText, r.w + 1, 13), secondary, 13,
           NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
      addBarItemNode(item, nui::RoleText, ch.messageText, {}, ch.messageHelp, false, true);
      break;
    case BarBadge: {
      if (highlighted) fillRoundedRect(r, 3, plate);
      float x = r.x + 6;
      if (ch.badgeDot) {
        if (vg) {
          nvgBeginPath(vg);
          nvgCircle(vg, x + 3, b.y + b.h / 2, 3);
          nvgFillColor(vg, nui::accentColor());
          nvgFill(vg);
        }
        x += 11;
      }
      text(x, ty, ch.badgeText, ch.badgeBright ? primary : secondary, 11, leftMiddle);
      addBarItemNode(item, nui::RoleButton, ch.badgeLabel, ch.badgeText, {}, false, true);
      break;
    }
    case BarRightText:
      text(r.x, ty, ch.rightText, secondary, 11, leftMiddle);
      addBarItemNode(item, nui::RoleText, ch.rightText, {}, ch.rightHelp, false, true);
      break;
    case BarNotice:
      // The highlight plate marks something that can be clicked, so a plain notice gets none.
      if (ch.noticeClickable && highlighted) fillRoundedRect(r, 3, plate);
      text(r.x + 6, ty, fitText(ch.noticeText, r.w - 12, 11),
           ch.noticeWarning ? nvgRGB(255, 159, 10) : nui::accentColor(), 11, leftMiddle);
      addBarItemNode(item, ch.noticeClickable ? nui::RoleButton : nui::RoleText, ch.noticeText, {},
                     ch.noticeHelp, false, true);
      break;
    default:
      break;
    }
  }
}

} // namespace pm
