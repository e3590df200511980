// SPDX-License-Identifier: GPL-3.0-or-later
// What the controller's mask operations share: the table of mask kinds of the add menu, and the
// small menu and number helpers of the add menu, the mask menu, the mask panel and the spot menus.
// No state; UI thread (the preference reader reads the settings).
#pragma once

#include "win/stage/api/stage_view.h"

#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace pm::model {
class SerialQueue;
}

namespace pm::editor::detail {

// The queue of AI mask computations ("plovermark.editor.ai-masks"): made on first use, stopped at
// the editor's shutdown, never destroyed. One job at a time, in posting order.
pm::model::SerialQueue& aiMasksQueue();

// One entry of the add menu, in menu order. Titles and undo names are English, translated at use.
struct MaskKindRow {
  const char* title;
  const char* kind; // "add:" + kind is the menu item's id
  const char* undoName;
  bool separatorBefore;
  bool needsAI; // the mask is computed by the AI mask service
};
extern const std::array<MaskKindRow, 19> kMaskKinds;

// (text before the first ":", text after it); without ":" the whole id and "".
std::pair<std::string, std::string> splitMenuId(const std::string& id);
// The number after a menu id's ":" read as a decimal text; 0 when it is missing or no number.
double menuIdNumber(const std::string& numberText);
// An item titled title with one child per value (title value + suffix, id prefix + ":" + value),
// the child within 0.001 of current checked. The parent has no id.
PMMenuItem makeNumberSubmenu(const std::string& title, const std::vector<int64_t>& values, double current,
                             const std::string& suffix, const std::string& prefix);
// The preference as a number when it is set, else fallback.
double preferenceNumberOr(const std::string& key, double fallback);
// from, from + step, ... while not above to (step > 0; none otherwise).
std::vector<int64_t> intRange(int64_t from, int64_t to, int64_t step);
double valueOr(const std::map<std::string, double>& values, const std::string& key, double fallback);

} // namespace pm::editor::detail
