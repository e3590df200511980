// SPDX-License-Identifier: GPL-3.0-or-later
// Pages of PDF-family documents: page counts remembered per file version, pages rendered and kept
// as page levels beside the ordinary levels (which are page 1), and the next pages of the
// document being viewed warmed on the lowest-priority queue.
#include "cache/document_pages.h"

#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "decode/document_pages.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pm::cache {

namespace document_pages_detail {

// The memo is emptied whole past this many documents.
constexpr size_t kPageCountMemoLimit = 256;

// Page 3 gives "metadata_p3.json". The name holds no level size, so one metadata file speaks for
// all the levels of its page, and page 1 maps to plain "metadata.json".
std::string pageMetadataName(int page) {
  return "metadata" + pageSuffix(page) + ".json";
}

} // namespace document_pages_detail

std::string pageSuffix(int32_t page) {
  if (page <= 1) return {};
  return "_p" + std::to_string(page);
}

// The memo key joins the path key, the modification time and the byte size, so a file that is
// edited gets a new key and is counted again. The old entry stays behind until the memo is
// emptied. Other kinds of file answer 1 without touching the memo.
int32_t MultiResolutionCache::Impl::pageCount(const std::string& path) {
  if (!pm::filetypes::isPdfFamilyDocument(path)) return 1;
  const std::optional<SourceIdentity> identity = sourceIdentity(path);
  char time[64];
  std::snprintf(time, sizeof time, "%f", identity ? identity->modificationTime : 0.0);
  const std::string key =
      pm::path::key(path) + "|" + time + "|" + std::to_string(identity ? identity->byteSize : 0);
  {
    std::lock_guard lock(pageCountMutex);
    if (auto it = pageCountMemo.find(key); it != pageCountMemo.end()) return it->second;
  }
  // Counting runs with the lock released, so a slow document does not hold up other callers. Two
  // threads may then count the same file, and both store under the same key. A count of 0 or less
  // becomes 1.
  const int32_t count = std::max<int32_t>(pm::decode::documentPageCount(path), 1);
  std::lock_guard lock(pageCountMutex);
  // The size is tested before the insertion: at 256 entries the new one still goes in as number
  // 257, and the next count empties the memo and starts again at one.
  if (pageCountMemo.size() > document_pages_detail::kPageCountMemoLimit) pageCountMemo.clear();
  pageCountMemo[key] = count;
  return count;
}

// Answers without decoding pixels. The level file has to exist, and the page's metadata has to
// agree with the source on time, byte size and format version; metadata that carries no byte size
// is never current.
bool MultiResolutionCache::Impl::isPageLevelCurrent(const std::string& path, int page, int level) {
  const std::string entry = entryFolder(path);
  if (findLevelFile(entry, levelStem(level, pageSuffix(page))).empty()) return false;
  const std::optional<SourceIdentity> identity = sourceIdentity(path);
  if (!identity) return false;
  const std::optional<LevelMetadata> metadata =
      readMetadataFile(pm::path::join(entry, document_pages_detail::pageMetadataName(page)));
  return metadata && metadata->isFreshFor(identity->modificationTime) && metadata->sourceByteSize &&
         *metadata->sourceByteSize == identity->byteSize && metadata->formatVersion == formatVersionFor(path);
}

ImagePtr MultiResolutionCache::Impl::loadCachedPageNow(const std::string& path, int page, int level) {
  if (!pm::filetypes::isVectorDocument(path)) return nullptr;
  if (page <= 1) {
    // Page 1 lives in the ordinary levels, which exist only for certain sizes. A pixel size with
    // no matching Resolution therefore gives null here.
    const std::optional<Resolution> resolution = resolutionForPixels(level);
    return resolution ? loadCachedLevelNow(path, *resolution) : nullptr;
  }
  if (!isPageLevelCurrent(path, page, level)) return nullptr;
  return readLevelFile(findLevelFile(entryFolder(path), levelStem(level, pageSuffix(page))));
}

// Renders on the calling thread when no current copy is cached. Saving is a side benefit: if it
// fails the reason is logged and the caller still gets the image. Null means the path is no vector
// document or the render gave no pixels.
ImagePtr MultiResolutionCache::Impl::loadPageLevel(const std::string& path, int page, int level) {
  if (!pm::filetypes::isVectorDocument(path)) return nullptr;
  page = std::max(page, 1);
  if (ImagePtr cached = loadCachedPageNow(path, page, level)) return cached;
  auto rendered = std::make_shared<vxlib::imageio::Image>();
  if (!pm::decode::renderDocumentPage(path, page, level, *rendered) || rendered->width < 1 ||
      rendered->height < 1 || rendered->pixels.empty())
    return nullptr;
  if (page == 1) return rendered; // page 1 is kept as the ordinary levels by the generator

  const std::string entry = entryFolder(path);
  std::string error;
  std::error_code folderError;
  std::filesystem::create_directories(entry, folderError);
  bool saved = false;
  // The folder itself is tested, not the result of create_directories, which also returns false
  // when the folder was already there. The error code only supplies the message.
  if (!pm::path::isDirectory(entry)) {
    error = folderError ? folderError.message() : "the entry folder could not be created";
  } else if (!writeLevel(*rendered, entry, levelStem(level, pageSuffix(page)), &error).empty()) {
    // Metadata is written after the level, because isPageLevelCurrent accepts a level only through
    // metadata that matches the source.
    const std::optional<SourceIdentity> identity = sourceIdentity(path);
    LevelMetadata metadata;
    const double now = pm::time::now();
    metadata.originalModificationDate = identity ? identity->modificationTime : now;
    metadata.cacheCreationDate = now;
    metadata.xmpTransform = XMPTransformState();
    metadata.formatVersion = formatVersionFor(path);
    // With no identity the size stays unset, so the page is not taken as current and a later call
    // renders it again.
    if (identity) metadata.sourceByteSize = identity->byteSize;
    saved =
        writeMetadata(pm::path::join(entry, document_pages_detail::pageMetadataName(page)), metadata, &error);
  }
  if (!saved)
    pm::log::write("cache", "🖼️ PAGINE: " + pm::path::lastComponent(path) + " p" + std::to_string(page) +
                                "@" + std::to_string(level) + " non salvata — " + error);
  return rendered;
}

// The latest call decides which document is warmed. After a call for A with pages 2 and 3 and then
// one for B, the tasks of A still waiting find B's key and return at once.
void MultiResolutionCache::Impl::warmPages(const std::string& path, const std::vector<int>& pages,
                                           Resolution level) {
  if (!pm::filetypes::isPdfFamilyDocument(path) || !warmQueue) return;
  const std::string key = pm::path::key(path);
  {
    std::lock_guard lock(warmPagesMutex);
    warmPagesKey = key;
  }
  // Queued tasks hold only a weak reference, so waiting pages do not keep the cache alive.
  std::weak_ptr<Impl> weak = weak_from_this();
  const int pixels = pixelsOf(level);
  for (int page : pages) {
    if (page <= 1) continue;
    warmQueue->post([weak, path, page, pixels, key] {
      auto self = weak.lock();
      if (!self || self->stopping.load()) return;
      {
        // The lock covers the comparison alone. Holding it through the render would make
        // stopWarmingPages wait for a whole page.
        std::lock_guard lock(self->warmPagesMutex);
        if (!self->warmPagesKey || *self->warmPagesKey != key) return; // another document, or stopped
      }
      // loadPageLevel would also find the cached level, but only by reading its pixels, which
      // nobody needs here.
      if (self->isPageLevelCurrent(path, page, pixels)) return;
      self->loadPageLevel(path, page, pixels);
    });
  }
}

// Tasks stay in the queue and return when their turn comes. One that has already passed its key
// check finishes its page.
void MultiResolutionCache::Impl::stopWarmingPages() {
  std::lock_guard lock(warmPagesMutex);
  warmPagesKey.reset();
}

// ---- The public object ----

int32_t MultiResolutionCache::pageCount(const std::string& path) {
  return impl_->pageCount(path);
}
ImagePtr MultiResolutionCache::loadPageLevel(const std::string& path, int page, int level) {
  return impl_->loadPageLevel(path, page, level);
}
void MultiResolutionCache::warmPages(const std::string& path, const std::vector<int>& pages,
                                     Resolution level) {
  impl_->warmPages(path, pages, level);
}
void MultiResolutionCache::stopWarmingPages() {
  impl_->stopWarmingPages();
}

} // namespace pm::cache
