// SPDX-License-Identifier: GPL-3.0-or-later
// The develop map read straight from a sidecar's XMP text (the develop-settings properties named
// by the develop slots, tone curves, lens fields, crop and the program's own JW properties), and
// the output colour-space table whose ids the develop names (decode/output_color_spaces.h); the
// develop-settings reader and the parsers of the number lists the develop fields hold; the flat
// settings map the render arguments and the XMP writer read; the legacy sliders of older sidecars.
//
// Texts are handled byte by byte; every offset is a byte offset into the text. Every function is
// pure apart from writing its arguments (CrsTextReader raises its caller's counter); the tables are
// immutable. Then the writer of the develop and the chain into a packet, the inverse of the
// reader, editing the packet in place.
#pragma once

#include "decode/chain_step.h"
#include "decode/output_color_spaces.h"
#include "decode/standard_white_balance.h"
#include "foundation/compat/ns_any.h"
#include "foundation/crypto.h"
#include "xmp/develop_settings.h"
#include "xmp/xmp_text.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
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
  std::string cameraProfile; // the standard CameraProfile, its older names normalised
  // The slots whose value the packet gives only under their older field name ("Exposure"
  // without "Exposure2012"), for restLegacySliders.
  std::vector<int32_t> olderOnlySlots;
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
// The same from a scan already made of the text (pm::xmp::scanXmpText). The text is read once,
// into the develop-settings record (pm::xmp::readDevelopSettings), and the map is that record's.
bool JWDevelopFromXMP(const pm::xmp::XmpScan& scan, JWDevelopSettingMap& map, JWDevelopXMPReport* report = nullptr,
                      std::string_view source = {}, const JWAsShotWhite& asShot = {});
// The map of a develop-settings record, by the rules above: the defaults, then what the record
// holds. The report's bounded texts gain what the map bounded (nothing is logged); its field count
// and ICC name are the reading's and stay as they were. False, with only the defaults written,
// when the record says its settings are already applied.
bool JWDevelopFromSettings(const pm::xmp::CameraRawSettings& settings, JWDevelopSettingMap& map,
                           JWDevelopXMPReport* report = nullptr, const JWAsShotWhite& asShot = {});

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

// ---- The develop-settings reader and the value parsers ---------------------------------------
// The tag list, the property lookup and the entity decoder are xmp/'s one text layer
// (xmp/xmp_text.h); their names stay usable here.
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
  // roles, when given, are the photo's Descriptions of the tag list (pm::xmp::photoDescriptions) and
  // outlive the reader; else the reader finds them at its first lookup. present, when given, is
  // firstPhotoProperties of the develop namespace in that list, and the names are looked up there.
  CrsTextReader(std::string_view text, const std::vector<XmpTag>& tags, int32_t& foundCount,
                const pm::xmp::PhotoDescriptions* roles = nullptr,
                const pm::xmp::PhotoProperties* present = nullptr)
      : text_(text), tags_(tags), found_(foundCount), given_(roles), present_(present) {}

  // The value decoded (an element value holding markup such as an rdf:Seq stays raw). False and
  // out untouched when the property is absent.
  bool text(std::string_view localName, std::string& out);
  // text, then parseNumberText / parseFlagText; false when either step fails.
  bool number(std::string_view localName, double& out);
  bool flag(std::string_view localName, bool& out);

private:
  const pm::xmp::PhotoDescriptions& roles();

  std::string_view text_;
  const std::vector<XmpTag>& tags_;
  int32_t& found_;
  const pm::xmp::PhotoDescriptions* given_ = nullptr;
  const pm::xmp::PhotoProperties* present_ = nullptr;
  std::optional<pm::xmp::PhotoDescriptions> own_;
};

// The text without leading and trailing C-locale white space (space, TAB, LF, VT, FF, CR).
std::string_view trimmedText(std::string_view text);

// The segments between separators, empty ones kept: n separators give n + 1 segments.
std::vector<std::string_view> splitText(std::string_view text, char separator);

// strtod in the C locale must read the whole text (untrimmed, non-empty) to a finite value.
// Out written only on success.
bool readWholeFiniteNumber(std::string_view text, double& out);

// A trimmed, whole, finite decimal number (pm::xmp::parseFiniteNumber, the rule of every develop
// reader); "1e999", "12px", "0x10" and "" fail. Out written only on success.
bool parseNumberText(std::string_view text, double& out);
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
// The rdf:li items "x, y" (0 to 255) of an element's raw content (pm::xmp::parseCurveContent, the
// one curve reader), scaled to [0, 1] and clamped; at least two.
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

// ---- The flat settings map ----------------------------------------------------------------
// A develop's key to number or text map as the render arguments, the XMP reader and the XMP
// writer read it, read with defaults, never failing on a missing key or a value of the wrong kind.
// Conversions from a double to a narrower type bring the value into its range first (1e300 or
// NaN from a hand-edited file is defined).
//
// The flat settings map; ordered by key bytes.
using JWSettingsMap = JWDevelopSettingMap;

// Booleans, signed and unsigned integers and doubles become numbers; strings become texts; null,
// data, arrays and dictionaries are skipped.
JWSettingsMap JWSettingsMapFromDict(const ns::Dict& dict);
// The map as the develop's dictionary: numbers as doubles, texts as strings.
ns::Dict JWDevelopDictOf(const JWSettingsMap& map);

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

// The same readers of a develop held as a dictionary, as the map JWSettingsMapFromDict makes of it
// would answer: booleans and numbers are numbers, strings texts, any other value absent. The
// render arguments read the develop so, with no map made of it for each render.
bool boolValue(const ns::Dict& map, std::string_view key, bool defaultValue);
float floatValue(const ns::Dict& map, std::string_view key, float defaultValue);
bool doubleValue(const ns::Dict& map, std::string_view key, double& out);
bool stringValue(const ns::Dict& map, std::string_view key, std::string& out);
bool floatArray(const ns::Dict& map, std::string_view prefix, std::vector<float>& out);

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

// ---- Legacy sliders ----------------------------------------------------------------------
// Develop slots a sidecar carries only under their older process-version field names.
//
// Puts at rest ("cr.adj.<slot>" = the slot's default) every slot with an alternative field name
// whose sidecar holds a finite number only under the alternative name (for example Exposure without
// Exposure2012), when the develop map holds a value that differs from the default. Keys that are
// absent are not added. Logs one "develop" line when it changed any; returns how many it set.
int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap);
// The same from a scan already made of the text (pm::xmp::scanXmpText).
int32_t restLegacySliders(const pm::xmp::XmpScan& scan, ns::Dict& developMap);
// The same from the report of the reading that made the map (its olderOnlySlots).
int32_t restLegacySliders(const JWDevelopXMPReport& report, ns::Dict& developMap);

// ==== Writing the develop and the chain into a packet ========================================
// The writer is the inverse of JWDevelopFromXMP (the same develop-settings properties and value
// forms), editing the old packet in place so that other namespaces, other develop properties and
// the layout survive. A property at its default is removed rather than written, except where that
// would drop a value another program wrote (a temperature in kelvin, an identity curve, a crop
// switched off, a property equal to the default). Keys of the map that the writer does not name
// are neither read nor written. Numbers are written with std::to_chars, so no locale reaches the
// packet. The chain text (decode/chain_document.h) is kept in the companion namespace as Chain,
// with ChainHash (the SHA-256 of the chain text) and ChainVersion ("2" when the chain has graph
// features). The sidecar file itself is read and written elsewhere. Pure functions; any thread.

// Writes the settings (the develop map's "cr." keys) and the assigned ICC profile name into the
// packet. True with the new packet in out; false, out untouched, when the packet cannot be edited:
// its scan was not complete (a tag cut short, elements not closed in order), or it has neither an
// rdf:Description nor an open rdf:RDF to hold the properties. An empty old text gives a new packet.
//
// Where the settings have a field that other readers of the namespace know, it is written with
// the meaning they give it beside the program's own: a changed white balance as "Custom" with
// the kelvin and tint the offsets declare for a RAW photo taken under its as-shot white, or as
// incremental offsets for another image; the straighten angle also as the crop angle; the camera
// profile by its shown name; the master curve also as "ToneCurvePV2012". A packet flagged as
// already applied loses the flag: what the program writes is to be developed.
// (JWPhotoWhite: decode/standard_white_balance.h.)
bool JWWriteDevelopToXMP(std::string_view oldText, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo = {});
// The same from a scan already made of the old text (pm::xmp::scanXmpText).
bool JWWriteDevelopToXMP(const pm::xmp::XmpScan& old, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo = {});

// A number with `decimals` decimals and its trailing zeros (and then a trailing '.') cut, "-0"
// written "0"; with 0 decimals or fewer, rounded to the nearest integer, ties to even. NaN is
// written as 0 and values beyond the integer or double range as its bound.
std::string JWNumberText(double value, int32_t decimals);
// The standard tint of a RAW photo's white balance: whole, as other programs write it, when the
// whole kelvin and tint read back as the offsets (JWOffsetsFromWrittenKelvin); else with one
// decimal, since a unit of tint spans more than one tint offset and the sidecar must carry the
// offsets without the program's own copies.
std::string JWStandardTintText(const JWWhiteOffsets& offsets, const JWKelvinWhite& white,
                               const JWAsShotWhite& asShot);

// "x,y;x,y;..." of a flat point list, four decimals each; a trailing odd value is ignored and
// fewer than two values give the empty text.
std::string JWPointListText(const std::vector<float>& points);

// The points of a curve on the 0..255 scale of the standard tone curves: each coordinate clamped
// to 0..1 (NaN as 0), times 255, rounded half away from zero; a point whose x is not above the
// last kept one replaces that point's y.
std::vector<std::pair<int32_t, int32_t>> JWCurvePoints255(const std::vector<float>& points);
// The rdf:Seq element content of such points, one "x, y" item a line, written with the prefix the
// packet binds the RDF namespace to.
std::string JWRDFSeqText(const std::vector<std::pair<int32_t, int32_t>>& points,
                         std::string_view rdfPrefix = "rdf");

// The HSL curve text of the flat array (per curve its point count, then its x,y pairs): each curve
// with points as "index:x,y|x,y", joined by ';'; empty when every y lies within 0.0005 of 0.5.
std::string JWHSLCurvesText(const std::vector<float>& values);

// ---- The develop and the chain read from and written into a packet ------------------------
// The develop map of a packet: the defaults and what the packet holds (numbers as doubles, texts
// as strings). The report, when given, becomes {"fields": integer, "iccName", "colorSpace",
// "cameraProfile"}; "fields" 0 says the packet held no develop.
// asShot is the photo's own white, through which a white balance in kelvin is read.
ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});
// The same from a scan already made of the packet (pm::xmp::scanXmpText).
ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});
// The same with the reading's own report (restLegacySliders takes it), and that report as the
// dictionary above.
ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, JWDevelopXMPReport& report,
                                      const JWAsShotWhite& asShot = {});
ns::Dict JWDevelopReportDict(const JWDevelopXMPReport& report);

// The packet with the develop map and the ICC profile name written into it; none when the packet
// cannot be edited (the caller keeps its text).
std::optional<std::string> JWWriteDevelopIntoXMPText(std::string_view packet, const ns::Dict& develop,
                                                     std::string_view iccName,
                                                     const JWPhotoWhite& photo = {});
std::optional<std::string> JWWriteDevelopIntoXMPText(const pm::xmp::XmpScan& packet, const ns::Dict& develop,
                                                     std::string_view iccName,
                                                     const JWPhotoWhite& photo = {});

// The chain text the packet holds (unescaped, CDATA literally); none for an empty packet or one
// without a chain.
std::optional<std::string> JWChainFromXMP(std::string_view packet);
std::optional<std::string> JWChainFromXMP(const pm::xmp::XmpScan& packet);

// "2" when the chain text reads as steps one of which is a graph node or has inputs; else "1"
// (also for a text that is not a chain).
std::string JWChainVersionOf(std::string_view chainText);

// The packet with Chain (the text, "[]" for an empty one), ChainHash and ChainVersion set; none
// when the packet cannot be edited.
std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, std::string_view packet);
// The same onto a scan already made of the packet (one of every tag; another is scanned again).
std::optional<std::string> JWWriteChainIntoXMP(std::string_view chainText, const pm::xmp::XmpScan& packet);
std::optional<std::string> JWWriteChainStepsIntoXMP(const ChainStepList& steps, std::string_view packet);

// SHA-256 of the chain text, as ChainHash holds it: an equal chain text gives an equal hash.
std::string JWChainHash(std::string_view chainText);

// ---- Packet text editing by namespace URI ----------------------------------------------------
// The one in-place patcher is xmp/'s (xmp/xmp_text.h); its names stay usable here.
using pm::xmp::JWXMPEscapeAttribute;
using pm::xmp::JWXMPEscapeText;
using pm::xmp::JWXMPMarkupForPrefix;
using pm::xmp::JWXMPNewPacket;
using pm::xmp::JWXMPPrefixDeclared;
using pm::xmp::JWXMPPrefixForNamespace;
using pm::xmp::JWXMPPropertyList;
using pm::xmp::JWXMPReadProperty;
using pm::xmp::JWXMPRemoveProperties;
using pm::xmp::JWXMPRemoveProperty;
using pm::xmp::JWXMPSetElementProperty;
using pm::xmp::JWXMPSetProperties;

// SHA-256 of the text's bytes as 64 lower-case hexadecimal digits.
inline std::string JWSHA256Hex(std::string_view text) {
  return pm::crypto::sha256Hex(text);
}

} // namespace pm::decode
