// SPDX-License-Identifier: GPL-3.0-or-later
// A read-only mapping of a whole regular file, for readers that look at a file's structure: only
// the pages they touch are read. A folder, FIFO, socket or device is refused at once (it is never
// waited on). Any thread.
#pragma once

#include "foundation/input_file.h"

#include <sys/mman.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace vxlib::imageio {

// Unmapped when it goes.
class MappedFile {
public:
  explicit MappedFile(const std::string& path) {
    pm::InputFile file = pm::InputFile::open(path);
    failure_ = file.failure();
    if (!file.valid()) return;
    size_ = size_t(file.size());
    if (size_ == 0) {
      opened_ = true;
      return;
    }
    void* p = ::mmap(nullptr, size_, PROT_READ, MAP_PRIVATE, file.fd(), 0);
    if (p != MAP_FAILED) {
      data_ = static_cast<const uint8_t*>(p);
      opened_ = true;
    }
  }
  ~MappedFile() {
    if (data_) ::munmap(const_cast<uint8_t*>(data_), size_);
  }
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  bool opened() const { return opened_; }
  // Why it did not open: NotRegular for a folder, FIFO, socket or device.
  pm::InputFileFailure failure() const { return failure_; }
  const uint8_t* data() const { return data_; }
  size_t size() const { return size_; }

private:
  const uint8_t* data_ = nullptr;
  size_t size_ = 0;
  bool opened_ = false;
  pm::InputFileFailure failure_ = pm::InputFileFailure::None;
};

} // namespace vxlib::imageio
