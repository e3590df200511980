// SPDX-License-Identifier: GPL-3.0-or-later
// The error text of a failed system call.
#include "platform/system_error.h"

#include <cstring>

namespace pm::platform {

std::string errnoText(int err) {
  char buffer[256];
  // The GNU strerror_r returns the text (which may or may not live in buffer); it never fails.
  const char* description = strerror_r(err, buffer, sizeof buffer);
  return "errno " + std::to_string(err) + ": " + (description ? description : "unknown error");
}

std::string systemErrorText(std::string_view call, int err) {
  return std::string(call) + " failed (" + errnoText(err) + ")";
}

} // namespace pm::platform
