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

  // Maps `bytes` of a memfd another process made and sealed against shrinking (the caller's
  // raster, which it hands out again and again): the file grows to `bytes` when it is shorter,
  // its pages stay where they are. Null data unless it is such a memfd.
  static SharedMemory adopt(UniqueFd fd, size_t bytes);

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

// A memfd for a helper to fill, made by its caller: empty, sealed against shrinking (so a mapping
// of it never loses its pages), free to grow. Invalid when it cannot be made.
UniqueFd createGrowableMemory(const char* name);

// The size of a memfd sealed against shrinking; -1 for any other descriptor.
int64_t sealedMemorySize(int fd);

} // namespace pm::helper
