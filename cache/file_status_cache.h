// SPDX-License-Identifier: GPL-3.0-or-later
// The program's own file writes (sidecars written through a temporary file and a rename), kept
// for 60 seconds so that the folder code can tell them from changes made by anything else.
//
// Every operation may be called from any thread; file facts are read outside the lock.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <mutex>
#include <vector>

namespace pm::cache {

// The folder model's remembered state of a folder.
struct FolderBaseline {
  std::string folderPath;
  int64_t folderTime = 0;   // the folder's last-write time (ns since 1970) when it was listed
  double baselineTime = 0;  // steady seconds of that listing
  bool valid = false;
};

// One changed name of a folder; action 2 means modified, any other value an entry change.
struct FolderChangeEntry {
  std::string name;
  int32_t action = 0;
};

class FileStatusCache {
public:
  // Verdicts of classifyFolderChange.
  static constexpr int kUnchanged = 0;
  static constexpr int kOwnChange = 1;
  static constexpr int kFilesModifiedElsewhere = 2;
  static constexpr int kEntriesChanged = 3;

  // clock: steady seconds (monotonicSeconds when empty); timesTrusted: whether last-write times
  // of a folder can be compared at all (the volume's timestamp policy when empty).
  explicit FileStatusCache(std::function<double()> clock = {},
                           std::function<bool(const std::string& folder)> timesTrusted = {});

  // The process-wide instance, created on first use and never destroyed.
  static FileStatusCache& shared();

  // Registers a write about to happen; every call is matched by one endWrite.
  uint64_t beginWrite(std::string_view target, std::optional<std::string_view> temporary = std::nullopt);
  // Ends a write; a committed one is remembered. Unknown or ended ids are ignored.
  void endWrite(uint64_t id, bool committed);

  // Steady time of the last own write of path, +infinity while one is under way, empty when
  // there is none within 60 s or the file changed since.
  std::optional<double> ownWriteTime(std::string_view path);
  // Whether own writes carry the folder time from -> to without a gap. Caller holds mutex().
  bool intervalCovered(const std::string& folderKey, int64_t from, int64_t to);
  // Whether a move of the folder's time from -> to is the program's own doing.
  bool explainsFolderChange(std::string_view folder, int64_t from, int64_t to);
  // 0 unchanged, 1 own writes, 2 files modified elsewhere, 3 entries changed or unknown.
  int classifyFolderChange(const FolderBaseline& baseline,
                           const std::optional<std::vector<FolderChangeEntry>>& changes);

  std::mutex& mutex() { return mutex_; }
  // Records kept for a folder key (tests).
  size_t recordCount(const std::string& folderKey);

  // The class of the volume at root: 0 local with trusted times, 1 remote, 2 untrusted times or
  // unreadable facts (the timestamp policy, so answers are remembered for 60 s).
  static int volumeClass(std::string_view root);

private:
  struct PendingWrite {
    std::string folderKey;
    std::string folder;
    std::string target;
    std::string targetKey;
    std::string temporary;
    std::string temporaryKey;
    std::optional<int64_t> folderTimeBefore;
  };
  struct OwnWrite {
    std::string target;
    int64_t folderTimeBefore = 0;
    int64_t folderTimeAfter = 0;
    bool hasFolderInterval = false;
    double completedAt = 0;
    int64_t fileTime = -1;
    int64_t fileSize = -1;
    std::string temporary;
    std::string targetKey;
    std::string temporaryKey;
  };

  double now() const;
  static void release(std::unordered_map<std::string, uint32_t>& counts, const std::string& key);

  std::function<double()> clock_;
  std::function<bool(const std::string&)> timesTrusted_;
  std::mutex mutex_;
  std::unordered_map<std::string, std::vector<OwnWrite>> ownWrites_;
  std::unordered_map<std::string, uint32_t> foldersInFlight_;
  std::unordered_map<std::string, uint32_t> filesInFlight_;
  std::unordered_map<uint64_t, PendingWrite> pending_;
  uint64_t lastId_ = 0;
};

// Installs the shared instance's beginWrite/endWrite as the sidecar writer's own-change hooks.
void installOwnWriteHooks();

} // namespace pm::cache
