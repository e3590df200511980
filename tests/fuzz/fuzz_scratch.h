// SPDX-License-Identifier: GPL-3.0-or-later
// The scratch folder of a fuzz target that reads its input from files: one folder per process
// below TMPDIR (or /tmp), emptied before each input, so an input never sees what an earlier one
// left and the run never writes outside it.
#pragma once

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <utility>

namespace fuzz_scratch {

// The folder "<TMPDIR>/<name>.<pid>", made on first use.
inline const std::string& folder(const char* name) {
  static const std::string path = [name] {
    const char* dir = std::getenv("TMPDIR");
    std::string p = std::string(dir && *dir ? dir : "/tmp") + "/" + name + "." + std::to_string(getpid());
    std::error_code ec;
    std::filesystem::create_directories(p, ec);
    return p;
  }();
  return path;
}

// Removes everything inside the folder (the folder itself stays).
inline void empty(const std::string& path) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(path, ec))
    std::filesystem::remove_all(entry.path(), ec);
}

// Writes bytes to a file (created or emptied); false when it could not be written whole.
inline bool writeFile(const std::string& path, std::string_view bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A file's bytes; empty when it cannot be read.
inline std::string readFile(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// The input split at the first NUL byte: the part before and the part after (empty when none).
inline std::pair<std::string_view, std::string_view> splitAtNul(std::string_view input) {
  const size_t at = input.find('\0');
  if (at == std::string_view::npos) return {input, {}};
  return {input.substr(0, at), input.substr(at + 1)};
}

} // namespace fuzz_scratch
