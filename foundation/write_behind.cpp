// SPDX-License-Identifier: GPL-3.0-or-later
// Writing a file that is synced once it is whole, handing each chunk to the disk as it is written.
#include "foundation/write_behind.h"

#include "foundation/atomic_write.h"

#include <algorithm>
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm {

WriteBehind::WriteBehind(int fd, uint64_t chunkBytes, uint64_t windowBytes)
    : fd_(fd), chunk_(std::max<uint64_t>(1, chunkBytes)), window_(windowBytes) {
  // Only a regular file's pages can be handed to the disk by range.
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
  const off_t at = ::lseek(fd, 0, SEEK_CUR);
  if (at >= 0) start_ = int64_t(at);
}

bool WriteBehind::write(std::string_view bytes, int& err) {
  while (!bytes.empty()) {
    // Chunks end where one is due to the disk, so each is handed over whole.
    const uint64_t room = chunk_ - (written_ - handed_);
    const std::string_view chunk = bytes.substr(0, size_t(std::min<uint64_t>(room, bytes.size())));
    if (!writeAllBytes(fd_, chunk, err)) return false;
    written_ += chunk.size();
    bytes.remove_prefix(chunk.size());
    if (written_ - handed_ >= chunk_ && !keepUp(err)) return false;
  }
  return true;
}

void WriteBehind::handOverRest() {
  if (start_ < 0 || written_ == handed_) return;
  // Only a hint: whatever fails here fails the owner's sync as well.
  ::sync_file_range(fd_, start_ + int64_t(handed_), int64_t(written_ - handed_), SYNC_FILE_RANGE_WRITE);
  handed_ = written_;
}

bool WriteBehind::keepUp(int& err) {
  if (start_ < 0) {
    handed_ = written_;
    return true;
  }
  if (::sync_file_range(fd_, start_ + int64_t(handed_), int64_t(written_ - handed_), SYNC_FILE_RANGE_WRITE) !=
      0) {
    // A file system without ranged writeback (or a descriptor it refuses) gets plain writes.
    start_ = -1;
    handed_ = written_;
    return true;
  }
  handed_ = written_;
  if (handed_ - settled_ <= window_) return true;
  const uint64_t until = handed_ - window_;
  // The wait reports a failed write-out of these pages and counts it as seen for this descriptor,
  // so its error is the write's: a later sync of the descriptor would not tell it again.
  if (::sync_file_range(fd_, start_ + int64_t(settled_), int64_t(until - settled_),
                        SYNC_FILE_RANGE_WAIT_BEFORE) != 0) {
    err = errno;
    return false;
  }
  settled_ = until;
  return true;
}

} // namespace pm
