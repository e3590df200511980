// SPDX-License-Identifier: GPL-3.0-or-later
// The failure text of a system call, shared by the platform services.
#include "platform/system_error.h"

#include <cstring>

namespace pm::platform {

std::string systemErrorText(std::string_view call, int err) {
  char buffer[256];
  // The GNU strerror_r returns the text, which need not be in the buffer.
  const char* reason = strerror_r(err, buffer, sizeof buffer);
  std::string text(call);
  text += " failed (errno ";
  text += std::to_string(err);
  text += ": ";
  text += reason ? reason : "Unknown error";
  text += ")";
  return text;
}

} // namespace pm::platform
