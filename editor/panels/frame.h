// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's frame: its regions (title bar, viewer, masks strip, inspector and its grip, bottom
// bar), the title bar, and the bottom bar with Save, Cancel, the status texts and the message
// line. UI thread only.
#pragma once

#include "win/stage/api/stage_interfaces.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace pme {

class EdCtx;

struct FrameLayout {
  nui::Rect titleBar, bottomBar, viewer, masks, inspector, grip;
  float inspectorWidth = 0; // as laid out
};

// The regions of a W × H frame for the stored inspector width and the strip flag.
FrameLayout frameLayoutFor(float W, float H, float storedInspectorWidth, bool stripShown);
// Lays out the context's frame (its view size) into the panel state.
void editorFrameLayout(EdCtx& ctx);
const FrameLayout& frameLayout(EdCtx& ctx);
bool isOnInspectorGrip(EdCtx& ctx, float x, float y);
nui::Rect insetRect(const nui::Rect& r, float dx, float dy);

struct BottomButton {
  int64_t kind = 0; // 2 Save, 1 Cancel: the host's finish codes
  nui::Rect rect;
};

void drawTitleBar(EdCtx& ctx);
void layoutBottomButtons(EdCtx& ctx);
const std::vector<BottomButton>& bottomButtons(EdCtx& ctx);
void drawBottomBar(EdCtx& ctx);
std::optional<BottomButton> bottomButtonAt(EdCtx& ctx, float x, float y);

} // namespace pme
