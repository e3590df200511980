// SPDX-License-Identifier: GPL-3.0-or-later
// LUT rebasing: the tetrahedral lookup, the table conversion and the cache of rebased atlases.
#include "develop/lut_rebase.h"

#include "develop/colour_math.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/node_spaces.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <mutex>
#include <new>
#include <tuple>

namespace pm::develop {

namespace lut_rebase_detail {

// Rewrites a colour lookup table made for one colour space and transfer so that it can be indexed
// with sRGB-encoded values of a target space. Each grid point of the new table is decoded to
// linear, carried into the source space, looked up in the old table by tetrahedral interpolation,
// then carried back and encoded. Rebased atlases are cached by picture id and spaces under one
// mutex, which is released during the conversion.
double srgbDecode(double v) {
  return v < 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}
// Leaves values above 1 above 1; the rebase cuts negatives to 0 before calling it.
double srgbEncode(double c) {
  return c < 0.0031308 ? c * 12.92 : 1.055 * std::pow(c, 1.0 / 2.4) - 0.055;
}

// Multiplies by a row-major matrix in place; all three sums are taken before c is overwritten.
void apply(const Matrix3d& m, double c[3]) {
  const double r = m[0] * c[0] + m[1] * c[1] + m[2] * c[2];
  const double g = m[3] * c[0] + m[4] * c[1] + m[5] * c[2];
  const double b = m[6] * c[0] + m[7] * c[1] + m[8] * c[2];
  c[0] = r, c[1] = g, c[2] = b;
}

using Key = std::tuple<uint64_t, int32_t, int32_t, int32_t>;
// A larger stamp means a more recent use; n is the side of the rebased table, not of the atlas it
// came from.
struct Entry {
  RasterRef image;
  int32_t n = 0;
  uint64_t stamp = 0;
};
struct Cache {
  std::mutex mutex;
  std::map<Key, Entry> entries;
  uint64_t counter = 0;
};
Cache& cache() {
  static Cache c;
  return c;
}

// The atlas as an N³ table in .cube order; empty when its shape is not N² × N.
std::vector<float> tableFromAtlas(const Raster& atlas, int32_t n) {
  const size_t nn = size_t(n);
  if (atlas.width() != n * n || atlas.height() != n) return {};
  std::vector<float> table(nn * nn * nn * 3);
  for (size_t g = 0; g < nn; ++g)
    for (size_t b = 0; b < nn; ++b)
      for (size_t r = 0; r < nn; ++r) {
        // The atlas lays its blue slices side by side, with red running inside a slice and green
        // down the rows. For n = 33, the entry r = 2, g = 5, b = 1 sits at x = 35, y = 5 and
        // becomes table entry 2 + 165 + 1089 = 1256.
        float* t = &table[(r + g * nn + b * nn * nn) * 3];
        const int32_t x = int32_t(b * nn + r), y = int32_t(g);
        if (atlas.isHalf()) {
          const uint16_t* px = atlas.halfRow(y) + size_t(x) * 4;
          for (int c = 0; c < 3; ++c) t[c] = halfToFloat(px[c]);
        } else {
          for (int c = 0; c < 3; ++c) t[c] = atlas.valueAt(x, y, c);
        }
      }
  return table;
}

} // namespace lut_rebase_detail

// Splits the cell around the point into six tetrahedra and blends four corners, walking from the
// low corner to the high one along the axis with the largest fraction first. Fractions 0.7, 0.2,
// 0.5 for r, g, b go through (1,0,0) and (1,0,1), with weights 0.3, 0.2, 0.3 and 0.2. Where two
// fractions are equal the corner between them has weight 0, so the choice at a tie does not
// matter.
void JWLUTTetrahedral(const float* table, int32_t n, const double point[3], double result[3]) {
  int32_t i0[3], i1[3];
  double f[3];
  for (int a = 0; a < 3; ++a) {
    // Written so that NaN fails the first test and becomes 0; a plain clamp would let it through
    // to the integer conversion.
    const double v = point[a] > 0 ? (point[a] < 1 ? point[a] : 1.0) : 0.0;
    const double x = v * double(n - 1);
    i0[a] = std::min(int32_t(std::floor(x)), n - 1);
    // At exactly 1 both indices are the last node and the fraction is 0, so no read passes the
    // table's end.
    i1[a] = std::min(i0[a] + 1, n - 1);
    f[a] = x - double(i0[a]);
  }
  const size_t nn = size_t(n);
  auto node = [&](int rHigh, int gHigh, int bHigh) {
    const size_t r = size_t(rHigh ? i1[0] : i0[0]), g = size_t(gHigh ? i1[1] : i0[1]),
                 b = size_t(bHigh ? i1[2] : i0[2]);
    return &table[(r + g * nn + b * nn * nn) * 3];
  };
  const float* c000 = node(0, 0, 0);
  const float* c111 = node(1, 1, 1);
  const float *p1, *p2;
  double f1, f2, f3;
  const double fr = f[0], fg = f[1], fb = f[2];
  if (fr > fg) {
    if (fg > fb)
      p1 = node(1, 0, 0), p2 = node(1, 1, 0), f1 = fr, f2 = fg, f3 = fb;
    else if (fr > fb)
      p1 = node(1, 0, 0), p2 = node(1, 0, 1), f1 = fr, f2 = fb, f3 = fg;
    else
      p1 = node(0, 0, 1), p2 = node(1, 0, 1), f1 = fb, f2 = fr, f3 = fg;
  } else {
    if (fb > fg)
      p1 = node(0, 0, 1), p2 = node(0, 1, 1), f1 = fb, f2 = fg, f3 = fr;
    else if (fb > fr)
      p1 = node(0, 1, 0), p2 = node(0, 1, 1), f1 = fg, f2 = fb, f3 = fr;
    else
      p1 = node(0, 1, 0), p2 = node(1, 1, 0), f1 = fg, f2 = fr, f3 = fb;
  }
  for (int c = 0; c < 3; ++c)
    result[c] = double(c000[c]) + (double(p1[c]) - c000[c]) * f1 + (double(p2[c]) - p1[c]) * f2 +
                (double(c111[c]) - p2[c]) * f3;
}

bool JWRebaseLUTTable(const float* table, int32_t n, int32_t sourceSpace, int32_t sourceTransfer, int32_t m,
                      std::vector<float>& out, int32_t targetSpace) {
  namespace d = lut_rebase_detail;
  // Emptied first, so a refused request leaves no old table behind.
  out.clear();
  if (!table || n <= 1 || m <= 1 || JWNodeSpaceIsWorkingLinear(sourceSpace, sourceTransfer)) return false;
  const JWNodeSpace s = JWNodeSpaceFor(sourceSpace, sourceTransfer);
  const JWNodeSpace t = JWNodeSpaceFor(targetSpace, 0);
  // A matrix target with identity primaries is already in linear sRGB and skips both target
  // matrices.
  const bool convertTarget = t.model != kJWNodeModelMatrix || !t.identity;
  const size_t mm = size_t(m);
  try {
    out.resize(mm * mm * mm * 3);
  } catch (const std::bad_alloc&) {
    out.clear();
    return false;
  }
  std::vector<double> grid(mm);
  // The three axes share these decoded grid values, so the power function runs m times here and
  // not for each node. With m = 33, k = 16 is code 0.5, about 0.214 linear.
  for (size_t k = 0; k < mm; ++k) grid[k] = d::srgbDecode(double(k) / double(m - 1));
  size_t o = 0;
  // Blue outermost and red innermost writes the entries in the order the lookup indexes them, r +
  // g·m + b·m².
  for (size_t b = 0; b < mm; ++b)
    for (size_t g = 0; g < mm; ++g)
      for (size_t r = 0; r < mm; ++r) {
        double c[3] = {grid[r], grid[g], grid[b]};
        if (convertTarget) d::apply(t.from, c);
        d::apply(s.to, c);
        // The old table covers only 0 to 1 in its own encoding; colours outside take its edge.
        for (double& v : c) v = std::clamp(JWNodeTransferEncode(v, s.transfer), 0.0, 1.0);
        double v[3];
        JWLUTTetrahedral(table, n, c, v);
        for (int i = 0; i < 3; ++i) c[i] = JWNodeTransferDecode(v[i], s.transfer);
        // Undoes the way in, in reverse order: source to linear sRGB, then to the target.
        d::apply(s.from, c);
        if (convertTarget) d::apply(t.to, c);
        for (double x : c) out[o++] = float(d::srgbEncode(std::max(x, 0.0)));
      }
  return true;
}

RasterRef JWRebasedLUT(const RasterRef& lutImage, int32_t n, int32_t sourceSpace, int32_t sourceTransfer,
                       int32_t* outN, int32_t targetSpace) {
  namespace d = lut_rebase_detail;
  if (outN) *outN = 0;
  if (!lutImage || n < 2 || !JWLUTNeedsRebase(sourceSpace, sourceTransfer)) return nullptr;
  // The table side is left out of the key, as the shape test in tableFromAtlas accepts a single n
  // for a given atlas.
  const d::Key key{lutImage->uniqueId(), sourceSpace, sourceTransfer, targetSpace};
  d::Cache& c = d::cache();
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    auto it = c.entries.find(key);
    if (it != c.entries.end()) {
      it->second.stamp = ++c.counter;
      if (outN) *outN = it->second.n;
      return it->second.image;
    }
  }
  RasterRef image;
  try {
    const std::vector<float> table = d::tableFromAtlas(*lutImage, n);
    // Failures are not cached; the same request tries again next time.
    if (table.empty()) return nullptr;
    std::vector<float> rebased;
    if (!JWRebaseLUTTable(table.data(), n, sourceSpace, sourceTransfer, kRebasedLUTSize, rebased,
                          targetSpace))
      return nullptr;
    image = JWLUTStripImage(rebased, kRebasedLUTSize);
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if (!image) return nullptr;
  {
    std::lock_guard<std::mutex> lock(c.mutex);
    // If another thread finished the same key meanwhile, its entry is replaced. The new stamp is
    // the highest, so the loop below evicts older entries first.
    c.entries[key] = {image, kRebasedLUTSize, ++c.counter};
    while (c.entries.size() > kRebasedLUTCacheEntries) {
      auto oldest = c.entries.begin();
      for (auto it = c.entries.begin(); it != c.entries.end(); ++it)
        if (it->second.stamp < oldest->second.stamp) oldest = it;
      c.entries.erase(oldest);
    }
  }
  if (outN) *outN = kRebasedLUTSize;
  return image;
}

size_t rebasedLUTCacheEntryCount() {
  namespace d = lut_rebase_detail;
  // Insertion and eviction share one lock, so the count never shows an entry about to be evicted.
  std::lock_guard<std::mutex> lock(d::cache().mutex);
  return d::cache().entries.size();
}

} // namespace pm::develop
