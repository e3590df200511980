// SPDX-License-Identifier: GPL-3.0-or-later
// RGB float rows to RGBA half-float rows (alpha 1.0), one 64-row band per call, so the bands of a
// picture can run in parallel: each band writes only its own rows.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::develop {

struct JWF16RowJob {
  int32_t height = 0;
  const float* source = nullptr; // height rows of width × 3 floats, RGB interleaved
  int32_t width = 0;
  uint16_t* destination = nullptr; // RGBA half floats
  size_t rowBytes = 0;             // destination bytes per row, at least width × 8, even
  bool keepNegative = false;       // negative values keep their sign instead of becoming 0
};

// Converts rows 64·band up to min(64·band + 64, height) − 1 of the job.
void JWRGBFloatToF16Rows(const JWF16RowJob& job, int32_t band);

// Every band of the job, spread over the cores.
void JWRGBFloatToF16AllRows(const JWF16RowJob& job);

// The scalar reference of one row (what the vector kernel must equal bit for bit).
void JWRGBFloatToF16RowScalar(const float* in, uint16_t* out, int32_t width, bool keepNegative);

// The vector kernel on the best target of this CPU: converts the leading pixels that fill whole
// vectors and returns their count; the caller converts the rest with the scalar reference.
int32_t rgbFloatToHalfRowVectors(const float* in, uint16_t* out, int32_t width, bool keepNegative);

// Runs body once per compiled target this CPU supports, with that target chosen, and returns
// the targets' names. For tests; not to be called while other conversions run.
std::vector<std::string> JWHalfRowTargetsForTest(const std::function<void()>& body);

} // namespace pm::develop
