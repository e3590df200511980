// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's chrome with every bar item shown, as the frame benchmarks draw it.
#pragma once

#include "nui/window_stage.h"

#include <memory>

namespace pm::bench {

inline std::shared_ptr<PMNanoChrome> everyBarItem() {
  auto ch = std::make_shared<PMNanoChrome>();
  ch->canGoBack = ch->canGoUp = true;
  ch->title = "Holiday 2025";
  ch->busyText = "Updating\xE2\x80\xA6";
  ch->titleMark = true;
  ch->groupingOn = true;
  ch->countText = "1234 / 2000 images";
  ch->skippedText = "\xC2\xB7 3 skipped";
  ch->messageText = "Copied 3 files";
  ch->badgeText = "2";
  ch->badgeDot = true;
  ch->rightText = "Cache: 12 in queue";
  ch->noticeText = "Disk not connected";
  ch->noticeWarning = true;
  return ch;
}

} // namespace pm::bench
