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

// Whether a linear node's matrix (no transfer curve, no other model) has no negative term, so that
// a colour clamped at 0 has node channels at 0 or above; then, with `weights` none negative either,
// *lumWeights is the weighting of that colour that gives the weighted luminance of its node
// channels (the matrix's rows summed by the weights).
bool nodeLuminanceThroughMatrix(const DevelopUniforms& node, const Vec3f& weights, Vec3f* lumWeights);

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
  // Splits n RGBA half texels into the r, g, b, a planes, the luminance plane (the weights
  // uWB·kLum) and the perceptual luma plane (max(L(max(rgb, 0)·uWB), 0)^(1/2.2)) and tells whether
  // every r, g, b is at least 0; a null r, g, b plane is not written. With node uniforms (the node
  // prelude on) the luminance and luma are those of each texel's node channels (max(nodeIn(max(rgb,
  // 0)), 0), as the taps take them), and it tells whether every r, g, b and every node channel
  // nodeIn(max(rgb, 0)) is at least 0; the r, g, b planes stay the source's. The vector kernel
  // passes its own, else the rows go through the converter and the scalar split.
  using HalfSplitter = bool (*)(const uint16_t* in, std::size_t n, float* const planes[6],
                                const float weights[3], const DevelopUniforms* node);
  void setHalfSplitter(HalfSplitter split) { halfSplitter_ = split; }

  bool linear() const { return linear_; }
  // Texel x of plane index 0 (negative: the left padding).
  int left() const { return left_; }
  // Floats per plane row.
  int stride() const { return stride_; }
  // Source row sy as six consecutive planes of stride() floats: r, g, b, a, the white-balanced
  // luminance L(rgb·uWB) of each texel and its perceptual luma (each channel clamped at 0, then
  // ^(1/2.2): the gamma paid once per texel, for the taps that land on texels); nonNegative tells
  // whether every r, g, b of the row is at least 0 (then the luminance of a bilinear footprint is
  // the footprint of the luminances, the clamp at 0 changing nothing). With the node prelude on it
  // also needs every node channel nodeIn(max(rgb, 0)) at least 0: the luminance plane then serves
  // a node that is a matrix alone, while under a curve or another model the taps between texels
  // convert their footprint's colour whatever it says. Valid until the next call that needs to
  // evict it; the most recent two rows are never evicted by one call.
  // Without withColours the r, g, b planes of a row without negative values may be unfilled (the
  // luminance, alpha and nonNegative always hold); with it they are filled.
  // With `opaque`, it tells whether every texel of the row inside the picture has alpha exactly 1
  // (a row outside a decal picture has none).
  const float* row(int sy, bool* nonNegative, bool withColours = true, bool* opaque = nullptr);
  // For a row that row() gave with its colours: per plane index, the texel's sign class, one bit
  // per r, g, b below 0 and, under a node prelude that is a matrix, one per node channel of the
  // clamped colour below 0. kSlowSign marks a texel whose footprints always convert their colour:
  // NaN, a node's curve or other model, or without a node any value below 0 (the luminance plane
  // then holds it unclamped). A footprint whose texels all share one class other than kSlowSign
  // commutes with the clamps and the matrix, so its tap is the luminance plane's. Readable
  // kSignPad bytes past the row's last plane index; a row without negative values (or outside a
  // decal picture) has every class 0.
  static constexpr unsigned char kSlowSign = 0x80;
  static constexpr int kSignPad = 16;
  const unsigned char* signClasses(const float* row) const;
  // Plane indices [pictureBegin(), pictureEnd()) hold the picture's own texels; under clamp
  // tiling the padding repeats the edge texels, so an opaque row is opaque across its whole width.
  int pictureBegin() const { return pictureBegin_; }
  int pictureEnd() const { return pictureEnd_; }
  bool clampTiling() const { return tiling_ == ChildTiling::clamp; }

  // Hands the row store to this thread's spare (see make).
  ~DevelopSourcePlanes();
  DevelopSourcePlanes(const DevelopSourcePlanes&) = delete;
  DevelopSourcePlanes& operator=(const DevelopSourcePlanes&) = delete;

private:
  DevelopSourcePlanes() = default;
  bool convert(int sy, float* out, bool* coloursDone);
  void convertColours(int sy, float* out);

  const Raster* image_ = nullptr;
  ChildTiling tiling_ = ChildTiling::decal;
  bool linear_ = true;
  int left_ = 0, stride_ = 0;
  int slots_ = 0;                          // rows held at once
  std::unique_ptr<float[]> storage_;       // slots_ rows, left uninitialised until a row is converted
  std::size_t storageFloats_ = 0;          // what storage_ holds (at least slots_ rows)
  std::vector<float> empty_;               // a row outside a decal picture: transparent black
  std::vector<int> slotOf_;                // slot holding each source row (−1: none)
  std::vector<unsigned char> nonNegative_; // per slot
  std::vector<unsigned char> colours_;     // per slot: the r, g, b planes are filled
  std::vector<unsigned char> opaque_;      // per slot: alpha 1 at every texel of the picture
  // Per slot whose row has a negative value, with its colours filled: each texel's sign class
  // (signClasses), stride_ + kSignPad bytes a row.
  std::vector<unsigned char> signClasses_;
  std::vector<unsigned char> everySignSlow_;
  std::vector<unsigned char> noSigns_; // every texel's class 0
  void markSignClasses(int slot, const float* out);
  int pictureBegin_ = 0, pictureEnd_ = 0;
  std::vector<int> rowOf_;        // source row held by each slot (−1: none)
  std::vector<uint64_t> lastUse_; // for eviction
  uint64_t clock_ = 0;
  RasterRef keep_;
  Vec3f wbLum_; // uWB·kLum per channel
  // The develop's uniforms when the node prelude is on (the luminance planes are of node channels).
  bool nodeOn_ = false;
  DevelopUniforms node_;
  HalfConverter halfConverter_ = nullptr;
  HalfSplitter halfSplitter_ = nullptr;
  std::vector<float> span_; // one row's texels as RGBA floats, before they are split into planes
  // What the splitter writes beside a row's colour planes and convertColours does not keep: held
  // for the planes' life, as a fresh block per row costs every row a trip to the shared heap.
  std::vector<float> colourScratch_;
};

// Reduced copies of the source's perceptual luma for the wide ring means of the detail signals
// (clarity's rings sit 1.2 % of the long side away): texel (i, j) of a level of scale s stands
// for the source texels [i·s, (i+1)·s) × [j·s, (j+1)·s) inside the picture, so a ring tap costs
// the same at any radius. Its value is the ^(1/2.2) of the block's mean white-balanced luminance
// (each channel clamped at 0): interpolated first, gamma after, as a full-resolution tap takes
// it. Immutable once built; the bands of one develop share them.
class DevelopLumaLevels {
public:
  struct Level {
    int scale = 0;             // source texels per level texel along each axis: a power of two ≥ 2
    int width = 0, height = 0; // level texels over the whole picture
    int row0 = 0, rows = 0;    // the level rows held
    std::vector<float> texels; // rows × width
    // Level row j, clamped to the rows held.
    const float* row(int j) const;
    // Whether it holds every level row that the taps of destination rows [y0, y1) at up to
    // reach source pixels away read.
    bool covers(int y0, int y1, float reach) const;
  };
  std::vector<Level> levels;
  // The level of that scale that covers those rows, or null.
  const Level* find(int scale, int y0, int y1, float reach) const;
};

// The scale of the level a ring of radius rc (source pixels) reads: the largest power of two
// at most rc/8 (a box an eighth of the radius blurs the ring's Gaussian of σ ≈ rc very little),
// at most 64; below 2 the ring reads the full-resolution luma plane.
int lumaLevelScale(float rc);
// Level rows [j0, j1] that the taps of destination rows [y0, y1) reaching `reach` read, clamped
// to a level of that height.
void lumaLevelRows(int scale, int height, int y0, int y1, float reach, int* j0, int* j1);

} // namespace pm::develop
