// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's file-operations queue "plovermark.grid.file-ops": aliases, new versions and moves to
// the Trash run on its one worker thread, one after another in posting order, so that a duplicate
// and a Trash move of the same photo never overlap. Made on first use; stopped once at shutdown.
//
// Posting and stopping happen on the UI thread; the tasks come back to the UI thread themselves.
#pragma once

#include <functional>

namespace pm::browser {

// Queues the work behind what is already queued. After the queue stopped the work is dropped.
void postFileOperation(std::function<void()> work);
// At shutdown: what is still queued is dropped and the task that runs finishes first (a half-made
// alias or a half-done move is worse than one not begun). Idempotent.
void stopFileOperationsQueue();
// Blocks until nothing is queued or running (tests and the command-line driver; not from a task).
void waitForFileOperations();
// Whether the worker thread has started (tests).
bool fileOperationsQueueStarted();
// A fresh queue in place of a stopped one, for tests that stop it; waits for the old one first.
void resetFileOperationsQueue();

} // namespace pm::browser
