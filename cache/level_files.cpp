// SPDX-License-Identifier: GPL-3.0-or-later
// The cache directory: entry folders, level files and metadata files, and their usability.
#include "cache/level_files.h"

#include "cache/level_preparation.h"
#include "decode/pixel_view.h"
#include "decode/preview_codec.h"
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/filetypes.h"
#include "foundation/imageio/image_properties.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "platform/directory_lister.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace pm::cache {

namespace level_files_detail {

// Stored dates count from 2001-01-01 UTC.
constexpr double kSecondsFrom1970To2001 = 978307200.0;
// Metadata files are a few hundred bytes; anything far larger is not one.
constexpr uint64_t kMaxMetadataBytes = 1 << 20;

// The error code overload keeps a missing file or a refused removal from throwing; callers are not
// told whether the file went.
void removeQuietly(const std::string& path) {
  std::error_code ignored;
  std::filesystem::remove(path, ignored);
}

// A JSON number rounded to the nearest integer within the type's range; none otherwise.
template <class Int> std::optional<Int> roundedMember(const vxjson::JsonValue& object, std::string_view key) {
  const vxjson::JsonValue* v = object.find(key);
  if (!v || v->kind != vxjson::JsonValue::Kind::Number || !std::isfinite(v->number)) return std::nullopt;
  double r = std::round(v->number);
  // The upper bound is written as minus the minimum because that power of two is exact in a
  // double, while the largest int64_t is not. For int32_t, 2147483647 passes and 2147483648 is
  // refused, so the cast below never overflows.
  if (r < static_cast<double>(std::numeric_limits<Int>::min()) ||
      r >= -static_cast<double>(std::numeric_limits<Int>::min()))
    return std::nullopt;
  return static_cast<Int>(r);
}

// Used for the dates, which keep their fraction of a second; roundedMember would lose it.
std::optional<double> numberMember(const vxjson::JsonValue& object, std::string_view key) {
  const vxjson::JsonValue* v = object.find(key);
  if (!v || v->kind != vxjson::JsonValue::Kind::Number) return std::nullopt;
  return v->number;
}

std::string lowercaseAscii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string folderWithSlash(std::string_view folder) {
  std::string out(folder);
  if (out.empty() || out.back() != '/') out += '/';
  return out;
}

// "..._p" followed by one or more digits: the stem of a document page's files.
bool endsWithPageSuffix(std::string_view stem) {
  size_t digits = 0;
  while (digits < stem.size() && stem[stem.size() - 1 - digits] >= '0' &&
         stem[stem.size() - 1 - digits] <= '9')
    ++digits;
  // At least two characters must stand before the digits, which keeps the subtraction below from
  // wrapping around. "metadata_p12" has two digits preceded by "_p" and matches; "metadata12" does
  // not.
  if (digits == 0 || stem.size() < digits + 2) return false;
  return stem.substr(stem.size() - digits - 2, 2) == "_p";
}

} // namespace level_files_detail

bool LevelMetadata::isFreshFor(double modificationTime) const {
  // Either test is enough. The first accepts a source last changed no later than the cache was
  // made. The second accepts a source dated after the cache, for example by a camera clock running
  // ahead, as long as it is still the date that was recorded; the millisecond absorbs rounding in
  // the stored number.
  return modificationTime <= cacheCreationDate ||
         std::fabs(originalModificationDate - modificationTime) < 0.001;
}

std::string LevelMetadata::toJsonText() const {
  using level_files_detail::kSecondsFrom1970To2001;
  // Dates are shifted to the 2001 epoch on writing and back in fromJsonText, so 978307260 is
  // stored as 60. Both directions must use the same constant, or existing files would be read with
  // wrong dates.
  vxjson::JsonValue object = vxjson::JsonValue::object();
  object.set("originalModificationDate",
             vxjson::JsonValue::makeNumber(originalModificationDate - kSecondsFrom1970To2001));
  object.set("cacheCreationDate", vxjson::JsonValue::makeNumber(cacheCreationDate - kSecondsFrom1970To2001));
  object.set("xmpTransform", xmpTransform.toJson());
  object.set("formatVersion", vxjson::JsonValue::makeNumber(formatVersion));
  // Unset optional values are left out rather than written as zero, so reading gives them back as
  // unset and "unknown" stays distinct from a real number.
  if (sourceByteSize)
    object.set("sourceByteSize", vxjson::JsonValue::makeNumber(static_cast<double>(*sourceByteSize)));
  if (sourceWidth) object.set("sourceWidth", vxjson::JsonValue::makeNumber(*sourceWidth));
  if (sourceHeight) object.set("sourceHeight", vxjson::JsonValue::makeNumber(*sourceHeight));
  if (sourceOrientation) object.set("sourceOrientation", vxjson::JsonValue::makeNumber(*sourceOrientation));
  return vxjson::serialize(object, false);
}

std::optional<LevelMetadata> LevelMetadata::fromJsonText(std::string_view text) {
  using namespace level_files_detail;
  vxjson::JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  LevelMetadata metadata;
  auto original = numberMember(root, "originalModificationDate");
  auto created = numberMember(root, "cacheCreationDate");
  if (original && created) {
    metadata.originalModificationDate = *original + kSecondsFrom1970To2001;
    metadata.cacheCreationDate = *created + kSecondsFrom1970To2001;
  } else if (auto older = numberMember(root, "modificationDate")) {
    // The older form has a single date, which serves as both. Such a file can still pass
    // isFreshFor, but the other checks in hasUsableLevels apply to it too.
    metadata.originalModificationDate = *older + kSecondsFrom1970To2001;
    metadata.cacheCreationDate = *older + kSecondsFrom1970To2001;
  } else {
    return std::nullopt;
  }
  const vxjson::JsonValue* transform = root.find("xmpTransform");
  // A transform that is absent or unreadable rejects the whole file, since without it nobody could
  // tell which develop state the levels show.
  if (!transform) return std::nullopt;
  auto state = XMPTransformState::fromJson(*transform);
  if (!state) return std::nullopt;
  metadata.xmpTransform = std::move(*state);
  // A missing, non-numeric or out-of-range version reads as 1. formatVersionFor never returns 1,
  // so levels described by such a file are not usable and will not be served by hasUsableLevels.
  metadata.formatVersion = roundedMember<int32_t>(root, "formatVersion").value_or(1);
  metadata.sourceByteSize = roundedMember<int64_t>(root, "sourceByteSize");
  metadata.sourceWidth = roundedMember<int32_t>(root, "sourceWidth");
  metadata.sourceHeight = roundedMember<int32_t>(root, "sourceHeight");
  metadata.sourceOrientation = roundedMember<int32_t>(root, "sourceOrientation");
  return metadata;
}

const std::vector<std::string>& levelFileExtensions() {
  // The order is a preference: findLevelFile returns the first match, so a jxl hides a jpg of the
  // same stem. storeEncodedLevel, the drop of old source versions and the any-develop search walk
  // the same list, so an extension added here reaches all of them.
  static const std::vector<std::string> extensions{"jxl", "jpg", "png", "jpeg"};
  return extensions;
}

std::string levelStem(int32_t levelPixels, std::string_view suffix) {
  std::string stem = std::to_string(levelPixels);
  // The suffix follows the pixel count directly, so an empty suffix gives the bare number.
  // hasLevelFileForAnyDevelop relies on that when it looks for "256" first and "256_x" names
  // after.
  stem += suffix;
  return stem;
}

std::string levelStem(Resolution level, std::string_view suffix) {
  return levelStem(pixelsOf(level), suffix);
}

int32_t formatVersionFor(std::string_view sourcePath) {
  // The number is written into the metadata and must match exactly when levels are looked up.
  // Changing one of these values therefore makes the cached levels of that kind of source unusable
  // until they are written again, and leaves the other kinds alone.
  if (pm::filetypes::isVectorDocument(sourcePath)) return 4004;
  if (pm::filetypes::isVideoFile(sourcePath)) return 2004;
  return 4;
}

std::string mediaFactsPath(std::string_view cacheRoot, std::string_view sourcePath) {
  // The same normalized root and digest as entryFolder() put this file beside the source's levels.
  // Its name does not begin with "metadata", so cachedDevelopStates() passes over it.
  return pm::path::join(pm::path::join(pm::path::normalized(cacheRoot), pm::path::keyDigest(sourcePath)),
                        "media.json");
}

std::string temporaryToken() {
  // Eight characters of a fresh UUID keep two writers of the same target from sharing a temporary
  // file.
  return pm::crypto::uuidString().substr(0, 8);
}

std::string findLevelFile(std::string_view folder, std::string_view stem) {
  std::string base = level_files_detail::folderWithSlash(folder);
  base += stem;
  base += '.';
  // Only existence is tested; whether the file matches the current source is for hasUsableLevels
  // to decide. No match gives an empty string, which readLevelFile accepts and turns into null.
  for (const std::string& extension : levelFileExtensions()) {
    std::string candidate = base + extension;
    if (pm::path::exists(candidate)) return candidate;
  }
  return {};
}

std::shared_ptr<const vxlib::imageio::Image> readLevelFile(const std::string& path) {
  if (path.empty()) return nullptr;
  const pm::decode::PreviewCodec* codec = pm::decode::codecForExtension(pm::path::lowercaseExtension(path));
  if (!codec) return nullptr;
  auto image = std::make_shared<vxlib::imageio::Image>();
  // A codec may report success and still leave nothing to show, so empty sizes and missing pixels
  // are treated as a failed read. Callers get either a complete image or null.
  if (!codec->readFile(path, *image) || image->width < 1 || image->height < 1 || image->pixels.empty())
    return nullptr;
  return image;
}

std::optional<EncodedLevel> encodeLevel(const vxlib::imageio::Image& image, std::string* error) {
  // Most levels are 8-bit SDR already and are encoded from the caller's pixels, not a copy.
  vxlib::imageio::Image mapped;
  const bool prepare = levelImageNeedsPreparation(image);
  if (prepare) mapped = prepareLevelImage(image);
  // This refers to either the mapped copy or the caller's image, without copying, so both must
  // stay alive until the encode below has returned.
  const vxlib::imageio::Image& prepared = prepare ? mapped : image;
  pm::decode::PixelView view = pm::decode::pixelViewOf(prepared);
  // The codec depends on the prepared pixels, so the file extension is not known beforehand. It
  // travels with the bytes in EncodedLevel, and storeEncodedLevel builds the file name from it.
  const pm::decode::PreviewCodec* codec = pm::decode::codecForWriting(view);
  if (!codec) {
    if (error) *error = "no codec writes this image";
    return std::nullopt;
  }
  pm::decode::PreviewCodecOptions options;
  options.quality = 0.85;
  options.iccProfile = prepared.iccProfile;
  // Pixels with no stated colour space are declared as sRGB; a known one is passed on unchanged.
  options.colorSpace = prepared.colorSpace == vxlib::imageio::ColorSpaceKind::unspecified
                           ? vxlib::imageio::ColorSpaceKind::sRGB
                           : prepared.colorSpace;
  options.matteRed = options.matteGreen = options.matteBlue = 36;

  EncodedLevel out;
  std::string codecError;
  if (!codec->encode(view, options, out.bytes, &codecError)) {
    if (error) *error = codecError;
    return std::nullopt;
  }
  out.extension = codec->extension();
  return out;
}

std::string storeEncodedLevel(const EncodedLevel& level, const std::string& folder, const std::string& stem,
                              std::string* error) {
  const std::string name = stem + "." + level.extension;
  const std::string target = pm::path::join(folder, name);
  // For "256.jxl" the temporary name looks like ".256.jxl.tmp-1a2b3c4d". The leading dot keeps a
  // half-written file from matching the level searches, which expect names that begin with the
  // pixel count.
  const std::string tempName = "." + name + ".tmp-" + temporaryToken();
  const std::string stalePrefix = "." + name + ".tmp-";
  pm::AtomicWriteOptions writeOptions;
  writeOptions.tempName = tempName;
  writeOptions.staleTempPrefix = stalePrefix;
  pm::AtomicWriteResult written = pm::atomicWriteFile(target, level.bytes, writeOptions);
  if (!written) {
    if (error) *error = written.error;
    return {};
  }
  // A stem never keeps two level files.
  for (const std::string& extension : levelFileExtensions()) {
    // Siblings go only after the new file is in place, so a failed write leaves the earlier level
    // untouched. Without this step an old 256.jxl would keep hiding a newly written 256.jpg,
    // because findLevelFile tries jxl first.
    if (extension == level.extension) continue;
    std::string sibling = pm::path::join(folder, stem + "." + extension);
    if (pm::path::exists(sibling)) level_files_detail::removeQuietly(sibling);
  }
  return target;
}

std::string writeLevel(const vxlib::imageio::Image& image, const std::string& folder, const std::string& stem,
                       std::string* error, const std::function<void()>& encoded) {
  std::optional<EncodedLevel> level = encodeLevel(image, error);
  // The callback marks the end of the encoding and comes before any disk work. It also runs when
  // encoding failed, so a caller can release what it held for the encoding in either case.
  if (encoded) encoded();
  if (!level) return {};
  return storeEncodedLevel(*level, folder, stem, error);
}

bool writeMetadata(const std::string& path, const LevelMetadata& metadata, std::string* error) {
  const std::string name = pm::path::lastComponent(path);
  // Hidden like the temporary level files, so that cachedDevelopStates(), which skips hidden
  // entries, never reads a metadata file that is still being written.
  const std::string tempName = "." + name + ".tmp-" + temporaryToken();
  const std::string stalePrefix = "." + name + ".tmp-";
  pm::AtomicWriteOptions options;
  options.tempName = tempName;
  options.staleTempPrefix = stalePrefix;
  pm::AtomicWriteResult written = pm::atomicWriteFile(path, metadata.toJsonText(), options);
  if (!written) {
    if (error) *error = written.error;
    return false;
  }
  return true;
}

std::optional<LevelMetadata> readMetadataFile(const std::string& path) {
  std::string text;
  // A file that is missing, over the size limit or malformed gives the same empty result, and
  // callers treat all three as having no metadata.
  if (!pm::readInputFile(path, text, nullptr, level_files_detail::kMaxMetadataBytes)) return std::nullopt;
  return LevelMetadata::fromJsonText(text);
}

LevelFiles::LevelFiles(std::string_view cacheRoot) : root_(pm::path::normalized(cacheRoot)) {}

std::string LevelFiles::entryFolder(std::string_view sourcePath) const {
  return pm::path::join(root_, pm::path::keyDigest(sourcePath));
}

std::string LevelFiles::levelSuffix(const std::string& sourcePath, const XMPTransformState& state,
                                    const LevelFileHooks& hooks, bool skipHook) const {
  // A suffix from the hook replaces the one derived from the state. When the hook returns nothing,
  // or skipHook is set, the recipe suffix is used. Reader and writer must agree on this choice or
  // they will look at different files.
  if (!skipHook && hooks.levelSuffixOverride)
    if (auto suffix = hooks.levelSuffixOverride(sourcePath)) return *suffix;
  return recipeLevelSuffix(state);
}

std::string LevelFiles::metadataPath(const std::string& sourcePath, const XMPTransformState& state,
                                     const LevelFileHooks& hooks, bool skipHook) const {
  // Metadata carries the same suffix as the levels but no pixel count, so one file speaks for
  // every size of a develop state. That sharing is why dropLevelsOfOtherSourceVersion() exists.
  return pm::path::join(entryFolder(sourcePath),
                        "metadata" + levelSuffix(sourcePath, state, hooks, skipHook) + ".json");
}

std::string LevelFiles::cachedLevelPath(const std::string& sourcePath, Resolution level,
                                        const XMPTransformState& state, const LevelFileHooks& hooks) const {
  std::string folder = entryFolder(sourcePath);
  std::string stem = levelStem(level, levelSuffix(sourcePath, state, hooks));
  std::string found = findLevelFile(folder, stem);
  if (!found.empty()) return found;
  // With no file on disk this is the name a jxl level would have, so a returned path does not
  // prove that the level exists.
  return pm::path::join(folder, stem + "." + pm::decode::jxlCodec()->extension());
}

std::optional<SourceIdentity> LevelFiles::sourceIdentity(const std::string& sourcePath,
                                                         const LevelFileHooks& hooks) const {
  if (hooks.sourceIdentityOverride)
    if (auto identity = hooks.sourceIdentityOverride(sourcePath)) return identity;
  auto status = pm::path::statusTimes(sourcePath);
  // Without a modification time there is no identity, and hasUsableLevels then answers false
  // instead of trusting levels it cannot compare.
  if (!status || !status->modificationTime) return std::nullopt;
  return SourceIdentity{*status->modificationTime, status->size};
}

bool LevelFiles::hasUsableLevel(const std::string& sourcePath, Resolution level,
                                const XMPTransformState& state, const LevelFileHooks& hooks) const {
  return hasUsableLevels(sourcePath, {level}, state, hooks);
}

bool LevelFiles::hasUsableLevels(const std::string& sourcePath, const std::vector<Resolution>& levels,
                                 const XMPTransformState& state, const LevelFileHooks& hooks) const {
  // Asking for no levels succeeds at once, even for a source that was never cached.
  if (levels.empty()) return true;
  std::string folder = entryFolder(sourcePath);
  std::optional<std::string> hookSuffix;
  // The hook is asked once and its answer reused, so level names and metadata name cannot come
  // from different suffixes. Whether it answered also selects the shorter comparison further down.
  if (hooks.levelSuffixOverride) hookSuffix = hooks.levelSuffixOverride(sourcePath);
  std::string suffix = hookSuffix ? *hookSuffix : recipeLevelSuffix(state);
  // Cheap existence checks come before any metadata is parsed, and one missing size fails the
  // whole request.
  for (Resolution level : levels)
    if (findLevelFile(folder, levelStem(level, suffix)).empty()) return false;
  std::string metadataFile = pm::path::join(folder, "metadata" + suffix + ".json");
  if (!pm::path::exists(metadataFile)) return false;
  auto identity = sourceIdentity(sourcePath, hooks);
  if (!identity) return false;
  auto metadata = readMetadataFile(metadataFile);
  if (!metadata) return false;
  const int32_t expected = formatVersionFor(sourcePath);
  if (hookSuffix) // a photo on a disconnected volume: nothing to compare it with
    return metadata->formatVersion == expected;
  // The byte size catches what dates miss: a photo replaced by an older file passes isFreshFor,
  // since its date precedes the cache, but a different size rejects it. Metadata without a size is
  // refused too.
  return metadata->isFreshFor(identity->modificationTime) && metadata->xmpTransform == state &&
         metadata->formatVersion == expected && metadata->sourceByteSize &&
         *metadata->sourceByteSize == identity->byteSize;
}

bool LevelFiles::hasAnyUsableLevel(const std::string& sourcePath, const XMPTransformState& state,
                                   const LevelFileHooks& hooks) const {
  // Each size goes through the full check, metadata included, until one passes, so a source with
  // nothing usable costs the most.
  for (Resolution level : allResolutions())
    if (hasUsableLevel(sourcePath, level, state, hooks)) return true;
  return false;
}

std::vector<Resolution> LevelFiles::dropLevelsOfOtherSourceVersion(const std::string& sourcePath,
                                                                   const XMPTransformState& state,
                                                                   const LevelMetadata& incoming,
                                                                   Resolution keep,
                                                                   const LevelFileHooks& hooks) const {
  std::vector<Resolution> dropped;
  std::string folder = entryFolder(sourcePath);
  std::string suffix = levelSuffix(sourcePath, state, hooks);
  auto stored = readMetadataFile(pm::path::join(folder, "metadata" + suffix + ".json"));
  // Missing or unreadable metadata counts as another version, because nothing then vouches for the
  // levels on disk. Two unset byte sizes compare equal here, unlike in hasUsableLevels.
  if (stored && stored->originalModificationDate == incoming.originalModificationDate &&
      stored->sourceByteSize == incoming.sourceByteSize && stored->formatVersion == incoming.formatVersion)
    return dropped; // the same source version: the other levels stay as good as they were
  for (Resolution level : allResolutions()) {
    // The kept level is the one the caller has just written from the incoming version.
    if (level == keep) continue;
    std::string stem = levelStem(level, suffix);
    bool any = false;
    // Every extension is tried, not just the first match; otherwise removing a jxl could bring an
    // old jpg of the same stem back into view.
    for (const std::string& extension : levelFileExtensions()) {
      std::string file = pm::path::join(folder, stem + "." + extension);
      if (pm::path::exists(file)) {
        level_files_detail::removeQuietly(file);
        any = true;
      }
    }
    if (any) dropped.push_back(level);
  }
  return dropped;
}

bool LevelFiles::writeStateMetadata(const std::string& sourcePath, const XMPTransformState& state,
                                    const LevelMetadata& metadata, Resolution writtenLevel,
                                    const LevelFileHooks& hooks, std::string* error) const {
  // This must come before the write, because it compares the stored metadata with the incoming
  // one. After the write the two would agree, and levels of other sizes made from the old source
  // would pass as current.
  dropLevelsOfOtherSourceVersion(sourcePath, state, metadata, writtenLevel, hooks);
  return writeMetadata(metadataPath(sourcePath, state, hooks), metadata, error);
}

std::optional<SourceFacts> LevelFiles::storedSourceFacts(const std::string& sourcePath,
                                                         const XMPTransformState& state,
                                                         const LevelFileHooks& hooks) const {
  auto metadata = readMetadataFile(metadataPath(sourcePath, state, hooks));
  // Both sides must be present and positive, while a missing orientation falls back to 1, the
  // upright one.
  if (!metadata || !metadata->sourceWidth || !metadata->sourceHeight || *metadata->sourceWidth < 1 ||
      *metadata->sourceHeight < 1)
    return std::nullopt;
  return SourceFacts{*metadata->sourceWidth, *metadata->sourceHeight,
                     metadata->sourceOrientation.value_or(1)};
}

std::optional<SourceFacts> LevelFiles::sourceDimensions(const std::string& sourcePath,
                                                        const LevelFileHooks& hooks) const {
  auto identity = sourceIdentity(sourcePath, hooks);
  char time[64];
  std::snprintf(time, sizeof time, "%f", identity ? identity->modificationTime : 0.0);
  // Date and size are part of the key, so an edited source is measured again instead of returning
  // its old dimensions. An unknown identity uses zero for both.
  std::string key =
      pm::path::key(sourcePath) + "#" + time + "#" + std::to_string(identity ? identity->byteSize : 0);
  {
    std::lock_guard lock(dimensionsMutex_);
    auto found = dimensions_.find(key);
    if (found != dimensions_.end()) return found->second;
  }
  // The image is opened with the lock released, so slow files do not block other threads. Two
  // threads may measure the same file at once and store the same answer; failures are not
  // remembered and are tried again.
  int32_t width = 0, height = 0, orientation = 1;
  if (!vxlib::imageio::imageSize(sourcePath, &width, &height, &orientation) || width < 1 || height < 1)
    return std::nullopt;
  // Orientation values outside 1 to 8 have no meaning in EXIF and are treated as 1.
  SourceFacts facts{width, height, orientation < 1 || orientation > 8 ? 1 : orientation};
  std::lock_guard lock(dimensionsMutex_);
  // The map is emptied as a whole once it has grown past 8192 entries, which bounds memory without
  // tracking use; the cost is measuring files again.
  if (dimensions_.size() > 8192) dimensions_.clear();
  dimensions_[key] = facts;
  return facts;
}

std::optional<bool> LevelFiles::displayedLandscape(const std::string& sourcePath,
                                                   const XMPTransformState& state,
                                                   const std::optional<SourceFacts>& known,
                                                   const LevelFileHooks& hooks) const {
  // From here on, nothing is returned whenever the displayed shape cannot be told from the
  // source's sides alone: a raw file, a crop, a straightening of 0.01 or more, or a rotation.
  // Callers read that as "cannot judge", not as portrait.
  if (pm::filetypes::isRawFile(sourcePath) || state.hasCrop) return std::nullopt;
  if (state.jwStraighten && std::fabs(*state.jwStraighten) >= 0.01) return std::nullopt;
  if (state.rotation != 0) return std::nullopt;
  if (hooks.levelSuffixOverride && hooks.levelSuffixOverride(sourcePath)) return std::nullopt;
  std::optional<SourceFacts> facts = known ? known : sourceDimensions(sourcePath, hooks);
  if (!facts || facts->width == facts->height) return std::nullopt;
  int32_t orientation = state.orientation ? *state.orientation : facts->orientation;
  // Orientations 5 to 8 exchange the sides. A 6000×4000 file with orientation 6 is shown as
  // 4000×6000, so the answer is false, meaning portrait. An orientation in the state takes
  // precedence over the file's own.
  bool swapped = orientation >= 5 && orientation <= 8;
  int32_t width = swapped ? facts->height : facts->width;
  int32_t height = swapped ? facts->width : facts->height;
  return width > height;
}

bool LevelFiles::isQuarterTurnedLevel(int32_t width, int32_t height, const std::string& sourcePath,
                                      const XMPTransformState& state, const std::optional<SourceFacts>& known,
                                      const LevelFileHooks& hooks) const {
  if (width == height || width < 1 || height < 1) return false;
  auto landscape = displayedLandscape(sourcePath, state, known, hooks);
  // Only a level lying the opposite way from the expected display goes on to the ratio test, so a
  // level with the right direction is never called turned.
  if (!landscape || (height < width) == *landscape) return false;
  std::optional<SourceFacts> facts = known ? known : sourceDimensions(sourcePath, hooks);
  if (!facts) return false;
  int32_t orientation = state.orientation ? *state.orientation : facts->orientation;
  bool swapped = orientation >= 5 && orientation <= 8;
  double W = swapped ? facts->height : facts->width;
  double H = swapped ? facts->width : facts->height;
  if (W < 1 || H < 1) return false;
  double ratio = static_cast<double>(width) / height;
  // The level must also have the inverse proportions, within one percent. For a 4000×6000 display
  // the target is 1.5: a 1500×1000 level matches, while 1600×1000 is 0.1 off against an allowed
  // 0.015 and is kept. The tolerance leaves room for sides rounded to whole pixels.
  return std::fabs(ratio - H / W) <= 0.01 * H / W;
}

bool LevelFiles::dropQuarterTurnedLevel(int32_t width, int32_t height, const std::string& sourcePath,
                                        Resolution level, const XMPTransformState& currentState,
                                        const LevelFileHooks& hooks) const {
  // Dimensions saved in the metadata are preferred, so the source itself is opened only when they
  // are missing.
  auto facts = storedSourceFacts(sourcePath, currentState, hooks);
  if (!isQuarterTurnedLevel(width, height, sourcePath, currentState, facts, hooks)) return false;
  std::string found =
      findLevelFile(entryFolder(sourcePath), levelStem(level, levelSuffix(sourcePath, currentState, hooks)));
  // The metadata stays, since it also describes the other sizes. True is returned even if no file
  // was found, because the answer concerns the image the caller measured.
  if (!found.empty()) level_files_detail::removeQuietly(found);
  std::string line =
      "🧭 GEOMETRIA: " + pm::path::lastComponent(sourcePath) + " @" + std::to_string(pixelsOf(level)) +
      "px (" + std::to_string(width) + "×" + std::to_string(height) +
      ") è girata di un quarto rispetto a tiff:Orientation " +
      (currentState.orientation ? std::to_string(*currentState.orientation) : std::string("—")) +
      " — livello buttato e rifatto";
  pm::log::write("cache", line);
  return true;
}

bool LevelFiles::hasLevelFileForAnyDevelop(const std::string& sourcePath, int32_t levelPixels) const {
  std::string folder = entryFolder(sourcePath);
  std::string size = std::to_string(levelPixels);
  // The level without a suffix is tried first, which avoids listing the folder. Neither path
  // checks freshness, so a true answer says only that a file exists.
  if (!findLevelFile(folder, size).empty()) return true;
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(folder, entries)) return false;
  // The "_x" after the number stops 256 from matching "2560.jxl" and leaves out page files such as
  // "256_p2.jxl".
  const std::string prefix = size + "_x";
  for (const auto& entry : entries) {
    if (entry.isDirectory || entry.name.rfind(prefix, 0) != 0) continue;
    std::string extension = level_files_detail::lowercaseAscii(pm::path::extension(entry.name));
    const auto& known = levelFileExtensions();
    if (std::find(known.begin(), known.end(), extension) != known.end()) return true;
  }
  return false;
}

std::vector<std::pair<std::string, XMPTransformState>>
LevelFiles::cachedDevelopStates(const std::string& sourcePath) const {
  std::string folder = entryFolder(sourcePath);
  std::vector<pm::platform::DirectoryEntry> entries;
  std::vector<std::pair<std::string, XMPTransformState>> states;
  if (!pm::platform::listDirectory(folder, entries)) return states;
  struct Kept {
    double created;
    std::string suffix;
    XMPTransformState state;
  };
  std::vector<Kept> kept;
  for (const auto& entry : entries) {
    if (entry.isDirectory || entry.isHidden() || entry.name.rfind("metadata", 0) != 0) continue;
    if (pm::path::extension(entry.name) != "json") continue;
    auto metadata = readMetadataFile(pm::path::join(folder, entry.name));
    if (!metadata) continue;
    // Five is the length of ".json", which the check above has confirmed.
    std::string withoutExtension = entry.name.substr(0, entry.name.size() - 5);
    // A document page's metadata ("metadata_p2.json") sits beside the develop states but is none.
    if (level_files_detail::endsWithPageSuffix(withoutExtension)) continue;
    // Eight is the length of "metadata", so "metadata_x1.json" gives "_x1" and "metadata.json" an
    // empty suffix. The result can be joined to a pixel count to name the levels of that state.
    kept.push_back(
        {metadata->cacheCreationDate, withoutExtension.substr(8), std::move(metadata->xmpTransform)});
  }
  // Newest first; the stable sort leaves entries with equal dates in the order the directory
  // listing gave them.
  std::stable_sort(kept.begin(), kept.end(),
                   [](const Kept& a, const Kept& b) { return a.created > b.created; });
  for (auto& k : kept) states.emplace_back(std::move(k.suffix), std::move(k.state));
  return states;
}

int64_t LevelFiles::diskUsageBytes() const {
  std::error_code ec;
  int64_t total = 0;
  std::filesystem::recursive_directory_iterator it(
      root_, std::filesystem::directory_options::skip_permission_denied, ec);
  // A cache folder that does not exist yet or cannot be opened counts as zero bytes.
  if (ec) return 0;
  for (auto end = std::filesystem::recursive_directory_iterator(); it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code statError;
    // Files may vanish or be replaced while the walk runs, so one that can no longer be examined
    // is left out of the total and the walk goes on.
    if (!it->is_regular_file(statError) || statError) continue;
    auto size = it->file_size(statError);
    if (!statError) total += static_cast<int64_t>(size);
  }
  return total;
}

int64_t LevelFiles::cachedSourceCount() const {
  std::vector<pm::platform::DirectoryEntry> entries;
  if (!pm::platform::listDirectory(root_, entries)) return 0;
  int64_t count = 0;
  for (const auto& entry : entries) {
    // Only folders whose names are exactly 64 lowercase hexadecimal digits are counted, so other
    // folders under the root do not raise the number. Such a folder counts even if it holds no
    // levels.
    if (!entry.isDirectory || entry.name.size() != 64) continue;
    if (std::all_of(entry.name.begin(), entry.name.end(),
                    [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
      ++count;
  }
  return count;
}

} // namespace pm::cache
