// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a HEIF file whole for the gain-map reader: size limits, sliced reads, the brand check.
#include "foundation/imageio/gain_map.h"
#include "foundation/fail.h"
#include "foundation/imageio/heif_api.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <vector>

namespace pm::heif {

namespace {

// Shorter files cannot hold an ftyp box and any image.
constexpr uint64_t kMinFileBytes = 16;
// The whole file is held in memory for the call; a photo's HEIF is far below this.
constexpr uint64_t kMaxFileBytes = 536870912;
// One read() asks for at most this much, so a large file is read in bounded steps.
constexpr size_t kReadSliceBytes = 16777216;

std::atomic<GainMapReadFaultHook> gReadFaultHook{nullptr};


// Closes the descriptor on every path.
class FileCloser {
public:
  explicit FileCloser(int fd) : fd_(fd) {}
  ~FileCloser() { close(); }
  FileCloser(const FileCloser&) = delete;
  FileCloser& operator=(const FileCloser&) = delete;
  void close() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
  }

private:
  int fd_;
};

// One slice: the bytes read, 0 at the end of the file or when nothing came, -1 on failure.
ssize_t readSlice(int fd, uint8_t* into, uint64_t offset, size_t length) {
  for (;;) {
    const GainMapReadFaultHook hook = gReadFaultHook.load();
    const int injected = hook ? hook(offset, length) : 0;
    ssize_t got;
    if (injected == kGainMapReadNothing) {
      got = 0;
    } else if (injected != 0) {
      errno = injected;
      got = -1;
    } else {
      got = ::read(fd, into, length);
    }
    if (got < 0 && errno == EINTR) continue;
    return got;
  }
}

} // namespace

void setGainMapReadFaultHook(GainMapReadFaultHook hook) {
  gReadFaultHook.store(hook);
}

bool readGainMap(const std::string& path, int longestSideLimit, bool headerOnly, GainMap& gainMap,
                 std::string* error) {
  std::string why;
  if (!isAvailable(&why)) {
    if (error) *error = why;
    return false;
  }
  // O_NONBLOCK keeps a FIFO from stalling the open; such a file then fails the size check.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return fail(error, "the file could not be opened");
  FileCloser closer(fd);

  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
      uint64_t(st.st_size) < kMinFileBytes || uint64_t(st.st_size) > kMaxFileBytes)
    return fail(error, "the file is empty or too large for the gain map reader");
  const size_t size = size_t(st.st_size);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);

  std::vector<uint8_t> bytes(size);
  size_t done = 0;
  while (done < size) {
    const ssize_t got = readSlice(fd, bytes.data() + done, done, std::min(kReadSliceBytes, size - done));
    if (got <= 0) break;
    done += size_t(got);
  }
  closer.close(); // closed before the bytes are examined

  if (done < size) return fail(error, "the file could not be read");
  if (std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return fail(error, "not a HEIF file");
  return decodeGainMap(bytes.data(), bytes.size(), longestSideLimit, headerOnly, gainMap, error);
}

} // namespace pm::heif
