// SPDX-License-Identifier: GPL-3.0-or-later
// Float maps to masks, content ids, the refinement's radius and its filter.
#include "ai/mask_bitmap.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>

namespace {

using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::maskOf;

// A single value has no neighbours to blend with, so it fills all 5 × 3 = 15 bytes. 0.5 * 255 =
// 127.5 rounds up to 128, values outside 0 to 1 are clamped, and NaN becomes 0.
TEST(MaskFromFloats, OneValueGivesOneUniformByte) {
  const struct {
    float value;
    uint8_t expected;
  } cases[] = {
      {0.5f, 128}, {1.7f, 255}, {-0.3f, 0}, {std::numeric_limits<float>::quiet_NaN(), 0}, {0.2f, 51}};
  for (const auto& c : cases) {
    const auto mask = VXAIMaskFromFloats({c.value}, 1, 1, 5, 3);
    ASSERT_TRUE(mask) << c.value;
    EXPECT_EQ(mask->channels, 1);
    ASSERT_EQ(mask->pixels.size(), 15u);
    for (const uint8_t b : mask->pixels) EXPECT_EQ(b, c.expected) << c.value;
  }
}

TEST(MaskFromFloats, ResamplesBilinearlyWithHalfPixelCentres) {
  // 2 × 1 → 4 × 1: positions −0.25 (clamped), 0.25, 0.75, 1.25 (clamped).
  const auto mask = VXAIMaskFromFloats({0.0f, 1.0f}, 2, 1, 4, 1);
  ASSERT_TRUE(mask);
  // The inner positions blend to 0.25 and 0.75, which are 63.75 and 191.25 and round to 64 and
  // 191.
  EXPECT_EQ(mask->pixels, (std::vector<uint8_t>{0, 64, 191, 255}));
}

TEST(MaskFromFloats, RefusesBadSizesAndShortValues) {
  // In turn: three values where 2 × 2 needs four, a source without width, a negative target height
  // and a target without width.
  EXPECT_FALSE(VXAIMaskFromFloats({1, 2, 3}, 2, 2, 4, 4));
  EXPECT_FALSE(VXAIMaskFromFloats({1}, 0, 1, 4, 4));
  EXPECT_FALSE(VXAIMaskFromFloats({1}, 1, 1, 4, -1));
  EXPECT_FALSE(VXAIMaskFromFloats({1}, 1, 1, 0, 4));
}

TEST(MaskBitmapId, IsTheDigestOfKindTagSizeAndPixels) {
  JWMaskBitmap m;
  m.width = 3;
  m.height = 2;
  m.pixels = {0, 1, 2, 3, 4, 255};
  // python3: hashlib.sha256(b"subject|onnx:isnet-general-use@0123abc|3x2|" + bytes(...)).hexdigest()[:32]
  const std::string id = VXAIMaskBitmapId("subject", "onnx:isnet-general-use@0123abc", m);
  // The first 32 hexadecimal digits of the digest, half of its 64.
  EXPECT_EQ(id, "e1a11b35aa9f24b432c8bd1801cc6a4b");
  EXPECT_TRUE(VXAIIsValidBitmapId(id));
  // Changing the kind alone, or one character of the tag, must give another id; the same arguments
  // must give the same one again.
  EXPECT_NE(VXAIMaskBitmapId("people", "onnx:isnet-general-use@0123abc", m), id);
  EXPECT_NE(VXAIMaskBitmapId("subject", "onnx:isnet-general-use@0123abd", m), id);
  EXPECT_EQ(VXAIMaskBitmapId("subject", "onnx:isnet-general-use@0123abc", m), id);
}

TEST(MaskBitmapId, ValidityRules) {
  const struct {
    std::string id;
    // The cases fix the limit at 128 characters and allow ASCII letters, digits, hyphen and
    // underscore. A dot or slash is refused, as is the two-byte UTF-8 letter in the eighth case.
    bool valid;
  } cases[] = {{std::string(128, 'a'), true},
               {"Az09-_", true},
               {std::string(129, 'a'), false},
               {"", false},
               {"abc.png", false},
               {".", false},
               {"a/b", false},
               {"caf\xC3\xA9", false},
               {"a b", false}};
  for (const auto& c : cases) EXPECT_EQ(VXAIIsValidBitmapId(c.id), c.valid) << c.id;
}

TEST(MaskRefine, RadiusIsALongSideOver256) {
  const struct {
    // The longer side counts, whichever it is, and the quotient is rounded: 6000 / 256 = 23.4
    // gives 23, 3000 / 256 = 11.7 gives 12 and 640 / 256 = 2.5 gives 3. 100 / 256 rounds to 0 and
    // is raised to 1.
    int32_t w, h, r;
  } cases[] = {{6000, 4000, 23}, {3000, 2000, 12}, {2000, 3000, 12}, {100, 100, 1}, {1, 1, 1}, {640, 10, 3}};
  for (const auto& c : cases) EXPECT_EQ(VXAIRefineRadius(c.w, c.h), c.r) << c.w << "x" << c.h;
}

TEST(MaskRefine, EmptyStaysEmptyAndFullOverAFlatFrameStaysFull) {
  const JWMaskBitmap flat = frameOf(300, 200);
  // The empty mask is paired with a frame full of changing colour, so any trace of the frame in
  // the result would show as a byte above 0.
  const auto empty = VXAIMaskRefine(
      maskOf(300, 200, [](int32_t, int32_t) { return uint8_t(0); }),
      frameOf(300, 200, [](int32_t x, int32_t y) { return uint32_t(x * 0x010203 + y * 0x030201); }));
  ASSERT_TRUE(empty);
  for (const uint8_t b : empty->pixels) ASSERT_EQ(b, 0);
  const auto full = VXAIMaskRefine(maskOf(300, 200, [](int32_t, int32_t) { return uint8_t(255); }), flat);
  ASSERT_TRUE(full);
  for (const uint8_t b : full->pixels) ASSERT_EQ(b, 255);
}

TEST(MaskRefine, MismatchedArgumentsGiveNullAndLeaveTheOutputs) {
  const JWMaskBitmap frame = frameOf(20, 10);
  const JWMaskBitmap mask = maskOf(20, 10, [](int32_t x, int32_t) { return uint8_t(x * 10); });
  // Each case breaks one condition only: these two have the right size and the wrong number of
  // channels, the next two are one column or one row short.
  JWMaskBitmap fourChannelMask = frame;
  JWMaskBitmap oneChannelFrame = mask;
  const JWMaskBitmap narrower = frameOf(19, 10);
  const JWMaskBitmap shorter = frameOf(20, 9);
  JWMaskBitmap shortPixels = mask;
  shortPixels.pixels.pop_back();
  const struct {
    const JWMaskBitmap* mask;
    const JWMaskBitmap* frame;
    const char* what;
  } cases[] = {{&fourChannelMask, &frame, "mask of four channels"},
               {&mask, &oneChannelFrame, "frame of one channel"},
               {&mask, &narrower, "one column fewer"},
               {&mask, &shorter, "one row fewer"},
               {&shortPixels, &frame, "mask short of a byte"}};
  for (const auto& c : cases) {
    // Values that a real run would not leave behind, so a write to either output before the
    // refusal would be noticed.
    double elapsed = -7;
    uint64_t peak = 77;
    EXPECT_FALSE(VXAIMaskRefine(*c.mask, *c.frame, &elapsed, &peak)) << c.what;
    EXPECT_EQ(elapsed, -7) << c.what;
    EXPECT_EQ(peak, 77u) << c.what;
  }
}

TEST(MaskRefine, MatchesAnIndependentGuidedFilter) {
  // The frame changes from dark (16) to bright (240) at column 50; the mask ramps across columns
  // 30 to 70. Expected: the same filter written with numpy (float64, windows clipped at the edges).
  const JWMaskBitmap frame =
      frameOf(100, 6, [](int32_t x, int32_t) { return x < 50 ? 0x101010u : 0xF0F0F0u; });
  // In whole numbers column 40 is 10 * 255 / 40 = 63, column 49 is 121 and column 50 is 127; the
  // clamp holds the columns outside the ramp at 0 and 255.
  const JWMaskBitmap mask =
      maskOf(100, 6, [](int32_t x, int32_t) { return uint8_t(std::clamp((x - 30) * 255 / 40, 0, 255)); });
  const auto refined = VXAIMaskRefine(mask, frame);
  ASSERT_TRUE(refined);
  // The mask's step of 6 between columns 49 and 50 grows to 31, from 103 to 134, because the frame
  // has its edge there.
  const int expected[20] = {5,   10,  18,  28,  39,  52,  65,  80,  92,  103,
                            134, 145, 158, 173, 188, 202, 214, 226, 235, 243};
  // Reads row 3 for the ten columns on each side of the edge; the tolerance of 1 leaves room for
  // rounding to bytes.
  for (int32_t x = 40; x < 60; ++x)
    EXPECT_NEAR(int(refined->pixels[size_t(3 * 100 + x)]), expected[x - 40], 1) << "column " << x;
}

} // namespace
