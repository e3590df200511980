// SPDX-License-Identifier: GPL-3.0-or-later
// Accessors of the develop map (the "cr." keys of one photo's develop): number arrays, slot
// values with their defaults, texts, curve prefixes, output-space names, decoder sources, the
// bypass bits and the checks of the two slot tables. Pure functions; any thread.
#pragma once

#include "foundation/compat/ns_any.h"

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

// The most elements a number array reads, whatever its count says.
inline constexpr int64_t kNumberArrayLimit = 256;
// Slot number → value; entries outside 0..100 are ignored by every operation taking one.
using SlotMap = std::map<int64_t, double>;
// Flat x0, y0, x1, y1, ... in 0..1.
using PointList = std::vector<double>;

// Bits of "cr.bypass" (a set bit switches the section off).
inline constexpr int64_t kBypassBasic = 1;
inline constexpr int64_t kBypassToneCurve = 2;
inline constexpr int64_t kBypassDetail = 4;
inline constexpr int64_t kBypassFilm = 8;
inline constexpr int64_t kBypassLook = 16;
inline constexpr int64_t kBypassOutput = 32;
inline constexpr int64_t kBypassEffects = 64;
inline constexpr int64_t kBypassColorGrading = 128;
inline constexpr int64_t kBypassMasks = 256;
inline constexpr int64_t kBypassColorMixer = 512;
inline constexpr int64_t kBypassLens = 1024;
inline constexpr int64_t kBypassCalibration = 2048;

// The section names of the bypass bits, in bit order.
struct BypassSection {
  std::string_view name;
  int64_t bit;
};
const std::array<BypassSection, 12>& bypassSections();

// The seven tone-curve prefixes in channel order: master, R, G, B, L, La, Lb.
const std::array<std::string_view, 7>& curvePrefixes();

// A number value turned into an integer: truncated toward zero; none for a value that is not a
// number, NaN, or a double beyond the 64-bit range (a foreign sidecar can carry either); an
// unsigned value above the signed range reads as the largest signed value.
std::optional<int64_t> integerOfNumber(const ns::Any& value);
bool isNumber(const ns::Any& value);

// The array under prefix: count from prefix + "n" clamped to 0..256 (a missing, non-numeric,
// NaN or out-of-range count is no array); missing or non-numeric elements read 0.0.
std::vector<double> readNumberArray(const ns::Dict& develop, std::string_view prefix);
// Removes prefix + "n" and every prefix + digits key (keys that continue otherwise, such as
// "cr.tcR." under "cr.tc.", stay); then, when values is given, writes the count (unsigned) and
// the elements (doubles).
void writeNumberArray(const std::vector<double>* values, ns::Dict& develop, std::string_view prefix);
inline void writeNumberArray(const std::vector<double>& values, ns::Dict& develop, std::string_view prefix) {
  writeNumberArray(&values, develop, prefix);
}

double numberValue(const ns::Dict& develop, std::string_view key, double fallback);
std::string stringValue(const ns::Dict& develop, std::string_view key);

// The range table's default of a slot; 0 outside 0..100.
double editorSlotDefault(int64_t slot);
// 101 values: "cr.adj." elements where the array has them, the slot defaults beyond.
std::vector<double> slotValues(const ns::Dict& develop);

// "cr.tc." ... "cr.tcLb." for channels 0 to 6; none otherwise.
std::optional<std::string_view> curvePrefix(int64_t channel);
// Every x, y pair within 0.002 of the diagonal (a trailing odd value is ignored).
bool isIdentityCurve(const PointList& points);

// "", "p3", "hdr", "p3-assign", "adobergb-assign", "pq", "hlg" by index; "" outside 0..6.
std::string outputSpaceName(int64_t index);
// The index of a "cr.colorSpace" text (lower-cased); 0 for anything not in the table.
int32_t outputSpaceIndex(std::string_view name);

// "Fennic", "Apple Raw" or "Default" for a source id, compared lower-cased.
std::string sourceTitle(std::string_view sourceId);
// 0 for "fennic", 1 for "apple" (ASCII letters lower-cased, compared whole), -1 otherwise.
int32_t sourceEngine(std::string_view source);
// The last path component's extension, lower-cased, is a RAW kind.
bool isRawPath(std::string_view path);
// The text with its ASCII letters A to Z lower-cased.
std::string asciiLowercase(std::string_view text);
// The last path component ("" for an empty path).
std::string lastPathComponent(std::string_view path);

// Key by key, numbers by value whatever their kind.
bool developsEqual(const ns::Dict& a, const ns::Dict& b);

// The develop without its seven tone curves and "cr.tcABLink".
ns::Dict developWithoutCurves(const ns::Dict& develop);
// Some curve holds two points or more and is not the identity.
bool hasToneCurve(const ns::Dict& develop);

// The slot tables' own consistency: one row per slot in slot order, the field and range tables
// agreeing in default and decimals, every default inside its range, the groups known. The first
// disagreement as a text, empty when the tables agree.
std::string developSlotTableProblem();
// The slot a develop-settings field names (its field name or its older name); -1 for none.
int32_t slotForFieldName(std::string_view name);

} // namespace pm::editor
