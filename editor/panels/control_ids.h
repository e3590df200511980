// SPDX-License-Identifier: GPL-3.0-or-later
// Control ids of the editor's stage: splitting a develop id into section and key, reading the
// number of a numbered id, and pressing or setting a control by its id as automation does.
// UI thread only.
#pragma once

#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pme {

class EdCtx;

struct DevelopId {
  std::string section;
  std::string key; // after "."; starting with "#" when cut at a "#"; empty for the section alone
};

// Nothing unless the id begins with "editor.develop.".
std::optional<DevelopId> splitDevelopId(std::string_view id);

// The number at the start of text: leading blanks, an optional sign, then digits (0 without
// any; what follows is ignored). Saturates at the 64-bit limits.
int64_t leadingNumber(std::string_view text);

// What a press by id may reach beyond the panels: the stage's finish, menus and masks panel.
struct PressTargets {
  std::function<void(NUIPoint)> popUpZoomMenu;
  std::function<void(float x, float y)> masksPanelPress; // a press of the masks panel
  std::function<void(float x, float y)> inspectorPress;  // a one-click press of the inspector
  std::function<nui::Rect()> maskAddButtonRect;
  std::function<nui::Rect()> masksToggleRect;
  std::function<nui::Rect()> tabStripRect;
  std::function<void(const std::string& section)> toggleSectionOpen;
  std::function<void()> redraw;
};

// Presses the control named by id; true when the id was handled.
bool pressControlById(EdCtx& ctx, const std::string& id, const PressTargets& targets);

// Sets a slider ("slider." row) or a colour wheel ("wheel#" zone "." component) by id; a value
// that is not finite changes nothing.
void setControlValueById(EdCtx& ctx, double value, const std::string& id,
                         const std::function<void()>& redraw);

} // namespace pme
