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

constexpr const char* kNotReady = "Plovermark's window is not ready yet: try again in a moment.";
constexpr const char* kSyncReason =
    "the iCloud library sync and iCloud sharing are not available in Plovermark for Linux.";

const std::vector<CatalogueRow>
    kSyncRows =
        {
            {"sync", "sync_status",
             R"J({"description":"The iCloud library sync's state: on or off, paused, status, last error, last sync, the account, the cloud environment, the excluded folders and unseen shared-folder activity; estimate: true adds a storage estimate.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"estimate":{"description":"Add the storage estimate","type":"boolean"}},"type":"object"},"name":"sync_status","openWorld":false,"readOnly":true,"title":"iCloud library status"})J"},
            {"sync", "sync",
             R"J({"description":"The sync pill's buttons: pause (uploads stop), resume, check_now (fetch the changes from iCloud now). Turning the sync on or off is a preference (Settings ▸ iCloud: settings_set or open_settings pane iCloud).","destructive":false,"idempotent":false,"inputSchema":{"properties":{"action":{"description":"What to do","enum":["pause","resume","check_now"],"type":"string"}},"required":["action"],"type":"object"},"name":"sync","openWorld":true,"readOnly":false,"title":"Pause / resume / check"})J"},
            {"sync", "sync_exclusions",
             R"J({"description":"Settings ▸ iCloud ▸ Excluded folders: {list: true} (default); {add: path} a folder (and its subfolders) stops going to iCloud; {remove: path}.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"add":{"description":"A folder to exclude","type":"string"},"list":{"description":"List them","type":"boolean"},"remove":{"description":"An excluded folder to include again","type":"string"}},"type":"object"},"name":"sync_exclusions","openWorld":false,"readOnly":false,"title":"Excluded folders"})J"},
            {"sync", "search_index",
             R"J({"description":"The search index: its status by default (photos known / indexed / analysed by the content analysis / by the People pass, running or not); rebuild, rebuild_vision and rebuild_people as the search settings' buttons (everything is indexed again, behind the folder open); reindex one photo (`path`), first in line; prioritize a folder (`folder`, default the folder open).","destructive":false,"idempotent":false,"inputSchema":{"properties":{"action":{"description":"What to do","enum":["status","rebuild","rebuild_vision","rebuild_people","reindex","prioritize"],"type":"string"},"folder":{"description":"prioritize: the folder (default: the folder open)","type":"string"},"path":{"description":"reindex: the photo","type":"string"}},"type":"object"},"name":"search_index","openWorld":false,"readOnly":false,"title":"Search index"})J"},
            {"sync", "cache_status",
             R"J({"description":"The multi-resolution thumbnail cache: images cached, the work queue (queued, in flight, the next items), idle or not; `path` gives that photo's levels (256/512/1024/2048: present, bytes, date); size: true adds the cache's size on disk (walks the whole cache folder).","destructive":false,"idempotent":true,"inputSchema":{"properties":{"limit":{"description":"Queue items listed (default 20)","maximum":500,"minimum":0,"type":"integer"},"path":{"description":"A photo","type":"string"},"size":{"description":"Measure the cache folder","type":"boolean"}},"type":"object"},"name":"cache_status","openWorld":false,"readOnly":true,"title":"Thumbnail cache"})J"},
            {"sync", "cache",
             R"J({"description":"Settings ▸ Cache ▸ Clear Cache: deletes every thumbnail and render of the cache (derived data: they are made again as folders are opened). Needs confirm: true. The sidecars and the library are not touched.","destructive":true,"idempotent":false,"inputSchema":{"properties":{"action":{"description":"clear","enum":["clear"],"type":"string"},"confirm":{"description":"Required: true","type":"boolean"}},"required":["action","confirm"],"type":"object"},"name":"cache","openWorld":false,"readOnly":false,"title":"Clear the cache"})J"},
            {"sync", "catalog_entries",
             R"J({"description":"The Catalog's database (every browsable file the favourites' walk has seen): the files under `root` (default every favourite), path, modification time and type bucket, up to `limit` (default 200).","destructive":false,"idempotent":true,"inputSchema":{"properties":{"limit":{"description":"At most (default 200)","maximum":5000,"minimum":1,"type":"integer"},"root":{"description":"A folder (default: every favourite)","type":"string"}},"type":"object"},"name":"catalog_entries","openWorld":false,"readOnly":true,"title":"Catalog entries"})J"},
};

SyncStores& stores() {
  static SyncStores s;
  return s;
}

pm::cache::MultiResolutionCache* currentCache() {
  return stores().cache ? stores().cache() : pm::browser::services().cache;
}
pm::model::CatalogStore* currentCatalog() {
  return stores().catalog ? stores().catalog() : pm::browser::services().catalog;
}
std::optional<std::string> openFolder() {
  if (stores().openFolder) return stores().openFolder();
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  return fm ? fm->currentFolder() : std::nullopt;
}
std::vector<std::string> favouriteFolders() {
  if (stores().favourites) return stores().favourites();
  std::vector<std::string> out;
  if (pm::model::FolderManager* fm = pm::browser::services().folderManager)
    for (const pm::model::FavoriteFolder& f : fm->favoriteFolders())
      if (!f.notAFolder) out.push_back(f.path);
  return out;
}

std::string vReason(bool (pm::search::SearchServiceObject::*check)(std::string*)) {
  std::string reason;
  if ((pm::search::searchServiceObject().*check)(&reason)) return "ready";
  return "off: " + reason;
}

ToolResult searchIndex(const Args& args) {
  using vxjson::JsonValue;
  std::string reason;
  if (!pm::search::searchServiceObject().unavailableReason(&reason))
    return errorResult("search_index: " + reason);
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
    const std::optional<std::string> path = confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!path) return errorResult("search_index reindex: " + refused);
    indexer->noteFileChanged(*path);
    log("search_index reindex " + *path);
    return textResult(fileName(*path) +
                      " goes through the index again (metadata and content analysis), first in line.");
  }
  if (action == "prioritize") {
    const std::optional<std::string> open = openFolder();
    std::optional<std::string> folder = args.has("folder") ? resolvePath(args.getString("folder")) : open;
    if (!folder) return errorResult("search_index prioritize needs `folder` (or a folder open in the grid).");
    if (open && pm::path::samePath(*folder, *open))
      return textResult("The folder open (" + *folder +
                        ") is already first in the indexer's line: the grid puts it there when it opens.");
    return errorResult(
        "search_index prioritize: on Linux only the folder open in the grid goes first (navigate to " +
        *folder + " and it does); another folder cannot be put ahead from here.");
  }
  if (action == "status") {
    const pm::search::SearchIndexer::Status s = indexer->status();
    ToolResult r;
    r.addText("The search index: " + std::to_string(s.metadataDone) + " of " + std::to_string(s.available) +
              " photos indexed, " + std::to_string(s.visionDone) + " analysed" +
              (s.rebuilding ? " (being rebuilt: searches answer from part of it)."
                            : s.running ? " (running)." : " (idle)."));
    JsonValue o = JsonValue::object();
    o.set("known", JsonValue::fromNumber(s.total));
    o.set("available", JsonValue::fromNumber(s.available));
    o.set("indexed", JsonValue::fromNumber(s.metadataDone));
    o.set("analysed", JsonValue::fromNumber(s.visionDone));
    o.set("pending", JsonValue::fromNumber(std::max(0, s.available - s.metadataDone)));
    o.set("analysisPending",
          JsonValue::fromNumber(s.visionActive ? std::max(0, s.available - s.visionDone) : 0));
    o.set("running", JsonValue::fromBool(s.running));
    o.set("rebuilding", JsonValue::fromBool(s.rebuilding));
    o.set("analysisPass", JsonValue::fromBool(s.analysing));
    o.set("indexingEnabled", JsonValue::fromBool(indexer->indexingEnabled()));
    o.set("analysisEnabled", JsonValue::fromBool(indexer->visionEnabled()));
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
  if (depth > 64) return;
  const int fd = ::openat(parent, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return;
  DIR* dir = ::fdopendir(fd);
  if (!dir) {
    ::close(fd);
    return;
  }
  while (const dirent* e = ::readdir(dir)) {
    if (!std::strcmp(e->d_name, ".") || !std::strcmp(e->d_name, "..")) continue;
    struct stat st {};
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
  const int64_t limit = std::clamp<int64_t>(args.getInt("limit", 20), 0, 500);
  background(
      [cache, path, size, limit] {
        using vxjson::JsonValue;
        const pm::cache::MultiResolutionCache::WorkCounts w = cache->workCounts();
        JsonValue queue = JsonValue::object();
        queue.set("queued", JsonValue::fromNumber(w.single + w.batch));
        queue.set("single", JsonValue::fromNumber(w.single));
        queue.set("batch", JsonValue::fromNumber(w.batch));
        queue.set("inFlight", JsonValue::fromNumber(w.inFlight));
        queue.set("heavyInFlight", JsonValue::fromNumber(w.heavyInFlight));
        queue.set("completed", JsonValue::fromNumber(double(w.completed)));
        if (limit > 0) queue.set("next", stringArray(cache->queueSnapshot(int(limit))));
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

Outcome clearCache(const Args& args, Respond respond) {
  if (args.getString("action") != "clear") return refuse("cache: action is clear.");
  if (!args.getBool("confirm", false))
    return refuse("cache clear deletes every thumbnail and render of the cache: it needs confirm: true "
                  "(nothing was deleted).");
  pm::cache::MultiResolutionCache* cache = currentCache();
  if (!cache) return refuse(kNotReady);
  log("cache clear");
  cache->clearCache([respond = std::move(respond)] {
    pm::runOnUiThread([respond] {
      if (pm::browser::isRunning())
        if (pm::model::FolderManager* fm = pm::browser::services().folderManager) fm->rescanNow();
      respond(
          textResult("The cache is cleared: thumbnails and renders are made again as folders are opened. The "
                     "sidecars and the catalog were not touched."));
    });
  });
  return Outcome::pending();
}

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
    roots = favouriteFolders();
  }
  const int64_t limit = std::clamp<int64_t>(args.getInt("limit", 200), 1, 5000);
  background(
      [catalog, roots, limit] {
        using vxjson::JsonValue;
        const std::vector<pm::model::CatalogFileRow> rows =
            roots.empty() ? std::vector<pm::model::CatalogFileRow>() : catalog->filesUnderFolders(roots);
        JsonValue list = JsonValue::array();
        size_t listed = 0;
        for (const auto& row : rows) {
          if (int64_t(listed) >= limit) break;
          JsonValue o = JsonValue::object();
          o.set("path", JsonValue::fromString(row.path));
          o.set("modified", JsonValue::fromString(pm::time::isoString(row.modificationTime)));
          o.set("type", JsonValue::fromString(row.bucket));
          list.push(std::move(o));
          ++listed;
        }
        ToolResult r;
        r.addText(std::to_string(listed) + " of " + std::to_string(rows.size()) + " Catalog entries under " +
                  (roots.size() == 1 ? roots[0] : std::to_string(roots.size()) + " favourites") + ".");
        r.addJson(list);
        return r;
      },
      std::move(respond));
  return Outcome::pending();
}

} // namespace

void setSyncStores(SyncStores s) {
  stores() = std::move(s);
}

std::string SyncTools::unavailableReason(const std::string& name) const {
  if (name == "sync_status" || name == "sync" || name == "sync_exclusions") return kSyncReason;
  return {};
}

Outcome SyncTools::call(const std::string& name, const Args& args, Respond respond) {
  if (name != "search_index" && name != "cache_status" && name != "cache" && name != "catalog_entries")
    return Outcome::notHandled();
  const bool running = stores().browserRunning ? stores().browserRunning() : pm::browser::isRunning();
  if (!running) return refuse(kNotReady);
  if (name == "search_index") return Outcome::now(searchIndex(args));
  if (name == "cache_status") return cacheStatus(args, std::move(respond));
  if (name == "cache") return clearCache(args, std::move(respond));
  return catalogEntries(args, std::move(respond));
}

void registerSyncTools() {
  static SyncTools* tools = [] {
    addCatalogueRows("sync", kSyncRows);
    return new SyncTools();
  }();
  registerProvider(tools);
}

} // namespace pm::mcp
