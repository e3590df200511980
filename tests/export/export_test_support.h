// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the export tests: the log lines written since a mark, and small files.
#pragma once

#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <sstream>
#include <string>
#include <vector>

namespace pm::exportsvc::testing {

// Where the log stands now; lines written later are read with linesSince.
inline size_t logMark() {
  return pm::test::readFile(pm::log::filePath()).size();
}

// The messages (the text after "[category] ") of the lines of a category written since mark.
inline std::vector<std::string> linesSince(size_t mark, const std::string& category = "app") {
  const std::string text = pm::test::readFile(pm::log::filePath());
  std::istringstream in(text.size() > mark ? text.substr(mark) : std::string());
  std::vector<std::string> messages;
  const std::string tag = "[" + category + "] ";
  for (std::string line; std::getline(in, line);) {
    const size_t at = line.find(tag);
    if (at != std::string::npos) messages.push_back(line.substr(at + tag.size()));
  }
  return messages;
}

} // namespace pm::exportsvc::testing
