// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the on-device models: the browser's model downloads go to the model store,
// a download's progress shows in the program's progress window over the main window, and the
// shell's AI masks service is the real one (with the agent hooks from the MCP side).
#pragma once

namespace pm::app {

// UI thread, before anything asks for a model.
void installModelStore();

} // namespace pm::app
