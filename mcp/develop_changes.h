// SPDX-License-Identifier: GPL-3.0-or-later
// The develop change-set parser: turns the develop fields of a tool call's arguments into the
// develop-map members to set (null: remove) and one "before → after" text per change, checking
// each value against the program's tables and the photo. The first refused value stops it.
// UI thread; no state is kept between calls.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/json.h"

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::mcp {

// The context of one parse, handed to the field readers.
struct DevelopFieldParser {
  const vxjson::JsonValue& args;
  std::string& refusal;
  const vxjson::JsonValue& develop;
  vxjson::JsonValue& changeSet;
  std::vector<std::string>& changeTexts;

  // A boolean switch stored as 1/0 under the key; absent counts as the rest value.
  bool parseSwitch(std::string_view argument, std::string_view key, double rest);
  // A node colour-space or gamma id checked by the test; "working" and "linear" store as absent.
  bool parseSpaceId(std::string_view argument, std::string_view key, bool (*known)(std::string_view),
                    std::string_view kindWord, std::string_view label);
  // {values, enabled}: a list of finite numbers (of the required count, 0 for any) and a switch.
  bool parseValueList(std::string_view argument, std::string_view prefix, std::string_view onKey,
                      size_t requiredCount);
};

// Fills changeSet (made an empty object first) and changeTexts; false with the refusal set when a
// value was refused, and then what was made before is to be discarded.
bool parseDevelopChanges(const vxjson::JsonValue& args, const vxjson::JsonValue& develop, const std::string& path,
                         vxjson::JsonValue& changeSet, std::vector<std::string>& changeTexts, std::string& refusal);

// The first stage: bypass, icc_profile / look, camera_profile / camera_look, source, color_space,
// node_color_space, node_gamma, ofx.
bool parseProfileFields(const vxjson::JsonValue& args, const vxjson::JsonValue& develop, const std::string& path,
                        vxjson::JsonValue& changeSet, std::vector<std::string>& changeTexts, std::string& refusal);
// The photo checks of camera_profile and color_space: a refusal text, empty when acceptable.
std::string checkCameraProfile(const std::string& path, const std::string& profile);
std::string checkColorSpace(const std::string& path, const std::string& value, const std::string& source,
                            std::string& storedId);

// The OpenFX step (last of the first stage), the wheels and HSL curves, and the LUT.
bool parseOfxField(DevelopFieldParser& p);
bool parseWheelFields(DevelopFieldParser& p);
bool parseLutField(DevelopFieldParser& p);
// A parameter text with the members of params merged in (null removes a name).
std::string mergeOfxParams(std::string_view text, const vxjson::JsonValue& params);
// One value of a parameter's list: a finite number, a boolean as 1/0, or a text; others skipped.
void appendParamValue(std::vector<ns::Any>& list, const vxjson::JsonValue& value);

// The most numbers of one indexed array a change set writes or reads: a curve's x, y pairs of
// the most points the sidecar reader keeps. Longer lists are refused, naming the limit.
inline constexpr size_t kMaxDevelopListNumbers = 2048;

// The indexed number array under a prefix (prefix + "n" the count, at most
// kMaxDevelopListNumbers; a missing or non-numeric entry reads as 0).
std::vector<double> readNumberArray(const vxjson::JsonValue& develop, std::string_view prefix);
// Writes the whole array into the change set and nulls the develop's entries beyond it.
void writeNumberArray(vxjson::JsonValue& changeSet, const vxjson::JsonValue& develop, std::string_view prefix,
                      const std::vector<double>& values);

// The seven tone curves: (name, key prefix of its indexed array of x0, y0, x1, y1, ...).
std::vector<std::pair<std::string_view, std::string_view>> developCurveRows();

// Slot 0 to 100 by crs key, "crs:" + crs key, legacy spelling (letter case ignored) or index; -1 for none.
int32_t findSlot(std::string_view key);
// The 101 slot values of a develop, rest values where it has none.
std::vector<double> currentSlots(const vxjson::JsonValue& develop);

struct SlotLabel {
  std::string title;
  double min = 0;
  double max = 0;
  int32_t decimals = 0;
};
SlotLabel slotLabel(int32_t slot);

// The small readers.
double numberOr(const vxjson::JsonValue& object, std::string_view key, double fallback);
std::string stringOr(const vxjson::JsonValue& object, std::string_view key);
std::optional<std::string> memberText(const vxjson::JsonValue& object, std::string_view key);
std::string numberText(double x);
bool cropEdge(const vxjson::JsonValue& crop, std::string_view edge, double& value);

} // namespace pm::mcp
