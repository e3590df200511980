// SPDX-License-Identifier: GPL-3.0-or-later
// The records of photos and folders that several families share, the plain listing of a folder,
// and list_items.
#include "browser/controllers/file_operations.h"
#include "browser/services/browser_services.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "mcp/background.h"
#include "mcp/browser_tools.h"
#include "mcp/browser_tools_internal.h"
#include "mcp/confinement.h"
#include "model/filter_facts.h"
#include "model/folder_manager.h"
#include "model/folder_scan.h"
#include "win/shell/services.h"
#include "xmp/sidecar_manager.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::mcp {

using vxjson::JsonValue;

// How long list_items waits for a filter or sort pass still being made (a pass takes a fraction
// of a second; calls run one at a time, so the wait is kept short).
constexpr double kSettleSeconds = 2.0;

// The first match wins, and whatever none of the tests claims is called "photo", so that word
// doesn't prove that the file is an image.
std::string kindWord(std::string_view path) {
  if (pm::filetypes::isVectorDocument(path)) return "document";
  if (pm::filetypes::isRawFile(path)) return "raw";
  if (pm::filetypes::isVideoFile(path)) return "video";
  if (pm::filetypes::isAudioFile(path)) return "audio";
  return "photo";
}

JsonValue isoTimeOrNull(const std::optional<double>& seconds) {
  return seconds ? JsonValue::fromString(pm::time::isoString(*seconds)) : JsonValue::null();
}

JsonValue textOrNull(const std::optional<std::string>& text) {
  return text ? JsonValue::fromString(*text) : JsonValue::null();
}

// Worker threads reach this through itemRecord; C++ guarantees that a local static is initialised
// once even when several arrive together. The object isn't destroyed at exit, so a worker still
// running then doesn't lose it.
pm::xmp::XMPSidecarManager& sidecarManager() {
  static pm::xmp::XMPSidecarManager* manager = new pm::xmp::XMPSidecarManager();
  return *manager;
}

int tiffOrientationOf(int quarterTurns, bool mirrored) {
  static constexpr int kPlain[4] = {1, 6, 3, 8};
  static constexpr int kMirrored[4] = {2, 7, 4, 5};
  // In C++ the remainder of a negative number is negative, which would index before the table. -1
  // turn gives -1, then 3, so orientation 8 (7 + 1 turns lands in the same place); 5 turns give 1,
  // so 6, or 7 when mirrored.
  const int q = ((quarterTurns % 4) + 4) % 4;
  return mirrored ? kMirrored[q] : kPlain[q];
}

namespace {

JsonValue recordNumber(double v) {
  return JsonValue::fromNumber(v);
}

// A value that is present but zero stays 0; null is kept for one that is absent.
template <class T> JsonValue numberOrNull(const std::optional<T>& v) {
  return v ? JsonValue::fromNumber(double(*v)) : JsonValue::null();
}

// The size of a regular file that is not a symbolic link; none otherwise.
std::optional<double> regularFileSize(const std::string& path) {
  struct stat st {};
  // lstat looks at the link itself, so a symbolic link gives no size and itemRecord writes null
  // for it.
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return double(st.st_size);
}

} // namespace

// Absent facts are written as null rather than left out, so the record has the same members for
// each photo.
JsonValue exifRecord(const pm::model::ImageEXIFMetadata& facts) {
  JsonValue o = JsonValue::object();
  o.set("width", recordNumber(facts.width));
  o.set("height", recordNumber(facts.height));
  o.set("orientation", recordNumber(facts.orientation));
  o.set("fileType", JsonValue::fromString(facts.fileType));
  o.set("fileSize", recordNumber(double(facts.fileSize)));
  o.set("colorSpace", textOrNull(facts.colorSpace));
  o.set("colorProfile", textOrNull(facts.colorProfile));
  o.set("captureDate", isoTimeOrNull(facts.captureDate));
  o.set("dateCreated", isoTimeOrNull(facts.dateCreated));
  o.set("cameraMake", textOrNull(facts.cameraMake));
  o.set("cameraModel", textOrNull(facts.cameraModel));
  o.set("lens", textOrNull(facts.lens));
  o.set("iso", numberOrNull(facts.iso));
  o.set("aperture", numberOrNull(facts.aperture));
  o.set("shutterSpeed", textOrNull(facts.shutterSpeed));
  o.set("focalLength", numberOrNull(facts.focalLength));
  return o;
}

// Gathers one photo's facts from the disk, the sidecar, the caches and, when full, the file's own
// EXIF. Core members are present for each path, with null or a default when unknown. Others, such
// as "cached", "pages", "aliasOf", "mask" and "offline", appear only when they apply, so a reader
// must take their absence as an answer.
JsonValue itemRecord(const std::string& path, bool full) {
  JsonValue o = JsonValue::object();
  o.set("name", JsonValue::fromString(pm::path::lastComponent(path)));
  o.set("path", JsonValue::fromString(path));
  o.set("kind", JsonValue::fromString(kindWord(path)));
  const std::optional<double> size = regularFileSize(path);
  o.set("size", size ? recordNumber(*size) : JsonValue::null());
  o.set("modified", isoTimeOrNull(pm::path::modificationTime(path)));

  pm::xmp::XMPSidecarManager& manager = sidecarManager();
  const std::shared_ptr<const pm::xmp::XMPMetadata> xmp = manager.metadataFor(path);
  // These defaults stand when there is no metadata, so an unrated photo and one without a sidecar
  // both show rating 0 and label "none".
  int32_t rating = 0;
  std::string label = "none";
  bool edited = false;
  if (xmp) {
    if (xmp->basic && xmp->basic->rating) rating = *xmp->basic->rating;
    // Lowercased so that the same label written with different capitals compares equal; an empty
    // label counts as "none".
    if (xmp->basic && xmp->basic->label && !xmp->basic->label->empty()) label = pm::text::asciiLowercase(*xmp->basic->label);
    edited = xmp->cameraRaw && xmp->cameraRaw->hasSettings;
  }
  o.set("rating", recordNumber(rating));
  o.set("label", JsonValue::fromString(label));
  // Asked separately from the metadata above, since a null there alone wouldn't say whether a
  // sidecar file exists.
  o.set("sidecar", JsonValue::fromBool(manager.findSidecar(path).has_value()));
  o.set("edited", JsonValue::fromBool(edited));

  if (const std::optional<pm::model::SidecarOrientation> turn = pm::model::sidecarOrientation(path)) {
    JsonValue r = JsonValue::object();
    r.set("tiffOrientation", recordNumber(tiffOrientationOf(turn->quarterTurns, turn->mirrored)));
    // Brought into 0 to 3 the same way as in tiffOrientationOf, so the two members agree: -1 is
    // reported as 3 turns beside orientation 8.
    r.set("quarterTurnsCW", recordNumber(((turn->quarterTurns % 4) + 4) % 4));
    r.set("mirrored", JsonValue::fromBool(turn->mirrored));
    o.set("rotation", std::move(r));
  } else {
    o.set("rotation", JsonValue::null());
  }

  // Services are asked for only while the browser runs. Otherwise "cached" is missing, which
  // differs from three levels that are all false.
  if (pm::browser::isRunning()) {
    if (pm::cache::MultiResolutionCache* cache = pm::browser::services().cache) {
      JsonValue levels = JsonValue::object();
      levels.set("512", JsonValue::fromBool(cache->hasUsableLevel(path, pm::cache::Resolution::r512)));
      levels.set("1024", JsonValue::fromBool(cache->hasUsableLevel(path, pm::cache::Resolution::r1024)));
      levels.set("2048", JsonValue::fromBool(cache->hasUsableLevel(path, pm::cache::Resolution::r2048)));
      o.set("cached", std::move(levels));
      if (pm::filetypes::isPdfFamilyDocument(path)) o.set("pages", recordNumber(cache->pageCount(path)));
    }
  }

  // The origin is reported only when it differs from the file's own name by more than ASCII
  // capitals.
  if (const std::optional<std::string> origin = pm::browser::fileops::aliasOriginOf(path))
    if (!origin->empty() && pm::text::asciiLowercase(*origin) != pm::text::asciiLowercase(pm::path::lastComponent(path)))
      o.set("aliasOf", JsonValue::fromString(*origin));
  if (pm::path::exists(pm::path::maskFilePath(path))) o.set("mask", JsonValue::fromBool(true));
  if (pm::browser::isRunning() && pm::browser::isShadowedPath(path)) o.set("offline", JsonValue::fromBool(true));

  // Full detail reads the file, and if that fails both members are left out. Brief detail consults
  // the cache alone and doesn't read the file for EXIF, which keeps long listings cheap;
  // "captureDate" is then missing for a photo not yet cached. The full branch doesn't fall back to
  // the cache.
  if (full) {
    if (const std::optional<pm::model::ImageEXIFMetadata> facts = pm::model::readImageEXIFMetadata(path)) {
      o.set("captureDate", isoTimeOrNull(facts->captureDate));
      o.set("exif", exifRecord(*facts));
    }
  } else if (const pm::model::ImageEXIFMetadataPtr cached = pm::model::ImageEXIFMetadataCache::shared().lookup(path)) {
    o.set("captureDate", isoTimeOrNull(cached->captureDate));
  }
  return o;
}

// Unlike itemRecord, this leaves "modified" out when the time is unknown.
JsonValue folderRecord(const std::string& path, const std::set<std::string>& favouriteKeys) {
  JsonValue o = JsonValue::object();
  o.set("name", JsonValue::fromString(pm::path::lastComponent(path)));
  o.set("path", JsonValue::fromString(path));
  o.set("kind", JsonValue::fromString("folder"));
  if (const std::optional<double> t = pm::path::modificationTime(path))
    o.set("modified", JsonValue::fromString(pm::time::isoString(*t)));
  // The set must hold keys made by pm::path::key, as listItems fills it; plain paths might not
  // match.
  if (favouriteKeys.count(pm::path::key(path))) o.set("favorite", JsonValue::fromBool(true));
  return o;
}

// Must stay a strict ordering, false for equal items, because std::sort relies on it. Numbers
// compare by value, so "img2" comes before "img10".
bool listingBefore(const ListedItem& a, const ListedItem& b) {
  if (a.isFolder != b.isFolder) return a.isFolder;
  return pm::text::compareNatural(a.path, b.path) < 0;
}

// An empty folder and a failure both give an empty list, so a caller has to look at the error text
// to tell them apart.
std::vector<ListedItem> listFolder(const std::string& folder, std::string* error) {
  std::vector<ListedItem> items;
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) {
    if (error) *error = "the folder could not be listed (" + std::string(std::strerror(errno)) + ")";
    return items;
  }
  // Entries are checked relative to the folder already open, so the check holds to that folder
  // even if its path is renamed meanwhile. The descriptor belongs to dir and must not be closed
  // separately.
  const int fd = ::dirfd(dir);
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name.empty() || name[0] == '.') continue; // ".", ".." and hidden names
    struct stat st {};
    // Symbolic links are followed, as the grid's listing follows them; a dangling one is skipped.
    if (::fstatat(fd, entry->d_name, &st, 0) != 0) continue;
    const std::string path = pm::path::join(folder, name);
    if (S_ISDIR(st.st_mode)) {
      items.push_back({path, true});
    } else if (pm::filetypes::isSupportedFile(path) && !pm::filetypes::isMaskFile(path)) {
      items.push_back({path, false});
    }
  }
  ::closedir(dir);
  // readdir gives no useful order; sorting here keeps the offsets of successive pages comparable.
  std::sort(items.begin(), items.end(), listingBefore);
  return items;
}

// ---- list_items

ToolResult listItemsWork(ListItemsJob job) {
  // A grid job arrives with its items and label filled in on the UI thread. A listing job brings
  // just the folder, and the slow disk work is done here on the worker.
  if (!job.useGrid) {
    std::string error;
    job.items = listFolder(job.folder, &error);
    if (!error.empty()) return errorResult("list_items: " + job.folder + ": " + error + ".");
    job.where = job.folder;
  }
  // Counted before the kind filter, so with kind "photos" the total can be smaller than folders
  // plus photos. "photos" here means each item that isn't a folder, videos and documents included.
  int64_t folders = 0, photos = 0;
  for (const ListedItem& item : job.items) (item.isFolder ? folders : photos) += 1;
  // Points into job.items, which must not change from here until the records are built.
  std::vector<const ListedItem*> kept;
  for (const ListedItem& item : job.items) {
    if (job.kind == "photos" && item.isFolder) continue;
    if (job.kind == "folders" && !item.isFolder) continue;
    kept.push_back(&item);
  }
  const int64_t total = int64_t(kept.size());
  JsonValue records = JsonValue::array();
  int64_t made = 0;
  // Records are built for the requested page alone, since each may read the disk. With 450 items,
  // offset 400 and limit 200, i runs from 400 to 449 and made ends at 50; an offset past the end
  // makes none.
  for (int64_t i = job.offset; i < total && i < job.offset + job.limit; ++i, ++made) {
    const ListedItem& item = *kept[size_t(i)];
    records.push(item.isFolder ? folderRecord(item.path, job.favouriteKeys) : itemRecord(item.path, job.full));
  }
  JsonValue o = JsonValue::object();
  o.set("source", JsonValue::fromString(job.useGrid ? "grid" : "listing"));
  o.set("where", JsonValue::fromString(job.where));
  o.set("total", JsonValue::fromNumber(double(total)));
  o.set("offset", JsonValue::fromNumber(double(job.offset)));
  o.set("folders", JsonValue::fromNumber(double(folders)));
  o.set("photos", JsonValue::fromNumber(double(photos)));
  o.set("items", std::move(records));
  std::string text = std::to_string(made) + " of " + std::to_string(total) + " item" + (total == 1 ? "" : "s") +
                     " of " + job.where +
                     (job.useGrid ? " (the grid's order and filters)"
                                  : " (a plain listing by name: it is not the folder open)");
  // With 450 items, offset 0 and 200 made, the text points to offset=200. At offset 400 with 50
  // made the sum is 450, so nothing more is announced.
  if (job.offset + made < total)
    text += "; more with offset=" + std::to_string(job.offset + made) + ".";
  else
    text += ".";
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(o);
  return r;
}

// Checks the arguments and picks the source on the UI thread, collects what the worker needs, then
// hands over to listItemsWork. A refusal is returned at once; otherwise the outcome is pending and
// the answer comes through respond.
Outcome listItems(const Args& args, Respond respond) {
  ListItemsJob job;
  job.kind = args.getString("kind", "all");
  if (job.kind != "photos" && job.kind != "folders" && job.kind != "all")
    return refuse("list_items: kind is photos, folders or all.");
  const std::string detail = args.getString("detail", "brief");
  if (detail != "brief" && detail != "full") return refuse("list_items: detail is brief or full.");
  job.full = detail == "full";
  // Out-of-range numbers are adjusted rather than refused: offset -5 becomes 0, limit 0 becomes 1
  // and limit 9000 becomes 5000.
  job.offset = std::max<int64_t>(0, args.getInt("offset", 0));
  job.limit = std::clamp<int64_t>(args.getInt("limit", 200), 1, 5000);

  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  const bool searching = fm && fm->searchPresented();
  const bool catalog = fm && fm->isCatalogActive();
  const std::optional<std::string> open = fm ? fm->currentFolder() : std::nullopt;
  if (args.has("folder")) {
    std::string refused;
    // The path has to pass confinedPath before anything is listed, and its resolved form is used
    // from here on, also for the comparison with the open folder.
    const std::optional<std::string> folder =
        confinedPath(args.getString("folder"), PathUse::folder, &refused);
    if (!folder) return refuse("list_items: " + refused);
    job.folder = *folder;
    // Naming the open folder gives the grid's own list, with its order and filters. While a search
    // or the Catalog is shown the grid holds something else, so the folder is read from disk
    // instead.
    job.useGrid = open && pm::path::samePath(*open, *folder) && !searching && !catalog;
  } else {
    job.useGrid = true;
  }
  if (job.useGrid)
    job.where = searching ? "the search results" : catalog ? "the Catalog" : open ? *open : "no folder";
  // The grid's list is read once a filter or sort pass a call before this one started has been
  // published, so that a read following a write sees it.
  auto shared = std::make_shared<ListItemsJob>(std::move(job));
  // Must run once: it moves both respond and the job away. The bool is ignored, so after a wait
  // that runs out the list is taken as it stands.
  auto collect = [shared, respond = std::move(respond)](bool) mutable {
    // The model is fetched again because it may have gone or changed during the wait; a pointer
    // kept from listItems could dangle.
    pm::model::FolderManager* m = pm::browser::services().folderManager;
    ListItemsJob& j = *shared;
    if (j.useGrid && m)
      for (const pm::model::BrowserItem& item : m->displayedItems())
        j.items.push_back({item.path(), item.isFolder()});
    if (pm::browser::isRunning() && m)
      for (const pm::model::Favorite& f : m->favorites()) j.favouriteKeys.insert(pm::path::key(f.path));
    // From here the worker owns the job's contents, and no UI state is read through the model any
    // more.
    background([shared] { return listItemsWork(std::move(*shared)); }, std::move(respond));
  };
  // A plain listing doesn't depend on the grid's filter pass, so it needn't wait; nor is there
  // anything to wait for without a model.
  if (!shared->useGrid || !fm || !fm->filtering()) {
    collect(true);
    return Outcome::pending();
  }
  waitUntil(
      kSettleSeconds,
      [] {
        pm::model::FolderManager* m = pm::browser::services().folderManager;
        // Also ends the wait when the browser stops or its model goes, so the call doesn't sit out
        // the full time for a pass that can't finish.
        return !pm::browser::isRunning() || !m || !m->filtering();
      },
      std::move(collect), 0.02, 0.02);
  return Outcome::pending();
}

} // namespace pm::mcp
