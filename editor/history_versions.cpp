// SPDX-License-Identifier: GPL-3.0-or-later
// Recording, listing, reverting and moving history versions of photos' develops.
#include "editor/history_versions.h"

#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <stdio.h>
#include <sys/stat.h>

namespace pm::editor {

namespace {

// Keeps saved develops as JSON files, one folder per photo, and writes them back into sidecars on
// request. Nothing is held in memory: each call works out the photo's folder anew, from the
// sidecar's asset identifier or else from a hash of the path. File names are zero-padded hex
// milliseconds, so sorting by name is sorting by time; recording relies on that to drop the oldest
// files, and listing relies on it to show the newest first. Reverting reads its target, makes sure
// the current develop is itself a version, then writes the sidecar and only then announces the
// change.
bool historyIsJsonName(const std::string& name) {
  return pm::path::lowercaseExtension(name) == "json";
}

// The flag keeps a folder that could not be listed apart from one that holds no versions; callers
// prune or list only when it is set.
std::vector<std::string> historyJsonNames(const std::string& folder, bool* listed) {
  std::vector<std::string> names;
  *listed = pm::xmp::listFileNames(folder, names);
  std::vector<std::string> kept;
  for (std::string& name : names)
    if (historyIsJsonName(name)) kept.push_back(std::move(name));
  return kept;
}

// "Taken" is anything but a clear "not found"; an unreadable status counts as free.
bool historyNameTaken(const std::string& path) {
  // lstat looks at the link itself, so even a dangling symbolic link makes the name taken.
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

// Numbers by value: a version's numbers come back as doubles, a sidecar's "cr.ofxOn" as an integer.
bool historyDevelopsEqual(const ns::Dict& a, const ns::Dict& b) {
  return developsEqual(a, b);
}

} // namespace

std::string historyRoot() {
  return pm::folders::roamingData("EditHistory");
}

std::string historyKey(const std::string& photoPath) {
  uint64_t value = 0x14650fb0739d0383ull;
  // Going through the path key gives every spelling with the same key the same folder. The bytes
  // must be unsigned: a sign-extended byte above 0x7F would also flip the upper bits of the value.
  for (unsigned char byte : pm::path::key(photoPath)) {
    value ^= byte;
    value *= 0x100000001b3ull;
  }
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

std::string historyFolderName(const std::string& photoPath) {
  if (const std::optional<std::string> sidecar = pm::xmp::findSidecar(photoPath)) {
    // A manager of its own: the shared cache may hold a record from before the sidecar moved.
    auto manager = std::make_shared<pm::xmp::XMPSidecarManager>();
    if (const auto record = manager->metadataOfSidecar(*sidecar); record && record->assetID) {
      std::string id = *record->assetID;
      // An empty identifier is refused, since it could not name a folder of the photo's own.
      bool valid = !id.empty();
      for (char& c : id) {
        // Upper-casing comes before the test, so "ab-1" and "AB-1" share a folder. One other
        // character, such as "/" or ".", rejects the whole identifier and the path hash is used
        // instead.
        if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
        valid = valid && ok;
      }
      if (valid) return id;
    }
  }
  return historyKey(photoPath);
}

std::string historyFolder(const std::string& photoPath) {
  return pm::path::join(historyRoot(), historyFolderName(photoPath));
}

bool recordHistoryVersion(const std::string& photoPath, const ns::Dict& develop) {
  const std::string folder = historyFolder(photoPath);
  // The error is not looked at here: if the folder is missing, the write below fails and the
  // function returns false.
  std::error_code ignored;
  std::filesystem::create_directories(folder, ignored);

  const double now = detail::developClockNow();
  uint64_t number = static_cast<uint64_t>(now * 1000.0);
  std::string path;
  for (;; ++number) {
    char name[32];
    // The padding to 16 digits is what makes name order equal time order. 1700000000000 ms becomes
    // "0000018bcfe56800.json"; if that name is taken, the loop tries "0000018bcfe56801.json".
    std::snprintf(name, sizeof name, "%016" PRIx64 ".json", number);
    path = pm::path::join(folder, name);
    if (!historyNameTaken(path)) break;
  }

  vxjson::JsonValue developValue;
  // The develop is turned into text and parsed again so that it nests as an object, the only kind
  // readHistoryVersion accepts.
  vxjson::parse(developToJSON(develop), &developValue);
  vxjson::JsonValue root = vxjson::JsonValue::object();
  root.set("develop", developValue);
  root.set("savedAt", vxjson::JsonValue::makeString(pm::time::isoStringWithMillis(now)));
  // Atomic, so that a failed write leaves no broken version to be listed and kept.
  if (!pm::atomicWriteFile(path, vxjson::serialize(root, true))) return false;

  bool listed = false;
  std::vector<std::string> names = historyJsonNames(folder, &listed);
  if (listed) {
    std::sort(names.begin(), names.end());
    // The names run from oldest to newest and include the file just written. With 22 names,
    // indexes 0 and 1 are removed. Adding on the left avoids the unsigned wrap-around that size()
    // - 20 would give for a short list.
    for (size_t i = 0; i + kHistoryVersionsKept < names.size(); ++i)
      std::filesystem::remove(pm::path::join(folder, names[i]), ignored);
  }
  pm::log::write("app", "HISTORY: version recorded for " + pm::path::lastComponent(photoPath));
  return true;
}

std::optional<ns::Dict> readHistoryVersion(const std::string& versionPath) {
  const std::optional<std::string> text = pm::xmp::readUtf8File(versionPath);
  if (!text) return std::nullopt;
  vxjson::JsonValue root;
  if (!vxjson::parse(*text, &root) || root.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  const vxjson::JsonValue* develop = root.find("develop");
  if (!develop || develop->kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  // developFromJSON takes text, so the nested object is serialized once more.
  return developFromJSON(vxjson::serialize(*develop, true));
}

namespace detail {

std::vector<HistoryVersion> historyVersions(const std::string& photoPath) {
  const std::string folder = historyFolder(photoPath);
  bool listed = false;
  std::vector<std::string> names = historyJsonNames(folder, &listed);
  std::vector<HistoryVersion> versions;
  if (!listed) return versions;
  std::sort(names.begin(), names.end(), std::greater<>());
  for (const std::string& name : names) {
    // Cuts off ".json", five characters, which the extension filter has ensured.
    const std::string stem = name.substr(0, name.size() - 5);
    const uint64_t number = std::strtoull(stem.c_str(), nullptr, 16);
    const std::time_t seconds = static_cast<std::time_t>(number / 1000);
    // The file name stays as the label when the time cannot be converted or formatted.
    std::string label = name;
    std::tm local{};
    char buffer[64];
    if (::localtime_r(&seconds, &local) && std::strftime(buffer, sizeof buffer, "%Y-%m-%d %H:%M", &local) > 0)
      label = buffer;
    versions.push_back(HistoryVersion{pm::path::join(folder, name), label});
  }
  return versions;
}

bool revertToVersion(const std::string& photoPath, const HistoryVersion& version) {
  if (pm::editor::isOpen() && pm::path::key(pm::editor::openPath()) == pm::path::key(photoPath)) return false;
  // Read before anything is recorded: with 20 versions present, recording the current develop
  // deletes the oldest file, which may be the very one being reverted to.
  const std::optional<ns::Dict> target = readHistoryVersion(version.key);
  if (!target) return false;
  if (pm::xmp::isInReadOnlySharedFolder(photoPath)) return false;

  const ns::Dict current = developFromSidecar(readDevelopText(photoPath), photoPath);
  // Nothing would change, so this succeeds without a new version, an undo step or a change notice.
  if (historyDevelopsEqual(current, *target)) return true;

  bool kept = false;
  // Looks for the current develop among the versions, so that going back and forth between two
  // versions does not fill the folder with duplicates.
  for (const HistoryVersion& other : historyVersions(photoPath)) {
    const std::optional<ns::Dict> develop = readHistoryVersion(other.key);
    if (develop && historyDevelopsEqual(*develop, current)) {
      kept = true;
      break;
    }
  }
  if (!kept) recordHistoryVersion(photoPath, current);

  std::string error;
  {
    const std::shared_ptr<pm::xmp::SidecarUndoTransaction> capture =
        pm::xmp::beginUndoTransaction(pm::l10n::tr(std::string("Revert to Version")));
    // Without a transaction the write still happens, only with no undo step. Otherwise the
    // thread's former capture is put back before the commit, so that later writes do not land in
    // this step.
    pm::xmp::SidecarUndoTransaction* previous =
        capture ? pm::xmp::setThreadUndoCapture(capture.get()) : nullptr;
    pm::xmp::captureBeforeWrite(photoPath);
    error = writeDevelopToSidecar(photoPath, *target);
    if (capture) {
      pm::xmp::restoreThreadUndoCapture(previous);
      capture->commit();
    }
  }
  if (!error.empty()) {
    pm::log::write("app",
                   "HISTORY: revert of " + pm::path::lastComponent(photoPath) + " not written: " + error);
    return false;
  }
  developChanged(photoPath);
  return true;
}

bool applyVersionToPhoto(const std::string& versionPath, const std::string& photoPath) {
  const std::optional<ns::Dict> develop = readHistoryVersion(versionPath);
  if (!develop) return false;
  if (pm::xmp::isInReadOnlySharedFolder(photoPath)) return false;
  if (const std::string error = writeDevelopToSidecar(photoPath, *develop); !error.empty()) {
    pm::log::write("app",
                   "HISTORY: new version " + pm::path::lastComponent(photoPath) + " not written: " + error);
    return false;
  }
  // Recorded only once the sidecar is written, so a failed write adds no version.
  recordHistoryVersion(photoPath, *develop);
  developChanged(photoPath);
  return true;
}

void followHistoryRename(const std::string& oldPath, const std::string& newPath) {
  // Only a folder named by path hash has to follow a rename; one named by asset identifier does
  // not depend on the path. The target may be an identifier folder if the new photo's sidecar
  // carries one.
  const std::string oldFolder = pm::path::join(historyRoot(), historyKey(oldPath));
  const std::string newFolder = historyFolder(newPath);
  if (pm::path::samePath(oldFolder, newFolder)) return;
  if (!pm::path::isDirectory(oldFolder)) return;
  const std::string alreadyLine = "HISTORY: " + pm::path::lastComponent(newPath) +
                                  " already has a history — the one of " + pm::path::lastComponent(oldPath) +
                                  " stays where it was";
  if (pm::path::exists(newFolder)) {
    pm::log::write("app", alreadyLine);
    return;
  }
  // No replacing: a history that appeared meanwhile under the new name is kept as it is.
  if (::renameat2(AT_FDCWD, oldFolder.c_str(), AT_FDCWD, newFolder.c_str(), RENAME_NOREPLACE) != 0) {
    if (errno == EEXIST || errno == ENOTEMPTY)
      pm::log::write("app", alreadyLine);
    else
      pm::log::write("app", "HISTORY: could not follow the rename of " + pm::path::lastComponent(oldPath));
  }
}

} // namespace detail

} // namespace pm::editor
