// SPDX-License-Identifier: GPL-3.0-or-later
// The develop readers over XMP text: the develop-settings reader over one tag list of xmp/'s
// scanner, and the parsers of the number lists the develop fields hold.
//
// Texts are handled byte by byte; every offset is a byte offset into the text. Every function is
// a pure function of its arguments (CrsTextReader raises its caller's counter) and may run on any
// thread.
#pragma once

#include "xmp/develop_settings.h"
#include "xmp/entities.h"
#include "xmp/xmp_tag_scan.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// The tag list and the property lookup are xmp/'s one scanner (xmp/xmp_tag_scan.h), and the
// entity decoder xmp/'s one decoder (xmp/entities.h); their names stay usable here.
using pm::xmp::decodeXmlEntities;
using pm::xmp::findXmpProperty;
using pm::xmp::scanXmpPropertyTags;
using pm::xmp::scanXmpTags;
using pm::xmp::XmpTag;
using pm::xmp::XmpValueRange;

// Reads values of the develop-settings namespace (pm::xmp::ns::kDevelopSettings). Borrows the
// text, its tag list and the caller's counter, which goes up by one for every property found
// (also when its value then fails to parse). Lives for one reading of one text.
class CrsTextReader {
public:
  CrsTextReader(std::string_view text, const std::vector<XmpTag>& tags, int32_t& foundCount)
      : text_(text), tags_(tags), found_(foundCount) {}

  // The value decoded (an element value holding markup such as an rdf:Seq stays raw). False and
  // out untouched when the property is absent.
  bool text(std::string_view localName, std::string& out);
  // text, then parseNumberText / parseFlagText; false when either step fails.
  bool number(std::string_view localName, double& out);
  bool flag(std::string_view localName, bool& out);

private:
  std::string_view text_;
  const std::vector<XmpTag>& tags_;
  int32_t& found_;
};

// The text without leading and trailing C-locale white space (space, TAB, LF, VT, FF, CR).
std::string_view trimmedText(std::string_view text);

// The segments between separators, empty ones kept: n separators give n + 1 segments.
std::vector<std::string_view> splitText(std::string_view text, char separator);

// strtod in the C locale must read the whole text (untrimmed, non-empty) to a finite value.
// Out written only on success.
bool readWholeFiniteNumber(std::string_view text, double& out);

// A trimmed, whole, finite number (C locale); "1e999", "12px" and "" fail. Out written only on
// success.
bool parseNumberText(std::string_view text, double& out);
// True for a trimmed text that reads whole as a number that is not finite ("inf", "NaN",
// "1e999"): a value to say was refused, where other failures are simply not a number.
bool isNonFiniteNumberText(std::string_view text);
// "true"/"1" and "false"/"0", trimmed, any letter case. Out written only on success.
bool parseFlagText(std::string_view text, bool& out);

// The list parsers empty their out list first and leave it empty when they fail. Points are
// stored flat: x, y, x, y ...
//
// A curve keeps at most kMaxCurvePoints points (the sidecar readers' bound): the points past it
// are not read; dropped, when given, receives how many there were (0 when none).
using pm::xmp::kMaxCurvePoints;

// A JW curve: "x,y;x,y;..." (at least two points) or five heights "a,b,c,d,e" at x 0, 0.25, 0.5,
// 0.75, 1. Coordinates clamped to [0, 1]; one bad point fails the whole text.
bool parseCurvePoints(std::string_view text, std::vector<double>& out, size_t* dropped = nullptr);
// Six HSL curves "h:x,y|x,y;h:..." as six blocks of (count, points...); fails when neutral
// (every y within 0.0005 of 0.5, or no points at all). Each curve keeps kMaxCurvePoints.
bool parseHslCurveList(std::string_view text, std::vector<double>& out, size_t* dropped = nullptr);
// The rdf:li items "x, y" (0 to 255) of an element's raw content, scaled to [0, 1]; at least two.
bool parseRdfPointSequence(std::string_view text, std::vector<double>& out, size_t* dropped = nullptr);
// At least 16 wheel numbers; completed to exactly 19 from the colour-wheel defaults.
bool parseColorWheels(std::string_view text, std::vector<double>& out);

// True for fewer than two points, an odd count, or every point within 0.002 of the diagonal.
bool isIdentityCurve(const std::vector<double>& points);

// The 19 colour-wheel defaults: twelve 0, four 1, then 0.12, 0.22, 0.22.
inline constexpr double kColorWheelDefaults[19] = {0, 0, 0, 0, 0, 0, 0,    0,    0,   0,
                                                   0, 0, 1, 1, 1, 1, 0.12, 0.22, 0.22};
// The abscissae of a five-height curve.
inline constexpr double kFiveHeightAbscissae[5] = {0, 0.25, 0.5, 0.75, 1};

} // namespace pm::decode
