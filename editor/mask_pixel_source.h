// SPDX-License-Identifier: GPL-3.0-or-later
// The colour a colour-range mask samples at a point of the photo: the mean of the 3 × 3 source
// pixels around it, from the pixel source the editor's mask tools install. Until they are built
// the sampler is a stand-in that answers no ("stand-in: pme::sampleMaskColor", once). Any thread.
#pragma once

#include <functional>

namespace pme {

// (x, y as fractions of the photo; out: three values) → false when there is no colour there.
using MaskColorSampler = std::function<bool(float x, float y, float out[3])>;

// Installs the sampler (empty: back to the stand-in).
void setMaskColorSampler(MaskColorSampler sampler);

// The colour at (x, y) through the installed sampler; false (out untouched) without one.
bool sampleMaskColor(float x, float y, float out[3]);

} // namespace pme
