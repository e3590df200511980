// SPDX-License-Identifier: GPL-3.0-or-later
// Overlay edit placement and popup item numbering.
#include "win/window/overlay_layout.h"

#include <algorithm>
#include <cmath>

namespace pm::stage {

// Computes where overlay edits go and translates popup items to numbered shell items and back. The
// numbering and the lookup share one id list, which the caller keeps while the menu is open.
EditPlacement placeEdit(nui::Rect rect, double scale) {
  EditPlacement p;
  const long fullHeight = std::lround(scale * rect.h);
  const long h = std::min(fullHeight, std::lround(kMaxEditHeightPoints * scale));
  p.x = static_cast<int>(std::lround(scale * rect.x));
  // Half the cut height goes above: a 30 point rectangle at scale 1 gets a 16 unit edit, moved
  // down by 7.
  p.y = static_cast<int>(std::lround(scale * rect.y) + (fullHeight - h) / 2);
  p.width = static_cast<int>(std::max(std::lround(scale * rect.w), 1L));
  p.height = static_cast<int>(std::max(h, 1L));
  return p;
}

nui::Rect fieldRect(nui::Rect rect) {
  // A width of 100 leaves 68; a width of 20 would go negative and becomes 1.
  return {rect.x + kFieldIconInset, rect.y, std::max(rect.w - kFieldIconInset - kFieldRightInset, 1.0f),
          rect.h};
}

std::vector<pm::app::MenuItem> shellMenuItems(const std::vector<PMMenuItem>& items,
                                              std::vector<std::string>& ids) {
  std::vector<pm::app::MenuItem> out;
  out.reserve(items.size());
  for (const PMMenuItem& item : items) {
    pm::app::MenuItem m;
    m.title = item.title;
    m.shortcut = item.shortcut;
    m.checked = item.checked;
    m.separator = item.separator;
    m.toolTip = item.text;
    if (!item.children.empty()) {
      // The recursion appends to the same list, so tags stay unique across levels.
      m.children = shellMenuItems(item.children, ids);
      m.enabled = item.enabled;
    } else if (item.separator) {
      m.enabled = true;
    } else if (item.enabled && !item.id.empty()) {
      ids.push_back(item.id);
      // The size after the push is the tag, so tag 1 is index 0 and 0 stays free for "nothing
      // chosen".
      m.tag = static_cast<int32_t>(ids.size());
      m.enabled = true;
    } else {
      m.enabled = false;
    }
    out.push_back(std::move(m));
  }
  return out;
}

std::string idOfTag(const std::vector<std::string>& ids, int32_t tag) {
  if (tag < 1 || static_cast<size_t>(tag) > ids.size()) return {};
  return ids[tag - 1];
}

} // namespace pm::stage
