// SPDX-License-Identifier: GPL-3.0-or-later
// LUT rebasing: identity tables stay identities, the tetrahedral lookup equals the develop
// kernel's, and the cache keeps the eight most recently used rebased atlases.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "develop/develop_stages_looks.h"
#include "develop/float_half.h"
#include "develop/image_utilities.h"
#include "develop/lut_rebase.h"
#include "develop/node_spaces.h"
#include "tests/develop/develop_reference.h"

namespace {

using pm::develop::RasterRef;

// Red varies fastest, then green, then blue, so the entry of node (r, g, b) begins at (r + g·n +
// b·n·n)·3. With n = 3 the second entry is (0.5, 0, 0). n must be at least 2, because the node
// step divides by n − 1.
std::vector<float> identityTable(int n) {
  std::vector<float> t;
  for (int b = 0; b < n; ++b)
    for (int g = 0; g < n; ++g)
      for (int r = 0; r < n; ++r)
        t.insert(t.end(), {float(r) / (n - 1), float(g) / (n - 1), float(b) / (n - 1)});
  return t;
}

int space(const char* id) {
  return pm::develop::JWNodeColorSpaceIndex(id);
}
int gamma(const char* id) {
  return pm::develop::JWNodeGammaIndex(id);
}

TEST(LUTRebase, IdentityStaysIdentity) {
  // Going from 9 to 65 nodes puts 8 target steps in one source step, so most target nodes fall
  // between source nodes and the lookup has to interpolate.
  const int n = 9, m = pm::develop::kRebasedLUTSize;
  const std::vector<float> id = identityTable(n);
  struct Pair {
    const char* space;
    const char* gamma;
  };
  // sRGB in sRGB, and wider spaces whose encoded range holds every working colour.
  for (const Pair& p : {Pair{"srgb", "srgb"}, Pair{"working", "srgb"}, Pair{"rec2020", "sony-slog3"},
                        Pair{"prophoto", "romm"}, Pair{"aces-ap0", "acescct"}}) {
    SCOPED_TRACE(std::string(p.space) + " " + p.gamma);
    std::vector<float> out;
    ASSERT_TRUE(pm::develop::JWRebaseLUTTable(id.data(), n, space(p.space), gamma(p.gamma), m, out, 0));
    ASSERT_EQ(out.size(), size_t(m) * m * m * 3);
    double worst = 0;
    for (int b = 0; b < m; ++b)
      for (int g = 0; g < m; ++g)
        for (int r = 0; r < m; ++r) {
          // The rebased table keeps the node order of identityTable, red fastest and blue slowest.
          const float* o = &out[(size_t(r) + size_t(g) * m + size_t(b) * m * m) * 3];
          worst = std::max({worst, std::fabs(o[0] - double(r) / (m - 1)),
                            std::fabs(o[1] - double(g) / (m - 1)), std::fabs(o[2] - double(b) / (m - 1))});
        }
    EXPECT_LE(worst, 1e-5);
  }
  // The atlas of the (srgb, srgb) identity, rebased: 65 nodes within one half step of k/64.
  const RasterRef atlas = pm::develop::JWLUTStripImage(id, n);
  // Starting at −1 lets the check below show that the call wrote the node count.
  int32_t outN = -1;
  const RasterRef rebased = pm::develop::JWRebasedLUT(atlas, n, space("srgb"), gamma("srgb"), &outN, 0);
  ASSERT_TRUE(rebased);
  EXPECT_EQ(outN, 65);
  ASSERT_EQ(rebased->width(), 65 * 65);
  ASSERT_EQ(rebased->height(), 65);
  for (int b = 0; b < 65; b += 8)
    for (int g = 0; g < 65; g += 4)
      for (int r = 0; r < 65; ++r) {
        // The atlas lays the blue slices side by side: b chooses the 65-wide tile, r the column
        // inside it and g the row.
        const int want[3] = {r, g, b};
        for (int c = 0; c < 3; ++c) {
          const double w = want[c] / 64.0;
          ASSERT_LE(std::fabs(rebased->valueAt(b * 65 + r, g, c) - w), develop_ref::halfStep(w))
              << r << g << b;
        }
        ASSERT_EQ(rebased->valueAt(b * 65 + r, g, 3), 1.0f);
      }
  // A constant table gives that constant everywhere (decoded and encoded back).
  std::vector<float> flat(size_t(n) * n * n * 3, 0.5f);
  std::vector<float> out;
  // With 0.5 in every node, the interpolated value does not depend on where a lookup lands, so an
  // error here points at the decode and encode steps and not at the coordinates.
  ASSERT_TRUE(
      pm::develop::JWRebaseLUTTable(flat.data(), n, space("srgb"), gamma("srgb"), 5, out, space("rec2020")));
  for (float v : out) ASSERT_NEAR(v, 0.5, 1e-6);
}

TEST(LUTRebase, NothingToRebase) {
  const std::vector<float> id = identityTable(3);
  // The vector starts with one element so that finding it empty proves that a refused call clears
  // its output.
  std::vector<float> out = {1};
  EXPECT_FALSE(pm::develop::JWRebaseLUTTable(id.data(), 3, 0, 0, 65, out, 0));
  EXPECT_TRUE(out.empty());
  EXPECT_FALSE(pm::develop::JWRebaseLUTTable(nullptr, 3, 0, 1, 65, out, 0));
  // A single node, on the source side here and on the target side below, leaves no step between
  // nodes: n − 1 would be 0.
  EXPECT_FALSE(pm::develop::JWRebaseLUTTable(id.data(), 1, 0, 1, 65, out, 0));
  EXPECT_FALSE(pm::develop::JWRebaseLUTTable(id.data(), 3, 0, 1, 1, out, 0));

  const RasterRef atlas = pm::develop::JWLUTStripImage(id, 3);
  int32_t outN = -1;
  EXPECT_FALSE(pm::develop::JWRebasedLUT(atlas, 3, space("srgb"), gamma("linear"), &outN, 0));
  // The count is reset to 0 on refusal; the −1 it started with would show a call that left it
  // alone.
  EXPECT_EQ(outN, 0);
  EXPECT_FALSE(pm::develop::JWRebasedLUT(atlas, 1, 0, 1, &outN, 0));
  EXPECT_FALSE(pm::develop::JWRebasedLUT(nullptr, 3, 0, 1, &outN, 0));
  EXPECT_FALSE(pm::develop::JWRebasedLUT(atlas, 4, 0, 1, &outN, 0)); // not a 4-node atlas
  EXPECT_EQ(outN, 0);
}

TEST(LUTRebase, NinthKeyEvictsTheLeastRecentlyUsed) {
  const std::vector<float> id = identityTable(2);
  std::vector<RasterRef> atlases, first;
  // The ten atlases hold the same table, yet they count as separate keys: the cache tells atlases
  // apart by image and not by content.
  for (int i = 0; i < 10; ++i) {
    atlases.push_back(pm::develop::JWLUTStripImage(id, 2));
    if (i < 8) first.push_back(pm::develop::JWRebasedLUT(atlases.back(), 2, 0, 1, nullptr, 0));
  }
  // The cache outlives a single test, so earlier tests may have left entries in it. Eight new keys
  // fill it to its limit either way, which keeps this count independent of the test order.
  EXPECT_EQ(pm::develop::rebasedLUTCacheEntryCount(), 8u);
  // A hit refreshes key 0, so the ninth key evicts key 1.
  EXPECT_EQ(pm::develop::JWRebasedLUT(atlases[0], 2, 0, 1, nullptr, 0), first[0]);
  // Key 0 was just used, so the order from oldest is now 1, 2, 3 … 7, 0, and inserting key 8 drops
  // key 1.
  ASSERT_TRUE(pm::develop::JWRebasedLUT(atlases[8], 2, 0, 1, nullptr, 0));
  EXPECT_EQ(pm::develop::rebasedLUTCacheEntryCount(), 8u);
  // Keys 0 and 2 must be asked for before key 1. Asking for key 1 inserts it again and evicts the
  // oldest entry, which would be key 2 if these hits had not refreshed it.
  EXPECT_EQ(pm::develop::JWRebasedLUT(atlases[0], 2, 0, 1, nullptr, 0), first[0]);
  EXPECT_EQ(pm::develop::JWRebasedLUT(atlases[2], 2, 0, 1, nullptr, 0), first[2]);
  const RasterRef again = pm::develop::JWRebasedLUT(atlases[1], 2, 0, 1, nullptr, 0);
  ASSERT_TRUE(again);
  // first[1] still holds the earlier raster, so a different id shows that the table was built
  // again and not found in the cache.
  EXPECT_NE(again->uniqueId(), first[1]->uniqueId());
  // Another target space or source pair of the same atlas is another key.
  const RasterRef other = pm::develop::JWRebasedLUT(atlases[0], 2, 0, 1, nullptr, space("rec2020"));
  ASSERT_TRUE(other);
  EXPECT_NE(other->uniqueId(), first[0]->uniqueId());
}

TEST(LUTRebase, TetrahedralEqualsTheKernel) {
  const int n = 5;
  // The fixed seed repeats the same table and points from run to run with a given standard
  // library.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> node(0, 512);
  std::vector<float> table(size_t(n) * n * n * 3);
  // Multiples of 1/256 from 0 to 2 fit the 11 significant bits of a half float, so the atlas holds
  // exactly the values of the table and the comparison measures the lookup alone.
  for (float& v : table) v = float(node(rng)) / 256.0f; // half-exact
  pm::develop::DevelopUniforms u = pm::develop::restDevelopUniforms();
  u.uHasLUT = 1;
  u.uLUTSize = float(n);
  u.uLUTDomain = 0;
  pm::develop::DevelopChild lut;
  lut.image = pm::develop::JWLUTStripImage(table, n);
  lut.tiling = pm::develop::ChildTiling::clamp;
  // Nearest sampling hands the kernel unblended nodes. A filtering sampler would mix neighbouring
  // nodes, and adjoining blue slices at a tile edge, before the tetrahedral weights are applied.
  lut.sampling = pm::develop::ChildSampling::nearest;
  ASSERT_TRUE(lut.image);

  std::vector<pm::develop::Vec3f> points;
  // Every tie between the three fractions, on and between nodes, and the ends.
  for (float a : {0.0f, 0.1f, 0.3f, 0.55f, 1.0f})
    for (float b : {0.1f, 0.55f, 0.8f}) {
      // With n = 5 a coordinate is scaled by 4, so 0.3, 0.55 and 0.8 become about 1.2, 2.2 and
      // 3.2: different cells with nearly the same fraction. Ties therefore occur across cells as
      // well as within one.
      points.push_back({a, a, a});
      points.push_back({a, a, b});
      points.push_back({a, b, a});
      points.push_back({b, a, a});
      points.push_back({a, b, b});
    }
  std::uniform_real_distribution<float> any(-0.2f, 1.2f);
  // The range reaches past 0 and 1, so both lookups must also agree outside the table. A braced
  // list is evaluated left to right, which fixes the order in which the three channels draw their
  // numbers.
  for (int i = 0; i < 500; ++i) points.push_back({any(rng), any(rng), any(rng)});
  for (const pm::develop::Vec3f& p : points) {
    const pm::develop::Vec3f k = pm::develop::applyLUT(u, lut, p);
    const double in[3] = {p.r, p.g, p.b};
    double t[3];
    // This lookup works in double and the kernel returns floats, hence a tolerance and not an
    // exact comparison.
    pm::develop::JWLUTTetrahedral(table.data(), n, in, t);
    for (int c = 0; c < 3; ++c)
      ASSERT_NEAR(t[c], k[c], 1e-6) << p.r << " " << p.g << " " << p.b << " channel " << c;
  }
}

} // namespace
