// SPDX-License-Identifier: GPL-3.0-or-later
// Textures by name for one context: a byte estimate, use marks per frame and least recently
// used eviction at frame ends. UI thread only.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

struct NVGcontext;

namespace nui {

// The renderer's image flag that makes a half-float (8 bytes a pixel) texture.
constexpr int kImageHalfFloat = 256;

class ImageStore {
public:
  struct Entry {
    int image = 0;
    int width = 0, height = 0;
    uint64_t bytes = 0;
    uint64_t lastUsedFrame = 0;
    bool hdr = false;
    bool levels = true; // the texture has its smaller levels
  };

  // Entries are let go through the methods below, which count them in `erasures`.
  std::map<std::string, Entry> entries;
  uint64_t bytes = 0;
  uint64_t budget = 402653184; // 384 MiB
  uint64_t frame = 1;
  uint64_t lastHdrFrame = 0;
  // While set, every entry find() hands out is noted here (name and image): what a recorded
  // picture draws, so that drawing it again can keep those textures in use.
  std::vector<std::pair<std::string, int>>* noted = nullptr;

  // Four bytes a pixel plus a third for mipmaps; twice that for half-float.
  static uint64_t estimate(int width, int height, bool hdr);

  // Pixels are premultiplied RGBA, 4 bytes a pixel (8 for hdr), copied before returning.
  // levels: for 8-bit pixels, the mipmap levels below them already made (vg::mip::byteLevelsBelow),
  // so that only their uploads are done here; null or unfit ones are made from the pixels.
  void put(NVGcontext* vg, const std::string& name, const void* pixels, int width, int height, bool hdr,
           const std::vector<std::vector<uint8_t>>* levels = nullptr);
  // Takes a texture made elsewhere (an upload in slices) under name, in place of any entry so
  // named; the store deletes it like its own. `levels`: whether it was made with smaller levels.
  void adopt(NVGcontext* vg, const std::string& name, int image, int width, int height, bool hdr,
             bool levels = true);
  // Lets go of the entry under name and hands its texture to the caller, who deletes or reuses it;
  // none when there is no such entry.
  std::optional<Entry> take(const std::string& name);
  const Entry* find(const std::string& name);
  // find's answer for an entry it gave before under this name, while `erasures` has not moved
  // since (the entry is still the one named so): marks it used as find does, without the search.
  const Entry* findAgain(const std::string& name, const Entry* entry);
  // Entries let go so far (removed, replaced, evicted or cleared): an entry held from a find
  // stands while this is unchanged.
  uint64_t erasures = 0;
  void remove(NVGcontext* vg, const std::string& name);
  void clear(NVGcontext* vg);
  void keysWithPrefix(const std::string& prefix, std::vector<std::string>& out) const;
  void evict(NVGcontext* vg, std::vector<std::string>& out);
};

} // namespace nui
