// SPDX-License-Identifier: GPL-3.0-or-later
// The 64 × 64 blue-noise threshold table, made by void and cluster on a torus: every value is
// (rank + 0.5) / 4096 for a distinct rank, so each of the 4096 levels appears once, and low ranks
// are spread evenly. Deterministic: the same table in every run.
#pragma once

#include <array>

namespace pm::develop {

inline constexpr int kBlueNoiseSide = 64;
inline constexpr int kBlueNoiseCells = kBlueNoiseSide * kBlueNoiseSide;
using BlueNoiseTable = std::array<float, kBlueNoiseCells>;

// Computes the table into `out`, row-major (cell y·64 + x). Pure; about a hundred milliseconds.
void JWBuildBlueNoise64(BlueNoiseTable& out);

// The process-wide table, built once on first use (safe from any thread).
const BlueNoiseTable& JWBlueNoise64();

} // namespace pm::develop
