// SPDX-License-Identifier: GPL-3.0-or-later
// Counts the readings of a develop (pm::xmp::readDevelopSettings) made while it lives, by the text
// each one read.
#pragma once

#include "xmp/develop_settings.h"

#include <map>
#include <mutex>
#include <string>

namespace pm::test {

class DevelopReadings {
public:
  DevelopReadings() {
    pm::xmp::setDevelopReadingObserver([this](std::string_view text) {
      std::lock_guard lock(mutex_);
      ++counts_[std::string(text)];
      ++total_;
    });
  }
  ~DevelopReadings() { pm::xmp::setDevelopReadingObserver({}); }
  DevelopReadings(const DevelopReadings&) = delete;
  DevelopReadings& operator=(const DevelopReadings&) = delete;

  int of(const std::string& text) {
    std::lock_guard lock(mutex_);
    const auto it = counts_.find(text);
    return it == counts_.end() ? 0 : it->second;
  }
  int total() {
    std::lock_guard lock(mutex_);
    return total_;
  }
  // Each text read, with its count (the first 60 bytes of it), for a failure's message.
  std::string listed() {
    std::lock_guard lock(mutex_);
    std::string out;
    for (const auto& [text, count] : counts_) out += std::to_string(count) + "× " + text.substr(0, 60) + "\n";
    return out;
  }

private:
  std::mutex mutex_;
  std::map<std::string, int> counts_;
  int total_ = 0;
};

} // namespace pm::test
