// SPDX-License-Identifier: GPL-3.0-or-later
// The desktop's alert sound. UI thread only.
#pragma once

namespace pm::app {

// Rings the display's bell; nothing without a display.
void systemBeep();

} // namespace pm::app
