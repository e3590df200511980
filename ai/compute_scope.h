// SPDX-License-Identifier: GPL-3.0-or-later
// The AI compute scope: marks the threads on which a missing AI mask is computed at once instead
// of being queued. One depth per thread (thread-local, 0 on every new thread); scopes nest. The
// enter and leave functions are plain functions so that they fit function-pointer records.
#pragma once

namespace pm::ai {

// Adds one to the calling thread's depth; the token (the depth's address) goes back to leave.
void* enterComputeScope();
// Subtracts one from the depth the token points to when it is above 0; null does nothing.
void leaveComputeScope(void* token);
// True while the calling thread's depth is above 0.
bool inComputeScope();

} // namespace pm::ai
