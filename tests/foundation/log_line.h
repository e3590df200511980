// SPDX-License-Identifier: GPL-3.0-or-later
// Test helper: recognises the time stamp that starts every log line.
#pragma once

#include <string>

namespace pm::test {

// Length of "YYYY-MM-DDThh:mm:ss.mmmZ".
constexpr size_t kLogStampLength = 24;

// True when text starts with a UTC stamp "YYYY-MM-DDThh:mm:ss.mmmZ".
inline bool hasLogStamp(const std::string& text) {
  const std::string pattern = "dddd-dd-ddTdd:dd:dd.dddZ";
  if (text.size() < pattern.size()) return false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    const bool ok = pattern[i] == 'd' ? (text[i] >= '0' && text[i] <= '9') : text[i] == pattern[i];
    if (!ok) return false;
  }
  return true;
}

} // namespace pm::test
