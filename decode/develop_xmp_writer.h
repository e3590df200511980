// SPDX-License-Identifier: GPL-3.0-or-later
// Writing develop settings into an XMP packet: the inverse of JWDevelopFromXMP (the same
// develop-settings properties and value forms), editing the old packet in place so that other
// namespaces, other develop properties and the layout survive. A property at its default is
// removed rather than written, except where that would drop a value another program wrote (a
// temperature in kelvin, an identity curve, a crop switched off, a property equal to the default).
// Keys of the map that the writer does not name are neither read nor written.
//
// Numbers are written with std::to_chars, so no locale reaches the packet. Pure functions; any
// thread.
#pragma once

#include "decode/develop_map.h"
#include "decode/standard_white_balance.h"
#include "xmp/xmp_tag_scan.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::decode {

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
struct JWPhotoWhite {
  bool raw = false;
  JWAsShotWhite asShot;
};
bool JWWriteDevelopToXMP(std::string_view oldText, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo = {});
// The same from a scan already made of the old text (pm::xmp::scanXmpText).
bool JWWriteDevelopToXMP(const pm::xmp::XmpScan& old, const JWSettingsMap& settings, std::string_view iccName,
                         std::string& out, const JWPhotoWhite& photo = {});

// A number with `decimals` decimals and its trailing zeros (and then a trailing '.') cut, "-0"
// written "0"; with 0 decimals or fewer, rounded to the nearest integer, ties to even. NaN is
// written as 0 and values beyond the integer or double range as its bound.
std::string JWNumberText(double value, int32_t decimals);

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

} // namespace pm::decode
