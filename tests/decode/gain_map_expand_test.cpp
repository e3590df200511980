// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map HDR expansion: the half-float conversion, the expansion of generated JPEGs and the
// HEIF fixture against a double-precision reference, its failures, the expander slot and pmtool.
#include "decode/gain_map_expand.h"
#include "decode/gain_map_info.h"
#include "foundation/compat/cg_color_profile.h"
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/pixel_conversion.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace gain_map_expand_test {

namespace fx = gain_map_fixture;
using pm::decode::GainMapInfo;
using pm::decode::GainMapKind;
using vxlib::imageio::Image;
using vxlib::imageio::PixelFormat;

using gain_map_fixture::writeTemp;

float halfAt(const Image& image, int x, int y, int c) {
  uint16_t h = 0;
  std::memcpy(&h, image.pixels.data() + image.rowBytes * uint64_t(y) + size_t(x) * 8 + size_t(c) * 2, 2);
  return vxlib::imageio::pixel::floatFromHalf(h);
}

// Distance between neighbouring half floats at v (subnormal spacing below 2^-14).
double halfStep(double v) {
  if (v < std::ldexp(1.0, -14)) return std::ldexp(1.0, -24);
  return std::ldexp(1.0, int(std::floor(std::log2(v))) - 10);
}

double srgbToLinear(int byte) {
  const double v = byte / 255.0;
  return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// The expansion of every pixel in double precision, in the SDR picture's frame: c = 0..2 of
// pixel (x, y) at [(y * W + x) * 3 + c].
std::vector<double> reference(const Image& sdr, const Image& gain, const GainMapInfo& info) {
  const int W = sdr.width, H = sdr.height, w = gain.width, h = gain.height;
  const bool apple = info.kind == GainMapKind::appleHdrGainMap;
  auto gainValue = [&](int c, int byte) {
    const double t = byte / 255.0;
    if (apple) return t < 0.081 ? t / 4.5 : std::pow((t + 0.099) / 1.099, 1 / 0.45);
    const double gamma = info.gamma[c] > 0 ? info.gamma[c] : 1.0;
    return info.gainMapMin[c] + (info.gainMapMax[c] - info.gainMapMin[c]) * std::pow(t, 1 / gamma);
  };
  auto byteAt = [](const Image& im, int x, int y, int c) {
    return int(im.pixels[size_t(im.rowBytes * uint64_t(y)) + size_t(x) * 4 + size_t(c)]);
  };
  std::vector<double> out(size_t(W) * size_t(H) * 3);
  for (int y = 0; y < H; ++y) {
    const double gy = std::clamp((y + 0.5) * h / H - 0.5, 0.0, double(h - 1));
    const int y0 = int(gy), y1 = std::min(y0 + 1, h - 1);
    const double fy = gy - y0;
    for (int x = 0; x < W; ++x) {
      const double gx = std::clamp((x + 0.5) * w / W - 0.5, 0.0, double(w - 1));
      const int x0 = int(gx), x1 = std::min(x0 + 1, w - 1);
      const double fx_ = gx - x0;
      for (int c = 0; c < 3; ++c) {
        const double g = ((1 - fx_) * gainValue(c, byteAt(gain, x0, y0, c)) +
                          fx_ * gainValue(c, byteAt(gain, x1, y0, c))) *
                             (1 - fy) +
                         ((1 - fx_) * gainValue(c, byteAt(gain, x0, y1, c)) +
                          fx_ * gainValue(c, byteAt(gain, x1, y1, c))) *
                             fy;
        const double s = srgbToLinear(byteAt(sdr, x, y, c));
        const double v = apple ? (g * (info.hdrCapacity - 1) + 1) * s
                               : std::exp2(g) * (s + info.offsetSdr[c]) - info.offsetHdr[c];
        out[(size_t(y) * size_t(W) + size_t(x)) * 3 + size_t(c)] = std::clamp(v, 0.0, 65504.0);
      }
    }
  }
  return out;
}

// Every output channel within one half-float step of the reference; `at` maps an output pixel to
// the reference's frame.
template <class Map>
void expectMatchesReference(const Image& out, const std::vector<double>& ref, int refWidth, Map at,
                            const std::string& what) {
  int bad = 0;
  for (int y = 0; y < out.height; ++y) {
    for (int x = 0; x < out.width; ++x) {
      const auto [rx, ry] = at(x, y);
      for (int c = 0; c < 3; ++c) {
        const double want = ref[(size_t(ry) * size_t(refWidth) + size_t(rx)) * 3 + size_t(c)];
        const double got = halfAt(out, x, y, c);
        if (std::fabs(got - want) > halfStep(std::max(want, got)) && bad++ < 5)
          ADD_FAILURE() << what << ": pixel " << x << "," << y << " channel " << c << " got " << got
                        << " want " << want;
      }
      if (halfAt(out, x, y, 3) != 1.0f && bad++ < 5) ADD_FAILURE() << what << ": alpha at " << x << "," << y;
    }
  }
  EXPECT_EQ(bad, 0) << what;
}

Image decodeBase(const std::string& path, int maxEdge, bool orient) {
  vxlib::imageio::DecodeOptions options;
  options.maxPixelSize = maxEdge;
  options.applyOrientation = orient;
  Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeFile(path, options, image, &error)) << error;
  // The reference takes the decoded bytes as sRGB: the generated pictures carry no profile.
  EXPECT_TRUE(image.iccProfile.empty());
  return image;
}

Image decodeBytes(const std::string& bytes, int maxEdge) {
  vxlib::imageio::DecodeOptions options;
  options.maxPixelSize = maxEdge;
  Image image;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(),
                                         options, image, &error))
      << error;
  return image;
}

void expectOutputRecord(const Image& out, int width, int height) {
  EXPECT_EQ(out.width, width);
  EXPECT_EQ(out.height, height);
  EXPECT_EQ(out.format, PixelFormat::rgba16f);
  EXPECT_EQ(out.rowBytes, uint64_t(width) * 8);
  EXPECT_EQ(out.pixels.size(), size_t(width) * size_t(height) * 8);
  EXPECT_FALSE(out.hasAlpha);
  EXPECT_FALSE(out.premultiplied);
  EXPECT_TRUE(out.iccProfile.empty());
  EXPECT_EQ(out.colorSpace, vxlib::imageio::ColorSpaceKind::linearSRGB);
  EXPECT_EQ(out.bitsPerComponent, 8u);
  EXPECT_EQ(out.orientation, 1);
  EXPECT_FALSE(out.fromEmbeddedPreview);
}

TEST(GainMapExpandTest, FloatToHalf) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float in;
    uint16_t out;
  };
  for (const Case& c : {Case{0.0f, 0},
                        Case{-0.0f, 0},
                        Case{-1.0f, 0},
                        Case{std::nanf(""), 0},
                        Case{-inf, 0},
                        Case{1.0f, 0x3C00},
                        Case{0.1f, 0x2E66},
                        Case{65504.0f, 0x7BFF},
                        Case{65519.0f, 0x7BFF},
                        Case{65520.0f, 0x7BFF},
                        Case{1e9f, 0x7BFF},
                        Case{inf, 0x7BFF},
                        Case{std::ldexp(1.0f, -14), 0x0400},
                        Case{std::ldexp(1.0f, -24), 0x0001},
                        Case{std::ldexp(1.0f, -25), 0x0000},
                        Case{std::ldexp(1.5f, -25), 0x0001},
                        Case{std::ldexp(3.0f, -25), 0x0002}, // a tie goes to the even neighbour
                        Case{std::ldexp(5.0f, -25), 0x0002},
                        Case{std::ldexp(1.0f, -26), 0x0000},
                        Case{1.0f + std::ldexp(1.0f, -11), 0x3C00},
                        Case{1.0f + std::ldexp(3.0f, -11), 0x3C02},
                        Case{std::ldexp(2047.0f, -25), 0x0400}}) // rounds up into the normal range
    EXPECT_EQ(pm::decode::floatToHalf(c.in), c.out) << c.in;

  // Below the saturation point it is plain IEEE rounding to nearest even.
  std::mt19937 random(7);
  std::uniform_real_distribution<float> exponent(-30.0f, 15.99f);
  for (int i = 0; i < 200000; ++i) {
    const float x = std::exp2(exponent(random));
    ASSERT_EQ(pm::decode::floatToHalf(x), vxlib::imageio::pixel::halfFromFloat(x)) << x;
  }
}

struct ExpandCase {
  const char* what;
  fx::Hdrgm h;
  int gainWidth;
  int gainHeight;
  int maxEdge;
};

// hdrgm JPEGs expand to the reference: per-channel values, gamma, offsets, a stretched map of
// another aspect ratio, and a reduced size.
TEST(GainMapExpandTest, JpegMatchesReference) {
  fx::Hdrgm perChannel;
  perChannel.gainMapMin = "-0.5,0,0.25";
  perChannel.gainMapMax = "2,3,1.5";
  perChannel.gamma = "1.2,0.8,1";
  perChannel.offsetSdr = "0.01,0.02,0.03";
  perChannel.offsetHdr = "0.03,0.02,0.01";
  perChannel.capacityMax = "3";
  fx::Hdrgm badGamma = perChannel;
  badGamma.gamma = "0,-1,2";
  const ExpandCase cases[] = {
      {"defaults", fx::Hdrgm{}, 24, 16, 0},
      {"per channel", perChannel, 24, 16, 0},
      {"gamma not positive", badGamma, 24, 16, 0},
      {"4:3 map on 3:2 picture", perChannel, 20, 15, 0},
      {"map larger than picture", perChannel, 96, 64, 0},
      {"reduced to 20", perChannel, 24, 16, 20},
  };
  for (const ExpandCase& c : cases) {
    const std::string gain = fx::withSegments(fx::encodeJpeg(c.gainWidth, c.gainHeight, fx::gainPixel),
                                              fx::xmpSegment(fx::hdrgmPacket(c.h)));
    const std::string path = writeTemp("case.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel), gain));
    GainMapInfo info;
    ASSERT_TRUE(pm::decode::readGainMapInfo(path, &info)) << c.what;
    Image out;
    std::string error;
    ASSERT_TRUE(pm::decode::expandGainMap(path, c.maxEdge, out, &error)) << c.what << ": " << error;
    const Image sdr = decodeBase(path, c.maxEdge, true);
    expectOutputRecord(out, sdr.width, sdr.height);
    EXPECT_EQ(out.reduced, sdr.reduced) << c.what;
    if (c.maxEdge > 0) {
      EXPECT_EQ(std::max(out.width, out.height), c.maxEdge) << c.what;
    }
    const auto ref = reference(sdr, decodeBytes(gain, c.maxEdge), info);
    expectMatchesReference(
        out, ref, sdr.width,
        [](int x, int y) {
          return std::pair{x, y};
        },
        c.what);
  }
}

// EXIF orientation 6: the base comes out turned and the gain map is turned the same way before
// sampling, so the output is the unturned expansion turned.
TEST(GainMapExpandTest, JpegOrientation6) {
  fx::Hdrgm h;
  h.gainMapMax = "3,2,1";
  const std::string gain =
      fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel), fx::xmpSegment(fx::hdrgmPacket(h)));
  const std::string path =
      writeTemp("turned.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel, 6), gain));
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::readGainMapInfo(path, &info));
  Image out;
  std::string error;
  ASSERT_TRUE(pm::decode::expandGainMap(path, 0, out, &error)) << error;
  expectOutputRecord(out, 32, 48);
  const Image stored = decodeBase(path, 0, false);
  ASSERT_EQ(stored.width, 48);
  const auto ref = reference(stored, decodeBytes(gain, 0), info);
  // Orientation 6: output (x, y) is stored pixel (y, H - 1 - x).
  expectMatchesReference(
      out, ref, 48,
      [](int x, int y) {
        return std::pair{y, 32 - 1 - x};
      },
      "orientation 6");
}

// Boost 1 gives the SDR value back; a black base stays black; huge values saturate; negative ones are 0.
TEST(GainMapExpandTest, ExtremeValues) {
  struct Case {
    const char* what;
    uint8_t base;
    uint8_t gain;
    const char* max;
    const char* offsetHdr;
    float want;
  };
  const Case cases[] = {
      {"boost 1", 200, 0, "2", "0.015625", float(srgbToLinear(200))},
      {"black base", 0, 0, "2", "0.015625", 0.0f},
      {"saturated", 255, 255, "20", "0.015625", 65504.0f},
      {"negative", 0, 0, "2", "2", 0.0f},
  };
  for (const Case& c : cases) {
    fx::Hdrgm h;
    h.gainMapMax = c.max;
    h.offsetHdr = c.offsetHdr;
    auto solid = [](uint8_t v) { return [v](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = v; }; };
    const std::string path =
        writeTemp("solid.jpg", fx::mpfFile(fx::encodeJpeg(16, 16, solid(c.base)),
                                           fx::withSegments(fx::encodeJpeg(8, 8, solid(c.gain)),
                                                            fx::xmpSegment(fx::hdrgmPacket(h)))));
    Image out;
    ASSERT_TRUE(pm::decode::expandGainMap(path, 0, out, nullptr)) << c.what;
    for (int c2 = 0; c2 < 3; ++c2)
      EXPECT_NEAR(halfAt(out, 7, 7, c2), c.want, halfStep(std::max(c.want, 1e-8f))) << c.what;
  }
}

// A Display P3 base is brought to sRGB before the expansion: a saturated P3 green lies outside sRGB.
TEST(GainMapExpandTest, ProfiledBaseIsConvertedToSrgb) {
  const auto p3 = pm::cg::namedProfile("kCGColorSpaceDisplayP3");
  ASSERT_TRUE(p3);
  const std::string icc(p3->icc.begin(), p3->icc.end());
  auto green = [](int, int, uint8_t rgb[3]) {
    rgb[0] = 0;
    rgb[1] = 200;
    rgb[2] = 0;
  };
  auto black = [](int, int, uint8_t rgb[3]) { rgb[0] = rgb[1] = rgb[2] = 0; };
  const std::string gain = fx::withSegments(fx::encodeJpeg(8, 8, black), fx::xmpSegment(fx::hdrgmPacket({})));
  Image plain, profiled;
  ASSERT_TRUE(pm::decode::expandGainMap(
      writeTemp("plain.jpg", fx::mpfFile(fx::encodeJpeg(16, 16, green), gain)), 0, plain, nullptr));
  ASSERT_TRUE(pm::decode::expandGainMap(
      writeTemp("p3.jpg", fx::mpfFile(fx::encodeJpeg(16, 16, green, 1, icc), gain)), 0, profiled, nullptr));
  EXPECT_NEAR(halfAt(plain, 8, 8, 1), srgbToLinear(200), 0.01);
  EXPECT_GT(halfAt(profiled, 8, 8, 1), halfAt(plain, 8, 8, 1) + 0.02)
      << "P3 green is more saturated than sRGB's";
  EXPECT_LT(halfAt(profiled, 8, 8, 0), 0.01);
}

// The failures, each with its text, and the output left untouched.
TEST(GainMapExpandTest, JpegFailures) {
  const std::string primary = fx::encodeJpeg(48, 32, fx::basePixel);
  const std::string gain =
      fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel), fx::xmpSegment(fx::hdrgmPacket({})));
  // A frame header of height 0: the header walk passes it, every decoder refuses it.
  auto zeroHeight = [](std::string jpeg) {
    const size_t sof = jpeg.find("\xFF\xC0");
    EXPECT_NE(sof, std::string::npos);
    jpeg[sof + 5] = 0;
    jpeg[sof + 6] = 0;
    return jpeg;
  };
  const std::string whole = fx::mpfFile(primary, gain);
  struct Case {
    const char* name;
    std::string bytes;
    const char* error;
  };
  const Case cases[] = {
      {"plain.jpg", primary, "no gain map this reader can apply"},
      {"base.jpg", fx::mpfFile(zeroHeight(primary), gain), "the base image could not be decoded"},
      {"gain.jpg", fx::mpfFile(primary, zeroHeight(gain)), "the gain map could not be decoded"},
      {"cut.jpg", whole.substr(0, whole.size() - gain.size() / 2), "the gain map could not be read"},
  };
  for (const Case& c : cases) {
    Image out;
    out.width = 7;
    std::string error;
    EXPECT_FALSE(pm::decode::expandGainMap(writeTemp(c.name, c.bytes), 0, out, &error)) << c.name;
    EXPECT_EQ(error, c.error) << c.name;
    EXPECT_EQ(out.width, 7) << c.name;
    EXPECT_TRUE(out.pixels.empty()) << c.name;
    EXPECT_FALSE(pm::decode::expandGainMap(writeTemp(c.name, c.bytes), 0, out, nullptr)) << c.name;
  }
}

// The HEIF fixture: Apple's gain map (headroom 2.5) over the whole picture, and no HEVC decoder.
TEST(GainMapExpandTest, Heif) {
  if (!pm::heif::hasHevcDecoder()) GTEST_SKIP() << "libheif has no HEVC decoder";
  const std::string path = pm::test::dataPath("gainmap/gainmap.heic");
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::readGainMapInfo(path, &info));
  for (int maxEdge : {0, 100}) {
    Image out;
    std::string error;
    ASSERT_TRUE(pm::decode::expandGainMap(path, maxEdge, out, &error)) << error;
    const Image sdr = decodeBase(path, maxEdge, true);
    expectOutputRecord(out, sdr.width, sdr.height);
    pm::heif::GainMap record;
    ASSERT_TRUE(pm::heif::readGainMap(path, maxEdge, false, record, &error)) << error;
    const auto ref = reference(sdr, record.image, info);
    expectMatchesReference(
        out, ref, sdr.width,
        [](int x, int y) {
          return std::pair{x, y};
        },
        "heif " + std::to_string(maxEdge));
  }

  pm::heif::Api noDecoder = pm::heif::api();
  noDecoder.hasHevcDecoder = false;
  Image out;
  std::string error;
  EXPECT_FALSE(pm::decode::expandGainMapWith(noDecoder, path, 0, out, &error));
  EXPECT_EQ(error, "the gain map could not be decoded");
  EXPECT_TRUE(out.pixels.empty());
  ASSERT_TRUE(pm::decode::expandGainMapWith(pm::heif::api(), path, 0, out, &error)) << error;

  EXPECT_FALSE(pm::decode::expandGainMap(pm::test::dataPath("gainmap/other_aux.heic"), 0, out, &error));
  EXPECT_EQ(error, "no gain map this reader can apply");
}

// The develop core's slot: empty until installed, then packed half floats of the expansion.
TEST(GainMapExpandTest, ExpanderSlot) {
  EXPECT_FALSE(pm::decode::gainMapExpanderSlot());
  pm::decode::installGainMapExpander();
  ASSERT_TRUE(pm::decode::gainMapExpanderSlot());
  const std::string path =
      writeTemp("slot.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                        fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                         fx::xmpSegment(fx::hdrgmPacket({})))));
  std::vector<uint16_t> pixels{1, 2, 3};
  int width = -1, height = -1;
  ASSERT_TRUE(pm::decode::gainMapExpanderSlot()(path, 40, pixels, width, height));
  Image image;
  ASSERT_TRUE(pm::decode::expandGainMap(path, 40, image, nullptr));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, image.height);
  ASSERT_EQ(pixels.size(), size_t(width) * size_t(height) * 4);
  EXPECT_EQ(std::memcmp(pixels.data(), image.pixels.data(), image.pixels.size()), 0);

  std::vector<uint16_t> untouched{1, 2, 3};
  int w = -1, h = -1;
  EXPECT_FALSE(pm::decode::gainMapExpanderSlot()(writeTemp("none.jpg", fx::encodeJpeg(8, 8, fx::basePixel)),
                                                 0, untouched, w, h));
  EXPECT_EQ(untouched, (std::vector<uint16_t>{1, 2, 3}));
  EXPECT_EQ(w, -1);
  EXPECT_EQ(h, -1);
  // Installing again replaces the function; the slot keeps working.
  pm::decode::installGainMapExpander();
  EXPECT_TRUE(pm::decode::gainMapExpanderSlot()(path, 0, pixels, width, height));
  EXPECT_EQ(width, 48);
}

// pmtool gainmap prints the metadata and writes the expansion as a float map.
TEST(GainMapExpandTest, PmtoolGainmap) {
  const std::string pmtool = pm::test::binPath("pmtool");
  fx::Hdrgm h;
  h.capacityMax = "2.3";
  const std::string path =
      writeTemp("tool.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                        fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                         fx::xmpSegment(fx::hdrgmPacket(h)))));
  const std::string pfm = writeTemp("out.pfm", "old");
  std::string output;
  ASSERT_EQ(pm::test::run({pmtool, "gainmap", path, "--expand", pfm}, &output), 0) << output;
  EXPECT_NE(output.find("kind: hdrgm\n"), std::string::npos) << output;
  EXPECT_NE(output.find("hdr capacity: 4.92458 (2.3 stops)\n"), std::string::npos) << output;
  const std::string bytes = pm::test::readFile(pfm);
  const std::string header = "PF\n48 32\n-1.0\n";
  ASSERT_EQ(bytes.size(), header.size() + 48 * 32 * 12);
  EXPECT_EQ(bytes.substr(0, header.size()), header);
  // The first float of the file is the bottom-left pixel's red.
  Image out;
  ASSERT_TRUE(pm::decode::expandGainMap(path, 0, out, nullptr));
  float first = 0;
  std::memcpy(&first, bytes.data() + header.size(), 4);
  EXPECT_EQ(first, halfAt(out, 0, 31, 0));

  const std::string plain = writeTemp("plain.jpg", fx::encodeJpeg(8, 8, fx::basePixel));
  EXPECT_EQ(pm::test::run({pmtool, "gainmap", plain}, &output), 1);
  EXPECT_NE(output.find("no gain map this reader can apply"), std::string::npos) << output;
  EXPECT_EQ(pm::test::run({pmtool, "gainmap"}, &output), 2);
}

} // namespace gain_map_expand_test
