// SPDX-License-Identifier: GPL-3.0-or-later
// Which file is a photo's sidecar, where a new one goes, and which photo a sidecar belongs to;
// the per-folder sibling index behind those answers, the journal of the program's own sidecar
// writes, the small file-system functions every sidecar reader uses, the lock an edit holds from
// reading a sidecar to replacing it, and the atomic replacement of sidecars.
//
// Every function may be called from any thread. Nothing here throws because of file-system
// trouble: missing or unreadable files give empty results.
#pragma once

#include "foundation/input_file.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace pm::xmp {

// ---- File-system functions --------------------------------------------------------------

struct FileStamp {
  int64_t modifiedNs = 0; // last-write time, nanoseconds since 1970
  int64_t size = 0;       // bytes
  bool operator==(const FileStamp&) const = default;
};

// True when the path names an existing file, folder or symbolic link (even a dangling one).
bool fileExists(std::string_view path);
// Last-write time in nanoseconds since 1970, links followed; empty when the status cannot be read.
std::optional<int64_t> fileTime(std::string_view path);
// Time and size; empty when the time cannot be read.
std::optional<FileStamp> fileStamp(std::string_view path);
// Clears names, then fills it with every entry of the folder except names beginning with ".".
// False when the folder cannot be opened or reading it fails (names gathered so far stay); a
// folder we may not read gives an empty list and true.
bool listFileNames(std::string_view folder, std::vector<std::string>& names);
// Empties out, then reads the file: the whole file when maxBytes is 0, else at most maxBytes.
// False when the file cannot be opened, is not a regular file (a folder, FIFO, socket or device:
// refused at once, never waited on), or a read fails or ends early (out then keeps what was
// read). failure (when given) receives why.
bool readFileBytes(std::string_view path, std::string& out, size_t maxBytes,
                   pm::InputFileFailure* failure = nullptr);
// A sidecar's whole text when it is a regular file of at most maxSize bytes, reads, is valid
// UTF-8 and is not refused (below); a refusal is logged once. A larger file is not read at all.
std::optional<std::string> readUtf8File(std::string_view path, uint64_t maxSize = pm::kNoInputSizeLimit);

// Why a sidecar is neither read nor rewritten, empty when it may be: "it is a symbolic link to a
// file outside its folder" (a write would go through the link to wherever it points), or, when
// its text is given, "it declares XML entities" (sidecars never need them; they serve only to
// expand text or reach other files). The first reason found counts.
std::string sidecarRefusal(std::string_view sidecarPath, const std::string* text = nullptr);
// Logs, in the category "xmp", "sidecar NAME refused: REASON" (with the link's target for a
// link) once per sidecar and reason in a process.
void noteSidecarRefused(std::string_view sidecarPath, const std::string& reason);

// ---- Sibling index ----------------------------------------------------------------------

// One folder's listing, reduced to what sidecar lookup asks. Never modified once published.
struct SiblingIndex {
  std::unordered_map<std::string, std::string> rawByStem;    // lower-cased RAW stem -> name as listed
  std::unordered_set<std::string> photoNamedSidecars;        // lower-cased photo names with "<name>.xmp"
  std::unordered_map<std::string, std::string> sidecarByKey; // sidecar key (case kept) -> name
  std::unordered_set<std::string> ambiguousKeys;             // keys a second sidecar claimed later
};

std::shared_ptr<const SiblingIndex> siblingIndexFor(std::string_view folder);
// The keys a sidecar stem answers to: the stem itself and, for copies such as "IMG_1 (2)", the
// stem without the copy suffix ("IMG_1", "IMG_1 ").
std::vector<std::string> sidecarKeysOf(std::string_view stem);
// name equals base, or is base followed by spaces and a "(...)" copy suffix.
bool matchesWithCopySuffix(std::string_view name, std::string_view base);

// ---- Lookups ----------------------------------------------------------------------------

// The photo's existing sidecar (".xmp" in any letter case, a copy-suffix sidecar, or ".acr").
std::optional<std::string> findSidecar(std::string_view photo);
// The sidecar's file name without ".xmp": the photo's stem, or its whole name when a RAW file of
// the same stem owns the stem's sidecar or a whole-name sidecar already exists.
std::string sidecarBaseName(std::string_view photo);
// Where a new sidecar of the photo goes.
std::string sidecarPathFor(std::string_view photo);
// The file a sidecar write goes to: an existing ".xmp" sidecar (any case, copy suffix included)
// is updated in place; an ".acr" is never written.
std::string sidecarPathForWriting(std::string_view photo);
// Every existing sidecar of the photo, in lookup order, without repeats.
std::vector<std::string> sidecarFilesOf(std::string_view photo);
// The photo a sidecar named "<baseName>.xmp" belongs to.
std::optional<std::string> photoForBaseName(std::string_view folder, std::string_view baseName);
std::optional<std::string> lookupSidecarByKey(std::string_view key, std::string_view folder);

// ---- Index maintenance ------------------------------------------------------------------

void forgetFolderIndex(std::string_view folder);
void forgetAllFolderIndexes();
// Re-checks a folder after one of its files changed.
void noteFolderChanged(std::string_view folder);
// Whether the program's own sidecar writes explain the folder's last-write time moving from
// one stamp to another (or one of them is under way).
bool folderChangeExplained(std::string_view folder, int64_t fromStamp, int64_t toStamp);

// Made by the sidecar writer around every write: registers the write as the program's own and,
// on commit, journals it so the folder's index follows without a new listing.
class SidecarWriteScope {
public:
  SidecarWriteScope(std::string_view sidecarPath, std::string_view temporaryPath);
  ~SidecarWriteScope();
  SidecarWriteScope(const SidecarWriteScope&) = delete;
  SidecarWriteScope& operator=(const SidecarWriteScope&) = delete;
  void commit();

private:
  std::string path_;
  std::string folderKey_;
  std::optional<int64_t> stampBefore_;
  uint64_t token_ = 0;
  bool committed_ = false;
};

// ---- Hooks (installed once at start-up; each setter replaces the earlier function) ----------

void setSidecarLocationOverride(std::function<std::optional<std::string>(const std::string& photo)> hook);
std::optional<std::string> sidecarLocationOverride(std::string_view photo);
void setSidecarChangedListener(std::function<void(const std::string& photo)> hook);
void notifySidecarChanged(std::string_view photo);
// Resolver: full path -> the file's name as stored on disk, when it exists.
void setFileNameResolver(std::function<std::optional<std::string>(const std::string& path)> hook);
std::optional<std::string> resolveFileName(std::string_view folder, std::string_view name);
// The file-status cache lives in a higher layer; it installs these so that sidecar writes are
// recognised as the program's own. begin(path, second path) returns a token for end(token, changed).
void setOwnChangeHooks(std::function<uint64_t(const std::string&, const std::optional<std::string>&)> begin,
                       std::function<void(uint64_t, bool)> end);

namespace detail {
// Whether journaled writes carry the folder's stamp from `from` to `to` without a gap.
bool journalCovers(const std::string& folderKey, int64_t from, int64_t to);
// Adds a journal record as a committed write would (tests only).
void journalForTesting(const std::string& folderKey, const std::string& name, int64_t stampBefore,
                       int64_t stampAfter);
size_t journalSize(const std::string& folderKey);
size_t cachedFolderCount();
} // namespace detail

// ---- The per-sidecar lock -------------------------------------------------------------------
// One lock per sidecar, held from reading a sidecar to replacing it, across threads and across
// this user's processes (the program, pmtool, a second window).
//
// How long an edit waits for another edit of the same sidecar. An edit holds the lock for the
// milliseconds of one read, patch and rename; a holder still there after this is stuck (a hung
// disk, a stopped process), and the edit fails with a message instead of freezing its caller.
constexpr std::chrono::milliseconds kSidecarLockWait{5000};

// Blocks while another thread or process holds the lock of the same sidecar, at most for the
// wait above; check held() before touching the sidecar. The same thread may take it again (a
// write nested in an edit) without waiting. Sidecars are told apart by their resolved absolute
// path, so two spellings of one file share a lock. Across processes the lock is an flock on a
// file in the runtime folder named by the digest of that path (nothing is written beside the
// photos); without a runtime folder only this process's edits exclude each other.
class SidecarPathLock {
public:
  explicit SidecarPathLock(const std::string& sidecarPath);
  ~SidecarPathLock();
  SidecarPathLock(const SidecarPathLock&) = delete;
  SidecarPathLock& operator=(const SidecarPathLock&) = delete;

  bool held() const { return held_; }
  explicit operator bool() const { return held_; }
  // Why the lock is not held, for "Could not write the sidecar NAME: " + refusal(); empty when held.
  const std::string& refusal() const { return refusal_; }

private:
  std::string key_;
  bool held_ = false;
  std::string refusal_;
};

// The lock file that edits of this sidecar share across processes; empty without a runtime
// folder. Tests hold it to play another process.
std::string sidecarLockFilePath(const std::string& sidecarPath);

// Tests: the wait instead of kSidecarLockWait (zero or less restores it). Process-wide.
void setSidecarLockWait(std::chrono::milliseconds wait);

// Tests: called with the sidecar's path as given when an edit finds its lock held by another
// thread or process and begins to wait, on the waiting thread (which holds nothing of the lock
// yet); null removes it. A wait for another process is also logged, so that another process's
// test sees it. Process-wide.
using SidecarLockWaitHook = void (*)(const std::string& sidecarPath);
void setSidecarLockWaitHook(SidecarLockWaitHook hook);

// ---- Atomic replacement -------------------------------------------------------------------
// Atomic replacement of sidecars and undo snapshots, and the small file helpers they share.
//
// A fresh temporary path beside the destination: "." + file name + "." + 8 random
// upper-case hex digits + ".tmp". Empty when the destination has no file name.
std::string temporaryPathFor(std::string_view destination);

// A sidecar temporary older than this belongs to a writer that was killed: a write takes
// milliseconds, and a live writer holds a lock on its temporary besides.
inline constexpr std::chrono::minutes kStaleSidecarTemporaryAge{10};
// A folder is looked through for them at most this often by one process.
inline constexpr std::chrono::seconds kStaleSidecarSweepInterval{60};

// Removes the folder's sidecar temporaries left by killed writers: names of temporaryPathFor's
// pattern for a ".xmp" or ".acr" file (any letter case), regular files last changed more than
// kStaleSidecarTemporaryAge ago and locked by no writer. Returns how many went. Unless force, a
// folder swept less than kStaleSidecarSweepInterval ago is left alone. Every sidecar write and
// every folder scan calls it; any thread.
size_t sweepStaleSidecarTemporaries(std::string_view folder, bool force = false);

// Whether a file name is of temporaryPathFor's pattern for a sidecar.
bool isSidecarTemporaryName(std::string_view name);

// Writes bytes to the temporary path, flushes them to disk and renames the file over the
// destination, then flushes the folder. A destination that is a symbolic link is written
// through to the file it points to; the destination's permission bits are kept. A
// destination whose owner-write bit is clear is refused (checked from the mode, so it holds
// for root too). On failure the destination keeps its old bytes and no temporary remains.
bool writeThroughTemporary(std::string_view destination, std::string_view temporary, std::string_view bytes,
                           std::string* error);

// writeThroughTemporary with temporaryPathFor(destination). The folder must exist.
bool writeFileAtomically(std::string_view destination, std::string_view bytes, std::string* error);

// True when the folder exists as a directory afterwards (parents are created as needed).
bool ensureFolder(std::string_view folder, std::string* error);

// True when a file was removed; "the file does not exist" when there was none.
bool deleteFile(std::string_view path, std::string* error);

// Sets *error (when not null) to text, plus ": " and the system message when code != 0.
void setFileError(std::string* error, std::string_view text, int errorCode);

} // namespace pm::xmp
