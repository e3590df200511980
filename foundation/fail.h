// SPDX-License-Identifier: GPL-3.0-or-later
// Reporting a failure through an optional error text: `return fail(error, "why");`.
#pragma once

#include <string>
#include <string_view>

namespace pm {

// Stores text in *error when error is given; always false, so a failing path can return it.
inline bool fail(std::string* error, std::string_view text) {
  if (error) error->assign(text);
  return false;
}

} // namespace pm
