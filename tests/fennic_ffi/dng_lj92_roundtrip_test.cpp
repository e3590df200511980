// SPDX-License-Identifier: GPL-3.0-or-later
// Lossless JPEG tiles written by our encoder decode back exactly through LibRaw.
#include "fennic_ffi/lj92_encoder.h"
#include "tests/fennic_ffi/dng_test_support.h"

#include <gtest/gtest.h>

namespace fennic {
namespace {

using testing::makeBayer;

struct RoundTripCase {
  const char* name;
  uint32_t width, height, bits;
  DngPhotometric photometric;
};

class Lj92RoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P(Lj92RoundTrip, LibRawDecodesTheSamplesExactly) {
  const RoundTripCase c = GetParam();
  DngRawImage img = makeBayer(c.width, c.height, c.bits, c.width * 31 + c.bits);
  if (c.photometric == DngPhotometric::LinearRgb) {
    img.photometric = DngPhotometric::LinearRgb;
    img.cpp = 3;
    img.whiteLevels.assign(3, img.whiteLevels[0]);
    img.blackLevels.assign(3, img.blackLevels[0]);
    std::mt19937 rng(c.height);
    img.samples.resize(size_t(c.width) * c.height * 3);
    for (auto& s : img.samples) s = uint16_t(rng() & ((1u << c.bits) - 1));
  }
  const std::string path = pm::test::makeTempDir() + "/rt.dng";
  std::string error;
  ASSERT_TRUE(testing::writeMosaicFile(path, img, nullptr, &error)) << error;
  const auto u = testing::unpackWithLibRaw(path);
  ASSERT_TRUE(u.ok);
  ASSERT_EQ(u.width, c.width);
  ASSERT_EQ(u.height, c.height);
  ASSERT_EQ(u.cpp, img.cpp);
  ASSERT_EQ(u.samples.size(), img.samples.size());
  size_t mismatches = 0;
  for (size_t i = 0; i < u.samples.size(); ++i) mismatches += u.samples[i] != img.samples[i];
  EXPECT_EQ(mismatches, 0u);
}

// Every frame is at least one tile wide: LibRaw's tile reader wraps rows at the image width,
// so it cannot read the (valid, padded) tiles of an image narrower than one tile.
INSTANTIATE_TEST_SUITE_P(
    Frames, Lj92RoundTrip,
    ::testing::Values(RoundTripCase{"two_tiles_14bit", 300, 200, 14, DngPhotometric::Cfa},
                      RoundTripCase{"exact_tile_16bit", 256, 256, 16, DngPhotometric::Cfa},
                      RoundTripCase{"partial_tiles_12bit", 530, 270, 12, DngPhotometric::Cfa},
                      RoundTripCase{"short_10bit", 260, 22, 10, DngPhotometric::Cfa},
                      RoundTripCase{"linear_16bit", 270, 40, 16, DngPhotometric::LinearRgb}),
    [](const auto& info) { return std::string(info.param.name); });

// Differences of exactly 32768 (category 16, no extra bits) and all-equal input (a single
// Huffman symbol) are the encoder's corner cases.
TEST(Lj92Encoder, ExtremeDifferencesAndConstantInputRoundTrip) {
  for (const auto pattern : {0, 1}) {
    DngRawImage img = makeBayer(256, 64, 16);
    for (size_t i = 0; i < img.samples.size(); ++i)
      img.samples[i] = pattern == 0 ? uint16_t((i / 2) % 2 ? 65535 : 0) : uint16_t(4242);
    const std::string path = pm::test::makeTempDir() + "/x.dng";
    ASSERT_TRUE(testing::writeMosaicFile(path, img));
    const auto u = testing::unpackWithLibRaw(path);
    ASSERT_TRUE(u.ok);
    EXPECT_EQ(u.samples, img.samples) << "pattern " << pattern;
  }
}

TEST(Lj92Encoder, RejectsWhatTheLosslessProcessCannotCarry) {
  const std::vector<uint16_t> samples(16, 5);
  struct Bad {
    uint32_t w, h, comps, precision;
  };
  for (const Bad b : {Bad{4, 4, 1, 1}, Bad{4, 4, 1, 17}, Bad{4, 4, 0, 8}, Bad{2, 2, 5, 8}, Bad{0, 4, 1, 8},
                      Bad{4, 4, 1, 2} /* 5 does not fit 2 bits */}) {
    std::vector<uint8_t> out;
    std::string error;
    EXPECT_FALSE(lj92Encode(samples.data(), b.w, b.h, b.comps, b.precision, out, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(out.empty());
  }
}

} // namespace
} // namespace fennic
