// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite thumbnail store: its public operations, its memory, its files and its notices.
#include "cache/favorite_thumbnail_store.h"

#include "cache/background_stand_ins.h"
#include "cache/favorite_thumbnail_store_impl.h"
#include "cache/file_status_cache.h"
#include "cache/name_hash.h"
#include "cache/remove_file.h"
#include "decode/pixel_view.h"
#include "decode/preview_codec.h"
#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"

#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pm::cache {

namespace favorite_store_detail {

// An index file is a few dozen bytes; anything much larger is not ours.
constexpr uint64_t kMaxIndexFileBytes = 1 << 20;

// Sixteen digits and the terminator fill the 17 bytes. Zero padding keeps the width fixed: 0x1f
// becomes "000000000000001f".
std::string hexName(uint64_t hash) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, hash);
  return text;
}

} // namespace favorite_store_detail

// Both defaults are settled here, so the other methods use codec and fileStatus without a null
// test. Neither object is owned.
FavoriteThumbnailStore::Impl::Impl(Config configIn) : config(std::move(configIn)) {
  codec = config.codec ? config.codec : pm::decode::pngCodec();
  fileStatus = config.fileStatus ? config.fileStatus : &FileStatusCache::shared();
}

// Tasks on both queues capture a bare pointer to this object, so the queues have to be stopped
// while the members those tasks use still exist.
FavoriteThumbnailStore::Impl::~Impl() {
  ioQueue.stop();
  workQueue.stop();
}

double FavoriteThumbnailStore::Impl::steadyNow() const {
  return config.clock ? config.clock() : monotonicSeconds();
}

double FavoriteThumbnailStore::Impl::wallNow() const {
  return config.wallClock ? config.wallClock() : pm::time::now();
}

std::string FavoriteThumbnailStore::Impl::basePath(const std::string& key) const {
  if (config.folder.empty()) return {};
  return pm::path::join(config.folder, favorite_store_detail::hexName(nameHash(key)));
}

// The extension comes from the codec in use, so a store set up with a codec of another extension
// looks for a different image file, while the index keeps its name.
std::string FavoriteThumbnailStore::Impl::previewFilePath(const std::string& key) const {
  std::string base = basePath(key);
  if (base.empty()) return {};
  return base + "." + codec->extension();
}

// Without Config::post the listener runs on the thread that made the change: workQueue after a
// refresh or forget, ioQueue after a load from disk. With it, the posted call holds a weak
// reference and is dropped if the store has gone by then.
void FavoriteThumbnailStore::Impl::notifyChanged(const std::string& path) {
  if (!config.onChanged) return;
  if (!config.post) {
    // Called from the store's own code, so the store is alive for the whole call.
    config.onChanged(path);
    return;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  config.post([weak, path] {
    if (auto self = weak.lock()) self->config.onChanged(path);
  });
}

// The order matters. Memory is updated first, so a listener that asks previewFor sees the new
// preview, and the lock is released before the notice, since previewFor takes the same mutex. The
// files are written later on ioQueue, so the listener must not expect them yet; onPersisted
// reports the image file.
void FavoriteThumbnailStore::Impl::commit(const FavoritePreview& preview, const std::string& key,
                                          const std::string& path) {
  {
    std::lock_guard lock(previewsMutex);
    previews[key] = preview;
  }
  notifyChanged(path);
  persist(preview, key, path);
}

void FavoriteThumbnailStore::Impl::persist(const FavoritePreview& preview, const std::string& key,
                                           const std::string& path) {
  if (config.folder.empty()) return;
  ioQueue.post([this, preview, key, path] { writeFiles(preview, key, path); });
}

// The index is written before the image, and a failed index is logged without stopping the image.
// The two files are replaced separately, not as one step.
void FavoriteThumbnailStore::Impl::writeFiles(const FavoritePreview& preview, const std::string& key,
                                              const std::string& path) {
  std::error_code ignored;
  std::filesystem::create_directories(config.folder, ignored);

  const std::string base = basePath(key);
  vxjson::JsonValue index = vxjson::JsonValue::object();
  index.set("path", vxjson::JsonValue::fromString(path));
  index.set("count", vxjson::JsonValue::fromNumber(static_cast<double>(preview.count)));
  index.set("bytes", vxjson::JsonValue::fromNumber(static_cast<double>(preview.bytes)));
  pm::AtomicWriteOptions indexOptions;
  indexOptions.tempSuffix = ".writing";
  const std::string indexPath = base + ".json";
  if (auto written = pm::atomicWriteFile(indexPath, vxjson::serialize(index, false), indexOptions); !written)
    pm::log::write("favorites", "cannot write " + indexPath + ": " + written.error);

  const std::string final = previewFilePath(key);
  // An image left from an earlier preview would come back at the next launch beside the new
  // counts, so it is removed. onPersisted is not called in this case.
  if (!preview.image) {
    removeFileQuietly(final);
    return;
  }
  // The image is encoded under a temporary name in the same folder and then renamed over the final
  // one. A failed encode or rename leaves the previous image in place, and the temporary file is
  // removed.
  const std::string tmp = base + ".writing." + codec->extension();
  pm::decode::PreviewCodecOptions options;
  options.quality = 0.85;
  options.iccProfile.clear();
  options.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  options.matteRed = options.matteGreen = options.matteBlue = 36;
  std::string error;
  bool ok = codec->writeFile(tmp, pm::decode::pixelViewOf(*preview.image), options, &error);
  if (!ok) pm::log::write("favorites", "cannot write " + tmp + ": " + error);
  if (ok) ok = static_cast<bool>(pm::renameOver(tmp, final));
  if (!ok) {
    removeFileQuietly(tmp);
    return;
  }
  if (config.onPersisted) config.onPersisted(path);
}

// Fills only `previews`, never `states`, which belong to workQueue. A favourite known from disk
// alone therefore has no old state, and its first refresh is a full look. A favourite whose index
// cannot be read or parsed is skipped, and the rest go on.
void FavoriteThumbnailStore::Impl::loadPersistedOnQueue(const std::vector<std::string>& paths) {
  for (const std::string& original : paths) {
    const std::string p = pm::path::normalized(original);
    const std::string key = pm::path::key(p);
    std::string text;
    if (!pm::readInputFile(basePath(key) + ".json", text, nullptr, favorite_store_detail::kMaxIndexFileBytes))
      continue;
    vxjson::JsonValue root;
    if (!vxjson::parse(text, &root) || root.kind != vxjson::JsonValue::Kind::Object) continue;
    // A numeric count is what makes an index acceptable. A missing byte total merely reads as 0.
    const vxjson::JsonValue* count = root.find("count");
    if (!count || count->kind != vxjson::JsonValue::Kind::Number) continue;
    FavoritePreview preview;
    preview.count = root.getInteger("count", 0);
    preview.bytes = root.getInteger("bytes", 0);

    auto image = std::make_shared<vxlib::imageio::Image>();
    // An image that is absent, unreadable or empty does not reject the entry: the counts are still
    // shown, with a null image.
    if (codec->readFile(previewFilePath(key), *image, nullptr) && image->width > 0 && image->height > 0 &&
        !image->pixels.empty())
      preview.image = std::move(image);

    bool inserted = false;
    {
      std::lock_guard lock(previewsMutex);
      // emplace does not overwrite, so a preview that a refresh committed in the meantime wins
      // over the older one from disk, and no notice is sent for it.
      inserted = previews.emplace(key, std::move(preview)).second;
    }
    if (inserted) notifyChanged(p);
  }
}

FavoriteThumbnailStore::FavoriteThumbnailStore(Config config)
    : impl_(std::make_shared<Impl>(std::move(config))) {}

std::string FavoriteThumbnailStore::defaultFolder() {
  return pm::folders::roamingData("FavoritePreviews");
}

void FavoriteThumbnailStore::loadPersisted(const std::vector<std::string>& paths) {
  // With no folder basePath is empty and the index name would shrink to ".json", so nothing is
  // queued.
  if (impl_->config.folder.empty()) return;
  Impl* impl = impl_.get();
  impl->ioQueue.post([impl, paths] { impl->loadPersistedOnQueue(paths); });
}

void FavoriteThumbnailStore::refresh(std::string_view path, bool force) {
  Impl* impl = impl_.get();
  // The path is normalized into a string of its own before queueing, because the view may not
  // outlive this call.
  impl->postWork([impl, p = pm::path::normalized(path), force] { impl->refreshOnQueue(p, force); });
}

void FavoriteThumbnailStore::refreshEach(const std::vector<std::string>& paths, bool force) {
  for (const std::string& path : paths) refresh(path, force);
}

// Runs on workQueue because `states` may be touched only there. Erasing the state as well as the
// preview makes the next refresh start afresh, without the interval or modification-time
// shortcuts. The listener is told even when nothing was stored.
void FavoriteThumbnailStore::forget(std::string_view path) {
  Impl* impl = impl_.get();
  impl->postWork([impl, p = pm::path::normalized(path)] {
    const std::string key = pm::path::key(p);
    impl->states.erase(key);
    {
      std::lock_guard lock(impl->previewsMutex);
      impl->previews.erase(key);
    }
    impl->notifyChanged(p);
  });
}

void FavoriteThumbnailStore::noteCacheInvalidated(std::string_view photoPath) {
  impl_->noteCacheInvalidated(photoPath);
}

// Returns a copy that shares the image, so the caller's pixels stay valid after the preview is
// replaced or forgotten. None means nothing is known of the favourite, which differs from a known
// one with a null image and a count of 0.
std::optional<FavoritePreview> FavoriteThumbnailStore::previewFor(std::string_view path) const {
  const std::string key = pm::path::key(pm::path::normalized(path));
  std::lock_guard lock(impl_->previewsMutex);
  auto found = impl_->previews.find(key);
  if (found == impl_->previews.end()) return std::nullopt;
  return found->second;
}

// Null covers both an unknown favourite and a known one without an image; previewFor tells them
// apart.
std::shared_ptr<const vxlib::imageio::Image>
FavoriteThumbnailStore::previewImageFor(std::string_view path) const {
  auto preview = previewFor(path);
  return preview ? preview->image : nullptr;
}

std::optional<int64_t> FavoriteThumbnailStore::countFor(std::string_view path) const {
  auto preview = previewFor(path);
  if (!preview) return std::nullopt;
  return preview->count;
}

std::optional<int64_t> FavoriteThumbnailStore::bytesFor(std::string_view path) const {
  auto preview = previewFor(path);
  if (!preview) return std::nullopt;
  return preview->bytes;
}

std::string FavoriteThumbnailStore::previewFilePathFor(std::string_view path) const {
  return impl_->previewFilePath(pm::path::key(pm::path::normalized(path)));
}

} // namespace pm::cache
