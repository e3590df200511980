// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW editor's history versions and its develop operations on several photos, as the grid's
// commands use them. The base object is the stand-in: it lists no version, writes nothing, logs
// "stand-in: " and the name of each call (category "app", once per name) and answers the failure
// value. The editor installs its own object once, at start-up. UI thread.
#pragma once

#include <string>
#include <vector>

namespace pm::editor {

// One saved version of a photo's develop: the version file's full path, and the time it was
// saved as local time ("%Y-%m-%d %H:%M"), or the file name when that cannot be read.
struct HistoryVersion {
  std::string key;
  std::string label;
};

// What applyDevelopFromSidecarFile answers for a file without develop settings.
constexpr int kNoDevelopInFile = -2;

class EditorHistoryBase {
public:
  virtual ~EditorHistoryBase() = default;
  virtual std::vector<HistoryVersion> historyVersions(const std::string& photo);
  // Writes the version's develop back to the photo as an undoable step; false when it could not.
  virtual bool revertToVersion(const std::string& photo, const std::string& key);
  // Writes a version file's develop into the photo's sidecar; false when it could not.
  virtual bool writeHistoryVersionOnto(const std::string& versionFile, const std::string& photo);
  // Moves a renamed photo's history folder along.
  virtual void followHistoryRename(const std::string& oldPath, const std::string& newPath);
  // The develop of a sidecar file onto the photos: kNoDevelopInFile when the file is not text or
  // has no develop, above 0 when photos were written, else nothing was written.
  virtual int applyDevelopFromSidecarFile(const std::string& sidecar, const std::vector<std::string>& photos);
  // Resets the photos' develop as one undo step; how many were reset.
  virtual int resetDevelopOf(const std::vector<std::string>& photos);
};

// The installed object, else the stand-in.
EditorHistoryBase& editorHistory();
// Installing replaces the stand-in (or an earlier object); null restores the stand-in.
void installEditorHistory(EditorHistoryBase* service);

std::vector<HistoryVersion> historyVersions(const std::string& photo);
bool revertToVersion(const std::string& photo, const std::string& key);
bool writeHistoryVersionOnto(const std::string& versionFile, const std::string& photo);
void followHistoryRename(const std::string& oldPath, const std::string& newPath);
int applyDevelopFromSidecarFile(const std::string& sidecar, const std::vector<std::string>& photos);
int resetDevelopOf(const std::vector<std::string>& photos);

} // namespace pm::editor
