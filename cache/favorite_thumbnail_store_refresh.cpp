// SPDX-License-Identifier: GPL-3.0-or-later
// Bringing one favourite up to date: listing and counting its photos, picking the newest four,
// gathering their tiles and composing the preview; and batching invalidated photos.
#include "cache/background_stand_ins.h"
#include "cache/composite_previews.h"
#include "cache/favorite_thumbnail_store_impl.h"
#include "cache/file_status_cache.h"
#include "cache/mosaic_tile_source.h"
#include "cache/timestamp_policy.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "platform/directory_lister.h"
#include "platform/volume.h"

#include <algorithm>
#include <limits>

namespace pm::cache {

namespace favorite_refresh_detail {

// Unforced looks at one favourite are at least this far apart.
constexpr double kMinimumLookInterval = 8.0;
// Photos in one preview.
constexpr size_t kPreviewPhotos = 4;

// Order, paths and modification times must all agree, so an edited photo counts as a different
// one. Comparing the stamp count first keeps the loop inside old.stamps. Lists that
// recheckInvalidated has cleared never equal a listing with photos in it.
bool sameCandidates(const CandidateListing& listing, const FavoriteState& old) {
  if (listing.candidates.size() != old.candidates.size() || old.stamps.size() != old.candidates.size())
    return false;
  for (size_t i = 0; i < listing.candidates.size(); ++i)
    if (listing.candidates[i].path != old.candidates[i] || listing.candidates[i].stamp != old.stamps[i])
      return false;
  return true;
}

} // namespace favorite_refresh_detail

thread_local const FavoriteThumbnailStore::Impl* FavoriteThumbnailStore::Impl::runningOnWorkQueue = nullptr;

// Marks this thread as running the store's task for the length of the call, which the tile
// callback in refreshOnQueue reads. The earlier mark is put back afterwards, not simply cleared.
void FavoriteThumbnailStore::Impl::postWork(DelayedTaskQueue::Task task, double delaySeconds) {
  workQueue.postAfter(delaySeconds, [this, task = std::move(task)] {
    const Impl* outer = runningOnWorkQueue;
    runningOnWorkQueue = this;
    task();
    runningOnWorkQueue = outer;
  });
}

// Ends in one of three ways once the photos are listed: no photos, the same photos as before, or a
// gather of new tiles. `force` passes over the interval and modification-time checks only. A
// gather under way still stops it, and unchanged photos still keep the old image.
void FavoriteThumbnailStore::Impl::refreshOnQueue(const std::string& p, bool force) {
  using namespace favorite_refresh_detail;
  const std::string key = pm::path::key(p);
  if (inFlight.count(key)) return; // the gather under way will commit

  const double now = steadyNow();
  // A copy, because the entry in `states` is overwritten below while the old values are still
  // being compared.
  std::optional<FavoriteState> old;
  if (auto found = states.find(key); found != states.end()) old = found->second;

  if (!force && old) {
    // Looked at 100.0 s, the favourite is skipped at 107.9 s and looked at again at 108.0 s.
    if (now - old->lookedAt < kMinimumLookInterval) return;
    // An equal modification time proves something only if it was settled when recorded. Without an
    // image the shortcut is not taken, so a favourite that has none is listed again.
    if (old->hasImage && old->settled) {
      std::optional<int64_t> m = mtimeNanoseconds(p);
      if (m && old->folderStamp && *m == *old->folderStamp) {
        // The interval now counts from this look, although nothing was listed.
        states[key].lookedAt = now;
        return;
      }
    }
  }

  // The folder's time and the wall time are taken before the listing. A change made while listing
  // then shows up as newer than what was recorded; taken afterwards, it could be missed.
  const FileSnapshot snap = fileSnapshot(p);
  std::optional<int64_t> stamp;
  if (snap.valid) stamp = snap.lastWrite;
  const bool settled = snap.valid && snap.settled;
  const double wall = wallNow();

  CandidateListing listing = gatherCandidates(p, kPreviewPhotos);
  int64_t count = listing.count;
  int64_t bytes = listing.bytes;
  // A partial count never lowers a known total.
  if (!listing.exact && old && old->count > count) {
    // Count and bytes are replaced together so that the pair comes from one look. If 1200 photos
    // were known and a partial listing finds 300, both old totals stay.
    count = old->count;
    bytes = old->bytes;
  }

  // This look's facts over a previous state (or a fresh one).
  auto recordLook = [&](FavoriteState state) {
    state.folderStamp = stamp;
    state.settled = settled;
    state.lookedAt = now;
    state.count = count;
    state.bytes = bytes;
    state.gatheredAt = wall;
    states[key] = std::move(state);
  };

  if (listing.candidates.empty()) {
    // A disk that is away also lists as empty. Without this test its favourites would lose their
    // previews.
    if (pm::platform::isSecondaryVolumeUnavailable(p)) {
      // The disk is away: the old preview stays.
      if (old) states[key].lookedAt = now;
      return;
    }
    // A fresh state drops the old photos and image flag, so later looks cannot take the
    // modification-time shortcut.
    recordLook(FavoriteState{});
    // Commits only when there is something to change: a first look, an image to take down or
    // different totals. Otherwise listeners and disk are left alone.
    if (!old || old->hasImage || old->count != count || old->bytes != bytes)
      commit(FavoritePreview{nullptr, count, bytes}, key, p);
    return;
  }

  if (old && old->hasImage && sameCandidates(listing, *old)) {
    // The preview still shows the right photos.
    recordLook(*old);
    // The existing image is reused with the new totals, and no tile is loaded.
    if (count != old->count || bytes != old->bytes) commit(FavoritePreview{old->image, count, bytes}, key, p);
    return;
  }

  // The key stays in this set until finishGather, and refreshes of this favourite return early
  // meanwhile. Each tile request must therefore be answered, with null if need be.
  inFlight.insert(key);
  if (config.prewarmFolder) config.prewarmFolder(p);

  RefreshContext context;
  context.impl = this;
  context.key = key;
  context.path = p;
  for (const FavoriteCandidate& candidate : listing.candidates) {
    context.candidates.push_back(candidate.path);
    context.stamps.push_back(candidate.stamp);
  }
  context.folderStamp = stamp;
  context.settled = settled;
  context.wall = wall;
  context.count = count;
  context.bytes = bytes;
  // All copies of the context share this one gather. The slots and the number still due are set
  // before the first request, so an early answer cannot end the gather too soon: three photos need
  // three answers.
  context.gather = std::make_shared<FavoriteGather>();
  context.gather->images.resize(context.candidates.size());
  context.gather->remaining = context.candidates.size();

  if (!config.tiles) {
    finishGather(context);
    return;
  }
  std::weak_ptr<Impl> weak = weak_from_this();
  for (size_t slot = 0; slot < context.candidates.size(); ++slot) {
    config.tiles->loadFolderMosaicTile(
        context.candidates[slot], [weak, context, slot](MosaicTileSource::TileImage image) {
          Impl* impl = context.impl;
          // Only the addresses are compared here; `impl` is not followed until the store is known
          // to be alive.
          if (runningOnWorkQueue == impl) {
            // Answered at once inside the refresh: queued, so that the gather never finishes
            // inside the refresh itself.
            impl->postWork([impl, context, slot, image] { impl->tileArrived(context, slot, image); });
            return;
          }
          // On another thread the store may already be gone. The strong reference keeps it alive
          // while the answer is posted, and a late answer is dropped.
          auto self = weak.lock();
          if (!self) return;
          impl->postWork([impl, context, slot, image] { impl->tileArrived(context, slot, image); });
        });
  }
}

// A null image counts as an answer too, or one failed tile would hold the gather open. Slots keep
// the newest-first order whatever order the answers arrive in.
void FavoriteThumbnailStore::Impl::tileArrived(const RefreshContext& context, size_t slot,
                                               FavoriteImage image) {
  FavoriteGather& gather = *context.gather;
  if (slot < gather.images.size()) gather.images[slot] = std::move(image);
  // An answer after the last one is ignored; the unsigned counter would otherwise wrap round from
  // 0.
  if (gather.remaining == 0) return;
  if (--gather.remaining == 0) finishGather(context);
}

void FavoriteThumbnailStore::Impl::finishGather(const RefreshContext& context) {
  // From here a new refresh of this favourite may start. Both outcomes below replace its state and
  // commit.
  inFlight.erase(context.key);
  // Empty slots (null answers) are skipped by the composer, which keeps the slot order.
  std::optional<vxlib::imageio::Image> composed = composeFavoritePreview(context.gather->images);
  if (composed) {
    auto image = std::make_shared<const vxlib::imageio::Image>(std::move(*composed));
    FavoriteState state;
    state.candidates = context.candidates;
    state.stamps = context.stamps;
    // The folder's time and the listing time come from the start of the look, so changes made
    // during the gather are still noticed. lookedAt is taken now, so the interval counts from the
    // end of the gather.
    state.folderStamp = context.folderStamp;
    state.settled = context.settled;
    state.lookedAt = steadyNow();
    state.hasImage = true;
    state.count = context.count;
    state.bytes = context.bytes;
    state.image = image;
    state.gatheredAt = context.wall;
    states[context.key] = std::move(state);
    commit(FavoritePreview{image, context.count, context.bytes}, context.key, context.path);
    return;
  }
  // When nothing could be composed, the state keeps the totals but no photos, folder time or
  // image. The next refresh after the interval lists and gathers again.
  FavoriteState state;
  state.lookedAt = steadyNow();
  state.count = context.count;
  state.bytes = context.bytes;
  states[context.key] = std::move(state);
  commit(FavoritePreview{nullptr, context.count, context.bytes}, context.key, context.path);
}

// Candidates come only from the folder's own entries, while the totals may cover the whole tree. A
// file that is no raster image, or a folder that cannot be listed, gives an empty listing.
CandidateListing FavoriteThumbnailStore::Impl::gatherCandidates(const std::string& p, size_t maximum) {
  CandidateListing listing;
  if (auto facts = pm::platform::fileFacts(p); facts && !facts->isDirectory) {
    // A favourite that is one photo.
    if (pm::filetypes::isRasterImageFile(p)) {
      listing.candidates.push_back({p, facts->mtimeNs});
      listing.count = 1;
      listing.bytes = facts->size;
    }
    return listing;
  }
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(p, entries)) return listing;
  for (const auto& entry : entries) {
    if (entry.isHidden() || entry.isDirectory || entry.isLink) continue;
    if (!pm::filetypes::isRasterImageFile(entry.name)) continue;
    listing.count += 1;
    listing.bytes += entry.size;
    // Placeholders of cloud files are counted but never opened for a tile.
    if (!entry.isPlaceholder) listing.candidates.push_back({pm::path::join(p, entry.name), entry.mtimeNs});
  }
  // The stable sort keeps photos with equal times in listing order. Times 50, 90, 70, 90 and 10
  // give 90, 90, 70, 50 after the cut to four, while the count stays 5.
  std::stable_sort(listing.candidates.begin(), listing.candidates.end(),
                   [](const FavoriteCandidate& a, const FavoriteCandidate& b) { return a.stamp > b.stamp; });
  if (listing.candidates.size() > maximum) listing.candidates.resize(maximum);

  // The totals from the hook replace the folder's own. If the hook has no answer the tree is not
  // walked; the listing is marked inexact, so refreshOnQueue may keep larger known totals.
  if (config.countPhotos) {
    if (auto totals = config.countPhotos(p)) {
      listing.count = totals->first;
      listing.bytes = totals->second;
    } else {
      listing.exact = false;
    }
  } else {
    countNested(p, listing.count, listing.bytes);
  }
  return listing;
}

// Adds to totals that already hold the folder's own photos, so the walk begins with its
// subfolders. Links are not followed, which keeps a link back to a parent from making the walk
// endless. A subfolder that cannot be listed is passed over.
void FavoriteThumbnailStore::Impl::countNested(const std::string& p, int64_t& count, int64_t& bytes) {
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(p, entries)) return;
  std::vector<std::string> stack;
  for (const auto& entry : entries)
    if (entry.isDirectory && !entry.isLink && !entry.isHidden())
      stack.push_back(pm::path::join(p, entry.name));
  while (!stack.empty()) {
    const std::string folder = std::move(stack.back());
    stack.pop_back();
    if (!pm::platform::listDirectory(folder, entries)) continue;
    for (const auto& entry : entries) {
      if (entry.isHidden() || entry.isLink) continue;
      if (entry.isDirectory) {
        stack.push_back(pm::path::join(folder, entry.name));
      } else if (pm::filetypes::isRasterImageFile(entry.name)) {
        count += 1;
        bytes += entry.size;
      }
    }
  }
}

// Collects a burst into one look per folder. Forty photos of one folder reported within the delay
// make one entry with forty paths and one flush; only the first of them schedules it.
void FavoriteThumbnailStore::Impl::noteCacheInvalidated(std::string_view photoPath) {
  std::string photo = pm::path::normalized(photoPath);
  std::string folder = pm::path::parent(photo);
  std::string folderKey = pm::path::key(folder);
  bool schedule = false;
  {
    std::lock_guard lock(pendingMutex);
    PendingFolder& pending = pendingInvalidations[folderKey];
    pending.folder = std::move(folder);
    pending.photos.push_back(std::move(photo));
    if (!flushScheduled) {
      flushScheduled = true;
      schedule = true;
    }
  }
  if (schedule) postWork([this] { flushInvalidations(); }, config.invalidationDelaySeconds);
}

void FavoriteThumbnailStore::Impl::flushInvalidations() {
  std::unordered_map<std::string, PendingFolder> batch;
  {
    std::lock_guard lock(pendingMutex);
    // The batch is taken and the flag cleared under one lock. A photo reported just afterwards
    // finds the flag down and schedules its own flush, so none is left waiting.
    batch.swap(pendingInvalidations);
    flushScheduled = false;
  }
  for (const auto& [folderKey, pending] : batch) recheckInvalidated(pending.folder, pending.photos);
}

// Tries to prove from recorded facts that the preview still shows the right photos, and falls back
// to a forced refresh as soon as one step fails.
void FavoriteThumbnailStore::Impl::recheckInvalidated(const std::string& folder,
                                                      const std::vector<std::string>& photos) {
  const std::string folderKey = pm::path::key(folder);
  auto found = states.find(folderKey);
  // Without a finished preview and its recorded times there is nothing to compare. If a gather is
  // under way, the refresh itself returns at once.
  if (found == states.end() || !found->second.hasImage || inFlight.count(folderKey) ||
      !found->second.folderStamp || !found->second.gatheredAt) {
    refreshOnQueue(folder, true);
    return;
  }
  const FavoriteState s = found->second;

  // A photo the preview shows was changed (its develop, its turn): its tile is stale although the
  // newest four are still the same photos, so they are gathered again.
  for (const std::string& photo : photos) {
    if (std::find(s.candidates.begin(), s.candidates.end(), photo) == s.candidates.end()) continue;
    // Even a forced refresh keeps the old image when the photos match. Emptying both lists makes
    // sameCandidates fail, so the tiles are loaded again.
    found->second.candidates.clear();
    found->second.stamps.clear();
    refreshOnQueue(folder, true);
    return;
  }

  const std::optional<int64_t> current = mtimeNanoseconds(folder);
  if (!current || timestampPolicy(folder).trust == TimestampTrust::Untrusted) {
    refreshOnQueue(folder, true);
    return;
  }
  // An unchanged folder time counts only if it was settled. A changed one is accepted only when
  // the file status cache accounts for the step from the old time to the new.
  const bool explained = *current == *s.folderStamp
                             ? s.settled
                             : fileStatus->explainsFolderChange(folder, *s.folderStamp, *current);
  if (!explained) {
    refreshOnQueue(folder, true);
    return;
  }
  for (const std::string& photo : photos) {
    // A photo whose time cannot be read counts as infinitely new and so leads to a refresh.
    const double modified = mtimeSeconds(photo).value_or(std::numeric_limits<double>::infinity());
    // Equality refreshes too: with a listing at 500.0 s, a photo from 499.9 s passes and one from
    // 500.0 s does not. The negated form also sends a time that is not a number to the refresh.
    if (!(modified < *s.gatheredAt)) {
      refreshOnQueue(folder, true);
      return;
    }
  }
  // Every invalidated photo is older than the listing of the preview shown: none of them can be
  // among the newest four.
}

} // namespace pm::cache
