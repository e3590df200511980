// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's background probes: the three serial queues, folder counts, lazy sidecar loads,
// alias origins and the edited probe.
#include "browser/viewer/grid_probes.h"

#include "browser/controllers/browser_services.h"
#include "browser/controllers/panel_services.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_count_cache.h"
#include "model/work_queues.h"
#include "platform/directory_lister.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <mutex>

namespace pm::browser {

namespace grid_probes_detail {

// Reads slow facts about grid items away from the UI thread: folder counts, sidecar metadata and
// alias origins. A schedule function marks the path as in flight on the coordinator, posts a job
// to one of three serial queues, and the job posts its result back to the UI thread, which clears
// the mark, updates the coordinator's caches and then the grid. Jobs carry the coordinator's
// address with a weak alive token and use the address only after testing the token on the UI
// thread. The queues are made on first use under one mutex, and once stopped is set nothing more
// is posted.
struct ProbeQueues {
  std::mutex mutex;
  std::unique_ptr<pm::model::SerialQueue> counts, sidecars, aliases;
  bool stopped = false;
};

ProbeQueues& queues() {
  static ProbeQueues* q = new ProbeQueues; // lives for the process
  return *q;
}

// Posts to one of the queues, making it on first use; dropped once the queues stopped.
void postTo(std::unique_ptr<pm::model::SerialQueue> ProbeQueues::*which, const char* name,
            std::function<void()> job) {
  ProbeQueues& q = queues();
  // Held from the stopped test through the post, so stopGridProbeQueues cannot slip in between and
  // miss a queue made here.
  std::lock_guard<std::mutex> guard(q.mutex);
  if (q.stopped) return;
  std::unique_ptr<pm::model::SerialQueue>& queue = q.*which;
  if (!queue) queue = std::make_unique<pm::model::SerialQueue>(name);
  queue->post(std::move(job));
}

// Work is discarded when the panel services have no UI runner.
void postToUi(std::function<void()> work) {
  const PanelServices& p = panelServices();
  if (p.runOnUiThread) p.runOnUiThread(std::move(work));
}

// Runs f on the UI thread while the coordinator still lives.
void backToCoordinator(GridCoordinator& coordinator, std::function<void(GridCoordinator&)> f) {
  // The raw pointer alone could outlive the coordinator. The token is tested in the same piece of
  // UI work that uses the pointer, not when the work is posted.
  std::weak_ptr<bool> alive = coordinator.aliveToken();
  GridCoordinator* c = &coordinator;
  postToUi([alive, c, f = std::move(f)] {
    const std::shared_ptr<bool> live = alive.lock();
    if (live && *live) f(*c);
  });
}

const pm::platform::DirectoryLister& folderCountLister() {
  static const auto* lister = new pm::platform::DirectoryLister(pm::platform::makeDirectoryLister());
  return *lister;
}

// Counts the folder and stores the count with the stamp read before the listing.
int32_t countAndRemember(const std::string& path) {
  // Must come before the listing: if the folder changes while it is being listed, the count is
  // stored with the older stamp rather than with one that vouches for entries it never saw.
  const std::optional<int64_t> stamp = pm::model::folderStamp(path);
  const int32_t count = countFolderItems(path);
  pm::model::folderCountCache().store(path, count, stamp);
  return count;
}

} // namespace grid_probes_detail

pm::xmp::XMPSidecarManager& probeSidecarManager() {
  static auto* manager = new pm::xmp::XMPSidecarManager; // lives for the process
  return *manager;
}

// For example, a folder with two plain subfolders, one package, three supported photos and one
// unsupported file counts 5. A failed listing gives the same 0 as an empty folder.
int32_t countFolderItems(const std::string& folder) {
  std::vector<pm::model::DirectoryEntryFacts> entries;
  if (!grid_probes_detail::folderCountLister()(folder, entries)) return 0;
  int32_t n = 0;
  for (const pm::model::DirectoryEntryFacts& e : entries) {
    if (e.isDirectory) {
      if (!e.isPackage) ++n;
    } else if ((e.isFile || (e.isLink && e.linkReachable)) && pm::filetypes::isSupportedFile(e.name)) {
      ++n;
    }
  }
  return n;
}

std::string aliasCaption(const std::string& originName) {
  return "alias of " + pm::path::stem(originName);
}

// ---------------------------------------------------------------- folder counts

void scheduleFolderCount(GridCoordinator& coordinator, const std::string& path, const std::string& id) {
  // A path already being counted is not queued again; the mark goes when the result arrives on the
  // UI thread.
  if (!coordinator.foldersCounting.insert(path).second) return;
  std::weak_ptr<bool> alive = coordinator.aliveToken();
  GridCoordinator* c = &coordinator;
  grid_probes_detail::postTo(&grid_probes_detail::ProbeQueues::counts, "plovermark.grid.folder-counts",
                             [alive, c, path, id] {
                               const int32_t count = grid_probes_detail::countAndRemember(path);
                               grid_probes_detail::postToUi([alive, c, path, id, count] {
                                 const std::shared_ptr<bool> live = alive.lock();
                                 if (!live || !*live) return;
                                 // Cleared before the grid is looked up, so the folder can be
                                 // counted again later even if there is no grid to show this
                                 // result.
                                 c->foldersCounting.erase(path);
                                 if (JWGridSurface* grid = c->grid())
                                   grid->setFolderItemCount_forURL(count, id);
                               });
                             });
}

void flushFolderCountChecks(GridCoordinator& coordinator) {
  if (coordinator.pendingFolderCountChecks.empty()) return;
  std::vector<std::pair<std::string, std::string>> checks;
  // Takes the whole list, leaving an empty one in which checks added from now on form the next
  // batch.
  checks.swap(coordinator.pendingFolderCountChecks);
  std::weak_ptr<bool> alive = coordinator.aliveToken();
  GridCoordinator* c = &coordinator;
  grid_probes_detail::postTo(&grid_probes_detail::ProbeQueues::counts, "plovermark.grid.folder-counts",
                             [alive, c, checks = std::move(checks)] {
                               std::vector<std::pair<std::string, int32_t>> changed; // (id, count)
                               for (const auto& [path, id] : checks) {
                                 // Freshness is tested here on the queue, not when the check was
                                 // noted, so a count stored by an earlier job on this serial queue
                                 // spares a second listing.
                                 if (pm::model::folderCountCache().isFresh(path)) continue;
                                 changed.emplace_back(id, grid_probes_detail::countAndRemember(path));
                               }
                               if (changed.empty()) return;
                               // The changed counts travel together in one piece of UI work
                               // instead of one per folder.
                               grid_probes_detail::postToUi([alive, c, changed = std::move(changed)] {
                                 const std::shared_ptr<bool> live = alive.lock();
                                 if (!live || !*live) return;
                                 if (JWGridSurface* grid = c->grid())
                                   for (const auto& [id, count] : changed)
                                     grid->setFolderItemCount_forURL(count, id);
                               });
                             });
}

// ---------------------------------------------------------------- lazy sidecar facts

void scheduleXMPLoad(GridCoordinator& coordinator, const std::string& path, const std::string& id) {
  // One load per path at a time: the mark is set here and cleared when the result is applied.
  if (!coordinator.sidecarLoadsInFlight.insert(path).second) return;
  std::weak_ptr<bool> alive = coordinator.aliveToken();
  GridCoordinator* c = &coordinator;
  grid_probes_detail::postTo(
      &grid_probes_detail::ProbeQueues::sidecars, "plovermark.grid.lazy-xmp", [alive, c, path, id] {
        // The photo's XMP as the folder's reading gives it: its sidecar's, over the packet in
        // the photo itself (a photo rated by its camera or another program shows that rating).
        std::shared_ptr<const pm::xmp::XMPMetadata> metadata = probeSidecarManager().metadataFor(path);
        grid_probes_detail::postToUi([alive, c, path, id, metadata = std::move(metadata)] {
          const std::shared_ptr<bool> live = alive.lock();
          if (!live || !*live) return;
          c->sidecarLoadsInFlight.erase(path);
          // Emptied whole rather than trimmed: with 8193 photos held, the map is cleared and then
          // holds just the one arriving.
          if (c->loadedXMP.size() > kLoadedSidecarLimit) c->loadedXMP.clear();
          // Null metadata is stored too. requestGridThumbnail looks only for the path's presence,
          // so a photo without XMP is not loaded again for each thumbnail.
          c->loadedXMP[path] = metadata;
          const DevelopBadges badges = developBadges(metadata.get());
          // The cell's id may have changed while the file was read, so the current id for the path
          // is preferred and the one given at scheduling is the fallback.
          std::string cell = c->itemIdForPath(path);
          if (cell.empty()) cell = id;
          // A missing rating is sent to the grid as 0, just like a stored rating of 0.
          const int64_t rating =
              metadata && metadata->basic && metadata->basic->rating ? *metadata->basic->rating : 0;
          const bool hasDevelop = metadata && metadata->cameraRaw && metadata->cameraRaw->hasSettings;
          const std::optional<std::string> label =
              metadata && metadata->basic ? metadata->basic->label : std::optional<std::string>();
          if (JWGridSurface* grid = c->grid())
            grid->setSidecarFacts_forURL(rating, badges.bits, hasDevelop, labelColor(label), cell);
        });
      });
}

// ---------------------------------------------------------------- alias origins

namespace grid_probes_detail {

// The time and size are those of the request, not read again; they tell which state of the file
// the origin belongs to.
struct AliasResult {
  std::string path;
  double modificationTime = 0;
  std::optional<int64_t> fileSize;
  std::optional<std::string> originName;
  bool originExists = false;
};

// Runs on the UI thread for each chunk: clears the in-flight marks, fills the origin cache, then
// captions the cells that still show the same file.
void applyAliasChunk(GridCoordinator& c, int64_t generation, const std::vector<AliasResult>& chunk) {
  // A mark is cleared only if it carries this probe's generation, so a late result leaves the mark
  // of a newer probe for the same path in place.
  for (const AliasResult& r : chunk)
    if (const auto it = c.aliasProbesInFlight.find(r.path);
        it != c.aliasProbesInFlight.end() && it->second == generation)
      c.aliasProbesInFlight.erase(it);
  // Results from before a generation change end here, after their marks are gone but before they
  // can reach the cache or the grid.
  if (generation != c.probeGeneration) return;
  // With 19,900 origins held, a chunk of 256 would make 20,156, so the cache is cleared and then
  // holds those 256.
  if (chunk.size() + c.aliasOrigins.size() > kAliasOriginLimit) c.aliasOrigins.clear();
  // Results without an origin name are stored as well, so the cache also remembers that the reader
  // found none.
  for (const AliasResult& r : chunk)
    c.aliasOrigins[r.path] =
        GridCoordinator::AliasOrigin{r.modificationTime, r.fileSize, r.originName, r.originExists};
  JWGridSurface* grid = c.grid();
  for (const AliasResult& r : chunk) {
    if (!r.originName) continue;
    const std::string id = c.itemIdForPath(r.path);
    if (id.empty()) continue;
    const pm::model::ImageFile* photo = c.imageFileForId(id);
    // The photo was modified or replaced since the request, so the caption would describe an older
    // file.
    if (!photo || photo->modificationTime != r.modificationTime || photo->fileSize != r.fileSize) continue;
    // The origin is looked for beside the alias. If it is not there the caption is still set, with
    // an empty origin path.
    const std::string origin =
        r.originExists ? pm::path::join(pm::path::parent(r.path), *r.originName) : std::string();
    if (grid) grid->setAliasName_origin_forURL(aliasCaption(*r.originName), origin, id);
  }
}

void flushAliasBatch(GridCoordinator& c) {
  // Reset before anything can return, so the next scheduled alias posts a new flush.
  c.aliasFlushPosted = false;
  std::vector<GridCoordinator::AliasProbeRequest> batch;
  batch.swap(c.aliasBatch);
  const int64_t generation = c.probeGeneration;
  auto reader = c.aliasOriginReader;
  if (!reader || batch.empty()) return;
  std::weak_ptr<bool> alive = c.aliveToken();
  GridCoordinator* coordinator = &c;
  postTo(&ProbeQueues::aliases, "plovermark.grid.alias-origin",
         [alive, coordinator, generation, reader = std::move(reader), batch = std::move(batch)] {
           std::vector<AliasResult> chunk;
           // Hands over what has gathered and starts an empty chunk; the explicit reset matters
           // because a moved-from vector has no guaranteed content.
           auto send = [&] {
             if (chunk.empty()) return;
             postToUi([alive, coordinator, generation, results = std::move(chunk)] {
               const std::shared_ptr<bool> live = alive.lock();
               if (live && *live) applyAliasChunk(*coordinator, generation, results);
             });
             chunk = {};
           };
           for (const GridCoordinator::AliasProbeRequest& request : batch) {
             AliasResult r{request.path, request.modificationTime, request.fileSize, reader(request.path),
                           false};
             if (r.originName)
               r.originExists =
                   pm::path::exists(pm::path::join(pm::path::parent(request.path), *r.originName));
             chunk.push_back(std::move(r));
             // Captions appear while a long batch is still being read: 600 aliases arrive as 256,
             // 256 and, through the last send, 88.
             if (chunk.size() == kAliasChunk) send();
           }
           send();
         });
}

} // namespace grid_probes_detail

// Requests gather in the coordinator's batch, and only the first one posts a flush. Those that
// follow before the flush runs on the UI thread join the same batch and cost one job together.
void scheduleAliasOrigin(GridCoordinator& coordinator, const pm::model::ImageFile& photo) {
  if (coordinator.aliasProbesInFlight.count(photo.path)) return;
  coordinator.aliasProbesInFlight[photo.path] = coordinator.probeGeneration;
  coordinator.aliasBatch.push_back({photo.path, photo.modificationTime, photo.fileSize});
  if (coordinator.aliasFlushPosted) return;
  coordinator.aliasFlushPosted = true;
  grid_probes_detail::backToCoordinator(coordinator, grid_probes_detail::flushAliasBatch);
}

// ---------------------------------------------------------------- edited probe and badges

void installEditedProbe(GridCoordinator&) {
  // Metadata already on the photo decides by itself. Otherwise a photo without a sidecar counts as
  // unedited and its metadata is not read, even if the photo carries a packet of its own.
  setEditedProbe([](const pm::model::ImageFile& photo) {
    if (photo.xmp) return developBadges(photo.xmp.get()).any;
    if (!probeSidecarManager().findSidecar(photo.path)) return false;
    return developBadges(probeSidecarManager().metadataFor(photo.path).get()).any;
  });
}

// The flag is set under the lock, so no queue can be made or posted to afterwards. The stopping
// happens outside the lock, because waiting for a running probe there would block anyone calling
// postTo. The collected pointers stay valid since the queues are never destroyed.
void stopGridProbeQueues() {
  grid_probes_detail::ProbeQueues& q = grid_probes_detail::queues();
  std::vector<pm::model::SerialQueue*> made;
  {
    std::lock_guard<std::mutex> guard(q.mutex);
    q.stopped = true;
    for (auto* queue : {q.counts.get(), q.sidecars.get(), q.aliases.get()})
      if (queue) made.push_back(queue);
  }
  for (pm::model::SerialQueue* queue : made) queue->stop();
}

// Waits for the queues only; results they have posted to the UI thread may still be waiting there.
void waitForGridProbeQueues() {
  grid_probes_detail::ProbeQueues& q = grid_probes_detail::queues();
  std::vector<pm::model::SerialQueue*> made;
  {
    std::lock_guard<std::mutex> guard(q.mutex);
    for (auto* queue : {q.counts.get(), q.sidecars.get(), q.aliases.get()})
      if (queue) made.push_back(queue);
  }
  for (pm::model::SerialQueue* queue : made) queue->waitUntilIdle();
}

} // namespace pm::browser
