// SPDX-License-Identifier: GPL-3.0-or-later
// The Space Map tab's listings, model, grid selection, menu and pictures.
#include "browser/inspector/space_map_tab.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/controllers/panel_services.h"
#include "browser/inspector/inspector_format.h"
#include "browser/inspector/inspector_sources.h"
#include "browser/inspector/space_map_model.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "nui/pmg_runtime.h"
#include "win/shell/l10n.h"

#include <memory>
#include <utility>

namespace pm::browser::inspector {

namespace space_map_tab_detail {

// Measures a folder on the load worker and shows it as a treemap tied to the grid's selection.
// reload() reads the open folder and both switches on the UI thread, a job prepares listing,
// signature and tree, and the posted result is taken only if folder and switches still match.
// storeListing() then replaces the tree if the signature differs, and build() copies the current
// state into the panel's document. changed_ doubles as the running flag: start() sets it, stop()
// clears it, and reload() does nothing without it.
constexpr const char* kLogCategory = "spacemap";
constexpr int kFolderModelChanged = 0;
constexpr int kFolderChanged = 4;
constexpr int kPictureChanged = 18;

bool boolPreference(const char* key) {
  // With no reader installed a switch counts as on, the same default that is passed to the reader.
  const auto& get = pm::browser::panelServices().boolForKey;
  return get ? get(key, true) : true;
}

void setBoolPreference(const char* key, bool value) {
  const auto& set = pm::browser::panelServices().setBool;
  if (set) set(key, value);
}

std::optional<std::string> openFolder() {
  const pm::model::FolderManager* model = folderModel();
  return model ? model->currentFolder() : std::nullopt;
}

int64_t favouriteCount() {
  const pm::model::FolderManager* model = folderModel();
  return model ? int64_t(model->favoriteFolders().size()) : 0;
}

// The path the map shows as selected: the pending one, else the selection memory's folder or photo.
std::string shownSelection(const std::optional<std::string>& pending) {
  // The pending path wins, so a pressed block stays marked even when the grid has no item for it.
  if (pending) return *pending;
  const pm::model::SelectionMemory* memory = selectionMemory();
  if (!memory) return {};
  if (memory->selectedFolder()) return *memory->selectedFolder();
  return memory->selectedImage().value_or(std::string());
}

// Reduces the level on the caller's thread and hands the picture to the UI thread.
void deliverPicture(const pm::cache::ImagePtr& image, const std::function<void(std::function<void()>)>& post,
                    const NanoInspectorSpaceMapTab::ThumbnailDone& done) {
  ImageRGBA picture;
  // A failed reduction is replaced by an empty picture, so done gets zero-size data and not a
  // half-filled buffer.
  if (!image || !reduceToRGBA(*image, SpaceMapTab::kPictureSide, picture)) picture = ImageRGBA{};
  if (!post) return;
  post([done, picture = std::move(picture)]() mutable {
    if (done) done(std::move(picture.pixels), picture.width, picture.height);
  });
}

} // namespace space_map_tab_detail

std::optional<std::string> spaceMapRoot(const std::optional<std::string>& openFolder, bool overview,
                                        const std::vector<pm::model::FavoriteFolder>& favourites) {
  if (!openFolder) return std::nullopt;
  if (!overview) return openFolder;
  const pm::model::FavoriteFolder* best = nullptr;
  for (const pm::model::FavoriteFolder& f : favourites) {
    // The third argument lets a folder count as inside itself, so a favourite that is the open
    // folder qualifies.
    if (f.notAFolder || !pm::path::isInside(*openFolder, f.path, true)) continue;
    // The matching favourites are all ancestors of the open folder or the folder itself, so the
    // longest path is the nearest one. With "/p/2024/may" open and the favourites "/p" and
    // "/p/2024", the map shows "/p/2024".
    if (!best || f.path.size() > best->path.size()) best = &f;
  }
  return best ? best->path : *openFolder;
}

// Both switches are read from the preferences on each call and not cached, which lets reload()
// compare the values a job began with to the present ones.
bool SpaceMapTab::overviewOn() {
  return space_map_tab_detail::boolPreference(kOverviewKey);
}
bool SpaceMapTab::photosOnlyOn() {
  return space_map_tab_detail::boolPreference(kPhotosOnlyKey);
}

void SpaceMapTab::start(std::function<void()> changed) {
  changed_ = std::move(changed);
  // The baseline for event(), which lists again when the count differs from this one.
  favoriteCount_ = space_map_tab_detail::favouriteCount();
  if (SpaceMapSource* source = spaceMapSource()) {
    // Called on the service's threads: only a post to the UI thread happens there.
    source->setChangeHandler([this, token = std::weak_ptr<bool>(token_), post = uiThreadPost()] {
      if (!post) return;
      post([this, token] {
        // The token covers a tab destroyed before the post runs, changed_ one that was merely
        // stopped.
        if (!token.expired() && changed_) reload();
      });
    });
  }
  reload();
}

void SpaceMapTab::stop() {
  if (SpaceMapSource* source = spaceMapSource()) source->setChangeHandler({});
  // From here on, posts already under way find no callback and drop their results.
  changed_ = nullptr;
  releaseListing();
  loading_ = false;
  pendingSelection_.reset();
  releaseTree(std::move(retiredTree_));
  retiredTree_ = std::move(tree_);
  tree_ = nullptr;
  // Back to the starting value, because tree_ is now null: if the old signature stayed, an
  // identical listing after the next start() would count as unchanged and the map would stay
  // without a tree.
  signature_ = "\xE2\x88\x85";
  ++treeGeneration_;
}

void SpaceMapTab::storeListing(spacemap::Listing listing) {
  // Computed in its own statement: inside the call below, the order of evaluating arguments is
  // unspecified and the listing might already be moved from.
  std::string signature = spacemap::signature(listing, overviewOn());
  storeListing(std::move(listing), std::move(signature), {});
}

void SpaceMapTab::storeListing(spacemap::Listing listing, std::string signature, Tree tree) {
  releaseListing();
  // The listing is replaced even when the signature is equal, since build() takes the path, totals
  // and sizes from it.
  listing_ = std::move(listing);
  if (signature == signature_) {
    // The tree on screen stays, with its generation, and the one the job made is let go.
    releaseTree(std::move(tree));
    return;
  }
  signature_ = std::move(signature);
  releaseTree(std::move(retiredTree_));
  retiredTree_ = std::move(tree_);
  // A tree is made here, on the calling thread, only if none was passed. In this file that happens
  // for the empty listing of reload(), which costs next to nothing.
  tree_ = tree ? std::move(tree) : pm::makeSpaceMapTree(spaceMapEntries(listing_.nodes));
  ++treeGeneration_;
}

void SpaceMapTab::releaseListing() {
  // Without nodes there is nothing slow to free, so no job is posted.
  if (listing_.nodes.empty()) {
    listing_ = spacemap::Listing{};
    return;
  }
  auto old = std::make_shared<spacemap::Listing>(std::move(listing_));
  listing_ = spacemap::Listing{};
  postLoadWork([old = std::move(old)]() mutable { old.reset(); });
}

void SpaceMapTab::releaseTree(Tree tree) {
  // This drops one reference only; if the panel still shares the tree, the memory goes with the
  // last holder.
  if (tree) postLoadWork([tree = std::move(tree)]() mutable { tree.reset(); });
}

void SpaceMapTab::reload() {
  if (!changed_) return;
  const pm::model::FolderManager* model = folderModel();
  const std::optional<std::string> open = model ? model->currentFolder() : std::nullopt;
  const std::optional<std::string> root =
      model ? spaceMapRoot(open, overviewOn(), model->favoriteFolders()) : std::nullopt;
  SpaceMapSource* source = spaceMapSource();
  // Without an open folder or a service the map is emptied at once, with no job.
  if (!open || !root || !source) {
    storeListing({});
    loading_ = false;
    changed_();
    return;
  }
  const bool overview = overviewOn(), photosOnly = photosOnlyOn();
  // Announced before the job starts, so the status line can show the loading state; the previous
  // tree stays up until the result arrives.
  loading_ = true;
  changed_();
  postLoadWork([this, token = std::weak_ptr<bool>(token_), source, open = *open, root = *root, overview,
                photosOnly, post = uiThreadPost()] {
    // The signature and the tree are made here too, off the UI thread: the UI thread only
    // compares the signature (with the switch the job used, which it checks) and takes the
    // tree, which the panel then shares without a copy.
    auto shared = std::make_shared<Prepared>();
    shared->listing = overview ? source->listingForMap(root, open) : source->buildListing(root);
    if (photosOnly) shared->listing = source->photosOnly(shared->listing);
    shared->signature = spacemap::signature(shared->listing, overview);
    shared->tree = pm::makeSpaceMapTree(spaceMapEntries(shared->listing.nodes));
    if (!post) return;
    post([this, token, shared, open, overview, photosOnly] {
      if (token.expired() || !changed_) return;
      const std::optional<std::string> now = space_map_tab_detail::openFolder();
      // A newer reload is on its way when the folder or a switch changed meanwhile.
      if (!now || !pm::path::samePath(*now, open) || overviewOn() != overview || photosOnlyOn() != photosOnly)
        return;
      storeListing(std::move(shared->listing), std::move(shared->signature), std::move(shared->tree));
      loading_ = false;
      changed_();
    });
  });
}

void SpaceMapTab::event(int change, const std::string& path) {
  using namespace space_map_tab_detail;
  switch (change) {
  case kFolderModelChanged: {
    const int64_t count = favouriteCount();
    // Change 0 can come for other reasons, so the map is listed again only if the number of
    // favourites moved.
    if (count != favoriteCount_) {
      favoriteCount_ = count;
      reload();
    }
    break;
  }
  case kFolderChanged:
    reload();
    break;
  case kCurrentItemChanged: {
    const pm::model::SelectionMemory* memory = selectionMemory();
    if (pendingSelection_ && memory) {
      const std::optional<std::string>& selected =
          memory->selectedFolder() ? memory->selectedFolder() : memory->selectedImage();
      // A pending "/p/a/b.jpg" survives when the grid selects "/p/a", because the block lies
      // inside it; selecting "/p/c" or nothing drops it.
      if (!selected || !pm::path::isInside(*pendingSelection_, *selected, true)) pendingSelection_.reset();
    }
    if (changed_) changed_();
    break;
  }
  case kPictureChanged: {
    // May come on a cache thread: the panel is told on the UI thread.
    const auto& post = pm::browser::panelServices().runOnUiThread;
    if (!post || path.empty()) break;
    // The key is the prefix "sm|" and the path, for example "sm|/p/a.jpg".
    post([this, token = std::weak_ptr<bool>(token_), key = "sm|" + path] {
      if (!token.expired() && pictureChanged) pictureChanged(key);
    });
    break;
  }
  default:
    break;
  }
}

void SpaceMapTab::build(NanoInspectorDoc& doc) {
  using pm::l10n::tr;
  const bool overview = overviewOn();
  const std::optional<std::string> open = space_map_tab_detail::openFolder();
  auto map = std::make_shared<PMNanoSpaceMap>();
  // Tree and generation go together: the number rises each time tree_ is replaced, so an equal
  // number means the same tree.
  map->tree = tree_;
  map->generation = int32_t(treeGeneration_);
  map->rootPath = listing_.path.value_or(std::string());
  map->layoutKey = overview ? 1 : 0;
  map->overview = overview;
  map->locationPath = open.value_or(std::string());
  map->canRescan = open.has_value();
  const std::string selection = space_map_tab_detail::shownSelection(pendingSelection_);
  map->currentPath = selection;
  if (const pm::model::SelectionMemory* memory = selectionMemory())
    map->markedPaths = memory->multiSelection();
  map->emptyText = tr("No files here");
  map->rescanTitle = tr("Rescan");
  map->photosOnlyTitle = tr("Supported files only");
  map->photosOnlyTip =
      tr("Show only the files the grid lists (photos, RAW, PDF, SVG, IDML\xE2\x80\xA6); hide "
         "archives, sidecars and other files.");
  map->photosOnly = photosOnlyOn();
  map->overviewTitle = tr("Overview");
  map->overviewTip = tr("Keep the whole favourite on screen and just highlight where you are.");
  map->headerText = spaceMapStatusLine(listing_, loading_, overview, open);
  if (!selection.empty()) {
    const std::string name = pm::path::lastComponent(selection);
    map->statusName = name.empty() ? selection : name;
    // No size is shown when the listing has no node for the selection.
    if (const std::optional<int64_t> bytes = spacemap::findNodeBytes(listing_, selection))
      map->statusDetail = "\xC2\xB7 " + formatByteCount(*bytes);
    map->statusPath = "\xC2\xB7 " + selection;
    map->statusTip = selection;
  }
  map->statusPlaceholder = "\xE2\x80\x94";
  doc.spaceMap = std::move(map);

  doc.action("sm.rescan", [this] {
    const pm::model::FolderManager* model = folderModel();
    const std::optional<std::string> folder = space_map_tab_detail::openFolder();
    SpaceMapSource* source = spaceMapSource();
    if (!folder || !source) return;
    // A root is passed only in overview; otherwise the request names just the open folder.
    const std::optional<std::string> root =
        overviewOn() && model ? spaceMapRoot(folder, true, model->favoriteFolders()) : std::nullopt;
    // The service's change handler brings the new listing.
    source->requestRescan(*folder, root);
  });
  doc.action("sm.photosOnly", [this] {
    space_map_tab_detail::setBoolPreference(kPhotosOnlyKey, !photosOnlyOn());
    // A job begun under the old switch value may still finish, but its result fails the comparison
    // in reload() and is dropped.
    reload();
  });
  doc.action("sm.overview", [this] {
    space_map_tab_detail::setBoolPreference(kOverviewKey, !overviewOn());
    reload();
  });
}

const pm::model::BrowserItem* SpaceMapTab::findGridItem(const std::string& path) const {
  const pm::model::FolderManager* model = folderModel();
  if (!model) return nullptr;
  // The exact path is tried first. For a path deeper in the tree, the open folder's direct child
  // that holds it is added as second choice.
  std::vector<std::string> keys = {pm::path::key(path)};
  const std::optional<std::string>& open = model->currentFolder();
  if (open && pm::path::isInside(path, *open, false)) {
    // The open folder's child that holds the path.
    std::string child = path;
    // With "/p" open and "/p/a/b/c.jpg" given, child climbs to "/p/a/b" and then "/p/a", where the
    // parent is the open folder and the loop ends. The test inside stops the climb at a path that
    // is its own parent.
    for (std::string up = pm::path::parent(child); !up.empty() && !pm::path::samePath(up, *open);
         up = pm::path::parent(child)) {
      if (up == child) break;
      child = up;
    }
    keys.push_back(pm::path::key(child));
  }
  // The keys form the outer loop, so an exact match anywhere in the grid beats the enclosing
  // folder, even if that folder is displayed earlier.
  for (const std::string& key : keys)
    for (const pm::model::BrowserItem& item : model->displayedItems())
      if (item.key() == key) return &item;
  return nullptr;
}

bool SpaceMapTab::selectInGrid(const std::string& path) {
  const pm::model::BrowserItem* item = findGridItem(path);
  pm::model::SelectionMemory* memory = selectionMemory();
  if (item && memory) {
    // A copy: selecting may relist the items.
    const std::string target = item->path();
    if (item->isFolder())
      memory->selectFolder(target);
    else
      memory->selectImage(target);
    return true;
  }
  pm::log::write(space_map_tab_detail::kLogCategory,
                 pm::path::lastComponent(path) + " non e' nella griglia \xE2\x80\x94 selezione invariata");
  return false;
}

void SpaceMapTab::select(const std::string& path) {
  // Set before the grid is touched: if selecting raises change 17 at once, event() must weigh this
  // path and not the previous one.
  pendingSelection_ = path;
  selectInGrid(path);
  if (changed_) changed_();
}

void SpaceMapTab::open(const std::string& path) {
  if (pm::model::FolderManager* model = folderModel()) model->navigateTo(path);
}

NanoInspectorDoc::Menu SpaceMapTab::menu(const std::string& path, bool folder) {
  using pm::l10n::tr;
  NanoInspectorDoc::Menu menu;
  PMMenuItem show;
  show.title = tr("Show in File Manager");
  show.id = "show";
  menu.items.push_back(show);
  if (!folder) {
    PMMenuItem select;
    select.title = tr("Select in Grid");
    select.id = "select";
    // findGridItem() also accepts the enclosing folder, so a file in a displayed subfolder leaves
    // the entry enabled, and choosing it selects that folder.
    select.enabled = findGridItem(path) != nullptr;
    if (!select.enabled) select.text = tr("This file is not in the grid.");
    menu.items.push_back(select);
  }
  PMMenuItem copy;
  copy.title = tr("Copy Path");
  copy.id = "copy";
  menu.items.push_back(copy);
  // The menu can outlive the tab, so the choice checks the token before it uses any member.
  menu.choose = [this, token = std::weak_ptr<bool>(token_), path](const std::string& id) {
    if (token.expired()) return;
    if (id == "show") {
      const auto& reveal = pm::browser::coordinatorServices().revealInFileManager;
      if (reveal) reveal(path);
    } else if (id == "select") {
      pendingSelection_ = path;
      selectInGrid(path);
      if (changed_) changed_();
    } else if (id == "copy") {
      pmg::copyText(path);
    }
  };
  return menu;
}

void SpaceMapTab::thumbnail(const std::string& key, ThumbnailDone done) {
  CacheSource* cache = cacheSource();
  if (!cache || !pm::filetypes::isSupportedFile(key)) return;
  postThumbnailWork([cache, path = key, done = std::move(done), post = uiThreadPost()] {
    using pm::cache::Resolution;
    // Smallest first: a cached 256 level needs the least work to load and reduce, and larger
    // levels only stand in when it is absent.
    for (const Resolution level : {Resolution::r256, Resolution::r512, Resolution::r1024}) {
      if (pm::cache::ImagePtr image = cache->loadCachedLevelNow(path, level)) {
        space_map_tab_detail::deliverPicture(image, post, done);
        return;
      }
    }
    cache->generateLevels(path, {Resolution::r256},
                          [cache, path, done, post](const pm::cache::LevelMap& written) {
                            // If nothing was written, done is not called at all.
                            if (written.empty()) return;
                            if (pm::cache::ImagePtr image = cache->loadCachedLevelNow(path, Resolution::r256))
                              space_map_tab_detail::deliverPicture(image, post, done);
                          });
  });
}

} // namespace pm::browser::inspector
