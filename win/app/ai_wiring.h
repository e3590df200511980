// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the on-device models: the browser's model downloads go to the model store,
// and a download's progress shows in the program's progress window over the main window.
#pragma once

namespace pm::app {

// UI thread, before anything asks for a model.
void installModelStore();

} // namespace pm::app
