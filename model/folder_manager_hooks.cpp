// SPDX-License-Identifier: GPL-3.0-or-later
// Stand-in bodies of the folder model's service hooks, and the scan stamp.
#include "model/folder_manager_hooks.h"

#include "foundation/fnv1a.h"
#include "foundation/path.h"
#include "model/work_queues.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::model {

namespace hooks_detail {
// Shared by the overridable hooks below. Hooks with nothing useful to name leave detail empty, so
// just the function name is logged.
void standIn(std::string_view function, std::string_view detail = {}) {
  logStandIn(function, detail);
}
// FNV-1a of a name, with a mark for folders, so that a file and a folder of one name differ.
uint64_t entryNameHash(std::string_view name, bool folder) {
  // The name's own hash goes in with "/" as the second step's starting value. A directory entry's
  // name cannot contain "/", so no file name spells the marked form of a folder.
  const uint64_t h = pm::hash::fnv1a64(name);
  return folder ? pm::hash::fnv1a64("/", h) : h;
}

// The extension is lowercased before the comparison, so "IMG_1.XMP" counts as well as "img_1.xmp".
bool hasSidecarExtension(std::string_view name) {
  const std::string ext = pm::path::lowercaseExtension(name);
  return ext == "xmp" || ext == "acr";
}

// The cast comes before the multiplication so that the product is computed in 64 bits whatever the
// width of tv_sec. 12 s and 5 ns give 12000000005.
int64_t statNs(const struct stat& st) {
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}
} // namespace hooks_detail

using hooks_detail::standIn;

void FolderManagerCacheHooks::noteCurrentFolder(const std::optional<std::string>& folder) {
  // No open folder is logged with an empty detail.
  standIn("FolderManagerCacheHooks::noteCurrentFolder", folder.value_or(std::string()));
}
void FolderManagerCacheHooks::cancelPrefetch() {
  standIn("FolderManagerCacheHooks::cancelPrefetch");
}
void FolderManagerCacheHooks::folderChanged(const std::string& folder, const std::optional<std::string>&) {
  standIn("FolderManagerCacheHooks::folderChanged", folder);
}
void FolderManagerCacheHooks::folderOpened(const std::string& folder) {
  standIn("FolderManagerCacheHooks::folderOpened", folder);
}
void FolderManagerCacheHooks::folderHasNoPhotos(const std::string& folder) {
  standIn("FolderManagerCacheHooks::folderHasNoPhotos", folder);
}
void FolderManagerCacheHooks::folderLeft(const std::string& folder) {
  standIn("FolderManagerCacheHooks::folderLeft", folder);
}
void FolderManagerCacheHooks::dropFolderWork(const std::string& folder) {
  standIn("FolderManagerCacheHooks::dropFolderWork", folder);
}
void FolderManagerCacheHooks::startMonitoringImages(const std::vector<std::string>&) {
  standIn("FolderManagerCacheHooks::startMonitoringImages");
}
void FolderManagerCacheHooks::entryBurst(const std::vector<std::string>&) {
  standIn("FolderManagerCacheHooks::entryBurst");
}
void FolderManagerCacheHooks::prefetchFolder(const std::string& folder, std::vector<std::string>) {
  standIn("FolderManagerCacheHooks::prefetchFolder", folder);
}
// Empty on purpose of its slot: it holds a place in the virtual order and, unlike its neighbours,
// logs nothing.
void FolderManagerCacheHooks::reservedSlot11() {}
void FolderManagerCacheHooks::warmImagesAround(const std::vector<std::string>&, const std::string& folder) {
  standIn("FolderManagerCacheHooks::warmImagesAround", folder);
}
void FolderManagerCacheHooks::resetWarmImages() {
  standIn("FolderManagerCacheHooks::resetWarmImages");
}
void FolderManagerCacheHooks::pregenerateFolderPreviews(const std::string& folder) {
  standIn("FolderManagerCacheHooks::pregenerateFolderPreviews", folder);
}
void FolderManagerCacheHooks::cancelFolderPreviews() {
  standIn("FolderManagerCacheHooks::cancelFolderPreviews");
}
void FolderManagerCacheHooks::refreshFavoriteThumbnail(const std::string& path, bool) {
  standIn("FolderManagerCacheHooks::refreshFavoriteThumbnail", path);
}
void FolderManagerCacheHooks::forgetFavoriteThumbnail(const std::string& path) {
  standIn("FolderManagerCacheHooks::forgetFavoriteThumbnail", path);
}
void FolderManagerCacheHooks::folderListed(const std::string& folder) {
  standIn("FolderManagerCacheHooks::folderListed", folder);
}
void FolderManagerCacheHooks::reservedSlot19() {}
void FolderManagerCacheHooks::checkAndInvalidateIfNeeded(const std::vector<std::string>&) {
  standIn("FolderManagerCacheHooks::checkAndInvalidateIfNeeded");
}
std::optional<double> FolderManagerCacheHooks::backgroundPause() {
  standIn("FolderManagerCacheHooks::backgroundPause");
  // No value means no wait, so a caller asking here goes straight on.
  return std::nullopt;
}
bool FolderManagerCacheHooks::isCacheIdle() {
  standIn("FolderManagerCacheHooks::isCacheIdle");
  return true;
}

void FolderManagerSearchHooks::setLibraryRoots(const std::vector<std::string>&, bool) {
  standIn("FolderManagerSearchHooks::setLibraryRoots");
}
void FolderManagerSearchHooks::prioritize(const std::string& folder, const std::vector<SearchFileStub>&) {
  standIn("FolderManagerSearchHooks::prioritize", folder);
}
void FolderManagerSearchHooks::setRootAvailable(const std::string& root, bool) {
  standIn("FolderManagerSearchHooks::setRootAvailable", root);
}
void FolderManagerSearchHooks::setVolumeAvailable(const std::string& volumeRoot, bool) {
  standIn("FolderManagerSearchHooks::setVolumeAvailable", volumeRoot);
}
void FolderManagerSearchHooks::discover(const std::vector<SearchFileStub>&, const std::string& root) {
  standIn("FolderManagerSearchHooks::discover", root);
}
void FolderManagerSearchHooks::reconcile(const std::vector<SearchFileStub>&,
                                         const std::vector<std::string>&) {
  standIn("FolderManagerSearchHooks::reconcile");
}
void FolderManagerSearchHooks::filesChanged(const std::vector<std::string>&) {
  standIn("FolderManagerSearchHooks::filesChanged");
}
// The walk function is dropped here, so this body never asks the model for a walk.
void FolderManagerSearchHooks::setLibraryWalker(std::function<void()>) {
  standIn("FolderManagerSearchHooks::setLibraryWalker");
}

// The callback is not kept, so this base class reports no file changes; an override has to store
// it.
void FileMonitor::addClient(const std::string& name, std::function<void(const std::string&)>) {
  standIn("FileMonitor::addClient", name);
}
void FileMonitor::removeClient(const std::string& name) {
  standIn("FileMonitor::removeClient", name);
}
void FileMonitor::rescan(std::string_view reason) {
  standIn("FileMonitor::rescan", reason);
}

std::optional<double> Governor::backgroundPause() {
  standIn("Governor::backgroundPause");
  return std::nullopt;
}
// Grants every request and keeps no record of it, which is why endBackgroundTask has nothing to
// release.
bool Governor::tryBeginBackgroundTask(const std::string& taskName) {
  standIn("Governor::tryBeginBackgroundTask", taskName);
  return true;
}
void Governor::endBackgroundTask() {
  standIn("Governor::endBackgroundTask");
}

// Class 2 makes trustedFolderTime answer -1, so no folder time is relied on unless an override
// knows the volume. The log line carries the name of that function, not of this method.
int FolderTimeTrust::volumeClass(const std::string& folder) {
  standIn("trustedFolderTime", folder);
  return 2;
}

double trustedFolderTime(FolderTimeTrust& trust, const std::string& folder, double modificationTime,
                         double now) {
  const int volumeClass = trust.volumeClass(folder);
  // Any class other than 0 and 1 is refused, values outside the documented range included.
  if (volumeClass != 0 && volumeClass != 1) return -1;
  const double resolution = volumeClass == 0 ? 0.1 : 2.0;
  // With class 1 and a folder time of 100.0, now = 101.5 gives -1 (2.0 > 1.5), while now = 102.0
  // gives 100.0. A time in the future has a negative age and also gives -1.
  return resolution > now - modificationTime ? -1 : modificationTime;
}

Governor& standInGovernor() {
  // Allocated once and deliberately not deleted, so code that still runs during static destruction
  // can use it. The initialisation of a local static is thread-safe.
  static Governor* governor = new Governor();
  return *governor;
}

FolderTimeTrust& standInFolderTimeTrust() {
  static FolderTimeTrust* trust = new FolderTimeTrust();
  return *trust;
}

// Take the stamp before reading the entries: a change made during the listing then moves the
// folder's time past the stamp and shows up in a later comparison. fileStatusEpoch keeps its
// default here.
std::optional<ScanStamp> makeScanStamp(const std::string& folder) {
  const std::string normal = pm::path::normalized(folder);
  if (normal.empty()) return std::nullopt;
  struct stat st {};
  // stat follows symbolic links, so a link to a folder is accepted and stamped with its target's
  // time.
  if (::stat(normal.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  ScanStamp stamp;
  stamp.folderPath = normal;
  stamp.folderKey = pm::path::key(normal);
  stamp.folderModifiedNs = static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
  // A monotonic reading suits measuring intervals, but it cannot be compared with a file time;
  // settled below therefore uses the wall clock.
  stamp.takenAt = monotonicSeconds();
  // A folder written within the last two seconds may still change inside the same time stamp.
  const double folderSeconds = static_cast<double>(stamp.folderModifiedNs) / 1e9;
  // A folder time of 100.0 is unsettled at 101.5 and settled at 102.5. Exactly 2.0 s, or a time in
  // the future, stays unsettled.
  stamp.settled = wallSeconds() - folderSeconds > 2.0;
  return stamp;
}

bool listingExplainedByKnownWrites(const std::optional<ScanStamp>& last, const std::string& folder,
                                   bool changesNoted) {
  // Answered before the disk is touched: without a stamp, or with a change noted, there is nothing
  // to compare.
  if (!last || changesNoted) return false;
  const std::string normal = pm::path::normalized(folder);
  // Keys are compared, not the paths as given, because the caller's path may be spelled
  // differently from the stamped one.
  if (last->folderKey != pm::path::key(normal)) return false;
  // A folder that has vanished or cannot be read gives no stamp, and so the answer is false.
  const std::optional<ScanStamp> now = makeScanStamp(normal);
  return now && now->folderModifiedNs == last->folderModifiedNs;
}

std::optional<int64_t> FileStatusCache::folderStamp(const std::string& folder) {
  standIn("FileStatusCache::folderStamp", folder);
  return readFolderStamp(folder);
}

FolderFacts FileStatusCache::folderFacts(const std::string& folder) {
  standIn("FileStatusCache::folderFacts", folder);
  return readFolderFacts(folder);
}

std::optional<int64_t> readFolderStamp(const std::string& folder) {
  struct stat st {};
  const std::string normal = pm::path::normalized(folder);
  if (normal.empty() || ::stat(normal.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return std::nullopt;
  return hooks_detail::statNs(st);
}

// The early returns leave valid false; check it before using the counts, since zeros can also
// describe an empty folder.
FolderFacts readFolderFacts(const std::string& folder) {
  FolderFacts facts;
  const std::string normal = pm::path::normalized(folder);
  if (normal.empty()) return facts;
  // O_DIRECTORY makes the open fail for anything but a folder.
  const int fd = ::open(normal.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return facts;
  struct stat folderStat {};
  // Read from the open descriptor, so the stamp and the entries belong to the same folder even if
  // the path is renamed meanwhile. Reading it before the entries keeps it from hiding a change
  // made during the listing.
  if (::fstat(fd, &folderStat) != 0) {
    ::close(fd);
    return facts;
  }
  // On success closedir also closes fd; on failure ownership has not passed, hence the explicit
  // close below.
  DIR* dir = ::fdopendir(fd); // owns fd from here
  if (!dir) {
    ::close(fd);
    return facts;
  }
  facts.folderStamp = hooks_detail::statNs(folderStat);
  while (const struct dirent* e = ::readdir(dir)) {
    const std::string_view name(e->d_name);
    if (name.empty() || name[0] == '.') continue;
    struct stat st {};
    // Links are not followed, so a link to a folder counts as a file. If the entry cannot be
    // examined, for instance because it was just removed, the type from the listing decides, and
    // an unknown type counts as a file.
    const bool statted = ::fstatat(::dirfd(dir), e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0;
    const bool isFolder = statted ? S_ISDIR(st.st_mode) : e->d_type == DT_DIR;
    ++facts.entryCount;
    // readdir promises no order, so a sum keeps the hash equal for equal sets of names. Unsigned
    // overflow just wraps.
    facts.nameHash += hooks_detail::entryNameHash(name, isFolder); // a sum: order-independent
    if (!isFolder && hooks_detail::hasSidecarExtension(name)) {
      ++facts.sidecarCount;
      // A sidecar without readable facts is counted but leaves the newest time alone.
      if (statted) facts.newestSidecarNs = std::max(facts.newestSidecarNs, hooks_detail::statNs(st));
    }
  }
  ::closedir(dir);
  facts.valid = true;
  return facts;
}

// Answering false keeps classifyChanges from reaching its result 1; an override with records can
// enable it.
bool FileStatusCache::explainsFolderChange(const std::string& folder, int64_t, int64_t) {
  standIn("FileStatusCache::explainsFolderChange", folder);
  return false; // no recorded writes
}

// The stamp and the explanation come through virtual calls, so a subclass that overrides just
// those changes the verdict here too.
int FileStatusCache::classifyChanges(const ScanStamp& listing,
                                     const std::optional<std::vector<ChangedEntry>>& changes) {
  standIn("FileStatusCache::classifyChanges", listing.folderPath);
  const std::optional<int64_t> stamp = folderStamp(listing.folderPath);
  // A stamp that cannot be read counts as changed.
  const bool unchanged = stamp && *stamp == listing.folderModifiedNs;
  if (changes) {
    // No file has a record here, so none matches: every named file is unmatched.
    if (changes->empty()) return 0;
    // The list is not empty here, so allModified cannot be true for want of entries.
    bool allModified = true, anyModified = false;
    for (const ChangedEntry& c : *changes) {
      allModified = allModified && c.modified;
      anyModified = anyModified || c.modified;
    }
    // Writing a file in place does not touch the folder's modification time, so the stamp is not
    // consulted.
    if (allModified) return 2;
    // Adding, removing or renaming moves the folder's time, so a settled, equal stamp means the
    // listing already reflects those entries. One modified and one added entry then give 2, two
    // added ones give 0; with an unsettled or different stamp both cases give 3.
    if (listing.settled && unchanged) return anyModified ? 2 : 0;
    return 3;
  }
  // This also guards the dereference of stamp further down.
  if (!stamp) return 3;
  // An equal but unsettled stamp is not enough, as a later write may share the same time; that
  // case falls through to 3.
  if (listing.settled && unchanged) return 0;
  if (!unchanged && explainsFolderChange(listing.folderPath, listing.folderModifiedNs, *stamp)) return 1;
  return 3;
}

FileStatusCache& standInFileStatusCache() {
  static FileStatusCache* const cache = new FileStatusCache();
  return *cache;
}

} // namespace pm::model
