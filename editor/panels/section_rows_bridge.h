// SPDX-License-Identifier: GPL-3.0-or-later
// What the curve, wheel, ring and crop rows read of the develop rows: the photo gate's quiet
// form, a section's switch, the stored choices, the curves' points and the split switch.
// UI thread only.
#pragma once

#include "editor/panels/editor_texts.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pme {

class EdCtx;

bool photoReady(const EdCtx& ctx);
bool sectionEnabled(EdCtx& ctx, const std::string& section);
int32_t storedChoice(EdCtx& ctx, const std::string& name);
void setStoredChoice(EdCtx& ctx, const std::string& name, int32_t value);
int32_t gradeView(EdCtx& ctx);
std::vector<float> curvePoints(EdCtx& ctx, int32_t channel);
bool pointsAreIdentity(const std::vector<float>& points);
bool curveSplit(EdCtx& ctx);
void setCurveSplit(EdCtx& ctx, bool split);
nui::Rect sectionResetRect(const nui::Rect& r);

} // namespace pme
