// SPDX-License-Identifier: GPL-3.0-or-later
// Colour spaces: the name table, ICC data of named spaces parsed back with Little CMS, spaces made
// from embedded profiles.
#include "foundation/compat/cg_color_space.h"

#include <lcms2.h>

#include <cmath>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

using SpaceRef = CFRef<const __CGColorSpace>;

// Builds a name that is not the interned constant, so a lookup that compared only pointers would
// fail. The returned CFRef owns the string.
CFRef<const __CFString> looseSpaceName(const char* text) {
  auto* s = new __CFString;
  s->text = text;
  return CFRef<const __CFString>(s);
}

std::vector<uint8_t> save(cmsHPROFILE profile) {
  cmsUInt32Number size = 0;
  // Called without a buffer, lcms only reports the size needed. The second call then writes into a
  // vector of exactly that size.
  cmsSaveProfileToMem(profile, nullptr, &size);
  std::vector<uint8_t> bytes(size);
  cmsSaveProfileToMem(profile, bytes.data(), &size);
  // Takes over the handle and closes it, so a caller must not use or close the profile after
  // passing it in. This lets freshly created profiles be passed directly as the argument.
  cmsCloseProfile(profile);
  return bytes;
}

std::vector<uint8_t> iccOf(CGColorSpaceRef space) {
  // The CFRef adopts the data object and releases it on return, which is why the bytes are copied
  // into a vector. A space without ICC data gives an empty vector, which callers check before
  // parsing.
  CFRef<const __CFData> data(colorSpaceICCData(space));
  if (!data) return {};
  return std::vector<uint8_t>(CFDataGetBytePtr(data.get()),
                              CFDataGetBytePtr(data.get()) + CFDataGetLength(data.get()));
}

void setDescription(cmsHPROFILE profile, const char* text) {
  cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
  cmsMLUsetASCII(mlu, "en", "US", text);
  // lcms stores its own duplicate of the value in the profile, so the text object can be freed
  // right after the tag is written.
  cmsWriteTag(profile, cmsSigProfileDescriptionTag, mlu);
  cmsMLUfree(mlu);
}

// An RGB profile of the given chromaticities with a pure gamma, made by lcms itself.
std::vector<uint8_t> rgbProfile(const char* description, double gamma, cmsCIExyYTRIPLE primaries) {
  cmsToneCurve* curve = cmsBuildGamma(nullptr, gamma);
  // One curve serves all three channels. It is a single allocation under three pointers and must
  // be freed once, not once per entry.
  cmsToneCurve* curves[3] = {curve, curve, curve};
  const cmsCIExyY d65{0.3127, 0.3290, 1.0};
  cmsHPROFILE profile = cmsCreateRGBProfile(&d65, &primaries, curves);
  cmsFreeToneCurve(curve);
  // Replaces the description lcms put in by default. colorSpaceCreateWithICC looks at this text
  // when no profile name is given, so it decides how the tests below come out.
  setDescription(profile, description);
  return save(profile);
}

// x, y and Y for red, green and blue. These are the chromaticities expected of
// kCGColorSpaceDisplayP3 below, but rgbProfile combines them with a pure gamma instead of that
// space's curve.
const cmsCIExyYTRIPLE kP3{{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};

TEST(CGColorSpace, NameTable) {
  struct Case {
    const char* text;
    int32_t model;
  };
  const Case known[] = {
      {"kCGColorSpaceSRGB", kColorSpaceModelRGB},
      {"kCGColorSpaceExtendedSRGB", kColorSpaceModelRGB},
      {"kCGColorSpaceLinearSRGB", kColorSpaceModelRGB},
      {"kCGColorSpaceExtendedLinearSRGB", kColorSpaceModelRGB},
      {"kCGColorSpaceGenericRGBLinear", kColorSpaceModelRGB},
      {"kCGColorSpaceDisplayP3", kColorSpaceModelRGB},
      {"kCGColorSpaceITUR_2020", kColorSpaceModelRGB},
      {"kCGColorSpaceITUR_2100_PQ", kColorSpaceModelRGB},
      {"kCGColorSpaceAdobeRGB1998", kColorSpaceModelRGB},
      {"kCGColorSpaceROMMRGB", kColorSpaceModelRGB},
      {"kCGColorSpaceGenericGrayGamma2_2", kColorSpaceModelGray},
  };
  for (const Case& c : known) {
    SCOPED_TRACE(c.text);
    // A second string object with the same text stands for the constant.
    auto name = looseSpaceName(c.text);
    SpaceRef space(CGColorSpaceCreateWithName(name.get()));
    ASSERT_TRUE(space);
    // The space reports the interned constant although a loose string was passed in. Other code
    // can therefore compare space->name by pointer, as the tests below do with kCGColorSpaceSRGB.
    EXPECT_EQ(CFStringMakeConstant(c.text), space->name);
    EXPECT_EQ(c.model, space->model);
    // A named space stores no profile bytes of its own. Those are made on request by
    // colorSpaceICCData, so an empty iccData does not mean that there is no profile.
    EXPECT_TRUE(space->iccData.empty());
    EXPECT_TRUE(space->colorSpace);
  }
  // Names must match exactly. These differ by a missing prefix, a trailing space or the letter
  // case, or are absent from the table, and each has to give null and not a nearest match.
  for (const char* unknown :
       {"sRGB", "", "kCGColorSpaceSRGB ", "kcgcolorspacesrgb", "kCGColorSpaceGenericGray"}) {
    SCOPED_TRACE(unknown);
    auto name = looseSpaceName(unknown);
    EXPECT_EQ(nullptr, CGColorSpaceCreateWithName(name.get()));
  }
  EXPECT_EQ(nullptr, CGColorSpaceCreateWithName(nullptr));
}

TEST(CGColorSpace, ExportedConstantsCarryTheirOwnNames) {
  // A pointer comparison is enough because CFStringMakeConstant gives the one interned object for
  // a text. The exported constants must be those same objects.
  EXPECT_EQ(CFStringMakeConstant("kCGColorSpaceSRGB"), kCGColorSpaceSRGB);
  EXPECT_EQ(CFStringMakeConstant("kCGColorSpaceITUR_2100_PQ"), kCGColorSpaceITUR_2100_PQ);
  EXPECT_EQ("kCGColorSpaceGenericGrayGamma2_2", kCGColorSpaceGenericGrayGamma2_2->text);
}

// Inverse of a row-major 3x3 matrix by cofactors.
bool invert3(const double m[9], double out[9]) {
  // The determinant, expanded along the first row. It divides every entry below, so a value near
  // zero is refused before out is written.
  const double det = m[0] * (m[4] * m[8] - m[5] * m[7]) - m[1] * (m[3] * m[8] - m[5] * m[6]) +
                     m[2] * (m[3] * m[7] - m[4] * m[6]);
  if (std::fabs(det) < 1e-12) return false;
  // Each entry is the cofactor of the mirrored position divided by the determinant, which is why
  // the indices look transposed. For the diagonal matrix 2, 4, 5 the determinant is 40 and out[0]
  // is 4 * 5 / 40 = 0.5.
  out[0] = (m[4] * m[8] - m[5] * m[7]) / det;
  out[1] = (m[2] * m[7] - m[1] * m[8]) / det;
  out[2] = (m[1] * m[5] - m[2] * m[4]) / det;
  out[3] = (m[5] * m[6] - m[3] * m[8]) / det;
  out[4] = (m[0] * m[8] - m[2] * m[6]) / det;
  out[5] = (m[2] * m[3] - m[0] * m[5]) / det;
  out[6] = (m[3] * m[7] - m[4] * m[6]) / det;
  out[7] = (m[1] * m[6] - m[0] * m[7]) / det;
  out[8] = (m[0] * m[4] - m[1] * m[3]) / det;
  return true;
}

// XYZ as the profile's own illuminant saw it: the D50-adapted value with the profile's chromatic
// adaptation undone (unchanged when the profile has none).
cmsCIEXYZ undoAdaptation(cmsHPROFILE profile, cmsCIEXYZ adapted) {
  // The returned memory belongs to the profile: it is not freed here and is valid only until the
  // profile is closed. The tag is read as nine doubles in row-major order, the layout invert3
  // expects.
  const auto* chad = static_cast<const double*>(cmsReadTag(profile, cmsSigChromaticAdaptationTag));
  if (chad == nullptr) return adapted;
  double inverse[9];
  EXPECT_TRUE(invert3(chad, inverse));
  const double v[3] = {adapted.X, adapted.Y, adapted.Z};
  // Multiplies the inverse matrix by the XYZ column vector, one row for each component.
  return {inverse[0] * v[0] + inverse[1] * v[1] + inverse[2] * v[2],
          inverse[3] * v[0] + inverse[4] * v[1] + inverse[5] * v[2],
          inverse[6] * v[0] + inverse[7] * v[1] + inverse[8] * v[2]};
}

cmsCIExyY chromaticity(const cmsCIEXYZ& xyz) {
  cmsCIExyY xyY;
  // Divides X and Y by X + Y + Z. For the D50 white (0.9642, 1, 0.8249) the sum is 2.7891, which
  // gives x = 0.3457 and y = 0.3585.
  cmsXYZ2xyY(&xyY, &xyz);
  return xyY;
}

TEST(CGColorSpace, NamedSpacesWriteProfilesWithTheirPrimariesAndCurves) {
  struct Case {
    const char* name;
    double primaries[8]; // red, green, blue, white as x, y
    double encoded[2];   // two encoded values and their expected linear values
    double linear[2];
  };
  const double d65x = 0.3127, d65y = 0.3290;
  // Where a curve has a straight part near black, the second sample lies on it: 0.02 / 12.92 is
  // about 0.00155 for sRGB, 0.05 / 4.5 about 0.0111 for ITUR_2020 and 0.02 / 16 = 0.00125 for
  // ROMMRGB. The first sample lies on the curved part, such as 0.5^1.8 = 0.2872 for ROMMRGB. For
  // PQ, 0.5 stands for about 92 of 10000 nits, so 0.009225.
  const Case cases[] = {
      {"kCGColorSpaceSRGB",
       {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, d65x, d65y},
       {0.5, 0.02},
       {0.2140, 0.02 / 12.92}},
      {"kCGColorSpaceDisplayP3",
       {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, d65x, d65y},
       {0.5, 0.02},
       {0.2140, 0.02 / 12.92}},
      {"kCGColorSpaceITUR_2020",
       {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65x, d65y},
       {0.5, 0.05},
       {0.2596, 0.05 / 4.5}},
      {"kCGColorSpaceITUR_2100_PQ",
       {0.708, 0.292, 0.170, 0.797, 0.131, 0.046, d65x, d65y},
       {0.5, 1.0},
       {0.009225, 1.0}},
      {"kCGColorSpaceAdobeRGB1998",
       {0.64, 0.33, 0.21, 0.71, 0.15, 0.06, d65x, d65y},
       {0.5, 0.25},
       {0.2176, 0.04737}},
      {"kCGColorSpaceROMMRGB",
       {0.7347, 0.2653, 0.1596, 0.8404, 0.0366, 0.0001, 0.3457, 0.3585},
       {0.5, 0.02},
       {0.2872, 0.02 / 16}},
      {"kCGColorSpaceLinearSRGB", {0.64, 0.33, 0.30, 0.60, 0.15, 0.06, d65x, d65y}, {0.5, 0.02}, {0.5, 0.02}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SpaceRef space(CGColorSpaceCreateWithName(CFStringMakeConstant(c.name)));
    const std::vector<uint8_t> icc = iccOf(space.get());
    // An empty vector means that no data was produced. Stopping here keeps lcms from being handed
    // an empty block.
    ASSERT_FALSE(icc.empty());
    cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
    ASSERT_NE(nullptr, profile);
    EXPECT_EQ(cmsSigRgbData, cmsGetColorSpace(profile));
    const cmsTagSignature tags[3] = {cmsSigRedColorantTag, cmsSigGreenColorantTag, cmsSigBlueColorantTag};
    cmsCIEXYZ white{0, 0, 0};
    for (int i = 0; i < 3; ++i) {
      const auto* colorant = static_cast<const cmsCIEXYZ*>(cmsReadTag(profile, tags[i]));
      ASSERT_NE(nullptr, colorant);
      // Profiles store colorants adapted to D50, while the table lists primaries under the space's
      // own white. The adaptation must be undone first, or the D65 spaces would miss the 0.001
      // tolerance.
      const cmsCIExyY xy = chromaticity(undoAdaptation(profile, *colorant));
      EXPECT_NEAR(c.primaries[i * 2], xy.x, 1e-3) << "colorant " << i;
      EXPECT_NEAR(c.primaries[i * 2 + 1], xy.y, 1e-3) << "colorant " << i;
      // Adds the stored values, still adapted to D50. Undoing the adaptation is linear, so doing
      // it once on the sum gives the same white as doing it for each colorant.
      white.X += colorant->X, white.Y += colorant->Y, white.Z += colorant->Z;
    }
    // The sum of the colorants is the white, seen under the space's own illuminant.
    const cmsCIExyY whiteXY = chromaticity(undoAdaptation(profile, white));
    // For ROMMRGB the expected white is D50 itself (0.3457, 0.3585), so there the adaptation
    // should change next to nothing. The other spaces must come back to D65.
    EXPECT_NEAR(c.primaries[6], whiteXY.x, 1e-3);
    EXPECT_NEAR(c.primaries[7], whiteXY.y, 1e-3);
    const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigRedTRCTag));
    ASSERT_NE(nullptr, trc);
    for (int k = 0; k < 2; ++k) {
      // The tolerance is 0.2 percent of the expected value but at least 0.0002. For 0.2140 that
      // allows 0.00043. For 0.00155 the floor applies, since a purely relative limit would be only
      // 0.000003.
      EXPECT_NEAR(c.linear[k], cmsEvalToneCurveFloat(trc, static_cast<float>(c.encoded[k])),
                  std::max(2e-4, c.linear[k] * 2e-3))
          << "at " << c.encoded[k];
    }
    cmsCloseProfile(profile);
  }
}

TEST(CGColorSpace, GrayNameWritesAGrayProfile) {
  SpaceRef space(CGColorSpaceCreateWithName(kCGColorSpaceGenericGrayGamma2_2));
  const std::vector<uint8_t> icc = iccOf(space.get());
  cmsHPROFILE profile = cmsOpenProfileFromMem(icc.data(), static_cast<cmsUInt32Number>(icc.size()));
  ASSERT_NE(nullptr, profile);
  EXPECT_EQ(cmsSigGrayData, cmsGetColorSpace(profile));
  // A gray profile has one curve under its own tag and no colorants, so the checks of the RGB test
  // do not apply. The expected value is 0.5^2.2 = 0.2176.
  const auto* trc = static_cast<const cmsToneCurve*>(cmsReadTag(profile, cmsSigGrayTRCTag));
  ASSERT_NE(nullptr, trc);
  EXPECT_NEAR(0.2176, cmsEvalToneCurveFloat(trc, 0.5f), 1e-3);
  cmsCloseProfile(profile);
}

TEST(CGColorSpace, SpacesFromICCData) {
  const std::vector<uint8_t> p3 = rgbProfile("Display P3 of a camera", 2.2, kP3);
  const std::vector<uint8_t> srgbInside = save(cmsCreate_sRGBProfile()); // lcms describes it "sRGB built-in"
  // Built in a lambda so that the curve can be freed as soon as the profile exists while the
  // result stays const.
  const std::vector<uint8_t> gray = [] {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE profile = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return save(profile);
  }();
  // A well-formed profile that lcms can open. It must be refused because its colours are Lab,
  // neither RGB nor gray, and not because parsing fails.
  const std::vector<uint8_t> lab = save(cmsCreateLab4Profile(nullptr));
  // Keeps the header but cuts the data short of the size that the header declares.
  std::vector<uint8_t> truncated(p3.begin(), p3.begin() + p3.size() / 2);
  const std::vector<uint8_t> garbage(200, 0x41);

  struct Case {
    const char* what;
    // A pointer to the vectors above, so the same bytes can appear under several names and be
    // compared with what the space stores.
    const std::vector<uint8_t>* bytes;
    const char* profileName;
    enum { namedSRGB, iccRGB, iccGray, none } expect;
  };
  // The order of precedence is visible in the pairs. A profile name given by the caller decides
  // alone: p3 bytes under the name "sRGB" become the named space, and the built-in sRGB profile
  // under "Camera RGB" does not. Only an empty name lets the description inside decide. Both are
  // matched by their beginning and with letter case.
  const Case cases[] = {
      {"name from the record begins with sRGB", &p3, "sRGB IEC61966-2.1", Case::namedSRGB},
      {"bare sRGB name", &p3, "sRGB", Case::namedSRGB},
      {"description inside begins with sRGB", &srgbInside, "", Case::namedSRGB},
      {"record name wins over the description", &srgbInside, "Camera RGB", Case::iccRGB},
      {"lower-case srgb is not the name", &p3, "srgb", Case::iccRGB},
      {"other RGB profile", &p3, "", Case::iccRGB},
      {"gray profile", &gray, "", Case::iccGray},
      {"Lab profile", &lab, "", Case::none},
      {"truncated profile", &truncated, "", Case::none},
      {"not a profile", &garbage, "", Case::none},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SpaceRef space(colorSpaceCreateWithICC(c.bytes->data(), c.bytes->size(), c.profileName));
    switch (c.expect) {
    case Case::namedSRGB:
      ASSERT_TRUE(space);
      EXPECT_EQ(kCGColorSpaceSRGB, space->name);
      EXPECT_TRUE(space->iccData.empty());
      break;
    // Both kinds keep the original bytes and have no name. They differ only in the model, so they
    // share the checks.
    case Case::iccRGB:
    case Case::iccGray:
      ASSERT_TRUE(space);
      EXPECT_EQ(nullptr, space->name);
      EXPECT_EQ(*c.bytes, space->iccData);
      EXPECT_EQ(c.expect == Case::iccGray ? kColorSpaceModelGray : kColorSpaceModelRGB, space->model);
      // The bytes must come back exactly as they went in. Parsing and saving the profile again
      // could change them.
      EXPECT_EQ(*c.bytes, iccOf(space.get()));
      break;
    case Case::none:
      EXPECT_FALSE(space);
      break;
    }
  }
  // Null bytes are refused before the name is considered. Otherwise "sRGB" would have produced the
  // named space without any profile.
  EXPECT_EQ(nullptr, colorSpaceCreateWithICC(nullptr, 10, "sRGB"));
  EXPECT_EQ(nullptr, colorSpaceICCData(nullptr));
}

TEST(CGColorSpace, ProfilesWrittenForNamedSpacesReadBackAsTheSameKindOfSpace) {
  // Only sRGB's own profile may come back as the named sRGB space; a linear or wide space that did
  // would have its colours decoded with the wrong curve.
  for (CFStringRef name : {kCGColorSpaceLinearSRGB, kCGColorSpaceExtendedLinearSRGB, kCGColorSpaceDisplayP3,
                           kCGColorSpaceITUR_2100_PQ, kCGColorSpaceROMMRGB}) {
    SCOPED_TRACE(name->text);
    SpaceRef named(CGColorSpaceCreateWithName(name));
    const std::vector<uint8_t> icc = iccOf(named.get());
    // The empty profile name leaves the decision to the description that was written into the
    // generated profile. That description must therefore not begin with "sRGB" for the spaces
    // listed above.
    SpaceRef again(colorSpaceCreateWithICC(icc.data(), icc.size(), ""));
    ASSERT_TRUE(again);
    EXPECT_EQ(nullptr, again->name);
  }
  SpaceRef srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  const std::vector<uint8_t> icc = iccOf(srgb.get());
  SpaceRef again(colorSpaceCreateWithICC(icc.data(), icc.size(), ""));
  ASSERT_TRUE(again);
  EXPECT_EQ(kCGColorSpaceSRGB, again->name);
}

TEST(CGColorSpace, MatchingSpaces) {
  SpaceRef srgb(CGColorSpaceCreateWithName(kCGColorSpaceSRGB));
  SpaceRef extended(CGColorSpaceCreateWithName(kCGColorSpaceExtendedSRGB));
  SpaceRef linear(CGColorSpaceCreateWithName(kCGColorSpaceLinearSRGB));
  SpaceRef p3(CGColorSpaceCreateWithName(kCGColorSpaceDisplayP3));
  const std::vector<uint8_t> bytes = rgbProfile("Camera", 2.2, kP3);
  SpaceRef icc1(colorSpaceCreateWithICC(bytes.data(), bytes.size(), ""));
  SpaceRef icc2(colorSpaceCreateWithICC(bytes.data(), bytes.size(), ""));
  // The two are separate spaces with different names, yet they match. A match therefore asks
  // whether colours need converting, not whether the objects or names are the same.
  EXPECT_TRUE(colorSpacesMatch(srgb.get(), extended.get()));
  // Two objects made from the same bytes match although their pointers differ.
  EXPECT_TRUE(colorSpacesMatch(icc1.get(), icc2.get()));
  EXPECT_FALSE(colorSpacesMatch(srgb.get(), linear.get()));
  EXPECT_FALSE(colorSpacesMatch(srgb.get(), p3.get()));
  // Both use the P3 primaries, but one is a named space and the other was made from a profile with
  // a pure 2.2 gamma, so equal primaries are not enough for a match.
  EXPECT_FALSE(colorSpacesMatch(p3.get(), icc1.get()));
  EXPECT_FALSE(colorSpacesMatch(p3.get(), nullptr));
}

} // namespace
