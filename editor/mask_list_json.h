// SPDX-License-Identifier: GPL-3.0-or-later
// The mask list of a develop ("cr.masks", the sidecar's JWMasks, a layer node's masks): its
// reader (lenient below the root: bad elements skipped, bad members defaulted, numbers clamped),
// its compact writer, the number and string writers it shares with the spot list, and the two
// constant tables (layer adjustments, raster kinds). No state of its own; reading reaches the
// mask store through the raster components. Any thread.
#pragma once

#include "develop/mask_records.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;
using pm::develop::JWMaskStroke;
// The component kinds, as the editor's mask code names them.
using pm::develop::kMaskBrush;
using pm::develop::kMaskColor;
using pm::develop::kMaskLinear;
using pm::develop::kMaskLuminance;
using pm::develop::kMaskPolygon;
using pm::develop::kMaskRadial;
using pm::develop::kMaskRaster;

// One row of the layer adjustment table: the key in "adj", the display title, the range, the
// default and the decimals shown.
struct MaskAdjustment {
  const char* key;
  const char* title;
  float minimum, maximum, fallback;
  int32_t decimals;
  float JWMaskLayer::*field;
};
extern const std::array<MaskAdjustment, 7> kMaskAdjustments;

// The raster kinds with their menu titles, in menu order.
struct MaskRasterKind {
  const char* key;
  const char* title;
};
extern const std::array<MaskRasterKind, 10> kMaskRasterKinds;

// The kind texts of "t", by kind number 0..6.
extern const std::array<const char*, 7> kMaskKindNames;

// A colour sample is five floats: three channel values, then the x and y where it was picked.
inline constexpr size_t kMaskSampleFloats = 5;
inline constexpr size_t kMaskSamplesMax = 5;

// Fills the layers (emptied first in every case); false for an empty text, a parse failure,
// characters after the value, a root that is not an object, or no "m" array. *error (when given)
// is then the first fault ("expected ',' or '}' (offset 17)", "no \"m\" array", ...) and empty on
// success. Every raster component gets its raster from the mask store (resolveRasterMasks).
bool readMaskList(const std::string& text, std::vector<JWMaskLayer>& layers, std::string* error = nullptr);

// The compact text of the layers; the empty text for no layers.
std::string writeMaskList(const std::vector<JWMaskLayer>& layers);

// A number with at most five decimals, trailing zeros dropped, never "-0"; written as in the C
// locale whatever the process's. Infinite and not-a-number values are 0.
void appendJsonNumber(std::string& text, double value);
// A quoted string: tab, line feed, carriage return, quote and backslash escaped by letter, other
// bytes below 0x20 as \u00XX, every other byte unchanged.
void appendJsonString(std::string& text, std::string_view bytes);
// ,"key":number
void appendJsonNumberField(std::string& text, std::string_view key, double value);

// The value clamped to [low, high]; an infinite or not-a-number value gives the point of the range
// nearest to zero.
float clampFinite(double value, float low, float high);

// The same in doubles, for the spot fields.
double clampFiniteDouble(double value, double low, double high);

// A double narrowed to a float without undefined behaviour: beyond the float range it is infinite.
float narrowToFloat(double value);

// The row of the raster kind table whose key is the name (exact), or -1.
int32_t rasterKindIndex(std::string_view name);

} // namespace pm::editor
