// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test binaries: the per-test sandbox, running tools, reading files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::test {

// The fresh folder this test process runs in (holds the XDG folders and TMPDIR).
const std::string& sandbox();

// A new empty folder below the sandbox's TMPDIR.
std::string makeTempDir(const std::string& name = "t");

// Runs argv (no shell), returns the exit status (-1 on spawn failure; 128+signal when killed)
// and fills output with standard output and standard error when given.
int run(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& input = {});

// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// Path of an executable built beside the tests (<build>/bin/name).
std::string binPath(const std::string& name);

// Path below tests/data.
std::string dataPath(const std::string& rel);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
// Two bytes, most significant first.
inline std::string be16(unsigned v) {
  return {char(v >> 8), char(v)};
}
// Four bytes, most significant first.
inline std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

} // namespace pm::test
