// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the browser's controllers: the shell reaches them through the browser
// controllers' object, and their desktop hooks (the beep, showing a file in the file manager)
// are filled from the main window's side.
#pragma once

namespace pm::app {

// Before the main stage is made (calls installBrowserServices first).
void installBrowserWiring();
// After the browser services started: the grid's thumbnails, the viewer and the sidebar reach
// the thumbnail cache and the services around it.
void useBrowserServicesInViews();

// The browser services' slots in the develop core, their service objects in the shell and the
// controllers, and the application's activation.
void installBrowserServices();

} // namespace pm::app
