// SPDX-License-Identifier: GPL-3.0-or-later
// Memory that a helper fills and its caller maps without a copy: a memfd, sealed against changes
// of its size before it is handed over, so that the receiver's mapping can never lose its pages
// (a shrunk file would fault the receiver with SIGBUS).
#pragma once

#include "foundation/helper_process/helper_channel.h"

#include <cstddef>
#include <cstdint>

namespace pm::helper {

// A memfd of `bytes` bytes, mapped read-write; null data when it cannot be made.
class SharedMemory {
public:
  SharedMemory() = default;
  SharedMemory(SharedMemory&& other) noexcept;
  SharedMemory& operator=(SharedMemory&& other) noexcept;
  SharedMemory(const SharedMemory&) = delete;
  SharedMemory& operator=(const SharedMemory&) = delete;
  ~SharedMemory();

  static SharedMemory create(size_t bytes, const char* name);

  uint8_t* data() const { return data_; }
  size_t size() const { return size_; }
  int fd() const { return fd_.get(); }

  // Gives the end back (never grows): the file and the mapping are cut to `bytes`.
  bool shrink(size_t bytes);

  // Seals the size and hands out a second descriptor of the memory for sending; the mapping stays.
  UniqueFd share() const;

private:
  UniqueFd fd_;
  uint8_t* data_ = nullptr;
  size_t size_ = 0;
};

// Maps a received memfd read-write, shared. Null unless the descriptor is a memfd sealed against
// shrinking whose size is at least `bytes` (bytes > 0).
uint8_t* mapSharedMemory(int fd, size_t bytes);

// Releases what mapSharedMemory gave.
void releaseMapping(void* data, size_t bytes);

} // namespace pm::helper
