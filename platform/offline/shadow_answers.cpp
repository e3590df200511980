// SPDX-License-Identifier: GPL-3.0-or-later
// What the thumbnail cache and the orientation service are told about photos whose disk is
// away: the recorded identity, the transform state of a recipe the cache holds, the recorded
// orientation. Every answer is empty for a photo on a connected disk.
#include "platform/offline/shadow_impl.h"

#include "foundation/path.h"

namespace pm::offline {

// Memo entries kept before the memo is emptied whole.
constexpr size_t kTransformMemoLimit = 20000;
// Photos remembered as already reported without an orientation.
constexpr size_t kOrientationWarnedLimit = 4096;

namespace shadow_answers_detail {
// Set while transformFor asks the cache, whose own hooks then must not come back here.
thread_local bool askingCache = false;
} // namespace shadow_answers_detail

std::optional<ThumbnailCache::SourceIdentity> OfflineDiskShadow::sourceIdentityOf(const std::string& photo) {
  const auto file = impl_->lookupFile(photo);
  if (!file) return std::nullopt;
  return ThumbnailCache::SourceIdentity{file->mtime, file->size};
}

std::optional<OfflineDiskShadow::Impl::TransformEntry>
OfflineDiskShadow::Impl::transformFor(const std::string& photo) {
  ThumbnailCache* thumbnails = cache.load();
  if (!thumbnails) return std::nullopt;
  const std::string key = pm::path::key(photo);
  {
    std::lock_guard lock(mutex);
    if (auto it = transformMemo.find(key); it != transformMemo.end()) return it->second;
  }
  shadow_answers_detail::askingCache = true;
  const XMPTransformState current = thumbnails->currentTransformState(photo);
  shadow_answers_detail::askingCache = false;
  const std::vector<ThumbnailCache::CachedRecipe> held = thumbnails->cachedTransformStates(photo);
  const ThumbnailCache::CachedRecipe* chosen = nullptr;
  for (const auto& recipe : held) {
    if (recipe.state == current) {
      chosen = &recipe;
      break;
    }
  }
  if (!chosen && current.carriesTransform()) {
    for (const auto& recipe : held) {
      if (recipe.state.carriesTransform()) {
        chosen = &recipe;
        break;
      }
    }
  }
  if (!chosen && !held.empty()) chosen = &held.front();
  TransformEntry entry;
  if (chosen) {
    entry.state = chosen->state;
    entry.suffix = chosen->suffix;
  } else {
    entry.state = current;
  }
  std::lock_guard lock(mutex);
  if (transformMemo.size() > kTransformMemoLimit) transformMemo.clear();
  transformMemo[key] = entry;
  return entry;
}

std::optional<XMPTransformState> OfflineDiskShadow::transformStateOf(const std::string& photo) {
  if (shadow_answers_detail::askingCache || !isShadowed(photo)) return std::nullopt;
  const auto entry = impl_->transformFor(photo);
  if (!entry) return std::nullopt;
  return entry->state;
}

std::optional<std::string> OfflineDiskShadow::containerNameOf(const std::string& photo) {
  if (shadow_answers_detail::askingCache || !isShadowed(photo)) return std::nullopt;
  const auto entry = impl_->transformFor(photo);
  if (!entry) return std::nullopt;
  return entry->suffix;
}

std::optional<pm::xmp::XMPOrientation> OfflineDiskShadow::orientationOf(const std::string& photo) {
  if (!isShadowed(photo)) return std::nullopt;
  const auto file = impl_->lookupFile(photo);
  if (!file) return std::nullopt;
  if (file->exifOrientation) return orientationOfExif(*file->exifOrientation);
  bool first = false;
  {
    std::lock_guard lock(impl_->mutex);
    if (impl_->orientationWarned.size() > kOrientationWarnedLimit) impl_->orientationWarned.clear();
    first = impl_->orientationWarned.insert(pm::path::key(photo)).second;
  }
  if (first)
    shadowLog(file->name +
              ": the file's EXIF orientation is not in the shadow: the rotation is computed as if it were 1");
  return std::nullopt;
}

} // namespace pm::offline
