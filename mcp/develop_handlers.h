// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's handlers that answer later. UI thread.
#pragma once

#include "mcp/provider.h"

namespace pm::mcp {

// negative answers later, through the respond function.
Outcome negativeCall(const Args& args, Respond respond);
// auto_white_balance waits for the editor's measure and answers later too.
Outcome autoWhiteBalanceCall(const Args& args, Respond respond);

} // namespace pm::mcp
