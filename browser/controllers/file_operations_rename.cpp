// SPDX-License-Identifier: GPL-3.0-or-later
// Renaming a photo with its companions: the name rules, the moves, and a roll-back that checks
// each move back and says which file kept which name when one could not be put back.
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_seam.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"

#include <mutex>

namespace pm::browser::fileops {

namespace {

// Longest file name in UTF-16 units (names travel to Windows disks) and in bytes (Linux).
constexpr size_t kMaxNameUnits = 255;
// Both limits apply to the full name with its extension. Non-ASCII text meets the byte limit
// sooner: 126 times "é" plus ".jpg" is 252 + 4 = 256 bytes and is refused, though it has far fewer
// characters.
constexpr size_t kMaxNameBytes = 255;

// A local static is built on the first call, so the mutex is ready however early another file's
// start-up code sets a follower.
std::mutex& renameFollowerMutex() {
  static std::mutex m;
  return m;
}
RenameFollower& renameFollowerSlot() {
  static RenameFollower follower;
  return follower;
}

RenameResult renameRefusal(int code, std::string message) {
  RenameResult r;
  r.code = code;
  r.message = std::move(message);
  return r;
}

// One finished move, kept so that it can be undone. sameFile must be remembered because the way
// back needs the same call: where case is ignored, the old name still resolves to the file itself,
// and a move without replacing would be refused.
struct RecordedMove {
  std::string from, to;
  bool sameFile = false; // a change of letter case of one file
};

// Puts the moves back, last first, and checks each. Answers the sentences naming the files that
// kept their new name (empty when everything is back).
std::string undoRecordedMoves(const std::vector<RecordedMove>& moves) {
  std::string kept;
  // A failed step does not end the loop, so the remaining files still get their chance to go back.
  for (auto it = moves.rbegin(); it != moves.rend(); ++it) {
    const int e =
        it->sameFile ? seam::renameSameFile(it->to, it->from) : seam::moveNoReplace(it->to, it->from);
    if (e == 0) continue;
    pm::log::write("app", "RENAME: roll-back failed: " + it->to + " could not be moved back to " + it->from +
                              ": " + lastErrorText(e));
    // The leading space lets the caller append the sentences straight to its own message.
    kept += " " + pm::l10n::format("“%s” kept the name “%s”.", pm::path::lastComponent(it->from).c_str(),
                                   pm::path::lastComponent(it->to).c_str());
  }
  return kept;
}

size_t utf16Units(const std::string& utf8) {
  return pm::text::utf8ToWide(utf8).size();
}

bool hasForbiddenCharacter(const std::string& name) {
  for (char c : name) {
    // Where char is signed, the bytes of "é" (C3 A9) are negative and would pass for control
    // characters; the cast keeps UTF-8 names allowed.
    const unsigned char u = static_cast<unsigned char>(c);
    if (u < 0x20 || kForbiddenNameCharacters.find(c) != std::string_view::npos) return true;
  }
  return false;
}

// Inode numbers are unique only within one file system, so the device has to match too.
bool sameFile(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

} // namespace

void setRenameFollower(RenameFollower follower) {
  std::lock_guard<std::mutex> lock(renameFollowerMutex());
  renameFollowerSlot() = std::move(follower);
}

// Works in three stages: checks that touch nothing, then the moves of the photo and its companions
// with roll-back on failure, then the follow-up for caches, follower and aliases. Refusals come
// back as a code with a message.
RenameResult renameFile(const std::string& rawPath, const std::string& rawNewName) {
  const std::string path = pm::path::normalized(rawPath);
  const std::string oldName = pm::path::lastComponent(path);
  const std::string folder = pm::path::parent(path);

  const std::string name = trimFileNameSpace(rawNewName);
  if (name.empty()) return renameRefusal(kRenameEmptyName, pm::l10n::tr("The name cannot be empty."));
  if (hasForbiddenCharacter(name))
    return renameRefusal(kRenameNameNotAllowed,
                         pm::l10n::format("A file name cannot contain %s.", "\\ / : * ? \" < > |"));
  // The test of the first character relies on the empty name having been refused above.
  if (name == "." || name == ".." || name.front() == '.')
    return renameRefusal(kRenameNameNotAllowed, pm::l10n::format("A file name cannot contain %s.", "."));
  if (isReservedDeviceName(name))
    return renameRefusal(kRenameNameNotAllowed,
                         pm::l10n::format("“%s” is a name reserved by Windows.", name.c_str()));

  // The user's text is the name without extension, and the old extension is always added: "beach"
  // for "IMG_1.jpg" gives "beach.jpg", and "beach.jpg" would give "beach.jpg.jpg".
  const std::string extension = pm::path::extension(oldName);
  const std::string newFileName = extension.empty() ? name : name + "." + extension;
  if (utf16Units(newFileName) > kMaxNameUnits || newFileName.size() > kMaxNameBytes)
    return renameRefusal(kRenameNameTooLong, pm::l10n::tr("The name is too long."));
  if (newFileName == oldName)
    return renameRefusal(kRenameNameUnchanged, pm::l10n::tr("The name has not changed."));

  const std::string target = pm::path::join(folder, newFileName);
  struct stat sourceSt {};
  if (seam::statPath(path, sourceSt) != 0)
    return renameRefusal(kRenameFileGone, pm::l10n::format("“%s” is no longer there.", oldName.c_str()));
  auto systemFailure = [&](const std::string& who, int e) {
    return renameRefusal(kRenameSystemFailed, pm::l10n::format("“%s” could not be renamed: %s", who.c_str(),
                                                               lastErrorText(e).c_str()));
  };

  // An existing target is allowed only as the same file under a name that differs in case alone
  // (a case-insensitive file system).
  bool caseChangeOfSameFile = false;
  {
    struct stat targetSt {};
    // ENOENT is the answer hoped for here. Another error leaves open whether the name is free, so
    // it ends the rename.
    const int e = seam::statPath(target, targetSt);
    if (e == 0) {
      // Example: "img_1.jpg" to "IMG_1.jpg" on a disk that ignores case finds the photo itself
      // under the target. Both tests are needed, since two separate files can have names that
      // differ in case alone.
      if (!sameNameIgnoringCase(newFileName, oldName) || !sameFile(sourceSt, targetSt))
        return renameRefusal(kRenameNameTaken,
                             pm::l10n::format("“%s” already exists in this folder.", newFileName.c_str()));
      caseChangeOfSameFile = true;
    } else if (e != ENOENT) {
      return systemFailure(oldName, e);
    }
  }

  // The companions are listed before anything moves. A folder that cannot be listed stops the
  // rename: the photo must not leave its sidecars behind under the old name.
  std::vector<Companion> companions;
  if (int e = listCompanions(path, companions)) return systemFailure(oldName, e);
  const std::string oldBase = pm::xmp::sidecarBaseName(path);

  std::vector<RecordedMove> moves;
  {
    // The photo goes first. If this move fails nothing has changed yet, so there is nothing to
    // roll back.
    const int e =
        caseChangeOfSameFile ? seam::renameSameFile(path, target) : seam::moveNoReplace(path, target);
    if (e != 0) return systemFailure(oldName, e);
    moves.push_back({path, target, caseChangeOfSameFile});
  }

  // Repeated after a roll-back and at the end, because each of these points leaves the folder with
  // different names.
  pm::xmp::forgetFolderIndex(folder);
  const std::string newBase = pm::xmp::sidecarBaseName(target);
  const std::string newMask = pm::path::maskFilePath(target);
  RenamedFiles renamed;
  RenameResult result;
  // For failures after the photo has moved. It returns the failure it was given, not result, so
  // the counts gathered so far are dropped.
  auto rollBack = [&](RenameResult failure) {
    failure.message += undoRecordedMoves(moves);
    pm::xmp::forgetFolderIndex(folder);
    return failure;
  };
  for (const Companion& c : companions) {
    const std::string from = pm::path::join(folder, c.name);
    // With newBase "b", middle "-1" and extension "xmp" the companion becomes "b-1.xmp". A mask
    // takes the path computed for the target instead.
    const std::string to = c.mask ? newMask : pm::path::join(folder, newBase + c.middle + "." + c.extension);
    const std::string toName = pm::path::lastComponent(to);
    // A companion whose name stays the same would find itself at the destination and be counted as
    // moved.
    if (toName == c.name) continue;
    bool sameFileCase = false;
    struct stat toSt {};
    const int te = seam::statPath(to, toSt);
    if (te == 0) {
      struct stat fromSt {};
      // The same rule as for the photo. A companion that can no longer be examined is treated as a
      // conflict, since it cannot be shown to be the same file.
      if (!sameNameIgnoringCase(toName, c.name) || seam::statPath(from, fromSt) != 0 ||
          !sameFile(fromSt, toSt))
        return rollBack(renameRefusal(
            kRenameNameTaken, pm::l10n::format("“%s” already exists in this folder.", toName.c_str())));
      sameFileCase = true;
    } else if (te != ENOENT) {
      return rollBack(systemFailure(c.name, te));
    }
    const int e = sameFileCase ? seam::renameSameFile(from, to) : seam::moveNoReplace(from, to);
    if (e != 0) return rollBack(systemFailure(c.name, e));
    // Recorded only after success, so a roll-back touches only moves that took place. The old and
    // new lists grow together, and equal positions belong to the same companion.
    moves.push_back({from, to, sameFileCase});
    renamed.oldCompanions.push_back(from);
    renamed.newCompanions.push_back(to);
    ++result.sidecarsMoved;
  }

  // All files are in place from here on, and nothing below undoes a move.
  result.code = kRenamed;
  result.newPath = target;
  pm::xmp::forgetFolderIndex(folder);
  pm::xmp::forgetCachedMetadata(path);
  // The target path may have belonged to another file earlier, so its entry goes as well as the
  // old path's.
  pm::xmp::forgetCachedMetadata(target);
  // Copied under the lock and called after it is released; a follower that calls setRenameFollower
  // would otherwise block on the mutex its own thread holds.
  RenameFollower follower;
  {
    std::lock_guard<std::mutex> lock(renameFollowerMutex());
    follower = renameFollowerSlot();
  }
  renamed.oldPath = path;
  renamed.newPath = target;
  renamed.oldSidecarBase = oldBase;
  renamed.newSidecarBase = newBase;
  if (follower) follower(renamed);
  // The number of aliases is only reported; it does not change the result code.
  result.aliasesRepointed = repointAliases(folder, oldName, newFileName);
  pm::log::write("app", "RENAME: " + oldName + " -> " + newFileName +
                            " (sidecars: " + std::to_string(result.sidecarsMoved) +
                            ", aliases: " + std::to_string(result.aliasesRepointed) + ")");
  return result;
}

} // namespace pm::browser::fileops
