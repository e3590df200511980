// SPDX-License-Identifier: GPL-3.0-or-later
// Light scanners over XMP text for the develop readers: one tag list per text, property lookup
// by namespace URI, the develop-settings reader and the parsers of the number lists the develop
// fields hold. Nothing here validates a document: a malformed tag ends the tag list.
//
// Texts are handled byte by byte; every offset is a byte offset into the text. Every function is
// a pure function of its arguments (CrsTextReader raises its caller's counter) and may run on any
// thread.
#pragma once

#include "xmp/develop_settings.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::decode {

// One attribute of a start tag; the value is text[valueStart, valueEnd), raw (not decoded).
struct XmpTagAttribute {
  std::string name; // qualified, as written
  size_t nameStart = 0;
  size_t valueStart = 0; // just past the opening quote
  size_t valueEnd = 0;   // offset of the closing quote
};

// One tag, opening or closing, in document order.
struct XmpTag {
  int32_t kind = 0;                        // 0 opening (self-closing included), 1 closing
  std::string name;                        // qualified name as written
  size_t tagStart = 0;                     // offset of '<'
  size_t tagEnd = 0;                       // offset just past '>'
  bool selfClosing = false;                // ended with "/>"
  std::vector<XmpTagAttribute> attributes; // always empty for a closing tag
  int32_t parent = -1;                     // enclosing opening tag; -1 at top level and for closing tags
  int32_t closeIndex = -1;                 // matching closing tag; -1 while none (self-closing, closing)
};

// Result of a property lookup: the raw value is text[start, end).
struct XmpValueRange {
  bool found = false;
  bool isAttribute = false;
  size_t start = 0;
  size_t end = 0;
  int32_t tag = -1;       // the tag holding the attribute, or the element's start tag
  int32_t attribute = -1; // the attribute's index in that tag; -1 for an element
};

// Deeper nesting than any sidecar has (they stay below 20 levels) ends the tag list, so that the
// scope walks of a lookup stay short whatever the text holds.
inline constexpr size_t kMaxXmpNesting = 256;

// Lists the tags of a text once. Comments, CDATA sections, processing instructions and other
// "<!" declarations are skipped; a malformed tag (or an unterminated skip, or an element opened
// deeper than kMaxXmpNesting) ends the list, and the tags completed before it stay. complete,
// when given, says whether the scan read the whole text and found every element closed in order
// (no closing tag for an element that is not the innermost open one, none left open): an editor
// must not place anything by a list that stopped early or whose elements are not nested as
// written, since the properties behind the fault are missing from it or seen inside another
// element, and would be added a second time.
std::vector<XmpTag> scanXmpTags(std::string_view text, bool* complete = nullptr);

// The same scan listing only what a property lookup needs: every tag outside rdf:Description
// elements, the Descriptions and the elements directly inside them, with their closing tags. What
// lies inside a property element (an rdf:Seq and its items, a structure) is scanned for nesting
// but not listed, so a curve of a million items costs no list entries. Indices (parent,
// closeIndex) refer to this list; complete says the same as above. For readers only: an editor
// that places markup needs every tag.
std::vector<XmpTag> scanXmpPropertyTags(std::string_view text, bool* complete = nullptr);

// The text with the XML references replaced that the sidecar readers accept (the five
// predefined entities and numeric character references, through pm::xmp::decodeEntities); every
// other '&' is copied through unchanged, and all other bytes are copied as they are. This is the
// one entity decoder of the develop readers (the develop request's OpenFX values use it too).
std::string decodeXmlEntities(std::string_view text);

// The part before the first ':' (empty without one) and the part after it (the whole name
// without one).
std::string_view qualifiedPrefix(std::string_view name);
std::string_view qualifiedLocalName(std::string_view name);

// Whether the prefix is bound to the URI in the scope of the tag: the nearest "xmlns:<prefix>"
// declaration on the tag or its ancestors decides. Default declarations are never consulted.
bool prefixBoundTo(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                   std::string_view prefix, std::string_view uri);

// The first property with the namespace URI and local name (byte-exact) in document order.
// Properties are only the photo's own: the attributes of an rdf:Description that lies inside no
// other rdf:Description, and the elements directly inside such a Description (an element gives
// its content, a self-closing one an empty value at its end; one never closed is passed over).
// Fields of structures (a look's own settings, for example) are never matched.
XmpValueRange findXmpProperty(std::string_view text, const std::vector<XmpTag>& tags, std::string_view uri,
                              std::string_view localName);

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
