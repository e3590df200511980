// SPDX-License-Identifier: GPL-3.0-or-later
// The favourite folders: loading and saving them with each folder's identity, adding,
// removing, moving and relocating them, their states, and following a folder that was renamed
// or moved on its disk by its saved identity.
//
// The identity search may walk many folders, so it runs on the utility queue; its answer is
// used in a UI-thread completion. Until then the folder counts as missing, and an answer that
// would open a folder is dropped once another folder was opened.
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/file_identity.h"
#include "platform/volume.h"

#include <unistd.h>

#include <algorithm>
#include <unordered_map>

namespace pm::model {

namespace folder_favorites_detail {

// Tells an unplugged disk from a deleted or renamed folder. Where it returns true no identity
// search is started, because the folder may simply come back with its disk.
bool volumeOffline(const std::string& path) {
  return pm::platform::isSecondaryVolumeUnavailable(path);
}

// Whether the folder sits in a freedesktop trash: the user's own, or a mount's shared or
// per-user one. A folder found there was thrown away, not moved.
bool isInTrash(const std::string& path) {
  // The user's own trash is tested first, since it needs no volume lookup. An empty data folder
  // skips that test, and a path without a volume root counts as not in a trash.
  const std::string dataHome = pm::folders::baseFolder(pm::folders::Base::localData);
  if (!dataHome.empty() && pm::path::isInside(path, pm::path::join(dataHome, "Trash"), true)) return true;
  const std::string root = pm::platform::volumeRoot(path);
  if (root.empty()) return false;
  // Both per-volume layouts carry the numeric user id: for id 1000 on a volume at /mnt/x they are
  // /mnt/x/.Trash-1000 and /mnt/x/.Trash/1000.
  const std::string uid = std::to_string(static_cast<unsigned long>(getuid()));
  return pm::path::isInside(path, pm::path::join(root, ".Trash-" + uid), true) ||
         pm::path::isInside(path, pm::path::join(pm::path::join(root, ".Trash"), uid), true);
}

// The identity search's answer as a folder to follow: none when it is empty, the hint itself,
// in a trash, or not a folder.
std::optional<std::string> acceptedAnswer(const std::optional<std::string>& answer, const std::string& hint) {
  // The caller passes the hint already normalized, so that the comparison below sets two paths of
  // the same form side by side.
  if (!answer) return std::nullopt;
  std::string n = pm::path::normalized(*answer);
  // Refusing the hint matters to followFavoriteAnswer: the old path is still in the list then, so
  // an answer equal to it would look like a duplicate and erase the very entry being searched for.
  if (n.empty() || pm::path::samePath(n, hint) || isInTrash(n) || !pm::path::isDirectory(n))
    return std::nullopt;
  return n;
}

// Array order is the order of the favourites. An entry without an identity gets no "bookmark"
// member at all, as in [{"path":"/a","bookmark":"x"},{"path":"/b"}], and parseFavoriteEntries
// reads that back as an empty optional.
std::string favoritesJson(const std::vector<StoredFolder>& entries) {
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const StoredFolder& e : entries) {
    vxjson::JsonValue item = vxjson::JsonValue::object();
    item.set("path", vxjson::JsonValue::fromString(e.path));
    if (e.bookmark) item.set("bookmark", vxjson::JsonValue::fromString(*e.bookmark));
    list.push(std::move(item));
  }
  return vxjson::serialize(list);
}

} // namespace folder_favorites_detail

// Tolerant by design of its checks: text that is empty, unparsable or not an array gives an empty
// list, and an element without a non-empty string path is skipped while the others are kept. Paths
// are returned as stored; normalizing and removing duplicates is left to the caller.
std::vector<StoredFolder> parseFavoriteEntries(std::string_view text) {
  std::vector<StoredFolder> entries;
  vxjson::JsonValue root;
  if (text.empty() || !vxjson::parse(text, &root) || root.kind != vxjson::JsonValue::Kind::Array)
    return entries;
  for (const vxjson::JsonValue& e : root.elements) {
    const vxjson::JsonValue* path = e.find("path");
    if (!path || path->kind != vxjson::JsonValue::Kind::String || path->string.empty()) continue;
    StoredFolder entry{path->string, std::nullopt};
    const vxjson::JsonValue* bookmark = e.find("bookmark");
    // A bookmark of the wrong kind or an empty one costs the entry its identity only, not its
    // place in the list.
    if (bookmark && bookmark->kind == vxjson::JsonValue::Kind::String && !bookmark->string.empty())
      entry.bookmark = bookmark->string;
    entries.push_back(std::move(entry));
  }
  return entries;
}

// Both functions are optional to the rest of the class. Without makeIdentity, saving only carries
// over identities saved earlier; without resolveIdentity, each search answers at once with "not
// found".
void FolderManager::installPlatformIdentity(Dependencies& deps) {
  deps.makeIdentity = [](const std::string& path) { return pm::platform::fileIdentity(path); };
  deps.resolveIdentity = [](const std::string& identity, const std::string& hint) {
    return pm::platform::pathForFileIdentity(identity, hint);
  };
}

// --- queries

std::vector<std::string> FolderManager::favoritePaths() const {
  std::vector<std::string> paths;
  paths.reserve(favorites_.size());
  for (const FavoriteFolder& f : favorites_) paths.push_back(f.path);
  return paths;
}

bool FolderManager::isFavorite(const std::string& path) const {
  // Favourites are compared by key rather than by path text, and the key is computed once for the
  // whole scan.
  const std::string key = pm::path::key(path);
  return std::any_of(favorites_.begin(), favorites_.end(), [&](const FavoriteFolder& f) { return f.key == key; });
}

// Unlike isFavorite, this also accepts a folder that merely lies below a favourite. The removal
// code relies on it to learn whether another favourite still covers a path.
bool FolderManager::isInFavorites(const std::string& path) const {
  return std::any_of(favorites_.begin(), favorites_.end(),
                     [&](const FavoriteFolder& f) { return pm::path::isInside(path, f.path, true); });
}

bool FolderManager::isCurrentFolderFavorite() {
  return currentFolder_ && isFavorite(*currentFolder_);
}

bool FolderManager::canAddCurrentFolderToFavorites() {
  if (!currentFolder_ || isFavorite(*currentFolder_)) return false;
  // With no isAppInternalFolder function set, no folder counts as internal and the answer is true.
  return !(deps_.isAppInternalFolder && deps_.isAppInternalFolder(*currentFolder_));
}

std::vector<Favorite> FolderManager::favorites() {
  std::vector<Favorite> list;
  list.reserve(favorites_.size());
  for (const FavoriteFolder& f : favorites_) {
    Favorite out;
    // The id handed out here is what nearestExistingFolderOfFavorite and relocateFavorite take
    // back to find the entry.
    out.identity = static_cast<uintptr_t>(f.id);
    out.path = f.path;
    out.isFile = f.notAFolder;
    out.volumeReachable = f.volumeAvailable;
    out.missing = f.missing;
    list.push_back(std::move(out));
  }
  return list;
}

// Climbs from the favourite's parent until something exists. For /m/a/b/c with only /m/a left, it
// tries /m/a/b, then returns /m/a. An unknown id gives an empty string, and the climb does not go
// above a volume root.
std::string FolderManager::nearestExistingFolderOfFavorite(uintptr_t id) {
  const auto it = std::find_if(favorites_.begin(), favorites_.end(),
                               [&](const FavoriteFolder& f) { return f.id == static_cast<uint64_t>(id); });
  if (it == favorites_.end()) return {};
  std::string s = pm::path::parent(it->path);
  while (!s.empty() && !pm::path::exists(s) && !pm::path::isVolumeRoot(s)) {
    const std::string up = pm::path::parent(s);
    // A parent that is empty or equal to its child would otherwise end the walk on nothing or keep
    // it looping forever.
    if (up.empty() || pm::path::samePath(up, s)) break;
    s = up;
  }
  return s;
}

// Returns true when the folder was refused, so callers must stop on true. The refusal is logged
// here, whereas canAddCurrentFolderToFavorites makes the same test silently.
bool FolderManager::refuseAppInternalFolder(const std::string& path) {
  if (!deps_.isAppInternalFolder || !deps_.isAppInternalFolder(path)) return false;
  log("preferiti: " + path + " e' una cartella interna dell'app - non diventa un preferito");
  return true;
}

// --- loading and saving

void FolderManager::loadFavorites() {
  namespace d = folder_favorites_detail;
  const std::optional<std::string> text = prefs_->getString(kFavoritesKey);
  if (!text) return;
  bool changed = false;
  std::unordered_set<std::string> seen;
  for (const StoredFolder& entry : parseFavoriteEntries(*text)) {
    const std::string p = pm::path::normalized(entry.path);
    if (p.empty()) continue;
    // When two saved entries come to the same key the first one wins, and the flag has the
    // shortened list written back after the loop.
    if (!seen.insert(pm::path::key(p)).second) {
      changed = true;
      continue;
    }
    favorites_.emplace_back(p);
    const FavoriteFolder& added = favorites_.back();
    // A search starts only for a folder that is gone from a connected volume and has a saved
    // identity. The remaining entries are kept as they are, with a log line if they are offline or
    // missing.
    if (!pm::path::exists(p) && entry.bookmark && !d::volumeOffline(p)) {
      // Looked for in the background; the entry stays missing until the answer comes.
      const std::string key = added.key;
      // The mark keeps followMovedFolder and recheckFavorites from starting a second search for
      // this entry. It must be set before the call, because the answer can arrive inside the call
      // itself, and a mark set after that would never be cleared.
      followsInFlight_.insert(key);
      resolveFolderIdentity(*entry.bookmark, p, [this, key, p](std::optional<std::string> found) {
        followsInFlight_.erase(key);
        // The list may have been reordered or edited during the search, so the entry is looked up
        // again by key. If the user removed it meanwhile, the answer is ignored.
        const auto it = std::find_if(favorites_.begin(), favorites_.end(),
                                     [&](const FavoriteFolder& f) { return f.key == key; });
        if (it == favorites_.end()) return;
        if (!found) {
          log("preferito non trovato, tenuto in lista: " + p);
          return;
        }
        log("preferito seguito all'avvio: " + p + " -> " + *found);
        if (isFavorite(*found))
          favorites_.erase(it); // the folder is a favourite already
        else
          *it = FavoriteFolder(*found);
        saveFavorites();
        notify(kChangeFavorites);
        if (deps_.searchHooks) deps_.searchHooks->setLibraryRoots(favoritePaths(), false);
        watchLibrary();
      });
      continue;
    }
    if (!added.volumeAvailable)
      log("preferito su disco non collegato, tenuto in lista: " + p);
    else if (added.missing)
      log("preferito non trovato, tenuto in lista: " + p);
  }
  // This may run while searches are still pending. Their entries do not lose their identity, since
  // saveFavorites carries it over from the stored text.
  if (changed) saveFavorites();
}

void FolderManager::purgeAppInternalFavorites() {
  if (!deps_.isAppInternalFolder) return;
  // The size difference tells whether anything was purged; with nothing removed, the preferences
  // are left unwritten.
  const size_t before = favorites_.size();
  favorites_.erase(std::remove_if(favorites_.begin(), favorites_.end(),
                                  [&](const FavoriteFolder& f) { return deps_.isAppInternalFolder(f.path); }),
                   favorites_.end());
  const size_t removed = before - favorites_.size();
  if (removed == 0) return;
  saveFavorites();
  log("preferiti: tolte " + std::to_string(removed) + " cartelle interne dell'app");
}

// Identities are renewed for folders that can be reached now and carried over for the others.
// Without the carry-over, any save made while a disk is unplugged would erase the identities of
// its favourites, and they could no longer be followed.
void FolderManager::saveFavorites() {
  // The previous identities have to be collected before setString replaces the text they come
  // from. If a key occurs twice, emplace keeps the first.
  std::unordered_map<std::string, std::string> old;
  if (const std::optional<std::string> text = prefs_->getString(kFavoritesKey))
    for (const StoredFolder& e : parseFavoriteEntries(*text))
      if (e.bookmark) old.emplace(pm::path::key(e.path), *e.bookmark);
  std::vector<StoredFolder> entries;
  entries.reserve(favorites_.size());
  for (const FavoriteFolder& f : favorites_) {
    StoredFolder entry{f.path, std::nullopt};
    if (deps_.makeIdentity && f.volumeAvailable && !f.missing) entry.bookmark = deps_.makeIdentity(f.path);
    // Also covers a reachable folder for which makeIdentity gave no result: the last known
    // identity is better than none. The lookup is by the current key, so an entry with a new path
    // does not inherit the identity of its old one.
    if (!entry.bookmark)
      if (const auto it = old.find(f.key); it != old.end()) entry.bookmark = it->second;
    entries.push_back(std::move(entry));
  }
  prefs_->setString(kFavoritesKey, folder_favorites_detail::favoritesJson(entries));
}

// --- changes

void FolderManager::setFavoritePaths(std::vector<std::string> paths) {
  favorites_.clear();
  // Order follows the input. Testing against the list as it grows drops later duplicates within
  // the input as well as paths that normalize to nothing.
  for (const std::string& p : paths)
    if (std::string n = pm::path::normalized(p); !n.empty() && !isFavorite(n)) favorites_.emplace_back(n);
  saveFavorites();
  notify(kChangeFavorites);
}

void FolderManager::addFavorite(const std::string& path) {
  insertFavorite(path, favorites_.size());
}

// The list is saved and announced first, then search, watching, catalog and thumbnail are brought
// in line with it. An empty, app-internal or already listed path changes nothing.
void FolderManager::insertFavorite(const std::string& path, size_t index) {
  const std::string p = pm::path::normalized(path);
  if (p.empty() || refuseAppInternalFolder(p) || isFavorite(p)) return;
  // The index is clamped, so in a list of 3 an index of 9 appends at position 3.
  favorites_.insert(favorites_.begin() + static_cast<std::ptrdiff_t>(std::min(index, favorites_.size())),
                    FavoriteFolder(p));
  saveFavorites();
  notify(kChangeFavorites);
  if (FolderManagerSearchHooks* search = deps_.searchHooks) {
    search->setLibraryRoots(favoritePaths(), false);
    // A favourite on an unplugged disk becomes a library root but is not reported as available.
    if (!folder_favorites_detail::volumeOffline(p)) search->setRootAvailable(p, true);
  }
  watchLibrary();
  rebuildCatalog(true, std::nullopt);
  if (deps_.cacheHooks) deps_.cacheHooks->refreshFavoriteThumbnail(p, true);
  // When no folder is open, the new favourite is opened straight away.
  if (!currentFolder_) navigateTo(p);
}

void FolderManager::addCurrentFolderToFavorites() {
  if (!currentFolder_ || isFavorite(*currentFolder_)) return;
  insertFavorite(*currentFolder_, favorites_.size());
}

void FolderManager::removeFavoriteById(uint64_t id) {
  const auto it =
      std::find_if(favorites_.begin(), favorites_.end(), [&](const FavoriteFolder& f) { return f.id == id; });
  if (it == favorites_.end()) return;
  // The path is copied because erasing destroys the entry, while search, thumbnail cache and
  // afterFavoriteRemoved still need it.
  const std::string removed = it->path;
  favorites_.erase(it);
  saveFavorites();
  notify(kChangeFavorites);
  watchLibrary();
  if (FolderManagerSearchHooks* search = deps_.searchHooks) {
    search->setLibraryRoots(favoritePaths(), false);
    // Order matters here: the removed root is switched off first, then favourites below it are
    // switched on again. With /a and /a/b listed, removing /a ends with /a/b available. If another
    // favourite still covers the removed path, nothing is switched off.
    if (!isInFavorites(removed)) {
      search->setRootAvailable(removed, false);
      for (const FavoriteFolder& f : favorites_)
        if (pm::path::isInside(f.path, removed, true) && !folder_favorites_detail::volumeOffline(f.path))
          search->setRootAvailable(f.path, true);
    }
  }
  rebuildCatalog(true, std::nullopt);
  if (deps_.cacheHooks) deps_.cacheHooks->forgetFavoriteThumbnail(removed);
  afterFavoriteRemoved(removed);
}

bool FolderManager::removeFavorite(const std::string& path) {
  const std::string key = pm::path::key(path);
  const auto it =
      std::find_if(favorites_.begin(), favorites_.end(), [&](const FavoriteFolder& f) { return f.key == key; });
  if (it == favorites_.end()) return false;
  removeFavoriteById(it->id);
  return true;
}

void FolderManager::removeCurrentFolderFromFavorites() {
  if (currentFolder_) removeFavorite(*currentFolder_);
}

// Must run after the entry has left the list, otherwise isInFavorites would still find the removed
// favourite and return at once. It clears what depended on the favourite: history entries, the
// open folder and cache work.
void FolderManager::afterFavoriteRemoved(const std::string& removed) {
  if (isInFavorites(removed)) return; // another favourite still covers it
  size_t forgotten = 0;
  for (std::vector<std::string>* history : {&backHistory_, &forwardHistory_}) {
    const size_t before = history->size();
    history->erase(std::remove_if(history->begin(), history->end(),
                                  [&](const std::string& entry) {
                                    // History entries under the removed folder survive if another
                                    // favourite covers them: after removing /a with /a/b still
                                    // listed, /a/b/x stays and /a/c goes.
                                    return pm::path::isInside(entry, removed, true) && !isInFavorites(entry);
                                  }),
                   history->end());
    forgotten += before - history->size();
  }
  if (forgotten > 0) {
    log("preferito tolto " + removed + ": " + std::to_string(forgotten) + " voci di cronologia dimenticate");
    notify(kChangeHistory);
  }
  if (currentFolder_ && pm::path::isInside(*currentFolder_, removed, true) && !isInFavorites(*currentFolder_))
    closeFolder("il preferito " + removed + " e' stato tolto");
  // A favourite still listed below the removed folder keeps the cache work of the whole tree,
  // since dropping it for the parent could hit the nested one too.
  for (const FavoriteFolder& f : favorites_)
    if (pm::path::isInside(f.path, removed, true)) return;
  if (FolderManagerCacheHooks* hooks = deps_.cacheHooks) {
    hooks->folderLeft(removed);
    hooks->dropFolderWork(removed);
  }
}

// The target is a gap in the list as it stands before the move, from 0 to count. In A B C D,
// moving 0 to gap 3 gives B C A D, and moving 3 to gap 1 gives A D B C.
void FolderManager::moveFavorite(size_t from, size_t to) {
  const size_t count = favorites_.size();
  if (from >= count) return;
  const size_t t = std::min(to, count);
  // The gaps just before and just after an entry both leave it where it is, so nothing is saved or
  // announced.
  if (t == from || t == from + 1) return;
  FavoriteFolder entry = std::move(favorites_[from]);
  favorites_.erase(favorites_.begin() + static_cast<std::ptrdiff_t>(from));
  // Erasing the entry shifts everything behind it down by one, so a later target drops by one as
  // well: from 0 to gap 3 inserts at 2.
  const size_t at = from < t ? t - 1 : t;
  favorites_.insert(favorites_.begin() + static_cast<std::ptrdiff_t>(at), std::move(entry));
  saveFavorites();
  notify(kChangeFavorites);
}

// The entry is replaced in its slot, which keeps the user's order. There is no duplicate test
// here; both callers in this code first check that the new path is not a favourite.
void FolderManager::replaceFavoritePath(size_t index, const std::string& path, const std::string& reason) {
  if (index >= favorites_.size()) return;
  const std::string old = favorites_[index].path;
  favorites_[index] = FavoriteFolder(path);
  const std::string now = favorites_[index].path;
  saveFavorites();
  notify(kChangeFavorites);
  if (deps_.searchHooks) deps_.searchHooks->setLibraryRoots(favoritePaths(), false);
  watchLibrary();
  if (FolderManagerCacheHooks* hooks = deps_.cacheHooks) {
    hooks->forgetFavoriteThumbnail(old);
    hooks->refreshFavoriteThumbnail(now, true);
  }
  rebuildCatalog(true, std::nullopt);
  log("preferito seguito: " + old + " -> " + now + " [" + reason + "]");
}

void FolderManager::relocateFavorite(uintptr_t identity, const std::string& path) {
  const uint64_t id = static_cast<uint64_t>(identity);
  const auto it =
      std::find_if(favorites_.begin(), favorites_.end(), [&](const FavoriteFolder& f) { return f.id == id; });
  const std::string p = pm::path::normalized(path);
  // An unknown id or an empty path returns before the navigation, so the open folder stays as
  // well.
  if (it == favorites_.end() || p.empty()) return;
  if (isFavorite(p))
    removeFavoriteById(id); // the chosen folder is a favourite already
  else
    replaceFavoritePath(static_cast<size_t>(it - favorites_.begin()), p, "Locate");
  navigateTo(p);
}

void FolderManager::refreshFavoriteStates() {
  bool changed = false;
  // refreshStatus stands on the left of the || on purpose: the other way round, the first change
  // would short-circuit the test and leave later entries with stale states.
  for (FavoriteFolder& f : favorites_) changed = f.refreshStatus() || changed;
  if (changed) notify(kChangeFavorites);
}

// --- following moved folders

std::optional<std::string> FolderManager::savedFavoriteIdentity(const std::string& path) {
  // The identity is read from the stored list, so it is the one from the last save, taken or
  // carried over while the folder was still at its old path.
  const std::optional<std::string> text = prefs_->getString(kFavoritesKey);
  if (!text) return std::nullopt;
  const std::string key = pm::path::key(path);
  for (const StoredFolder& e : parseFavoriteEntries(*text))
    if (e.bookmark && pm::path::key(e.path) == key) return e.bookmark;
  return std::nullopt;
}

void FolderManager::resolveFolderIdentity(const std::string& identity, const std::string& hint,
                                          std::function<void(std::optional<std::string>)> done) {
  // In this case done runs before the function returns, on the caller's thread. Callers therefore
  // have to mark their search as running beforehand and must cope with the answer arriving inside
  // their own loop.
  if (identity.empty() || !deps_.resolveIdentity) {
    done(std::nullopt);
    return;
  }
  // Both the search and the disk tests in acceptedAnswer run on the utility queue. The resolver,
  // identity and hint are copied into the task so that it does not read deps_ from another thread;
  // only done goes back to the UI thread.
  utilityQueue_->post([this, resolve = deps_.resolveIdentity, identity, hint, done = std::move(done)] {
    const std::optional<std::string> found =
        folder_favorites_detail::acceptedAnswer(resolve(identity, hint), pm::path::normalized(hint));
    postMain([done, found] { done(found); });
  });
}

// Shared end of the searches started by followMovedFolder and recheckFavorites. A new path that is
// listed already removes the stale entry, an unlisted one replaces it in place, and no answer only
// updates the entry's state. An entry removed during the search is left alone.
void FolderManager::followFavoriteAnswer(const std::string& favoriteKey, const std::optional<std::string>& found,
                                         const std::string& reason, bool fromOpen) {
  const auto it = std::find_if(favorites_.begin(), favorites_.end(),
                               [&](const FavoriteFolder& f) { return f.key == favoriteKey; });
  if (it == favorites_.end()) return;
  if (found && isFavorite(*found)) {
    // The folder is a favourite already under its new path: the stale entry goes.
    log("preferito seguito: " + it->path + " -> " + *found + " [" + reason + "] - gia' tra i preferiti");
    favorites_.erase(it);
    saveFavorites();
    notify(kChangeFavorites);
    if (deps_.searchHooks) deps_.searchHooks->setLibraryRoots(favoritePaths(), false);
    watchLibrary();
    return;
  }
  if (found) {
    replaceFavoritePath(static_cast<size_t>(it - favorites_.begin()), *found, reason);
    return;
  }
  if (!it->refreshStatus()) return; // reported once, when the state changed
  notify(kChangeFavorites);
  log("preferito NON trovato: " + it->path + " - l'identita' salvata non lo ritrova" +
      (fromOpen ? std::string() : " [" + reason + "]"));
}

void FolderManager::followMovedFolder(const std::string& path) {
  namespace d = folder_favorites_detail;
  const std::string p = pm::path::normalized(path);
  // Only a folder that is really gone from a connected volume is worth following; an offline one
  // is left to wait for its disk.
  if (p.empty() || pm::path::exists(p) || d::volumeOffline(p)) return;
  // Remembered before the search so that the completion can tell whether another folder was opened
  // in the meantime.
  const int generation = folderGeneration_.load();
  // Reopens the folder at its new place when nothing else was opened meanwhile.
  auto reopen = [this, generation, p](const std::string& target) {
    if (generation != folderGeneration_.load() || !currentFolder_ || !pm::path::samePath(*currentFolder_, p))
      return;
    openFolder(target, pendingSelection_, false);
  };
  for (const FavoriteFolder& f : favorites_) {
    // The favourite itself must be gone too. If it still exists, the loss happened somewhere below
    // it, and its identity would only lead back to the favourite.
    if (!pm::path::isInside(p, f.path, true) || pm::path::exists(f.path)) continue;
    const std::string key = f.key;
    const std::string oldPath = f.path;
    if (!followsInFlight_.insert(key).second) return; // its search runs already
    resolveFolderIdentity(savedFavoriteIdentity(oldPath).value_or(""), oldPath,
                          [this, key, oldPath, p, reopen](std::optional<std::string> found) {
                            followsInFlight_.erase(key);
                            followFavoriteAnswer(key, found, "rinominata o spostata sul disco", true);
                            // After a successful follow the new path is in the list. If it is not,
                            // the user removed the favourite during the search, and reopening it
                            // would be unwanted.
                            if (!found || !isFavorite(*found)) return;
                            // The open folder may lie below the favourite, so its remaining part
                            // is carried over: /a/old/sub with /a/old now at /b/new becomes
                            // /b/new/sub. If that does not exist, the favourite's new folder is
                            // opened instead.
                            const std::optional<std::string> moved = pm::path::rebase(p, oldPath, *found);
                            reopen(moved && pm::path::exists(*moved) ? *moved : *found);
                          });
    return;
  }
  // Reached when no missing favourite holds the folder. The identity saved with the last directory
  // serves then, provided it belongs to this very path.
  const std::optional<StoredFolder> last = readLastDirectory();
  if (!last || !last->bookmark || !pm::path::samePath(last->path, p)) return;
  // The prefix keeps this search apart from a favourite's search for the same path, as both kinds
  // share followsInFlight_.
  const std::string key = "last " + pm::path::key(p);
  if (!followsInFlight_.insert(key).second) return;
  resolveFolderIdentity(*last->bookmark, p, [this, key, p, reopen](std::optional<std::string> found) {
    followsInFlight_.erase(key);
    if (!found) return;
    log("cartella aperta seguita: " + p + " -> " + *found);
    reopen(*found);
  });
}

void FolderManager::recheckFavorites(const std::string& reason) {
  namespace d = folder_favorites_detail;
  bool changed = false;
  const int generation = folderGeneration_.load();
  for (FavoriteFolder& f : favorites_) {
    const bool exists = pm::path::exists(f.path);
    if (exists) {
      // Disk state is refreshed only where the stored flags disagree with what was just found, so
      // unchanged favourites cause no notice.
      if (f.missing || !f.volumeAvailable) changed = f.refreshStatus() || changed;
      continue;
    }
    if (d::volumeOffline(f.path)) {
      // An offline favourite should read as volume unavailable and not as missing; either flag
      // saying otherwise triggers the refresh.
      if (f.volumeAvailable || f.missing) changed = f.refreshStatus() || changed;
      continue;
    }
    // Key and path are copied because the answer may replace or erase the entry long after this
    // loop. An answer given inside the call is a "not found", which neither adds nor removes
    // entries, so the iteration stays valid.
    const std::string key = f.key;
    const std::string oldPath = f.path;
    if (!followsInFlight_.insert(key).second) continue;
    resolveFolderIdentity(
        savedFavoriteIdentity(oldPath).value_or(""), oldPath,
        [this, key, oldPath, reason, generation](std::optional<std::string> found) {
          followsInFlight_.erase(key);
          followFavoriteAnswer(key, found, reason, false);
          // The open folder is taken along only if it lies in the favourite that moved. This is
          // checked when the answer comes, not when the search starts.
          if (!found || !currentFolder_ || !pm::path::isInside(*currentFolder_, oldPath, true)) return;
          if (generation != folderGeneration_.load()) return; // another folder was opened meanwhile
          const std::optional<std::string> moved = pm::path::rebase(*currentFolder_, oldPath, *found);
          navigateTo(moved && pm::path::exists(*moved) ? *moved : *found);
        });
  }
  // Covers only the states refreshed directly in the loop; searched entries send their own notice
  // through followFavoriteAnswer.
  if (changed) notify(kChangeFavorites);
}

} // namespace pm::model
