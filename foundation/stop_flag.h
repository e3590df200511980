// SPDX-License-Identifier: GPL-3.0-or-later
// A stop flag raised on one thread for work running on others, with the one promise a plain atomic
// cannot give: once raiseStop has returned, no step run through unlessStopped for that flag begins
// or is still running. Work uses it for the step that must not follow a stop, such as giving a
// written file its name.
//
// Every function may be called from any thread. The steps of all flags share one lock: keep them
// short (a rename, not a write).
#pragma once

#include <atomic>
#include <functional>

namespace pm {

// Raises the flag (null: nothing), after any step running under it has ended.
void raiseStop(std::atomic<bool>* flag);
// Runs step unless the flag (null: never raised) is raised; false when it was.
bool unlessStopped(const std::atomic<bool>* flag, const std::function<void()>& step);

} // namespace pm
