// SPDX-License-Identifier: GPL-3.0-or-later
// Counting lines of the test's log.
#pragma once

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <sstream>
#include <string>

namespace develop_test_log {

// Lines of the log whose message part (after the time) is exactly `message`.
inline int logCount(const std::string& message) {
  std::istringstream in(pm::test::readFile(pm::log::filePath()));
  int n = 0;
  for (std::string line; std::getline(in, line);) {
    const auto space = line.find(' ');
    if (space != std::string::npos && line.compare(space + 1, std::string::npos, message) == 0) ++n;
  }
  return n;
}

} // namespace develop_test_log
