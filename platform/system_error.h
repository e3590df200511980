// SPDX-License-Identifier: GPL-3.0-or-later
// The error text of a failed system call, shared by the platform services.
#pragma once

#include <string>
#include <string_view>

namespace pm::platform {

// call + " failed (errno " + err + ": " + the system's description + ")", for example
// "opendir failed (errno 2: No such file or directory)". Safe on any thread.
std::string systemErrorText(std::string_view call, int err);

// "errno " + err + ": " + the system's description, the part in brackets above.
std::string errnoText(int err);

// The name the folder model and the directory watcher know the same text by.
inline std::string windowsErrorText(std::string_view call, int err) {
  return systemErrorText(call, err);
}

} // namespace pm::platform
