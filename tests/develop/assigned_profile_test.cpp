// SPDX-License-Identifier: GPL-3.0-or-later
// Assigned ICC profiles: the road a profile takes, what each road does to the pixels, the tag-table
// reading, the refused formats and the parallel split.
#include "develop/assigned_profile.h"

#include "develop/float_half.h"
#include "tests/develop/icc_test_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

namespace pm::develop::assigned_profile_test {

std::shared_ptr<JWAssignedProfile> parsed(std::vector<uint8_t> bytes, bool expect = true) {
  auto r = std::make_shared<JWAssignedProfile>();
  EXPECT_EQ(JWAssignedProfileParse(std::move(bytes), *r), expect);
  return r;
}

double srgbEncode(double v) {
  return v <= 0.0031308 ? 12.92 * v : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
}

// One float pixel through the record (RGBA floats).
std::array<float, 4> convert(const JWAssignedProfile& r, std::array<float, 4> px) {
  std::array<float, 4> out{};
  EXPECT_TRUE(JWAssignedProfileTransform(r, px.data(), JWPixelFormat::kRGBA_ffff, out.data(),
                                         JWPixelFormat::kRGBA_ffff, 1));
  return out;
}

TEST(AssignedProfile, MatrixShaperPassesHalfValuesOutsideTheUnitRange) {
  auto p3 = parsed(icc_test::displayP3());
  EXPECT_TRUE(p3->parsed);
  EXPECT_FALSE(p3->ownRoad);
  EXPECT_FALSE(p3->relativeIntent);
  // Display P3 red beyond white and a negative green, through halves in place, as the renderer
  // converts; alpha comes out 1.
  std::vector<uint16_t> px = {floatToHalf(1.5f), floatToHalfSigned(-0.2f), floatToHalf(0.5f),
                              floatToHalf(0.25f)};
  ASSERT_TRUE(JWAssignedProfileTransform(*p3, px.data(), JWPixelFormat::kRGBA_hhhh, px.data(),
                                         JWPixelFormat::kRGBA_hhhh, 1));
  // The reference: the P3 to sRGB matrix in double precision on the decoded values.
  // The curves' linear segments go on below 0 as lines.
  auto decode = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
  auto encode = [](double v) { return v < 0 ? -12.92 * -v : srgbEncode(v); };
  const double lin[3] = {decode(1.5), decode(-0.2), decode(0.5)};
  const double m[9] = {1.2249, -0.2247, 0.0, -0.0420, 1.0419, 0.0, -0.0197, -0.0786, 1.0979};
  for (int c = 0; c < 3; ++c) {
    const double want = encode(m[c * 3] * lin[0] + m[c * 3 + 1] * lin[1] + m[c * 3 + 2] * lin[2]);
    const double got = halfToFloat(px[size_t(c)]);
    EXPECT_NEAR(got, want, 0.01 * std::max(1.0, std::fabs(want))) << c;
  }
  EXPECT_GT(halfToFloat(px[0]), 1.0f);
  EXPECT_LT(halfToFloat(px[1]), 0.0f);
  EXPECT_EQ(px[3], 0x3C00);
}

TEST(AssignedProfile, TableProfilesTakeTheOwnRoadWithTheirRelativeTableWhenItIsTheirOwn) {
  // The perceptual table lifts black to 5 % grey; the relative one has black at 5 % and white at
  // 95 %, and its black is compensated (black to 0, white to 0.9 / 0.95); a profile whose A2B1
  // shares A2B0's data stays perceptual and uncompensated.
  const icc_test::Table lifted{0.95, 0.05}, relative{0.9, 0.05};
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    bool relativeIntent;
    double black, white, mid; // sRGB outputs of codes 0, 1 and 0.5
  };
  const double compensatedMid = srgbEncode(((0.9 * 0.5 + 0.05) - 0.05) / 0.95 * 1.0);
  const Case cases[] = {
      {"separate A2B1", icc_test::tableProfile(lifted, &relative, false), true, 0.0, srgbEncode(0.9 / 0.95),
       compensatedMid},
      {"shared A2B1", icc_test::tableProfile(lifted, nullptr, true), false, srgbEncode(0.05), 1.0,
       srgbEncode(0.95 * 0.5 + 0.05)},
      {"no A2B1", icc_test::tableProfile(lifted, nullptr, false), false, srgbEncode(0.05), 1.0,
       srgbEncode(0.95 * 0.5 + 0.05)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = parsed(c.bytes);
    EXPECT_TRUE(r->ownRoad);
    EXPECT_EQ(r->relativeIntent, c.relativeIntent);
    EXPECT_EQ(JWAssignedProfileHasDistinctA2B1(*r), c.relativeIntent);
    EXPECT_FLOAT_EQ(r->gain, 1.0f);
    if (c.relativeIntent)
      EXPECT_NEAR(r->blackPoint[1], 0.05, 0.002);
    else
      EXPECT_EQ(r->blackPoint, (std::array<float, 3>{0, 0, 0}));
    const auto black = convert(*r, {0, 0, 0, 0.5f}), white = convert(*r, {1, 1, 1, 0}),
               mid = convert(*r, {0.5f, 0.5f, 0.5f, 1});
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(black[size_t(ch)], c.black, 0.003) << ch;
      EXPECT_NEAR(white[size_t(ch)], c.white, 0.003) << ch;
      EXPECT_NEAR(mid[size_t(ch)], c.mid, 0.003) << ch;
    }
    EXPECT_EQ(black[3], 1.0f);
    EXPECT_EQ(white[3], 1.0f);
  }
}

TEST(AssignedProfile, HalfLevelWhiteIsBrightenedAndClipped) {
  struct Case {
    double whiteY;
    float gain;
    double white, quarter; // sRGB of codes 1 and 0.25
  };
  const Case cases[] = {
      {0.5, kHalfLevelWhiteGain, 1.0, srgbEncode(0.125 * 65535.0 / 32768.0)},
      {0.8, 1.0f, srgbEncode(0.8), srgbEncode(0.2)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.whiteY);
    auto r = parsed(icc_test::tableProfile({c.whiteY, 0.0}, nullptr, false));
    EXPECT_TRUE(r->ownRoad);
    EXPECT_FLOAT_EQ(r->gain, c.gain);
    // Codes above white's level would pass 1 with the gain; they are clipped to it.
    const auto white = convert(*r, {1, 1, 1, 1}), quarter = convert(*r, {0.25f, 0.25f, 0.25f, 1});
    for (int ch = 0; ch < 3; ++ch) {
      EXPECT_NEAR(white[size_t(ch)], c.white, 0.003);
      EXPECT_LE(white[size_t(ch)], 1.0f + 1e-5f);
      EXPECT_NEAR(quarter[size_t(ch)], c.quarter, 0.003);
    }
  }
}

TEST(AssignedProfile, ShortDamagedAndCountedProfilesAreRefused) {
  std::vector<uint8_t> good = icc_test::tableProfile({0.9, 0.05}, nullptr, false);
  // 131 bytes: no header and tag count.
  auto shortOne = parsed(std::vector<uint8_t>(good.begin(), good.begin() + 131), false);
  EXPECT_FALSE(shortOne->parsed);
  EXPECT_EQ(shortOne->bytes.size(), 131u);
  std::vector<float> px = {0.5f, 0.5f, 0.5f, 1};
  EXPECT_FALSE(JWAssignedProfileTransform(*shortOne, px.data(), JWPixelFormat::kRGBA_ffff, px.data(),
                                          JWPixelFormat::kRGBA_ffff, 1));
  // The same bytes do not parse when they are not a profile at all.
  EXPECT_FALSE(parsed(std::vector<uint8_t>(400, 0x41), false)->parsed);

  // The tag table: a separate A2B1 is seen; a count of 1025, or one the file is too short for, is not.
  const icc_test::Table own{0.8, 0.0};
  JWAssignedProfile distinct;
  distinct.bytes = icc_test::tableProfile({0.9, 0.05}, &own, false);
  ASSERT_TRUE(JWAssignedProfileHasDistinctA2B1(distinct));
  auto withCount = [&](uint32_t n) {
    JWAssignedProfile r;
    r.bytes = distinct.bytes;
    r.bytes[128] = uint8_t(n >> 24), r.bytes[129] = uint8_t(n >> 16), r.bytes[130] = uint8_t(n >> 8),
    r.bytes[131] = uint8_t(n);
    return JWAssignedProfileHasDistinctA2B1(r);
  };
  EXPECT_FALSE(withCount(1025));
  EXPECT_FALSE(withCount(0));
  EXPECT_FALSE(withCount(uint32_t(distinct.bytes.size() / 12))); // the table would run past the end
  // 1024 entries in a file long enough: read, entries past the end as 0.
  JWAssignedProfile padded;
  padded.bytes = distinct.bytes;
  padded.bytes.resize(12 * (1024 + 11), 0);
  padded.bytes[128] = 0, padded.bytes[129] = 0, padded.bytes[130] = 4, padded.bytes[131] = 0;
  EXPECT_TRUE(JWAssignedProfileHasDistinctA2B1(padded));
}

TEST(AssignedProfile, RefusedFormatsFailAtOnceAndAcceptedOnesConvert) {
  auto r = parsed(icc_test::displayP3());
  std::vector<uint8_t> in(64, 128), out(64, 0);
  EXPECT_FALSE(JWAssignedProfileTransform(*r, in.data(), JWPixelFormat::kRGBA_8888, out.data(),
                                          JWPixelFormat::kRGB_888, 1));
  EXPECT_EQ(out, std::vector<uint8_t>(64, 0));
  EXPECT_FALSE(
      JWAssignedProfileTransform(*r, in.data(), JWPixelFormat(99), out.data(), JWPixelFormat::kRGBA_8888, 1));
  // Every accepted format converts P3 white to sRGB white (alpha 1 where there is one), on both roads.
  auto table = parsed(icc_test::tableProfile({1.0, 0.0}, nullptr, false));
  for (const JWAssignedProfile* p : {r.get(), table.get()}) {
    const uint8_t white8[4] = {255, 255, 255, 0};
    uint8_t o8[4] = {};
    ASSERT_TRUE(
        JWAssignedProfileTransform(*p, white8, JWPixelFormat::kRGBA_8888, o8, JWPixelFormat::kRGBA_8888, 1));
    EXPECT_EQ(o8[3], 255);
    for (int c = 0; c < 3; ++c) EXPECT_GE(o8[c], 254);
    const uint16_t white16[4] = {65535, 65535, 65535, 0};
    uint16_t o16[4] = {};
    ASSERT_TRUE(JWAssignedProfileTransform(*p, white16, JWPixelFormat::kRGBA_16161616LE, o16,
                                           JWPixelFormat::kRGBA_16161616LE, 1));
    EXPECT_EQ(o16[3], 65535);
    for (int c = 0; c < 3; ++c) EXPECT_GE(o16[c], 65400);
    const float white3[3] = {1, 1, 1};
    float o3[3] = {};
    ASSERT_TRUE(
        JWAssignedProfileTransform(*p, white3, JWPixelFormat::kRGB_fff, o3, JWPixelFormat::kRGB_fff, 1));
    for (float v : o3) EXPECT_NEAR(v, 1.0f, 0.003f);
  }
}

TEST(AssignedProfile, GreyProfileConvertsItsCurveOnAllThreeChannels) {
  cmsToneCurve* g22 = cmsBuildGamma(nullptr, 2.2);
  auto r = parsed(icc_test::save(cmsCreateGrayProfile(cmsD50_xyY(), g22)));
  cmsFreeToneCurve(g22);
  EXPECT_FALSE(r->ownRoad);
  const auto out = convert(*r, {0.5f, 0.5f, 0.5f, 1});
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(out[size_t(c)], srgbEncode(std::pow(0.5, 2.2)), 0.004) << c;
}

std::mutex g_chunkLock;
std::vector<std::pair<size_t, size_t>> g_chunks;
std::vector<std::thread::id> g_threads;
void recordChunk(size_t first, size_t end) {
  std::lock_guard lock(g_chunkLock);
  g_chunks.emplace_back(first, end);
  g_threads.push_back(std::this_thread::get_id());
}

TEST(AssignedProfile, LargePicturesRunInChunksSmallOnesOnTheCallingThread) {
  auto matrix = parsed(icc_test::displayP3());
  const icc_test::Table own{0.8, 0.02};
  auto table = parsed(icc_test::tableProfile({0.9, 0.05}, &own, false));
  setAssignedProfileChunkHookForTest(&recordChunk);
  for (const JWAssignedProfile* r : {matrix.get(), table.get()}) {
    for (size_t count : {size_t(65536), size_t(65537)}) {
      g_chunks.clear(), g_threads.clear();
      std::vector<uint16_t> px(count * 4);
      for (size_t i = 0; i < px.size(); ++i) px[i] = floatToHalf(float(i % 997) / 997.0f);
      std::vector<uint16_t> whole = px;
      ASSERT_TRUE(JWAssignedProfileTransform(*r, px.data(), JWPixelFormat::kRGBA_hhhh, px.data(),
                                             JWPixelFormat::kRGBA_hhhh, count));
      std::lock_guard lock(g_chunkLock);
      if (count == 65536) {
        ASSERT_EQ(g_chunks.size(), 1u);
        EXPECT_EQ(g_chunks[0], (std::pair<size_t, size_t>{0, 65536}));
        EXPECT_EQ(g_threads[0], std::this_thread::get_id());
      } else {
        std::sort(g_chunks.begin(), g_chunks.end());
        EXPECT_EQ(g_chunks, (std::vector<std::pair<size_t, size_t>>{{0, 65536}, {65536, 65537}}));
      }
      // The split never changes the result: the last pixel equals the same pixel converted alone.
      std::vector<uint16_t> last(whole.end() - 4, whole.end());
      setAssignedProfileChunkHookForTest(nullptr);
      ASSERT_TRUE(JWAssignedProfileTransform(*r, last.data(), JWPixelFormat::kRGBA_hhhh, last.data(),
                                             JWPixelFormat::kRGBA_hhhh, 1));
      setAssignedProfileChunkHookForTest(&recordChunk);
      EXPECT_TRUE(std::equal(last.begin(), last.end(), px.end() - 4));
    }
  }
  setAssignedProfileChunkHookForTest(nullptr);
}

} // namespace pm::develop::assigned_profile_test
