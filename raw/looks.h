// SPDX-License-Identifier: GPL-3.0-or-later
// Look presets: XMP preset files whose preset type is "Look", found in the look folders, and
// the look file a look name stands for on a camera. A preset's properties are read through the
// one XMP scanner (xmp/xmp_text.h), by namespace, whatever prefix the file declares.
//
// Every function may run on any thread. The looks mutex guards lookFolders and the presets list;
// scanning and file reading run without it. Nothing logs or reports errors: what cannot be read
// is left out.
#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::looks {

struct LookPreset {
  std::string path;              // the preset file's full path
  std::string name;              // crs:Name, or the file's stem
  std::string group;             // the name of the folder holding the file
  std::string cameraRestriction; // decoded crs:CameraModelRestriction; empty: every camera
};

// The folders that hold look presets. Empty at start and filled by nothing in the program (looks
// are off); read once, under lookFoldersMutex(), by the first presets() call.
extern std::vector<std::string> lookFolders;
// The looks mutex: hold it to change lookFolders.
std::mutex& lookFoldersMutex();

// The preset a file holds, when it is a look whose named tables are present.
std::optional<LookPreset> readPreset(const std::string& path);

// The look presets of the folders (not recursive), folders in order, entries as listed.
std::vector<LookPreset> scanFolders(const std::vector<std::string>& folders);

// A copy of the presets list, computed from lookFolders on first use and kept for the process.
std::vector<LookPreset> presets();

// The presets that suit a camera: the unrestricted ones and those restricted to it.
std::vector<LookPreset> presetsForCamera(std::string_view cameraKey);

// The preset file of a look name on a camera: a preset restricted to the camera wins over an
// unrestricted one of the same name; "" when none.
std::string pathForName(std::string_view lookName, std::string_view cameraKey);

} // namespace pm::looks
