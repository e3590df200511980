// SPDX-License-Identifier: GPL-3.0-or-later
// Radial (barrel/pincushion) distortion correction of an interleaved RGB float picture.
#pragma once

#include <array>
#include <cstddef>
#include <vector>

namespace fennic {

// Entries of the radial scale table beyond entry 0 (radii 0 to 1.5 of the half diagonal).
constexpr int kRadialTableSteps = 4096;
// Largest normalised radius the table covers.
constexpr float kRadialTableMaxRadius = 1.5f;

// Entry i: the factor taking an output offset at radius i * 1.5 / 4096 to its input position.
std::array<float, kRadialTableSteps + 1> buildRadialScaleTable(float k1, float k2, float k3);

// A new picture of the same size, each pixel sampled bilinearly where the distortion model puts
// it. The input holds width * height * 3 floats; it is only read.
std::vector<float> correctRadialDistortion(const std::vector<float>& input, size_t width, size_t height,
                                           float k1, float k2, float k3);

class WorkerPool;

// The same into out (width * height * 3 floats, not overlapping the input) on the pool's threads.
// False when some rows could not be done.
bool correctRadialDistortionInto(const float* input, size_t width, size_t height, float k1, float k2,
                                 float k3, float* out, WorkerPool& pool);

} // namespace fennic
