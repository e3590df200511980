// SPDX-License-Identifier: GPL-3.0-or-later
// Whether a photo lives on a network share, for the thumbnail and viewer roads that treat such
// files as slow (no separate batches of levels, no eager reads).
#pragma once

#include <functional>
#include <string>

namespace pm::cache {

// True when the path lies on a mounted network file system that is not the system volume. The
// answer is remembered per folder for 30 seconds. Any thread.
bool isNetworkSharePath(const std::string& path);

// Tests: the clock of the memory (seconds, steady); empty restores the real one. Also forgets
// every remembered answer.
void setNetworkShareClockForTesting(std::function<double()> clock);

} // namespace pm::cache
