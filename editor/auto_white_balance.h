// SPDX-License-Identifier: GPL-3.0-or-later
// Auto white balance: the open photo rendered with a neutral develop at 512 pixels on a serial
// queue of its own, the colour of its neutral greys estimated from the linear pixels (a
// chromaticity histogram of the brighter pixels weighted towards neutral, refined twice around its
// peak; the plain mean when too few pixels are usable), and that estimate turned into Temperature
// and Tint values in the colour space where the develop's white-balance gains act.
//
// The measuring functions are pure and run on any thread; the controller's slot and its
// completion run on the UI thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::model {
class SerialQueue;
}

namespace pm::editor {

// The neutral's colour relative to green (g is 1) and how many samples stand behind it.
struct NeutralEstimate {
  double rg = 1, g = 1, bg = 1;
  int32_t count = 0;
};

// Temperature and Tint, whole numbers in -100..100.
struct WhiteBalanceResult {
  double temperature = 0, tint = 0;
};

using LinearRgb = std::array<float, 3>;

// The colour space a develop's nodes work in (rows of the node colour-space and transfer tables);
// the develop's Temperature and Tint gains multiply its channels. 0, 0 is the working space.
struct WorkingSpace {
  int32_t colorSpace = 0, gamma = 0;
};

// The value at the rounded position (n - 1) × q of the sorted values; 0 for none.
double quantile(std::vector<double> values, double q);
// The neutral of linear RGB samples; nothing with too few usable ones (why, when given, says which
// check failed, with its numbers).
std::optional<NeutralEstimate> estimateNeutral(const std::vector<LinearRgb>& samples,
                                               std::string* why = nullptr);
// The slider values that make the neutral grey when the gains act on the channels given; nothing
// when a channel is not above 0.0001.
std::optional<WhiteBalanceResult> whiteBalanceFromNeutral(double r, double g, double b);
// The space the develop of the photo works in, as its render decides it.
WorkingSpace workingSpaceOf(const std::string& path, const ns::Dict& develop);
// A neutral of working linear RGB (Rec. 709 primaries) in the channels of the space, at the level
// of a mid grey; the neutral itself in the working space, or when the space is no RGB.
std::array<double, 3> neutralInSpace(double r, double g, double b, const WorkingSpace& space);
// The measurement of 8-bit sRGB RGBA pixels (rows of width × 4 bytes; alpha ignored), as slider
// values of a develop working in the space; nothing when the picture gives no neutral, with why
// (which checks failed, with their numbers) when asked.
std::optional<WhiteBalanceResult> measurePixels(const uint8_t* pixels, size_t count, int64_t width,
                                                int64_t height, const WorkingSpace& space = {},
                                                std::string* why = nullptr);
// The job: the photo rendered with the measuring develop, then measured for a develop working in
// the measuring develop's space. Logs a failed render and why a picture gave no neutral.
std::optional<WhiteBalanceResult> measureNeutral(const std::string& path, const ns::Dict& develop);
// The measuring develop of a photo whose committed develop is given: an empty sidecar's develop
// with the photo's source, colour space, container and node colour space.
ns::Dict measuringDevelop(const ns::Dict& committed);

// The queue "plovermark.editor.auto-wb", made on first use.
pm::model::SerialQueue& autoWhiteBalanceQueue();
// At exit: drops what waits and awaits a running measurement.
void stopAutoWhiteBalanceQueue();

} // namespace pm::editor
