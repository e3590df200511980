// SPDX-License-Identifier: GPL-3.0-or-later
// The preset library: one small JSON file per preset in the presets folder, its two caches,
// thumbnails beside the files, and the preset preferences. UI thread only; the caches carry no
// lock.
#pragma once

#include "foundation/compat/ns_any.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

struct PresetInfo {
  std::string name;
  std::string path;
  std::string fileName;
  double modified = 0; // whole seconds since 1601-01-01 UTC, 0 when unknown
};

// Creates the folder when missing.
std::string presetsFolder();
// Newest first; served from the list cache while it is valid. A file of the folder that is not a
// preset is left out, with one "app" log line naming it and why ("PRESET: NAME not listed: ...").
std::vector<PresetInfo> listPresets();
// A preset file holds one develop: a few kilobytes. A larger file is refused unread.
inline constexpr uint64_t kMaxPresetFileBytes = 1u << 20;

// The develop of a preset file, or none with refusal (when given) saying why: "it cannot be read
// (...)", "it is larger than a preset (N bytes, at most 1048576)" and the refusals of
// parsePresetText.
std::optional<ns::Dict> readPresetFile(const std::string& path, std::string* name = nullptr,
                                       std::string* refusal = nullptr);
// The same reading of a preset file's text (UTF-8, an optional byte-order mark, an object with a
// "name" text and a "develop" object); refusal: "it is not UTF-8 text", "it is not JSON (REASON
// (offset N))", "it has no \"name\" text and \"develop\" object".
std::optional<ns::Dict> parsePresetText(std::string_view text, std::string* name = nullptr,
                                        std::string* refusal = nullptr);
// Writes the develop's transferable keys under the name (reusing the file of a preset of the
// same name in any letter case); the path written, or "" on failure (the old file stays).
std::string writePresetFile(const std::string& name, const ns::Dict& develop);
// Only files directly in the presets folder; true when the file was removed.
bool deletePresetFile(const std::string& path);
std::string presetFileStem(const std::string& name);
std::string presetThumbnailPath(const std::string& presetPath);
// Through the develop cache.
std::optional<ns::Dict> presetDevelop(const std::string& path);
std::optional<PresetInfo> findPresetNamed(const std::string& name);
std::optional<PresetInfo> findPresetAt(const std::string& path);
// "A preset named “%s” already exists." / "Replace it?"; true when the user chose "Replace".
bool confirmReplacePreset(const std::string& name);
double presetAmount();
bool isPresetSectionOpen(const std::string& sectionId);
std::vector<std::string> readStringListPref(const std::string& key);
void writeStringListPref(const std::string& key, const std::vector<std::string>& values);
// The recent list after using a preset file: moved to the front, cut back to 5 from 6 or more.
void noteRecentPreset(const std::string& fileName);
void toggleFavoritePreset(const std::string& fileName);

namespace detail {
// Tests: both caches emptied (the list cache made invalid).
void forgetPresetCaches();
} // namespace detail

} // namespace pm::editor
