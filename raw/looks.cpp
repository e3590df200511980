// SPDX-License-Identifier: GPL-3.0-or-later
// Look presets: reading XMP look files, scanning the look folders, picking a look's file.
#include "raw/looks.h"

#include "foundation/input_file.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "raw/camera_profile_catalog.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/xmp_text.h"

#include <cctype>
#include <cstdint>

namespace pm::looks {

std::vector<std::string> lookFolders;

namespace looks_detail {

// A look file holds a few tables of a few hundred kilobytes at most; anything past this is no
// preset, and the cap keeps a huge file behind a preset's name from being read whole.
constexpr uint64_t kMaxPresetBytes = 64ull * 1024 * 1024;

struct PresetsState {
  std::mutex mutex;
  bool computed = false;
  std::vector<LookPreset> list;
};

PresetsState& state() {
  static PresetsState* const s = new PresetsState(); // lives to process exit
  return *s;
}

std::string lowerAscii(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

} // namespace looks_detail

std::mutex& lookFoldersMutex() {
  return looks_detail::state().mutex;
}

std::optional<LookPreset> readPreset(const std::string& path) {
  std::string text;
  if (!pm::readInputFile(path, text, nullptr, looks_detail::kMaxPresetBytes)) return std::nullopt;
  // The develop-settings properties by namespace, whatever prefix the file binds to it.
  const pm::xmp::XmpScan scan = pm::xmp::scanXmpText(text);
  const auto value = [&](std::string_view name) -> std::optional<std::string> {
    std::string out;
    if (!pm::xmp::JWXMPReadProperty(scan, pm::xmp::ns::kDevelopSettings, name, out)) return std::nullopt;
    return out;
  };
  if (value("PresetType") != "Look") return std::nullopt;
  // A look applies a table, a grey conversion or a master curve; a table it names must be there.
  bool applies =
      value("ConvertToGrayscale") == "True" ||
      pm::xmp::findXmpProperty(text, scan.tags, pm::xmp::ns::kDevelopSettings, "ToneCurvePV2012").found;
  for (const char* table : {"LookTable", "RGBTable"}) {
    const auto id = value(table);
    if (!id || id->empty()) continue;
    if (!value("Table_" + *id)) return std::nullopt;
    applies = true;
  }
  if (!applies) return std::nullopt;
  LookPreset preset;
  preset.path = path;
  const pm::xmp::XmpListItems names =
      pm::xmp::readXmpListProperty(scan, pm::xmp::ns::kDevelopSettings, "Name", 1);
  if (!names.items.empty()) preset.name = pm::text::trimWhitespace(names.items.front());
  if (preset.name.empty()) preset.name = pm::path::stem(path);
  preset.group = pm::path::lastComponent(pm::path::parent(path));
  if (auto restriction = value("CameraModelRestriction")) preset.cameraRestriction = std::move(*restriction);
  return preset;
}

std::vector<LookPreset> scanFolders(const std::vector<std::string>& folders) {
  std::vector<LookPreset> found;
  std::vector<std::string> names;
  for (const std::string& folder : folders) {
    pm::xmp::listFileNames(folder, names); // hidden names are never listed
    for (const std::string& name : names) {
      if (pm::path::lowercaseExtension(name) != "xmp") continue;
      if (auto preset = readPreset(pm::path::join(folder, name))) found.push_back(std::move(*preset));
    }
  }
  return found;
}

std::vector<LookPreset> presets() {
  auto& s = looks_detail::state();
  std::vector<std::string> folders;
  {
    std::lock_guard lock(s.mutex);
    if (s.computed) return s.list;
    folders = lookFolders;
  }
  std::vector<LookPreset> scanned = scanFolders(folders);
  std::lock_guard lock(s.mutex);
  if (!s.computed) {
    s.list = std::move(scanned); // the first list stored wins
    s.computed = true;
  }
  return s.list;
}

std::vector<LookPreset> presetsForCamera(std::string_view cameraKey) {
  const std::string key = pm::raw::normalizeCameraName(cameraKey);
  std::vector<LookPreset> out;
  for (auto& preset : presets()) {
    if (preset.cameraRestriction.empty() ||
        (!key.empty() && pm::raw::normalizeCameraName(preset.cameraRestriction) == key))
      out.push_back(std::move(preset));
  }
  return out;
}

std::string pathForName(std::string_view lookName, std::string_view cameraKey) {
  const std::string wanted = looks_detail::lowerAscii(pm::xmp::decodeXmlEntities(lookName));
  std::string lastMatch;
  for (const auto& preset : presetsForCamera(cameraKey)) {
    if (looks_detail::lowerAscii(preset.name) != wanted) continue;
    if (!preset.cameraRestriction.empty()) return preset.path;
    lastMatch = preset.path;
  }
  return lastMatch;
}

} // namespace pm::looks
