// SPDX-License-Identifier: GPL-3.0-or-later
// The sync family: the search index, the thumbnail cache and the Catalog's database; the cloud
// library sync's three tools stay listed and are refused with their reason.
#include "mcp/sync_tools.h"
#include "mcp/confinement.h"

#include "browser/services/browser_services.h"
#include "cache/multi_resolution_cache.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "mcp/background.h"
#include "mcp/families.h"
#include "mcp/registry.h"
#include "model/catalog_store.h"
#include "model/favorite_folder.h"
#include "model/folder_manager.h"
#include "search/search_service.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::mcp {

namespace {

// Answers the sync family's requests from stores that belong to the browser window and the search
// service. A handler checks its arguments and finds its store first, so a refusal comes back at
// once. The index tool then answers directly, while the cache and Catalog reads hand their work to
// background() and return pending, with the result following through respond. Clearing the cache
// is pending too, and answers from the cache's own completion callback. The rows near the end tie
// names and schemas to these handlers, and the store overrides are shared state that the lookups
// consult before the browser's services.
constexpr const char* kNotReady = "Plovermark's window is not ready yet: try again in a moment.";

// The one set of overrides, made on first use with every slot empty. It is handed out by
// reference, so what setSyncStores puts in is seen by the next lookup.
SyncStores& stores() {
  static SyncStores s;
  return s;
}

// A filled slot decides alone: when it returns null, the result is null and the browser's cache is
// not tried. Callers have to test for null either way.
pm::cache::MultiResolutionCache* currentCache() {
  return stores().cache ? stores().cache() : pm::browser::services().cache;
}
pm::model::CatalogStore* currentCatalog() {
  return stores().catalog ? stores().catalog() : pm::browser::services().catalog;
}
// Gives nullopt both when the browser has no folder manager and when the manager has no folder
// open, so callers treat the two alike.
std::optional<std::string> openFolder() {
  if (stores().openFolder) return stores().openFolder();
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  return fm ? fm->currentFolder() : std::nullopt;
}
// Entries flagged notAFolder are left out, because the result serves as root folders for the
// Catalog query. Without a folder manager the list is empty, which is a valid answer and not an
// error.
std::vector<std::string> favouriteFolders() {
  if (stores().favourites) return stores().favourites();
  std::vector<std::string> out;
  if (pm::model::FolderManager* fm = pm::browser::services().folderManager)
    for (const pm::model::FavoriteFolder& f : fm->favoriteFolders())
      if (!f.notAFolder) out.push_back(f.path);
  return out;
}

// Takes the check as a member pointer so that one helper words the state of several features. The
// checks return true when the feature can be used and fill the reason otherwise, giving "ready" or
// "off: " plus that reason.
std::string vReason(bool (pm::search::SearchServiceObject::*check)(std::string*)) {
  std::string reason;
  if ((pm::search::searchServiceObject().*check)(&reason)) return "ready";
  return "off: " + reason;
}

// Runs to its end in the call and returns a finished result, unlike the handlers below that answer
// later. An omitted action means status, so a call without arguments changes nothing, and an
// unknown action falls through to the refusal at the end.
ToolResult searchIndex(const Args& args) {
  using vxjson::JsonValue;
  std::string reason;
  // Read the result against the name: true means the search service is available, false means it
  // is not and reason says why.
  if (!pm::search::searchServiceObject().unavailableReason(&reason))
    return errorResult("search_index: " + reason);
  // Fetched after the availability check, which must stay ahead of it because the branches below
  // use the pointer directly.
  pm::search::SearchIndexer* indexer = pm::search::service::indexer();
  const std::string action = args.getString("action", "status");
  if (action == "rebuild") {
    indexer->rebuildIndex();
    indexer->kick();
    log("search_index rebuild");
    return textResult(
        "The search index is being rebuilt: every photo is indexed again, behind the folder open "
        "(search_index status shows the progress).");
  }
  if (action == "rebuild_vision") {
    indexer->rebuildVisionIndex();
    indexer->kick();
    log("search_index rebuild_vision");
    return textResult(
        "The content analysis (OCR, faces) starts again for every photo, behind the folder open.");
  }
  if (action == "rebuild_people")
    return errorResult(
        "search_index rebuild_people: people are not recognised by name in Plovermark for Linux "
        "(only \u00abwith people\u00bb).");
  if (action == "reindex") {
    if (!args.has("path"))
      return errorResult("search_index reindex needs `path`: an existing photo's absolute path.");
    std::string refused;
    // confinedPath both resolves the argument and decides whether it may be used as a photo. When
    // it gives no path, refused holds the explanation that goes into the answer, and the indexer
    // is not told anything.
    const std::optional<std::string> path = confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!path) return errorResult("search_index reindex: " + refused);
    indexer->noteFileChanged(*path);
    log("search_index reindex " + *path);
    return textResult(fileName(*path) +
                      " goes through the index again (metadata and content analysis), first in line.");
  }
  if (action == "prioritize") {
    const std::optional<std::string> open = openFolder();
    // The open folder stands in only when the argument is absent. A `folder` that resolvePath
    // cannot resolve gives nullopt and is refused below, instead of silently becoming the open
    // folder.
    std::optional<std::string> folder = args.has("folder") ? resolvePath(args.getString("folder")) : open;
    if (!folder) return errorResult("search_index prioritize needs `folder` (or a folder open in the grid).");
    // Nothing is queued in this branch: for the open folder the wish is already met, so the answer
    // is a success. Any other folder gets an error that names the way to reach the same effect.
    if (open && pm::path::samePath(*folder, *open))
      return textResult("The folder open (" + *folder +
                        ") is already first in the indexer's line: the grid puts it there when it opens.");
    return errorResult(
        "search_index prioritize: on Linux only the folder open in the grid goes first (navigate to " +
        *folder + " and it does); another folder cannot be put ahead from here.");
  }
  if (action == "status") {
    // One snapshot feeds both the sentence and the JSON, so their counts agree even if the indexer
    // moves on meanwhile.
    const pm::search::SearchIndexer::Status s = indexer->status();
    ToolResult r;
    // Rebuilding is tested before running, since a caller needs to know that searches are
    // incomplete more than that work is going on.
    r.addText("The search index: " + std::to_string(s.metadataDone) + " of " + std::to_string(s.available) +
              " photos indexed, " + std::to_string(s.visionDone) + " analysed" +
              (s.rebuilding ? " (being rebuilt: searches answer from part of it)."
                            : s.running ? " (running)." : " (idle)."));
    JsonValue o = JsonValue::object();
    o.set("known", JsonValue::fromNumber(s.total));
    o.set("available", JsonValue::fromNumber(s.available));
    o.set("indexed", JsonValue::fromNumber(s.metadataDone));
    o.set("analysed", JsonValue::fromNumber(s.visionDone));
    // Held at zero because the done count can exceed the available one, for instance when photos
    // have gone since they were indexed: 100 available and 103 indexed gives 0, not -3.
    o.set("pending", JsonValue::fromNumber(std::max(0, s.available - s.metadataDone)));
    // Counts what the analysis still has to do, so it is 0 while the analysis is not active, even
    // if photos lack it. With 100 available and 40 analysed it is 60 when active and 0 otherwise.
    o.set("analysisPending",
          JsonValue::fromNumber(s.visionActive ? std::max(0, s.available - s.visionDone) : 0));
    o.set("running", JsonValue::fromBool(s.running));
    o.set("rebuilding", JsonValue::fromBool(s.rebuilding));
    o.set("analysisPass", JsonValue::fromBool(s.analysing));
    o.set("indexingEnabled", JsonValue::fromBool(indexer->indexingEnabled()));
    o.set("analysisEnabled", JsonValue::fromBool(indexer->visionEnabled()));
    // Tells why a feature yields no results, one entry per feature. People is a fixed text because
    // there is no check to ask for it.
    JsonValue analysis = JsonValue::object();
    analysis.set("ocr",
                 JsonValue::fromString(vReason(&pm::search::SearchServiceObject::ocrUnavailableReason)));
    analysis.set("faces",
                 JsonValue::fromString(vReason(&pm::search::SearchServiceObject::peopleUnavailableReason)));
    analysis.set("similar", JsonValue::fromString(vReason(&pm::search::SearchServiceObject::similarReady)));
    analysis.set("labels",
                 JsonValue::fromString(vReason(&pm::search::SearchServiceObject::similarOfferable)));
    analysis.set("people", JsonValue::fromString("not in Plovermark for Linux"));
    o.set("analysis", std::move(analysis));
    r.addJson(o);
    return r;
  }
  return errorResult(
      "search_index: action is status, rebuild, rebuild_vision, rebuild_people, reindex or prioritize.");
}

// Adds every regular file below the folder; links are neither followed nor counted, so a loop
// of links costs nothing.
void walkFolder(int parent, const char* name, uint64_t* bytes, uint64_t* files, int depth) {
  // The starting folder has depth 0, so folders down to depth 64 are counted and deeper ones are
  // left out of the totals without an error. The limit also bounds the recursion and the
  // descriptors held open, one per level.
  if (depth > 64) return;
  // Opening relative to the parent's descriptor keeps the walk inside the tree it started in, even
  // if a folder is renamed meanwhile. O_NOFOLLOW also refuses a folder that was swapped for a link
  // after the caller looked at it. A folder that cannot be opened adds nothing.
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  // On success the stream owns fd, and closedir at the end closes both. Only when fdopendir fails
  // does the descriptor still have to be closed by hand.
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    // Without this skip the walk would enter the same folder again through "." and climb out of
    // the tree through "..".
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st {};
    // Looks at the entry itself and not at a link's target, so a link is neither a folder nor a
    // regular file here. An entry deleted since readdir returned it fails the call and is passed
    // over.
    if (::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (S_ISDIR(st.st_mode))
      walkFolder(fd, e->d_name, bytes, files, depth + 1);
    else if (S_ISREG(st.st_mode)) {
      *bytes += uint64_t(st.st_size);
      ++*files;
    }
  }
  ::closedir(dir);
}

// Checks the path and the cache before any work is queued, so those refusals are immediate. The
// job captures copies of the arguments, because args is a reference that may be gone when it runs,
// but it holds the cache as a plain pointer, so the cache has to outlive the job.
Outcome cacheStatus(const Args& args, Respond respond) {
  std::optional<std::string> path;
  if (args.has("path")) {
    std::string refused;
    path = confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!path) return refuse("cache_status: " + refused);
  }
  pm::cache::MultiResolutionCache* cache = currentCache();
  if (!cache) return refuse(kNotReady);
  const bool size = args.getBool("size", false);
  // Bounds what the caller sent whatever the schema says: -5 becomes 0 and 9000 becomes 500. Zero
  // has a meaning of its own, as it leaves the "next" list out of the answer.
  const int64_t limit = std::clamp<int64_t>(args.getInt("limit", 20), 0, 500);
  background(
      [cache, path, size, limit] {
        using vxjson::JsonValue;
        // Taken once so that the JSON and the closing sentence show the same numbers: 3 single and
        // 12 batch items are 15 queued in both. The in-flight items are counted apart from these.
        const pm::cache::MultiResolutionCache::WorkCounts w = cache->workCounts();
        JsonValue queue = JsonValue::object();
        queue.set("queued", JsonValue::fromNumber(w.single + w.batch));
        queue.set("single", JsonValue::fromNumber(w.single));
        queue.set("batch", JsonValue::fromNumber(w.batch));
        queue.set("inFlight", JsonValue::fromNumber(w.inFlight));
        queue.set("heavyInFlight", JsonValue::fromNumber(w.heavyInFlight));
        queue.set("completed", JsonValue::fromNumber(double(w.completed)));
        if (limit > 0) queue.set("next", stringArray(cache->queueSnapshot(int(limit))));
        // Kept in a variable because the cache may change state between two calls, and the
        // sentence would then contradict the JSON.
        const bool idle = cache->isIdle();
        JsonValue top = JsonValue::object();
        top.set("folder", JsonValue::fromString(cache->cacheDirectory()));
        top.set("idle", JsonValue::fromBool(idle));
        top.set("priorityWorkPending", JsonValue::fromBool(cache->priorityWorkPending()));
        top.set("queue", std::move(queue));
        if (path) {
          JsonValue photo = JsonValue::object();
          photo.set("path", JsonValue::fromString(*path));
          JsonValue levels = JsonValue::array();
          for (const auto& l : cache->levelStatus(*path)) {
            JsonValue o = JsonValue::object();
            o.set("level", JsonValue::fromNumber(pm::cache::pixelsOf(l.resolution)));
            o.set("present", JsonValue::fromBool(l.usable));
            o.set("bytes", JsonValue::fromNumber(double(l.byteSize)));
            // A level without a modification time gets an explicit null, so the key is there for
            // each level listed.
            o.set("date",
                  l.modified ? JsonValue::fromString(pm::time::isoString(*l.modified)) : JsonValue::null());
            levels.push(std::move(o));
          }
          photo.set("levels", std::move(levels));
          photo.set("belowThreshold", JsonValue::fromBool(cache->isBelowCacheThreshold(*path)));
          top.set("photo", std::move(photo));
        }
        if (size) {
          uint64_t bytes = 0, files = 0;
          // Done on request only, since it looks at every entry below the cache folder. AT_FDCWD
          // lets the first call take the folder's full path, and deeper calls pass their parent's
          // descriptor. The byte total adds up file lengths, not the disk blocks used.
          walkFolder(AT_FDCWD, cache->cacheDirectory().c_str(), &bytes, &files, 0);
          JsonValue onDisk = JsonValue::object();
          onDisk.set("bytes", JsonValue::fromNumber(double(bytes)));
          onDisk.set("files", JsonValue::fromNumber(double(files)));
          top.set("onDisk", std::move(onDisk));
        }
        ToolResult r;
        r.addText(std::string("The thumbnail cache is ") + (idle ? "idle" : "working") + ": " +
                  std::to_string(w.single + w.batch) + " queued, " + std::to_string(w.inFlight) +
                  " in flight.");
        r.addJson(top);
        return r;
      },
      std::move(respond));
  return Outcome::pending();
}

// Both checks come before the cache is touched, so a wrong action or a missing confirm deletes
// nothing. An absent confirm counts as false.
Outcome clearCache(const Args& args, Respond respond) {
  if (args.getString("action") != "clear") return refuse("cache: action is clear.");
  if (!args.getBool("confirm", false))
    return refuse("cache clear deletes every thumbnail and render of the cache: it needs confirm: true "
                  "(nothing was deleted).");
  pm::cache::MultiResolutionCache* cache = currentCache();
  if (!cache) return refuse(kNotReady);
  log("cache clear");
  // The callback owns respond from here on, because this function returns pending before the
  // clearing has ended. The request stays open until the callback has run.
  cache->clearCache([respond = std::move(respond)] {
    // The folder manager and the answer belong to the UI thread, so the callback hops there,
    // whichever thread the cache calls it on.
    pm::runOnUiThread([respond] {
      // The window may have closed while the cache was being cleared, so the browser is looked up
      // again here instead of being captured earlier. The answer below is sent in either case, or
      // the client would wait for good.
      if (pm::browser::isRunning())
        if (pm::model::FolderManager* fm = pm::browser::services().folderManager) fm->rescanNow();
      respond(
          textResult("The cache is cleared: thumbnails and renders are made again as folders are opened. The "
                     "sidecars and the catalog were not touched."));
    });
  });
  return Outcome::pending();
}

// Tells a missing store from one that failed to open, and adds the store's last error for the
// latter. The query itself runs in the background with copies of the roots and the limit, and the
// catalog must outlive that job.
Outcome catalogEntries(const Args& args, Respond respond) {
  pm::model::CatalogStore* catalog = currentCatalog();
  if (!catalog) return refuse("catalog_entries: the Catalog's database is not open.");
  if (!catalog->isOpen())
    return refuse("catalog_entries: the Catalog's database is not open (" + catalog->lastError() + ").");
  std::vector<std::string> roots;
  std::string rootText;
  if (args.has("root")) {
    const std::optional<std::string> root = resolvePath(args.getString("root"));
    if (!root) return refuse("catalog_entries: `root` must be an absolute path (or ~).");
    roots.push_back(*root);
  } else {
    // With no favourites roots stays empty, and the job then answers with an empty list.
    roots = favouriteFolders();
  }
  // At least one entry can be listed: 0 becomes 1, and 9000 becomes 5000.
  const int64_t limit = std::clamp<int64_t>(args.getInt("limit", 200), 1, 5000);
  background(
      [catalog, roots, limit] {
        using vxjson::JsonValue;
        // An empty root list is answered here without asking the store, so the result does not
        // hang on how the query treats a list without folders.
        const std::vector<pm::model::CatalogFileRow> rows =
            roots.empty() ? std::vector<pm::model::CatalogFileRow>() : catalog->filesUnderFolders(roots);
        JsonValue list = JsonValue::array();
        size_t listed = 0;
        for (const auto& row : rows) {
          // The limit cuts the listing, not the query, which is why the sentence can give the full
          // count: 5200 rows with the default limit read "200 of 5200".
          if (int64_t(listed) >= limit) break;
          JsonValue o = JsonValue::object();
          o.set("path", JsonValue::fromString(row.path));
          o.set("modified", JsonValue::fromString(pm::time::isoString(row.modificationTime)));
          o.set("type", JsonValue::fromString(row.bucket));
          list.push(std::move(o));
          ++listed;
        }
        ToolResult r;
        // A single root is named by its path, whether it came from the argument or is the sole
        // favourite. Otherwise their number is given, such as "3 favourites".
        r.addText(std::to_string(listed) + " of " + std::to_string(rows.size()) + " Catalog entries under " +
                  (roots.size() == 1 ? roots[0] : std::to_string(roots.size()) + " favourites") + ".");
        r.addJson(list);
        return r;
      },
      std::move(respond));
  return Outcome::pending();
}

} // namespace

// Replaces the whole set, so a slot left empty in the new one goes back to the browser's services.
// Passing a default SyncStores undoes the overrides.
void setSyncStores(SyncStores s) {
  stores() = std::move(s);
}

// An empty text means the family can serve. The handlers still test their own store, since a
// running browser does not prove that each store is there.
std::string SyncTools::notReady() const {
  const bool running = stores().browserRunning ? stores().browserRunning() : pm::browser::isRunning();
  return running ? std::string() : kNotReady;
}

// The three cloud rows carry no handler but a reason, and the others a handler and no reason. The
// bounds and defaults told to the client repeat what the handlers clamp to (0 to 500 and 1 to
// 5000), so change both together. Rows with the same summary text are merged into one line by
// toolSummaryLines, so those texts have to stay identical.
const std::vector<ToolRow>& syncToolRows() {
  static const std::vector<ToolRow> rows = {
      {"sync",
       "sync_status",
       {.title = "iCloud library status",
        .description = "The iCloud library sync's state: on or off, paused, status, last error, last sync, "
                       "the account, the cloud environment, the excluded folders and unseen shared-folder "
                       "activity; estimate: true adds a storage estimate.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("estimate", booleanSchema("Add the storage estimate"))},
        .summary = "the cloud library."},
       nullptr,
       kICloudReason},
      {"sync",
       "sync",
       {.title = "Pause / resume / check",
        .description = "The sync pill's buttons: pause (uploads stop), resume, check_now (fetch the changes "
                       "from iCloud now). Turning the sync on or off is a preference (Settings ▸ iCloud: "
                       "settings_set or open_settings pane iCloud).",
        .hints = {.openWorld = true},
        .params = {required("action", choiceSchema({"pause", "resume", "check_now"}, "What to do"))},
        .summary = "the cloud library."},
       nullptr,
       kICloudReason},
      {"sync",
       "sync_exclusions",
       {.title = "Excluded folders",
        .description = "Settings ▸ iCloud ▸ Excluded folders: {list: true} (default); {add: path} a folder "
                       "(and its subfolders) stops going to iCloud; {remove: path}.",
        .hints = {.idempotent = true},
        .params = {optional("add", textSchema("A folder to exclude")),
                   optional("list", booleanSchema("List them")),
                   optional("remove", textSchema("An excluded folder to include again"))},
        .summary = "the cloud library."},
       nullptr,
       kICloudReason},
      {"sync",
       "search_index",
       {.title = "Search index",
        .description =
            "The search index: its status by default (photos known / indexed / analysed by the content "
            "analysis / by the People pass, running or not); rebuild, rebuild_vision and rebuild_people as "
            "the search settings' buttons (everything is indexed again, behind the folder open); reindex one "
            "photo (`path`), first in line; prioritize a folder (`folder`, default the folder open).",
        .hints = {},
        .params = {optional("action", choiceSchema({"status", "rebuild", "rebuild_vision", "rebuild_people",
                                                    "reindex", "prioritize"},
                                                   "What to do")),
                   optional("folder", textSchema("prioritize: the folder (default: the folder open)")),
                   optional("path", textSchema("reindex: the photo"))},
        .summary = "the search index."},
       toolHandler<searchIndex>},
      {"sync",
       "cache_status",
       {.title = "Thumbnail cache",
        .description =
            "The multi-resolution thumbnail cache: images cached, the work queue (queued, in flight, the "
            "next items), idle or not; `path` gives that photo's levels (256/512/1024/2048: present, bytes, "
            "date); size: true adds the cache's size on disk (walks the whole cache folder).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("limit", integerSchema("Queue items listed (default 20)").between(0, 500)),
                   optional("path", textSchema("A photo")),
                   optional("size", booleanSchema("Measure the cache folder"))},
        .summary = "the thumbnail and render caches (clear needs confirm: true)."},
       toolHandler<cacheStatus>},
      {"sync",
       "cache",
       {.title = "Clear the cache",
        .description = "Settings ▸ Cache ▸ Clear Cache: deletes every thumbnail and render of the cache "
                       "(derived data: they are made again as folders are opened). Needs confirm: true. The "
                       "sidecars and the library are not touched.",
        .hints = {.destructive = true},
        .params = {required("action", choiceSchema({"clear"}, "clear")),
                   required("confirm", booleanSchema("Required: true"))},
        .summary = "the thumbnail and render caches (clear needs confirm: true)."},
       toolHandler<clearCache>},
      {"sync",
       "catalog_entries",
       {.title = "Catalog entries",
        .description = "The Catalog's database (every browsable file the favourites' walk has seen): the "
                       "files under `root` (default every favourite), path, modification time and type "
                       "bucket, up to `limit` (default 200).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("limit", integerSchema("At most (default 200)").between(1, 5000)),
                   optional("root", textSchema("A folder (default: every favourite)"))},
        .summary = "the Catalog's records."},
       toolHandler<catalogEntries>},
  };
  return rows;
}

// The provider is kept for the life of the process, as the registry is given a bare pointer to it.
// A further call would register the same object again.
void registerSyncTools() {
  static SyncTools* tools = new SyncTools();
  registerProvider(tools);
}

} // namespace pm::mcp
