// SPDX-License-Identifier: GPL-3.0-or-later
// The develop write of the assistant's develop tools: a change set (develop-map keys with their
// new values, null removing one) applied to photos — through the editor when a photo is open
// there (its own undo step), else through the sidecars inside one browser undo step. UI thread.
#pragma once

#include "foundation/compat/ns_any.h"
#include "foundation/json.h"

#include <string>
#include <vector>

namespace pm::editor::mcp {

// A copy of the develop with the change set applied: only "cr." keys and "pm.chain" count; null
// removes, booleans, numbers and texts set; arrays and objects are skipped.
ns::Dict applyChangeSet(const ns::Dict& develop, const vxjson::JsonValue& changeSet);
// The photos written (a photo already so counts), in order; one "name: reason" text per photo
// not written goes to failures.
std::vector<std::string> writeDevelop(const std::vector<std::string>& paths,
                                      const vxjson::JsonValue& changeSet, const std::string& undoName,
                                      std::vector<std::string>& failures);

// Starts the open editor's automatic white balance (measured off the UI thread, written as one
// editor step when done): "" when it started, else why not. The measured values land in the
// controller's autoWhiteBalance, emptied here first.
std::string autoWhiteBalance();

} // namespace pm::editor::mcp
