// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's right-hand panel: its header with the masks toggle, the strip of pages (Develop,
// Crop, Presets, Metadata), the scrolling content and the develop sections laid out in it, which
// sections are collapsed, the section shortcuts and the preset amount preference. UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"
#include "win/stage/api/stage_interfaces.h"

#include <set>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

int32_t inspectorTab(EdCtx& ctx); // as shown: 1 while the crop page is open
nui::Rect inspectorContentRect(EdCtx& ctx);
nui::Rect inspectorTabsRect(EdCtx& ctx);
nui::Rect masksToggleRect(EdCtx& ctx);

// The visible develop (or crop-page) entries and their rectangles.
std::vector<Placed> sectionLayout(EdCtx& ctx);
// Whether the tabs show their titles (each fits a quarter of the strip) or icons.
bool inspectorTabsShowTitles(EdCtx& ctx);

void drawInspector(EdCtx& ctx);
bool inspectorMouseDown(EdCtx& ctx, float x, float y, int clicks);
void inspectorMouseMoved(EdCtx& ctx, float x, float y);
bool inspectorScrollWheel(EdCtx& ctx, float x, float y, float dy);
void clampInspectorScroll(EdCtx& ctx);

// "NanoEditorInspectorOpen": sections stored as false (or 0) start collapsed.
void loadClosedSections(std::set<std::string>& closed);
void toggleSection(EdCtx& ctx, const std::string& section);
bool jumpToSection(EdCtx& ctx, const std::string& key);
std::string sectionShortcut(const std::string& section);

// "NanoEditorPresetAmount", read once: 0..100, 100 when missing or not a number.
float& presetAmount(EdCtx& ctx);
const PanelRow& presetAmountItem();
int32_t leadingResetRows(EdCtx& ctx);

} // namespace pme
