// SPDX-License-Identifier: GPL-3.0-or-later
// The cancellation of a tool call: a flag the call's client raises with notifications/cancelled,
// which the work a tool started (a conversion, an export, a render, a wait, a search) reads to
// stop early. The call's answer is dropped either way; the flag only saves the work.
#pragma once

#include <atomic>
#include <memory>

namespace pm::mcp {

using CancelFlag = std::shared_ptr<std::atomic<bool>>;

// The flag of the call running now, for the tool to keep while its work goes on (any thread may
// read it). Outside a call, a fresh flag nobody raises. UI thread.
CancelFlag currentCallCancel();

// Whether a flag (empty counts as never) has been raised.
inline bool isCancelled(const CancelFlag& flag) {
  return flag && flag->load(std::memory_order_relaxed);
}

} // namespace pm::mcp
