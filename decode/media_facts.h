// SPDX-License-Identifier: GPL-3.0-or-later
// Video and audio files beside photos: their facts (duration, display size, codec, HDR transfer,
// cover art), probed once per file version and kept in a process-wide memory and in a media.json
// file of the thumbnail cache; their preview image (a video's poster frame, an audio file's cover);
// and their display texts.
//
// Every function may be called from any thread. The store's lock is held only for look-ups, the
// copy of the provider and insertions, never while files are read, probed or written; two threads
// asking for the same new file may both probe, and the later insertion wins.
#pragma once

#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pm::decode {

// The facts of one media file. The field names are also the keys of media.json.
struct MediaFacts {
  double duration = 0;              // seconds; 0 when the reader gives none
  int32_t width = 0;                // display width (pixel aspect ratio and rotation applied); 0 for audio
  int32_t height = 0;               // display height; 0 for audio
  std::optional<std::string> codec; // display name of the codec ("H.264", "AAC")
  std::optional<std::string> hdr;   // "dolby", "hlg" or "pq"; absent for standard dynamic range
  bool hasArtwork = false;          // an audio file carries embedded cover art
  double sourceModified = 0;        // the file's last-write time, seconds since 1970
  int64_t sourceSize = 0;           // the file's size in bytes
  int32_t revision = 1;             // version of the facts' content
  bool operator==(const MediaFacts&) const = default;
};

// Maps a source path to its media.json path, or to an empty text when it has none.
using MediaJsonPathProvider = std::function<std::string(const std::string& sourcePath)>;

// The process-wide memory of media facts, keyed by the path key. Created on first use, never
// destroyed; emptied whole when it passes kMaxEntries.
class MediaFactsStore {
public:
  // The memory holds at most this many files before it is emptied (a bound, not a cache policy).
  static constexpr size_t kMaxEntries = 20000;

  static MediaFactsStore& shared();

  // Installs the media.json path provider, replacing any earlier one (an empty one removes it).
  void setMediaJsonPathProvider(MediaJsonPathProvider provider);
  MediaJsonPathProvider mediaJsonPathProvider() const;

  // The facts held for the path's key, copied.
  std::optional<MediaFacts> lookup(const std::string& path) const;
  // Stores the facts under the path's key, first emptying the memory when it holds more than
  // kMaxEntries files.
  void remember(const std::string& path, const MediaFacts& facts);
  size_t size() const;
  // Empties the memory and removes the provider (tests).
  void clearForTesting();

private:
  MediaFactsStore() = default;
  mutable std::mutex mutex_;
  std::unordered_map<std::string, MediaFacts> facts_;
  MediaJsonPathProvider provider_;
};

// The facts of a video or audio file: from memory when current for the file's stamp, else from
// its media.json when that is current, else by a probe (remembered, written to media.json, logged
// under "video"). Texts: "not a video or audio file", "the file is missing", the probe's texts.
std::optional<MediaFacts> mediaFacts(const std::string& path, std::string* error = nullptr);

// The facts the memory holds for the path, without looking at the file or probing.
std::optional<MediaFacts> cachedMediaFacts(const std::string& path);

// One probe of the file with the media reader (and the cover reader for audio), without the
// memory; sourceModified and sourceSize are left 0. Texts: the media reader's, else "no media
// decoder can open this file".
std::optional<MediaFacts> probeMediaFacts(const std::string& path, std::string* error = nullptr);

// The poster frame of a video (1 s in, or halfway through a clip shorter than 2 s) or the embedded
// cover of an audio file, its longer side at most requestedPx (never enlarged; a non-square pixel
// aspect ratio is corrected). noCover (may be null) is set when an audio file has no cover to
// decode, so the caller shows its audio placeholder. Texts: "the requested size is empty", "not a
// video or audio file", "the audio file has no embedded cover", "the media decoder returned an
// empty frame", and those of the frame reader, the cover reader and the image decoder.
bool decodeMediaPreview(const std::string& path, int32_t requestedPx, vxlib::imageio::Image& out,
                        bool* noCover = nullptr, std::string* error = nullptr);

// Display name of a four-character codec code ("avc1" → "H.264"); an unknown code is shown
// trimmed, an empty one as "?".
std::string codecDisplayName(std::string_view code);

// "HDR (HLG)", "HDR (PQ)", "Dolby Vision", or absent.
std::optional<std::string> hdrDisplayLabel(const MediaFacts& facts);

// "m:ss" or "h:mm:ss" of whole seconds; "0:00" for a duration that is not finite or not above 0.
std::string mediaDurationText(double seconds);

// media.json: one compact JSON object with sorted keys.
std::optional<MediaFacts> mediaFactsFromJson(std::string_view text);
std::string mediaFactsToJson(const MediaFacts& facts);

// Writes text to path atomically (a temporary "<name>.tmp.XXXXXX" beside it, then a rename),
// creating the folder with its parents first. False when the write fails; the old file stays.
bool writeTextFileAtomically(const std::string& path, std::string_view text);

} // namespace pm::decode
