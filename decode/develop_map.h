// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read straight from a sidecar's XMP text (the develop-settings properties named
// by the develop slots, tone curves, lens fields, crop and the program's own JW properties), and
// the output colour-space table whose ids the develop names.
//
// Every function is pure apart from writing its arguments; the tables are immutable.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// One value of the map: a number or a text.
struct JWDevelopSetting {
  bool isText = false;
  double number = 0; // 0 for a text setting
  std::string text;  // empty for a number setting

  static JWDevelopSetting ofNumber(double value) { return {false, value, {}}; }
  static JWDevelopSetting ofText(std::string value) { return {true, 0, std::move(value)}; }
  bool operator==(const JWDevelopSetting&) const = default;
};

// Ordered byte by byte; setting a key replaces its value.
using JWDevelopSettingMap = std::map<std::string, JWDevelopSetting, std::less<>>;

struct JWDevelopXMPReport {
  int32_t fields = 0;     // develop-settings properties found (parsed or not)
  std::string iccName;    // trimmed JWICCProfile
  std::string colorSpace; // trimmed JWColorSpace as written
};

// Writes the defaults, then the values read from the text. Keys the map held before and that
// are not written stay. True when at least one develop-settings property was found.
bool JWDevelopFromXMP(std::string_view xmpText, JWDevelopSettingMap& map,
                      JWDevelopXMPReport* report = nullptr);

// Writes the neutral develop: "cr.adj." with the 77 short slot defaults, the straight curve, the
// wheel defaults, no HSL curves, the switches, the whole-frame crop and the empty LUT.
void JWDevelopDefaults(JWDevelopSettingMap& map);

// Erases every key beginning with the prefix, then writes prefix + "n" = count and prefix + i.
void JWSetIndexedArray(JWDevelopSettingMap& map, std::string_view prefix, const std::vector<double>& values);

// The indexed array under a prefix as written by JWSetIndexedArray; empty when the count is
// missing. Missing elements read as 0. (A reader for tools and tests.)
std::vector<double> JWIndexedArray(const JWDevelopSettingMap& map, std::string_view prefix);

// One row of the output colour-space table.
struct ColorSpaceRow {
  std::string_view id;    // "cr.colorSpace" value; empty for the standard space
  std::string_view label; // short name in menus
  std::string_view title;
  std::string_view outputSpace; // "srgb", "p3-d65", "adobe-rgb" or "hdr"
  float hdrCeiling = 0;         // multiples of white
  float hdrPeak = 0;            // multiples of white
};

inline constexpr int32_t kColorSpaceCount = 7;

// Index 0 to 6 of a colour-space text, compared lower-cased (C tolower) with the ids of rows
// 1 to 6; no match (the empty text and "standard" included) gives 0.
int32_t colorSpaceIndexOf(std::string_view text);
// The row at an index; above 6 (or negative) gives row 0.
const ColorSpaceRow& colorSpaceAt(int32_t index);

} // namespace pm::decode
