// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's operations on files themselves: moves to the Trash and back, aliases (hard links
// or copies marked with the alias stamp), a photo's companion files, and renaming a photo with its
// companions, with name rules and a checked roll-back.
//
// Every function is synchronous, keeps no state between calls, may run on any thread and reports
// failures in its result, never by an exception. Nothing here replaces or deletes a file: moves
// and renames refuse an existing target, and a Trash move that the file system cannot do leaves
// the file where it is.
//
// Every file-system call goes through one seam (file_operations_seam.cpp) that asks the fault hook
// first, so tests can fail any step for any path.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace pm::browser {

// Whether anything is at path (lstat succeeds: a dangling link counts). Goes through the seam.
bool fileExists(const std::string& path);

} // namespace pm::browser

namespace pm::browser::fileops {

// ---- Trash ---------------------------------------------------------------------------------

// One file the Trash took.
struct RecycledItem {
  std::string path;     // where the file was before the move
  std::string location; // its ".trashinfo" file in the Trash; empty when the entry was not found
};

struct RecycleOutcome {
  bool succeeded = false;
  std::string message;             // empty on success
  std::vector<RecycledItem> items; // also filled when the move failed part-way
};

// Moves the files to the Trash of their file system, one after the other, stopping at the first
// failure. A file system without a Trash refuses the move: nothing is deleted.
RecycleOutcome moveToRecycleBin(const std::vector<std::string>& paths);
// Puts one item back where it was and removes its ".trashinfo"; never replaces anything.
bool restoreFromRecycleBin(const RecycledItem& item, std::string& error);

// ---- Aliases -------------------------------------------------------------------------------

// The extended attribute naming an alias's original (its file name, no terminator). Hard links
// share it, so after a linked alias the original and the alias carry the same stamp; the original
// is the file whose own name equals it.
inline constexpr const char* kAliasStampAttribute = "user.com.jadewick.aliasOf";
// At most this many bytes of a stamp are read.
inline constexpr size_t kAliasStampMaxBytes = 2048;

struct AliasOutcome {
  bool succeeded = false;
  std::string aliasPath;
  bool hardLink = false; // false for a real copy
  std::string error;
};

// Makes "<stem> copy.<ext>" (or "<stem> copy N.<ext>", N = 2 to 9999) beside the photo: a hard
// link stamped with the original's name, else a stamped copy.
AliasOutcome makeAlias(const std::string& path);
// The original's file name when the file is an alias (a stamp naming another file).
std::optional<std::string> aliasOriginOf(const std::string& path);
// The stamp's bytes (at most kAliasStampMaxBytes), none when absent, empty or unreadable.
std::optional<std::string> readAliasStamp(const std::string& path);
// Writes the stamp; the file's modification time stays as it was.
bool writeAliasStamp(const std::string& path, const std::string& content);

// ---- Companions ----------------------------------------------------------------------------

// A file that belongs to a photo: a sidecar ("<base><middle>.xmp" or ".acr", extension in any
// case, middle empty or a copy suffix such as " (2)") or the photo's mask file.
struct Companion {
  std::string name;      // the file name as listed
  std::string middle;    // between the sidecar base name and the last dot, case kept
  std::string extension; // after the last dot, case kept
  bool mask = false;     // the mask file (middle and extension empty)
};

// The photo's companions in listing order; empty when the folder cannot be listed.
std::vector<Companion> companionFiles(const std::string& path);
// Each companion's path.
std::vector<std::string> sidecarsOf(const std::string& path);

// ---- Rename --------------------------------------------------------------------------------

enum RenameCode : int {
  kRenamed = 0,
  kRenameEmptyName = 1,
  kRenameNameNotAllowed = 2,
  kRenameNameTooLong = 3,
  kRenameNameUnchanged = 4,
  kRenameNameTaken = 5,
  kRenameFileGone = 6,
  kRenameSystemFailed = 7,
};

struct RenameResult {
  int code = kRenameSystemFailed;
  std::string message;
  std::string newPath;
  int sidecarsMoved = 0;
  int aliasesRepointed = 0;
};

// Renames the photo to newName plus its old extension, with its companions. A failure after the
// photo moved puts every moved file back and checks each move back; a file that could not be put
// back is named in the message with the name it kept.
RenameResult renameFile(const std::string& path, const std::string& newName);
// Rewrites the stamps naming oldName in the folder to newName; answers how many were rewritten.
int repointAliases(const std::string& folder, const std::string& oldName, const std::string& newName);

// What one successful rename moved.
struct RenamedFiles {
  std::string oldPath, newPath;
  // The companions that moved, before and after, in the same order.
  std::vector<std::string> oldCompanions, newCompanions;
  // The sidecar base names the companions were found by and renamed to: a sidecar that did not
  // exist at the rename (one a later undo may write back) takes the new name by the same rule.
  std::string oldSidecarBase, newSidecarBase;
};

// Called after a successful rename, on the renaming thread: the cache, the editor's history, the
// file monitor, the search index and the browser undo follow. Process-wide; installed by the
// browser services, empty by default (nothing follows).
using RenameFollower = std::function<void(const RenamedFiles& renamed)>;
void setRenameFollower(RenameFollower follower);

// ---- Name helpers --------------------------------------------------------------------------

// Control characters and \ / : * ? " < > | become "-", then the ends are trimmed.
std::string sanitizeFileName(const std::string& text);
// Removes tab, line feed, carriage return, space, U+00A0 and U+3000 at both ends.
std::string trimFileNameSpace(const std::string& text);
// The stem of the path's last component.
std::string nameWithoutExtension(const std::string& path);
// con, prn, aux, nul, com1-9, lpt1-9 (case ignored, cut at the first dot, trailing spaces off).
bool isReservedDeviceName(const std::string& name);
// The system's text for an errno value; "error N" when it has none.
std::string lastErrorText(int errorNumber);
// The names of the folder's entries that are not folders; false when it cannot be listed.
bool listFileNames(const std::string& folder, std::vector<std::string>& names);
// Equal under simple case mapping (one code point to one).
bool sameNameIgnoringCase(const std::string& a, const std::string& b);

// ---- The seam ------------------------------------------------------------------------------

// The steps of the seam, each asked of the fault hook before it runs.
enum class FileStep {
  Stat,       // lstat / stat of a path
  Rename,     // renameat2 with RENAME_NOREPLACE (or a plain rename of a case change)
  Link,       // link
  Unlink,     // unlink
  List,       // opening a folder for listing
  Trash,      // g_file_trash
  ReadStamp,  // getxattr
  WriteStamp, // setxattr
  CopyRead,   // reading a copy's source
  CopyCreate, // creating a copy's temporary
  CopyWrite,  // writing the copy's bytes
  CopySync,   // fsync of the copy
};
const char* fileStepName(FileStep step);

// Answers 0 to let the step run, or an errno value to make it fail with. The path is the one the
// step acts on: the source of a move, the new name of a link, the temporary of a copy. The hook
// may also act
// (create a file at a target, say) before letting the step run. Process-wide; empty removes it.
using FaultHook = std::function<int(FileStep step, const std::string& path)>;
void setFaultHook(FaultHook hook);

} // namespace pm::browser::fileops
