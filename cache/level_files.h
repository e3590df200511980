// SPDX-License-Identifier: GPL-3.0-or-later
// The thumbnail cache on disk: one entry folder per source (named by the digest of its path key)
// holding levels of 256 to 2048 pixels as JPEG XL files named by level and recipe key, and one
// metadata JSON file per develop state that proves whether those levels still match the source.
//
// `LevelFiles` is owned by the cache service; every member may run on any thread at once. Files
// are never locked: writers replace files atomically, so readers see an old or a new file whole.
#pragma once

#include "cache/cache_types.h"
#include "cache/render_recipe.h"
#include "foundation/imageio/image.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::cache {

// The host answers the level-file code consults (members of the cache's hooks); an empty member,
// or one answering nothing, leaves the file system and the recipe to decide.
struct LevelFileHooks {
  std::function<std::optional<SourceIdentity>(const std::string& path)> sourceIdentityOverride;
  std::function<std::optional<std::string>(const std::string& path)> levelSuffixOverride;
};

// The content of one metadata file (one per develop state of a source).
struct LevelMetadata {
  double originalModificationDate = 0; // the source's time when the levels were made (since 1970)
  double cacheCreationDate = 0;        // when the metadata was written (since 1970)
  XMPTransformState xmpTransform;
  int32_t formatVersion = 1;
  std::optional<int64_t> sourceByteSize;
  std::optional<int32_t> sourceWidth;
  std::optional<int32_t> sourceHeight;
  std::optional<int32_t> sourceOrientation;

  // The time is at most cacheCreationDate, or within 0.001 s of originalModificationDate.
  bool isFreshFor(double modificationTime) const;

  // The compact JSON text (dates stored as seconds since 2001).
  std::string toJsonText() const;
  // None unless a valid metadata text.
  static std::optional<LevelMetadata> fromJsonText(std::string_view text);
};

// Width, height and EXIF orientation of a source.
struct SourceFacts {
  int32_t width = 0;
  int32_t height = 0;
  int32_t orientation = 1;
};

// "jxl", "jpg", "png", "jpeg": the search order of readers, the names a writer clears.
const std::vector<std::string>& levelFileExtensions();
// Level size in decimal followed by the suffix ("1024", "1024_x0b5e93d1").
std::string levelStem(Resolution level, std::string_view suffix);
std::string levelStem(int32_t levelPixels, std::string_view suffix);
// 4004 vector documents, 2004 video files, 4 otherwise.
int32_t formatVersionFor(std::string_view sourcePath);
// The entry folder's "media.json".
std::string mediaFactsPath(std::string_view cacheRoot, std::string_view sourcePath);
// Eight upper-case hexadecimal characters from a random UUID.
std::string temporaryToken();
// The first existing folder/stem.<ext> in levelFileExtensions() order; empty when none.
std::string findLevelFile(std::string_view folder, std::string_view stem);

// Reads a level file through the codec of its extension; null when it does not give pixels.
std::shared_ptr<const vxlib::imageio::Image> readLevelFile(const std::string& path);
// A level encoded in memory: the file's bytes and the extension of its codec ("jxl").
struct EncodedLevel {
  std::string bytes;
  std::string extension;
};
// Prepares and encodes a level; none with the error text filled when no codec takes it. Touches
// no file, so a photo's levels may be encoded while another job writes its files.
std::optional<EncodedLevel> encodeLevel(const vxlib::imageio::Image& image, std::string* error = nullptr);
// Atomically writes an encoded level as folder/stem.<extension> (the folder must exist), then
// deletes the same stem's files of the other extensions. The written path, or empty with the
// error text filled.
std::string storeEncodedLevel(const EncodedLevel& level, const std::string& folder, const std::string& stem,
                              std::string* error = nullptr);
// Prepares, encodes and atomically writes a level as folder/stem.jxl (the folder must exist),
// then deletes the same stem's files of the other extensions. The written path, or empty with
// the error text filled. `encoded`, when given, runs once the encoder is done with the picture
// and its own memory, before the file is written (which may wait for the disk).
std::string writeLevel(const vxlib::imageio::Image& image, const std::string& folder, const std::string& stem,
                       std::string* error = nullptr, const std::function<void()>& encoded = {});
// Atomically writes the metadata file. False with the error text filled on failure.
bool writeMetadata(const std::string& path, const LevelMetadata& metadata, std::string* error = nullptr);
// The metadata file parsed; none when it cannot be read or is not valid.
std::optional<LevelMetadata> readMetadataFile(const std::string& path);

class LevelFiles {
public:
  // The root is normalised.
  explicit LevelFiles(std::string_view cacheRoot);

  const std::string& root() const { return root_; }

  std::string entryFolder(std::string_view sourcePath) const;
  std::string levelSuffix(const std::string& sourcePath, const XMPTransformState& state,
                          const LevelFileHooks& hooks, bool skipHook = false) const;
  std::string metadataPath(const std::string& sourcePath, const XMPTransformState& state,
                           const LevelFileHooks& hooks, bool skipHook = false) const;
  // The existing level file of that stem, else the path a new JPEG XL level would get.
  std::string cachedLevelPath(const std::string& sourcePath, Resolution level, const XMPTransformState& state,
                              const LevelFileHooks& hooks) const;
  // The level exists, its metadata is valid and it matches the source and the develop state.
  bool hasUsableLevel(const std::string& sourcePath, Resolution level, const XMPTransformState& state,
                      const LevelFileHooks& hooks) const;
  // The same for every level of the list at once: the metadata is read and checked once.
  bool hasUsableLevels(const std::string& sourcePath, const std::vector<Resolution>& levels,
                       const XMPTransformState& state, const LevelFileHooks& hooks) const;
  bool hasAnyUsableLevel(const std::string& sourcePath, const XMPTransformState& state,
                         const LevelFileHooks& hooks) const;
  // The identity hook's answer, else the file's time and size; none when it cannot be examined.
  std::optional<SourceIdentity> sourceIdentity(const std::string& sourcePath,
                                               const LevelFileHooks& hooks) const;

  // Before the generator writes the metadata of a develop state: when the state's metadata file
  // is unreadable or records another source version (time, size or format version) than
  // `incoming`, the state's levels other than `keep` are deleted, so that levels made from the
  // old source cannot pass as current once the rewritten metadata vouches for the new one.
  // Returns the levels deleted.
  std::vector<Resolution> dropLevelsOfOtherSourceVersion(const std::string& sourcePath,
                                                         const XMPTransformState& state,
                                                         const LevelMetadata& incoming, Resolution keep,
                                                         const LevelFileHooks& hooks) const;

  // What the generator calls after writing a level: dropLevelsOfOtherSourceVersion, then the
  // state's metadata file written atomically. False with the error text filled on failure (the
  // level then stays on disk but is never usable).
  bool writeStateMetadata(const std::string& sourcePath, const XMPTransformState& state,
                          const LevelMetadata& metadata, Resolution writtenLevel, const LevelFileHooks& hooks,
                          std::string* error = nullptr) const;

  std::optional<SourceFacts> storedSourceFacts(const std::string& sourcePath, const XMPTransformState& state,
                                               const LevelFileHooks& hooks) const;
  // From the image file's header, memoised by path key, time and size.
  std::optional<SourceFacts> sourceDimensions(const std::string& sourcePath,
                                              const LevelFileHooks& hooks) const;
  std::optional<bool> displayedLandscape(const std::string& sourcePath, const XMPTransformState& state,
                                         const std::optional<SourceFacts>& known,
                                         const LevelFileHooks& hooks) const;
  bool isQuarterTurnedLevel(int32_t width, int32_t height, const std::string& sourcePath,
                            const XMPTransformState& state, const std::optional<SourceFacts>& known,
                            const LevelFileHooks& hooks) const;
  // `currentState` is the source's current develop state. True when the level was judged turned
  // (its file deleted when found, one "🧭 GEOMETRIA: " line logged); the caller remakes it.
  bool dropQuarterTurnedLevel(int32_t width, int32_t height, const std::string& sourcePath, Resolution level,
                              const XMPTransformState& currentState, const LevelFileHooks& hooks) const;

  bool hasLevelFileForAnyDevelop(const std::string& sourcePath, int32_t levelPixels) const;
  // (suffix, develop state) of every valid metadata file of the source, newest first.
  std::vector<std::pair<std::string, XMPTransformState>>
  cachedDevelopStates(const std::string& sourcePath) const;
  int64_t diskUsageBytes() const;
  int64_t cachedSourceCount() const;

private:
  std::string root_;
  mutable std::mutex dimensionsMutex_;
  mutable std::map<std::string, SourceFacts> dimensions_;
};

} // namespace pm::cache
