// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map metadata of HDR photos: Adobe's hdrgm XMP, ISO/TS 21496-1 binary metadata and Apple's
// HDR gain map, found in a JPEG's MPF-listed secondary picture or a HEIF's auxiliary image.
//
// Every function keeps its state on the stack: any number of threads may call them at once.
// Nothing is cached; each call reads the file again. Every read stays inside the bytes read.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace pm::decode {

enum class GainMapKind : int { none = 0, hdrgmXmp = 1, iso21496 = 2, appleHdrGainMap = 3 };

// What a gain map says about its picture. Every read starts from these defaults.
struct GainMapInfo {
  GainMapKind kind = GainMapKind::none;
  uint64_t gainMapOffset = 0;       // file offset of the gain-map picture (JPEG only)
  uint64_t gainMapSize = 0;         // its length in bytes (JPEG only)
  double gainMapMin[3] = {0, 0, 0}; // log2 of the smallest boost, R G B
  double gainMapMax[3] = {1, 1, 1}; // log2 of the largest boost
  double gamma[3] = {1, 1, 1};      // of the stored gain values
  double offsetSdr[3] = {0.015625, 0.015625, 0.015625};
  double offsetHdr[3] = {0.015625, 0.015625, 0.015625};
  bool baseRenditionIsHdr = false; // the stored picture is the HDR one (not applied here)
  double hdrCapacity = 0;          // HDR headroom as a linear ratio (2 = one stop over SDR white)
};

// True when the JPEG or HEIF file at path carries a gain map this reader can apply: an SDR base and
// an HDR capacity above 1. `out` (may be null) is written only on success.
bool readGainMapInfo(const std::string& path, GainMapInfo* out);

// ---- Building blocks of readGainMapInfo, public for the tests and pmtool. ----

// Limits of the metadata search: the primary picture's header is looked for in the first MiB,
// each secondary picture's in its first 256 KiB, and secondary pictures above 64 MiB are skipped
// (no real gain map comes near that; it bounds what a damaged MPF list can make us read).
inline constexpr uint64_t kGainMapPrimaryScanBytes = 1048576;
inline constexpr uint64_t kGainMapSecondaryScanBytes = 262144;
inline constexpr uint64_t kGainMapMaxPictureBytes = 67108864;

// The parts of a JPEG's header segments the search keeps (the first of each kind).
struct JpegSegments {
  bool isJpeg = false;       // the data began with the start-of-image marker
  std::string xmp;           // the XMP packet (after its APP1 signature)
  std::string iso21496;      // the ISO 21496-1 payload (after its APP2 signature)
  std::vector<uint8_t> exif; // the EXIF TIFF block
  std::vector<uint8_t> mpf;  // the MPF block from its TIFF header on
  uint64_t mpfOffset = 0;    // offset of that TIFF header in the data; MPF offsets count from it
};

// A TIFF-structured byte block (not owned) and its byte order.
struct TiffView {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool bigEndian = false;
};

// The text after the path's last dot with A-Z lower-cased; empty without a dot.
std::string lowerExtension(const std::string& path);
bool isHeifPath(const std::string& path); // heic, heif, hif
bool isJpegPath(const std::string& path); // jpg, jpeg, jpe, jfif

// HEIF: the Apple gain map's XMP headroom, or the maker-note headroom of the primary's EXIF.
bool readHeifGainMapInfo(const std::string& path, GainMapInfo& info);
// The same over what the HEIF reader found (its XMP packet and EXIF block).
bool gainMapInfoFromHeifMetadata(const std::string& xmp, const std::vector<uint8_t>& exif, GainMapInfo& info);

// Walks the header segments of a JPEG held in bytes[0, size).
JpegSegments scanJpegSegments(const uint8_t* bytes, size_t size);

// The (file offset, size) of each secondary picture the MPF list names, in its order.
std::vector<std::pair<uint64_t, uint64_t>> listMpfImages(const JpegSegments& segments);

// The values of an XMP property by its qualified name as written ("hdrgm:GainMapMax"): the
// attribute's value, or the rdf:li items of the element form, or the element's whole text.
std::vector<std::string> xmpPropertyValues(const std::string& xmp, const std::string& name);

// One to three numbers into R, G, B: (a, a, a), (a, b, a) or (a, b, c). False, with nothing
// written, when there is none or one is not a finite number.
bool parseXmpChannelValues(const std::vector<std::string>& values, double (&channels)[3]);

bool parseHdrgmXmp(const std::string& xmp, GainMapInfo& info);
bool parseIso21496Metadata(const std::string& payload, GainMapInfo& info);
bool parseAppleGainMapXmp(const std::string& xmp, const std::vector<uint8_t>& exif, GainMapInfo& info);
// The HDR headroom (linear) from the Apple maker note of an EXIF TIFF block.
bool appleHeadroomFromMakerNote(const std::vector<uint8_t>& exif, double& headroom);

// Reads a TIFF header: byte order, the magic 42 and IFD0's offset, which must leave 2 bytes.
bool readTiffHeader(const uint8_t* data, size_t size, TiffView& view, uint32_t& ifd0Offset);
// The count and value words of the first entry with `tag` in the IFD at ifdOffset.
bool findIfdEntry(const TiffView& view, uint32_t ifdOffset, uint16_t tag, uint32_t& count, uint32_t& value);

} // namespace pm::decode
