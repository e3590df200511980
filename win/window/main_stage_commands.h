// SPDX-License-Identifier: GPL-3.0-or-later
// The menu commands the main stage answers (sorting, navigation, favourites, undo, RAW settings,
// export, labels, rotation, sidecar data) and the "Apply Preset" submenu. UI thread only.
#pragma once

#include "win/shell/command_state.h"
#include "win/shell/shell.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pm::stage {

// Whether the id is one of the commands the main stage answers.
bool claimsCommand(const std::string& id);
// Fills the state of a claimed command; false (state untouched) for any other id.
bool commandState(const std::string& id, pm::app::CommandState& state);
// Runs a claimed command; true also when it was disabled and nothing happened.
bool performCommand(const std::string& id);

// The items of the "dyn:presets" submenu; tags count the presets from 1.
std::vector<pm::app::MenuItem> presetMenuItems();
// Applies the preset chosen in that submenu to the selected photos.
void applyPresetByTag(int32_t tag);

// The sort key (0 name ... 6 kind) of a sort command.
std::optional<int32_t> sortKeyForCommand(const std::string& id);
// The label name of a label command; empty for "label.none".
std::optional<std::string> labelForCommand(const std::string& id);

} // namespace pm::stage
