// SPDX-License-Identifier: GPL-3.0-or-later
// ICC profiles the develop tests make with Little CMS: matrix-shapers from primaries and curves,
// and table-only profiles whose tables scale and offset each channel, with or without a table of
// their own for the relative-colorimetric intent.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <vector>

namespace icc_test {

inline std::vector<uint8_t> save(cmsHPROFILE h) {
  cmsUInt32Number size = 0;
  std::vector<uint8_t> bytes;
  if (cmsSaveProfileToMem(h, nullptr, &size) && size > 0) {
    bytes.resize(size);
    if (!cmsSaveProfileToMem(h, bytes.data(), &size)) bytes.clear();
  }
  cmsCloseProfile(h);
  return bytes;
}

// A matrix-shaper (caller closes it) from primaries, the white and a parametric curve of type 4
// (Y = (aX + b)^g above d, cX below), or a pure power when `power` is above 0.
inline cmsHPROFILE matrixShaperHandle(const double xy[8], double power, const double type4[5] = nullptr) {
  const cmsCIExyY white{xy[6], xy[7], 1.0};
  const cmsCIExyYTRIPLE primaries{{xy[0], xy[1], 1.0}, {xy[2], xy[3], 1.0}, {xy[4], xy[5], 1.0}};
  cmsToneCurve* curve =
      power > 0 ? cmsBuildGamma(nullptr, power) : cmsBuildParametricToneCurve(nullptr, 4, type4);
  cmsToneCurve* curves[3] = {curve, curve, curve};
  cmsHPROFILE h = cmsCreateRGBProfile(&white, &primaries, curves);
  cmsFreeToneCurve(curve);
  return h;
}

inline constexpr double kSRGBCurve[5] = {2.4, 1.0 / 1.055, 0.055 / 1.055, 1.0 / 12.92, 0.04045};
inline constexpr double kP3[8] = {0.680, 0.320, 0.265, 0.690, 0.150, 0.060, 0.3127, 0.3290};

inline std::vector<uint8_t> displayP3() {
  return save(matrixShaperHandle(kP3, 0, kSRGBCurve));
}

// The table of a table-only profile: XYZ (D50) = white × (scale × code + offset) per channel, R to
// X, G to Y, B to Z, so grey codes give D50 greys. A 2-point grid holds such a mapping exactly.
struct Table {
  double scale = 1.0, offset = 0.0;
};

inline cmsPipeline* tablePipeline(const Table& t) {
  cmsPipeline* p = cmsPipelineAlloc(nullptr, 3, 3);
  cmsStage* clut = cmsStageAllocCLut16bit(nullptr, 2, 3, 3, nullptr);
  auto sampler = [](const cmsUInt16Number in[], cmsUInt16Number out[], void* cargo) -> cmsInt32Number {
    const Table& t = *static_cast<const Table*>(cargo);
    const double white[3] = {0.9642, 1.0, 0.8249};
    for (int c = 0; c < 3; ++c) {
      // The PCS encoding of XYZ in tables: 1.0 is 1 + 32767/32768.
      const double xyz = white[c] * (t.scale * in[c] / 65535.0 + t.offset);
      const double code = xyz / (1.0 + 32767.0 / 32768.0) * 65535.0;
      out[c] = cmsUInt16Number(code < 0 ? 0 : code > 65535 ? 65535 : code + 0.5);
    }
    return 1;
  };
  cmsStageSampleCLut16bit(clut, sampler, const_cast<Table*>(&t), 0);
  // The lutAtoBType layout A curves, grid, B curves (identity curves around the grid).
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  cmsPipelineInsertStage(p, cmsAT_END, clut);
  cmsPipelineInsertStage(p, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
  return p;
}

// A table-only RGB profile: A2B0 from `perceptual`; with `relative`, an A2B1 table of its own;
// with `shareA2B1`, an A2B1 tag pointing at the A2B0 data.
inline std::vector<uint8_t> tableProfile(const Table& perceptual, const Table* relative, bool shareA2B1) {
  cmsHPROFILE h = cmsCreateProfilePlaceholder(nullptr);
  cmsSetProfileVersion(h, 4.3);
  cmsSetDeviceClass(h, cmsSigInputClass);
  cmsSetColorSpace(h, cmsSigRgbData);
  cmsSetPCS(h, cmsSigXYZData);
  const cmsCIEXYZ d50{0.9642, 1.0, 0.8249};
  cmsWriteTag(h, cmsSigMediaWhitePointTag, &d50);
  cmsPipeline* a2b0 = tablePipeline(perceptual);
  cmsWriteTag(h, cmsSigAToB0Tag, a2b0);
  cmsPipelineFree(a2b0);
  if (relative != nullptr) {
    cmsPipeline* a2b1 = tablePipeline(*relative);
    cmsWriteTag(h, cmsSigAToB1Tag, a2b1);
    cmsPipelineFree(a2b1);
  } else if (shareA2B1) {
    cmsLinkTag(h, cmsSigAToB1Tag, cmsSigAToB0Tag);
  }
  return save(h);
}

} // namespace icc_test
