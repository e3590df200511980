// SPDX-License-Identifier: GPL-3.0-or-later
// Application commands: the state of a command id, running it, and keys bound to commands.
//
// The open RAW editor is asked first, then the main stage (through the handlers it installs),
// then the shell answers the rest itself. UI thread only.
#pragma once

#include "win/shell/command_state.h"
#include "win/shell/keys.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace pm::app {

struct CommandRoute {
  enum Availability { available, notYetAvailable, notAvailableHere };
  std::string id;
  Availability availability = available;
  std::string message; // English; translated when used
};

// Every command id the program knows, in menu order.
const std::vector<CommandRoute>& commandRoutes();

CommandState commandState(const std::string& id);
void performCommand(const std::string& id);

// The main stage's share: each returns true when it claimed the id (and filled the state).
void setStageCommandHandlers(std::function<bool(const std::string&, CommandState&)> state,
                             std::function<bool(const std::string&)> perform);

// (combination, command id) pairs: the menu's shortcuts in menu order, then the extra bindings.
// Rebuilt first when the keymap changed since it was built.
const std::vector<std::pair<pm::keys::KeyCombination, std::string>>& keyCommands();

// One key-down: true when the key is bound (and then swallowed; an automatic repeat does not
// run the command again). Scan code and extended flag are not used.
bool dispatchKey(int32_t virtualKey, int32_t scanCode, bool extended, bool wasDown);

} // namespace pm::app
