// SPDX-License-Identifier: GPL-3.0-or-later
// The Negative Development settings record and its compact JSON text.
//
// Values only: every function here may run on any thread.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::negative {

// Film kinds, stored as indexes.
inline constexpr int kColorNegative = 0;
inline constexpr int kBwNegative = 1;
inline constexpr int kPositive = 2;

// Base modes.
inline constexpr int kBaseAuto = 0;
inline constexpr int kBaseBorder = 1;
inline constexpr int kBaseManual = 2;

// Free text about the film, in the order the palette shows it.
struct Meta {
  std::string film, iso, format, developer, dilution, timeTemp, notes;
  bool operator==(const Meta&) const = default;
};

struct Settings {
  bool converted = false;
  bool enabled = true;
  int film = kColorNegative; // 0..2
  int source = 0;            // 0..2
  double exposure = 0;       // EV, -5..0
  int model = 0;             // 0..3
  double presat = 3;         // 1..5
  double border = 5;         // percent of each side left out when measuring, 0..25
  std::vector<double> base;  // film-base R, G, B (0..1), or empty
  int baseMode = kBaseAuto;  // 0..2
  std::vector<double> black; // per-channel black point, three values or empty
  std::vector<double> white; // per-channel white point, three values or empty
  std::vector<double> means; // per-channel mean of the middle half, three values or empty
  int tone = 3;              // 0..11
  double glow = 0;           // 0..10
  double fade = 0;           // 0..10
  double brightness = 0;     // -100..100
  double contrast = 0;       // -100..100
  double lights = 0;         // -100..100
  double darks = 0;          // -100..100
  double whites = 0;         // -100..100
  double blacks = 0;         // -100..100
  double whiteClip = 0;      // 0..10
  double blackClip = 0;      // 0..10
  int wb = 0;                // 0..5
  double temp = 0;           // -100..100
  double tint = 0;           // -100..100
  double saturation = 0;     // -100..100
  // The develop's node colour space and gamma before the conversion moved it into its own
  // ("cr.nodeColorSpace", "cr.nodeGamma"; empty: the working space), put back when it is
  // switched off.
  std::string nodeColorSpaceBefore, nodeGammaBefore;
  Meta meta;

  Settings() = default;

  // Compact JSON with sorted keys; doubles rounded to two decimals, points to five.
  std::string toJson() const;

  // Field by field; doubles with ==, so a NaN is unequal to everything.
  bool operator==(const Settings&) const = default;
};

// The record in a text, or nothing for an empty text, a text that does not parse or a root that
// is not an object. Bad members leave their defaults; numbers are clamped to their ranges.
std::optional<Settings> fromJson(std::string_view text);

// The film word ("color_negative", ...) and display title ("Color Negative", ...) of a kind 0..2.
const char* filmKey(int kind);
const char* filmTitle(int kind);

// max(x, lo) first, then min with hi.
double clampValue(double x, double lo, double hi);

} // namespace pm::negative
