// SPDX-License-Identifier: GPL-3.0-or-later
// The develop presets as the assistant's presets tool uses them: found by name, path or file
// name, applied onto photos as one browser undo step, saved from a photo, deleted. UI thread.
#pragma once

#include "editor/preset_library.h"

#include <optional>
#include <string>
#include <vector>

namespace pm::editor::mcp {

// The presets on disk, newest first.
std::vector<PresetInfo> listPresets();
// The first preset whose name matches in any letter case, whose path is the text's, or whose file
// name is the text exactly.
std::optional<PresetInfo> findPreset(const std::string& text);
// The photos written, or -1 with the error (nothing written).
int applyPreset(const std::string& nameOrPath, const std::vector<std::string>& paths, std::string& error);
// The develop of `from` (the open editor's when open there) saved as the preset `name`.
bool savePreset(const std::string& name, const std::string& from, bool replace, std::string& file,
                std::string& error);
bool deletePreset(const std::string& nameOrPath, std::string& error);

} // namespace pm::editor::mcp
