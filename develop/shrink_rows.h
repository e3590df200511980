// SPDX-License-Identifier: GPL-3.0-or-later
// One row of half-float RGBA pixels summed across into fewer pixels: each output pixel the
// weighted sum of a run of input pixels, channel by channel, in double precision.
#pragma once

#include <cstdint>

namespace pm::develop {

// The runs of one row's outputs: output o sums the inputs first[o], first[o] + 1, … with the
// weights weights[begin[o]] … weights[begin[o + 1] − 1].
struct JWShrinkRuns {
  const int32_t* first = nullptr;
  const uint32_t* begin = nullptr; // outputs + 1 entries
  const float* weights = nullptr;
  int32_t outputs = 0;
};

// Every output of the row (RGBA halves) into out (outputs × 4 floats). Per channel the sum starts
// at 0 and takes each input's weight × value in turn, each product and each addition rounded to
// double, the sum then rounded to float: what the plain loop over the taps gives, on every target.
void JWShrinkRowAcross(const uint16_t* row, const JWShrinkRuns& runs, float* out);

} // namespace pm::develop
