// SPDX-License-Identifier: GPL-3.0-or-later
// The program's updater: the hub's updater over win/updater, and the shell service that stops it.
#pragma once

namespace pm::app {

// Installs the updater into the update hub and the shell services. Call once, before the helper
// run is looked for and before the toolkit starts.
void installUpdater();

} // namespace pm::app
