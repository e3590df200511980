// SPDX-License-Identifier: GPL-3.0-or-later
// The source as planar float rows for the vector detail taps (see the header).
#include "develop/develop_kernel_taps.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>

#include "develop/develop_node_prelude.h"
#include "develop/float_half.h"

namespace pm::develop {

namespace kernel_taps_detail {
// Rows kept at once at most: the taps of one destination row touch 2·maxOffset + 2 rows, and the
// next destination row mostly the same ones; a few more keep the two most recent ones held.
constexpr int kMaxSlots = 72;
constexpr int kPlanes = 6;

int slotsFor(float maxOffset) {
  return std::clamp(2 * int(std::ceil(maxOffset)) + 8, 8, kMaxSlots);
}

// The perceptual luma of one texel, as the scalar tap takes it.
float gammaLuma(float r, float g, float b, Vec3f w) {
  const float l = std::max(r, 0.0f) * w.r + std::max(g, 0.0f) * w.g + std::max(b, 0.0f) * w.b;
  return std::pow(std::max(l, 0.0f), 1.0f / 2.2f);
}
// Wider padding than this and the planes cost more than the child's own sampling.
constexpr float kMaxOffset = 2048.0f;

// Each band of a develop makes its planes and lets them go: a live picture's row store (some
// 1.5 MB) came fresh from the system for each of its 32 pieces, its pages faulted in and unmapped
// again. The last store a thread let go of is kept for the thread's next planes instead, up to
// this size (a 24 MP picture's stores, 10 MB a thread, are not held between renders).
constexpr std::size_t kSpareStoreFloats = std::size_t(1) << 20;

struct SpareStore {
  std::unique_ptr<float[]> block;
  std::size_t floats = 0;
};

SpareStore& spareStore() {
  thread_local SpareStore spare;
  return spare;
}

// A row store of at least `floats`, this thread's spare when it is large enough; `held` is set to
// what it holds.
std::unique_ptr<float[]> takeStore(std::size_t floats, std::size_t& held) {
  SpareStore& spare = spareStore();
  if (spare.block && spare.floats >= floats) {
    held = spare.floats;
    spare.floats = 0;
    return std::move(spare.block);
  }
  held = floats;
  return std::unique_ptr<float[]>(new float[floats]);
}

void giveStore(std::unique_ptr<float[]> block, std::size_t floats) {
  if (!block || floats > kSpareStoreFloats) return;
  SpareStore& spare = spareStore();
  if (spare.block && spare.floats >= floats) return;
  spare.block = std::move(block);
  spare.floats = floats;
}

// Texels of a padded row outside [x0, x1): the edge texel under clamp, transparent black under decal.
void padRow(float* row, int x0, int x1, int stride, ChildTiling tiling) {
  const bool clamp = tiling == ChildTiling::clamp;
  std::fill(row, row + x0, clamp ? row[x0] : 0.0f);
  std::fill(row + x1, row + stride, clamp ? row[x1 - 1] : 0.0f);
}

// Each texel's sign class from its r, g, b as markSignClasses gives it before the node channels:
// from the values' bits, without branches, so that the loop vectorises (the class bytes alias no
// plane). A sign bit counts as below 0 (a -0 then sends its footprints the slow way, or commutes as
// a 0 does); an exponent of ones with a fraction is NaN. With negativeSlow any bit makes the
// class the slow one.
void signClassesOf(const float* __restrict r, const float* __restrict g, const float* __restrict b, int n,
                   bool negativeSlow, unsigned char* __restrict classes) {
  const uint32_t anyBitSlow = negativeSlow ? 1u : 0u;
  for (int i = 0; i < n; ++i) {
    uint32_t rv, gv, bv;
    std::memcpy(&rv, &r[i], 4), std::memcpy(&gv, &g[i], 4), std::memcpy(&bv, &b[i], 4);
    const uint32_t c = rv >> 31 | (gv >> 31) << 1 | (bv >> 31) << 2;
    const uint32_t nan = uint32_t((rv & 0x7FFFFFFFu) > 0x7F800000u) |
                         uint32_t((gv & 0x7FFFFFFFu) > 0x7F800000u) |
                         uint32_t((bv & 0x7FFFFFFFu) > 0x7F800000u);
    const uint32_t slow = nan | (anyBitSlow & uint32_t(c != 0));
    classes[i] = (unsigned char)(slow ? DevelopSourcePlanes::kSlowSign : c);
  }
}

} // namespace kernel_taps_detail

bool nodeLuminanceThroughMatrix(const DevelopUniforms& node, const Vec3f& weights, Vec3f* lumWeights) {
  if (!(node.uNodeModel < 0.5f && node.uNodeTF < 0.5f)) return false;
  const Vec3f rows[3] = {node.uNodeToR, node.uNodeToG, node.uNodeToB};
  bool nonNegative = true;
  for (const Vec3f& row : rows) nonNegative = nonNegative && row.r >= 0.0f && row.g >= 0.0f && row.b >= 0.0f;
  if (lumWeights) *lumWeights = rows[0] * weights.r + rows[1] * weights.g + rows[2] * weights.b;
  return nonNegative && weights.r >= 0.0f && weights.g >= 0.0f && weights.b >= 0.0f;
}

std::unique_ptr<DevelopSourcePlanes> DevelopSourcePlanes::make(const DevelopInputs& in, int width,
                                                               float maxOffset) {
  const DevelopChild& src = in.child(DevelopChildSlot::src);
  if (!src.bound() || width < 1) return nullptr;
  const float identity[6] = {1, 0, 0, 0, 1, 0};
  if (!std::equal(std::begin(identity), std::end(identity), std::begin(src.toImage))) return nullptr;
  if (!(maxOffset >= 0.0f && maxOffset <= kernel_taps_detail::kMaxOffset)) return nullptr;
  std::unique_ptr<DevelopSourcePlanes> planes(new DevelopSourcePlanes());
  planes->keep_ = src.image;
  planes->image_ = src.image.get();
  planes->tiling_ = src.tiling;
  planes->linear_ = src.sampling == ChildSampling::linear;
  // Room past the taps' reach for a whole vector of the widest target (16 floats), so the last,
  // partial vector of a row loads as the whole ones do.
  const int pad = int(std::ceil(maxOffset)) + 3 + 16;
  planes->left_ = -pad;
  planes->stride_ = width + 2 * pad + 1;
  planes->slots_ = kernel_taps_detail::slotsFor(maxOffset);
  planes->storage_ = kernel_taps_detail::takeStore(std::size_t(planes->slots_) * kernel_taps_detail::kPlanes *
                                                       std::size_t(planes->stride_),
                                                   planes->storageFloats_);
  planes->empty_.assign(kernel_taps_detail::kPlanes * std::size_t(planes->stride_), 0.0f);
  planes->nonNegative_.assign(std::size_t(planes->slots_), 0);
  planes->colours_.assign(std::size_t(planes->slots_), 0);
  planes->opaque_.assign(std::size_t(planes->slots_), 0);
  const std::size_t classBytes = std::size_t(planes->stride_ + kSignPad);
  planes->signClasses_.assign(std::size_t(planes->slots_) * classBytes, kSlowSign);
  planes->everySignSlow_.assign(classBytes, kSlowSign);
  planes->noSigns_.assign(classBytes, 0);
  std::fill(planes->noSigns_.end() - kSignPad, planes->noSigns_.end(), kSlowSign);
  planes->pictureBegin_ = std::clamp(-planes->left_, 0, planes->stride_);
  planes->pictureEnd_ =
      std::clamp(src.image->width() - planes->left_, planes->pictureBegin_, planes->stride_);
  planes->wbLum_ = in.u.uWB * in.u.kLum;
  planes->nodeOn_ = in.u.uNodeOn > 0.5f;
  if (planes->nodeOn_) planes->node_ = in.u;
  planes->slotOf_.assign(std::size_t(src.image->height()), -1);
  planes->rowOf_.assign(std::size_t(planes->slots_), -1);
  planes->lastUse_.assign(std::size_t(planes->slots_), 0);
  return planes;
}

DevelopSourcePlanes::~DevelopSourcePlanes() {
  kernel_taps_detail::giveStore(std::move(storage_), storageFloats_);
}

void DevelopSourcePlanes::convertColours(int sy, float* out) {
  const Raster& img = *image_;
  float* plane[3] = {out, out + stride_, out + 2 * std::size_t(stride_)};
  const int x0 = std::clamp(-left_, 0, stride_), x1 = std::clamp(img.width() - left_, x0, stride_);
  if (colourScratch_.size() < 3 * std::size_t(x1 - x0)) colourScratch_.resize(3 * std::size_t(x1 - x0));
  float* const scratch = colourScratch_.data();
  float* const at[6] = {plane[0] + x0, plane[1] + x0,       plane[2] + x0,
                        scratch,       scratch + (x1 - x0), scratch + 2 * std::size_t(x1 - x0)};
  const float weights[3] = {wbLum_.r, wbLum_.g, wbLum_.b};
  halfSplitter_(img.halfRow(sy) + std::size_t(left_ + x0) * 4, std::size_t(x1 - x0), at, weights,
                nodeOn_ ? &node_ : nullptr);
  for (int c = 0; c < 3; ++c) kernel_taps_detail::padRow(plane[c], x0, x1, stride_, tiling_);
}

bool DevelopSourcePlanes::convert(int sy, float* out, bool* coloursDone) {
  *coloursDone = true;
  const Raster& img = *image_;
  const int w = img.width();
  float* plane[4] = {out, out + stride_, out + 2 * std::size_t(stride_), out + 3 * std::size_t(stride_)};
  // Texels [x0, x1) of the padded row lie in the picture; the rest is the tiling's.
  const int x0 = std::clamp(-left_, 0, stride_), x1 = std::clamp(w - left_, x0, stride_);
  float* lum = out + 4 * std::size_t(stride_);
  float* gamma = out + 5 * std::size_t(stride_);
  if (halfSplitter_ && img.isHalf() && img.format() != RasterFormat::kGrayFloat && x1 > x0) {
    // The texels in the picture at once; the padding repeats an edge texel or is transparent
    // black, so it adds nothing to whether the row has a negative value.
    // The r, g, b planes wait until a tap asks for them (colours()): the luminance plane serves
    // rows without negative values.
    float* const at[6] = {nullptr, nullptr, nullptr, plane[3] + x0, lum + x0, gamma + x0};
    const float weights[3] = {wbLum_.r, wbLum_.g, wbLum_.b};
    const bool nonNegative = halfSplitter_(img.halfRow(sy) + std::size_t(left_ + x0) * 4,
                                           std::size_t(x1 - x0), at, weights, nodeOn_ ? &node_ : nullptr);
    *coloursDone = false;
    kernel_taps_detail::padRow(plane[3], x0, x1, stride_, tiling_);
    kernel_taps_detail::padRow(lum, x0, x1, stride_, tiling_);
    kernel_taps_detail::padRow(gamma, x0, x1, stride_, tiling_);
    return nonNegative;
  }
  if (img.format() == RasterFormat::kGrayFloat) {
    const float* p = img.floatRow(sy) + (left_ + x0);
    for (int i = x0; i < x1; ++i)
      plane[0][i] = p[i - x0], plane[1][i] = 0.0f, plane[2][i] = 0.0f, plane[3][i] = 1.0f;
  } else {
    const std::size_t n = std::size_t(x1 - x0) * 4;
    const float* rgba = nullptr;
    if (img.isHalf()) {
      span_.resize(n);
      const uint16_t* p = img.halfRow(sy) + std::size_t(left_ + x0) * 4;
      if (halfConverter_) {
        halfConverter_(p, span_.data(), n);
      } else {
        for (std::size_t i = 0; i < n; ++i) span_[i] = halfToFloat(p[i]);
      }
      rgba = span_.data();
    } else {
      rgba = img.floatRow(sy) + std::size_t(left_ + x0) * 4;
    }
    for (int i = x0; i < x1; ++i) {
      const float* t = rgba + std::size_t(i - x0) * 4;
      plane[0][i] = t[0], plane[1][i] = t[1], plane[2][i] = t[2], plane[3][i] = t[3];
    }
  }
  for (int c = 0; c < 4; ++c) kernel_taps_detail::padRow(plane[c], x0, x1, stride_, tiling_);
  bool nonNegative = true;
  for (int i = 0; i < stride_; ++i) {
    nonNegative = nonNegative && plane[0][i] >= 0.0f && plane[1][i] >= 0.0f && plane[2][i] >= 0.0f;
    if (nodeOn_) {
      const Vec3f m = nodeIn(node_, vmax(Vec3f(plane[0][i], plane[1][i], plane[2][i]), 0.0f));
      nonNegative = nonNegative && m.r >= 0.0f && m.g >= 0.0f && m.b >= 0.0f;
      const Vec3f n = vmax(m, 0.0f);
      lum[i] = n.r * wbLum_.r + n.g * wbLum_.g + n.b * wbLum_.b;
      gamma[i] = kernel_taps_detail::gammaLuma(n.r, n.g, n.b, wbLum_);
      continue;
    }
    lum[i] = plane[0][i] * wbLum_.r + plane[1][i] * wbLum_.g + plane[2][i] * wbLum_.b;
    gamma[i] = kernel_taps_detail::gammaLuma(plane[0][i], plane[1][i], plane[2][i], wbLum_);
  }
  return nonNegative;
}

const float* DevelopSourcePlanes::row(int sy, bool* nonNegative, bool withColours, bool* opaque) {
  const int h = image_->height();
  if (tiling_ == ChildTiling::clamp) {
    sy = std::clamp(sy, 0, h - 1);
  } else if (sy < 0 || sy >= h) {
    *nonNegative = true;
    if (opaque) *opaque = false;
    return empty_.data();
  }
  const std::size_t rowFloats = kernel_taps_detail::kPlanes * std::size_t(stride_);
  int slot = slotOf_[std::size_t(sy)];
  if (slot < 0) {
    // The least recently used slot takes the row.
    slot = int(std::min_element(lastUse_.begin(), lastUse_.end()) - lastUse_.begin());
    if (rowOf_[std::size_t(slot)] >= 0) slotOf_[std::size_t(rowOf_[std::size_t(slot)])] = -1;
    bool coloursDone = true;
    nonNegative_[std::size_t(slot)] =
        convert(sy, storage_.get() + std::size_t(slot) * rowFloats, &coloursDone);
    colours_[std::size_t(slot)] = coloursDone;
    if (coloursDone) {
      markSignClasses(slot, storage_.get() + std::size_t(slot) * rowFloats);
    } else {
      // Until its colours are filled every texel of the row converts its colour.
      unsigned char* classes = signClasses_.data() + std::size_t(slot) * std::size_t(stride_ + kSignPad);
      std::fill(classes, classes + stride_ + kSignPad, kSlowSign);
    }
    const float* alpha = storage_.get() + std::size_t(slot) * rowFloats + 3 * std::size_t(stride_);
    opaque_[std::size_t(slot)] =
        pictureEnd_ > pictureBegin_ &&
        std::all_of(alpha + pictureBegin_, alpha + pictureEnd_, [](float a) { return a == 1.0f; });
    rowOf_[std::size_t(slot)] = sy;
    slotOf_[std::size_t(sy)] = slot;
  }
  lastUse_[std::size_t(slot)] = ++clock_;
  *nonNegative = nonNegative_[std::size_t(slot)] != 0;
  if (opaque) *opaque = opaque_[std::size_t(slot)] != 0;
  float* out = storage_.get() + std::size_t(slot) * rowFloats;
  if (withColours && !colours_[std::size_t(slot)]) {
    convertColours(sy, out);
    colours_[std::size_t(slot)] = 1;
    markSignClasses(slot, out);
  }
  return out;
}

void DevelopSourcePlanes::markSignClasses(int slot, const float* out) {
  unsigned char* classes = signClasses_.data() + std::size_t(slot) * std::size_t(stride_ + kSignPad);
  // The padding past the row never matches a texel's class, so no footprint reaching it commutes.
  std::fill(classes + stride_, classes + stride_ + kSignPad, kSlowSign);
  if (nonNegative_[std::size_t(slot)]) {
    std::fill(classes, classes + stride_, 0);
    return;
  }
  // Under a node prelude with a curve or another model every texel of a row with a negative value
  // converts its colour, as the row's own answer says.
  const bool matrixNode = nodeOn_ && node_.uNodeModel < 0.5f && node_.uNodeTF < 0.5f;
  if (nodeOn_ && !matrixNode) {
    std::fill(classes, classes + stride_, kSlowSign);
    return;
  }
  const float* r = out;
  const float* g = out + stride_;
  const float* b = out + 2 * std::size_t(stride_);
  // A matrix without a negative term keeps a clamped colour's node channels at 0 or above: they
  // need no bits of their own.
  const bool nodeChannels = matrixNode && !nodeLuminanceThroughMatrix(node_, Vec3f{0, 0, 0}, nullptr);
  // Without a node the luminance plane holds the unclamped luminance: only non-negative
  // footprints take it.
  kernel_taps_detail::signClassesOf(r, g, b, stride_, !nodeOn_, classes);
  if (!nodeChannels) return;
  for (int i = 0; i < stride_; ++i) {
    if (classes[i] == kSlowSign) continue;
    // nodeIn of a matrix node is the matrix alone.
    const Vec3f x = vmax(Vec3f(r[i], g[i], b[i]), 0.0f);
    classes[i] |= (unsigned char)(unsigned(dot(node_.uNodeToR, x) < 0.0f) << 3 |
                                  unsigned(dot(node_.uNodeToG, x) < 0.0f) << 4 |
                                  unsigned(dot(node_.uNodeToB, x) < 0.0f) << 5);
  }
}

const unsigned char* DevelopSourcePlanes::signClasses(const float* row) const {
  if (row == empty_.data()) return noSigns_.data();
  const std::size_t rowFloats = kernel_taps_detail::kPlanes * std::size_t(stride_);
  const std::ptrdiff_t offset = row - storage_.get();
  const std::size_t slot = std::size_t(offset) / rowFloats;
  // Not a row of these planes: every texel converts its colour.
  if (offset < 0 || std::size_t(offset) % rowFloats != 0 || slot >= std::size_t(slots_))
    return everySignSlow_.data();
  if (nonNegative_[slot]) return noSigns_.data();
  return signClasses_.data() + slot * std::size_t(stride_ + kSignPad);
}

int lumaLevelScale(float rc) {
  int s = 1;
  while (s < 64 && float(s) * 16.0f <= rc) s *= 2;
  return s;
}

void lumaLevelRows(int scale, int height, int y0, int y1, float reach, int* j0, int* j1) {
  const float inv = 1.0f / float(scale);
  const float lo = (float(y0) + 0.5f - reach) * inv - 0.5f;
  const float hi = (float(y1) - 0.5f + reach) * inv - 0.5f;
  *j0 = std::clamp(int(std::floor(lo)), 0, std::max(height - 1, 0));
  *j1 = std::clamp(int(std::floor(hi)) + 1, 0, std::max(height - 1, 0));
}

const float* DevelopLumaLevels::Level::row(int j) const {
  j = std::clamp(j, row0, row0 + rows - 1);
  return texels.data() + std::size_t(j - row0) * std::size_t(width);
}

bool DevelopLumaLevels::Level::covers(int y0, int y1, float reach) const {
  int j0 = 0, j1 = 0;
  lumaLevelRows(scale, height, y0, y1, reach, &j0, &j1);
  return rows > 0 && j0 >= row0 && j1 < row0 + rows;
}

const DevelopLumaLevels::Level* DevelopLumaLevels::find(int scale, int y0, int y1, float reach) const {
  for (const Level& l : levels) {
    if (l.scale == scale && l.covers(y0, y1, reach)) return &l;
  }
  return nullptr;
}

} // namespace pm::develop
