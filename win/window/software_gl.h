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

} // namespace pm::window
