// SPDX-License-Identifier: GPL-3.0-or-later
// The folder model's construction, destruction order, change notices, shared setters, lazily
// built indexes and small queries.
#include "model/folder_manager.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "platform/directory_watcher.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <cstring>

namespace pm::model {

namespace folder_manager_detail {

// Holds the model's three lists (images, items and displayed items) and what is derived from them:
// key indexes, key sets, shared copies, a signature and a revision. A setter replaces a list,
// drops or installs the derived data and only then calls notify with a change bit, so listeners
// see a consistent state. The set functions leave an index to be built on demand, while most
// install functions take one built beforehand. The constructor connects preferences, queues,
// filter, sort and watchers, and the destructor detaches them before it frees the queues.
// Callbacks from outside go through postWhileAlive with aliveToken_.
constexpr uint64_t kFnvBasis = 14695981039346656037ull;
constexpr uint64_t kFnvPrime = 1099511628211ull;
constexpr uint64_t kPhotoMix = 0x1efac7090aef4a21ull;

void foldByte(uint64_t& h, unsigned char b) {
  h ^= b;
  h *= kFnvPrime;
}

void foldU64(uint64_t& h, uint64_t v) {
  // Folds the low byte first by shifting, so the result does not depend on the machine's byte
  // order.
  for (int i = 0; i < 8; ++i) foldByte(h, static_cast<unsigned char>(v >> (8 * i)));
}

void foldText(uint64_t& h, std::string_view text) {
  for (char c : text) foldByte(h, static_cast<unsigned char>(c));
}

// Extensions of the sidecars whose change the model re-reads, compared lower-cased.
bool isOwnSidecarName(const std::string& path) {
  const std::string ext = pm::path::lowercaseExtension(path);
  return ext == "xmp" || ext == "acr";
}

} // namespace folder_manager_detail

FolderManager::FolderManager(Dependencies deps) : deps_(std::move(deps)) {
  // prefs_ must point to a store before the members below are built from it. The memory store is
  // made, and owned here, only when the caller passes none.
  if (!deps_.prefs) ownedPrefs_ = makeMemoryPrefsStore();
  prefs_ = deps_.prefs ? deps_.prefs : ownedPrefs_.get();
  // Made before the timer, whose callback goes through postMain and needs this token.
  aliveToken_ = std::make_shared<int>(0);
  delayTimer_ = std::make_unique<DelayTimer>([this](std::function<void()> due) { postMain(std::move(due)); },
                                             "folder-model");
  scanQueue_ = std::make_unique<SerialQueue>("com.jadewick.scan");
  filterQueue_ = std::make_unique<SerialQueue>("com.jadewick.filter");
  xmpFillQueue_ = std::make_unique<SerialQueue>("com.jadewick.xmp-fill");
  sidecarFactsQueue_ = std::make_unique<SerialQueue>("com.jadewick.sidecar-facts");
  catalogQueue_ = std::make_unique<SerialQueue>("com.jadewick.catalog");
  catalogRewalkQueue_ = std::make_unique<SerialQueue>("plovermark.catalog.rewalk");
  catalogLiveQueue_ = std::make_unique<SerialQueue>("plovermark.catalog.live");
  utilityQueue_ = std::make_unique<SerialQueue>("plovermark.model.utility");
  selection_ = std::make_unique<SelectionMemory>(prefs_);
  sortPreference_ = std::make_unique<GridSortPreference>(prefs_);
  filterState_ = std::make_unique<FilterState>(prefs_, deps_.postFilterCount, deps_.postMain);
  sortWarmer_ = std::make_unique<GridSortWarmer>(sortMetadataSource(), deps_.postMain);
  sidecars_ = std::make_unique<pm::xmp::XMPSidecarManager>();
  sidecarBasicReader_ = FolderScan::makeSidecarBasicReader();

  showSubfolders_ = prefs_->getBool(kShowSubfoldersKey).value_or(false);
  grouping_ = static_cast<int>(loadGridGrouping(*prefs_));
  sortOrder_ = sortPreference_->order();

  loadFavorites();
  // Tools and tests may name the favourites directly when the preferences hold none.
  if (favorites_.empty())
    for (const std::string& p : deps_.favorites)
      if (std::string n = pm::path::normalized(p); !n.empty() && !isFavorite(n)) favorites_.emplace_back(n);
  // Runs after both sources have filled favorites_, so favourites named by the caller go through
  // it too.
  purgeAppInternalFavorites();
  // The remembered catalog is read for the favourites just loaded.
  loadCatalogFromDisk();
  if (deps_.searchHooks) {
    deps_.searchHooks->setLibraryRoots(favoritePaths(), true);
    // A rebuilt index is filled again by a walk of every root and a new listing of the open folder.
    std::weak_ptr<int> alive = aliveToken_;
    // The poster is copied, so the walker touches this object only inside the work handed over
    // with the weak token.
    Poster poster = deps_.postMain;
    deps_.searchHooks->setLibraryWalker([this, alive, poster] {
      postWhileAlive(poster, alive, [this] {
        rebuildCatalog(true);
        if (currentFolder_) rescanNow();
      });
    });
  }
  watchLibrary();
  selection_->setImageSource(this);

  filterState_->onChange = [this] {
    notify(kChangeFilterSettings);
    applyFiltersAsync();
  };
  // The new order is stored before notify, so a listener that asks for it during the notice gets
  // the new one.
  sortPreference_->onChange = [this](const GridSortOrder& order) {
    sortOrder_ = order;
    notify(kChangeSortOrder);
    applyFiltersAsync();
    warmSortMetadataIfNeeded();
  };

  if (deps_.fileMonitor) {
    std::weak_ptr<int> alive = aliveToken_;
    Poster poster = deps_.postMain;
    deps_.fileMonitor->addClient("FolderManager.ownXMP", [this, alive, poster](const std::string& path) {
      // Other files are dropped on the calling thread, so they cost no post to the main thread.
      if (!folder_manager_detail::isOwnSidecarName(path)) return;
      postWhileAlive(poster, alive, [this, path] { sidecarFileChanged(path); });
    });
  }
}

// Order matters: outside sources are detached first, then the timer and queues are stopped, and
// only then are the token and the queues released. The remaining members are destroyed after this
// body, so they still exist while the queues come to a stop.
FolderManager::~FolderManager() {
  selection_->setImageSource(nullptr);
  ++folderGeneration_;
  ++filterGeneration_;
  ++fillGeneration_;
  ++catalogGeneration_;
  if (deps_.fileMonitor) deps_.fileMonitor->removeClient("FolderManager.ownXMP");
  // Token 0 means that no folder is being watched.
  if (watchToken_ != 0 && deps_.directoryWatcher) deps_.directoryWatcher->unwatch(watchToken_);
  watchToken_ = 0;
  stopWatchingLibrary();
  libraryHandOffWork_.cancel();
  if (deps_.searchHooks) deps_.searchHooks->setLibraryWalker(nullptr);
  sortWarmer_->cancel();
  delayTimer_->stop();
  // Every queue is stopped before the first is destroyed, so a job still ending on one queue finds
  // the other queue objects in place.
  for (SerialQueue* q :
       {scanQueue_.get(), filterQueue_.get(), xmpFillQueue_.get(), sidecarFactsQueue_.get(),
        catalogQueue_.get(), catalogRewalkQueue_.get(), catalogLiveQueue_.get(), utilityQueue_.get()})
    q->stop();
  aliveToken_.reset();
  // The queues and the timer are freed in the reverse of the order in which the constructor made
  // them.
  utilityQueue_.reset();
  catalogLiveQueue_.reset();
  catalogRewalkQueue_.reset();
  catalogQueue_.reset();
  sidecarFactsQueue_.reset();
  xmpFillQueue_.reset();
  filterQueue_.reset();
  scanQueue_.reset();
  delayTimer_.reset();
}

void FolderManager::notify(unsigned mask) {
  if (onChange) onChange(mask);
}

void FolderManager::postMain(std::function<void()> work) {
  postWhileAlive(deps_.postMain, aliveToken_, std::move(work));
}

void FolderManager::log(std::string_view message) const {
  pm::log::write("folders", message);
}

// --- shared setters

void FolderManager::setBusy(bool on) {
  // Setting the same value again sends no notice; the setters below for filtering, subfolders and
  // grouping do likewise.
  if (busy_ == on) return;
  busy_ = on;
  notify(kChangeBusy);
}

void FolderManager::setFiltering(bool on) {
  if (filtering_ == on) return;
  filtering_ = on;
  notify(kChangeFiltering);
}

void FolderManager::setShowSubfolders(bool on) {
  if (showSubfolders_ == on) return;
  showSubfolders_ = on;
  prefs_->setBool(kShowSubfoldersKey, on);
  notify(kChangeShowSubfolders);
}

void FolderManager::setGrouping(int mode) {
  if (grouping_ == mode) return;
  grouping_ = mode;
  saveGridGrouping(*prefs_, static_cast<GridGrouping>(mode));
  notify(kChangeGrouping);
  applyFiltersAsync();
}

// The path is stored normalised, and none clears it. The notice goes out even when the value is
// unchanged.
void FolderManager::setPendingSelection(const std::optional<std::string>& path) {
  if (path)
    pendingSelection_ = pm::path::normalized(*path);
  else
    pendingSelection_.reset();
  notify(kChangeFolder);
}

void FolderManager::noteRefresh() {
  ++refreshCount_;
  notify(kChangeRefresh);
}

void FolderManager::setImages(std::vector<ImageFile> images) {
  images_ = std::move(images);
  releaseInBackground(std::move(imageKeys_));
  // The explicit reset guarantees a null pointer, which is what makes imageKeys() build a new set
  // for the new list.
  imageKeys_.reset();
  imageIndexValid_ = false;
  notify(kChangeImages);
}

void FolderManager::setItems(std::vector<BrowserItem> items) {
  items_ = std::move(items);
  itemsChanged();
  itemIndexValid_ = false;
  notify(kChangeItems);
}

void FolderManager::setDisplayedItems(std::vector<BrowserItem> items, bool keepSections) {
  displayedItems_ = std::make_shared<const std::vector<BrowserItem>>(std::move(items));
  // The grid index and the key index describe the old list's positions, so neither may outlive it.
  displayedGridIndex_.reset();
  displayedIndexValid_ = false;
  displayedListChanged(keepSections);
}

void FolderManager::installDisplayedList(std::shared_ptr<const std::vector<BrowserItem>> items,
                                         std::shared_ptr<const GridItemIndex> gridIndex,
                                         std::unordered_map<std::string, size_t>& keyIndex) {
  // A null list becomes an empty one, because the rest of the class dereferences displayedItems_
  // without a test.
  displayedItems_ = items ? std::move(items) : std::make_shared<const std::vector<BrowserItem>>();
  displayedGridIndex_ = std::move(gridIndex);
  // keyIndex must hold positions in the list just installed, since marking it valid stops
  // ensureDisplayedIndex from rebuilding it. After the swap the caller holds the old map and can
  // free it where it likes.
  displayedIndex_.swap(keyIndex);
  displayedIndexValid_ = true;
  displayedListChanged(false);
}

void FolderManager::installItems(std::vector<BrowserItem> items,
                                 std::unordered_map<std::string, size_t>& keyIndex) {
  items_ = std::move(items);
  itemsChanged();
  itemIndex_.swap(keyIndex);
  itemIndexValid_ = true;
  notify(kChangeItems);
}

// The index and the key set must both belong to this list. A null key set is allowed: imageKeys()
// then builds one on first use.
void FolderManager::installImages(std::vector<ImageFile> images,
                                  std::unordered_map<std::string, size_t>& keyIndex,
                                  std::shared_ptr<const KeySet> keys) {
  images_ = std::move(images);
  releaseInBackground(std::move(imageKeys_));
  imageKeys_ = std::move(keys);
  imageIndex_.swap(keyIndex);
  imageIndexValid_ = true;
  notify(kChangeImages);
}

void FolderManager::displayedListChanged(bool keepSections) {
  // Sections belong to the list they were made for. Without keepSections they are cleared, and a
  // grouped list that is not empty starts a new filter pass; grouping 0 needs none.
  if (!keepSections) {
    sections_.clear();
    if (grouping_ != 0 && !displayedItems_->empty()) applyFiltersAsync();
  }
  // The signature and the revision are brought up to date before the notice, so a listener can
  // compare them at once.
  computeDisplayedSignature();
  ++displayedRevision_;
  notify(kChangeDisplayedItems);
}

void FolderManager::setDisplayedItemsAndSections(std::vector<BrowserItem> items,
                                                 std::vector<GridSection> sections) {
  // Set first, because the signature computed inside setDisplayedItems covers the sections;
  // passing true keeps them from being cleared.
  sections_ = std::move(sections);
  setDisplayedItems(std::move(items), true);
}

void FolderManager::setDisplayedListAndSections(std::shared_ptr<const std::vector<BrowserItem>> items,
                                                std::shared_ptr<const GridItemIndex> gridIndex,
                                                std::vector<GridSection> sections) {
  sections_ = std::move(sections);
  displayedItems_ = items ? std::move(items) : std::make_shared<const std::vector<BrowserItem>>();
  displayedGridIndex_ = std::move(gridIndex);
  // No key index comes with this list, so it is built on the next lookup. displayedListChanged is
  // bypassed because the sections arrive with the list and no further filter pass is wanted.
  displayedIndexValid_ = false;
  computeDisplayedSignature();
  ++displayedRevision_;
  notify(kChangeDisplayedItems);
}

std::vector<BrowserItem>& FolderManager::editableDisplayedItems() {
  displayedGridIndex_.reset();
  // A list that someone else still holds is copied before it is edited, so readers keep an
  // unchanged one. Later calls find a single owner and copy nothing until the list is shared
  // again. The copy keeps the order, so positions in displayedIndex_ remain right.
  if (displayedItems_.use_count() != 1)
    displayedItems_ = std::make_shared<const std::vector<BrowserItem>>(*displayedItems_);
  // Sole owner: the list was made here as a non-const vector, so changing it in place is sound.
  return const_cast<std::vector<BrowserItem>&>(*displayedItems_);
}

// Covers the order, kind and path of the items and the title and count of the sections. Other
// changes to a photo leave the signature alone; updateItems reports those by the revision.
void FolderManager::computeDisplayedSignature() {
  using namespace folder_manager_detail;
  uint64_t h = kFnvBasis;
  foldU64(h, displayedItems_->size());
  int photos = 0;
  for (const BrowserItem& item : *displayedItems_) {
    if (item.isImage()) {
      // Marks a photo, so that a photo and a folder with the same path fold differently.
      h ^= 1;
      ++photos;
    }
    h *= kPhotoMix;
    foldText(h, item.path());
    // 0xff ends the text and never occurs in valid UTF-8, so "ab" followed by "c" does not fold
    // like "a" followed by "bc".
    h ^= 0xff;
    h *= kFnvPrime;
  }
  foldU64(h, sections_.size());
  for (const GridSection& s : sections_) {
    foldText(h, s.title);
    h ^= 0xff;
    h *= kFnvPrime;
    foldU64(h, static_cast<uint64_t>(static_cast<int64_t>(s.count)));
  }
  displayedSignature_ = h;
  displayedImageCount_ = photos;
}

// For each key, update runs once per list that holds the photo, up to three times on separate
// records, so it must give the same result each time. Unknown keys are skipped, and the answer is
// false when no record was reported as changed.
bool FolderManager::updateItems(const std::vector<std::string>& keys,
                                const std::function<bool(ImageFile&)>& update) {
  ensureDisplayedIndex();
  ensureItemIndex();
  ensureImageIndex();
  bool d = false, i = false, m = false;
  for (const std::string& key : keys) {
    if (auto it = displayedIndex_.find(key);
        it != displayedIndex_.end() && it->second < displayedItems_->size()) {
      // A published list is never changed: the photo is updated in a copy of the list (made once).
      ImageFile copy = *(*displayedItems_)[it->second].imageIf();
      // When update answers false the copy is thrown away, and the displayed list is neither
      // copied nor changed.
      if (update(copy)) {
        std::vector<BrowserItem>& list = editableDisplayedItems();
        if (ImageFile* img = list[it->second].imageIf()) *img = std::move(copy);
        d = true;
      }
    }
    if (auto it = itemIndex_.find(key); it != itemIndex_.end() && it->second < items_.size())
      if (ImageFile* img = items_[it->second].imageIf()) {
        // update stands left of the || so that it still runs once i is true; the line for images_
        // does the same.
        i = update(*img) || i;
        itemsChanged(); // the update may change the record even when it answers false
      }
    if (auto it = imageIndex_.find(key); it != imageIndex_.end() && it->second < images_.size())
      m = update(images_[it->second]) || m;
  }
  unsigned mask = 0;
  if (i) mask |= kChangeItems;
  if (m) mask |= kChangeImages;
  if (d) {
    mask |= kChangeDisplayedItems;
    ++displayedRevision_;
  }
  // One notice with all the bits goes out after the last key, and the revision rises by at most
  // one per call.
  if (mask != 0) notify(mask);
  return d || i || m;
}

std::shared_ptr<const std::vector<BrowserItem>> FolderManager::sharedItems() const {
  // Copies items_ on the first request and hands the same copy to later callers until itemsChanged
  // drops it. Holders keep their copy unchanged while items_ moves on.
  if (!sharedItems_) sharedItems_ = std::make_shared<const std::vector<BrowserItem>>(items_);
  return sharedItems_;
}

// An image without a stored key gets one computed from its path, so it can still be found in the
// set.
std::shared_ptr<const FolderManager::KeySet> FolderManager::keysOf(const std::vector<ImageFile>& images) {
  auto keys = std::make_shared<KeySet>();
  keys->reserve(images.size());
  for (const ImageFile& image : images)
    keys->insert(image.key.empty() ? pm::path::key(image.path) : image.key);
  return keys;
}

std::shared_ptr<const FolderManager::KeySet> FolderManager::imageKeys() const {
  if (!imageKeys_) imageKeys_ = keysOf(images_);
  return imageKeys_;
}

// Must follow every change to items_, or sharedItems() would go on handing out the old contents.
void FolderManager::itemsChanged() {
  releaseInBackground(std::move(sharedItems_));
  sharedItems_.reset();
}

// --- indexes

namespace folder_manager_detail {
// keyOf returns null for an entry to leave out, here a folder, but positions still count it:
// folder, photo A, photo B gives A 1 and B 2. Does nothing while valid is true, so whoever changes
// the list must clear that flag.
template <class List, class KeyOf>
void rebuildIndex(bool& valid, std::unordered_map<std::string, size_t>& index, const List& list,
                  KeyOf keyOf) {
  if (valid) return;
  index.clear();
  index.reserve(list.size());
  for (size_t i = 0; i < list.size(); ++i)
    if (const std::string* key = keyOf(list[i])) index.emplace(*key, i); // the first keeps a shared key
  valid = true;
}
} // namespace folder_manager_detail

void FolderManager::ensureImageIndex() {
  folder_manager_detail::rebuildIndex(imageIndexValid_, imageIndex_, images_,
                                      [](const ImageFile& f) { return &f.key; });
}

void FolderManager::ensureItemIndex() {
  folder_manager_detail::rebuildIndex(itemIndexValid_, itemIndex_, items_, [](const BrowserItem& b) {
    return b.isImage() ? &b.image().key : nullptr;
  });
}

void FolderManager::ensureDisplayedIndex() {
  folder_manager_detail::rebuildIndex(
      displayedIndexValid_, displayedIndex_, *displayedItems_,
      [](const BrowserItem& b) { return b.isImage() ? &b.image().key : nullptr; });
}

// Expects a pm::path::key, not a plain path. The pointer leads into images_ and holds only until
// that list is replaced.
const ImageFile* FolderManager::imageForPath(const std::string& key) {
  ensureImageIndex();
  const auto it = imageIndex_.find(key);
  if (it == imageIndex_.end() || it->second >= images_.size()) return nullptr;
  return &images_[it->second];
}

// --- queries

std::vector<ImageFile> FolderManager::imagesOfItems() const {
  return imagesOf(items_);
}

ImageEXIFMetadataCache* FolderManager::sortMetadataSource() const {
  return deps_.sortMetadataSource ? deps_.sortMetadataSource : &ImageEXIFMetadataCache::shared();
}

FilterFactsContext FolderManager::filterFactsContext() const {
  FilterFactsContext context;
  context.cache = sortMetadataSource();
  // Captures nothing, so the context can be used on another thread without reaching back into this
  // object.
  context.sidecarOrientation = [](const std::string& path) -> std::optional<int> {
    const std::optional<SidecarOrientation> o = sidecarOrientation(path);
    if (!o) return std::nullopt;
    return exifOrientationOf(*o);
  };
  return context;
}

std::optional<std::string> FolderManager::listedFolder() const {
  // While a filter is active or a filter result is held, the list shown is not simply the open
  // folder's, so no folder is named.
  if (hasActiveFilters() || filterResult_) return std::nullopt;
  return currentFolder_;
}

bool FolderManager::validateSelection() {
  return selection_->validate();
}

bool FolderManager::hasActiveFilters() const {
  return isCatalogActive();
}

std::vector<std::string> FolderManager::tickedCatalogTypes() const {
  std::vector<std::string> names;
  for (const CatalogType& t : catalog_.types)
    if (t.ticked) names.push_back(t.bucket);
  return names;
}

std::vector<std::string> FolderManager::imagesAround(const std::vector<ImageFile>& list,
                                                     const std::optional<std::string>& selectedPath,
                                                     size_t count) {
  size_t start = 0;
  // Only a list longer than count needs a window, and this test also keeps list.size() - count
  // below from wrapping around.
  if (list.size() > count && selectedPath) {
    const std::string key = pm::path::key(*selectedPath);
    for (size_t i = 0; i < list.size(); ++i) {
      if (list[i].key != key) continue;
      // Centres the window on the selection and pulls it back at the end. With 20 images and a
      // count of 5, index 10 starts at 8, index 19 starts at 15 instead of 17, and index 1 starts
      // at 0. A selection that is not in the list leaves the start at 0.
      start = std::min(i > count / 2 ? i - count / 2 : 0, list.size() - count);
      break;
    }
  }
  std::vector<std::string> paths;
  for (size_t i = start; i < list.size() && paths.size() < count; ++i) paths.push_back(list[i].path);
  return paths;
}

// Looks at the two flags, the timer and the scans in flight. Jobs that merely wait on the other
// queues do not count.
bool FolderManager::hasPendingWork() const {
  if (busy_ || filtering_ || delayTimer_->pendingCount() > 0) return true;
  std::lock_guard<std::mutex> lock(scanMutex_);
  return !scansInFlight_.empty();
}

// Waits for the queues one after another in this order, so a job that a later queue adds to an
// earlier one is not waited for. Work posted to the main thread is not waited for either.
void FolderManager::waitForQueues() {
  for (SerialQueue* q :
       {scanQueue_.get(), filterQueue_.get(), xmpFillQueue_.get(), sidecarFactsQueue_.get(),
        catalogQueue_.get(), catalogRewalkQueue_.get(), catalogLiveQueue_.get(), utilityQueue_.get()})
    q->waitUntilIdle();
}

} // namespace pm::model
