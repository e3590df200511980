// SPDX-License-Identifier: GPL-3.0-or-later
// The offline disk shadow: for every removable, external or network volume the user browsed, what
// the browser saw there (folders, photos, sidecar copies) and the sidecar edits made while the
// disk was away, kept in one index.json per volume under the shadow's folder.
//
// Keys are byte-exact: a folder key is the folder's path below the mount point ("/" between
// components, case kept, empty for the mount point itself); an edit key is the folder key, "/"
// and the file name (the name alone at the mount point), split again at its last "/".
//
// Threading: every public member may be called from any thread. Model work runs on the queue
// "plovermark.offline-shadow", tree walks on "plovermark.offline-walk"; one mutex guards the
// records and is never held across file operations, log writes or client callbacks.
#pragma once

#include "model/folder_manager_hooks.h"
#include "model/folder_manager_offline_shadow.h"
#include "xmp/xmp_orientation.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace pm::platform {
struct VolumeFacts;
}

namespace pm::offline {

// ---- Records ------------------------------------------------------------------------------

struct ShadowFile {
  std::string name;                         // the file name as found on disk
  double mtime = 0;                         // seconds since 1970, with fraction
  int64_t size = 0;                         // bytes
  std::optional<std::string> sidecarName;   // the sidecar copy's file name in the store
  std::optional<std::string> sidecarDigest; // SHA-256 (64 lower-case hex) of the copied text
  std::optional<double> sidecarMtime;       // the disk sidecar's time when it was copied
  std::optional<int64_t> sidecarSize;       // the disk sidecar's size when it was copied
  std::optional<int32_t> exifOrientation;   // 1 to 8 only

  bool operator==(const ShadowFile&) const = default;
};

struct ShadowFolder {
  std::string relative; // path below the mount point as recorded ("/" between components)
  std::vector<std::string> subfolders;
  std::vector<ShadowFile> files; // recorded order
  double updatedAt = 0;
  std::optional<double> dirMtime;
  // File name (byte-exact) -> position in files; never stored. The first of two equal names wins.
  std::unordered_map<std::string, size_t> fileIndex;

  void rebuildIndex();
  const ShadowFile* findFile(const std::string& name) const;
  ShadowFile* findFile(const std::string& name);
  bool operator==(const ShadowFolder& o) const {
    return relative == o.relative && subfolders == o.subfolders && files == o.files &&
           updatedAt == o.updatedAt && dirMtime == o.dirMtime;
  }
};

struct ShadowVolume {
  std::string volumeUUID; // the volume key; also names the volume's folder in the store
  std::string volumeName;
  std::string mountPoint;
  std::vector<std::string> previousMountPoints; // oldest first
  std::vector<std::string> rekeyedFolders;
  std::vector<std::string> pendingOfflineEdits; // edit keys, in the order noted, each once
  std::map<std::string, ShadowFolder> folders;  // folder key -> folder
  double lastSeenAt = 0;
  bool mtimeTrusted = false;

  bool operator==(const ShadowVolume&) const = default;
};

struct VolumeIdentity {
  std::string key;
  std::string mountPoint; // normalised root
  std::string name;       // the label, else the root
  bool mtimeTrusted = false;
};

// ---- The thumbnail cache as the shadow uses it ------------------------------------------------

// The cache's record of a source's orientation and transform. `transform` is the cache's own
// text for what else it applies (crop, straightening); empty when nothing.
struct XMPTransformState {
  pm::xmp::XMPOrientation orientation;
  std::string transform;

  // Any field different from the identity.
  bool carriesTransform() const {
    return orientation.mirrored || orientation.quarterTurns != 0 || !transform.empty();
  }
  bool operator==(const XMPTransformState&) const = default;
};

// The operations of the thumbnail cache the shadow calls. The browser services adapt the real
// cache to it; the default bodies are the stand-in: each logs "stand-in: <function>" (category
// "app") and answers idle, nothing held, the identity.
class ThumbnailCache {
public:
  struct SourceIdentity {
    double mtime = 0; // seconds since 1970
    int64_t size = 0; // bytes
    bool operator==(const SourceIdentity&) const = default;
  };
  struct CachedRecipe {
    std::string suffix; // the recipe suffix of one metadata file the cache holds
    XMPTransformState state;
  };

  virtual ~ThumbnailCache() = default;
  // True when the cache's work lists are empty.
  virtual bool isIdle();
  // Afterwards the levels cached under oldPath are found under newPath.
  virtual void moveCachedSource(const std::string& oldPath, const std::string& newPath);
  // The state the cache would use for the source now (computed from its sidecar).
  virtual XMPTransformState currentTransformState(const std::string& path);
  // One entry per metadata file the cache holds for the source.
  virtual std::vector<CachedRecipe> cachedTransformStates(const std::string& path);
};

// ---- Free functions of the index and the keys --------------------------------------------------

// The compact text of index.json: members in a fixed order, optional members only when present.
std::string serializeVolumeIndex(const ShadowVolume& volume);
// The volume, or nothing when the text is not JSON, its root is no object, "volumeUUID" is not
// one path component or "mountPoint" is not an absolute path. Files and folders whose names
// would lead out of the store or the mount point are skipped (isSafeName, isSafeRelative).
std::optional<ShadowVolume> parseVolumeIndex(std::string_view text);

// One path component: not empty, not "." or "..", no "/" and no NUL byte.
bool isSafeName(std::string_view name);
// A path below a root: empty (the root itself), or safe components joined by single "/".
bool isSafeRelative(std::string_view relative);

// The volume key: the UUID of the volume's GUID path (lower-cased, braces left out), else
// "serial-%08x" of the serial, else "name-" and the root with each "/" made "_" (case kept).
std::string volumeKeyOf(const pm::platform::VolumeFacts& facts);

// Whether the path key lies at or below the root key (at a "/" boundary); rest receives the
// part below the root (empty at the root).
bool relativeTo(std::string_view pathKey, std::string_view rootKey, std::string* rest = nullptr);
// The path relative to the mount point, case kept; empty text at the root; nothing outside.
std::optional<std::string> relativePathIn(std::string_view path, std::string_view mountPoint);
// folderKey + "/" + name, or the name alone for the empty folder key.
std::string editKey(std::string_view folderKey, std::string_view name);
// The folder key and the name of an edit key, split at its last "/".
std::pair<std::string, std::string> splitEditKey(std::string_view key);

// EXIF orientation by mirroring and clockwise quarter turns, and back.
int32_t exifOrientationOf(const pm::xmp::XMPOrientation& orientation);
pm::xmp::XMPOrientation orientationOfExif(int32_t code);

// "2024-05-01T10-20-30Z": the UTC time at seconds resolution with ":" made "-".
std::string conflictStamp(double secondsSince1970);

// ---- The shadow ---------------------------------------------------------------------------------

class OfflineDiskShadow : public pm::model::FolderManagerOfflineShadow {
public:
  struct Config {
    std::string folder; // the store; empty keeps the shadow inert
    // Runs completions on a thread of the client's choosing; empty: at once.
    std::function<void(std::function<void()>)> dispatch;
    pm::model::Governor* governor = nullptr;
    // The client's wish to hold background work back, in seconds.
    std::function<std::optional<double>()> backgroundPause;
    std::function<void()> onLoaded;
    std::function<void()> onReconciled;
  };

  explicit OfflineDiskShadow(Config config);
  ~OfflineDiskShadow() override; // stop(), then the state is freed
  OfflineDiskShadow(const OfflineDiskShadow&) = delete;
  OfflineDiskShadow& operator=(const OfflineDiskShadow&) = delete;

  std::optional<pm::model::OfflineListing> offlineListing(const std::string& folder) override;
  void record(const std::string& folder, const std::vector<pm::model::BrowserItem>& items) override;
  void recordShared(const std::string& folder,
                    std::shared_ptr<const std::vector<pm::model::BrowserItem>> items) override;
  std::optional<std::string> volumeArrived(const std::string& mountPoint) override;
  void volumeRemoved(const std::string& mountPoint) override;
  void reconcile(const std::string& mountPoint, std::function<void()> done) override;
  void warmTree(const std::vector<std::string>& folders) override;

  void setCache(ThumbnailCache* cache);
  // Queues the load of the stored volumes.
  void start();
  // Stops the queues and writes every dirty volume's index.json on the calling thread. Once.
  void stop();

  // Whether the path lies at or below the mount point of a shadowed volume that is away now.
  bool isShadowed(const std::string& path);
  // Where the photo's sidecar lives in the store while its disk is away (folders made when
  // asked); nothing for a photo on a connected or unknown volume.
  std::optional<std::string> shadowSidecarPath(const std::string& photo, bool createFolders);
  // The sidecar layer wrote the photo's sidecar (installed as its changed-listener): when the
  // write went into the store, the edit is noted on the calling thread, so a stop right after
  // still saves it.
  void noteOfflineSidecarWritten(const std::string& photo);

  // Answers for photos on volumes that are away (nothing otherwise).
  std::optional<ThumbnailCache::SourceIdentity> sourceIdentityOf(const std::string& photo);
  std::optional<XMPTransformState> transformStateOf(const std::string& photo);
  std::optional<std::string> containerNameOf(const std::string& photo);
  std::optional<pm::xmp::XMPOrientation> orientationOf(const std::string& photo);

  // The recorded file of a photo on a volume that is away.
  std::optional<ShadowFile> lookupFile(const std::string& photo);

  // For tests and pmtool: waits until both queues are idle; a copy of a volume's record; the
  // number of index.json files written so far.
  void waitUntilIdle();
  std::optional<ShadowVolume> volumeCopy(const std::string& key);
  std::vector<std::string> volumeKeys();
  uint64_t indexWriteCount() const;

  struct Impl;

private:
  std::shared_ptr<Impl> impl_;
};

// The sidecar file name of a photo in the store: the recorded one, else the stem + ".xmp", or
// the whole name + ".xmp" when the folder also records a RAW file of the same stem.
std::string shadowSidecarName(const ShadowFolder* folder, std::string_view photo);

} // namespace pm::offline
