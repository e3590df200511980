// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail store records: the key of one photo level, the index entry kept beside each
// texture, one queued upload, and the store's limits.
#pragma once

#include "browser/grid/grid_pixels.h"
#include "nui/image_store.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pmg {

// The levels the grid asks for, in this order.
inline constexpr int64_t kThumbnailLevels[] = {256, 512, 1024, 2048};

// The texture store's byte budget, and what the idle trim leaves.
inline constexpr uint64_t kStoreBudgetBytes = 536870912;   // 512 MiB
inline constexpr uint64_t kStoreIdleTrimBytes = 134217728; // 128 MiB
// On a software renderer the textures are the process's own memory, not the graphics card's, and
// the store keeps less: 48 MiB is still some ten pages of the grid's usual cells (256-pixel
// levels) to scroll back through without a new upload; what the last frame drew always stays.
inline constexpr uint64_t kSoftwareStoreBudgetBytes = 50331648;   // 48 MiB
inline constexpr uint64_t kSoftwareStoreIdleTrimBytes = 25165824; // 24 MiB
// The budget and the idle trim for the renderer the stage runs on.
uint64_t storeBudgetBytes();
uint64_t storeIdleTrimBytes();
// The index is cut to kStoreKeepCount most recently used entries once it holds more than
// kStoreMaxCount, so it sorts again only after 600 new keys.
inline constexpr size_t kStoreMaxCount = 3000;
inline constexpr size_t kStoreKeepCount = 2400;
// Seconds without store activity before the textures are trimmed, and the check's interval.
inline constexpr double kStoreIdleSeconds = 30;
inline constexpr double kStoreIdleCheckSeconds = 10;
// A missing key is asked of the delegate at most once in this many seconds.
inline constexpr double kRequestRepeatSeconds = 30;

// The folder icon's texture name: a leading 0x01 keeps it apart from every store key.
inline const std::string kFolderIconName = std::string("\x01") + "folder-placeholder";

// path + "#" + the level in decimal: the store key and texture name of one photo level. The path
// part of a key is everything before its last "#".
std::string storeKey(std::string_view path, int64_t pixelSize);
// The path part of a store key; empty for a text that is not a key.
std::string_view storeKeyPath(std::string_view key);
// Whether key is storeKey(path, pixelSize), without making it.
bool isStoreKey(std::string_view key, std::string_view path, int64_t pixelSize);

} // namespace pmg

// When a picture was asked for, handed to the grid (read), queued for its texture and installed:
// seconds of pmg::now, kept only while the fill trace is on; -1 unknown.
struct GridRoadTimes {
  double asked = -1, handed = -1, queued = -1, installed = -1;
};

// What the grid knows of one texture name beside the texture store.
struct GridStoreEntry {
  bool uploaded = false; // the texture was made; false records a failed delivery
  bool stale = false;    // drawn, but newer pixels exist
  uint64_t lastUse = 0;  // useCounter at the last install or lookup
  uint64_t sequence = 0; // installSequence at the install
  std::string transform; // render state delivered with the pixels; empty when none
  bool hasTransform = false;
  GridRoadTimes road; // the fill trace's times of this texture's way in
};

// The store's index by key. It counts the entries it lets go, so that a lookup held from an
// earlier frame can tell its entry still stands (insertions move no entry).
class GridStore : public std::unordered_map<std::string, GridStoreEntry> {
  using Map = std::unordered_map<std::string, GridStoreEntry>;

public:
  GridStore() = default;
  GridStore(const GridStore&) = default;
  GridStore& operator=(const GridStore& other) {
    Map::operator=(other);
    ++erasures_;
    return *this;
  }
  iterator erase(iterator it) {
    ++erasures_;
    return Map::erase(it);
  }
  iterator erase(const_iterator it) {
    ++erasures_;
    return Map::erase(it);
  }
  size_type erase(const std::string& key) {
    const size_type n = Map::erase(key);
    if (n) ++erasures_;
    return n;
  }
  void clear() noexcept {
    ++erasures_;
    Map::clear();
  }
  void swap(GridStore& other) = delete;
  uint64_t erasures() const { return erasures_; }

private:
  uint64_t erasures_ = 0;
};

// A cell's last direct find: its own level, uploaded and current. It stands while neither the
// store nor the textures let an entry go since and the cell asks for the same key again.
struct GridTextureHit {
  GridStoreEntry* entry = nullptr;
  const std::string* key = nullptr; // the store's own key of the entry
  const nui::ImageStore::Entry* texture = nullptr;
  uint64_t storeErasures = 0, textureErasures = 0;
};

// One converted delivery waiting for its texture.
struct GridPendingUpload {
  std::string key;
  std::shared_ptr<const pmg::Pixels> pixels; // null: the conversion failed or no image came
  std::string transform;
  bool hasTransform = false;
  bool isCurrentState = false;
  GridRoadTimes road; // handed and queued, with the fill trace on
};
