// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of image destinations writing files: checked with identify, tiffinfo, exiftool and Little CMS.
#include "foundation/atomic_write.h"
#include "foundation/compat/cg_image.h"
#include "foundation/crypto.h"
#include "foundation/imageio/image_destination.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/property_keys.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <lcms2.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using CgImageRef = CFRef<const __CGImage>;
using Destination = CFRef<VXImageDestination>;
using Space = CFRef<const __CGColorSpace>;

// A width × height RGBA image of one colour in the given space (8 or 16 bits per component).
CgImageRef makeRgbImage(uint64_t width, uint64_t height, CGColorSpaceRef space, uint64_t bitsPerComponent = 8) {
  const uint64_t bytesPerPixel = bitsPerComponent / 2;
  std::vector<uint8_t> pixels(width * height * bytesPerPixel);
  for (size_t i = 0; i < pixels.size(); ++i)
    pixels[i] = uint8_t(i % bytesPerPixel == bytesPerPixel - 1 ? 255 : 90 + i % 7);
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(pixels)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  const uint32_t info = bitsPerComponent == 16 ? (kBitmapByteOrder16Little | kBitmapAlphaNoneSkipLast)
                                               : kBitmapAlphaNoneSkipLast;
  return CgImageRef(CGImageCreate(width, height, bitsPerComponent, bitsPerComponent * 4, width * bytesPerPixel,
                             space, info, provider.get()));
}

Space named(CFStringRef name) {
  return Space(CGColorSpaceCreateWithName(name));
}

bool writeWith(const std::string& path, const char* type, CGImageRef image, const ns::Dict& properties = {},
               const ns::Dict* options = nullptr) {
  CFRef<const __CFDictionary> opts(options ? CFDictionaryCreate(*options) : nullptr);
  Destination d(CGImageDestinationCreateWithURL(path.c_str(), CFStringMakeConstant(type), 1, opts.get()));
  if (!d) return false;
  CFRef<const __CFDictionary> props(CFDictionaryCreate(properties));
  CGImageDestinationAddImage(d.get(), image, props.get());
  return CGImageDestinationFinalize(d.get());
}

std::string toolOutput(std::vector<std::string> argv) {
  std::string out;
  pm::test::run(argv, &out);
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

class DestinationFiles : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"identify", "exiftool", "tiffinfo"})
      if (!pm::test::haveProgram(name)) GTEST_SKIP() << name << " missing";
    dir_ = pm::test::makeTempDir("dest");
  }
  std::string at(const char* name) const { return dir_ + "/" + name; }
  std::string dir_;
};

// A destination without a quality writes JPEG at 90, while the plain encoder's default stays 85.
TEST_F(DestinationFiles, JpegQuality) {
  Space srgb = named(kCGColorSpaceSRGB);
  CgImageRef image = makeRgbImage(16, 16, srgb.get());
  ASSERT_TRUE(image);
  struct Case {
    const char* name;
    ns::Dict properties;
    ns::Dict options;
    const char* quality;
  };
  const char* key = "kCGImageDestinationLossyCompressionQuality";
  const Case cases[] = {
      {"none given", {}, {}, "90"},
      {"text ignored", {{key, ns::Any("0.5")}}, {}, "90"},
      {"from options", {}, {{key, ns::Any(0.5)}}, "50"},
      {"properties win", {{key, ns::Any(0.7)}}, {{key, ns::Any(0.5)}}, "70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string out = at("q.jpg");
    ASSERT_TRUE(writeWith(out, "public.jpeg", image.get(), c.properties, &c.options)) << lastImageError();
    EXPECT_EQ(c.quality, toolOutput({"identify", "-format", "%Q", out}));
  }
  // The encoder used directly keeps its own default.
  std::vector<uint8_t> pixels(16 * 16 * 4, 128);
  vxlib::imageio::PixelView view{pixels.data(), 64, 16, 16, vxlib::imageio::PixelFormat::rgba8, false, false};
  ASSERT_TRUE(vxlib::imageio::encodeToFile(at("plain.jpg"), view, vxlib::imageio::EncodeOptions{}));
  EXPECT_EQ("85", toolOutput({"identify", "-format", "%Q", at("plain.jpg")}));
}

TEST_F(DestinationFiles, TiffCompressionFromTheTiffDictionary) {
  Space srgb = named(kCGColorSpaceSRGB);
  CgImageRef image = makeRgbImage(8, 8, srgb.get());
  struct Case {
    ns::Any compression;
    const char* scheme; // as tiffinfo names it
  };
  const Case cases[] = {
      {ns::Any(int64_t(32946)), "Compression Scheme: AdobeDeflate"},
      {ns::Any(int64_t(8)), "Compression Scheme: AdobeDeflate"},
      {ns::Any(int64_t(5)), "Compression Scheme: LZW"},
      {ns::Any(int64_t(7)), "Compression Scheme: None"},
      {ns::Any(), "Compression Scheme: None"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.scheme);
    ns::Dict properties;
    if (!c.compression.isNull()) properties.set("{TIFF}", ns::Any(ns::Dict{{"Compression", c.compression}}));
    ASSERT_TRUE(writeWith(at("c.tif"), "public.tiff", image.get(), properties)) << lastImageError();
    EXPECT_NE(std::string::npos, toolOutput({"tiffinfo", at("c.tif")}).find(c.scheme));
  }
}

TEST_F(DestinationFiles, OrientationAndCameraFacts) {
  Space srgb = named(kCGColorSpaceSRGB);
  CgImageRef image = makeRgbImage(6, 4, srgb.get());
  const ns::Dict camera{
      {"{TIFF}", ns::Any(ns::Dict{{"Make", ns::Any("Kodak")}, {"Model", ns::Any("Z1")}})},
      {"{Exif}", ns::Any(ns::Dict{{"LensModel", ns::Any("Zoom 24-70")}, {"FNumber", ns::Any(2.8)}})},
  };
  struct Case {
    int64_t given;
    const char* written;
  };
  for (const Case& c : {Case{6, "6"}, Case{12, "8"}, Case{3, "3"}}) {
    SCOPED_TRACE(c.given);
    ns::Dict properties = camera;
    properties.set("Orientation", ns::Any(c.given));
    ASSERT_TRUE(writeWith(at("o.jpg"), "public.jpeg", image.get(), properties)) << lastImageError();
    EXPECT_EQ(c.written, toolOutput({"exiftool", "-n", "-s3", "-Orientation", at("o.jpg")}));
  }
  EXPECT_EQ("Kodak\nZ1\nZoom 24-70\n2.8",
            toolOutput({"exiftool", "-n", "-s3", "-Make", "-Model", "-LensModel", "-FNumber", at("o.jpg")}));
}

// The primaries a profile's colorant tags describe (D50-adapted XYZ).
bool colorants(cmsHPROFILE profile, cmsCIEXYZ out[3]) {
  const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
  for (int i = 0; i < 3; ++i) {
    const auto* xyz = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[i]));
    if (!xyz) return false;
    out[i] = *xyz;
  }
  return true;
}

// A matrix-shaper RGB profile with D65 white, the given primaries and a pure gamma curve.
cmsHPROFILE lcmsRgbProfile(const cmsCIExyYTRIPLE& primaries, double gamma) {
  const cmsCIExyY white = {0.3127, 0.3290, 1.0};
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return profile;
}

TEST_F(DestinationFiles, DisplayP3CarriesItsProfile) {
  // The reference: Display P3 primaries with D65 white, adapted to D50 by Little CMS.
  cmsHPROFILE reference = lcmsRgbProfile({{0.680, 0.320, 1.0}, {0.265, 0.690, 1.0}, {0.150, 0.060, 1.0}}, 1.0);
  cmsCIEXYZ expected[3];
  ASSERT_TRUE(colorants(reference, expected));
  cmsCloseProfile(reference);

  Space space = named(kCGColorSpaceDisplayP3);
  CgImageRef image = makeRgbImage(8, 8, space.get());
  for (const char* type : {"public.jpeg", "public.png", "public.tiff"}) {
    SCOPED_TRACE(type);
    const std::string out = at("p3.img");
    ASSERT_TRUE(writeWith(out, type, image.get())) << lastImageError();
    std::string icc;
    pm::test::run({"exiftool", "-b", "-ICC_Profile", out}, &icc);
    ASSERT_GT(icc.size(), 128u);
    cmsHPROFILE written = cmsOpenProfileFromMem(icc.data(), cmsUInt32Number(icc.size()));
    ASSERT_NE(nullptr, written);
    cmsCIEXYZ got[3];
    ASSERT_TRUE(colorants(written, got));
    cmsCloseProfile(written);
    for (int i = 0; i < 3; ++i) {
      EXPECT_NEAR(expected[i].X, got[i].X, 1e-3) << i;
      EXPECT_NEAR(expected[i].Y, got[i].Y, 1e-3) << i;
      EXPECT_NEAR(expected[i].Z, got[i].Z, 1e-3) << i;
    }
  }
}

std::string iccBytes(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  return bytes;
}

// sRGB is written without a profile, also when it came from a profile named "sRGB..."; a space
// made from any other profile is written with exactly that profile.
TEST_F(DestinationFiles, WhichSpacesCarryAProfile) {
  cmsHPROFILE srgbProfile = cmsCreate_sRGBProfile(); // described "sRGB built-in"
  const std::string srgbICC = iccBytes(srgbProfile);
  cmsCloseProfile(srgbProfile);
  cmsHPROFILE wide = lcmsRgbProfile({{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}}, 2.2);
  const std::string wideICC = iccBytes(wide);
  cmsCloseProfile(wide);

  const auto fromICC = [](const std::string& icc) {
    return Space(colorSpaceCreateWithICC(reinterpret_cast<const uint8_t*>(icc.data()), icc.size(), ""));
  };
  struct Case {
    const char* name;
    Space space;
    std::string profile; // empty: none written
  };
  Case cases[] = {
      {"named sRGB", named(kCGColorSpaceSRGB), ""},
      {"profile named sRGB", fromICC(srgbICC), ""},
      {"other profile", fromICC(wideICC), wideICC},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(c.space);
    CgImageRef image = makeRgbImage(4, 4, c.space.get());
    for (const char* type : {"public.jpeg", "public.png"}) {
      SCOPED_TRACE(type);
      const std::string out = at("s.img");
      ASSERT_TRUE(writeWith(out, type, image.get())) << lastImageError();
      std::string icc;
      pm::test::run({"exiftool", "-b", "-ICC_Profile", out}, &icc);
      EXPECT_EQ(c.profile.size(), icc.size());
      EXPECT_TRUE(icc == c.profile);
    }
  }
}

// A 16-bit image is written with 16-bit samples; a second added image is ignored; finalising
// again writes the file again.
TEST_F(DestinationFiles, DepthOneImageAndRepeatedFinalize) {
  Space srgb = named(kCGColorSpaceSRGB);
  CgImageRef deep = makeRgbImage(5, 3, srgb.get(), 16);
  CgImageRef other = makeRgbImage(9, 9, srgb.get());
  ASSERT_TRUE(deep);
  Destination d(
      CGImageDestinationCreateWithURL(at("d.png").c_str(), CFStringMakeConstant("public.png"), 1, nullptr));
  CGImageDestinationAddImage(d.get(), deep.get(), nullptr);
  CGImageDestinationAddImage(d.get(), other.get(), nullptr);
  EXPECT_EQ(deep.get(), d->image);
  ASSERT_TRUE(CGImageDestinationFinalize(d.get())) << lastImageError();
  EXPECT_EQ("5x3 16", toolOutput({"identify", "-format", "%wx%h %z", at("d.png")}));
  std::filesystem::remove(at("d.png"));
  ASSERT_TRUE(CGImageDestinationFinalize(d.get())) << lastImageError();
  EXPECT_EQ("5x3 16", toolOutput({"identify", "-format", "%wx%h %z", at("d.png")}));
}

TEST_F(DestinationFiles, UnreadableLayoutFails) {
  // Alpha-only pixels: no layout reads them as colour.
  std::vector<uint8_t> bytes(16, 7);
  CFRef<const __CFData> data(CFDataCreateWithVector(std::move(bytes)));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CgImageRef mask(CGImageCreate(4, 4, 8, 8, 4, nullptr, kBitmapAlphaOnly, provider.get()));
  ASSERT_TRUE(mask);
  EXPECT_FALSE(writeWith(at("m.png"), "public.png", mask.get()));
  EXPECT_EQ("the image cannot be read for writing", lastImageError());
  EXPECT_FALSE(std::filesystem::exists(at("m.png")));
}

TEST_F(DestinationFiles, HeicBitDepthFollowsPQ) {
  Space pq = named(kCGColorSpaceITUR_2100_PQ);
  // Deep PQ pixels ask for 10 bits, which the encoder refuses before libheif is involved.
  CgImageRef deep = makeRgbImage(8, 8, pq.get(), 16);
  EXPECT_FALSE(writeWith(at("pq.heic"), "public.heic", deep.get()));
  EXPECT_EQ("10-bit PQ HEIC is not available on Linux yet", lastImageError());
  // 8-bit PQ pixels stay 8 bits and are written when libheif has an HEVC encoder.
  CgImageRef shallow = makeRgbImage(8, 8, pq.get());
  const bool written = writeWith(at("pq8.heic"), "public.heic", shallow.get());
  if (!written) {
    EXPECT_NE(std::string::npos, lastImageError().find("HEVC encoder")) << lastImageError();
  }
}

// Overwriting a file while the atomic write is made to fail leaves the old file byte for byte
// and no temporary beside it.
TEST_F(DestinationFiles, FailedOverwriteKeepsTheOldFile) {
  static pm::AtomicWriteStep failing;
  Space srgb = named(kCGColorSpaceSRGB);
  CgImageRef image = makeRgbImage(8, 8, srgb.get());
  const std::string target = at("keep.jpg");
  ASSERT_TRUE(writeWith(target, "public.jpeg", image.get()));
  const std::string before = pm::crypto::sha256Hex(pm::test::readFile(target));
  for (pm::AtomicWriteStep step : {pm::AtomicWriteStep::CreateTemp, pm::AtomicWriteStep::Write,
                                   pm::AtomicWriteStep::Sync, pm::AtomicWriteStep::Rename}) {
    SCOPED_TRACE(int(step));
    failing = step;
    pm::setAtomicWriteFaultHook([](pm::AtomicWriteStep s, std::size_t*) { return s == failing ? EIO : 0; });
    ns::Dict properties{{"Orientation", ns::Any(int64_t(3))}};
    const bool ok = writeWith(target, "public.jpeg", image.get(), properties);
    pm::setAtomicWriteFaultHook(nullptr);
    EXPECT_FALSE(ok);
    EXPECT_FALSE(lastImageError().empty());
    EXPECT_EQ(before, pm::crypto::sha256Hex(pm::test::readFile(target)));
    size_t entries = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
      entries += entry.path() == target ? 0 : 1;
    EXPECT_EQ(0u, entries) << "a temporary was left behind";
  }
}

} // namespace
