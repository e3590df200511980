// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's keys: type-select first, then the delegate, then paging, opening, viewing and the
// arrows; a key no one took may start a new type-select.
#include "browser/grid/grid_view.h"

#include <unicode/uchar.h>

namespace grid_keys_detail {

// Key codes of the stage's key events.
constexpr uint16_t kKeyReturn = 36;
constexpr uint16_t kKeyBackspace = 51;
constexpr uint16_t kKeySpace = 49;
constexpr uint16_t kKeyEnter = 76; // keypad
constexpr uint16_t kKeyHome = 115;
constexpr uint16_t kKeyPageUp = 116;
constexpr uint16_t kKeyEnd = 119;
constexpr uint16_t kKeyPageDown = 121;
constexpr uint16_t kKeyLeft = 123;
constexpr uint16_t kKeyRight = 124;
constexpr uint16_t kKeyDown = 125;
constexpr uint16_t kKeyUp = 126;

// Control, Alt and the unused second control bit: a key with any of them is a shortcut, not text.
constexpr uint64_t kCombinationMask = pmg::kFlagCommand | pmg::kFlagAlt | pmg::kFlagControlSecond;

// Whether text begins with a letter (surrogate pairs decoded).
bool startsWithLetter(const std::u16string& text) {
  if (text.empty()) return false;
  UChar32 c = text[0];
  if (U16_IS_LEAD(text[0]) && text.size() > 1 && U16_IS_TRAIL(text[1]))
    c = U16_GET_SUPPLEMENTARY(text[0], text[1]);
  return u_isalpha(c) != 0;
}

} // namespace grid_keys_detail

std::u16string PMNanoGridView::keyEventText(const NUIKeyEvent& event) {
  if (event.modifierFlags & grid_keys_detail::kCombinationMask) return {};
  const std::u16string& text = event.characters;
  if (text.empty() || text.size() > 4) return {};
  for (const char16_t u : text)
    if (u < 32 || u == 127 || (u >= 0xF700 && u <= 0xF8FF)) return {}; // control and function keys
  return text;
}

bool PMNanoGridView::typeSelectKey(const NUIKeyEvent& event, bool force) {
  const bool active = isTypeSelectActive(event.timeMs);
  if (!active && !force) return false;
  // Backspace ends a running search here and goes no further: passed on, it would move the photo
  // the typing just selected to the trash.
  if (active && event.keyCode == grid_keys_detail::kKeyBackspace) {
    resetTypeSelect();
    return true;
  }
  const std::u16string text = keyEventText(event);
  if (text.empty()) {
    if (active) resetTypeSelect();
    return false;
  }
  // A new search starts with a letter; a running one takes digits and spaces too.
  if (!active && !grid_keys_detail::startsWithLetter(text)) return false;
  return typeSelect(text, event.timeMs);
}

bool PMNanoGridView::keyDown(const NUIKeyEvent& event) {
  using namespace grid_keys_detail;
  noteInteraction();
  if (typeSelectKey(event, false)) return true;
  if (delegate_ && delegate_->gridView_handleKeyDown(this, event)) return true;

  const uint64_t flags = event.modifierFlags;
  const bool shift = (flags & pmg::kFlagShift) != 0;
  if (!(flags & kCombinationMask)) {
    switch (event.keyCode) {
    case kKeyHome:
      scrollToStart(true);
      return true;
    case kKeyPageUp:
      pageBy(-1, shift);
      return true;
    case kKeyEnd:
      scrollToEnd(true);
      return true;
    case kKeyPageDown:
      pageBy(1, shift);
      return true;
    default:
      break;
    }
  }

  switch (event.keyCode) {
  case kKeyReturn:
  case kKeyEnter:
  case kKeySpace: {
    const JWGridItem* current = selectedItem();
    if (!current || !delegate_) return true;
    const JWGridItem item = *current; // the delegate may replace the list
    if (event.keyCode == kKeySpace && !item.isFolder)
      delegate_->gridView_showInViewer(this, item);
    else
      delegate_->gridView_openItem_flags(this, item, flags);
    return true;
  }
  case kKeyLeft:
    moveSelectionBy(-1, 0);
    return true;
  case kKeyRight:
    moveSelectionBy(1, 0);
    return true;
  case kKeyDown:
    moveSelectionBy(0, 1);
    return true;
  case kKeyUp:
    moveSelectionBy(0, -1);
    return true;
  default:
    return typeSelectKey(event, true);
  }
}
