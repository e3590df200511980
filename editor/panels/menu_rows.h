// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tab's six menu rows (OpenFX, source, decoding colour space, working space, output,
// lens corrections): their test, drawing, hover key, control nodes, presses and presses by id.
// The menus themselves are the host's. UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <string>

namespace pme {

class EdCtx;

bool isMenuRow(const PanelRow& row);
void drawMenuRow(EdCtx& ctx, const Placed& item);
void addMenuRowNodes(EdCtx& ctx, const Placed& item, const nui::Rect& visible);
std::string menuRowHoverKey(const Placed& item, float px, float py);
// Always true: a press on a menu row is consumed.
bool clickMenuRow(EdCtx& ctx, const Placed& item, float px, float py);
// rest: what follows "editor.develop." + section + "."; false when no laid-out menu row matches.
bool pressMenuRow(EdCtx& ctx, const std::string& rest);
int32_t outputIndex(EdCtx& ctx);
void chooseOutput(EdCtx& ctx, const PanelRow& row, int32_t index);
bool isPartHovered(EdCtx& ctx, const PanelRow& row, const std::string& part);
void dimRow(EdCtx& ctx, const PanelRow& row, bool ready);

} // namespace pme
