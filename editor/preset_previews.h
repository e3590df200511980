// SPDX-License-Identifier: GPL-3.0-or-later
// The presets list's pictures: the key that names a preset's picture of the open photo, the
// process-wide store of the last pictures made, the serial queue they are made on, and the
// thumbnail file written beside a preset saved from the editor. The store is UI thread only
// and carries no lock; the queue's jobs touch only what they are given.
#pragma once

#include "editor/preset_library.h"
#include "foundation/compat/ns_any.h"
#include "model/work_queues.h"

#include <cstdint>
#include <deque>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::editor {

// Previews are made at this long edge, thumbnails at kPresetThumbnailEdge.
inline constexpr int64_t kPresetPreviewEdge = 288;
inline constexpr int64_t kPresetThumbnailEdge = 320;

// The first 16 lower-case hexadecimal digits of the SHA-256 of the develop's JSON text.
std::string presetBaseDigest(const ns::Dict& base);
// "preset|" photo "|" digest "|" file name "|" modified time in whole seconds.
std::string presetPreviewKey(const std::string& photoPath, const std::string& baseDigest,
                             const PresetInfo& preset);
// The preset file name a key of the photo names; nothing for a key of another photo or a
// malformed one. The digest and the time are not checked.
std::optional<std::string> presetFileNameOfKey(const std::string& key, const std::string& photoPath);

// A picture: 8-bit RGBA, rows packed.
struct PresetPicture {
  std::vector<uint8_t> pixels;
  int64_t width = 0;
  int64_t height = 0;
};

// The last pictures stored, in the order they were stored, and the keys being made.
struct PresetPreviewCache {
  // Enough for the rows a panel shows and a little scrolling; a 288-pixel picture is ~330 KB.
  static constexpr size_t kCapacity = 64;
  std::map<std::string, PresetPicture> entries;
  std::deque<std::string> order; // oldest first; a key stored twice stands twice
  std::set<std::string> inFlight;

  const PresetPicture* find(const std::string& key) const;
  // Stores (replacing) and evicts the oldest while more than kCapacity keys are in the order.
  void store(const std::string& key, PresetPicture picture);
};
// The process-wide store, made on first use and kept to the end.
PresetPreviewCache& presetPreviewCache();
// What a photo change, Reset and a delete do to it: the keys in flight are forgotten, the
// pictures stay.
void clearPresetPreviewsInFlight();

// "plovermark.editor.preset-previews": made on first use, one job at a time in posting order.
pm::model::SerialQueue& presetPreviewQueue();
// At exit: queued jobs are dropped, a running one is awaited. Idempotent.
void stopPresetPreviewQueue();

// The thumbnail job's work (any thread): the photo developed at kPresetThumbnailEdge, written as
// an 8-bit RGBA PNG to the path. A failed render writes and logs nothing; a failed encoding or
// write logs "EDITOR: the preset thumbnail was not written: " and the reason. True when written.
bool writePresetThumbnail(const std::string& photoPath, const ns::Dict& develop,
                          const std::string& thumbnailPath);

namespace detail {
// Tests: the store emptied.
void forgetPresetPreviews();
} // namespace detail

} // namespace pm::editor
