// SPDX-License-Identifier: GPL-3.0-or-later
// Rendering a develop's plug-in step: one RGBA float picture through one plug-in's render
// sequence, the result written back into the caller's buffer.
#pragma once

#include "foundation/compat/ns_any.h"

#include <chrono>
#include <cstdint>
#include <string>

namespace jwofx {

// Renders the plug-in over pixels (width x height RGBA floats, rows packed, the buffer's first row
// being row 0 of the image bounds (0, 0, width, height)) with the step's values (parameter name to
// an array of components). Empty text on success; otherwise the error, with pixels unchanged.
// Uses the plug-in's live instance when there is one, else its render instance (made on first
// use and kept). Scans when the plug-in list is empty; takes jwofx::hostLock. The develop
// renderer reaches this through its OpenFX seam.
std::string hostRenderPlugin(const std::string& identifier, float* pixels, int32_t width, int32_t height,
                             const ns::Dict& values);

// The same for a develop that waits only so long (zero or less: as long as it takes): when the
// plug-in has not answered within the limit, the pixels stay as they were, the call is abandoned
// (call_guard.h), the plug-in is set aside for the rest of the run and the error says so;
// *abandoned (may be null) tells that case apart. A plug-in set aside fails at once.
std::string hostRenderPluginWithin(const std::string& identifier, float* pixels, int32_t width,
                                   int32_t height, const ns::Dict& values, std::chrono::milliseconds limit,
                                   bool* abandoned = nullptr);

namespace detail {
// Makes the next count clip buffer allocations fail as if memory had run out.
void failNextClipAllocations(int count);
} // namespace detail

} // namespace jwofx
