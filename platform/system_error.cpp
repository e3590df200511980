// SPDX-License-Identifier: GPL-3.0-or-later
// The error text of a failed system call.
#include "platform/system_error.h"

#include <cstring>

namespace pm::platform {

std::string systemErrorText(std::string_view call, int err) {
  char buffer[256];
  // The GNU strerror_r returns the text (which may or may not live in buffer); it never fails.
  const char* description = strerror_r(err, buffer, sizeof buffer);
  std::string text(call);
  text += " failed (errno ";
  text += std::to_string(err);
  text += ": ";
  text += description ? description : "unknown error";
  text += ")";
  return text;
}

} // namespace pm::platform
