// SPDX-License-Identifier: GPL-3.0-or-later
// The develop kernel's detail signals: sharpening, texture and clarity measured on the source's
// luma around the pixel (applied later among the encoded looks). Scalar reference.
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/develop_vec.h"

namespace pm::develop {

// One tap of the source's luma at q (white-balanced, no exposure, ^(1/2.2)); a tap whose footprint
// leaves the picture (alpha below 0.999) returns ec, so no contrast is measured at the border.
float sharpTap(const DevelopInputs& in, Vec2f q, float ec);
// 0.25·ec + 0.45·(inner ring mean at rc) + 0.30·(outer ring mean at 2rc).
float ringMean(const DevelopInputs& in, Vec2f p, float rc, float ec);
// (correction, centre luma) of the sharpening.
Vec2f sharpenSignal(const DevelopInputs& in, Vec2f p);
// (correction, ec) of texture and clarity.
Vec2f presenceSignal(const DevelopInputs& in, Vec2f p, float ec);
// The whole detail signal of a pixel: (0, 0) when sharpening, texture and clarity rest.
Vec2f detailSignal(const DevelopInputs& in, Vec2f p);

} // namespace pm::develop
