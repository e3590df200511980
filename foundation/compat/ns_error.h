// SPDX-License-Identifier: GPL-3.0-or-later
// ns::Error, the error record that operations of the compatibility layer fill in.
#pragma once

#include <cstdint>
#include <string>

namespace ns {

// Reported by move-assigning a whole new record over the caller's one. Every error the
// foundation makes has code 0 and an empty detail.
struct Error {
  std::string message;
  int64_t code = 0;
  std::string detail;
};

} // namespace ns
