// SPDX-License-Identifier: GPL-3.0-or-later
// The source as planar float rows for the vector detail taps: each row converted once (RGBA
// planes, padded on both sides with what the child's tiling reads there) and kept in a small
// least-recently-used set while the taps of neighbouring destination rows reuse it. One per band
// and thread; not thread safe.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "develop/develop_effect_inputs.h"

namespace pm::develop {

class DevelopSourcePlanes {
public:
  // The planes for a develop whose `src` maps shader points to raster pixels one to one (the
  // identity matrix) and whose taps reach at most maxOffset destination pixels from the pixel,
  // for destination rows of the given width; null when the taps must go through the child's own
  // sampling (another matrix, no image, offsets too large to pad).
  static std::unique_ptr<DevelopSourcePlanes> make(const DevelopInputs& in, int width, float maxOffset);
  // Converts n half floats to floats; the vector kernel passes its own, else one at a time.
  using HalfConverter = void (*)(const uint16_t* in, float* out, std::size_t n);
  void setHalfConverter(HalfConverter convert) { halfConverter_ = convert; }
  // Splits n RGBA half texels into the r, g, b, a planes and the luminance plane (the weights
  // uWB·kLum) and tells whether every r, g, b is at least 0; a null r, g, b plane is not written.
  // The vector kernel passes its own, else the rows go through the converter and the scalar split.
  using HalfSplitter = bool (*)(const uint16_t* in, std::size_t n, float* const planes[5],
                                const float weights[3]);
  void setHalfSplitter(HalfSplitter split) { halfSplitter_ = split; }

  bool linear() const { return linear_; }
  // Texel x of plane index 0 (negative: the left padding).
  int left() const { return left_; }
  // Floats per plane row.
  int stride() const { return stride_; }
  // Source row sy as five consecutive planes of stride() floats: r, g, b, a and the white-balanced
  // luminance L(rgb·uWB) of each texel; nonNegative tells whether every r, g, b of the row is at
  // least 0 (then the luminance of a bilinear footprint is the footprint of the luminances, the
  // clamp at 0 changing nothing). Valid until the
  // next call that needs to evict it; the most recent two rows are never evicted by one call.
  // Without withColours the r, g, b planes of a row without negative values may be unfilled (the
  // luminance, alpha and nonNegative always hold); with it they are filled.
  // With `opaque`, it tells whether every texel of the row inside the picture has alpha exactly 1
  // (a row outside a decal picture has none).
  const float* row(int sy, bool* nonNegative, bool withColours = true, bool* opaque = nullptr);
  // Plane indices [pictureBegin(), pictureEnd()) hold the picture's own texels; under clamp
  // tiling the padding repeats the edge texels, so an opaque row is opaque across its whole width.
  int pictureBegin() const { return pictureBegin_; }
  int pictureEnd() const { return pictureEnd_; }
  bool clampTiling() const { return tiling_ == ChildTiling::clamp; }

private:
  DevelopSourcePlanes() = default;
  bool convert(int sy, float* out, bool* coloursDone);
  void convertColours(int sy, float* out);

  const Raster* image_ = nullptr;
  ChildTiling tiling_ = ChildTiling::decal;
  bool linear_ = true;
  int left_ = 0, stride_ = 0;
  std::unique_ptr<float[]> storage_;       // kSlots rows, left uninitialised until a row is converted
  std::vector<float> empty_;               // a row outside a decal picture: transparent black
  std::vector<int> slotOf_;                // slot holding each source row (−1: none)
  std::vector<unsigned char> nonNegative_; // per slot
  std::vector<unsigned char> colours_;     // per slot: the r, g, b planes are filled
  std::vector<unsigned char> opaque_;      // per slot: alpha 1 at every texel of the picture
  int pictureBegin_ = 0, pictureEnd_ = 0;
  std::vector<int> rowOf_;        // source row held by each slot (−1: none)
  std::vector<uint64_t> lastUse_; // for eviction
  uint64_t clock_ = 0;
  RasterRef keep_;
  Vec3f wbLum_; // uWB·kLum per channel
  HalfConverter halfConverter_ = nullptr;
  HalfSplitter halfSplitter_ = nullptr;
  std::vector<float> span_; // one row's texels as RGBA floats, before they are split into planes
};

} // namespace pm::develop
