// SPDX-License-Identifier: GPL-3.0-or-later
// Mitchell-Netravali (B = C = 1/3) resampling of RGBA rows to an exact size.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace vxlib::imageio {

// Resamples srcWidth × srcHeight pixels of `format` (rows srcRowBytes apart) to dstWidth ×
// dstHeight tightly packed pixels of the same format in dst. With straightAlpha set, colour is
// multiplied by alpha before filtering and divided again afterwards. Separable: each source row is
// filtered horizontally once and kept only while output rows need it, so the working memory is a
// few rows. False (dst untouched) for an empty size or an unknown format.
bool resampleMitchell(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, PixelFormat format,
                      bool straightAlpha, int dstWidth, int dstHeight, std::vector<uint8_t>& dst);

// How a resample of rgba8 pixels computes: in floating point (resampleMitchell's bytes), or in
// whole numbers, several times faster, each channel at most one level from the floating-point
// result. Straight alpha and the wider formats take floating point only.
enum class ResampleArithmetic { floating, fixedPoint };

// resampleMitchell for rgba8 pixels with opaque or premultiplied alpha, in whole numbers (see
// ResampleArithmetic). False (dst untouched) for an empty size or when memory runs out.
bool resampleMitchellFixedPoint(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight,
                                int dstWidth, int dstHeight, std::vector<uint8_t>& dst);

// The same resample over a picture whose rows are still arriving (a decoder writing them top to
// bottom into one buffer): each band of output rows starts on the dispatch pool as soon as the
// source rows it reads are in, so the resample overlaps the decode; finish makes what is left on
// the calling thread. The result equals resampleMitchell's (or, in fixed point,
// resampleMitchellFixedPoint's) byte for byte. One per picture, driven
// from one thread; the source buffer must stay in place until finish or abandon returns.
class ArrivingRowsResample {
public:
  ArrivingRowsResample();
  ~ArrivingRowsResample(); // abandons
  ArrivingRowsResample(const ArrivingRowsResample&) = delete;
  ArrivingRowsResample& operator=(const ArrivingRowsResample&) = delete;

  // False (nothing started) for an empty size or an unknown format, as resampleMitchell, and for
  // fixed point on anything but rgba8 without straight alpha.
  bool begin(const uint8_t* src, size_t srcRowBytes, int srcWidth, int srcHeight, PixelFormat format,
             bool straightAlpha, int dstWidth, int dstHeight,
             ResampleArithmetic arithmetic = ResampleArithmetic::floating);
  bool active() const { return shared_ != nullptr; }
  // Source rows [0, rows) are final.
  void rowsArrived(int rows);
  // Makes the bands not yet started, waits for the others and hands over the result; false when
  // memory ran out (dst untouched). Ends the resample either way.
  bool finish(std::vector<uint8_t>& dst);
  // Starts no more bands and waits for those running (a decode that failed half-way).
  void abandon();

private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
  int posted_ = 0; // bands handed to the pool so far
};

} // namespace vxlib::imageio
