// SPDX-License-Identifier: GPL-3.0-or-later
// ICC profiles for the tests, written by Little CMS, and small hand-built tag tables.
#pragma once

#include "tests/support/test_support.h"

#include <lcms2.h>

#include <string>
#include <utility>
#include <vector>

namespace icc_test {

enum class Kind { srgb, displayP3, gray };

// A profile of the kind, saved as ICC version `version` (2.x writes "desc", 4.x "mluc"), with the
// description set when given. cicp code points are added when primaries is not zero.
inline std::string makeProfile(Kind kind, double version, const char* description, int primaries = 0,
                               int transfer = 0) {
  cmsHPROFILE h = nullptr;
  if (kind == Kind::srgb) {
    h = cmsCreate_sRGBProfile();
  } else if (kind == Kind::displayP3) {
    cmsCIExyY d65;
    cmsWhitePointFromTemp(&d65, 6504);
    const cmsCIExyYTRIPLE p3 = {{0.680, 0.320, 1}, {0.265, 0.690, 1}, {0.150, 0.060, 1}};
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    cmsToneCurve* curves[3] = {curve, curve, curve};
    h = cmsCreateRGBProfile(&d65, &p3, curves);
    cmsFreeToneCurve(curve);
  } else {
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 2.2);
    h = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
  }
  cmsSetProfileVersion(h, version);
  if (description) {
    cmsMLU* mlu = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(mlu, "en", "US", description);
    cmsWriteTag(h, cmsSigProfileDescriptionTag, mlu);
    cmsMLUfree(mlu);
  }
  if (primaries != 0) {
    cmsVideoSignalType cicp{};
    cicp.ColourPrimaries = cmsUInt8Number(primaries);
    cicp.TransferCharacteristics = cmsUInt8Number(transfer);
    cicp.MatrixCoefficients = 0;
    cicp.VideoFullRangeFlag = 1;
    cmsWriteTag(h, cmsSigcicpTag, &cicp);
  }
  cmsUInt32Number size = 0;
  cmsSaveProfileToMem(h, nullptr, &size);
  std::string bytes(size, '\0');
  cmsSaveProfileToMem(h, bytes.data(), &size);
  cmsCloseProfile(h);
  if (primaries != 0) {
    // Debian's Little CMS 2.14 puts four extra zero bytes before the code points; move them to
    // tag bytes 8 and 9, where ICC.1 places them.
    const uint32_t count = uint32_t(uint8_t(bytes[128])) << 24 | uint32_t(uint8_t(bytes[129])) << 16 |
                           uint32_t(uint8_t(bytes[130])) << 8 | uint8_t(bytes[131]);
    for (uint32_t i = 0; i < count; ++i) {
      const size_t entry = 132 + 12 * size_t(i);
      if (bytes.compare(entry, 4, "cicp") != 0) continue;
      const size_t offset = uint32_t(uint8_t(bytes[entry + 4])) << 24 |
                            uint32_t(uint8_t(bytes[entry + 5])) << 16 |
                            uint32_t(uint8_t(bytes[entry + 6])) << 8 | uint8_t(bytes[entry + 7]);
      bytes[offset + 8] = char(primaries);
      bytes[offset + 9] = char(transfer);
      bytes[offset + 10] = 0;
      bytes[offset + 11] = 1;
    }
  }
  return bytes;
}

// A 128-byte header (data colour space and "acsp" set) and a tag table of the given entries
// (signature, offset, size), followed by `body`.
inline std::string handProfile(const std::vector<std::pair<std::string, std::pair<uint32_t, uint32_t>>>& tags,
                               const std::string& body, const char* colourSpace = "RGB ") {
  std::string p(128, '\0');
  p.replace(16, 4, colourSpace);
  p.replace(36, 4, "acsp");
  p += pm::test::be32(uint32_t(tags.size()));
  for (const auto& [sig, loc] : tags) p += sig + pm::test::be32(loc.first) + pm::test::be32(loc.second);
  return p + body;
}

} // namespace icc_test
