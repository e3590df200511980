// SPDX-License-Identifier: GPL-3.0-or-later
// The colour mixer's hue ring: a dot per colour band on a hue disc, the band chosen by a press on
// the ring, its nodes, and the chosen band kept in the UI state map ("mixerColor"). UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <string>

namespace pme {

class EdCtx;

int32_t mixerBand(EdCtx& ctx); // "mixerColor" clamped to 0..7
std::string mixerBandName(int32_t band);
float mixerRingHeight(); // 140
// The centre of band b's dot for a ring row.
void mixerDotCentre(const nui::Rect& row, int32_t band, float& x, float& y);

void drawMixerRing(EdCtx& ctx, const Placed& row);
void addMixerBandNodes(EdCtx& ctx, const Placed& row, const nui::Rect& visible);
// Always true: the press is taken, though one beyond 66 points of the centre changes nothing.
bool mixerRingPress(EdCtx& ctx, const Placed& row, float x, float y);
// The pure colour of a hue in degrees (saturation and value 1), any angle.
NVGcolor hueColour(float degrees, float alpha = 1);

} // namespace pme
