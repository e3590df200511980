// SPDX-License-Identifier: GPL-3.0-or-later
// Rotating a photo without touching its file: the sidecar gets the new orientation, and the new
// develop state's levels are turned from the largest level of the old one instead of developing
// the photo again. Rotations of one photo never overlap; level requests for a photo being rotated
// are parked until it ends.
#include "cache/background_stand_ins.h"
#include "cache/level_files.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/source_readiness.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <cmath>
#include <filesystem>
#include <map>
#include <system_error>

namespace pm::cache {

namespace cache_rotation_detail {

// EXIF codes of an unmirrored picture turned clockwise by 0 to 3 quarter turns.
constexpr int32_t kClockwiseTurnCodes[4] = {1, 6, 3, 8};

void logRotation(const std::string& line) {
  pm::log::write("cache", line);
}

// Answers through the configured dispatcher (the UI thread), else on the calling thread.
void answerRotation(const MultiResolutionCache::Config& config,
                    const MultiResolutionCache::Impl::RotationCompletion& completion, bool ok,
                    const std::string& message) {
  // An empty completion means that the caller wants no answer.
  if (!completion) return;
  // The dispatched lambda holds its own copies of completion and message, because it may run after
  // this call and its caller's locals are gone.
  if (config.dispatchToUi)
    config.dispatchToUi([completion, ok, message] { completion(ok, message); });
  else
    completion(ok, message);
}

// A rebuild from the source is owed when the turned levels cannot match a develop of the turned
// photo: a crop or a straighten is laid out on the photo's own axes, and a plug-in step may be too.
bool needsRebuildAfterTurn(const XMPTransformState& before) {
  // Turned levels are shown in the meantime; this only decides whether synthesizeRotatedContainers
  // also queues a job that develops them again.
  if (before.hasCrop) return true;
  // The sign does not matter and anything under 0.01 counts as no straighten: -0.5 asks for a
  // rebuild, 0.005 does not.
  if (before.jwStraighten && std::fabs(*before.jwStraighten) >= 0.01) return true;
  return before.ofxPlugin && !before.ofxPlugin->empty();
}

} // namespace cache_rotation_detail

// Returns at once: the work runs later on one of two queues, so that background rotations do not
// hold up those of the other queue. Two rotations of one photo can therefore meet on different
// queues, which is why rotate waits on rotatingSources.
void MultiResolutionCache::Impl::applyNondestructiveRotation(const std::string& path, int quarterTurns,
                                                             bool background,
                                                             std::function<void()> beforeWrite,
                                                             RotationCompletion completion) {
  TaskQueue* queue = background ? backgroundRotationQueue.get() : rotationQueue.get();
  if (!queue) return;
  // The queued task holds only a weak pointer, so it does not keep the cache alive. If the cache
  // is gone when the task runs, nothing is rotated and the completion is not called.
  std::weak_ptr<Impl> weak = weak_from_this();
  queue->post([weak, path, quarterTurns, background, beforeWrite = std::move(beforeWrite),
               completion = std::move(completion)] {
    if (auto self = weak.lock()) self->rotate(path, quarterTurns, background, beforeWrite, completion);
  });
}

// Claims the photo, writes the new orientation under the locks, turns the cached levels, then
// announces, answers and releases the claim. Each return after the claim has to go through
// endRotation: a key left in rotatingSources would hold up the next rotation of that photo until
// the cache stops, and its parked requests would stay parked.
void MultiResolutionCache::Impl::rotate(const std::string& path, int quarterTurns, bool background,
                                        const std::function<void()>& beforeWrite,
                                        const RotationCompletion& completion) {
  const std::string name = pm::path::lastComponent(path);
  if (pm::filetypes::isMediaFile(path)) {
    cache_rotation_detail::logRotation("🎬 VIDEO: rotazione ignorata — " + name);
    cache_rotation_detail::answerRotation(config, completion, false, "video and audio files are not rotated");
    return;
  }
  // One snapshot of the hooks serves the whole rotation, so the writer checked here is the one
  // called below even if the hooks are replaced meanwhile.
  const std::shared_ptr<const Hooks> hooksNow = currentHooks();
  if (!hooksNow->writeOrientation) {
    cache_rotation_detail::answerRotation(config, completion, false,
                                          "no sidecar writer is installed (Hooks::writeOrientation)");
    return;
  }
  const std::string key = pm::path::key(path);
  {
    std::unique_lock lock(rotationMutex);
    // The wait is noted only when one is about to happen; while the cache stops, the wait below
    // returns at once.
    if (rotatingSources.count(key) && !stopping.load()) noteCacheWait(CacheWait::sameRotation, name);
    rotationDone.wait(lock, [&] { return !rotatingSources.count(key) || stopping.load(); });
    rotatingSources.insert(key);
  }
  // Has to be read before the write: this state names the level files that exist now, and they are
  // the ones to be turned.
  const XMPTransformState before = currentTransformState(path);
  noteInternalWrite(path);
  RotationPlan plan;
  bool written = false;
  std::string error;
  {
    // The plan and the write share one hold of this lock, so another rotation that takes it cannot
    // change the orientation between working out the new code and writing it.
    std::lock_guard lock(orientationWriteLock());
    plan = planRotation(path, quarterTurns);
    if (plan.changed) {
      // The undo's snapshot and the write under one hold of the sidecar's lock (the writer takes
      // it again), so that no other write lands between them.
      pm::xmp::SidecarPathLock sidecarLock(pm::xmp::sidecarPathForWriting(path));
      // A refused lock leaves written false, so the rotation ends in the failure branch below with
      // the refusal as its message, and beforeWrite is not called.
      if (!sidecarLock) {
        error = "the sidecar could not be written: " + sidecarLock.refusal();
      } else {
        // Runs only when a write is about to be tried, with both locks held. A turn that changes
        // nothing does not call it, but a write that then fails has already called it.
        if (beforeWrite) beforeWrite();
        written = hooksNow->writeOrientation(path, plan.newExifOrientation, &error);
      }
    }
  }
  // A failed write leaves the levels as they are and posts no rotated event. A plan without a
  // change is no failure: it skips both branches and is answered with ok.
  if (plan.changed && !written) {
    cache_rotation_detail::answerRotation(config, completion, false,
                                          error.empty() ? "the sidecar could not be written" : error);
    endRotation(path);
    return;
  }
  if (plan.changed) {
    noteInternalWrite(path);
    // Both the shared metadata cache and this cache's own reader must forget the sidecar before
    // the state is read again. With a stale parse, after would equal before and
    // synthesizeRotatedContainers would turn nothing.
    pm::xmp::forgetCachedMetadata(path);
    // This cache's own sidecar reader keeps parsed files by time stamp and size, which a quick
    // second turn (6 → 3, same length) can leave unchanged.
    for (const std::string& sidecar : sidecars->sidecarFiles(path)) sidecars->forgetSidecar(sidecar);
    const XMPTransformState after = currentTransformState(path);
    // The number of levels written is not looked at: with the sidecar written the rotation has
    // succeeded, and levels that could not be turned are left to be generated from the source.
    synthesizeRotatedContainers(path, before, after, plan.turns);
    noteInternalWrite(path); // the monitor's echo of these writes is ignored
    if (!background)
      cache_rotation_detail::logRotation("🔄 ROTAZIONE: " + name + " +" + std::to_string(plan.turns * 90) +
                                         "°");
  }
  post(Event::rotated, path);
  cache_rotation_detail::answerRotation(config, completion, true, "");
  // Comes last, so that parked level requests start when the sidecar and the turned levels are
  // already in place.
  endRotation(path);
}

// Releases the claim on the photo and takes its parked requests under one hold of rotationMutex.
// The tasks are posted after the lock is released and run on changeQueue, not on the rotation's
// thread.
void MultiResolutionCache::Impl::endRotation(const std::string& path) {
  const std::string key = pm::path::key(path);
  std::vector<std::function<void()>> parked;
  {
    std::lock_guard lock(rotationMutex);
    rotatingSources.erase(key);
    if (auto it = deferredUntilRotated.find(key); it != deferredUntilRotated.end()) {
      parked = std::move(it->second);
      deferredUntilRotated.erase(it);
    }
  }
  // All waiters share one condition variable whatever photo they wait for. Waking just one could
  // pick a rotation of another photo, which would go back to sleep while the right one slept on.
  rotationDone.notify_all();
  for (auto& task : parked)
    if (changeQueue) changeQueue->post(std::move(task));
}

// Returns how many levels were written for the new state; 0 leaves them all to be generated. The
// old state's files are only read, and the work goes from the largest usable level through one
// turn to the smaller sizes.
int MultiResolutionCache::Impl::synthesizeRotatedContainers(const std::string& path,
                                                            const XMPTransformState& before,
                                                            const XMPTransformState& after,
                                                            int quarterTurns) {
  // Brings any count into 0 to 3, negative ones included, as an index into kClockwiseTurnCodes: -1
  // becomes 3 (code 8), 5 becomes 1 (code 6), -6 becomes 2 (code 3).
  const int t = ((quarterTurns % 4) + 4) % 4;
  if (t == 0 || before == after) return 0;
  const std::string name = pm::path::lastComponent(path);
  const std::string regenerate = "🔄 ROTATE: " + name + " — nessun livello da girare, si rigenera";

  std::optional<Resolution> source;
  // Searched from the largest down, because the other sizes are made by reducing this one and a
  // smaller start would leave more levels out.
  for (Resolution level : {Resolution::r2048, Resolution::r1024, Resolution::r512, Resolution::r256})
    if (hasUsableLevel(path, level, before)) {
      source = level;
      break;
    }
  if (!source) {
    cache_rotation_detail::logRotation(regenerate);
    return 0;
  }
  const std::string sourcePixels = std::to_string(pixelsOf(*source));
  ImagePtr image = readLevelFile(cachedLevelPath(path, *source, before));
  if (!image) {
    cache_rotation_detail::logRotation("🔄 ROTATE: " + name + " — il livello " + sourcePixels +
                                       "px non si legge, si rigenera");
    return 0;
  }
  const std::optional<SourceFacts> recorded = storedSourceFacts(path, before);
  const LevelFileHooks fileHooks = currentHookViews()->files;
  // A level that already lies on its side for its own state would pass that mistake on to every
  // level turned from it, so it is not used.
  if (levelFiles.isQuarterTurnedLevel(image->width, image->height, path, before, recorded, fileHooks)) {
    cache_rotation_detail::logRotation(
        "🔄 ROTATE: " + name + " — il livello " + sourcePixels + "px della chiave di prima (_x" +
        before.recipeKey() + ", " + std::to_string(image->width) + "×" + std::to_string(image->height) +
        ") e' girato di un quarto rispetto a cio' che quell'orientamento impone: non ci si costruisce sopra, "
        "si rigenera");
    return 0;
  }
  vxlib::imageio::Image turned;
  // A quarter turn swaps width and height but keeps the long side, so the turned picture still
  // belongs to the same level size.
  if (!vxlib::imageio::applyOrientation(*image, cache_rotation_detail::kClockwiseTurnCodes[t], turned)) {
    cache_rotation_detail::logRotation("🔄 ROTATE: " + name + " — il livello " + sourcePixels +
                                       "px non si e' potuto girare, si rigenera");
    return 0;
  }

  std::vector<Resolution> sizes;
  std::vector<int32_t> pixels;
  // Levels larger than the source are left out, not enlarged: from a 1024 source come 256, 512 and
  // 1024, and 2048 stays to be generated.
  for (Resolution level : allResolutions())
    if (pixelsOf(level) <= pixelsOf(*source)) {
      sizes.push_back(level);
      pixels.push_back(pixelsOf(level));
    }
  std::map<int32_t, vxlib::imageio::Image> ladder;
  for (auto& [size, reduced] : vxlib::imageio::buildSizeLadder(turned, pixels, false))
    ladder.emplace(size, std::move(reduced));

  const std::string folder = entryFolder(path);
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored); // the writes below report their own failure
  // Levels and metadata are named after the new state, where requests made after the rotation look
  // for them.
  const std::string suffix = levelSuffix(path, after, true);
  const std::string metadataFile = metadataPath(path, after, true);
  // The facts recorded with the old state fill in when the source gives none now; turning the
  // photo does not change its file. With neither, the metadata simply carries no dimensions.
  std::optional<SourceFacts> facts = levelFiles.sourceDimensions(path, fileHooks);
  if (!facts) facts = recorded;
  const std::optional<SourceIdentity> identity = sourceIdentity(path);

  std::vector<Resolution> written;
  for (Resolution level : sizes) {
    // A size that the ladder does not hold is written from the turned picture itself.
    auto found = ladder.find(pixelsOf(level));
    const vxlib::imageio::Image& levelImage = found != ladder.end() ? found->second : turned;
    std::string error;
    // An empty path from writeLevel means failure. One failed level does not stop the others.
    bool ok = !writeLevel(levelImage, folder, levelStem(level, suffix), &error).empty();
    if (ok) {
      LevelMetadata metadata;
      const double now = pm::time::now();
      metadata.originalModificationDate = identity ? identity->modificationTime : now;
      metadata.cacheCreationDate = now;
      metadata.xmpTransform = after;
      metadata.formatVersion = formatVersionFor(path);
      if (identity) metadata.sourceByteSize = identity->byteSize;
      if (facts) {
        metadata.sourceWidth = facts->width;
        metadata.sourceHeight = facts->height;
        metadata.sourceOrientation = facts->orientation;
      }
      // The levels share one metadata file, which is written again after each of them. A level
      // counts as written only when its metadata went through too.
      ok = writeMetadata(metadataFile, metadata, &error);
    }
    if (ok)
      written.push_back(level);
    else
      cache_rotation_detail::logRotation("⚠️ ROTATE: " + name + " @" + std::to_string(pixelsOf(level)) +
                                         "px non scritta — " + error);
  }
  if (written.empty()) {
    cache_rotation_detail::logRotation(regenerate);
    return 0;
  }
  cache_rotation_detail::logRotation(
      "🔄 ROTATE: " + name + " → " + joinLevels(written, ",") + " px girati dalla cache (tiff:Orientation " +
      (after.orientation ? std::to_string(*after.orientation) : std::string("—")) + ")");
  // Posted once the files exist, so whoever reacts to it can find the turned levels.
  post(Event::invalidated, path);

  if (cache_rotation_detail::needsRebuildAfterTurn(before) && !stopping.load()) {
    BatchCacheWorkItem item;
    item.path = path;
    item.pathKey = pm::path::key(path);
    item.folderKey = pm::path::key(pm::path::parent(path));
    // Only the levels just written are developed again; larger ones have no turned file to
    // replace.
    item.resolutions = written;
    item.recipe = after;
    item.priority = 0;
    item.key = pm::path::keyDigest(path) + "-" + after.recipeKey() + "-overwrite";
    item.lane = Lane::prefetch;
    std::weak_ptr<Impl> weak = weak_from_this();
    // Announces the photo a second time once the rebuild has run. The level map is not looked at,
    // since finishBatch answers failed jobs too.
    item.completion = [weak, path](const LevelMap&) {
      if (auto self = weak.lock()) self->post(Event::invalidated, path);
    };
    item.heavy = isHeavySource(path, after);
    item.secondaryVolume = isOnSecondaryVolume(path);
    item.queuedAt = monotonicSeconds();
    // Makes runBatch force the levels although files for this state exist, and keeps a failed
    // rebuild from counting against the photo.
    item.overwrite = true;
    bool fresh = false;
    {
      std::lock_guard lock(queueMutex);
      // The insert tells whether this rebuild is new. One with the same key still in flight does
      // the same work, so the second is not queued; finishBatch removes the key.
      fresh = inFlightBatchKeys.insert(item.key).second;
    }
    if (fresh) enqueueBatch(std::move(item));
  }
  return static_cast<int>(written.size());
}

// ---- The public object ----

void MultiResolutionCache::applyNondestructiveRotation(
    const std::string& path, int quarterTurns, bool background, std::function<void()> beforeWrite,
    std::function<void(bool, const std::string&)> completion) {
  impl_->applyNondestructiveRotation(path, quarterTurns, background, std::move(beforeWrite),
                                     std::move(completion));
}

} // namespace pm::cache
