// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read straight from a sidecar's XMP text (the develop-settings properties named
// by the develop slots, tone curves, lens fields, crop and the program's own JW properties), and
// the output colour-space table whose ids the develop names (decode/output_color_spaces.h).
//
// Every function is pure apart from writing its arguments; the tables are immutable.
#pragma once

#include "decode/output_color_spaces.h"
#include "decode/standard_white_balance.h"
#include "xmp/xmp_tag_scan.h"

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
  // What the reading had to bound, one text each ("ToneCurvePV2012Red: 200000 points, the first
  // 1024 kept", "Tint: not a finite number, read as 0", "Exposure2012: 1e+308 read as 5").
  std::vector<std::string> bounded;
  // The packet says its settings are already applied to the pixels: nothing was read.
  bool alreadyApplied = false;
};

// Writes the defaults, then the values read from the text. Keys the map held before and that
// are not written stay. True when at least one develop-settings property was found.
//
// Every value is bounded as it is read: a slot's value within its range (a value that is not
// finite as the slot's default), a curve at kMaxCurvePoints points, the straighten angle within
// +-45 degrees. What was bounded is logged in one "develop" line naming the source (a sidecar's
// path or name; "XMP text" when none is given), once per source and text in a process.
//
// The white balance is read from the program's own offsets, else from a kelvin white balance
// (turned into offsets through asShot, the photo's own white) or incremental offsets, else from
// Temperature and Tint as offsets. A packet whose "AlreadyApplied" flag is on holds settings
// already baked into the pixels: only the defaults are written and false is returned. The
// straighten angle falls back to the crop angle and the master curve to "ToneCurvePV2012".
bool JWDevelopFromXMP(std::string_view xmpText, JWDevelopSettingMap& map,
                      JWDevelopXMPReport* report = nullptr, std::string_view source = {},
                      const JWAsShotWhite& asShot = {});
// The same from a scan already made of the text (pm::xmp::scanXmpText).
bool JWDevelopFromXMP(const pm::xmp::XmpScan& scan, JWDevelopSettingMap& map, JWDevelopXMPReport* report = nullptr,
                      std::string_view source = {}, const JWAsShotWhite& asShot = {});

// Writes the neutral develop: "cr.adj." with the 77 short slot defaults, the straight curve, the
// wheel defaults, no HSL curves, the switches, the whole-frame crop and the empty LUT.
void JWDevelopDefaults(JWDevelopSettingMap& map);

// Erases every key beginning with the prefix, then writes prefix + "n" = count and prefix + i.
void JWSetIndexedArray(JWDevelopSettingMap& map, std::string_view prefix, const std::vector<double>& values);

// The LUT's name when a develop names only its path: the part behind the last '/' (the whole
// path without one), cut before its last '.' unless that '.' is its first character.
std::string lutNameFromPath(std::string_view path);

// The indexed array under a prefix as written by JWSetIndexedArray; empty when the count is
// missing. Missing elements read as 0. (A reader for tools and tests.)
std::vector<double> JWIndexedArray(const JWDevelopSettingMap& map, std::string_view prefix);

} // namespace pm::decode
