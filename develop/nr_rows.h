// SPDX-License-Identifier: GPL-3.0-or-later
// The row kernels of the CPU wavelet noise reduction: the plane split of half-float pixels, the
// horizontal and vertical taps of the à trous blur, the shrink-and-sum of one level and the inverse
// back to half-float pixels. Each has a scalar reference here and a vector kernel with Highway's
// run-time dispatch (nr_rows_simd.cpp) that gives the same bits; the row functions below run the
// vector kernel over the whole vectors of a row and the scalar reference over the rest.
//
// Pure over their buffers; any thread.
#pragma once

#include <cstddef>
#include <cstdint>

namespace pm::develop {

// The threshold of one plane at one level: k·√max(a·max(coarse Y, 0) + b, 0), and the shape.
struct JWNRShrinkRowParams {
  float k = 0, a = 0, b = 0, shape = 0;
};

// Splits n RGBA half pixels into Y, Cb and Cr (each rounded through binary16 with `quantise`).
void JWNRSplitRow(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise);

// The horizontal B3 taps at positions first … first + n − 1 of a row of `length` values, taps
// `step` apart, indices clamped to the row: out[i] = 1/16 v[p − 2s] + 1/4 v[p − s] + 3/8 v[p] +
// 1/4 v[p + s] + 1/16 v[p + 2s] with p = first + i. `out` never overlaps `row`.
void JWNRHorizontalRow(const float* row, int32_t length, int32_t first, int32_t n, int32_t step, float* out);

// The vertical B3 taps of five rows (those 2s and s above, the row, s and 2s below), each output
// rounded through binary16 with `quantise`. `out` may be none of the rows.
void JWNRVerticalRow(const float* const rows[5], int32_t n, bool quantise, float* out);

// One level's detail (cur − next) shrunk against the plane's threshold at the coarse luma and added
// to the sum (`sum` null: 0). Below the last level the new sum is rounded through binary16; at the
// last level next is added to it, at full precision. `out` may be `sum` or `next`.
void JWNRShrinkRow(const float* cur, const float* next, const float* coarseY, const float* sum, float* out,
                   int32_t n, const JWNRShrinkRowParams& params, bool last);

// The inverse of the split, written as n RGBA half pixels (R, G, B, 1), nearest with ties to even.
void JWNROutputRow(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n);

// The scalar references (what the vector kernels must equal bit for bit).
void JWNRSplitRowScalar(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise);
void JWNRHorizontalRowScalar(const float* row, int32_t length, int32_t first, int32_t n, int32_t step,
                             float* out);
void JWNRVerticalRowScalar(const float* const rows[5], int32_t n, bool quantise, float* out);
void JWNRShrinkRowScalar(const float* cur, const float* next, const float* coarseY, const float* sum,
                         float* out, int32_t n, const JWNRShrinkRowParams& params, bool last);
void JWNROutputRowScalar(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n);

// The vector kernels on the best target of this CPU: a row of at least one vector is done whole
// (they return n), a shorter one is left to the scalar reference (they return 0). The horizontal
// one computes positions whose taps all lie inside the row.
int32_t nrSplitRowVectors(const uint16_t* pixels, float* y, float* cb, float* cr, int32_t n, bool quantise);
int32_t nrHorizontalRowVectors(const float* row, int32_t first, int32_t n, int32_t step, float* out);
int32_t nrVerticalRowVectors(const float* const rows[5], int32_t n, bool quantise, float* out);
int32_t nrShrinkRowVectors(const float* cur, const float* next, const float* coarseY, const float* sum,
                           float* out, int32_t n, const JWNRShrinkRowParams& params, bool last);
int32_t nrOutputRowVectors(const float* y, const float* cb, const float* cr, uint16_t* pixels, int32_t n);

// Tests only: with true the row functions use the scalar references alone.
void JWNRSetScalarRowsForTesting(bool scalarOnly);

} // namespace pm::develop
