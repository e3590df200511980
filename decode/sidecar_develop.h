// SPDX-License-Identifier: GPL-3.0-or-later
// Moving a photo's develop and its chain between sidecar packet text and the renderer's forms:
// the develop map (ns::Dict of "cr." keys) read from and written into a packet, and the chain
// text (decode/chain_document.h) kept in the companion namespace as Chain, with ChainHash (the
// SHA-256 of the chain text) and ChainVersion ("2" when the chain has graph features).
//
// The writer is the inverse of JWDevelopFromXMP (the same develop-settings properties and value
// forms), editing the old packet in place so that other namespaces, other develop properties and
// the layout survive. A property at its default is removed rather than written, except where that
// would drop a value another program wrote (a temperature in kelvin, an identity curve, a crop
// switched off, a property equal to the default). Keys of the map that the writer does not name
// are neither read nor written.
//
// Numbers are written with std::to_chars, so no locale reaches the packet. The sidecar file
// itself is read and written elsewhere. Pure functions; any thread.
#pragma once

#include "decode/chain_step.h"
#include "decode/develop_map.h"
#include "decode/standard_white_balance.h"
#include "foundation/compat/ns_any.h"
#include "foundation/crypto.h"
#include "xmp/sidecar_patcher.h"
#include "xmp/xmp_tag_scan.h"

#include <cstdint>
#include <optional>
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

// ---- The develop and the chain read from and written into a packet ------------------------
// The develop map of a packet: the defaults and what the packet holds (numbers as doubles, texts
// as strings). The report, when given, becomes {"fields": integer, "iccName", "colorSpace"};
// "fields" 0 says the packet held no develop.
// asShot is the photo's own white, through which a white balance in kelvin is read.
ns::Dict JWDevelopSettingsFromSidecar(std::string_view packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});
// The same from a scan already made of the packet (pm::xmp::scanXmpText).
ns::Dict JWDevelopSettingsFromSidecar(const pm::xmp::XmpScan& packet, ns::Dict* report = nullptr,
                                      const JWAsShotWhite& asShot = {});

// The packet with the develop map and the ICC profile name written into it; none when the packet
// cannot be edited (the caller keeps its text).
std::optional<std::string> JWWriteDevelopIntoXMPText(std::string_view packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo = {});
std::optional<std::string> JWWriteDevelopIntoXMPText(const pm::xmp::XmpScan& packet, const ns::Dict& develop,
                                                     std::string_view iccName, const JWPhotoWhite& photo = {});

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
// The one in-place patcher is xmp/'s (xmp/sidecar_patcher.h); its names stay usable here.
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
