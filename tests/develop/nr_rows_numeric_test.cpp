// SPDX-License-Identifier: GPL-3.0-or-later
// The wavelet noise reduction's rows: every vector kernel against its scalar reference on every
// compiled target (tails, edges and awkward values included), and the streamed CPU tiles, on
// scalar and on vector rows, against the transform worked out on whole-picture planes.
#include "develop/nr_passes.h"
#include "develop/nr_rows.h"
#include "develop/nr_tiles.h"
#include "tests/develop/develop_simd_targets.h"
#include "tests/develop/nr_test_params.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

namespace dv = pm::develop;
using pm::develop::nr_test::typicalParams;

uint32_t bitsOf(float f) {
  uint32_t b = 0;
  std::memcpy(&b, &f, sizeof b);
  return b;
}

// Same bits, or both NaN: which operand's NaN a sum passes on (and so its sign) is the compiler's
// choice of operand order, in the scalar code as in the vector code.
::testing::AssertionResult sameFloats(const std::vector<float>& got, const std::vector<float>& want) {
  if (got.size() != want.size()) return ::testing::AssertionFailure() << "sizes differ";
  for (size_t i = 0; i < got.size(); ++i) {
    if (std::isnan(got[i]) && std::isnan(want[i])) continue;
    if (bitsOf(got[i]) != bitsOf(want[i]))
      return ::testing::AssertionFailure()
             << "at " << i << ": " << got[i] << " (0x" << std::hex << bitsOf(got[i]) << ") against "
             << want[i] << " (0x" << bitsOf(want[i]) << ")";
  }
  return ::testing::AssertionSuccess();
}

// Floats over many binades, both signs, zeros, the half range's edges and its ties, infinities and
// NaN, from a fixed xorshift.
std::vector<float> awkwardFloats(size_t count, uint32_t seed) {
  const float specials[] = {0.0f,
                            -0.0f,
                            65504.0f,
                            65519.0f,
                            65520.0f,
                            -65520.0f,
                            0x1p-14f,
                            0x1p-24f,
                            0x1p-25f,
                            3 * 0x1p-25f,
                            1.0f + 0x1p-11f,
                            1.0f + 3 * 0x1p-11f,
                            0x1.ffcp-15f,
                            -0x1p-26f,
                            std::numeric_limits<float>::infinity(),
                            -std::numeric_limits<float>::infinity(),
                            std::numeric_limits<float>::quiet_NaN(),
                            1e-30f,
                            1e-31f};
  std::vector<float> v(specials, specials + std::size(specials));
  uint32_t s = seed;
  while (v.size() < count) {
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    const float u = float(s & 0xFFFFFF) / float(0x1000000);
    // Mostly picture-like values (-0.5 … 2), the rest spread over exponents −30 … 17.
    v.push_back((s >> 30) != 0
                    ? u * 2.5f - 0.5f
                    : std::ldexp(u + 0.5f, int((s >> 24) & 47) - 30) * ((s & 0x100) ? -1.0f : 1.0f));
  }
  v.resize(count);
  return v;
}

// Every half bit pattern somewhere in R, G or B.
std::vector<uint16_t> allHalfPixels() {
  std::vector<uint16_t> px;
  for (uint32_t h = 0; h < 0x10000; ++h) {
    const uint16_t r = uint16_t(h), g = uint16_t(h * 40503u), b = uint16_t(h * 2654435761u >> 16);
    px.insert(px.end(), {r, g, b, 0x3C00});
  }
  return px;
}

const int32_t kWidths[] = {0, 1, 3, 4, 5, 7, 8, 15, 16, 17, 31, 33, 47, 64, 100, 257};

TEST(NRRows, VectorKernelsEqualScalarOnEveryTarget) {
  const std::vector<float> a = awkwardFloats(4000, 1), b = awkwardFloats(4000, 2), c = awkwardFloats(4000, 3);
  const std::vector<uint16_t> pixels = allHalfPixels();
  const int targets = develop_simd::forEachTarget([&](int64_t target) {
    SCOPED_TRACE(hwy::TargetName(target));
    // The split over every half value, quantised and not.
    for (bool quantise : {true, false}) {
      const int32_t n = int32_t(pixels.size() / 4);
      const size_t count = pixels.size() / 4;
      std::vector<float> y(count), cb(count), cr(count), y0(count), cb0(count), cr0(count);
      dv::JWNRSplitRow(pixels.data(), y.data(), cb.data(), cr.data(), n, quantise);
      dv::JWNRSplitRowScalar(pixels.data(), y0.data(), cb0.data(), cr0.data(), n, quantise);
      ASSERT_TRUE(sameFloats(y, y0) && sameFloats(cb, cb0) && sameFloats(cr, cr0)) << quantise;
    }
    for (int32_t n : kWidths) {
      SCOPED_TRACE(n);
      // Horizontal taps: whole rows, and windows whose taps reach past either end or past one
      // (a window ending at the row's end); a long step reaches past both ends from most
      // positions, and its edge stretches go through the copied line in several pieces.
      for (int32_t step : {1, 2, 4, 16, 100}) {
        for (int32_t first : {0, 3, 40}) {
          for (const int32_t length : {n + 2 * first, n + first}) {
            if (length < 1) continue;
            std::vector<float> got(size_t(n) + 1, -7.0f), want(size_t(n) + 1, -7.0f);
            dv::JWNRHorizontalRow(a.data(), length, first, n, step, got.data());
            dv::JWNRHorizontalRowScalar(a.data(), length, first, n, step, want.data());
            ASSERT_TRUE(sameFloats(got, want))
                << "step " << step << " first " << first << " length " << length;
          }
        }
      }
      const float* rows[5] = {a.data(), b.data(), c.data(), a.data() + 500, b.data() + 700};
      for (bool quantise : {true, false}) {
        std::vector<float> got(size_t(n) + 1, -7.0f), want(size_t(n) + 1, -7.0f);
        dv::JWNRVerticalRow(rows, n, quantise, got.data());
        dv::JWNRVerticalRowScalar(rows, n, quantise, want.data());
        ASSERT_TRUE(sameFloats(got, want)) << "vertical " << quantise;
      }
      // Shrink and sum: small details against small thresholds, so that every branch is taken.
      const size_t count = size_t(n);
      std::vector<float> cur(count), next(count), coarse(count), sum(count);
      for (size_t i = 0; i < size_t(n); ++i) {
        next[i] = b[i];
        cur[i] = b[i] + 0.05f * a[i + 1000];
        coarse[i] = c[i + 2000];
        sum[i] = 0.01f * a[i + 3000];
      }
      const dv::JWNRShrinkRowParams params[] = {
          {1.425f, 0.0003f, 0.00005f, 0.25f}, {4.0f, 0.01f, 0.001f, 1.0f}, {0.0f, 0.0f, 0.0f, 0.0f}};
      for (const dv::JWNRShrinkRowParams& p : params)
        for (bool last : {false, true})
          for (bool withSum : {false, true}) {
            std::vector<float> got(size_t(n) + 1, -7.0f), want(size_t(n) + 1, -7.0f);
            const float* s = withSum ? sum.data() : nullptr;
            dv::JWNRShrinkRow(cur.data(), next.data(), coarse.data(), s, got.data(), n, p, last);
            dv::JWNRShrinkRowScalar(cur.data(), next.data(), coarse.data(), s, want.data(), n, p, last);
            ASSERT_TRUE(sameFloats(got, want)) << "k " << p.k << " last " << last << " sum " << withSum;
            // In place over the sum, as the tiles call it.
            std::vector<float> inPlace = sum;
            dv::JWNRShrinkRow(cur.data(), next.data(), coarse.data(), inPlace.data(), inPlace.data(), n, p,
                              last);
            dv::JWNRShrinkRowScalar(cur.data(), next.data(), coarse.data(), sum.data(), want.data(), n, p,
                                    last);
            want.resize(size_t(n));
            ASSERT_TRUE(sameFloats(inPlace, want));
          }
      std::vector<uint16_t> got(size_t(n) * 4 + 4, 0xABCD), want(size_t(n) * 4 + 4, 0xABCD);
      dv::JWNROutputRow(a.data(), b.data(), c.data(), got.data(), n);
      dv::JWNROutputRowScalar(a.data(), b.data(), c.data(), want.data(), n);
      auto nanHalf = [](uint16_t h) { return (h & 0x7FFF) == 0x7E00; };
      for (size_t i = 0; i < got.size(); ++i)
        if (!(nanHalf(got[i]) && nanHalf(want[i]))) {
          ASSERT_EQ(got[i], want[i]) << "output at " << i;
        }
    }
  });
  EXPECT_GE(targets, 1);
}

// A noisy colour picture with hard edges, from a hash.
dv::RasterRef hashedPicture(int w, int h, uint32_t seed) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = seed;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint16_t* p = px.data() + (size_t(y) * size_t(w) + size_t(x)) * 4;
      const float base = ((x / 37 + y / 23) % 3) * 0.3f + 0.05f;
      for (int c = 0; c < 3; ++c) {
        s ^= s << 13, s ^= s >> 17, s ^= s << 5;
        p[c] = dv::JWHalfFromFloat(base * (0.7f + 0.2f * float(c)) +
                                   0.06f * (float(s & 0xFFFF) / 65536.0f - 0.5f));
      }
      p[3] = dv::JWHalfFromFloat(1.0f);
    }
  return dv::Raster::makeHalf(w, h, std::move(px));
}

dv::JWNoiseProfile rowsProfile() {
  dv::JWNoiseProfile p;
  for (int i = 0; i < 5; ++i)
    for (int c = 0; c < 3; ++c) {
      p.a[i][c] = 0.0006f / float(1 << i) * (c == 0 ? 1.0f : 1.3f);
      p.b[i][c] = 0.0002f / float(1 << (2 * i)) * (c == 2 ? 0.8f : 1.0f);
    }
  return p;
}

// The transform on whole-picture planes, as the denoise defines it: the quantised split, five
// levels of blur (quantised), shrink against the coarse luma and sum (quantised below the last
// level), the inverse.
std::vector<uint16_t> wholePlaneDenoise(const dv::RasterRef& img, const dv::JWNoiseProfile& profile,
                                        const dv::JWNRParams& prm) {
  const int w = img->width(), h = img->height();
  const size_t n = size_t(w) * size_t(h);
  std::vector<float> orig[3], cur[3], sum[3];
  for (auto& v : orig) v.resize(n);
  dv::JWSplitYCbCr(img->halfPixels().data(), orig[0].data(), orig[1].data(), orig[2].data(), n, true);
  const bool on[3] = {prm.lumaOn, prm.chromaOn, prm.chromaOn};
  for (int c = 0; c < 3; ++c) cur[c] = orig[c], sum[c].assign(n, 0.0f);
  std::vector<float> scratch(n), next[3];
  for (int level = 0; level < 5; ++level) {
    for (int c = 0; c < 3; ++c) {
      next[c] = cur[c];
      if (!on[c]) continue;
      dv::JWAtrousBlur(cur[c].data(), scratch.data(), next[c].data(), w, h, 1 << level);
      for (float& v : next[c]) v = dv::JWQuantiseHalf(v);
    }
    for (int c = 0; c < 3; ++c) {
      if (!on[c]) continue;
      const float k = c == 0 ? prm.lumaK[level] : prm.chromaK[level];
      const float shape = c == 0 ? prm.lumaShape : prm.chromaShape;
      const float a = profile.a[level][c], b = profile.b[level][c];
      for (size_t i = 0; i < n; ++i) {
        const float t = k * std::sqrt(std::max(a * std::max(next[0][i], 0.0f) + b, 0.0f));
        const float kept = dv::JWShrinkDetail(cur[c][i] - next[c][i], t, shape) + sum[c][i];
        sum[c][i] = level == 4 ? kept + next[c][i] : dv::JWQuantiseHalf(kept);
      }
    }
    for (int c = 0; c < 3; ++c) cur[c].swap(next[c]);
  }
  std::vector<uint16_t> out(n * 4);
  for (size_t i = 0; i < n; ++i) {
    const float Y = on[0] ? sum[0][i] : orig[0][i], Cb = on[1] ? sum[1][i] : orig[1][i];
    const float Cr = on[2] ? sum[2][i] : orig[2][i];
    const float R = Y + Cr, B = Y + Cb, G = (Y - 0.2126f * R - 0.0722f * B) * 1.3982103f;
    out[i * 4] = dv::JWHalfFromFloat(R), out[i * 4 + 1] = dv::JWHalfFromFloat(G);
    out[i * 4 + 2] = dv::JWHalfFromFloat(B), out[i * 4 + 3] = dv::JWHalfFromFloat(1.0f);
  }
  return out;
}

TEST(NRRows, StreamedTilesEqualTheWholePlaneTransform) {
  struct Case {
    int w, h;
    bool luma, chroma;
  } cases[] = {
      {600, 530, true, true},  // 2 × 2 tiles: the second column and row thinner than the reach
      {520, 130, false, true}, // colour only, as the typical preset runs it
      {33, 70, true, false},   // narrower than one vector of some targets
      {1, 1, true, true},      {5, 1, false, true}, {40, 40, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.w << "x" << c.h << " luma " << c.luma << " chroma " << c.chroma);
    const dv::RasterRef img = hashedPicture(c.w, c.h, uint32_t(c.w * 31 + c.h));
    const dv::JWNRParams prm = typicalParams(c.luma, c.chroma);
    dv::JWNRSetScalarRowsForTesting(true);
    const std::vector<uint16_t> want = wholePlaneDenoise(img, rowsProfile(), prm);
    const dv::RasterRef scalar = dv::JWDenoiseCPU(img, nullptr, rowsProfile(), prm);
    dv::JWNRSetScalarRowsForTesting(false);
    ASSERT_TRUE(scalar);
    ASSERT_TRUE(std::equal(want.begin(), want.end(), scalar->halfPixels().begin())) << "scalar rows";
    // The vector rows of this CPU's best target (the row test above covers the others).
    const dv::RasterRef vec = dv::JWDenoiseCPU(img, nullptr, rowsProfile(), prm);
    ASSERT_TRUE(vec);
    EXPECT_TRUE(std::equal(want.begin(), want.end(), vec->halfPixels().begin())) << "vector rows";
  }
}

} // namespace
