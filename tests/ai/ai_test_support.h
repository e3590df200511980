// SPDX-License-Identifier: GPL-3.0-or-later
// What the AI tests share: the log written so far, the tiny models of tests/data/ai and the
// libraries that stand in ONNX Runtime's place.
#pragma once

#include "ai/model_table.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"

#include <cstdint>
#include <string>

namespace pm::test::ai {

// The log file's text so far.
inline std::string logText() {
  return pm::test::readFile(pm::log::filePath());
}

// How often needle occurs in the log.
inline int logCount(const std::string& needle) {
  const std::string text = logText();
  int n = 0;
  for (size_t at = text.find(needle); at != std::string::npos; at = text.find(needle, at + needle.size()))
    ++n;
  return n;
}

// The size of the face model's row, which the store and download tests publish.
inline constexpr int64_t kYunetSize = 232589;

// size bytes of a pattern that differs with seed.
inline std::string bytesOf(int64_t size, unsigned seed = 7) {
  std::string bytes(size_t(size), '\0');
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = char((i * 131 + seed + i / 251) & 0xFF);
  return bytes;
}

// Every row of the table without address and digest, as a build without published sources has
// them: the answers for an unpublished model and the unchecked use of a copy the user put in place.
inline void unpublishAllModels() {
  pm::ai::models::setSourcesForTesting("");
}

inline std::string modelPath(const std::string& file) {
  return pm::test::dataPath("ai/" + file);
}

// The folder holding a stand-in library of that kind (tests/ai/fake_onnxruntime.cpp).
inline std::string fakeRuntimeFolder(const std::string& kind) {
  return pm::test::binPath("fake-onnxruntime/" + kind);
}

} // namespace pm::test::ai
