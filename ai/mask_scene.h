// SPDX-License-Identifier: GPL-3.0-or-later
// Scene masks ("sky" and the groups "water", "vegetation", "architecture", "ground") from the
// panoptic segmentation model: per query class probabilities and a mask, combined per pixel into
// a best class, of which the kind's classes are kept. Same contract as ai/mask_compute.h.
#pragma once

#include "ai/mask_compute.h"

#include <string>

namespace pm::ai {

// The panoptic model's class labels (250; 183 to 249 are "LABEL_<index>").
inline constexpr int kPanopticClassCount = 250;
const char* VXAIPanopticLabel(int index);

// Lower-cased, and "a-b" shown as "a (b)" when the first "-" is neither first nor last.
std::string VXAIPanopticLabelName(const std::string& label);

// Whether a display form belongs to kind: for "sky", "sky" itself or one beginning "sky-" or
// "sky "; otherwise one of the kind's scene classes, byte for byte.
bool VXAIPanopticLabelMatches(const std::string& kind, const std::string& displayForm);

std::shared_ptr<JWMaskBitmap> VXAIMaskScene(const std::string& kind, const JWMaskBitmap& frame,
                                            const VXAIModel& model, std::string& tag, std::string& error);

} // namespace pm::ai
