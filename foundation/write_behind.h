// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file that is synced once it is whole, with the disk kept busy meanwhile.
//
// Each few megabytes are handed to the disk as soon as they are written (sync_file_range), so the
// sync at the end waits for little more than the last of the file instead of all of it; and the
// writer waits for the chunks far behind it, so one file never holds more than a window of dirty
// memory when the disk is slower than the writer. Nothing here makes the file durable: its owner
// still syncs it (fdatasync or fsync) before it counts on the bytes.
//
// Not thread safe: one WriteBehind per descriptor, used by one thread at a time.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm {

// What is handed to the disk at a time: large enough that the calls cost nothing beside the
// copy, small enough that the disk starts early.
inline constexpr uint64_t kWriteBehindChunkBytes = uint64_t(8) << 20;
// How far behind the end of the written bytes the disk may fall before the writer waits for it:
// the dirty memory of one file at most (a full-size TIFF fits in it on a disk that keeps up).
inline constexpr uint64_t kWriteBehindWindowBytes = uint64_t(64) << 20;

class WriteBehind {
public:
  // fd: an open file, written from its offset now. A descriptor that cannot seek (a pipe) or a
  // file system without the call only gets the plain writes. The sizes are the constants above
  // but for tests, which make the same steps happen on a few kilobytes.
  explicit WriteBehind(int fd, uint64_t chunkBytes = kWriteBehindChunkBytes,
                       uint64_t windowBytes = kWriteBehindWindowBytes);
  WriteBehind(const WriteBehind&) = delete;
  WriteBehind& operator=(const WriteBehind&) = delete;

  // Appends all of bytes (writeAllBytes' loop, with its Write fault step); false with err set when
  // a write fails, or when the disk reported a failure of bytes written before (err its errno:
  // the error would not reach a later sync of this descriptor).
  bool write(std::string_view bytes, int& err);

  // Hands the rest of what was written to the disk, for an owner that syncs it later (or on
  // another thread) and wants the disk busy with it meanwhile.
  void handOverRest();

  uint64_t written() const { return written_; }

private:
  // Hands [handed_, written_) to the disk, then waits for what lies more than the window behind.
  bool keepUp(int& err);

  const int fd_;
  const uint64_t chunk_, window_;
  int64_t start_ = -1;   // file offset of the first byte; below 0: no writeback asked
  uint64_t written_ = 0; // bytes written
  uint64_t handed_ = 0;  // of them, handed to the disk
  uint64_t settled_ = 0; // of them, waited for
};

} // namespace pm
