// SPDX-License-Identifier: GPL-3.0-or-later
// The tiled, threaded, vectorised develop gives the pictures of the whole-picture single-threaded
// develop (within 1e-6 relative) on every fixture, at full and half size, with and without hot
// pixel repair, under every orientation, with any number of threads and any tile shape; the
// statistics and sizes are the same too.
#include "tests/fennic_ffi/develop_fixtures.h"
#include "tests/fennic_ffi/develop_reference.h"
#include "tests/fennic_ffi/fixture_support.h"

#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/distortion.h"
#include "fennic_ffi/pixel_block.h"
#include "fennic_ffi/worker_pool.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using fennic_test::DevelopFixture;

// First index where a and b differ by more than 1e-6 relative, or -1.
long firstDifference(const float* a, const float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    const double x = a[i], y = b[i];
    if (std::isnan(x) && std::isnan(y)) continue;
    if (!(std::fabs(x - y) <= 1e-6 * std::max(std::fabs(x), std::fabs(y)))) return long(i);
  }
  return -1;
}

struct Variant {
  const char* label;
  bool public_entry; // through fennic_decode_path_ex
  fennic::DecodeTuning tuning;
};

const Variant kVariants[] = {
    {"public entry", true, {}},
    {"one thread", false, {1, {}}},
    {"three threads, 5x7 tiles", false, {3, {5, 7}}},
    {"four threads, 16x33 tiles", false, {4, {16, 33}}},
    {"two threads, one-row tiles", false, {2, {1, 64}}},
};

class DevelopEquivalence : public testing::TestWithParam<DevelopFixture> {};

TEST_P(DevelopEquivalence, ThreadedTiledDevelopGivesTheSinglePassPicture) {
  const DevelopFixture& f = GetParam();
  const std::vector<int> orientations =
      f.all_orientations ? std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8} : std::vector<int>{0};
  for (int orientation : orientations) {
    std::vector<std::string> args = f.args;
    if (orientation != 0) args.insert(args.end(), {"--orientation", std::to_string(orientation)});
    const std::string dng = fennic_test::makeDng(f.name + ".dng", args);
    ASSERT_FALSE(dng.empty());
    for (int mode = 0; mode < 4; ++mode) {
      const bool half = (mode & 1) != 0, hot = (mode & 2) != 0;
      const auto ref = fennic_test::referenceDecode(dng, half, hot, 7.0f);
      ASSERT_TRUE(ref) << f.name;
      for (const Variant& v : kVariants) {
        SCOPED_TRACE(f.name + " orientation " + std::to_string(orientation) + (half ? " half" : " full") +
                     (hot ? " hot pixels" : "") + ", " + v.label);
        FennicHotPixelStats stats{};
        int32_t width = 0, height = 0, orient = 0;
        const float* pixels = nullptr;
        fennic_test::ImagePtr image;
        std::optional<fennic::DecodedPicture> picture;
        if (v.public_entry) {
          const FennicDecodeOptions options{half ? 1u : 0u, hot ? 1u : 0u, 7.0f};
          image.reset(fennic_decode_path_ex(dng.c_str(), &options, &stats));
          ASSERT_TRUE(image);
          width = image->width, height = image->height, orient = image->orientation, pixels = image->pixels;
        } else {
          picture = fennic::decodeCore(dng, half, hot, 7.0f, stats, v.tuning);
          ASSERT_TRUE(picture);
          width = picture->width, height = picture->height, orient = picture->orientation;
          pixels = picture->pixels.data();
          ASSERT_EQ(picture->pixels.size(), size_t(width) * height * 3);
        }
        ASSERT_EQ(width, ref->width);
        ASSERT_EQ(height, ref->height);
        EXPECT_EQ(orient, ref->orientation);
        EXPECT_EQ(stats.ran, ref->stats.ran);
        EXPECT_EQ(stats.replaced, ref->stats.replaced);
        EXPECT_EQ(stats.examined, ref->stats.examined);
        const long at = firstDifference(pixels, ref->pixels.data(), ref->pixels.size());
        EXPECT_EQ(at, -1) << "first difference at float " << at << ": " << (at >= 0 ? pixels[at] : 0.0f)
                          << " against " << (at >= 0 ? ref->pixels[size_t(at)] : 0.0f);
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, DevelopEquivalence, testing::ValuesIn(fennic_test::developFixtures()),
                         [](const testing::TestParamInfo<DevelopFixture>& info) { return info.param.name; });

std::vector<float> randomPicture(size_t floats, unsigned seed) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<float> value(-0.5f, 3.0f);
  std::vector<float> v(floats);
  for (float& x : v) x = value(rng);
  return v;
}

TEST(DevelopPlacement, OrientedCopyMatchesThePixelByPixelTurn) {
  fennic::WorkerPool pool(3);
  for (const auto& [w, h] : {std::pair<int32_t, int32_t>{37, 131}, {1, 5}, {7, 1}, {64, 64}})
    for (int orientation = 0; orientation <= 9; ++orientation) {
      const std::vector<float> in = randomPicture(size_t(w) * h * 3, unsigned(w * 100 + orientation));
      int32_t rw = w, rh = h;
      const std::vector<float> expected = fennic_test::referenceOrient(in, rw, rh, orientation);
      std::vector<float> out(in.size(), -1.0f);
      ASSERT_TRUE(fennic::placeOriented(in.data(), uint32_t(w), uint32_t(h), orientation, out.data(), pool));
      EXPECT_EQ(out, expected) << w << "x" << h << " orientation " << orientation;
    }
}

TEST(DevelopPlacement, DistortionIntoABlockMatchesTheWholePictureCorrection) {
  fennic::WorkerPool pool(4);
  const size_t w = 151, h = 97;
  const std::vector<float> in = randomPicture(w * h * 3, 7);
  for (const float k1 : {-0.08f, 0.05f}) {
    const std::vector<float> expected = fennic::correctRadialDistortion(in, w, h, k1, 0.01f, -0.002f);
    std::vector<float> out(in.size(), -1.0f);
    ASSERT_TRUE(fennic::correctRadialDistortionInto(in.data(), w, h, k1, 0.01f, -0.002f, out.data(), pool));
    EXPECT_EQ(out, expected) << "k1 " << k1;
  }
}

TEST(DevelopPlacement, PixelBlockShrinksInPlaceOfCopyingAndHandsItsMemoryOver) {
  for (const size_t floats : {size_t(1000), size_t(3) << 20}) {
    fennic::PixelBlock block = fennic::PixelBlock::allocate(floats);
    ASSERT_NE(block.data(), nullptr);
    block.populate();
    for (size_t i = 0; i < floats; ++i) block.data()[i] = float(i % 977);
    block.shrink(floats / 3);
    ASSERT_EQ(block.size(), floats / 3);
    for (size_t i = 0; i < floats / 3; ++i) ASSERT_EQ(block.data()[i], float(i % 977));
    block.shrink(floats); // never grows
    EXPECT_EQ(block.size(), floats / 3);
    float* owned = block.release();
    EXPECT_EQ(block.data(), nullptr);
    EXPECT_EQ(block.size(), 0u);
    std::free(owned);
  }
  EXPECT_EQ(fennic::PixelBlock::allocate(0).data(), nullptr);
}

// A population that another thread joins before the one running it is done leaves every page of
// the block present and its contents as they were, for a private and a shared block alike.
TEST(DevelopPlacement, APopulationJoinedLateMakesEveryPageReadyAndKeepsTheContents) {
  const size_t bytes = size_t(40) << 20, floats = bytes / sizeof(float); // 40 MB
  const size_t page = size_t(::sysconf(_SC_PAGESIZE)), stride = (size_t(4) << 20) / sizeof(float);
  for (const bool shared : {false, true}) {
    SCOPED_TRACE(shared ? "shared" : "private");
    fennic::PixelBlock block = fennic::PixelBlock::allocate(floats, shared);
    ASSERT_NE(block.data(), nullptr);
    for (size_t i = 0; i < floats; i += stride) block.data()[i] = float(i + 1); // a page in 4 MB written
    fennic::PagePopulation pages;
    block.population(pages);
    // Pieces of 8 MB counted from the huge page the block starts in.
    const uintptr_t start = reinterpret_cast<uintptr_t>(block.data()),
                    origin = start & ~((uintptr_t(2) << 20) - 1);
    EXPECT_EQ(pages.left(), (start + bytes - origin + (size_t(8) << 20) - 1) / (size_t(8) << 20));
    std::thread first([&pages] { pages.run(1); });
    pages.join();
    first.join();
    EXPECT_EQ(pages.left(), 0u);
    std::vector<unsigned char> present(bytes / page);
    ASSERT_EQ(::mincore(block.data(), bytes, present.data()), 0);
    size_t missing = 0;
    for (unsigned char p : present) missing += (p & 1) ? 0 : 1;
    EXPECT_EQ(missing, 0u) << "of " << present.size() << " pages";
    for (size_t i = 0; i < floats; i += stride) ASSERT_EQ(block.data()[i], float(i + 1)) << i;
  }
  fennic::PagePopulation none;
  fennic::PixelBlock().population(none);
  EXPECT_EQ(none.left(), 0u);
  none.run(4);
  none.join();
}

} // namespace
