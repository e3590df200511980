// SPDX-License-Identifier: GPL-3.0-or-later
// XMP, IPTC keywords and caption, and the orientation embedded in picture files: read from the
// container structure (JPEG segments, PNG chunks, TIFF IFD0, or a bare packet search), never
// from pixels.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp {

enum class ContainerKind : int32_t { jpeg = 0, tiff = 1, png = 2, other = 3 };

struct EmbeddedSourceRecord {
  ContainerKind kind = ContainerKind::other;
  std::optional<int32_t> orientation;   // 1 to 8
  std::optional<std::string> xmpPacket; // UTF-8, trailing NULs removed
  bool xmpUnreadable = false;           // a packet was there but not usable
  bool hasExtendedXMP = false;          // a JPEG extended-XMP segment was seen (never read)
  std::vector<std::string> keywords;    // IPTC 2:25, file order, empty ones left out
  std::optional<std::string> caption;   // IPTC 2:120
  bool iptcUsable = true;               // false: keywords and caption are not to be trusted
};

class EmbeddedXMP {
public:
  // Empty when the file cannot be opened or is empty; otherwise a record, even when nothing was
  // found. May run on any thread; holds no shared state.
  static std::optional<EmbeddedSourceRecord> readRecord(const std::string& path);
};

// The record as packet text: the picture's packet with its IPTC keywords and caption merged in,
// or a small packet of orientation, keywords and caption. force builds a packet even when the
// picture has nothing to say (its orientation only).
std::optional<std::string> embeddedXMPPacket(const EmbeddedSourceRecord& record, bool force);

// readRecord + embeddedXMPPacket, forced for raster image files.
std::optional<std::string> embeddedXMPText(const std::string& path);

namespace detail {
// The walks over memory, for tests and fuzzing. parseTIFFMemory reads IFD0's orientation only.
bool parseTIFFMemory(std::string_view bytes, EmbeddedSourceRecord& record);
void parseIPTC(std::string_view bytes, EmbeddedSourceRecord& record);
void parsePhotoshopResources(std::string_view bytes, EmbeddedSourceRecord& record);
// Runs the walk that readRecord picks on bytes held in memory.
EmbeddedSourceRecord readRecordFromMemory(std::string_view bytes);
} // namespace detail

} // namespace pm::xmp
