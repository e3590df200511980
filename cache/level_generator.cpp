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

std::optional<LevelMap>
MultiResolutionCache::Impl::generateLevels(const std::string& path, const std::vector<Resolution>& requested,
                                           const XMPTransformState& state, const EarlyDelivery* early,
                                           CacheError& error, bool force, bool asked) {
  namespace lgd = level_generator_detail;
  using vxlib::imageio::Image;
  const std::string name = pm::path::lastComponent(path);
  const std::string pathKey = pm::path::key(path);
  const bool throughDevelop = isHeavySource(path, state);

  // 2. One develop per photo and develop state at a time.
  struct SameSourceDevelopGuard {
    Impl* impl = nullptr;
    std::string key;
    ~SameSourceDevelopGuard() {
      if (impl) impl->endSameSourceDevelop(key);
    }
  } sameSource;
  bool otherWasDeveloping = false;
  if (throughDevelop) {
    const std::string developKey = pm::path::keyDigest(path) + "-" + state.recipeKey();
    if (beginSameSourceDevelop(developKey, name, otherWasDeveloping)) {
      sameSource.impl = this;
      sameSource.key = developKey;
    }
  }

  // 3. What exists already.
  LevelMap result;
  std::vector<Resolution> missing;
  for (Resolution level : requested) {
    if (!force && hasUsableLevel(path, level, state)) {
      result[level] = cachedLevelPath(path, level, state);
    } else if (std::find(missing.begin(), missing.end(), level) == missing.end()) {
      missing.push_back(level);
    }
  }
  if (missing.empty()) {
    if (otherWasDeveloping)
      pm::log::write("cache", "♻️ DEVELOP: " + name + " → " + joinLevels(requested, "+") +
                                  "px già fatto da un'altra richiesta della stessa foto — nessuno sviluppo");
    return result;
  }

  // 5. A level already in the cache goes to a waiting listener first.
  bool earlySent = false;
  auto wantsEarly = [&] { return early && early->wanted && early->wanted() && early->deliver; };
  if (wantsEarly()) {
    for (Resolution level : {Resolution::r1024, Resolution::r512, Resolution::r256}) {
      auto it = result.find(level);
      if (it == result.end()) continue;
      if (ImagePtr image = readLevelFile(it->second)) {
        early->deliver(level, image);
        earlySent = true;
      }
      break;
    }
  }

  // 6. One decode of a photo in focus also makes its other missing levels.
  std::vector<Resolution> generation = missing;
  for (Resolution r : companionLevels(path, missing, state)) generation.push_back(r);
  int32_t maxPx = 0;
  for (Resolution r : generation) maxPx = std::max(maxPx, pixelsOf(r));

  const std::string folder = entryFolder(path);
  {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec || !pm::path::isDirectory(folder)) {
      error = CacheError{CacheErrorKind::failedToCreateDestination,
                         "could not create the cache directory: " +
                             (ec ? ec.message() : std::string("not a folder"))};
      return std::nullopt;
    }
  }

  // From here to the last write the pixels count against the workers' shared memory budget.
  LevelMemoryBudget::Grant memory;
  auto reserveMemory = [&] {
    if (memory) return true;
    // The source's size from its header when it can be read (a photo smaller than the level
    // costs what it is), else a 4:3 photo at the largest level; a RAW file is developed at the
    // level's size.
    int64_t bytes = levelWorkBytesForSide(maxPx);
    if (!pm::filetypes::isRawFile(path))
      if (std::optional<SourceFacts> size = levelFiles.sourceDimensions(path, currentHookViews()->files))
        bytes = lgd::decodesByRows(path)
                    ? levelWorkBytesForStreamedSource(size->width, size->height, maxPx)
                    : levelWorkBytesForSource(size->width, size->height, maxPx, lgd::decodesReduced(path));
    // Made from a larger level on disk, the work is reading that level and resizing it.
    for (Resolution candidate : lgd::largerCandidates(maxPx, false))
      if (hasUsableLevel(path, candidate, state)) {
        bytes = std::max(bytes, levelReadBytesForSide(pixelsOf(candidate)));
        break;
      }
    memory = levelMemory.acquire(bytes, isFocusedLocked(pathKey));
    // The last waiter is in: the workers may take background work again.
    if (levelMemory.waiting() == 0) workAvailable.notify_all();
    return bool(memory);
  };
  if (!reserveMemory()) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
    return std::nullopt;
  }

  Image working;
  std::optional<SourceFacts> facts;
  bool fromSource = true;
  bool sharpenLevels = true;
  bool fullSize = false;
  bool haveWorking = false;

  auto takeCachedLevel = [&](ImagePtr image) {
    working = *image;
    image.reset(); // the level as read is not kept beside its copy
    fromSource = false;
    sharpenLevels = false;
    facts = storedSourceFacts(path, state);
    haveWorking = true;
  };

  // 9. A larger level of the same develop state: no decode at all.
  if (ImagePtr larger = loadLargerCachedLevel(path, maxPx, state, false, nullptr)) {
    takeCachedLevel(std::move(larger));
    pm::log::write("cache", "♻️ CACHE: " + name + " → " + joinLevels(generation, ",") +
                                " px ricavati da un livello già in cache (nessuno sviluppo)");
  }

  if (!haveWorking) {
    // 10. The source itself.
    if (!pm::path::exists(path)) {
      error = CacheError{CacheErrorKind::failedToLoadImage, "the source file is not reachable"};
      return std::nullopt;
    }
    // Before the readiness checks: a FIFO or device shows size 0 and would pass for a file
    // that is still arriving, retried for ever.
    if (pm::inputFileKind(path) == pm::InputFileFailure::NotRegular) {
      error = CacheError{CacheErrorKind::failedToLoadImage, "not a regular file"};
      return std::nullopt;
    }
    if (std::optional<CacheError> refusal = checkSourceReady(path)) {
      error = *refusal;
      return std::nullopt;
    }
    // 11. The decode request.
    pm::decode::PreviewRequest request;
    request.path = path;
    request.size = maxPx;
    request.rawMode = 0;
    const bool isRaw = pm::filetypes::isRawFile(path);
    if (throughDevelop) {
      request.developImages = !isRaw;
      // The export builds its develop request the same way.
      fillDevelopRequest(path, *sidecars, currentHooks()->cameraProfileAndLook, request);
    }
    pm::decode::PreviewResult decoded;
    bool ok = false;
    if (!throughDevelop) {
      ok = pm::decode::decodeForPreview(request, decoded);
    } else {
      // 13. Through the develop, one at a time.
      const double start = monotonicSeconds();
      const bool foreground = isFocusedLocked(pathKey);
      // The waits for the viewer and for the engine hold no pixels, and a holder of the engine
      // may wait for memory, never the other way round.
      memory.release();
      if (foreground) waitWhileViewerAwaitsLevel(path);
      if (!acquireDevelopEngine(path, pathKey, foreground)) {
        error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
        return std::nullopt;
      }
      if (!reserveMemory()) {
        releaseDevelopEngine();
        error = CacheError{CacheErrorKind::failedToLoadImage, "the cache is shutting down"};
        return std::nullopt;
      }
      const double waited = monotonicSeconds() - start;
      if (!force && waited > 0.05) {
        const std::string doneLine =
            "♻️ DEVELOP: " + name + " → " + std::to_string(maxPx) +
            "px già fatto da un'altra richiesta mentre aspettavo il motore — nessuno sviluppo";
        const bool allThere = std::all_of(missing.begin(), missing.end(),
                                          [&](Resolution r) { return hasUsableLevel(path, r, state); });
        if (allThere) {
          releaseDevelopEngine();
          pm::log::write("cache", doneLine);
          for (Resolution r : missing) result[r] = cachedLevelPath(path, r, state);
          return result;
        }
        if (ImagePtr same = loadLargerCachedLevel(path, maxPx, state, true, nullptr)) {
          releaseDevelopEngine();
          pm::log::write("cache", doneLine);
          takeCachedLevel(std::move(same));
        }
      }
      if (!haveWorking) {
        if (waited > 2)
          pm::log::write("cache", "⏳ RAW DEVELOP: " + name + " ha aspettato il motore " +
                                      lgd::fixed("%.1f", waited) + "s");
        const double decodeStart = monotonicSeconds();
        ok = pm::decode::decodeForPreview(request, decoded);
        const double seconds = monotonicSeconds() - decodeStart;
        releaseDevelopEngine();
        const std::string kind = isRaw ? "RAW DEVELOP" : "DEVELOP";
        if (ok) {
          bool viewer = false;
          {
            std::lock_guard lock(queueMutex);
            viewer = viewerPhotoKey && *viewerPhotoKey == pathKey;
          }
          std::string note;
          if (generation.size() >= 2)
            note = std::string(viewer ? "visore: " : "") + std::to_string(generation.size()) +
                   " livelli da un develop: " + joinLevels(generation, "+");
          else if (viewer)
            note = "visore";
          const std::string engine = decoded.engine.empty() ? "" : " [" + decoded.engine + "]";
          pm::log::write("cache", "🎞 " + kind + ": " + name + " → " + std::to_string(maxPx) + "px (" +
                                      std::to_string(decoded.image.width) + "x" +
                                      std::to_string(decoded.image.height) + ") " +
                                      (note.empty() ? "" : "(" + note + ") ") + "in " +
                                      lgd::fixed("%.2f", seconds) + "s" + engine);
          if (const auto hooksNow = currentHooks(); hooksNow->noteDevelopSeconds)
            hooksNow->noteDevelopSeconds(seconds);
        } else {
          pm::log::write("cache", "❌ " + kind + " FAILED: " + name + " → " + std::to_string(maxPx) +
                                      "px in " + lgd::fixed("%.2f", seconds) + "s" +
                                      (decoded.message.empty() ? "" : " — " + decoded.message));
        }
      }
    }
    if (!haveWorking) {
      // 14 to 16. Judge and take the decode.
      if (!ok) {
        error = CacheError{CacheErrorKind::failedToLoadImage,
                           decoded.message.empty() ? "the file could not be decoded" : decoded.message};
        return std::nullopt;
      }
      if (decoded.route == pm::decode::kRoutePlaceholder || !lgd::hasPixels(decoded.image)) {
        const std::string message = decoded.placeholderReason.empty()
                                        ? "no pixels for this file: the cell uses the placeholder"
                                        : decoded.placeholderReason;
        noteFailure(path, 3, message);
        error = CacheError{CacheErrorKind::noMediaPixels, message};
        return std::nullopt;
      }
      if (decoded.route == pm::decode::kRouteEmbeddedPreview) {
        error = CacheError{CacheErrorKind::failedToLoadImage,
                           "only the embedded preview is available: never cached"};
        return std::nullopt;
      }
      if (decoded.sourceWidth > 0 && decoded.sourceHeight > 0)
        facts =
            SourceFacts{static_cast<int32_t>(decoded.sourceWidth), static_cast<int32_t>(decoded.sourceHeight),
                        static_cast<int32_t>(decoded.sourceOrientation)};
      working = std::move(decoded.image);
      sharpenLevels = decoded.route != pm::decode::kRouteDocumentPage;
      if (decoded.route == pm::decode::kRouteDevelop) {
        fullSize = lgd::longSide(working) == maxPx || state.hasCrop;
      } else if (decoded.route != pm::decode::kRouteDocumentPage) {
        if (!decoded.developed) {
          const auto turn =
              sidecarTurnFrom(path, vxlib::imageio::transformOfOrientation(working.orientation));
          if (!vxlib::imageio::isIdentityTransform(turn)) {
            Image turned;
            std::string turnError;
            if (!vxlib::imageio::applyOrientation(working, lgd::exifOfTransform(turn), turned, &turnError)) {
              error = CacheError{CacheErrorKind::failedToResizeImage,
                                 "could not apply the sidecar orientation: " + turnError};
              return std::nullopt;
            }
            working = std::move(turned);
          }
        }
        vxlib::imageio::makeDisplayable(working, state.convertsSource());
        if (state.hasCrop && state.cropTop && state.cropLeft && state.cropBottom && state.cropRight) {
          Image cropped;
          if (cropToRect(working, *state.cropTop, *state.cropLeft, *state.cropBottom, *state.cropRight,
                         cropped))
            working = std::move(cropped);
        }
        fullSize = decoded.atRequestedSize;
      }
      haveWorking = true;
    }
  }

  // 17, 18. The ladder, largest first; no level is ever enlarged. Each picture is held only as
  // long as a level still to be written needs it: levels of the same picture share it.
  if (!lgd::hasPixels(working)) {
    error = CacheError{CacheErrorKind::failedToLoadImage, "no pixels"};
    return std::nullopt;
  }
  memory.shrinkTo(levelWorkBytesForPicture(working.width, working.height, maxPx));
  std::vector<int32_t> sizes;
  for (Resolution r : generation) sizes.push_back(pixelsOf(r));
  std::sort(sizes.begin(), sizes.end(), std::greater<>());
  // The largest level of a decode at its own size is the full picture itself, not a ladder copy.
  const bool largestIsFull = fromSource && maxPx >= lgd::longSide(working);
  std::vector<int32_t> ladderSizes;
  for (int32_t size : sizes)
    if (!(largestIsFull && size == maxPx)) ladderSizes.push_back(size);
  std::map<int32_t, ImagePtr> levelImages;
  for (auto& [size, image] : vxlib::imageio::buildSizeLadder(working, ladderSizes, sharpenLevels))
    levelImages[size] = std::make_shared<const Image>(std::move(image));
  ImagePtr full;
  auto fullImage = [&]() -> ImagePtr {
    if (!full) {
      Image sharpened;
      if (sharpenLevels && fullSize && vxlib::imageio::sharpen(working, sharpened, nullptr))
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
  if (largestIsFull) levelImages[maxPx] = fullImage();
  for (int32_t size : sizes)
    if (!levelImages.count(size)) levelImages[size] = fromSource ? fullImage() : workingImage();
  working = Image();
  full.reset();
  unchanged.reset();

  const std::string suffix = levelSuffix(path, state, false);
  // A single level's asker has its picture now; the encode and the write follow for the cache.
  if (early && early->deliverLevel)
    if (auto it = levelImages.find(pixelsOf(early->level)); it != levelImages.end())
      early->deliverLevel(
          std::make_shared<const Image>(prepareLevelImage(*it->second)),
          recipeKeyOfLevelFile(levelStem(early->level, suffix) + "." + pm::decode::jxlCodec()->extension()));

  // 19. The largest new level not above 1024 goes to a waiting listener before the writes.
  if (!earlySent && early && generation.size() >= 2 && wantsEarly()) {
    for (int32_t size : sizes) {
      if (size > 1024) continue;
      if (auto level = resolutionForPixels(size))
        early->deliver(*level, std::make_shared<const Image>(prepareLevelImage(*levelImages[size])));
      break;
    }
  }

  // 20, 21. Write largest first, each with its state's metadata.
  const std::optional<SourceIdentity> identity = sourceIdentity(path);
  const int32_t version = formatVersionFor(path);
  for (size_t index = 0; index < sizes.size(); ++index) {
    const int32_t size = sizes[index];
    const Resolution level = *resolutionForPixels(size);
    const bool isRequested = std::find(missing.begin(), missing.end(), level) != missing.end();
    LevelMetadata meta;
    meta.originalModificationDate = identity ? identity->modificationTime : pm::time::now();
    meta.xmpTransform = state;
    meta.formatVersion = version;
    if (identity) meta.sourceByteSize = identity->byteSize;
    if (facts) {
      meta.sourceWidth = facts->width;
      meta.sourceHeight = facts->height;
      meta.sourceOrientation = facts->orientation;
    }
    std::string writeError;
    std::string file;
    // Encoded before the photo's writes are taken: another job's level of the same photo (a
    // grid cell beside the walk's batch) waits only for a file write, never for an encode.
    std::optional<EncodedLevel> encodedLevel = encodeLevel(*levelImages[size], &writeError);
    levelImages.erase(size); // encoded (or not): its picture goes
    // Once encoded, the budget keeps only what the next level needs, while the file and the
    // metadata wait for the disk.
    if (index + 1 < sizes.size()) {
      const Image& next = *levelImages[sizes[index + 1]];
      memory.shrinkTo(levelWorkBytesForSize(next.width, next.height));
    } else {
      memory.release();
    }
    if (encodedLevel) {
      const lgd::LevelWriteGuard writing(*this, folder, asked);
      file = storeEncodedLevel(*encodedLevel, folder, levelStem(size, suffix), &writeError);
      encodedLevel.reset();
      if (!file.empty()) {
        meta.cacheCreationDate = pm::time::now();
        // The rewritten metadata must not vouch for levels of an older source version: they go first.
        if (!levelFiles.writeStateMetadata(path, state, meta, level, currentHookViews()->files, &writeError))
          file.clear();
      }
    }
    if (file.empty()) {
      if (isRequested) {
        error = CacheError{CacheErrorKind::failedToWriteCache, writeError};
        return std::nullopt;
      }
      pm::log::write("cache", "⚠️ DEVELOP: " + name + " → " + std::to_string(size) +
                                  "px (visore) non scritto — " + writeError);
      continue;
    }
    verifyWrittenLevel(path, level, state);
    if (isRequested) result[level] = file;
  }
  return result;
}

} // namespace pm::cache
