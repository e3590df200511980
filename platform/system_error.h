// SPDX-License-Identifier: GPL-3.0-or-later
// The failure text of a system call, shared by the platform services.
#pragma once

#include <string>
#include <string_view>

namespace pm::platform {

// call + " failed (errno " + err + ": " + strerror(err) + ")", for example
// "opendir failed (errno 2: No such file or directory)".
std::string systemErrorText(std::string_view call, int err);

} // namespace pm::platform
