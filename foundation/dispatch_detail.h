// SPDX-License-Identifier: GPL-3.0-or-later
// Internal pieces shared by the queue and parallel-loop halves of the dispatch library.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace vxdispatch::detail {

// Starts a detached thread running body. Returns an empty text on success, else the reason
// (the system's refusal, or an injected failure).
std::string startDetachedThread(std::function<void()> body);

// Runs task; an exception it throws is caught and logged under "app" with `where` in the text.
void runGuarded(std::string_view where, const std::function<void()>& task);

// Writes one "app" line to the log.
void logApp(const std::string& message);

} // namespace vxdispatch::detail
