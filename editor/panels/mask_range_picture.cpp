// SPDX-License-Identifier: GPL-3.0-or-later
// The mask range picture and its OKLab grid (see the header).
#include "editor/panels/mask_range_picture.h"

#include "develop/colour_math.h"
#include "foundation/imageio/image_operations.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <mutex>

namespace pme {

namespace {

using pm::develop::JWMaskPixelSourceRef;

// Reduces an installed photo to a small linear RGB picture and answers point lookups, local
// averages and OKLab grids from it. installMaskPixels does the slow work without the lock, then
// swaps the picture in and drops the grid made from the previous one. Readers take a shared
// pointer under the lock and read the pixels after releasing it, so a picture replaced meanwhile
// lives on until they finish.
struct Source {
  std::mutex lock;
  std::shared_ptr<const MaskRangePicture> picture;
  JWMaskPixelSourceRef grid;
  std::string gridKey;
};

Source& source() {
  static auto* s = new Source(); // lives until the process exits; workers may still read it
  return *s;
}

float linearFromSRGB(uint8_t c) {
  const float v = float(c) / 255.0f;
  return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f);
}

// Splits lo to hi into count equal cells and returns the one holding t, held to the ends. With 0
// to 1 and four cells, 0.6 gives 2.4 and so cell 2, while 1.0 gives 4 and is held at 3. The 1e-6
// floor prevents a division by zero for an empty range.
int32_t cellIndex(double t, double lo, double hi, int32_t count) {
  const double f = (t - lo) / std::max(hi - lo, 1e-6) * count;
  // Must come before the cast, since converting NaN to an integer is undefined.
  if (std::isnan(f)) return 0;
  if (f <= 0) return 0;
  if (f >= double(count - 1)) return count - 1;
  return int32_t(f); // truncated toward zero
}

} // namespace

bool installMaskPixels(const vxlib::imageio::Image* picture, double x, double y, double w, double h,
                       const std::string& key) {
  Source& s = source();
  if (!picture) {
    std::lock_guard<std::mutex> guard(s.lock);
    s.picture.reset();
    s.grid.reset();
    s.gridKey.clear();
    return true;
  }
  if (picture->width <= 0 || picture->height <= 0) return false;
  // Never enlarges. A 4000 by 3000 picture gets 0.256 and becomes 1024 by 768; the floor of 1
  // below keeps a very thin one from rounding to no rows or columns.
  const double d = std::min(1024.0 / std::max(picture->width, picture->height), 1.0);
  const int32_t width = std::max(int32_t(std::round(picture->width * d)), 1);
  const int32_t height = std::max(int32_t(std::round(picture->height * d)), 1);

  // Opaque: the range masks read colour only.
  vxlib::imageio::Image opaque = *picture;
  opaque.hasAlpha = false;
  opaque.premultiplied = false;
  vxlib::imageio::Image reduced;
  if (width == picture->width && height == picture->height)
    reduced = std::move(opaque);
  else if (!vxlib::imageio::resize(opaque, width, height, reduced))
    return false;
  // The size is checked after the conversion because the loops below index by width and height.
  vxlib::imageio::Image srgb;
  if (!vxlib::imageio::convertToSRGB(reduced, srgb) || srgb.width != width || srgb.height != height)
    return false;

  auto made = std::make_shared<MaskRangePicture>();
  made->key = key;
  made->width = width;
  made->height = height;
  made->left = x;
  made->top = y;
  // A negative width or height collapses the region to a line instead of inverting it.
  made->right = std::max(x + w, x);
  made->bottom = std::max(y + h, y);
  made->rgb.resize(size_t(width) * size_t(height) * 3);
  for (int32_t row = 0; row < height; ++row) {
    // Steps by rowBytes, as rows may be longer than their pixels. The fourth byte of each pixel is
    // skipped.
    const uint8_t* p = srgb.pixels.data() + size_t(row) * srgb.rowBytes;
    float* out = made->rgb.data() + size_t(row) * size_t(width) * 3;
    for (int32_t col = 0; col < width; ++col, p += 4, out += 3) {
      out[0] = linearFromSRGB(p[0]);
      out[1] = linearFromSRGB(p[1]);
      out[2] = linearFromSRGB(p[2]);
    }
  }
  std::lock_guard<std::mutex> guard(s.lock);
  s.picture = std::move(made);
  s.grid.reset();
  s.gridKey.clear();
  return true;
}

std::string maskPixelSourceKey() {
  Source& s = source();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.picture ? s.picture->key : std::string();
}

std::shared_ptr<const MaskRangePicture> currentMaskPixels() {
  Source& s = source();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.picture;
}

std::array<float, 3> maskPixelAt(const MaskRangePicture& p, double u, double v) {
  if (p.width <= 0 || p.height <= 0) return {0, 0, 0};
  const int32_t col = cellIndex(u, p.left, p.right, p.width);
  const int32_t row = cellIndex(v, p.top, p.bottom, p.height);
  const float* px = p.rgb.data() + (size_t(row) * size_t(p.width) + size_t(col)) * 3;
  return {px[0], px[1], px[2]};
}

bool sampleRangePicture(double u, double v, float out[3]) {
  const std::shared_ptr<const MaskRangePicture> p = currentMaskPixels();
  if (!p) return false;
  // The size of one picture pixel in photo units. Neighbours beyond the border are held to the
  // edge by maskPixelAt, so edge pixels count more than once there.
  const double dx = (p->right - p->left) / p->width, dy = (p->bottom - p->top) / p->height;
  double sum[3] = {0, 0, 0};
  for (int i = -1; i <= 1; ++i)
    for (int j = -1; j <= 1; ++j) {
      const std::array<float, 3> c = maskPixelAt(*p, u + j * dx, v + i * dy);
      for (int k = 0; k < 3; ++k) sum[k] += c[size_t(k)];
    }
  for (int k = 0; k < 3; ++k) out[k] = float(sum[k] / 9);
  return true;
}

std::string maskPixelGridKey() {
  Source& s = source();
  std::lock_guard<std::mutex> guard(s.lock);
  return s.grid ? s.gridKey : std::string();
}

pm::develop::JWMaskPixelSourceRef maskPixelGrid(double l, double t, double r, double b, int32_t n,
                                                int32_t m) {
  Source& s = source();
  std::shared_ptr<const MaskRangePicture> p;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    p = s.picture;
  }
  if (!p || n <= 0 || m <= 0) return nullptr;
  char suffix[160];
  // Five decimals decide whether two regions count as the same, so differences below that share
  // one grid.
  std::snprintf(suffix, sizeof suffix, "|%.5f,%.5f,%.5f,%.5f|%dx%d", l, t, r, b, n, m);
  const std::string key = p->key + suffix;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    if (s.grid && s.gridKey == key) return s.grid;
  }
  auto grid = std::make_shared<pm::develop::JWMaskPixelSource>();
  grid->width = n;
  grid->height = m;
  grid->lab.resize(size_t(n) * size_t(m) * 3);
  for (int32_t i = 0; i < m; ++i)
    for (int32_t j = 0; j < n; ++j) {
      // The added half samples the middle of each cell: with four columns over 0 to 1, the first
      // reads at 0.125.
      const std::array<float, 3> c =
          maskPixelAt(*p, l + (j + 0.5) / n * (r - l), t + (i + 0.5) / m * (b - t));
      const std::array<double, 3> lab = pm::develop::JWOklabFromLinearSRGB(
          std::max(c[0], 0.0f), std::max(c[1], 0.0f), std::max(c[2], 0.0f));
      float* out = grid->lab.data() + (size_t(i) * size_t(n) + size_t(j)) * 3;
      out[0] = float(lab[0]);
      out[1] = float(lab[1]);
      out[2] = float(lab[2]);
    }
  pm::develop::JWMaskPixelSourceRef published = grid;
  // The grid is built without the lock, so two threads may both make the same one. The later store
  // stays cached, and each caller holds a valid grid of its own.
  std::lock_guard<std::mutex> guard(s.lock);
  s.grid = published;
  s.gridKey = key;
  return published;
}

} // namespace pme
