// SPDX-License-Identifier: GPL-3.0-or-later
// Slow tool work on a thread of its own, and polling a condition on the UI thread.
#pragma once

#include "mcp/tool_result.h"

#include <functional>

namespace pm::mcp {

// Stack reserved for each background job (decoders and encoders recurse deeply).
constexpr size_t kBackgroundStackBytes = 16u << 20;

// Runs the job on a new detached thread; when no thread can be started, runs it at once on the
// calling thread. Any thread.
void runDetached(std::function<void()> job);

// Runs work on a new thread and hands its result to done on that same thread.
void background(std::function<ToolResult()> work, std::function<void(ToolResult)> done);

// Tests the condition on the UI thread every `interval` seconds, first after `delay` (posted,
// never inside this call), until it holds (done(true)) or the time-out has passed (done(false)).
// Call on the UI thread.
void waitUntil(double timeout, std::function<bool()> condition, std::function<void(bool)> done,
               double interval = 0.1, double delay = 0);

// Test hook: makes the next thread starts fail (true) so the inline fall-back runs.
void failThreadStartsForTesting(bool fail);

} // namespace pm::mcp
