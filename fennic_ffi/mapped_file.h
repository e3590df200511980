// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only memory mapping of a whole regular file, released when the object goes away.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace fennic {

class MappedFile {
public:
  MappedFile() = default;
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;
  ~MappedFile();

  // Maps the file read-only. Fails for anything but a regular, non-empty file (folders, FIFOs
  // and devices are refused before they could block or mislead a reader).
  bool open(const std::string& path);

  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

} // namespace fennic
