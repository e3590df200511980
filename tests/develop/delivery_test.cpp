// SPDX-License-Identifier: GPL-3.0-or-later
// Delivery of half-float results: which image a chain's output terms give, the colours of the
// wide SDR deliveries against Little CMS, the plain SDR image and its makers that take over the
// render's memory, and the assigned-profile cache.
#include "develop/delivery.h"

#include "develop/delivery_kernels.h"
#include "develop/float_half.h"
#include "develop/node_spaces.h"
#include "tests/develop/icc_test_profiles.h"
#include "tests/support/test_support.h"

#include "foundation/log.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

namespace pm::develop::delivery_test {

using pm::decode::ChainStepList;

// Half-float pixels go through the delivery makers, and each result is judged by its colour space
// name, its layout and its stored samples. The expected values come from a source apart from the
// maker under test: a formula, a Little CMS transform, the scalar clip kernel, or the copying
// maker for the ones that take memory over. Small helpers build the inputs: ICC files in temporary
// directories, one-step chains and repeating pictures. The profile cache and its parse counter
// outlive a single call, so the cache test compares differences from a starting count, and the
// refusal test searches the log for lines that carry its own file paths.
std::string writeProfile(const std::string& name, const std::vector<uint8_t>& bytes) {
  const std::string path = pm::test::makeTempDir("icc") + "/" + name;
  EXPECT_TRUE(pm::test::writeFile(path, std::string(bytes.begin(), bytes.end())));
  return path;
}

// Empty arguments leave their key out of the settings instead of storing an empty string, so a
// case with two empty terms tests a step that holds cr.hdr alone.
ChainStepList hdrChain(const std::string& output, const std::string& icc) {
  ns::Dict settings;
  settings.set("cr.hdr", true);
  if (!output.empty()) settings.set("cr.output", output);
  if (!icc.empty()) settings.set("cr.icc", icc);
  return {pm::decode::JWMakeDevelopStep(settings)};
}

// The search resumes one character after each match, so overlapping matches count too: "aa" is
// found twice in "aaa".
int occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// Red repeats every 7 pixels (0.2 up to about 0.71) and blue every 3 (0, 0.4, 0.8), so the pattern
// repeats only after 21 pixels and the 15 of a 5 × 3 picture all differ. Colours stay within 0 to
// 1, and 0x3C00 is 1.0 as a half, an opaque alpha.
std::vector<uint16_t> picture(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  for (size_t i = 0; i < size_t(w) * size_t(h); ++i) {
    px[i * 4] = floatToHalf(0.2f + 0.6f * float(i % 7) / 7.0f);
    px[i * 4 + 1] = floatToHalf(0.3f);
    px[i * 4 + 2] = floatToHalf(float(i % 3) * 0.4f);
    px[i * 4 + 3] = 0x3C00;
  }
  return px;
}

// A null at any level gives an empty name, so a check on a missing image or space fails with a
// readable message instead of crashing.
std::string spaceName(CGImageRef image) {
  if (image == nullptr || image->colorSpace == nullptr || image->colorSpace->name == nullptr) return "";
  return image->colorSpace->name->text;
}

TEST(Delivery, ChainOutputTermsChooseTheImage) {
  const std::string profile = writeProfile("p3.icc", icc_test::displayP3());
  std::vector<uint8_t> cut = icc_test::displayP3();
  // An ICC file starts with a 128-byte header and a 4-byte tag count; 131 bytes end one byte
  // inside that count, so no tag table can be read.
  cut.resize(131);
  const std::string shortFile = writeProfile("short.icc", cut);
  struct Case {
    const char* name;
    std::string output, icc;
    bool unchanged;
    const char* space;
    uint64_t bits;
    bool floats;
    int unreadable, ignored; // warnings over two deliveries
  };
  // The rows fix the precedence. A usable profile beats cr.output and the delivery is sRGB; an
  // unreadable one is dropped, after which cr.output counts again, or the image passes unchanged
  // if there is none. Names match by exact case: "REC2020" is a request, so the image does change,
  // but it falls back to sRGB.
  const Case cases[] = {
      {"nothing asked", "", "", true, "kCGColorSpaceExtendedLinearSRGB", 16, true, 0, 0},
      {"hdr", "hdr", "", false, "kCGColorSpaceExtendedLinearSRGB", 16, true, 0, 0},
      {"rec2020", "rec2020", "", false, "kCGColorSpaceITUR_2020", 16, false, 0, 0},
      {"letter case", "REC2020", "", false, "kCGColorSpaceSRGB", 16, false, 0, 0},
      {"p3 with a profile", "p3-d65", profile, false, "kCGColorSpaceSRGB", 16, false, 0, 1},
      {"short profile", "", shortFile, true, "kCGColorSpaceExtendedLinearSRGB", 16, true, 1, 0},
      {"missing profile, p3", "p3-d65", shortFile + ".missing", false, "kCGColorSpaceDisplayP3", 16, false, 1,
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint16_t> px = picture(5, 3);
    // The capture is opened anew for each case, so the counts below belong to that case alone. It
    // spans both rounds.
    testing::internal::CaptureStderr();
    // The second round shows that a warning is not repeated: the same chain is delivered twice,
    // yet the expected counts are 1, not 2.
    for (int round = 0; round < 2; ++round) {
      CGImageRef in = JWExtendedLinearImageFromF16(px.data(), 5, 3);
      ASSERT_NE(in, nullptr);
      CGImageRef out = JWRawDevelopDeliverImage(in, hdrChain(c.output, c.icc));
      ASSERT_NE(out, nullptr);
      // This compares pointers: an unchanged delivery must hand back the very same image object,
      // not an equal copy.
      EXPECT_EQ(out == in, c.unchanged);
      EXPECT_EQ(spaceName(out), c.space);
      EXPECT_EQ(out->bitsPerComponent, c.bits);
      EXPECT_EQ(out->bitsPerPixel, 64u);
      // Five pixels of four 16-bit samples are 5 × 8 = 40 bytes, so rows carry no padding, whether
      // the samples are floats or integers.
      EXPECT_EQ(out->bytesPerRow, 40u);
      EXPECT_EQ((out->bitmapInfo & kBitmapFloatComponents) != 0, c.floats);
      // Only the returned image is released here; in the unchanged cases it is the same object as
      // the input.
      CFRelease(out);
    }
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(occurrences(err, "[JWRawDevelopRenderer] [icc] assigned profile unreadable or not a valid ICC, "
                               "rendered as plain sRGB: "),
              c.unreadable);
    EXPECT_EQ(occurrences(err, "[JWRawDevelopRenderer] [icc] assigned profile " + c.icc +
                                   ": delivered as sRGB, cr.output " + c.output +
                                   " ignored (an ICC is never paired with a wide delivery)"),
              c.ignored);
  }
  EXPECT_EQ(JWRawDevelopDeliverImage(nullptr, hdrChain("hdr", "")), nullptr);
}

TEST(Delivery, OtherImagesAreDrawnIntoExtendedLinearFirst) {
  // An 8-bit sRGB image: mid grey 128 is linear 0.2158, delivered into Rec.2020 (BT.709 curve).
  std::vector<uint8_t> bytes(4 * 4, 128);
  CFRef<const __CFData> data(CFDataCreate(nullptr, bytes.data(), int64_t(bytes.size())));
  CFRef<const __CGDataProvider> provider(CGDataProviderCreateWithCFData(data.get()));
  CFRef<const __CGColorSpace> srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  // The fourth byte is marked as skipped, so the 128 stored there is not an alpha. The delivered
  // fourth sample must therefore be full, as checked at the end.
  CGImageRef in = CGImageCreate(2, 2, 8, 32, 8, srgb.get(), kBitmapAlphaNoneSkipLast, provider.get());
  ASSERT_NE(in, nullptr);
  CGImageRef out = JWRawDevelopDeliverImage(in, hdrChain("rec2020", ""));
  ASSERT_NE(out, in);
  // The pointer read next borrows from this copied data, so the holder has to stay in scope for as
  // long as the samples are compared.
  CFRef<const __CFData> px(CGDataProviderCopyData(out->provider));
  const auto* v = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(px.get()));
  const double linear = std::pow((128 / 255.0 + 0.055) / 1.055, 2.4);
  // 0.2158 lies above the curve's straight part near black, so the power branch alone is enough:
  // 0.2158^0.45 is about 0.502, which gives about 0.452, or some 29,600 of 65535.
  const double want = 1.099 * std::pow(linear, 0.45) - 0.099; // grey stays grey in every gamut
  // The tolerance is narrower than one 8-bit step (1/255 is about 0.0039), so a result off by a
  // whole input level fails.
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(v[c] / 65535.0, want, 0.003) << c;
  EXPECT_EQ(v[3], 65535);
  CFRelease(out);
}

// Linear sRGB (D65) to the profile the test makes from an output space's primaries and curve.
struct Space {
  const char* name;
  // Chromaticity pairs in the order red, green, blue, white.
  double xy[8];
  // In the order g, a, b, c, d: a sample x decodes to (a·x + b)^g from d upwards and to c·x below
  // it. For ProPhoto the two pieces meet exactly at 1/32, where both give 1/512.
  double curve[5]; // parametric type 4 decoding
  const char* colorSpace;
};

TEST(Delivery, WideSDRDeliveriesEqualLittleCMS) {
  // ProPhoto is the one row with a D50 white (0.3457, 0.3585). The source is D65, so that row also
  // tests the adaptation between white points; the other three share the source's white.
  const Space spaces[] = {
      {"p3-d65",
       {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290},
       {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045},
       "kCGColorSpaceDisplayP3"},
      {"adobe-rgb",
       {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, 0.3127, 0.3290},
       {563.0 / 256.0, 1, 0, 0, 0},
       "kCGColorSpaceAdobeRGB1998"},
      {"prophoto",
       {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585},
       {1.8, 1, 0, 1.0 / 16, 1.0 / 32},
       "kCGColorSpaceROMMRGB"},
      {"rec2020",
       {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, 0.3127, 0.3290},
       {1 / 0.45, 1 / 1.099, 0.099 / 1.099, 1 / 4.5, 0.081},
       "kCGColorSpaceITUR_2020"},
  };
  const double srgbXY[8] = {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, 0.3127, 0.3290};
  // A gamma of 1.0 makes this source profile linear. One handle serves all the transforms and is
  // closed after the loop.
  cmsHPROFILE linear = icc_test::matrixShaperHandle(srgbXY, 1.0);
  // Colours inside every one of the gamuts and below the shoulder there.
  const float colours[][3] = {
      {0.5f, 0.5f, 0.5f},     {0.6f, 0.3f, 0.2f},  {0.1f, 0.4f, 0.2f},       {0.2f, 0.25f, 0.6f},
      {0.02f, 0.01f, 0.015f}, {0.7f, 0.65f, 0.5f}, {0.001f, 0.001f, 0.001f}, {0, 0, 0}};
  const int32_t n = int32_t(std::size(colours));
  std::vector<uint16_t> px(size_t(n) * 4);
  for (int32_t i = 0; i < n; ++i) {
    for (int c = 0; c < 3; ++c) px[size_t(i) * 4 + size_t(c)] = floatToHalf(colours[i][c]);
    px[size_t(i) * 4 + 3] = 0x3C00;
  }
  for (const Space& s : spaces) {
    SCOPED_TRACE(s.name);
    cmsHPROFILE target = icc_test::matrixShaperHandle(s.xy, 0, s.curve);
    cmsHTRANSFORM t =
        cmsCreateTransform(linear, TYPE_RGB_DBL, target, TYPE_RGB_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    ASSERT_NE(t, nullptr);
    CGImageRef image = JWRawDevelopSDRImageFromF16(px.data(), n, 1, s.name);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(spaceName(image), s.colorSpace);
    EXPECT_EQ(image->bitmapInfo, 4101u);
    CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
    const auto* out = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
    for (int32_t i = 0; i < n; ++i) {
      // The reference starts from the stored halves, not from the colour table. A value such as
      // 0.3 is rounded when packed, and reading it back gives Little CMS and the maker the same
      // input.
      const double in[3] = {halfToFloat(px[size_t(i) * 4]), halfToFloat(px[size_t(i) * 4 + 1]),
                            halfToFloat(px[size_t(i) * 4 + 2])};
      double ref[3];
      cmsDoTransform(t, in, ref, 1);
      // The bound of 1/4096 is about 16 steps of the 16-bit range. The reference stays in doubles,
      // so only the delivered side is quantised.
      for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(out[size_t(i) * 4 + size_t(c)] / 65535.0, ref[c], 1.0 / 4096) << i << " " << c;
      EXPECT_EQ(out[size_t(i) * 4 + 3], 65535);
    }
    CFRelease(image);
    cmsDeleteTransform(t);
    cmsCloseProfile(target);
  }
  cmsCloseProfile(linear);
}

TEST(Delivery, PlainSDRImageIsDitheredOrSixteenBit) {
  // The first pixel holds what must be clamped: a value above 1, a negative one and a NaN
  // (0x7E00). The second holds ordinary values with an alpha of zero.
  const uint16_t px[8] = {floatToHalf(1.2f), floatToHalfSigned(-0.5f), 0x7E00, 0x3C00,
                          floatToHalf(0.5f), floatToHalf(0.25f),       0x3C00, 0};
  CGImageRef wide = JWRawDevelopImageFromF16(px, 2, 1, true);
  ASSERT_NE(wide, nullptr);
  EXPECT_EQ(spaceName(wide), "kCGColorSpaceSRGB");
  EXPECT_EQ(wide->bitmapInfo, 4101u);
  CFRef<const __CFData> data(CGDataProviderCopyData(wide->provider));
  const auto* v = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
  // Samples are scaled without a further curve: 0.5 × 65535 = 32767.5 rounds to 32768 and 0.25
  // gives 16384. The NaN becomes 0, and both alphas become 65535, even the one given as 0.
  const uint16_t want[8] = {65535, 0, 0, 65535, 32768, 16384, 65535, 65535};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(v[i], want[i]) << i;
  CFRelease(wide);
  // The 8-bit colour checks read only the ends of the range, 1.2 as 255 and -0.5 as 0; the
  // mid-range 0.5 and 0.25 are left unasserted.
  CGImageRef narrow = JWRawDevelopImageFromF16(px, 2, 1, false);
  ASSERT_NE(narrow, nullptr);
  EXPECT_EQ(narrow->bitsPerComponent, 8u);
  EXPECT_EQ(narrow->bitmapInfo, 5u);
  EXPECT_EQ(narrow->bytesPerRow, 8u);
  CFRef<const __CFData> bytes(CGDataProviderCopyData(narrow->provider));
  EXPECT_EQ(CFDataGetBytePtr(bytes.get())[0], 255);
  EXPECT_EQ(CFDataGetBytePtr(bytes.get())[1], 0);
  // Its fourth bytes are 255 whatever the alpha given (the second pixel's is 0), as its mark says.
  EXPECT_TRUE(narrow->fourthBytesOpaque);
  EXPECT_EQ(CFDataGetBytePtr(bytes.get())[3], 255);
  EXPECT_EQ(CFDataGetBytePtr(bytes.get())[7], 255);
  CFRelease(narrow);
  // Every maker refuses missing pixels and empty sides.
  JWAssignedProfile unparsed;
  EXPECT_EQ(JWRawDevelopImageFromF16(nullptr, 2, 1, true), nullptr);
  EXPECT_EQ(JWRawDevelopImageFromF16(px, 0, 1, false), nullptr);
  EXPECT_EQ(JWRawDevelopHDRClippedImageFromF16(px, 2, -1), nullptr);
  EXPECT_EQ(JWRawDevelopSDRImageFromF16(nullptr, 2, 1, "srgb"), nullptr);
  EXPECT_EQ(JWExtendedLinearImageFromF16(px, 0, 0), nullptr);
  EXPECT_EQ(JWRawDevelopSDRImageWithICCFromF16(px, 2, 1, unparsed), nullptr); // the transform fails
}

// The makers that take over the render's memory convert it in place: every half bit pattern, over
// more than one chunk of rows with a short last one, gives the copying maker's image.
TEST(Delivery, MakersTakingThePixelMemoryEqualTheCopyingMakers) {
  // The size is tied to the pattern fill: 97 × 226 × 3 is 65,766 colour samples, just over the
  // 65,536 half patterns. One row fewer gives 65,475 and would miss some, so keep the product
  // above that when changing either side.
  const int32_t w = 97, h = 226;
  const size_t count = size_t(w) * size_t(h);
  std::vector<uint16_t> px(count * 4);
  for (size_t i = 0; i < count; ++i) {
    for (size_t c = 0; c < 3; ++c) px[i * 4 + c] = uint16_t((i * 3 + c) & 0xFFFF);
    // The multiplier is odd, so no two of the first 65,536 pixels share an alpha pattern after the
    // cut to 16 bits.
    px[i * 4 + 3] = uint16_t(i * 40503u);
  }
  // Each call makes a fresh copy, since the maker takes the memory over and overwrites it. The
  // original vector stays intact as the copying maker's input and for the next case.
  auto memoryOf = [&] {
    HalfPixelMemory memory(static_cast<uint16_t*>(allocatePixelMemory(px.size() * 2)));
    std::memcpy(memory.get(), px.data(), px.size() * 2);
    return memory;
  };
  auto bytesOf = [](CGImageRef image) {
    CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
    const uint8_t* p = CFDataGetBytePtr(data.get());
    return std::vector<uint8_t>(p, p + CFDataGetLength(data.get()));
  };
  struct Case {
    const char* what;
    bool hdr, wide;
  } cases[] = {{"16-bit", false, true}, {"8-bit", false, false}, {"extended linear", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The hdr flag picks the pair of makers; the wide flag has no effect when it is set.
    CFRef<const __CGImage> copied(c.hdr ? JWExtendedLinearImageFromF16(px.data(), w, h)
                                        : JWRawDevelopImageFromF16(px.data(), w, h, c.wide));
    CFRef<const __CGImage> taken(c.hdr ? JWExtendedLinearImageFromF16Memory(memoryOf(), w, h)
                                       : JWRawDevelopImageFromF16Memory(memoryOf(), w, h, c.wide));
    ASSERT_TRUE(copied);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->bitsPerComponent, copied->bitsPerComponent);
    EXPECT_EQ(taken->bitmapInfo, copied->bitmapInfo);
    EXPECT_EQ(spaceName(taken.get()), spaceName(copied.get()));
    // Comparing the vectors covers length and content, and wrapping the result in a truth check
    // keeps a failure from printing the large buffers. In the 8-bit case any dither must come out
    // the same from both makers.
    EXPECT_TRUE(bytesOf(taken.get()) == bytesOf(copied.get()));
  }
  EXPECT_EQ(JWRawDevelopImageFromF16Memory(nullptr, w, h, true), nullptr);
  EXPECT_EQ(JWRawDevelopImageFromF16Memory(memoryOf(), 0, h, true), nullptr);
  EXPECT_EQ(JWExtendedLinearImageFromF16Memory(memoryOf(), w, -1), nullptr);
}

// The HDR clip writes its output straight from the result: every chunk of rows (the last one short)
// must land where it belongs, alpha must come along, and the result must stay as it was.
TEST(Delivery, HDRClippedImageIsTheClipOfTheResultLeftUntouched) {
  const int32_t w = 9, h = 150; // two full chunks of 64 rows and a short one
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4);
  uint32_t s = 7;
  for (size_t i = 0; i < px.size(); ++i) {
    // An xorshift step: the fixed seed gives the same picture on every run, and it must not be
    // zero, because zero would stay zero.
    s ^= s << 13, s ^= s >> 17, s ^= s << 5;
    // Colours in and out of the clipping gamut, negatives and specials, alpha of every kind.
    px[i] = i % 4 == 3        ? uint16_t(s)
            : (s >> 28) >= 14 ? uint16_t(s >> 8)
                              : floatToHalfSigned(float(int32_t(s >> 16) - 12000) / 30000.0f);
  }
  const std::vector<uint16_t> before = px;
  const JWNodeSpace space = JWNodeSpaceFor(JWNodeColorSpaceIndex("rec2020"), 0);
  Matrix3f into{}, back{};
  for (size_t i = 0; i < 9; ++i) into[i] = float(space.to[i]), back[i] = float(space.from[i]);
  std::vector<uint16_t> want = px;
  // The scalar kernel clips in place, so it works on a copy; the untouched vector is what the
  // maker receives.
  delivery_scalar::hdrClip(want.data(), 0, size_t(w) * size_t(h), into, back);
  CGImageRef image = JWRawDevelopHDRClippedImageFromF16(px.data(), w, h);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(spaceName(image), "kCGColorSpaceExtendedLinearSRGB");
  CFRef<const __CFData> data(CGDataProviderCopyData(image->provider));
  // Stop on a wrong length, since the loop below reads as many samples as were expected.
  ASSERT_EQ(size_t(CFDataGetLength(data.get())), want.size() * 2);
  const auto* got = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(data.get()));
  size_t differing = 0;
  // Samples are compared as bit patterns, so equal NaNs count as equal, which a float comparison
  // would deny. Counting them gives one number on failure instead of 5,400 values.
  for (size_t i = 0; i < want.size(); ++i) differing += got[i] != want[i];
  EXPECT_EQ(differing, 0u);
  EXPECT_EQ(px, before);
  CFRelease(image);
}

TEST(Delivery, ProfileCacheKeepsEightFiles) {
  std::vector<std::string> paths;
  for (int i = 0; i < 9; ++i)
    paths.push_back(writeProfile("p" + std::to_string(i) + ".icc",
                                 icc_test::tableProfile({0.5 + 0.05 * i, 0.0}, nullptr, false)));
  // Parses made earlier in the same process are already in this counter, so the checks below use
  // offsets from it.
  const int before = JWAssignedProfileParsesForTest();
  const auto first = JWAssignedProfileCache(paths[0]);
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(first->parsed);
  EXPECT_EQ(JWAssignedProfileCache(paths[0]), first); // a hit
  EXPECT_EQ(JWAssignedProfileParsesForTest(), before + 1);
  // Eight more files after the first make nine, one above what the cache keeps, and each costs one
  // parse.
  for (int i = 1; i < 9; ++i) ASSERT_NE(JWAssignedProfileCache(paths[size_t(i)]), nullptr);
  EXPECT_EQ(JWAssignedProfileParsesForTest(), before + 9);
  // The first file was the least recently used of nine: parsed again.
  const auto again = JWAssignedProfileCache(paths[0]);
  EXPECT_EQ(JWAssignedProfileParsesForTest(), before + 10);
  EXPECT_NE(again, first);
  // The eighth most recent is still there.
  JWAssignedProfileCache(paths[2]);
  EXPECT_EQ(JWAssignedProfileParsesForTest(), before + 10);
  // A changed file is a new key; a failure is remembered like a success.
  ASSERT_TRUE(pm::test::writeFile(paths[2], "not a profile"));
  EXPECT_EQ(JWAssignedProfileCache(paths[2]), nullptr);
  EXPECT_EQ(JWAssignedProfileCache(paths[2]), nullptr);
  EXPECT_EQ(JWAssignedProfileParsesForTest(), before + 10); // 13 bytes: never parsed
  EXPECT_EQ(JWAssignedProfileCache(""), nullptr);
  EXPECT_EQ(JWAssignedProfileCache(paths[0] + ".missing"), nullptr);
}

// An ICC profile that cannot be assigned says why, in the log once per file version.
TEST(Delivery, AnIccProfileThatCannotBeUsedSaysWhy) {
  const std::string good = writeProfile("good.icc", icc_test::tableProfile({0.5, 0.0}, nullptr, false));
  const std::string text = "not a profile";
  const std::string shortFile = writeProfile("short.icc", std::vector<uint8_t>(text.begin(), text.end()));
  // 400 bytes get past the length check, so this file is refused for its content and not for its
  // size.
  const std::string garbage = writeProfile("garbage.icc", std::vector<uint8_t>(400, 'x'));
  const std::string fifo = pm::test::makeTempDir("icc") + "/pipe.icc";
  // Opening a pipe for reading normally blocks until a writer appears, and there is none here. A
  // reader that did not recognise the file type without waiting would hang the test.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const struct {
    std::string path;
    std::string reason;
  } cases[] = {
      {shortFile, "it is too short for an ICC profile (13 bytes)"},
      {garbage, "it is not an ICC profile this build reads"},
      {fifo, "it cannot be read (not a regular file)"},
  };
  for (const auto& c : cases) {
    // The reason is asked for first and the cache is then tried twice, so the search below shows
    // that three refusals leave a single log line.
    EXPECT_EQ(JWAssignedProfileRefusal(c.path), c.reason);
    EXPECT_EQ(JWAssignedProfileCache(c.path), nullptr);
    EXPECT_EQ(JWAssignedProfileCache(c.path), nullptr);
    const std::string log = pm::test::readFile(pm::log::filePath());
    const std::string line = "ICC profile " + c.path + " not used: " + c.reason;
    const size_t at = log.find(line);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
    EXPECT_EQ(log.find(line, at + 1), std::string::npos) << "said once";
  }
  EXPECT_EQ(JWAssignedProfileRefusal(good), "");
}

TEST(Delivery, OutputSpaceNames) {
  struct Case {
    const char* in;
    const char* name;
    int32_t transfer;
    const char* space;
  };
  // Only the four exact names select a wide space; a different case, an empty name and "hdr" all
  // become sRGB. P3 and sRGB share transfer 0, so the transfer alone does not identify the space.
  const Case cases[] = {{"p3-d65", "p3-d65", 0, "kCGColorSpaceDisplayP3"},
                        {"adobe-rgb", "adobe-rgb", 1, "kCGColorSpaceAdobeRGB1998"},
                        {"prophoto", "prophoto", 2, "kCGColorSpaceROMMRGB"},
                        {"rec2020", "rec2020", 3, "kCGColorSpaceITUR_2020"},
                        {"Rec2020", "srgb", 0, "kCGColorSpaceSRGB"},
                        {"", "srgb", 0, "kCGColorSpaceSRGB"},
                        {"hdr", "srgb", 0, "kCGColorSpaceSRGB"}};
  for (const Case& c : cases) {
    const JWOutputSpace s = JWOutputSpaceFor(c.in);
    EXPECT_EQ(s.name, c.name);
    EXPECT_EQ(s.transfer, c.transfer);
    // Wrapping the text in a string compares characters; two plain char pointers would be compared
    // by address.
    EXPECT_EQ(std::string(s.colorSpace->text), c.space);
  }
}

} // namespace pm::develop::delivery_test
