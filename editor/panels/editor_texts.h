// SPDX-License-Identifier: GPL-3.0-or-later
// The editor panels' text services: the lookup of English texts in the snapshot's strings map,
// the native develop sections, the UI state map, finding a slider row by section and name, the
// message line's expiry and the value field's parsing and commit. UI thread only.
#pragma once

#include "editor/editor_panel_table.h"
#include "nui/ctx.h"

#include <optional>
#include <string>

class NUIOverlayHost;

namespace pme {

class EdCtx;

using PanelRow = pm::editor::EditorPanelRow;

// A panel row laid out in the current frame.
struct Placed {
  const PanelRow* row = nullptr;
  nui::Rect rect;
};

// The text to show for an English key: the strings map's text, or the key when it maps to
// nothing or to the empty text.
std::string editorText(const EdCtx& ctx, const std::string& key);

// Whether the editor draws the develop section itself.
bool hasNativeSection(const std::string& section);

std::string rowTitle(const PanelRow& row);
pm::editor::EditorPanelOptions editorPanelOptions();

// The first slider of the section whose control id is name; null when none.
const PanelRow* findSliderRow(EdCtx& ctx, const std::string& section, const std::string& name);

// What a typed value reads as: "," taken as ".", spaces and tabs trimmed at both ends, a
// decimal number from the start (a leading "+" taken; no "inf", "nan" or hexadecimal). Nothing
// when no character parses or the number is not finite.
std::optional<double> parseTypedNumber(const std::string& text);

// The value field of a slider row: its rectangle, and what its commit does with a typed text.
nui::Rect valueFieldRect(const nui::Rect& row);
void commitValueFieldText(EdCtx& ctx, const PanelRow& row, const std::string& text);
// Opens the field over the row through the overlay host (nothing without one).
void openValueField(EdCtx& ctx, NUIOverlayHost* overlay, const Placed& placed);

// The message line at the frame time: clears it when it is older than 4 seconds; answers the
// message to draw (empty when none).
std::string currentMessage(EdCtx& ctx, double frameTime);

} // namespace pme
