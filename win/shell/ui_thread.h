// SPDX-License-Identifier: GPL-3.0-or-later
// Handing work to the UI thread: the thread that runs the GLib main context the queue is installed on.
//
// Any thread may post. Work runs on the UI thread, in posting order for runOnUiThread; delayed work
// runs once its timer fires. Before installUiThread, runOnUiThread runs work at once on the calling
// thread and runOnUiThreadAfter drops it. After stopUiThread nothing posted earlier or later runs.
// Needs nothing but GLib: a plain GMainLoop on the installing thread is enough.
#pragma once

#include <functional>

namespace pm {

// Makes the calling thread the UI thread, over its thread-default GLib main context (the global
// default context when none was pushed). The thread must run that context's loop afterwards. True
// when installed (or already installed); false when the context belongs to another thread.
bool installUiThread();

// True on the thread that installed the queue.
bool isUiThread();

// Runs work soon on the UI thread. Never runs it inline once the queue is installed, even when
// called on the UI thread. An empty function is dropped.
void runOnUiThread(std::function<void()> work);

// Runs work once on the UI thread after the delay in seconds (rounded to whole milliseconds, at
// least 1 ms). Dropped when empty, before installation or after stopUiThread.
void runOnUiThreadAfter(double seconds, std::function<void()> work);

// Runs the UI thread's main context until done() is true: a modal loop (a window that waits for
// posted work) entered from work the queue runs. The queue is served inside it, in posting order:
// work still waiting behind the caller's own runs first, then what is posted meanwhile; input,
// timers and other sources run as in the main loop. UI thread only; it may nest.
void runNestedUiLoop(const std::function<bool()>& done);
// Tests: called on the UI thread each time a nested loop has run what was queued and begins to
// wait in the context for more; null removes it. Process-wide.
void setNestedUiLoopWaitHook(void (*hook)());

// Closes the queue for good: queued work and pending timers are dropped, later posts too.
void stopUiThread();

} // namespace pm
