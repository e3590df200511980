// SPDX-License-Identifier: GPL-3.0-or-later
// The colour a colour-range mask samples at a point of the photo: the mean of the 3 × 3 source
// pixels around it, from the range picture the editor's mask tools install (a sampler installed
// here replaces it, for tests). Any thread.
#pragma once

#include <functional>

namespace pme {

// (x, y as fractions of the photo; out: three values) → false when there is no colour there.
using MaskColorSampler = std::function<bool(float x, float y, float out[3])>;

// Installs the sampler (empty: back to the range picture).
void setMaskColorSampler(MaskColorSampler sampler);

// The colour at (x, y); false (out untouched) without a picture.
bool sampleMaskColor(float x, float y, float out[3]);

} // namespace pme
