// SPDX-License-Identifier: GPL-3.0-or-later
// The crop page's rows: the aspect chips, Constrain and Swap Aspect, Reset Crop and the
// STRAIGHTEN group label; their drawing, nodes, presses and presses by id, the chip, swap and
// reset operations, and the aspect ratio a RAF file's header stores. UI thread only, except
// rafAspectRatio, which any thread may call.
#pragma once

#include "editor/panels/editor_texts.h"

#include <string>

namespace pme {

class EdCtx;

struct CropRowLayout {
  nui::Rect box, label, swap, reset;
};

inline constexpr int32_t kCropChipCount = 21;

bool isCropRow(const PanelRow& row);
float cropRowHeight(const PanelRow& row); // 214 the chips, 30 the others
CropRowLayout cropRowLayout(const nui::Rect& row);
nui::Rect cropChipRect(const nui::Rect& row, int32_t index);
// The chip's English title ("Used by Camera", "Original", "Custom", "1:1", ...); empty outside 0..20.
std::string cropChipTitle(int32_t index);

void drawCropRow(EdCtx& ctx, const Placed& row);
void drawStraightenLabel(EdCtx& ctx, const Placed& row);
void addCropRowNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);
// Always true: a press on a crop row is taken.
bool cropRowMouseDown(EdCtx& ctx, const Placed& row, float x, float y);
std::string cropRowHoverKey(EdCtx& ctx, const Placed& row, float x, float y);
// The automation press: "chip#N", "constrain", "swap", "resetCrop", "level"; false otherwise.
bool pressCropControl(EdCtx& ctx, const std::string& name);

void applyCropChip(EdCtx& ctx, int32_t index);
void swapCropAspect(EdCtx& ctx);
void resetCrop(EdCtx& ctx);
// The develop's crop is the whole frame and its angle below 0.005 degrees.
bool cropIsReset(EdCtx& ctx);

// The width : height ratio in a RAF file's header directory (tag 0x0115), 0 when there is none or
// the file cannot be read. Anything but a regular file is refused without waiting.
float rafAspectRatio(const std::string& path);

} // namespace pme
