// SPDX-License-Identifier: GPL-3.0-or-later
// Shared rasters: size checks, unique ids, typed rows.
#include "develop/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using pm::develop::HalfPixelMemory;
using pm::develop::PixelHandOver;
using pm::develop::Raster;
using pm::develop::RasterFormat;
using pm::develop::RasterRef;
using pm::develop::takeHandedOverPixels;

TEST(Raster, RefusesMismatchedSizesAndGivesUniqueIds) {
  EXPECT_FALSE(Raster::makeHalf(0, 1, {}));
  EXPECT_FALSE(Raster::makeHalf(2, 2, std::vector<uint16_t>(15)));
  EXPECT_FALSE(Raster::makeFloat(RasterFormat::kRGBAHalf, 1, 1, std::vector<float>(4)));
  EXPECT_FALSE(Raster::makeFloat(RasterFormat::kGrayFloat, 2, 2, std::vector<float>(5)));
  auto a = Raster::makeFloat(RasterFormat::kGrayFloat, 2, 2, {1, 2, 3, 4});
  auto b = Raster::makeHalf(1, 1, {0x3C00, 0, 0, 0x3C00});
  ASSERT_TRUE(a && b);
  EXPECT_NE(a->uniqueId(), b->uniqueId());
  EXPECT_EQ(a->valueAt(1, 1, 0), 4.0f);
  EXPECT_EQ(a->valueAt(2, 0, 0), 0.0f);
  EXPECT_EQ(b->valueAt(0, 0, 3), 1.0f);
  EXPECT_EQ(a->floatRow(1)[0], 3.0f);
  EXPECT_EQ(a->halfRow(0), nullptr);
  EXPECT_EQ(b->floatRow(0), nullptr);
}

TEST(Raster, HalfFilledInPlaceReadsLikeAGivenVector) {
  EXPECT_FALSE(Raster::makeHalfFilled(0, 3, [](uint16_t*) {}));
  EXPECT_FALSE(Raster::makeHalfFilled(3, 2, nullptr));
  std::vector<uint16_t> given(3 * 2 * 4);
  for (size_t i = 0; i < given.size(); ++i) given[i] = uint16_t(0x3C00 + i);
  auto filled =
      Raster::makeHalfFilled(3, 2, [&](uint16_t* px) { std::copy(given.begin(), given.end(), px); });
  auto copied = Raster::makeHalf(3, 2, given);
  ASSERT_TRUE(filled && copied);
  EXPECT_NE(filled->uniqueId(), copied->uniqueId());
  EXPECT_TRUE(filled->isHalf());
  ASSERT_EQ(filled->halfPixels().size(), given.size());
  EXPECT_TRUE(std::equal(given.begin(), given.end(), filled->halfPixels().begin()));
  EXPECT_EQ(filled->halfRow(1)[0], given[12]);
  EXPECT_EQ(filled->halfRow(2), nullptr);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      for (int c = 0; c < 4; ++c) EXPECT_EQ(filled->valueAt(x, y, c), copied->valueAt(x, y, c));
}

// A raster over pixels someone else owns (a block from malloc here), counting their releases.
struct OwnedPixels {
  int released = 0;
  uint16_t* block = nullptr;
  RasterRef make(int32_t w, int32_t h, bool lendable) {
    block = static_cast<uint16_t*>(std::malloc(size_t(w) * size_t(h) * 8));
    uint16_t* own = block;
    return Raster::adoptHalfReleasing(
        w, h, own,
        [this, own] {
          ++released;
          std::free(own);
        },
        lendable);
  }
};

// Pixels lent on by a hand-over go back to their owner once, when their new holder lets them go
// (a pixel-memory pointer or a raster's own buffer); what nobody takes goes back with the window,
// and pixels that do not fit, are not lendable or end elsewhere go back at once.
TEST(PixelHandOver, LendsTheEndedRastersPixelsOnceAndGivesBackTheRest) {
  {
    OwnedPixels owner;
    PixelHandOver window;
    RasterRef source = owner.make(4, 3, true);
    source.reset();
    EXPECT_EQ(owner.released, 0); // kept for the next picture
    HalfPixelMemory taken(static_cast<uint16_t*>(takeHandedOverPixels(4 * 3 * 8)));
    ASSERT_EQ(taken.get(), owner.block);
    EXPECT_TRUE(pm::develop::isHandedOverPixelMemory(taken.get()));
    EXPECT_EQ(takeHandedOverPixels(4 * 3 * 8), nullptr); // lent once
    RasterRef picture = Raster::adoptHalf(4, 3, taken.release());
    EXPECT_FALSE(picture->inHugePages());
    EXPECT_EQ(owner.released, 0);
    picture.reset();
    EXPECT_EQ(owner.released, 1);
    EXPECT_FALSE(pm::develop::isHandedOverPixelMemory(owner.block));
  }
  {
    OwnedPixels owner;
    {
      PixelHandOver window;
      owner.make(4, 3, true).reset();
      EXPECT_EQ(owner.released, 0);
    }
    EXPECT_EQ(owner.released, 1); // nobody took them
  }
  for (const size_t bytes : {size_t(4 * 3 * 8 + 2), size_t(4 * 3 * 8 / 2)}) {
    OwnedPixels owner;
    PixelHandOver window;
    owner.make(4, 3, true).reset();
    EXPECT_EQ(takeHandedOverPixels(bytes), nullptr) << bytes; // too few, or far too many
    EXPECT_EQ(owner.released, 1) << bytes;
  }
  {
    OwnedPixels plain, elsewhere;
    PixelHandOver window;
    plain.make(4, 3, false).reset();
    EXPECT_EQ(plain.released, 1); // not lendable
    RasterRef source = elsewhere.make(4, 3, true);
    std::thread([moved = std::move(source)]() mutable { moved.reset(); }).join();
    EXPECT_EQ(elsewhere.released, 1); // ended on a thread without a window
    EXPECT_EQ(takeHandedOverPixels(4 * 3 * 8), nullptr);
  }
  OwnedPixels outside;
  outside.make(4, 3, true).reset();
  EXPECT_EQ(outside.released, 1);
  EXPECT_EQ(takeHandedOverPixels(4 * 3 * 8), nullptr); // no window
}

} // namespace
