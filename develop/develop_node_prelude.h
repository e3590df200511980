// SPDX-License-Identifier: GPL-3.0-or-later
// The node colour-space conversions the develop kernel calls when `uNodeOn` is 1 (on the source
// at the input, on the sharpening taps, and back at the output), in 32-bit floats: the transfer
// curves chosen by `uNodeTF`, the matrix, HSL, HSV and Lab models chosen by `uNodeModel`, and
// the matrices `uNodeTo*` / `uNodeFrom*`. These scalar functions are the reference; the vector
// forms for the SIMD kernels are in develop_node_prelude_inl.h, and the row functions below run
// them on the best compiled target. The doubles of colour_math.h are the reference of both.
#pragma once

#include <cstddef>
#include <cstdint>

#include "develop/develop_effect_inputs.h"

namespace pm::develop {

// Float constants shared by the scalar and vector curves. The three derived ones are literals
// (the float nearest each formula in the comment; a test checks them against the functions),
// since a constant expression over exp2f/expf is not portable C++.
namespace node_curve {
inline constexpr float kLogC4A = (262144.0f - 16.0f) / 117.45f;
inline constexpr float kLogC4B = (1023.0f - 95.0f) / 1023.0f;
inline constexpr float kLogC4C = 95.0f / 1023.0f;
// 7 ln 2 * exp2(7 - 14 C / B) / (A B): the slope of the linear toe.
inline constexpr float kLogC4S = 0.113597222f;
// (exp2(6 - 14 C / B) - 64) / A: where the toe meets the logarithm.
inline constexpr float kLogC4T = -0.0180569943f;
// HLG: E of the reference white (signal 0.75), which linear 1.0 maps to:
// (exp((0.75 - 0.55991073) / 0.17883277) + 0.28466892) / 12.
inline constexpr float kHlgRef = 0.264962584f;
} // namespace node_curve

// One channel, scene-linear to encoded and back, by transfer code t (below 0.5 linear, above
// 16.5 ROMM, otherwise the nearest code).
float nodeTFEnc(float x, float t);
float nodeTFDec(float v, float t);

// Working linear RGB to the node's channels.
Vec3f nodeIn(const DevelopUniforms& u, Vec3f x);
// The node's channels back to working linear RGB.
Vec3f nodeOut(const DevelopUniforms& u, Vec3f v);

// The same over planar rows, in place, on the best compiled SIMD target (the tail of a row,
// shorter than a vector, through the scalar functions).
void nodeTFEncRow(float* v, std::size_t n, float t);
void nodeTFDecRow(float* v, std::size_t n, float t);
void nodeInRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n);
void nodeOutRows(const DevelopUniforms& u, float* r, float* g, float* b, std::size_t n);
// The Highway target (HWY_AVX3, …) the row functions run on now.
int64_t nodePreludeTarget();

} // namespace pm::develop
