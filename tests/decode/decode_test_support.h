// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the decode tests: fresh engine state, and the log lines written since a mark.
#pragma once

#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "foundation/log.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pm::decode::test {

// The engine state and every service slot as at process start.
inline void freshEngines(bool bridgeBound) {
  detail::resetEngineServicesForTesting();
  detail::resetRawEngineStateForTesting();
  detail::updateStandInState([&](StandInEngineState& s) { s.bridgeBound = bridgeBound; });
}

// Collects the log lines written after it was made.
class LogWatch {
public:
  LogWatch() { start_ = size(); }
  // Messages of the category written since the mark, in order.
  std::vector<std::string> messages(const std::string& category) const {
    std::ifstream in(pm::log::filePath(), std::ios::binary);
    in.seekg(static_cast<std::streamoff>(start_));
    std::vector<std::string> out;
    const std::string tag = " [" + category + "] ";
    for (std::string line; std::getline(in, line);) {
      const size_t at = line.find(tag);
      if (at != std::string::npos) out.push_back(line.substr(at + tag.size()));
    }
    return out;
  }

private:
  static size_t size() {
    const std::string path = pm::log::filePath();
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    return in ? static_cast<size_t>(in.tellg()) : 0;
  }
  size_t start_ = 0;
};

} // namespace pm::decode::test
