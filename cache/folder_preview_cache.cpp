// SPDX-License-Identifier: GPL-3.0-or-later
// The folder preview cache's requests, memory, icon files and failure rules.
#include "cache/folder_preview_cache_impl.h"

#include "cache/governor.h"
#include "cache/post_or_run.h"
#include "cache/remove_file.h"
#include "decode/pixel_view.h"
#include "decode/preview_codec.h"
#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "platform/system_error.h"
#include "platform/volume.h"

#include <chrono>
#include <filesystem>
#include <system_error>
#include <utility>

namespace pm::cache {

namespace folder_preview_detail {

// The stored names carry this version; files named otherwise are never read.
constexpr const char* kFileVersion = "-v3";
// A signature line is two decimal numbers; anything longer is not ours.
constexpr uint64_t kSignatureFileLimit = 256;

} // namespace folder_preview_detail

// The stored and the fresh signature are compared as whole text, so both sides must come from
// here: 12 entries with signature 987 give "12 987". With a changed format the stored signatures
// no longer match, and their icons are composed again.
std::string signatureText(const FolderSignature& signature) {
  return std::to_string(signature.entryCount) + " " + std::to_string(signature.signature);
}

// ---- Waiter

void FolderPreviewCache::Impl::Waiter::deliver(Icon image) {
  {
    std::lock_guard lock(mutex_);
    image_ = std::move(image);
    done_ = true;
  }
  // Notified after the lock is released, so the woken thread does not run straight into a held
  // mutex.
  delivered_.notify_all();
}

// Polls rather than waiting once, because only deliver signals the condition variable and a
// stopping queue does not. Callers pass the queue they run on, so its stop ends their wait. True
// means an answer came, which may still be a null image.
bool FolderPreviewCache::Impl::Waiter::wait(DelayedTaskQueue& queue, double seconds) {
  const auto start = std::chrono::steady_clock::now();
  std::unique_lock lock(mutex_);
  while (!done_) {
    if (queue.isStopping()) return false;
    // Time is measured from the start, so early wakeups cannot stretch the limit: 0.6 seconds give
    // slices of 0.25, 0.25 and about 0.1.
    const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (waited >= seconds) return false;
    // Short slices: a stop of the queue is seen within a quarter second.
    const double slice = std::min(0.25, seconds - waited);
    delivered_.wait_for(lock, std::chrono::duration<double>(slice));
  }
  return true;
}

FolderPreviewCache::Icon FolderPreviewCache::Impl::Waiter::image() {
  std::lock_guard lock(mutex_);
  return image_;
}

// ---- Construction

FolderPreviewCache::Impl::Impl(Config configuration) : config(std::move(configuration)) {
  codec = config.codec ? config.codec : pm::decode::pngCodec();
  governor = config.governor ? config.governor : &Governor::shared();
}

FolderPreviewCache::Impl::~Impl() {
  shutdown();
}

// Walk and refresh jobs feed the request queue through getPreview, so they stop first. A walk or
// composition blocked in Waiter::wait notices the stop by itself. The queues must be stopped
// before any other member goes, since their jobs use a plain this.
void FolderPreviewCache::Impl::shutdown() {
  crawlQueue.stop();
  refreshQueue.stop();
  generateQueue.stop();
  requestQueue.stop();
}

FolderPreviewCache::FolderPreviewCache(Config config) : impl_(std::make_shared<Impl>(std::move(config))) {
  if (!impl_->config.folder.empty()) {
    // A folder that cannot be created is no error here: icons are then still composed and kept in
    // memory, and a failing write is logged by writeComposite.
    std::error_code ignored;
    std::filesystem::create_directories(impl_->config.folder, ignored);
  }
}

FolderPreviewCache::~FolderPreviewCache() {
  // Join every worker here, so the last reference can never drop on one of them.
  impl_->shutdown();
}

std::string FolderPreviewCache::defaultFolder() {
  return pm::folders::cacheData("FolderPreviews");
}

void FolderPreviewCache::getPreview(std::string_view folder, bool prewarm, Callback callback) {
  impl_->getPreview(pm::path::normalized(folder), prewarm, std::move(callback));
}

bool FolderPreviewCache::isGivenUp(std::string_view folder) {
  return impl_->isGivenUp(pm::path::key(folder));
}

void FolderPreviewCache::clear() {
  impl_->clear();
}

void FolderPreviewCache::preGenerateTree(std::string_view root, int32_t maxDepth, int32_t maxCount) {
  impl_->preGenerateTree(pm::path::normalized(root), maxDepth, maxCount);
}

void FolderPreviewCache::stopCrawl() {
  impl_->stopCrawl();
}

void FolderPreviewCache::noteCacheInvalidated(std::string_view photo) {
  impl_->noteCacheInvalidated(std::string(photo));
}

// ---- Requests

void FolderPreviewCache::Impl::getPreview(const std::string& path, bool prewarm, Callback callback) {
  // Answers come from the cheapest source first: memory, then the given-up set, both on the
  // calling thread, then a queued job. The image is copied out under the lock and the callback
  // runs after it, so a callback may call the cache again.
  const std::string key = pm::path::key(path);
  Icon known;
  {
    std::lock_guard lock(stateMutex);
    if (auto found = images.find(key); found != images.end()) known = found->second;
  }
  if (known) {
    if (callback) callback(std::move(known));
    return;
  }
  if (isGivenUp(key)) {
    if (callback) callback(nullptr);
    return;
  }
  {
    std::lock_guard lock(waitersMutex);
    // An entry in waiters means a job for this key is under way. A joining request adds only its
    // callback; its prewarm flag has no effect, since the job carries the flag of the request that
    // created it.
    if (auto pending = waiters.find(key); pending != waiters.end()) {
      pending->second.push_back(std::move(callback));
      return;
    }
    waiters[key].push_back(std::move(callback));
  }
  requestQueue.post([this, path, key, prewarm] { requestJob(path, key, prewarm); });
}

bool FolderPreviewCache::Impl::isGivenUp(const std::string& key) {
  std::lock_guard lock(failureMutex);
  return givenUp.count(key) != 0;
}

void FolderPreviewCache::Impl::requestJob(const std::string& path, const std::string& key, bool prewarm) {
  if (prewarm && config.prewarmFolder) config.prewarmFolder(path);
  if (Icon icon = loadFromDisk(path)) {
    // No sources are known for an icon read from disk, hence the empty list; the retryable flag
    // plays no part when there is an image.
    finishComposite(path, key, std::move(icon), {}, true);
    return;
  }
  if (pm::platform::isSecondaryVolumeUnavailable(path)) {
    // Nothing is counted: the disk may come back.
    deliverToWaiters(key, nullptr);
    return;
  }
  // Composing can wait minutes for tiles, so it moves to its own queue and leaves the single
  // request worker free for icons that are already on disk.
  generateQueue.post([this, path, key] { generationJob(path, key); });
}

void FolderPreviewCache::Impl::generationJob(const std::string& path, const std::string& key) {
  double yielded = 0;
  // Counts nominal steps, not clock time: with the default 0.25 and 30 seconds, at most 120
  // pauses, after which the icon is composed even if foreground work goes on.
  while (yielded < config.timings.yieldLimit && governor->shouldYield()) {
    if (!generateQueue.sleepFor(config.timings.yieldStep)) return;
    yielded += config.timings.yieldStep;
  }
  // Taken before composing, so an entry added meanwhile makes the icon stale rather than lost.
  std::optional<FolderSignature> signature;
  if (timestampPolicy(path).trust == TimestampTrust::Untrusted) signature = folderSignature(path);
  Composite composite = generateCompositeIcon(path);
  // A stop cuts the tile waits short and may leave an icon with too few photos; returning here
  // keeps it off the disk.
  if (generateQueue.isStopping()) return;
  if (composite.image) writeComposite(*composite.image, path, signature);
  finishComposite(path, key, std::move(composite.image), std::move(composite.sources), composite.retryable);
}

void FolderPreviewCache::Impl::finishComposite(const std::string& path, const std::string& key, Icon image,
                                               std::vector<std::string> sources, bool retryable) {
  // Records the outcome before answering the waiters. While their entry exists, new requests join
  // it; once it is gone, they find the icon or the given-up mark. In the other order, a request
  // arriving in between would start a second job.
  if (image) {
    {
      std::lock_guard lock(stateMutex);
      // Empty sources come from a disk load and must not wipe the list recorded when the icon was
      // composed, which refreshComposites needs.
      if (!sources.empty()) sourcesByFolder[key] = std::move(sources);
      remember(key, path, image);
    }
    std::lock_guard lock(failureMutex);
    // A success resets the count, so only failures without a success in between add up to the
    // limit.
    failureCounts.erase(key);
  } else if (retryable) {
    int32_t count = 0;
    {
      std::lock_guard lock(failureMutex);
      // Nothing is retried here; the next request for the folder makes the next attempt. With a
      // limit of 3, the third failure marks the key, and later requests get null at once.
      count = ++failureCounts[key];
      if (count >= kFolderPreviewFailureLimit) givenUp.insert(key);
    }
    if (count == kFolderPreviewFailureLimit)
      pm::log::writef("folderpreview", "FOLDER PREVIEW: giving up on %s after %d failed composites",
                      pm::path::lastComponent(path).c_str(), count);
  } else {
    std::lock_guard lock(failureMutex);
    // A folder without a photo is given up at the first attempt, as trying again would find the
    // same until clear.
    givenUp.insert(key);
  }
  deliverToWaiters(key, std::move(image));
}

// Eviction goes by first insertion, not by last use: replacing a known key keeps its place in
// imageOrder. At 100 icons, a new key first drops the oldest, leaving 99, and then makes 100
// again. Paths and source lists of dropped icons stay, so a changed photo can still delete their
// files.
void FolderPreviewCache::Impl::remember(const std::string& key, const std::string& path, Icon image) {
  if (images.find(key) == images.end()) {
    while (images.size() >= kFolderPreviewMemoryLimit && !imageOrder.empty()) {
      images.erase(imageOrder.front());
      imageOrder.pop_front();
    }
    imageOrder.push_back(key);
  }
  images[key] = std::move(image);
  pathsByKey[key] = path;
}

void FolderPreviewCache::Impl::deliverToWaiters(const std::string& key, Icon image) {
  std::vector<Callback> callbacks;
  {
    std::lock_guard lock(waitersMutex);
    if (auto found = waiters.find(key); found != waiters.end()) {
      // Taking the list out ends the pending state of the key and lets the callbacks run without
      // the lock; one that asks for the same folder again would otherwise deadlock.
      callbacks = std::move(found->second);
      waiters.erase(found);
    }
  }
  if (callbacks.empty()) return;
  pm::model::postOrRun(config.post, [callbacks = std::move(callbacks), image = std::move(image)] {
    for (const auto& callback : callbacks)
      if (callback) callback(image);
  });
}

void FolderPreviewCache::Impl::clear() {
  {
    std::lock_guard lock(stateMutex);
    images.clear();
    imageOrder.clear();
    sourcesByFolder.clear();
    pathsByKey.clear();
  }
  {
    std::lock_guard lock(failureMutex);
    givenUp.clear();
    failureCounts.clear();
  }
  if (config.folder.empty()) return;
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(config.folder, entries)) return;
  // Goes by entry type and not by name, so files of other versions or codecs and leftover
  // temporary files are deleted too, while subfolders and links stay.
  for (const auto& entry : entries)
    if (!entry.isDirectory && !entry.isLink) removeFileQuietly(pm::path::join(config.folder, entry.name));
}

// ---- Files

std::string FolderPreviewCache::Impl::fileBase(const std::string& path) const {
  return pm::path::join(config.folder, pm::path::keyDigest(path) + folder_preview_detail::kFileVersion);
}

std::string FolderPreviewCache::Impl::iconPath(const std::string& path) const {
  return fileBase(path) + "." + codec->extension();
}

std::string FolderPreviewCache::Impl::signaturePath(const std::string& path) const {
  return fileBase(path) + ".sig";
}

// Null means "compose it anew", whether the file is missing, stale or unreadable. Staleness is
// judged by the name signature where folder times are untrusted, and otherwise by comparing times.
FolderPreviewCache::Icon FolderPreviewCache::Impl::loadFromDisk(const std::string& path) {
  if (config.folder.empty()) return nullptr;
  const std::string icon = iconPath(path);
  const auto iconFacts = pm::platform::fileFacts(icon);
  if (!iconFacts || iconFacts->isDirectory) return nullptr;
  // A disk that is gone cannot be checked: its stored icon is the best there is.
  if (!pm::platform::isSecondaryVolumeUnavailable(path)) {
    if (timestampPolicy(path).trust == TimestampTrust::Untrusted) {
      const FolderSignature signature = folderSignature(path);
      // Without a valid current signature there is nothing to compare, and the stored icon is
      // used. With one, a missing or differing ".sig" file rejects the icon.
      if (signature.valid) {
        std::string stored;
        if (!pm::readInputFile(signaturePath(path), stored, nullptr,
                               folder_preview_detail::kSignatureFileLimit))
          return nullptr;
        // The file ends in a line break that signatureText does not produce: "12 987\n" is cut to
        // "12 987" before the comparison.
        stored = stored.substr(0, stored.find('\n'));
        if (stored != signatureText(signature)) return nullptr;
      }
    } else if (const auto folderFacts = pm::platform::fileFacts(path)) {
      // Equal times count as fresh: for a folder time of 2000, an icon of 1999 is rejected and one
      // of 2000 kept.
      if (iconFacts->mtimeNs < folderFacts->mtimeNs) return nullptr;
    }
  }
  vxlib::imageio::Image image;
  if (!codec->readFile(icon, image) || image.width <= 0 || image.height <= 0 || image.pixels.empty())
    return nullptr;
  return std::make_shared<const vxlib::imageio::Image>(std::move(image));
}

void FolderPreviewCache::Impl::writeComposite(const vxlib::imageio::Image& image, const std::string& path,
                                              const std::optional<FolderSignature>& signature) {
  if (config.folder.empty()) return;
  const std::string base = fileBase(path);
  // Written beside the final name, so the rename stays within one folder and loadFromDisk never
  // sees a half-written icon under the name it reads.
  const std::string temporary = base + ".writing." + codec->extension();
  const std::string final = base + "." + codec->extension();
  pm::decode::PreviewCodecOptions options;
  options.quality = 0.85;
  options.matteRed = options.matteGreen = options.matteBlue = 36;
  options.iccProfile.clear();
  options.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  std::string error;
  if (!codec->writeFile(temporary, pm::decode::pixelViewOf(image), options, &error)) {
    pm::log::write("folderpreview", "cannot write " + temporary + ": " + error);
    removeFileQuietly(temporary);
    return;
  }
  if (const auto moved = pm::renameOver(temporary, final); !moved) {
    pm::log::write("folderpreview",
                   "cannot move the composite into place: " + pm::platform::errnoText(moved.errorNumber));
    removeFileQuietly(temporary);
    return;
  }
  // The signature follows the icon, so a failed icon write leaves the old pair untouched. Without
  // a valid signature the old file is removed, so that it cannot vouch for an icon it was not made
  // with.
  if (signature && signature->valid)
    (void)pm::atomicWriteFile(signaturePath(path), signatureText(*signature) + "\n");
  else
    removeFileQuietly(signaturePath(path));
}

} // namespace pm::cache
