// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the Classic engine's tests: synthetic DNGs written by mkrawfixture.
#pragma once

#include "tests/support/test_support.h"

#include <string>
#include <vector>

namespace pm::test::classic {

// Writes a DNG with mkrawfixture (arguments after --out) into a fresh folder; empty on failure.
inline std::string makeDng(const std::string& name, const std::vector<std::string>& args) {
  const std::string path = pm::test::makeTempDir("dng") + "/" + name;
  std::vector<std::string> argv{pm::test::binPath("mkrawfixture"), "--out", path};
  argv.insert(argv.end(), args.begin(), args.end());
  return pm::test::run(argv) == 0 ? path : std::string();
}

} // namespace pm::test::classic
