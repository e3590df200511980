// SPDX-License-Identifier: GPL-3.0-or-later
// The helper's side of a helper pool: its main() hands its arguments and a handler to
// serveHelperRequests, which sets the process's limits and answers one request at a time until
// the program closes the socket (or ends).
#pragma once

#include "foundation/helper_process/helper_channel.h"

#include <functional>

namespace pm::helper {

// Status of a reply whose handler threw: the request failed inside the helper.
inline constexpr uint32_t kHandlerFailed = 0xFFFFFFFFu;

// Fills the reply (its kind is the request's already); its status and bytes are the handler's.
using HelperHandler = std::function<void(const HelperMessage& request, HelperMessage& reply)>;

// True when the arguments are those a helper pool starts its helpers with.
bool isHelperCommandLine(int argc, char** argv);

// Serves requests on the socket the arguments name; returns the process's exit status (0 when
// the program closed the socket, 2 for arguments that name none). Sets RLIMIT_AS when the
// arguments give a memory limit (not in sanitizer builds, whose shadow memory needs terabytes of
// address space) and RLIMIT_CORE to 0. Each request arms an alarm a little past its time limit,
// so a helper whose program is gone cannot run on for ever.
int serveHelperRequests(int argc, char** argv, const HelperHandler& handler);

} // namespace pm::helper
