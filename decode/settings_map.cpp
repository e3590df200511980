// SPDX-License-Identifier: GPL-3.0-or-later
// The flat settings map built from a develop map, and its readers.
#include "decode/settings_map.h"

#include <algorithm>

namespace pm::decode {

namespace settings_map_detail {

// The most elements an indexed array is read with: far above the longest develop array (the
// HSL curves), so a count from a damaged file cannot make a reader allocate without bound.
constexpr double kMaxArrayElements = 256;

const JWDevelopSetting* number(const JWSettingsMap& map, std::string_view key) {
  auto it = map.find(key);
  return it == map.end() || it->second.isText ? nullptr : &it->second;
}

} // namespace settings_map_detail

JWSettingsMap JWSettingsMapFromDict(const ns::Dict& dict) {
  using K = ns::Any::Kind;
  JWSettingsMap map;
  for (const auto& [key, value] : dict) {
    switch (value.kind) {
    case K::Bool:
    case K::Int:
    case K::UInt:
    case K::Double:
      map.emplace(key, JWDevelopSetting::ofNumber(value.doubleValue()));
      break;
    case K::String:
      map.emplace(key, JWDevelopSetting::ofText(value.text));
      break;
    default: // null, data, arrays and dictionaries carry no setting
      break;
    }
  }
  return map;
}

bool boolValue(const JWSettingsMap& map, std::string_view key, bool defaultValue) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  return s ? s->number != 0 : defaultValue; // NaN != 0
}

float floatValue(const JWSettingsMap& map, std::string_view key, float defaultValue) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  return s ? clampedFloat(s->number) : defaultValue;
}

bool doubleValue(const JWSettingsMap& map, std::string_view key, double& out) {
  const JWDevelopSetting* s = settings_map_detail::number(map, key);
  if (!s) return false;
  out = s->number;
  return true;
}

bool stringValue(const JWSettingsMap& map, std::string_view key, std::string& out) {
  auto it = map.find(key);
  if (it == map.end() || !it->second.isText) return false;
  out = it->second.text;
  return true;
}

bool floatArray(const JWSettingsMap& map, std::string_view prefix, std::vector<float>& out) {
  namespace d = settings_map_detail;
  out.clear();
  std::string key(prefix);
  key += 'n';
  const JWDevelopSetting* count = d::number(map, key);
  if (!count) return false;
  const double n =
      std::isnan(count->number) ? 0.0 : std::clamp(std::trunc(count->number), 0.0, d::kMaxArrayElements);
  const auto elements = static_cast<size_t>(n);
  out.reserve(elements);
  for (size_t i = 0; i < elements; ++i) {
    key.assign(prefix);
    key += std::to_string(i);
    const JWDevelopSetting* element = d::number(map, key);
    out.push_back(element ? clampedFloat(element->number) : 0.0f);
  }
  return true;
}

float clampedFloat(double value) {
  constexpr double kMax = std::numeric_limits<float>::max();
  if (std::isnan(value) || std::isinf(value)) return static_cast<float>(value);
  return static_cast<float>(std::clamp(value, -kMax, kMax));
}

} // namespace pm::decode
