// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR kind of a source (none, HDR, gain map, wide gamut) and the process-wide memory of it per
// file version, so that the develop path and the cache can ask it for every request.
//
// Every function may be called from any thread. The memory's lock is released while a kind is
// worked out, so two threads may examine the same file at once; both get the same answer.
#pragma once

#include "decode/file_stamp.h"
#include "foundation/imageio/image_metadata_record.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pm::decode {

using HdrKind = int32_t;
inline constexpr HdrKind kHdrKindNone = 0;      // standard source, audio, or unknown
inline constexpr HdrKind kHdrKindHdr = 1;       // float samples, a PQ/HLG transfer, an HDR video
inline constexpr HdrKind kHdrKindGainMap = 2;   // an 8-bit RGB JPEG or HEIF with an HDR gain map
inline constexpr HdrKind kHdrKindWideGamut = 3; // a wide-gamut colour space and none of the above

// The kind of the file's current version, from the memory or worked out and remembered. A file
// whose stamp cannot be read (missing) is 0 and is not remembered.
HdrKind hdrKindOf(std::string_view path);

// The kind worked out from the file, without the memory: a video by its media facts, an audio
// file 0, anything else by its image properties (0 when they cannot be read).
HdrKind computeHdrKind(std::string_view path);

// The image rule on the properties the image reader filled for the file at path.
HdrKind classifyImageHdrKind(const pm::model::ImageMetadataRecord& properties, std::string_view path);

// "src=hdr|s2", "src=gain|s2" or "src=wide|s2" for a source of kind 1, 2 or 3; none for 0.
std::optional<std::string> hdrSourceTag(std::string_view path);

// The memory: path key → (stamp, kind). One per process, created on first use, never destroyed.
class HdrKindCache {
public:
  // Emptied whole when an insertion finds more than this many files (a bound, not a policy).
  static constexpr size_t kMaxEntries = 200000;

  struct Entry {
    FileStamp stamp;
    HdrKind kind = kHdrKindNone;
  };

  static HdrKindCache& shared();

  std::optional<HdrKind> lookup(const std::string& key, const FileStamp& stamp) const;
  void remember(const std::string& key, const FileStamp& stamp, HdrKind kind);
  size_t size() const;
  void clearForTesting();

private:
  HdrKindCache() = default;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, Entry> entries_;
};

} // namespace pm::decode
