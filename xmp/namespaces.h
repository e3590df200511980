// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP namespace URIs and the fixed signatures that sidecars and picture files use.
#pragma once

#include <string_view>

namespace pm::xmp::ns {

inline constexpr std::string_view kRdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
inline constexpr std::string_view kXmpMeta = "adobe:ns:meta/"; // x:xmpmeta wrapper
inline constexpr std::string_view kXmpBasic = "http://ns.adobe.com/xap/1.0/";
inline constexpr std::string_view kXmpMM = "http://ns.adobe.com/xap/1.0/mm/";
inline constexpr std::string_view kDublinCore = "http://purl.org/dc/elements/1.1/";
inline constexpr std::string_view kPhotoshop = "http://ns.adobe.com/photoshop/1.0/";
inline constexpr std::string_view kTiff = "http://ns.adobe.com/tiff/1.0/";
inline constexpr std::string_view kExif = "http://ns.adobe.com/exif/1.0/";
inline constexpr std::string_view kIptcCore = "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/";
// Hierarchical keywords ("lr:hierarchicalSubject", paths such as "Places|Europe|Alps").
inline constexpr std::string_view kLightroom = "http://ns.adobe.com/lightroom/1.0/";
// Develop settings (prefix "crs"): the URI other photo tools read and write, so sidecars are
// exchanged both ways.
inline constexpr std::string_view kDevelopSettings = "http://ns.adobe.com/camera-raw-settings/1.0/";
// The program's own properties (prefix "kq"), such as kq:AssetID.
inline constexpr std::string_view kProgram = "http://ns.plovermark.org/kq/1.0/";
// The companion application's layer chain (prefix "vorsk", property Chain).
inline constexpr std::string_view kCompanion = "http://ns.plovermark.org/vorsk/1.0/";

// Conventional prefixes.
inline constexpr std::string_view kDevelopPrefix = "crs";
inline constexpr std::string_view kProgramPrefix = "kq";
inline constexpr std::string_view kCompanionPrefix = "vorsk";

// Signatures of XMP inside picture files.
// JPEG APP1 holding the main packet: the XMP basic URI and a NUL (29 bytes).
inline constexpr std::string_view kJpegXmpSignature{"http://ns.adobe.com/xap/1.0/\0", 29};
// JPEG APP1 holding an extended-XMP chunk: the extension URI and a NUL (35 bytes).
inline constexpr std::string_view kJpegExtendedXmpSignature{"http://ns.adobe.com/xmp/extension/\0", 35};
// Keyword of the PNG iTXt chunk that carries XMP (17 bytes).
inline constexpr std::string_view kPngXmpKeyword = "XML:com.adobe.xmp";

static_assert(kDevelopSettings.size() == 44);
static_assert(kProgram.ends_with("/kq/1.0/"));

} // namespace pm::xmp::ns
