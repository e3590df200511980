// SPDX-License-Identifier: GPL-3.0-or-later
// The GPU develop's device start-up and the services around it: the context maker (which on this
// build finds no GPU back end and falls back to the CPU with its reason), the process-wide GPU
// status line, shading any shader to half-float bytes on the GPU queue, the develop shader text
// and the browser's orientation hook.
#pragma once

#include "develop/develop_effect_inputs.h"
#include "develop/develop_gpu.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pm::develop {

// The reasons the develop stays on the CPU.
inline constexpr const char* kDevelopCPUSwitchReason = "PM_DEV_SKIA_CPU=1, development only";
inline constexpr const char* kDevelopNoGPUBackEndReason = "no GPU develop back end in this build";

// The GPU develop's context, or null with the reason written through `reason` (when given). The
// environment variable PM_DEV_SKIA_CPU, 1 to 7 characters long and starting with "1", keeps the
// develop on the CPU for development; otherwise the reason is that this build has no GPU back
// end. Every call sets the GPU status line.
DevelopGPUContextRef JWDevelopMakeD3D12Context(std::string* reason);

// The common end of every failure: copies the text through `reason` (when given), sets the status
// line to "CPU (" + text + ")" and returns null.
DevelopGPUContextRef JWDevelopFallBackToCPU(std::string* reason, const std::string& text);

// Sets the process-wide GPU status line; a changed line is written to the log under "gpu" (after
// the lock is released), a repeated one is not. Any thread.
void JWDevelopGPUSetStatus(const std::string& text);
// The current status line (empty before the first).
std::string JWDevelopGPUStatus();

// Draws the shader over width × height on the GPU queue (synchronously; in place when already on
// it) and reads the result back into `bytes`: height rows of width × 8 bytes (RGBA half floats),
// top row first. False with `bytes` empty for a missing shader, a side below 1, after quiesce,
// without a GPU context, above the device's limits or when the device cannot draw or read it.
bool JWShadeF16GPU(const DevelopShader& shader, int32_t width, int32_t height, std::vector<uint8_t>& bytes);

// The develop shader's source text: this build's develop runs compiled kernels, so the text is
// empty (and nothing is logged). The same text every call.
const std::string& JWDevelopSkSLText();

// The browser's hook answering under which EXIF orientation (1..8) the photo at a UTF-8 path is
// shown. Installed once at start; replaces any earlier one (null removes it).
using JWOrientationHook = int (*)(const char* path);
void JWSetOrientationHook(JWOrientationHook hook);
// The hook's answer when it is 1..8; 1 without a hook, for a null path or any other answer.
int JWOrientationFor(const char* path);

} // namespace pm::develop
