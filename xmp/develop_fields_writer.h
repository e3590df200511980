// SPDX-License-Identifier: GPL-3.0-or-later
// How develop settings become attribute lines of a written sidecar, and the texts other
// subsystems derive from the same settings (normalised Lab curves).
#pragma once

#include "foundation/json.h"
#include "xmp/develop_settings.h"

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::xmp {

struct PropertyLines;
struct XMPMetadata;

// Appends the develop block: crs:Version first, crs:HasSettings="True" last; each field in the form
// its row of the field table (developFields) gives, the others by their own rules.
void appendCameraRawLines(PropertyLines& lines, const CameraRawSettings& settings);

// "crs:" + the name of every field the develop block may write (each row of the field table with
// a written form, and the Lab curves' link).
const std::set<std::string>& writtenDevelopNames();

// Points on the 0..255 scale as floats x/255, y/255 clamped to 0..1; none for fewer than
// two points or for the identity (every |y - x| <= 0.002).
std::optional<std::vector<float>> normalisedCurve(const std::optional<std::vector<CurvePoint>>& points);
// "x,y;x,y;..." with four decimals; none for fewer than 4 floats, an odd count or the identity.
std::optional<std::string> curveText(const std::vector<float>& values);
std::optional<std::array<std::vector<float>, 3>> labCurves(const CameraRawSettings& settings);
bool hasLabCurves(const CameraRawSettings& settings);
std::optional<std::string> labCurvesText(const CameraRawSettings& settings);

// Every object of a JSON array text (other elements skipped); false for an absent or empty
// text, a parse error or a value that is not an array.
bool jsonObjectList(const std::optional<std::string>& text, std::vector<vxjson::JsonValue>& out);
// The enabled layers of a develop chain (every step after the base one, unless its "enabled"
// is false or 0) as a compact JSON array with sorted keys; none for fewer than two steps, a
// step of another kind than "develop", or nothing enabled.
std::optional<std::string> enabledChainLayers(const std::optional<std::string>& chain);

} // namespace pm::xmp
