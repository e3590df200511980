// SPDX-License-Identifier: GPL-3.0-or-later
// Textures by name with least recently used eviction.
#include "nui/image_store.h"

#include "win/stage/vg/vg.h"

namespace nui {

// Widened to 64 bits before multiplying and divided last, so little is lost to rounding: 300 x 200
// gives 320000 bytes, or 640000 for hdr.
uint64_t ImageStore::estimate(int width, int height, bool hdr) {
  return (uint64_t(hdr) + 1) * uint64_t(width) * uint64_t(height) * 16 / 3;
}

// Unusable arguments return before anything is removed, so an entry already under the name
// survives them.
void ImageStore::put(NVGcontext* vg, const std::string& name, const void* pixels, int width, int height,
                     bool hdr, const std::vector<std::vector<uint8_t>>* levels) {
  if (!vg || !pixels || width <= 0 || height <= 0) return;
  // The old texture goes before the new one is made, so a failed creation cannot leave outdated
  // pixels under the name.
  remove(vg, name);
  int flags = NVG_IMAGE_GENERATE_MIPMAPS | NVG_IMAGE_PREMULTIPLIED;
  const auto* bytes = static_cast<const unsigned char*>(pixels);
  int image = hdr      ? nvgCreateImageRGBA16F(vg, width, height, flags, pixels)
              : levels ? nvgCreateImageRGBAWithLevels(vg, width, height, flags, bytes, *levels)
                       : nvgCreateImageRGBA(vg, width, height, flags, bytes);
  if (image <= 0) return; // the name stays absent; callers may ask again
  adopt(vg, name, image, width, height, hdr);
}

// A refused image stays the caller's. The image must not be the one already stored under name,
// since remove deletes that first.
void ImageStore::adopt(NVGcontext* vg, const std::string& name, int image, int width, int height, bool hdr,
                       bool levels) {
  if (!vg || image <= 0) return;
  remove(vg, name);
  Entry e;
  e.image = image;
  e.width = width;
  e.height = height;
  e.bytes = estimate(width, height, hdr);
  // Counts as used now, so evict cannot drop it within the same frame.
  e.lastUsedFrame = frame;
  e.hdr = hdr;
  e.levels = levels;
  entries[name] = e;
  bytes += e.bytes;
}

std::optional<ImageStore::Entry> ImageStore::take(const std::string& name) {
  auto it = entries.find(name);
  if (it == entries.end()) return std::nullopt;
  // Copied out because erase destroys the map's own entry.
  const Entry e = it->second;
  bytes -= e.bytes;
  entries.erase(it);
  ++erasures;
  return e;
}

const ImageStore::Entry* ImageStore::find(const std::string& name) {
  auto it = entries.find(name);
  if (it == entries.end()) return nullptr;
  return findAgain(name, &it->second);
}

const ImageStore::Entry* ImageStore::findAgain(const std::string& name, const Entry* entry) {
  Entry& e = const_cast<Entry&>(*entry); // one of this store's own entries
  e.lastUsedFrame = frame;
  if (e.hdr) lastHdrFrame = frame;
  if (noted) noted->emplace_back(name, e.image);
  return entry;
}

void ImageStore::remove(NVGcontext* vg, const std::string& name) {
  // Without a context the entry still leaves the map, but its texture is not deleted.
  if (const std::optional<Entry> e = take(name); e && vg) nvgDeleteImage(vg, e->image);
}

void ImageStore::clear(NVGcontext* vg) {
  if (vg)
    for (auto& [name, e] : entries) nvgDeleteImage(vg, e.image);
  // One step covers the whole clear: holders of an entry only compare the counter for change.
  if (!entries.empty()) ++erasures;
  entries.clear();
  bytes = 0;
}

void ImageStore::keysWithPrefix(const std::string& prefix, std::vector<std::string>& out) const {
  // The map is sorted, so names sharing a prefix lie side by side and the first mismatch ends the
  // search.
  for (auto it = entries.lower_bound(prefix); it != entries.end(); ++it) {
    if (it->first.compare(0, prefix.size(), prefix) != 0) break;
    out.push_back(it->first);
  }
}

void ImageStore::evict(NVGcontext* vg, std::vector<std::string>& out) {
  // Each round scans for the oldest mark; on a tie the first name in order goes. Evicted names are
  // appended to out.
  while (bytes > budget) {
    auto victim = entries.end();
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (it->second.lastUsedFrame >= frame) continue; // drawn in this frame: kept even over budget
      if (victim == entries.end() || it->second.lastUsedFrame < victim->second.lastUsedFrame) victim = it;
    }
    if (victim == entries.end()) return;
    if (vg) nvgDeleteImage(vg, victim->second.image);
    bytes -= victim->second.bytes;
    out.push_back(victim->first);
    entries.erase(victim);
    ++erasures;
  }
}

} // namespace nui
