// SPDX-License-Identifier: GPL-3.0-or-later
// Rewriting the develop of several photos at once from the browser: a dropped sidecar's
// develop, a preset, the copied develop (whole or chosen families) and the reset, each batch
// one browser undo step. Synchronous, on the UI thread, one photo after another.
#pragma once

#include "editor/paste_families.h"
#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::editor {

// (current develop, source develop) → the photo's new develop.
using DevelopTransform = std::function<ns::Dict(const ns::Dict& current, const ns::Dict& source)>;

// The develop of a photo without a sidecar.
ns::Dict defaultDevelop();
DevelopTransform wholePasteTransform();
DevelopTransform pasteSpecialTransform(FamilyChoice choice);
// The defaults pasted whole, then the lens keys, "cr.negative" and the red, green and blue
// tone curves removed.
DevelopTransform resetTransform();

// Runs write for every photo, several at a time, each on one thread under the calling thread's
// undo capture; the answers (empty: written, else the error text) in the photos' order. The
// sidecar's own lock keeps each photo's read-to-replace whole.
std::vector<std::string>
writeEachBesideTheOthers(const std::vector<const std::string*>& photos,
                         const std::function<std::string(const std::string&)>& write);
// The per-photo step over the paths: photos the editor could not open and read-only ones are
// skipped uncounted; a failed write logs a "DEVELOP: " line and is not counted.
void rewriteDevelopOf(const std::vector<std::string>& photos, const ns::Dict& source,
                      const DevelopTransform& transform, int& count);
// The same inside one undo capture under the name (without one when the browser gives none).
int rewriteDevelopWithUndo(const std::vector<std::string>& photos, const ns::Dict& source,
                           const std::string& undoName, const DevelopTransform& transform);

namespace detail {
// The preset operations of the main window's menu (the shell's Presets service forwards them).
int applyPresetOnto(uint64_t index, const std::vector<std::string>& photos);
std::vector<std::string> presetNames();
std::vector<std::string> presetThumbnailPaths();
// Could the editor open this path: not empty, not media or a vector document, not on a
// disconnected disk.
bool editorCouldOpen(const std::string& path);
// The copied develop onto the photos: 0 with an empty clipboard or no photos, -1 when the user
// declined the confirmation, else how many were written.
int pasteDevelopOnto(const std::vector<std::string>& photos);
// Chosen families of the copied develop: -1 for an empty clipboard (told) or a cancelled dialog.
int pasteSpecialOnto(const std::vector<std::string>& photos);
// kNoDevelopInFile for an unreadable file or one without develop settings.
int applyDevelopFromSidecarFile(const std::string& sidecar, const std::vector<std::string>& photos);
int resetDevelopOf(const std::vector<std::string>& photos);
} // namespace detail

namespace mcp {
// The assistant's paste, asking nothing: -1 with an empty clipboard, -2 (the id in *error) for an
// unknown family id; no ids paste the whole develop.
int paste(const std::vector<std::string>& photos, const std::vector<std::string>& familyIds,
          std::string* error);
} // namespace mcp

} // namespace pm::editor
