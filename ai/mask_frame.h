// SPDX-License-Identifier: GPL-3.0-or-later
// The full-resolution frame of an AI mask: the photo file developed with neutral settings (only
// the straighten angle of its develop applied) as an 8-bit RGBA frame whose longer side is 1024
// for a depth mask and the develop core's frame side for the others.
//
// Runs on the calling thread (a queue worker or a mask evaluation, never the UI thread) and may
// take seconds. Keeps no state but a sidecar reader of its own, made once.
#pragma once

#include "ai/mask_bitmap.h"

#include <string>

namespace pm::ai {

// False with one of "No original", "The original is offline or not readable", "The original
// could not be decoded" or "The frame could not be prepared" in message; the frame is empty then.
bool fullResolutionFrame(const std::string& photoPath, const pm::develop::JWMaskRasterRequest& request,
                         float straightenAngle, JWMaskBitmap& frame, std::string& message);

// The text after the last "/".
std::string fileNameOf(const std::string& path);

// Tests: how many developments fullResolutionFrame has started in this process, and a function
// called (with the path and the sidecar's engine name) right before each, on the developing thread.
int frameDevelopCountForTesting();
using FrameDevelopObserver = void (*)(const std::string& path, const std::string& engineName);
void setFrameDevelopObserverForTesting(FrameDevelopObserver observer);

} // namespace pm::ai
