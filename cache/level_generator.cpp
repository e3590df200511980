// SPDX-License-Identifier: GPL-3.0-or-later
// The level generator: the one place the cache makes pixels. Levels come from a larger level
// already on disk for the same develop state when there is one, else from one decode of the
// source (the develop for RAW and edited photos, one at a time for the whole cache), cascaded from
// the largest to the smallest and written largest first with their metadata.
#include "cache/background_stand_ins.h"
#include "cache/develop_request.h"
#include "cache/develop_state.h"
#include "cache/level_files.h"
#include "cache/level_memory_budget.h"
#include "cache/level_preparation.h"
#include "cache/multi_resolution_cache_impl.h"
#include "cache/source_readiness.h"
#include "decode/image_colour_class.h"
#include "decode/preview_codec.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>
#include <thread>

namespace pm::cache {

namespace level_generator_detail {

std::string fixed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

int32_t longSide(const vxlib::imageio::Image& image) {
  return std::max(image.width, image.height);
}

bool hasPixels(const vxlib::imageio::Image& image) {
  return image.width > 0 && image.height > 0 && !image.pixels.empty();
}

// The EXIF code of a mirror-then-turn transform.
int32_t exifOfTransform(const vxlib::imageio::OrientationTransform& t) {
  static const int32_t plain[4] = {1, 6, 3, 8};
  static const int32_t mirrored[4] = {2, 7, 4, 5};
  const int32_t q = ((t.quarterTurns % 4) + 4) % 4;
  return t.mirrored ? mirrored[q] : plain[q];
}

// Holds a photo's level writes for the calling job (see Impl::levelWritesInProgress). An asked
// job (a cell's or the viewer's) goes before the background jobs that wait for the same photo: a walk's batch
// writing four levels would otherwise take the photo again between its writes while a grid
// cell's single level waits behind all of them.
class LevelWriteGuard {
public:
  LevelWriteGuard(MultiResolutionCache::Impl& impl, std::string folder, bool asked)
      : impl_(impl), folder_(std::move(folder)) {
    std::unique_lock lock(impl_.levelWritesMutex);
    if (asked) ++impl_.askedLevelWriters[folder_];
    impl_.levelWritesDone.wait(lock, [&] {
      if (impl_.levelWritesInProgress.count(folder_)) return false;
      return asked || !impl_.askedLevelWriters.count(folder_);
    });
    if (asked) {
      auto waiting = impl_.askedLevelWriters.find(folder_);
      if (--waiting->second == 0) impl_.askedLevelWriters.erase(waiting);
    }
    impl_.levelWritesInProgress.insert(folder_);
  }
  ~LevelWriteGuard() {
    {
      std::lock_guard lock(impl_.levelWritesMutex);
      impl_.levelWritesInProgress.erase(folder_);
    }
    impl_.levelWritesDone.notify_all();
  }
  LevelWriteGuard(const LevelWriteGuard&) = delete;
  LevelWriteGuard& operator=(const LevelWriteGuard&) = delete;

private:
  MultiResolutionCache::Impl& impl_;
  std::string folder_;
};

} // namespace level_generator_detail

std::string joinLevels(const std::vector<Resolution>& levels, const std::string& separator) {
  std::vector<int32_t> sizes;
  for (Resolution r : levels) sizes.push_back(pixelsOf(r));
  std::sort(sizes.begin(), sizes.end());
  std::string out;
  for (int32_t s : sizes) {
    if (!out.empty()) out += separator;
    out += std::to_string(s);
  }
  return out;
}

XMPTransformState MultiResolutionCache::Impl::recheckRecipe(const std::string& path,
                                                            const XMPTransformState& queued,
                                                            const std::string& tag) {
  XMPTransformState current = currentTransformState(path);
  if (current == queued) return queued;
  pm::log::write("cache", "🔄 CODA: " + pm::path::lastComponent(path) + " " + tag +
                              " — l'XMP è cambiato mentre era in coda (_x" + queued.recipeKey() + " → _x" +
                              current.recipeKey() + "): si lavora sullo stato di adesso");
  return current;
}

void MultiResolutionCache::Impl::verifyWrittenLevel(const std::string& path, Resolution level,
                                                    const XMPTransformState& written) {
  const XMPTransformState current = currentTransformState(path);
  if (hasUsableLevel(path, level, current)) return;
  pm::log::write("cache",
                 "‼️ [REFRESH] entry appena scritta NON valida: " + pm::path::lastComponent(path) + " @" +
                     std::to_string(pixelsOf(level)) + "px — scritta con _x" + written.recipeKey() +
                     ", la verifica chiede _x" + current.recipeKey() +
                     (written == current ? " (stessa chiave: freschezza o versione)" : " (CHIAVI DIVERSE)"));
}

namespace level_generator_detail {

// A JPEG source is decoded reduced to about the size asked for; the other kinds in full.
bool decodesReduced(const std::string& path) {
  const std::string extension = pm::path::lowercaseExtension(path);
  return extension == "jpg" || extension == "jpeg" || extension == "jpe";
}

// Kinds whose decoder averages rows down while reading them (no DCT scaling).
bool decodesByRows(const std::string& path) {
  const std::string extension = pm::path::lowercaseExtension(path);
  return extension == "png" || extension == "tif" || extension == "tiff" || extension == "webp";
}

// The levels a smaller one may be made from, in the order they are tried: larger ones only
// (1024 first, the best source for the grid's levels), or with allowEqual at least as large.
std::vector<Resolution> largerCandidates(int32_t size, bool allowEqual) {
  static const Resolution larger[] = {Resolution::r1024, Resolution::r2048, Resolution::r256,
                                      Resolution::r512};
  static const Resolution ascending[] = {Resolution::r256, Resolution::r512, Resolution::r1024,
                                         Resolution::r2048};
  std::vector<Resolution> out;
  for (Resolution candidate : allowEqual ? ascending : larger)
    if (allowEqual ? pixelsOf(candidate) >= size : pixelsOf(candidate) > size) out.push_back(candidate);
  return out;
}

} // namespace level_generator_detail

ImagePtr MultiResolutionCache::Impl::loadLargerCachedLevel(const std::string& path, int32_t size,
                                                           const XMPTransformState& state, bool allowEqual,
                                                           Resolution* level) {
  for (Resolution candidate : level_generator_detail::largerCandidates(size, allowEqual)) {
    if (!hasUsableLevel(path, candidate, state)) continue;
    if (ImagePtr image = readLevelFile(cachedLevelPath(path, candidate, state))) {
      if (level) *level = candidate;
      return image;
    }
  }
  return nullptr;
}

std::vector<Resolution> MultiResolutionCache::Impl::companionLevels(const std::string& path,
                                                                    const std::vector<Resolution>& missing,
                                                                    const XMPTransformState& state) {
  if (missing.empty()) return {};
  const std::string pathKey = pm::path::key(path);
  const std::string folderKey = pm::path::key(pm::path::parent(path));
  bool inFocus = false;
  {
    std::lock_guard lock(queueMutex);
    inFocus = (viewerPhotoKey && *viewerPhotoKey == pathKey) ||
              (currentFolderKey && *currentFolderKey == folderKey);
  }
  if (!inFocus || !isHeavySource(path, state) || !pm::path::exists(path)) return {};
  int32_t largest = 0;
  for (Resolution r : missing) largest = std::max(largest, pixelsOf(r));
  std::vector<Resolution> companions;
  for (Resolution r : allResolutions()) {
    if (std::find(missing.begin(), missing.end(), r) != missing.end()) continue;
    if (!hasUsableLevel(path, r, state))
      companions.push_back(r);
    else if (pixelsOf(r) > largest)
      return {};
  }
  return companions;
}

std::optional<std::string> MultiResolutionCache::Impl::generateLevel(const CacheWorkItem& item,
                                                                     CacheError& error,
                                                                     const EarlyDelivery* early) {
  const XMPTransformState state =
      recheckRecipe(item.path, item.recipe, std::to_string(pixelsOf(item.resolution)) + "px");
  if (hasUsableLevel(item.path, item.resolution, state))
    return cachedLevelPath(item.path, item.resolution, state);
  std::optional<LevelMap> map =
      generateLevels(item.path, {item.resolution}, state, early, error, false, item.lane == Lane::visible);
  if (!map) return std::nullopt;
  auto it = map->find(item.resolution);
  if (it == map->end()) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "the level was not generated"};
    return std::nullopt;
  }
  return it->second;
}

// One call of generateLevels: the photo, the levels asked and made, the pixels' grant and the
// picture the levels are made from.
struct MultiResolutionCache::Impl::LevelRun {
  const std::string& path;
  const XMPTransformState& state;
  const EarlyDelivery* early;
  bool force;
  bool asked;
  std::string name = pm::path::lastComponent(path); // for the log
  std::string pathKey = pm::path::key(path);
  bool throughDevelop = isHeavySource(path, state); // RAW and edited photos
  LevelMap result;                                  // the requested levels' files, found or written
  std::vector<Resolution> missing;                  // the requested levels still to make
  std::vector<Resolution> generation;               // those and the companions one decode makes with them
  int32_t maxPx = 0;                                // the generation's largest level
  std::string folder;                               // the photo's entry folder
  LevelMemoryBudget::Grant memory;
  bool earlySent = false; // a waiting listener has had a level already
  bool finished = false;  // another request made every missing level meanwhile: result is whole
  // The picture the levels are made from, and what is known of its source.
  vxlib::imageio::Image working;
  std::optional<SourceFacts> facts;
  bool haveWorking = false;
  bool fromSource = true;    // decoded now, not read from a larger level
  bool sharpenLevels = true; // a document page's levels are not sharpened
  bool fullSize = false;     // decoded at the size asked: its largest level is the picture itself
};

namespace level_generator_detail {

// Ends a registration of beginSameSourceDevelop on every way out of generateLevels.
struct SameSourceDevelopGuard {
  MultiResolutionCache::Impl* impl = nullptr;
  std::string key;
  SameSourceDevelopGuard() = default;
  SameSourceDevelopGuard(const SameSourceDevelopGuard&) = delete;
  SameSourceDevelopGuard& operator=(const SameSourceDevelopGuard&) = delete;
  ~SameSourceDevelopGuard() {
    if (impl) impl->endSameSourceDevelop(key);
  }
};

bool wantsEarlyLevel(const EarlyDelivery* early) {
  return early && early->wanted && early->wanted() && early->deliver;
}

// The generation's level sizes, largest first.
std::vector<int32_t> sizesLargestFirst(const std::vector<Resolution>& generation) {
  std::vector<int32_t> sizes;
  for (Resolution r : generation) sizes.push_back(pixelsOf(r));
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  return sizes;
}

// The picture of each level, by size, made from the run's picture, which it consumes. No level is
// ever enlarged: a level at least as large as the picture is the picture itself (sharpened when
// it was decoded at the size asked), so levels of the same picture share it. Each picture is held
// only as long as a level still to be written needs it.
std::map<int32_t, ImagePtr> levelPictures(MultiResolutionCache::Impl::LevelRun& run,
                                          const std::vector<int32_t>& sizes) {
  using vxlib::imageio::Image;
  Image& working = run.working;
  // The largest level of a decode at its own size is the full picture itself, not a ladder copy.
  const bool largestIsFull = run.fromSource && run.maxPx >= longSide(working);
  std::vector<int32_t> ladderSizes;
  for (int32_t size : sizes)
    if (!(largestIsFull && size == run.maxPx)) ladderSizes.push_back(size);
  std::map<int32_t, ImagePtr> pictures;
  for (auto& [size, image] : vxlib::imageio::buildSizeLadder(working, ladderSizes, run.sharpenLevels))
    pictures[size] = std::make_shared<const Image>(std::move(image));
  ImagePtr full;
  auto fullImage = [&]() -> ImagePtr {
    if (!full) {
      Image sharpened;
      if (run.sharpenLevels && run.fullSize && vxlib::imageio::sharpen(working, sharpened, nullptr))
        full = std::make_shared<const Image>(std::move(sharpened));
      else
        full = std::make_shared<const Image>(std::move(working));
    }
    return full;
  };
  ImagePtr unchanged;
  auto workingImage = [&]() -> ImagePtr {
    if (!unchanged) unchanged = std::make_shared<const Image>(std::move(working));
    return unchanged;
  };
  if (largestIsFull) pictures[run.maxPx] = fullImage();
  for (int32_t size : sizes)
    if (!pictures.count(size)) pictures[size] = run.fromSource ? fullImage() : workingImage();
  working = Image();
  return pictures;
}

// Hands made levels to the waiting askers before the encodes and writes: a single level's asker
// gets its picture, and a listener that had nothing yet the largest new level not above 1024.
void deliverMadeLevelsEarly(MultiResolutionCache::Impl::LevelRun& run, std::map<int32_t, ImagePtr>& pictures,
                            const std::vector<int32_t>& sizes, const std::string& suffix) {
  const EarlyDelivery* early = run.early;
  if (!early) return;
  if (early->deliverLevel)
    if (auto it = pictures.find(pixelsOf(early->level)); it != pictures.end())
      early->deliverLevel(
          std::make_shared<const vxlib::imageio::Image>(prepareLevelImage(*it->second)),
          recipeKeyOfLevelFile(levelStem(early->level, suffix) + "." + pm::decode::jxlCodec()->extension()));
  if (run.earlySent || run.generation.size() < 2 || !wantsEarlyLevel(early)) return;
  for (int32_t size : sizes) {
    if (size > 1024) continue;
    if (auto level = resolutionForPixels(size))
      early->deliver(*level,
                     std::make_shared<const vxlib::imageio::Image>(prepareLevelImage(*pictures[size])));
    break;
  }
}

// The metadata a level file of the run is written with: the source's identity and facts, the
// develop state and the format version.
LevelMetadata levelMetadata(const MultiResolutionCache::Impl::LevelRun& run,
                            const std::optional<SourceIdentity>& identity, int32_t version) {
  LevelMetadata meta;
  meta.originalModificationDate = identity ? identity->modificationTime : pm::time::now();
  meta.xmpTransform = run.state;
  meta.formatVersion = version;
  if (identity) meta.sourceByteSize = identity->byteSize;
  if (run.facts) {
    meta.sourceWidth = run.facts->width;
    meta.sourceHeight = run.facts->height;
    meta.sourceOrientation = run.facts->orientation;
  }
  return meta;
}

} // namespace level_generator_detail

std::optional<LevelMap>
MultiResolutionCache::Impl::generateLevels(const std::string& path, const std::vector<Resolution>& requested,
                                           const XMPTransformState& state, const EarlyDelivery* early,
                                           CacheError& error, bool force, bool asked) {
  // One develop per photo and develop state at a time: a second request waits for the first and
  // then finds its levels made. (Ended after the run's pixels are given back.)
  level_generator_detail::SameSourceDevelopGuard sameSource;
  LevelRun run{path, state, early, force, asked};
  bool otherWasDeveloping = false;
  if (run.throughDevelop) {
    const std::string developKey = pm::path::keyDigest(path) + "-" + state.recipeKey();
    if (beginSameSourceDevelop(developKey, run.name, otherWasDeveloping)) {
      sameSource.impl = this;
      sameSource.key = developKey;
    }
  }

  findCachedLevels(run, requested);
  if (run.missing.empty()) {
    if (otherWasDeveloping)
      pm::log::write("cache", "♻️ DEVELOP: " + run.name + " → " + joinLevels(requested, "+") +
                                  "px già fatto da un'altra richiesta della stessa foto — nessuno sviluppo");
    return std::move(run.result);
  }
  deliverCachedLevelEarly(run);

  // One decode of a photo in focus also makes its other missing levels.
  run.generation = run.missing;
  for (Resolution r : companionLevels(path, run.missing, state)) run.generation.push_back(r);
  for (Resolution r : run.generation) run.maxPx = std::max(run.maxPx, pixelsOf(r));

  if (!createEntryFolder(run, error)) return std::nullopt;
  // From here to the last write the pixels count against the workers' shared memory budget.
  if (!reserveLevelMemory(run)) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
    return std::nullopt;
  }
  // A larger level of the same develop state needs no decode at all.
  if (ImagePtr larger = loadLargerCachedLevel(path, run.maxPx, state, false, nullptr)) {
    takeCachedLevel(run, std::move(larger));
    pm::log::write("cache", "♻️ CACHE: " + run.name + " → " + joinLevels(run.generation, ",") +
                                " px ricavati da un livello già in cache (nessuno sviluppo)");
  } else {
    if (!pictureFromSource(run, error)) return std::nullopt;
    if (run.finished) return std::move(run.result);
  }
  if (!makeAndWriteLevels(run, error)) return std::nullopt;
  return std::move(run.result);
}

void MultiResolutionCache::Impl::findCachedLevels(LevelRun& run, const std::vector<Resolution>& requested) {
  for (Resolution level : requested) {
    if (!run.force && hasUsableLevel(run.path, level, run.state)) {
      run.result[level] = cachedLevelPath(run.path, level, run.state);
    } else if (std::find(run.missing.begin(), run.missing.end(), level) == run.missing.end()) {
      run.missing.push_back(level);
    }
  }
}

void MultiResolutionCache::Impl::deliverCachedLevelEarly(LevelRun& run) {
  if (!level_generator_detail::wantsEarlyLevel(run.early)) return;
  for (Resolution level : {Resolution::r1024, Resolution::r512, Resolution::r256}) {
    auto it = run.result.find(level);
    if (it == run.result.end()) continue;
    if (ImagePtr image = readLevelFile(it->second)) {
      run.early->deliver(level, image);
      run.earlySent = true;
    }
    break;
  }
}

bool MultiResolutionCache::Impl::createEntryFolder(LevelRun& run, CacheError& error) {
  run.folder = entryFolder(run.path);
  std::error_code ec;
  std::filesystem::create_directories(run.folder, ec);
  if (!ec && pm::path::isDirectory(run.folder)) return true;
  error = CacheError{CacheErrorKind::failedToCreateDestination,
                     "could not create the cache directory: " +
                         (ec ? ec.message() : std::string("not a folder"))};
  return false;
}

bool MultiResolutionCache::Impl::reserveLevelMemory(LevelRun& run) {
  namespace lgd = level_generator_detail;
  if (run.memory) return true;
  const std::string& path = run.path;
  // The source's size from its header when it can be read (a photo smaller than the level
  // costs what it is), else a 4:3 photo at the largest level; a RAW file is developed at the
  // level's size.
  int64_t bytes = levelWorkBytesForSide(run.maxPx);
  if (!pm::filetypes::isRawFile(path))
    if (std::optional<SourceFacts> size = levelFiles.sourceDimensions(path, currentHookViews()->files))
      bytes = lgd::decodesByRows(path)
                  ? levelWorkBytesForStreamedSource(size->width, size->height, run.maxPx)
                  : levelWorkBytesForSource(size->width, size->height, run.maxPx, lgd::decodesReduced(path));
  // Made from a larger level on disk, the work is reading that level and resizing it.
  for (Resolution candidate : lgd::largerCandidates(run.maxPx, false))
    if (hasUsableLevel(path, candidate, run.state)) {
      bytes = std::max(bytes, levelReadBytesForSide(pixelsOf(candidate)));
      break;
    }
  run.memory = levelMemory.acquire(bytes, isFocusedLocked(run.pathKey));
  // The last waiter is in: the workers may take background work again.
  if (levelMemory.waiting() == 0) workAvailable.notify_all();
  return bool(run.memory);
}

void MultiResolutionCache::Impl::takeCachedLevel(LevelRun& run, ImagePtr image) {
  run.working = *image;
  image.reset(); // the level as read is not kept beside its copy
  run.fromSource = false;
  run.sharpenLevels = false;
  run.facts = storedSourceFacts(run.path, run.state);
  run.haveWorking = true;
}

std::optional<CacheError> MultiResolutionCache::Impl::sourceRefusal(const std::string& path) {
  if (!pm::path::exists(path))
    return CacheError{CacheErrorKind::failedToLoadImage, "the source file is not reachable"};
  // Before the readiness checks: a FIFO or device shows size 0 and would pass for a file
  // that is still arriving, retried for ever.
  if (pm::inputFileKind(path) == pm::InputFileFailure::NotRegular)
    return CacheError{CacheErrorKind::failedToLoadImage, "not a regular file"};
  return checkSourceReady(path);
}

bool MultiResolutionCache::Impl::pictureFromSource(LevelRun& run, CacheError& error) {
  if (std::optional<CacheError> refusal = sourceRefusal(run.path)) {
    error = *refusal;
    return false;
  }
  pm::decode::PreviewRequest request;
  request.path = run.path;
  request.size = run.maxPx;
  request.rawMode = 0;
  if (run.throughDevelop) {
    request.developImages = !pm::filetypes::isRawFile(run.path);
    // Levels are drawn as sRGB (the grid, the viewer), as the editor's frame is.
    request.srgbDisplay = true;
    // The export builds its develop request the same way.
    const auto hooks = currentHooks();
    fillDevelopRequest(run.path, *sidecars,
                       DevelopLookups{hooks->cameraProfileAndLook, hooks->installedIccProfile}, request);
  }
  pm::decode::PreviewResult decoded;
  bool ok = false;
  if (!run.throughDevelop)
    ok = pm::decode::decodeForPreview(request, decoded);
  else if (!developSource(run, request, decoded, ok, error))
    return false;
  if (run.finished || run.haveWorking) return true;
  return takeDecodedPicture(run, ok, decoded, error);
}

bool MultiResolutionCache::Impl::developSource(LevelRun& run, const pm::decode::PreviewRequest& request,
                                               pm::decode::PreviewResult& decoded, bool& ok,
                                               CacheError& error) {
  const double start = monotonicSeconds();
  const bool foreground = isFocusedLocked(run.pathKey);
  // The waits for the viewer and for the engine hold no pixels, and a holder of the engine
  // may wait for memory, never the other way round.
  run.memory.release();
  if (foreground) waitWhileViewerAwaitsLevel(run.path);
  if (!acquireDevelopEngine(run.path, run.pathKey, foreground)) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
    return false;
  }
  if (!reserveLevelMemory(run)) {
    releaseDevelopEngine();
    error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
    return false;
  }
  const double waited = monotonicSeconds() - start;
  if (!run.force && waited > 0.05 && madeWhileWaiting(run)) return true;
  if (waited > 2)
    pm::log::write("cache", "⏳ RAW DEVELOP: " + run.name + " ha aspettato il motore " +
                                level_generator_detail::fixed("%.1f", waited) + "s");
  const double decodeStart = monotonicSeconds();
  ok = pm::decode::decodeForPreview(request, decoded);
  const double seconds = monotonicSeconds() - decodeStart;
  releaseDevelopEngine();
  logDevelop(run, decoded, ok, seconds);
  return true;
}

bool MultiResolutionCache::Impl::madeWhileWaiting(LevelRun& run) {
  const std::string doneLine =
      "♻️ DEVELOP: " + run.name + " → " + std::to_string(run.maxPx) +
      "px già fatto da un'altra richiesta mentre aspettavo il motore — nessuno sviluppo";
  const bool allThere = std::all_of(run.missing.begin(), run.missing.end(),
                                    [&](Resolution r) { return hasUsableLevel(run.path, r, run.state); });
  if (allThere) {
    releaseDevelopEngine();
    pm::log::write("cache", doneLine);
    for (Resolution r : run.missing) run.result[r] = cachedLevelPath(run.path, r, run.state);
    run.finished = true;
    return true;
  }
  if (ImagePtr same = loadLargerCachedLevel(run.path, run.maxPx, run.state, true, nullptr)) {
    releaseDevelopEngine();
    pm::log::write("cache", doneLine);
    takeCachedLevel(run, std::move(same));
    return true;
  }
  return false;
}

void MultiResolutionCache::Impl::logDevelop(const LevelRun& run, const pm::decode::PreviewResult& decoded,
                                            bool ok, double seconds) {
  namespace lgd = level_generator_detail;
  const std::string kind = pm::filetypes::isRawFile(run.path) ? "RAW DEVELOP" : "DEVELOP";
  if (!ok) {
    pm::log::write("cache", "❌ " + kind + " FAILED: " + run.name + " → " + std::to_string(run.maxPx) +
                                "px in " + lgd::fixed("%.2f", seconds) + "s" +
                                (decoded.message.empty() ? "" : " — " + decoded.message));
    return;
  }
  bool viewer = false;
  {
    std::lock_guard lock(queueMutex);
    viewer = viewerPhotoKey && *viewerPhotoKey == run.pathKey;
  }
  std::string note;
  if (run.generation.size() >= 2)
    note = std::string(viewer ? "visore: " : "") + std::to_string(run.generation.size()) +
           " livelli da un develop: " + joinLevels(run.generation, "+");
  else if (viewer)
    note = "visore";
  const std::string engine = decoded.engine.empty() ? "" : " [" + decoded.engine + "]";
  pm::log::write("cache", "🎞 " + kind + ": " + run.name + " → " + std::to_string(run.maxPx) + "px (" +
                              std::to_string(decoded.image.width) + "x" +
                              std::to_string(decoded.image.height) + ") " +
                              (note.empty() ? "" : "(" + note + ") ") + "in " + lgd::fixed("%.2f", seconds) +
                              "s" + engine);
  if (const auto hooksNow = currentHooks(); hooksNow->noteDevelopSeconds)
    hooksNow->noteDevelopSeconds(seconds);
}

bool MultiResolutionCache::Impl::takeDecodedPicture(LevelRun& run, bool ok,
                                                    pm::decode::PreviewResult& decoded, CacheError& error) {
  namespace lgd = level_generator_detail;
  using vxlib::imageio::Image;
  if (!ok) {
    error = CacheError{CacheErrorKind::failedToLoadImage,
                       decoded.message.empty() ? "the file could not be decoded" : decoded.message};
    return false;
  }
  if (decoded.route == pm::decode::kRoutePlaceholder || !lgd::hasPixels(decoded.image)) {
    const std::string message = decoded.placeholderReason.empty()
                                    ? "no pixels for this file: the cell uses the placeholder"
                                    : decoded.placeholderReason;
    noteFailure(run.path, 3, message);
    error = CacheError{CacheErrorKind::noMediaPixels, message};
    return false;
  }
  if (decoded.route == pm::decode::kRouteEmbeddedPreview) {
    error =
        CacheError{CacheErrorKind::failedToLoadImage, "only the embedded preview is available: never cached"};
    return false;
  }
  if (decoded.sourceWidth > 0 && decoded.sourceHeight > 0)
    run.facts =
        SourceFacts{static_cast<int32_t>(decoded.sourceWidth), static_cast<int32_t>(decoded.sourceHeight),
                    static_cast<int32_t>(decoded.sourceOrientation)};
  Image& working = run.working;
  working = std::move(decoded.image);
  run.sharpenLevels = decoded.route != pm::decode::kRouteDocumentPage;
  if (decoded.route == pm::decode::kRouteDevelop) {
    run.fullSize = lgd::longSide(working) == run.maxPx || run.state.hasCrop;
  } else if (decoded.route != pm::decode::kRouteDocumentPage) {
    // An ordinary decode: the sidecar's turn, display colours and the crop are applied here.
    if (!decoded.developed) {
      const auto turn =
          sidecarTurnFrom(run.path, vxlib::imageio::transformOfOrientation(working.orientation));
      if (!vxlib::imageio::isIdentityTransform(turn)) {
        Image turned;
        std::string turnError;
        if (!vxlib::imageio::applyOrientation(working, lgd::exifOfTransform(turn), turned, &turnError)) {
          error = CacheError{CacheErrorKind::failedToResizeImage,
                             "could not apply the sidecar orientation: " + turnError};
          return false;
        }
        working = std::move(turned);
      }
    }
    // Levels are drawn as sRGB (the grid, the viewer): a wide-gamut picture is converted too; an
    // HDR one the recipe keeps is tone-mapped when its level is prepared.
    const bool keepHdr = run.state.convertsSource() &&
                         vxlib::imageio::colorClassOf(working) == vxlib::imageio::ColorClass::hdr;
    vxlib::imageio::makeDisplayable(working, keepHdr);
    const XMPTransformState& state = run.state;
    if (state.hasCrop && state.cropTop && state.cropLeft && state.cropBottom && state.cropRight) {
      Image cropped;
      if (cropToRect(working, *state.cropTop, *state.cropLeft, *state.cropBottom, *state.cropRight, cropped))
        working = std::move(cropped);
    }
    run.fullSize = decoded.atRequestedSize;
  }
  run.haveWorking = true;
  return true;
}

bool MultiResolutionCache::Impl::makeAndWriteLevels(LevelRun& run, CacheError& error) {
  namespace lgd = level_generator_detail;
  if (!lgd::hasPixels(run.working)) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "no pixels"};
    return false;
  }
  run.memory.shrinkTo(levelWorkBytesForPicture(run.working.width, run.working.height, run.maxPx));
  const std::vector<int32_t> sizes = lgd::sizesLargestFirst(run.generation);
  std::map<int32_t, ImagePtr> pictures = lgd::levelPictures(run, sizes);
  const std::string suffix = levelSuffix(run.path, run.state, false);
  lgd::deliverMadeLevelsEarly(run, pictures, sizes, suffix);
  return writeLevels(run, pictures, sizes, suffix, error);
}

bool MultiResolutionCache::Impl::writeLevels(LevelRun& run, std::map<int32_t, ImagePtr>& pictures,
                                             const std::vector<int32_t>& sizes, const std::string& suffix,
                                             CacheError& error) {
  // Largest first, each with its develop state's metadata.
  const std::optional<SourceIdentity> identity = sourceIdentity(run.path);
  const int32_t version = formatVersionFor(run.path);
  for (size_t index = 0; index < sizes.size(); ++index) {
    const int32_t size = sizes[index];
    const Resolution level = *resolutionForPixels(size);
    const bool isRequested = std::find(run.missing.begin(), run.missing.end(), level) != run.missing.end();
    LevelMetadata meta = level_generator_detail::levelMetadata(run, identity, version);
    std::string writeError;
    std::string file;
    // Encoded before the photo's writes are taken: another job's level of the same photo (a
    // grid cell beside the walk's batch) waits only for a file write, never for an encode.
    std::optional<EncodedLevel> encodedLevel = encodeLevel(*pictures[size], &writeError);
    pictures.erase(size); // encoded (or not): its picture goes
    // Once encoded, the budget keeps only what the next level needs, while the file and the
    // metadata wait for the disk.
    if (index + 1 < sizes.size()) {
      const vxlib::imageio::Image& next = *pictures[sizes[index + 1]];
      run.memory.shrinkTo(levelWorkBytesForSize(next.width, next.height));
    } else {
      run.memory.release();
    }
    if (encodedLevel) {
      const level_generator_detail::LevelWriteGuard writing(*this, run.folder, run.asked);
      file = storeEncodedLevel(*encodedLevel, run.folder, levelStem(size, suffix), &writeError);
      encodedLevel.reset();
      if (!file.empty()) {
        meta.cacheCreationDate = pm::time::now();
        // The rewritten metadata must not vouch for levels of an older source version: they go first.
        if (!levelFiles.writeStateMetadata(run.path, run.state, meta, level, currentHookViews()->files,
                                           &writeError))
          file.clear();
      }
    }
    if (file.empty()) {
      if (isRequested) {
        error = CacheError{CacheErrorKind::failedToWriteCache, writeError};
        return false;
      }
      pm::log::write("cache", "⚠️ DEVELOP: " + run.name + " → " + std::to_string(size) +
                                  "px (visore) non scritto — " + writeError);
      continue;
    }
    verifyWrittenLevel(run.path, level, run.state);
    if (isRequested) run.result[level] = file;
  }
  return true;
}

} // namespace pm::cache
