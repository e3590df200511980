// SPDX-License-Identifier: GPL-3.0-or-later
// A camera RAW file's embedded preview at a requested size: the JPEG the RAW bridge extracts, else
// the thumbnail the image decoders find in the file, with a process-wide memory of recent results
// (failures included) and of the file versions the bridge could not serve.
//
// Every function may run on any thread. The memory's lock is never held while decoding, so two
// threads may decode the same file at once; the memory then keeps one entry per file version and
// requested size.
#pragma once

#include "decode/file_stamp.h"
#include "foundation/imageio/image.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace pm::decode {

// The one text of a RAW file without a usable preview (besides the image decoder's own texts).
inline constexpr const char* kNoEmbeddedPreviewText = "the RAW file carries no embedded preview";

// The memoised entry point. requestedPx below 65 counts as 64. On success `out` holds its own copy
// of the preview (oriented, its longer side at most requestedPx when it had to be reduced) and
// fromBridge (may be null) tells whether the bridge gave it. error may be null.
bool embeddedPreview(const std::string& path, int32_t requestedPx, vxlib::imageio::Image& out,
                     std::string* error = nullptr, bool* fromBridge = nullptr);

// One extraction without the memory: the bridge's JPEG unless skipBridge (turned by its own EXIF
// orientation, or by the RAW file's when it names none), else the file's embedded thumbnail
// through the image decoders (oriented by the container).
bool extractEmbeddedPreview(const std::string& path, int32_t requestedPx, bool skipBridge,
                            vxlib::imageio::Image& out, bool* fromBridge = nullptr,
                            std::string* error = nullptr);

// The memory of recent previews. One per process, created on first use, never destroyed.
class EmbeddedPreviewMemo {
public:
  // Bounds, applied when an entry is added: previews are small, and the grid scrolls back and forth
  // over a screenful (32); 96 MiB of pixels is about six 2048-pixel previews; the miss list only
  // has to outlive one scroll.
  static constexpr size_t kMaxEntries = 32;
  static constexpr uint64_t kMaxPixelBytes = 100663296;
  static constexpr size_t kMaxBridgeMisses = 128;

  struct Entry {
    std::string key; // pm::path::key of the file
    FileStamp stamp;
    int32_t requestedPx = 0;                            // after the 64-pixel floor
    std::shared_ptr<const vxlib::imageio::Image> image; // null: a remembered failure
    bool fromBridge = false;
  };
  struct Miss {
    std::string key;
    FileStamp stamp;
  };

  static EmbeddedPreviewMemo& shared();

  // The entry that serves the request, moved to the newest end; false on a miss.
  bool find(const std::string& key, const FileStamp& stamp, int32_t requestedPx, Entry& found);
  bool bridgeMissed(const std::string& key, const FileStamp& stamp) const;
  // Stores an outcome (image null for a failure) by the store rule; bridgeFailed adds the version
  // to the miss list.
  void store(Entry entry, bool bridgeFailed);

  // For tests: copies of both lists, least recently used (oldest) first, and a reset.
  std::vector<Entry> entriesForTesting() const;
  std::vector<Miss> missesForTesting() const;
  void clearForTesting();

private:
  EmbeddedPreviewMemo() = default;
  mutable std::mutex mutex_;
  std::deque<Entry> entries_;
  std::deque<Miss> misses_;
};

} // namespace pm::decode
