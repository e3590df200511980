// SPDX-License-Identifier: GPL-3.0-or-later
// Moves to the Trash (GLib's g_file_trash) and our own restore from the Trash's info records.
//
// After GLib moved a file we find its entry by the (st_dev, st_ino) noted before the move: the
// entry is in the home Trash when the file shares its device, else in the mount's ".Trash/<uid>"
// or ".Trash-<uid>". The item's location is the entry's ".trashinfo".
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_seam.h"

#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

#include <glib.h>
#include <string_view>
#include <unistd.h>

namespace pm::browser::fileops {

namespace {

constexpr std::string_view kTrashInfoSuffix = ".trashinfo";

// The Trash folders where an entry of a file on device dev can be, most likely first.
std::vector<std::string> trashFoldersForDevice(const std::string& path, dev_t dev) {
  std::vector<std::string> folders;
  const std::string home = pm::path::join(g_get_user_data_dir(), "Trash");
  struct stat st {};
  if (seam::statPath(home, st) == 0 || seam::statPath(g_get_user_data_dir(), st) == 0) {
    if (st.st_dev == dev) folders.push_back(home);
  }
  // The top of the file's mount: the highest folder on the same device.
  std::string top = pm::path::parent(path);
  for (;;) {
    std::string up = pm::path::parent(top);
    if (up.empty() || up == top) break;
    struct stat upSt {};
    if (seam::statPath(up, upSt) != 0 || upSt.st_dev != dev) break;
    top = up;
  }
  const std::string uid = std::to_string(::getuid());
  folders.push_back(pm::path::join(pm::path::join(top, ".Trash"), uid));
  folders.push_back(pm::path::join(top, ".Trash-" + uid));
  return folders;
}

// The ".trashinfo" of the entry that is the file (dev, ino), or empty.
std::string findTrashEntry(const std::string& path, const struct stat& before) {
  const std::string name = pm::path::lastComponent(path);
  for (const std::string& trash : trashFoldersForDevice(path, before.st_dev)) {
    const std::string files = pm::path::join(trash, "files");
    std::string entryName;
    struct stat st {};
    if (seam::statPath(pm::path::join(files, name), st) == 0 && st.st_dev == before.st_dev &&
        st.st_ino == before.st_ino) {
      entryName = name;
    } else {
      // GLib gave the entry another name (a file of that name was in the Trash already).
      std::vector<seam::Entry> entries;
      seam::listFolder(files, entries);
      for (const seam::Entry& e : entries) {
        if (e.st.st_dev == before.st_dev && e.st.st_ino == before.st_ino) {
          entryName = e.name;
          break;
        }
      }
    }
    if (entryName.empty()) continue;
    const std::string info =
        pm::path::join(pm::path::join(trash, "info"), entryName + std::string(kTrashInfoSuffix));
    if (seam::statPath(info, st) == 0) return info;
  }
  return {};
}

} // namespace

RecycleOutcome moveToRecycleBin(const std::vector<std::string>& paths) {
  RecycleOutcome outcome;
  if (paths.empty()) {
    outcome.succeeded = true;
    return outcome;
  }
  std::string refusedName, goneName, firstError, unfinished;
  size_t accepted = 0;
  std::vector<std::string> normalized;
  for (const std::string& raw : paths) {
    const std::string path = pm::path::normalized(raw);
    normalized.push_back(path);
    struct stat before {};
    if (seam::statPath(path, before) != 0) {
      if (goneName.empty()) goneName = pm::path::lastComponent(path);
      continue;
    }
    ++accepted;
    std::string message;
    const int e = seam::trashPath(path, message);
    if (e == ENOTSUP) {
      // No Trash for this file: it stays, and so do the ones after it.
      refusedName = pm::path::lastComponent(path);
      break;
    }
    if (e != 0) {
      firstError = path + " (" + message + ")";
      break;
    }
    RecycledItem item{path, findTrashEntry(path, before)};
    if (item.location.empty()) pm::log::write("app", "trash: the Trash entry of " + path + " was not found");
    outcome.items.push_back(std::move(item));
  }
  bool allGone = true;
  for (const std::string& path : normalized) {
    if (pm::browser::fileExists(path)) {
      allGone = false;
      if (unfinished.empty()) unfinished = pm::path::lastComponent(path);
    }
  }
  outcome.succeeded = accepted == paths.size() && refusedName.empty() && firstError.empty() && allGone &&
                      outcome.items.size() >= paths.size();
  if (outcome.succeeded) return outcome;
  if (!refusedName.empty()) {
    outcome.message =
        pm::l10n::format("The system cannot move “%s” to the Trash (this drive has no Trash, or the "
                         "item is too large for it). Nothing was deleted.",
                         refusedName.c_str());
  } else if (!goneName.empty()) {
    outcome.message = pm::l10n::format("“%s” is no longer there.", goneName.c_str());
  } else if (!firstError.empty()) {
    outcome.message = pm::l10n::format("The system refused to move %s to the Trash.", firstError.c_str());
  } else {
    const std::string reason =
        unfinished.empty() ? "nothing was moved" : unfinished + " is still in its folder";
    outcome.message = pm::l10n::format("The move to the Trash did not complete (%s).", reason.c_str());
  }
  return outcome;
}

bool restoreFromRecycleBin(const RecycledItem& item, std::string& error) {
  error.clear();
  if (item.location.empty()) {
    error = "the system did not say where the item went in the Trash";
    return false;
  }
  if (pm::browser::fileExists(item.path)) {
    error = "something is already at " + item.path;
    return false;
  }
  const std::string infoName = pm::path::lastComponent(item.location);
  if (infoName.size() <= kTrashInfoSuffix.size() || !infoName.ends_with(kTrashInfoSuffix)) {
    error = "the item is no longer in the Trash";
    return false;
  }
  const std::string trash = pm::path::parent(pm::path::parent(item.location));
  const std::string entry = pm::path::join(pm::path::join(trash, "files"),
                                           infoName.substr(0, infoName.size() - kTrashInfoSuffix.size()));
  if (!pm::browser::fileExists(entry)) {
    error = "the item is no longer in the Trash";
    return false;
  }
  if (int e = seam::moveNoReplace(entry, item.path)) {
    if (e == EEXIST) {
      error = "something is already at " + item.path;
    } else {
      error = "the Trash did not put the item back (" + lastErrorText(e) + ")";
    }
    pm::log::write("app",
                   "trash: " + entry + " could not be put back at " + item.path + ": " + lastErrorText(e));
    return false;
  }
  // The file is back; a record left behind only lists a gone entry.
  if (int e = seam::unlinkPath(item.location))
    pm::log::write("app",
                   "trash: the record " + item.location + " could not be removed: " + lastErrorText(e));
  return true;
}

} // namespace pm::browser::fileops
