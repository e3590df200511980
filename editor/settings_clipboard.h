// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW settings clipboard: the develop copied from one photo, pasted onto the open photo or
// written into the sidecars of many photos at once. UI thread only.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::editor {

struct SettingsClipboard {
  bool full = false; // settings were copied since the program started; never cleared again
  ns::Dict develop;
  std::string source; // file name of the photo the settings came from
};

// The process-wide clipboard, made on first use.
SettingsClipboard& settingsClipboard();

// Copies a photo's develop from its sidecar into the clipboard; false (clipboard unchanged) for a
// path the editor would refuse.
bool copySettingsFromFile(const std::string& path);

// (the photo's develop, the clipboard's develop) → the develop to write.
using PasteMerge = std::function<ns::Dict(const ns::Dict& photo, const ns::Dict& clipboard)>;
// Writes the clipboard onto the photos' sidecars as one sidecar undo step; answers how many were
// written. Photos the editor refuses and read-only ones are skipped silently; a failed write is
// logged and skipped.
int32_t pasteSettingsOnto(const std::vector<std::string>& paths, const PasteMerge& merge);

// The photos of the browser's current item list, in its order (no folders, videos, audio or
// vector documents); empty while the browser is not running.
std::vector<std::string> browserPhotoPaths();

} // namespace pm::editor
