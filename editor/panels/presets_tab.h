// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's Presets tab: the Reset row and the actions button, the preset Amount slider, and
// the scrolling list of sections whose presets show as tiles with a preview of the preset on the
// open photo. Its layout and hit tests, drawing, hover preview, pointer input, scrolling and the
// "editor.presets." ids. Every change goes to the host's preset slots; the rows come ready-made in
// the snapshot. UI thread only.
#pragma once

#include "editor/editor_snapshot.h"
#include "nui/ctx.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

// The tab's own state in the context. The scroll offset, content height and hover key are the
// inspector's; the asked and failed preview keys are the context's picture sets.
struct PresetsTabState {
  std::string hoverPreviewId;                   // the preset the host previews; empty when none
  double hoverLeaveTime = -1;                   // when the pointer left the tab's area; -1 while not leaving
  std::map<std::string, std::string> lastShown; // preset id → the preview key last drawn for it
};
PresetsTabState& presetsTab(EdCtx& ctx);

// One laid-out entry of the list, in list coordinates (0 at the list's top, before scrolling).
struct PresetListItem {
  int32_t row = -1; // index into the snapshot's preset rows
  nui::Rect rect;
  bool header = false;
};

// The list's items for list rectangle L: headers span L, tiles four to a line with 10 points of
// margin; control rows are skipped. The content height is the list's height plus 8.
std::vector<PresetListItem> layoutPresetList(const std::vector<PMEditorPresetRow>& rows, const nui::Rect& L,
                                             float* contentHeight);

// The fixed parts of the tab for its content rectangle R.
struct PresetsGeometry {
  int32_t controlRows = 0;
  nui::Rect amountRow, amountTrack, list;
  nui::Rect controlRow(int32_t i) const;
  nui::Rect leftButton(int32_t i) const;
  nui::Rect rightButton(int32_t i) const;
  nui::Rect R;
};
PresetsGeometry presetsGeometry(EdCtx& ctx, const nui::Rect& R);

// A tile's favourite star box.
nui::Rect presetStarBox(const nui::Rect& tile);

// The list entry under a view point: its row (-1 for none), its rectangle in view coordinates and
// whether it is a header.
PresetListItem presetAt(EdCtx& ctx, const nui::Rect& R, float x, float y);

// Lays the list out for R, stores the content height and keeps the scroll offset within range.
void clampPresetScroll(EdCtx& ctx, const nui::Rect& R);

void drawPresetsTab(EdCtx& ctx, const nui::Rect& R);
void presetsHover(EdCtx& ctx, const nui::Rect& R, float x, float y);
bool presetsPointerDown(EdCtx& ctx, const nui::Rect& R, float x, float y, int32_t clicks);
void presetsDrag(EdCtx& ctx, const nui::Rect& R, float x);
void presetsPointerUp(EdCtx& ctx);
bool presetContextMenu(EdCtx& ctx, const nui::Rect& R, float x, float y);
void scrollPresets(EdCtx& ctx, const nui::Rect& R, float dy);
// An id after "editor.presets.": "reset", "menu", "section#" + key, "preset#" + row.
bool pressPresetControl(EdCtx& ctx, const std::string& rest);
// The hover preview's start, hold and end, run at the start of every draw of the tab.
void updatePresetHover(EdCtx& ctx, const nui::Rect& R);
// Ends a running hover preview (the host is told once).
void endPresetHover(EdCtx& ctx);
// A new photo: forgets the previews shown and asked for, and the hover preview, without telling
// the host. Failed keys stay failed.
void dropPresetPreviews(EdCtx& ctx);

// The preset's name wrapped into at most two caption lines within width (size-10 text).
std::vector<std::string> presetCaptionLines(EdCtx& ctx, const std::string& name, float width);

} // namespace pme
