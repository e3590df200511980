// SPDX-License-Identifier: GPL-3.0-or-later
// How the program asks the software OpenGL rasterizer to run, on machines without a GPU driver.
#pragma once

#include <optional>
#include <string>

namespace pm::window {

// The rasterizer threads the software renderer gets unless the user chose a number.
inline constexpr unsigned kSoftwareRasterizerThreads = 8;

// The value LP_NUM_THREADS should take, given its present value (null when unset) and the
// processor threads (0 when unknown): none when the user set it (an empty value counts as set)
// or the processor threads are unknown, else the smaller of kSoftwareRasterizerThreads and them.
std::optional<std::string> softwareRasterizerThreads(const char* current, unsigned processorThreads);

// Sets LP_NUM_THREADS as softwareRasterizerThreads says. Call before any other thread starts and
// before the first OpenGL context is made; GPU drivers ignore the variable.
void limitSoftwareRasterizerThreads();

// A window holding an OpenGL area is painted by the toolkit with OpenGL, and the window's other
// widgets go in as a texture of the part they cover each frame. The toolkit's own route binds
// the window's whole backing pixmap as that texture, which the software renderer serves by
// reading the whole window back from the display (an editor frame's 9 ms on a 1920 × 1080
// window); with "software-draw-surface" it maps just the part it needs and uploads that. On a GPU
// the part is the menu bar's strip either way. The value GDK_GL should take, given its present
// value (null when unset): none when the user set it (an empty value counts as set).
std::optional<std::string> toolkitGlFlags(const char* current);

// Sets GDK_GL as toolkitGlFlags says. Call before the toolkit starts.
void preferMappedSurfaceUploads();

} // namespace pm::window
