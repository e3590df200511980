// SPDX-License-Identifier: GPL-3.0-or-later
// RGB float rows to RGBA half-float rows.
#include "develop/half_rows.h"

#include "develop/bands.h"
#include "develop/float_half.h"

#include <algorithm>

namespace pm::develop {

// Turns interleaved RGB floats into RGBA halves. The all-rows entry checks the job once and hands
// its bands to runBands; a band walks its rows, and each row passes through the vector kernel
// first, then the scalar loop for the pixels left over. The job is shared read-only, so bands need
// no order among themselves.
void JWRGBFloatToF16Rows(const JWF16RowJob& job, int32_t band) {
  const int32_t y0 = band * kBandRows;
  const int32_t y1 = std::min(y0 + kBandRows, job.height);
  const size_t stride = job.rowBytes / sizeof(uint16_t);
  for (int32_t y = std::max(y0, 0); y < y1; ++y) {
    const float* in = job.source + size_t(y) * size_t(job.width) * 3;
    uint16_t* out = job.destination + size_t(y) * stride;
    // With 8 lanes and width 10, done is 8 and the scalar loop converts 2 pixels from float 24
    // into half 32.
    const int32_t done = rgbFloatToHalfRowVectors(in, out, job.width, job.keepNegative);
    JWRGBFloatToF16RowScalar(in + size_t(done) * 3, out + size_t(done) * 4, job.width - done,
                             job.keepNegative);
  }
}

void JWRGBFloatToF16RowScalar(const float* in, uint16_t* out, int32_t width, bool keepNegative) {
  if (keepNegative) {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = floatToHalfSigned(in[0]);
      out[1] = floatToHalfSigned(in[1]);
      out[2] = floatToHalfSigned(in[2]);
      out[3] = 0x3C00;
    }
  } else {
    for (int32_t x = 0; x < width; ++x, in += 3, out += 4) {
      out[0] = floatToHalf(in[0]);
      out[1] = floatToHalf(in[1]);
      out[2] = floatToHalf(in[2]);
      out[3] = 0x3C00;
    }
  }
}

void JWRGBFloatToF16AllRows(const JWF16RowJob& job) {
  // The band function repeats none of these checks.
  if (job.height < 1 || job.width < 1 || !job.source || !job.destination) return;
  runBands(bandCount(job.height), [&](int32_t band) { JWRGBFloatToF16Rows(job, band); });
}

} // namespace pm::develop
