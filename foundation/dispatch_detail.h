// SPDX-License-Identifier: GPL-3.0-or-later
// Internal pieces shared by the queue and parallel-loop halves of the dispatch library.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include <pthread.h>

namespace vxdispatch::detail {

// Starts a detached thread running body. Returns an empty text on success, else the reason
// (the system's refusal, or an injected failure).
std::string startDetachedThread(std::function<void()> body);
// The same with a stack of stackBytes (0: the system's default) and, with lowPriority, the new
// thread's nice value raised to 5 (never lowered) before body runs. body is destroyed without
// running when the start fails.
std::string startDetachedThread(std::function<void()> body, size_t stackBytes, bool lowPriority);
// The same, but the thread is joinable and its handle written to *handle: the caller must join it.
std::string startJoinableThread(std::function<void()> body, size_t stackBytes, bool lowPriority,
                                pthread_t* handle);

// Runs task; an exception it throws is caught and logged under "app" with `where` in the text.
void runGuarded(std::string_view where, const std::function<void()>& task);

// Writes one "app" line to the log.
void logApp(const std::string& message);

} // namespace vxdispatch::detail
