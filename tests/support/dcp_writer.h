// SPDX-License-Identifier: GPL-3.0-or-later
// DCP camera profiles for the tests: "IIRC", IFD0's identifying texts and, when asked, small
// profile tables (placeholders or real values), built with the TIFF builder so a case can hold exactly its
// corner.
#pragma once

#include "tests/support/tiff_builder.h"

#include <string>
#include <vector>

namespace pm::test::dcp {

struct Profile {
  std::string profileName;       // empty: no tag
  std::string uniqueCameraModel; // empty: no tag
  std::string copyright;         // empty: no tag
  bool hueSatTables = false;     // adds ProfileHueSatMapDims/Data1
  bool lookTable = false;        // adds ProfileLookTableDims/Data
  std::string extra;             // makes otherwise equal profiles differ (an unread tag)
  // CalibrationIlluminant1: D65 as a SHORT unless a case gives another type and value.
  uint16_t illuminantType = pm::test::tiff::kShort;
  double illuminant = 21;
  // What the camera-profile stage reads: a second illuminant (0: none) with its matrix, the
  // calibration signature, hue/saturation maps and a look table with real values (dims and
  // three numbers per entry; empty: none), and BaselineExposureOffset as a rational.
  double illuminant2 = 0;
  std::vector<double> colorMatrix2; // 9 values; empty: none
  std::string calibrationSignature;
  std::vector<double> mapDims, mapData1, mapData2, lookDims, lookData;
  std::vector<double> baselineExposureOffset; // numerator, denominator; empty: none
  bool noColorMatrix = false;                 // leaves ColorMatrix1 out
};

// Text tags are written with their NUL, as profile writers do.
inline std::string bytes(const Profile& p, bool littleEndian = true) {
  using namespace pm::test::tiff;
  std::vector<Entry> e;
  auto addText = [&](uint16_t tag, const std::string& s) {
    if (!s.empty()) e.push_back(text(tag, s + std::string(1, '\0')));
  };
  // Entries in ascending tag order, as TIFF wants.
  e.push_back(num(50706, kByte, {1, 4, 0, 0})); // DNGVersion
  addText(50708, p.uniqueCameraModel);
  if (!p.noColorMatrix)
    e.push_back(
        num(50721, kSRational, {1, 1, 0, 1, 0, 1, 0, 1, 1, 1, 0, 1, 0, 1, 0, 1, 1, 1})); // ColorMatrix1
  if (!p.colorMatrix2.empty()) {
    std::vector<double> r;
    for (double v : p.colorMatrix2) r.push_back(v * 10000), r.push_back(10000);
    e.push_back(num(50722, kSRational, r));
  }
  e.push_back(num(50778, p.illuminantType, {p.illuminant}));
  if (p.illuminant2 != 0) e.push_back(num(50779, kShort, {p.illuminant2}));
  addText(50932, p.calibrationSignature);
  if (!p.mapDims.empty()) {
    e.push_back(num(50937, kLong, p.mapDims));
    e.push_back(num(50938, kFloat, p.mapData1));
    if (!p.mapData2.empty()) e.push_back(num(50939, kFloat, p.mapData2));
  }
  if (p.hueSatTables) {
    e.push_back(num(50937, kLong, {1, 1, 1}));
    e.push_back(num(50938, kLong, {0, 0, 0}));
  }
  addText(50936, p.profileName);
  addText(50942, p.copyright);
  if (p.lookTable) {
    e.push_back(num(50981, kLong, {1, 1, 1}));
    e.push_back(num(50982, kLong, {0, 0, 0}));
  }
  if (!p.lookDims.empty()) {
    e.push_back(num(50981, kLong, p.lookDims));
    e.push_back(num(50982, kFloat, p.lookData));
  }
  if (!p.baselineExposureOffset.empty()) e.push_back(num(51109, kSRational, p.baselineExposureOffset));
  if (!p.extra.empty()) e.push_back(text(65000, p.extra + std::string(1, '\0')));
  return Writer(littleEndian).build({Ifd{e, -1}}, 0x4352);
}

} // namespace pm::test::dcp
