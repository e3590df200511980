// SPDX-License-Identifier: GPL-3.0-or-later
// The source as planar float rows for the vector detail taps (see the header).
#include "develop/develop_kernel_taps.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "develop/float_half.h"

namespace pm::develop {

namespace kernel_taps_detail {
// Rows kept at once: sharpening, texture and clarity together touch about 54 rows per
// destination row, and the next destination row mostly the same ones.
constexpr int kSlots = 72;
// Wider padding than this and the planes cost more than the child's own sampling.
constexpr float kMaxOffset = 2048.0f;
} // namespace kernel_taps_detail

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
  const int pad = int(std::ceil(maxOffset)) + 3;
  planes->left_ = -pad;
  planes->stride_ = width + 2 * pad + 1;
  planes->storage_.resize(std::size_t(kernel_taps_detail::kSlots) * 4 * std::size_t(planes->stride_));
  planes->empty_.assign(4 * std::size_t(planes->stride_), 0.0f);
  planes->slotOf_.assign(std::size_t(src.image->height()), -1);
  planes->rowOf_.assign(kernel_taps_detail::kSlots, -1);
  planes->lastUse_.assign(kernel_taps_detail::kSlots, 0);
  return planes;
}

void DevelopSourcePlanes::convert(int sy, float* out) const {
  const Raster& img = *image_;
  const int w = img.width();
  float* r = out;
  float* g = out + stride_;
  float* b = out + 2 * std::size_t(stride_);
  float* a = out + 3 * std::size_t(stride_);
  for (int i = 0; i < stride_; ++i) {
    int x = left_ + i;
    if (tiling_ == ChildTiling::clamp) {
      x = std::clamp(x, 0, w - 1);
    } else if (x < 0 || x >= w) {
      r[i] = g[i] = b[i] = a[i] = 0.0f;
      continue;
    }
    if (img.isHalf()) {
      const uint16_t* p = img.halfRow(sy) + std::size_t(x) * 4;
      r[i] = halfToFloat(p[0]), g[i] = halfToFloat(p[1]), b[i] = halfToFloat(p[2]), a[i] = halfToFloat(p[3]);
    } else if (img.format() == RasterFormat::kGrayFloat) {
      r[i] = img.floatRow(sy)[x], g[i] = 0.0f, b[i] = 0.0f, a[i] = 1.0f;
    } else {
      const float* p = img.floatRow(sy) + std::size_t(x) * 4;
      r[i] = p[0], g[i] = p[1], b[i] = p[2], a[i] = p[3];
    }
  }
}

const float* DevelopSourcePlanes::row(int sy) {
  const int h = image_->height();
  if (tiling_ == ChildTiling::clamp) {
    sy = std::clamp(sy, 0, h - 1);
  } else if (sy < 0 || sy >= h) {
    return empty_.data();
  }
  const std::size_t rowFloats = 4 * std::size_t(stride_);
  int slot = slotOf_[std::size_t(sy)];
  if (slot < 0) {
    // The least recently used slot takes the row.
    slot = int(std::min_element(lastUse_.begin(), lastUse_.end()) - lastUse_.begin());
    if (rowOf_[std::size_t(slot)] >= 0) slotOf_[std::size_t(rowOf_[std::size_t(slot)])] = -1;
    convert(sy, storage_.data() + std::size_t(slot) * rowFloats);
    rowOf_[std::size_t(slot)] = sy;
    slotOf_[std::size_t(sy)] = slot;
  }
  lastUse_[std::size_t(slot)] = ++clock_;
  return storage_.data() + std::size_t(slot) * rowFloats;
}

} // namespace pm::develop
