// SPDX-License-Identifier: GPL-3.0-or-later
// The vector kernel of the dithered 8-bit conversion (develop_mask_child.h), one row at a time.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::develop {

// Dithers the leading pixels of a row of `count` RGBA half pixels that fill whole vectors on this
// CPU's best target and returns how many it did; the caller dithers the rest. `cells` holds the
// row's 64 threshold cells of four floats, column 0 first: the R, G and B thresholds and 255 for
// alpha (which makes alpha 255 whatever it was). Equal bit for bit to the scalar conversion.
int32_t ditherRowVectors(const uint16_t* halves, int32_t count, const float* cells, uint8_t* out);

// The scalar conversion of pixels [from, count) of such a row, one value at a time: what the
// vector kernel must equal.
void ditherRowScalar(const uint16_t* halves, size_t from, size_t count, const float* cells, uint8_t* out);

// The threshold cells of picture row y (the table repeats every 64 rows and columns).
const float* ditherCellRow(size_t y);

} // namespace pm::develop
