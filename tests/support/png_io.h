// SPDX-License-Identifier: GPL-3.0-or-later
// PNG reading and writing for drawing tests (RGBA8, rows top to bottom).
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::test {

bool writePng(const std::string& path, int w, int h, const std::vector<unsigned char>& rgba);
bool readPng(const std::string& path, int* w, int* h, std::vector<unsigned char>* rgba);

struct ImageDiff {
  double fractionWithin3 = 0; // share of pixels whose channels all differ by at most 3
  int maxDifference = 0;      // largest channel difference anywhere
};
ImageDiff compareImages(const std::vector<unsigned char>& a, const std::vector<unsigned char>& b);

// Compares against tests/data/golden/<name>.png within the project's tolerance (at most 3/255 on
// 99.5 % of the pixels, at most 32 anywhere). With PM_UPDATE_GOLDENS=1 the golden is written
// instead. On a mismatch the actual image is written beside the sandbox for inspection.
::testing::AssertionResult matchesGolden(const std::string& name, int w, int h,
                                         const std::vector<unsigned char>& rgba);

} // namespace pm::test
