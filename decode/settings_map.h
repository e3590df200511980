// SPDX-License-Identifier: GPL-3.0-or-later
// The flat settings map of a develop (key to number or text, the develop map's "cr." keys with
// arrays in their indexed form) as the render arguments, the XMP reader and the XMP writer read
// it: built from a develop map, and read with defaults, never failing on a missing key or a value
// of the wrong kind.
//
// Conversions from a double to a narrower type bring the value into the target's range first, so
// that a value of 1e300 (or NaN, which becomes 0 for integers) from a hand-edited file is defined.
// Every function is pure and may run on any thread.
#pragma once

#include "decode/develop_map.h"
#include "foundation/compat/ns_any.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// The flat settings map; ordered by key bytes.
using JWSettingsMap = JWDevelopSettingMap;

// Booleans, signed and unsigned integers and doubles become numbers; strings become texts; null,
// data, arrays and dictionaries are skipped.
JWSettingsMap JWSettingsMapFromDict(const ns::Dict& dict);

// The default when the key is missing or a text; else number != 0 (NaN counts as true).
bool boolValue(const JWSettingsMap& map, std::string_view key, bool defaultValue);
// The default when the key is missing or a text; else the number as a float (clamped to the
// float range; NaN stays NaN).
float floatValue(const JWSettingsMap& map, std::string_view key, float defaultValue);
// False when missing or a text; else true and the number.
bool doubleValue(const JWSettingsMap& map, std::string_view key, double& out);
// True and the text for a text entry; false with out unchanged otherwise.
bool stringValue(const JWSettingsMap& map, std::string_view key, std::string& out);
// The indexed array under the prefix: out emptied; false when prefix + "n" is missing or a text;
// else the count truncated toward zero and clamped to 0..256 (NaN as 0), each element the number
// under prefix + index as a float (0 when missing or a text), and true (also for an empty array).
bool floatArray(const JWSettingsMap& map, std::string_view prefix, std::vector<float>& out);

// A double as a float: clamped to the finite float range (infinities stay), NaN stays NaN.
float clampedFloat(double value);

// A double as the integer type T: NaN gives 0, values beyond T's range its bound; else truncated
// toward zero.
template <class T> T clampedInteger(double value) {
  static_assert(std::numeric_limits<T>::is_integer);
  if (std::isnan(value)) return 0;
  // The bounds as doubles: the upper one rounds up to 2^63 (or 2^31...), so >= catches it.
  constexpr double lo = static_cast<double>(std::numeric_limits<T>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<T>::max());
  if (value <= lo) return std::numeric_limits<T>::min();
  if (value >= hi) return std::numeric_limits<T>::max();
  return static_cast<T>(value);
}

} // namespace pm::decode
