// SPDX-License-Identifier: GPL-3.0-or-later
// A file's version as the decoding memories tell it apart: its last-write time and its size.
#pragma once

#include <cstdint>
#include <string>

namespace pm::decode {

struct FileStamp {
  int64_t lastWriteNs = 0; // last-write time, nanoseconds since 1970-01-01 UTC
  uint64_t size = 0;       // bytes
  bool operator==(const FileStamp&) const = default;
};

// Reads the stamp of the file at path, following symbolic links. False, with out untouched, when
// the file is missing or cannot be examined. Callable from any thread.
bool fileStamp(const std::string& path, FileStamp& out);

} // namespace pm::decode
