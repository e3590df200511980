// SPDX-License-Identifier: GPL-3.0-or-later
// Reading camera-profile files: DCP profiles (and a DNG's own profile tags) through the Classic
// engine's parser, and XMP look presets with their base-85 big tables, LookTable and RGB table
// blobs and curves; both kept in process-wide caches keyed by file stamps.
//
// Every function may run on any thread. The caches are guarded by JWCameraProfileLock, which is
// never held while a file is read or parsed. Nothing logs: every failure is null, empty or false.
#pragma once

#include "develop/source_prepasses.h"
#include "raw/mgraw_camera_profile.h"
#include "xmp/xmp_text.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

using pm::develop::JWHueSatTable;

// One look preset, immutable once parsed.
struct JWCameraProfileLookData {
  std::string name;             // the look's display name
  std::string cameraProfile;    // the profile the look asks for
  JWHueSatTable lookTable;      // `valid`: present
  uint64_t rgbDivisions = 0;    // 0: no RGB table
  std::vector<float> rgbValues; // rgbDivisions³ RGB triples in 0..1, red slowest, blue fastest
  int32_t rgbPrimaries = 0;     // 0 sRGB, 1 Adobe RGB, 2 ProPhoto RGB, 3 Display P3, 4 Rec.2020
  int32_t rgbGamma = 0;         // the table's transfer-function code as stored
  float rgbAmount = 1.0f;
  std::array<std::vector<float>, 4> curves; // master, red, green, blue: x0, y0, x1, y1 … in 0..1
  bool grayscale = false;
  std::string key; // the preset file's stamp
};
using JWCameraProfileLookDataRef = std::shared_ptr<const JWCameraProfileLookData>;
using JWCameraProfileRef = std::shared_ptr<const mgraw::CameraProfile>;

// Limits of the decoders, each bounding the work on a hostile file.
inline constexpr uint32_t kBigTableMaxBytes = 16777216;   // an inflated table, larger is no real one
inline constexpr uint64_t kLookTableMaxEntries = 1048576; // hue × saturation × value
inline constexpr uint32_t kRgbTableMaxDivisions = 32;     // per axis
inline constexpr size_t kCameraProfileCacheLimit = 64;    // a cache holding more is emptied

// "path|size|mtime" (size in bytes, last-write time in nanoseconds since 1970, links followed);
// empty when either cannot be read.
std::string JWFileStamp(const std::string& path);
// The whole file; false when it cannot be opened, is empty or cannot be read.
bool JWReadFileBytes(const std::string& path, std::vector<uint8_t>& bytes);

// A DCP file's (or a DNG photo's) profile, cached per stamp, failures included; null on failure.
// A .dcp file that cannot be used is logged once per version ("develop": "camera profile PATH not
// used: REASON").
JWCameraProfileRef JWCameraProfileLoad(const std::string& path);
// Why the profile file cannot be used ("it cannot be read (...)", the parser's reason), or ""
// when it can. Reads the file each time: for a profile the user chose, to tell them.
std::string JWCameraProfileRefusal(const std::string& path);
// A look preset file, cached per stamp as the profiles are; null unless it is a look with
// something to apply.
JWCameraProfileLookDataRef JWCameraProfileLookDataLoad(const std::string& path);
// Fills the look from a preset's text; true when it has something to apply.
bool JWCameraProfileLookDataParse(std::string_view text, JWCameraProfileLookData& look);

// The decoded value of the develop-settings property NAME of a scanned preset, by namespace
// whatever prefix the file binds to it; "" when absent.
std::string JWXMPCrsValue(const pm::xmp::XmpScan& scan, std::string_view name);
// The decoded rdf:li items of the develop-settings list property NAME (pm::xmp::readXmpListItems).
std::vector<std::string> JWXMPCrsItems(const pm::xmp::XmpScan& scan, std::string_view name);
// A base-85 big table: the inflated bytes, or empty.
std::vector<uint8_t> JWXMPBigTableDecode(std::string_view text);
// The base-85 digits alone, before the length prefix and inflating (for the decoder's tests).
std::vector<uint8_t> JWBase85Decode(std::string_view text);
// A LookTable blob as a table; absent (not `valid`) when any rule fails.
JWHueSatTable JWLookTableFromBytes(const std::vector<uint8_t>& bytes);
// An RGB table blob into the look; false, the look unchanged, when any rule fails.
bool JWRGBTableFromBytes(const std::vector<uint8_t>& bytes, JWCameraProfileLookData& look);
// "x, y" items (0..255) as x/255, y/255 pairs; empty when any item does not parse.
std::vector<float> JWCurvePointsParse(const std::vector<std::string>& items);

// For tests: the entries of the profile and look caches, and emptying both.
size_t JWCameraProfileCacheCount();
size_t JWCameraProfileLookCacheCount();
void JWCameraProfileDataCachesClear();

} // namespace pm::editor
