// SPDX-License-Identifier: GPL-3.0-or-later
// Puts the Classic engine and the bridge binding into the slots of the decode layer, and the
// engine's codec hooks in place. Called once by the program's start (and by tests).
#pragma once

namespace pm::raw {

// Fills the decode layer's Classic engine front (bridge status and support, the Classic version,
// the mosaic switch, the bridge's preview JPEG and its release) and installs zlib as the
// engine's inflater.
void installClassicEngine();

} // namespace pm::raw
