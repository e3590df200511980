// SPDX-License-Identifier: GPL-3.0-or-later
// History versions of a photo's develop: one small JSON file per saved state in a folder of the
// photo's own under "EditHistory", at most 20 kept. Synchronous file work, UI thread.
#pragma once

#include "browser/controllers/editor_history.h"
#include "foundation/compat/ns_any.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::editor {

// How many versions a photo's folder keeps after each recording.
inline constexpr size_t kHistoryVersionsKept = 20;

std::string historyRoot();
// FNV-1a (64 bits, the program's own start value) of the photo's path key, 16 hex digits.
std::string historyKey(const std::string& photoPath);
// The sidecar's own asset identifier upper-cased when it is made of letters, digits and "-",
// else historyKey.
std::string historyFolderName(const std::string& photoPath);
std::string historyFolder(const std::string& photoPath);
// Writes the develop as a new version (under the next free millisecond name) and prunes the
// folder to the newest 20; false when the file could not be written (nothing is left then).
bool recordHistoryVersion(const std::string& photoPath, const ns::Dict& develop);
// The develop of a version file; none when it is unreadable or carries no "develop" object.
std::optional<ns::Dict> readHistoryVersion(const std::string& versionPath);

namespace detail {
// The versions newest first (HistoryVersion::key is the version file's path).
std::vector<HistoryVersion> historyVersions(const std::string& photoPath);
// The version's develop back into the photo's sidecar as one undo step; false when the photo
// is open in the editor, the version is unusable, the photo read-only or the write failed.
bool revertToVersion(const std::string& photoPath, const HistoryVersion& version);
// A version's develop written onto another photo (a new copy), then recorded there.
bool applyVersionToPhoto(const std::string& versionPath, const std::string& photoPath);
// Moves the old path's path-keyed history folder to the new photo's folder name.
void followHistoryRename(const std::string& oldPath, const std::string& newPath);
} // namespace detail

} // namespace pm::editor
