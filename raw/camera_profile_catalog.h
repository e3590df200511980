// SPDX-License-Identifier: GPL-3.0-or-later
// The process-wide catalogue of DCP camera profiles: built-in and imported profile files, which of
// them fit a camera (with camera aliases), and the lookups that turn profile ids into files.
//
// Any thread may call these. Folder scans and header reads run outside the catalogue's mutex; the
// mutex only guards the configuration and the cached lists, which callers always get as copies.
#pragma once

#include "raw/camera_profile_reader.h"
#include "xmp/develop_settings.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::raw {

// One listed DCP file.
struct CameraProfileEntry {
  std::string path;
  std::string name;         // ProfileName, else the file's stem; built-in entries: "Vorsk Standard"
  std::string cameraModel;  // UniqueCameraModel as stored (imported entries may have none)
  int64_t fileSize = -1;    // bytes; -1 when unreadable
  int64_t modifiedTime = 0; // 100-ns ticks since 1601-01-01 UTC; 0 when unreadable
  std::string kind;         // "bundled", "imported" or "adobe-folder"
  std::string vendor;       // "" (bundled), the group folder (imported), "Adobe" (adobe-folder)
};

class CameraProfileCatalog {
public:
  struct Config {
    std::string builtinFolder;             // empty: none
    std::string aliasFile;                 // empty: none
    std::vector<std::string> builtinNames; // stems of named built-in profiles, not per-camera ones
    std::vector<std::string> extraFolders; // scanned like the imported root, before it
    std::string importedRoot;              // empty: none
  };

  // Stores the configuration and drops every cache.
  static void configure(const Config& config);
  // Drops the imported list and the camera-model set (after an import).
  static void invalidateImported();

  // The cached lists (scanned on first use). The built-in scan raises a file-system error when
  // advancing through the folder fails; the cache then stays empty so the next call retries.
  static std::vector<CameraProfileEntry> builtinProfiles();
  static std::vector<CameraProfileEntry> importedProfiles();
  static std::vector<CameraProfileEntry> allProfiles();
  static std::optional<CameraProfileEntry> entryForFile(const std::string& path);
  // Every entry's cameraModel, the empty text included when some entry has none.
  static std::set<std::string> knownCameraModels();
  static std::set<std::string> aliasesForCamera(std::string_view camera);
  // "Vorsk Standard" entries first (list order), then the rest by name ignoring ASCII case (stable).
  static std::vector<CameraProfileEntry> profilesForCamera(std::string_view camera);

  static std::string pathForBundleId(std::string_view id);
  static std::string pathForProfileName(std::string_view name, std::string_view camera);
  static std::vector<std::string> availableBuiltinNames();
  static std::string builtinNamedProfilePath(std::string_view name);
  static bool isBuiltinProfilePath(std::string_view path);

  // The reader's calls, here so callers need one type.
  static bool readProfileHeader(const std::string& path, ProfileFileHeader& header) {
    return CameraProfileReader::readProfileHeader(path, header);
  }
  static std::string profileMakerLabel(const ProfileFileHeader& header) {
    return CameraProfileReader::profileMakerLabel(header);
  }
  // Imports and, when a file was copied, drops the catalogue's imported list.
  static ProfileImportResult importProfile(const std::string& sourcePath, const std::string& importedRoot,
                                           const std::string& fallbackGroup);

  // Per-file lookups (their own mutex; cached per file signature or path, 20000-entry rule).
  using CameraIdentityFallback =
      std::function<bool(const std::string& path, std::string& make, std::string& model)>;
  static bool readDngHeader(const std::string& path, ProfileFileHeader& header);
  static bool hasEmbeddedProfile(const std::string& path);
  static bool hasEmbeddedTables(const std::string& path);
  static std::string matchCameraKey(std::string_view make, std::string_view model);
  static std::string cameraKeyForFile(const std::string& path);
  static void setCameraIdentityFallback(CameraIdentityFallback fallback);
  // The photo's default profile id: "embedded", "Vorsk Standard", a catalogue path, or empty.
  static std::string profilesForFile(const std::string& path);
  static std::string profilePathForId(std::string_view id, const std::string& photoPath);
  // "dcp=<spec or ->[|look=<spec>]|p1", or empty when neither file was found.
  static std::string resolveProfile(std::string_view id, std::string_view look, const std::string& photoPath);
  static std::string resolveProfileUncached(std::string_view id, std::string_view look,
                                            const std::string& photoPath);
  // For the develop's profile loader: false, writing nothing, when there is no DCP file or either
  // path would not fit its buffer whole.
  static bool resolveProfilePathHook(const char* id, const char* photoPath, char* dcpPath, size_t dcpCapacity,
                                     char* photoOut, size_t photoCapacity);
  static std::string lookPathForFile(std::string_view look, const std::string& photoPath);
  static std::string profileDisplayName(std::string_view id, std::string_view look);
  static void clearLookupCaches();
  // Entries of each lookup cache, for tests of the 20000 rule: camera, default, resolution.
  static size_t lookupCacheSize(int which);

  static std::vector<CameraProfileEntry> scanBuiltinFolder(const Config& config);
  static std::vector<CameraProfileEntry> scanImportedFolders(const Config& config);
};

// A RAW file by its extension that the engine develops (not one only its preview is shown of).
bool isDevelopableRaw(const std::string& path);
// The (profile, look) a photo develops with, on every road (the editor, the thumbnails, every
// export): absent for a photo that is not a developable RAW, for "classic" without a look, and
// when nothing is chosen and the camera has no default (the catalogue's profilesForFile).
std::optional<std::pair<std::string, std::string>>
effectiveCameraProfile(const std::string& path, const std::string& profile, const std::string& look);
// The same with the profile and look a sidecar's settings choose (JWCameraProfile and
// JWCameraProfileLook, trimmed; none chosen when settings is null).
std::optional<std::pair<std::string, std::string>>
effectiveCameraProfile(const std::string& path, const pm::xmp::CameraRawSettings* settings);

// Lower-cased words split at " ", "-" and "_", joined with one space.
std::string normalizeCameraName(std::string_view name);
bool hasDcpExtension(std::string_view path);
bool lessIgnoringCase(std::string_view a, std::string_view b);
// "path|size|ticks" (100-ns ticks since 1601, links followed); empty when either is unreadable.
std::string fileSignature(const std::string& path);
// "name|size[|ticks]" (no time for built-in files); empty when the signature is.
std::string profileFileSpec(const std::string& path);
bool isDngPath(std::string_view path);
// A RAF's make ("FUJIFILM") and model (32 bytes at 28, cut at NUL); true when the model is not empty.
bool readRafIdentity(const std::string& path, std::string& make, std::string& model);
// The lenient reader of the alias file's JSON-like text: every name of a group maps to all of it.
std::map<std::string, std::set<std::string>> parseCameraAliases(std::string_view text);

} // namespace pm::raw
