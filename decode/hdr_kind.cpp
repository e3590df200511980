// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR kind of a source and its per-version memory.
#include "decode/hdr_kind.h"

#include "decode/colour_services.h"
#include "decode/gain_map_info.h"
#include "decode/media_facts.h"
#include "decode/source_variant.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/path.h"

namespace pm::decode {

HdrKind hdrKindOf(std::string_view path) {
  const std::string file(path);
  FileStamp stamp;
  // The stamp is read before the file is examined, so if the file changes meanwhile, the kind is
  // stored under the old stamp and the next call misses and works it out again.
  if (!fileStamp(file, stamp)) return kHdrKindNone;
  const std::string key = pm::path::key(file);
  auto& cache = HdrKindCache::shared();
  // A remembered kHdrKindNone is a hit too, since only an empty optional means unknown.
  if (auto kind = cache.lookup(key, stamp)) return *kind;
  const HdrKind kind = computeHdrKind(file);
  cache.remember(key, stamp, kind);
  return kind;
}

HdrKind computeHdrKind(std::string_view path) {
  const std::string file(path);
  // Audio counts as media here, so it is sorted out before the media facts are read; facts that
  // cannot be had give kHdrKindNone.
  if (pm::filetypes::isMediaFile(file)) {
    if (pm::filetypes::isAudioFile(file)) return kHdrKindNone;
    const auto facts = mediaFacts(file, nullptr);
    return facts && facts->hdr ? kHdrKindHdr : kHdrKindNone;
  }
  pm::model::ImageMetadataRecord properties;
  if (!vxlib::imageio::readProperties(file, properties, nullptr) || properties.imageCount < 1)
    return kHdrKindNone;
  return classifyImageHdrKind(properties, file);
}

HdrKind classifyImageHdrKind(const pm::model::ImageMetadataRecord& properties, std::string_view path) {
  const std::string file(path);
  const auto description = colour::describeImageColor(properties, file);
  if (!description) return kHdrKindNone;
  if (properties.isFloat || description->floatingPoint || description->hdrTransfer) return kHdrKindHdr;
  // An empty colour model passes as RGB.
  const bool rgb = properties.colorModel.empty() || properties.colorModel == "RGB";
  const std::string& type = properties.typeIdentifier;
  const bool gainMapType = type == "public.jpeg" || type == "public.heic" || type == "public.heif";
  // The file is opened only after the cheap tests pass. readGainMapInfo goes by the path's
  // extension, so JPEG data named .png gets past the type test but finds no gain map.
  if (properties.depth <= 8 && rgb && gainMapType && readGainMapInfo(file, nullptr)) return kHdrKindGainMap;
  return description->wideGamut ? kHdrKindWideGamut : kHdrKindNone;
}

std::optional<std::string> hdrSourceTag(std::string_view path) {
  return sourceVariantText(path);
}

HdrKindCache& HdrKindCache::shared() {
  // Without a destructor run at exit, threads still working then can use it.
  static HdrKindCache* cache = new HdrKindCache; // lives to the end of the process
  return *cache;
}

std::optional<HdrKind> HdrKindCache::lookup(const std::string& key, const FileStamp& stamp) const {
  std::lock_guard lock(mutex_);
  const auto it = entries_.find(key);
  // An outdated entry stays until remember overwrites it.
  if (it == entries_.end() || !(it->second.stamp == stamp)) return std::nullopt;
  return it->second.kind;
}

void HdrKindCache::remember(const std::string& key, const FileStamp& stamp, HdrKind kind) {
  std::lock_guard lock(mutex_);
  // The test precedes the insertion, so the map can hold 200001 entries; the next call, even for a
  // known key, empties it and leaves one.
  if (entries_.size() > kMaxEntries) entries_.clear();
  entries_[key] = Entry{stamp, kind};
}

size_t HdrKindCache::size() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

void HdrKindCache::clearForTesting() {
  std::lock_guard lock(mutex_);
  entries_.clear();
}

} // namespace pm::decode
