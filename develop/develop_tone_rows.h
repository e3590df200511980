// SPDX-License-Identifier: GPL-3.0-or-later
// The linear tone stages (white balance and exposure through contrast) over planar rows: a
// Highway kernel with run-time target dispatch beside its scalar reference.
#pragma once

#include <cstddef>
#include <cstdint>

#include "develop/develop_effect_inputs.h"

namespace pm::develop {

// Runs white balance and exposure, shadows, highlights, whites, blacks, dehaze and contrast on n
// pixels held as three planes, in place. The local maps are not read (callers with `uLocOn` take
// the per-pixel kernel).
void linearToneRowsScalar(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n);
// The same on the best compiled SIMD target of this CPU; within one half-float step of the scalar.
void linearToneRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n);
// The Highway target (HWY_AVX3, …) that linearToneRows runs on now.
int64_t linearToneRowsTarget();

} // namespace pm::develop
