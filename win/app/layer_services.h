// SPDX-License-Identifier: GPL-3.0-or-later
// Start-up wiring of the services that lower layers ask of higher ones: the lower layer declares
// a slot with a logging stand-in, and the program fills it here with the real function.
#pragma once

namespace pm::app {

// Fills the decode layer's colour and image-facts slots and the folder model's metadata slot from
// the camera-profile and metadata layer, and the decode layer's RAW engine slots from the Classic
// engine and the bridge binding.
void installLayerServices();

// Fills the thumbnail cache's orientation slots (the sidecar turns and the rotation plan with
// its write lock) from the folder model's orientation service. Part of installLayerServices;
// tools that rotate through the cache call it alone.
void installOrientationServices();

// Fills the develop's OpenFX seam (the plug-in list and the render of a plug-in step) with the
// OpenFX host. Part of installLayerServices. A develop waits for a plug-in's render at most the
// setting's time (jwofx::pluginTimeLimit).
void installOpenFXHost();

// The program's command line of the describe screen's child: plovermark --ofx-screen BINARY INDEX.
inline constexpr const char* kDescribeScreenOption = "--ofx-screen";

} // namespace pm::app
