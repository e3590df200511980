// SPDX-License-Identifier: GPL-3.0-or-later
// Reading a HEIF file whole for the gain-map reader: size limits, sliced reads, the brand check.
#include "foundation/imageio/gain_map.h"
#include "foundation/fail.h"
#include "foundation/imageio/heif_api.h"
#include "foundation/input_file.h"

#include <fcntl.h>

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
constexpr const char* kGainMapSizeText = "the file is empty or too large for the gain map reader";

std::atomic<GainMapReadFaultHook> gReadFaultHook{nullptr};


// One slice: the bytes read, 0 at the end of the file or when nothing came, -1 on failure.
ssize_t readSlice(const pm::InputFile& file, uint8_t* into, uint64_t offset, size_t length) {
  for (;;) {
    const GainMapReadFaultHook hook = gReadFaultHook.load();
    const int injected = hook ? hook(offset, length) : 0;
    if (injected == kGainMapReadNothing) return 0;
    if (injected == EINTR) continue; // retried like a real interruption
    if (injected != 0) {
      errno = injected;
      return -1;
    }
    return file.readAt(offset, into, length);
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
  std::vector<uint8_t> bytes;
  {
    pm::InputFile file = pm::InputFile::open(path, nullptr, kMaxFileBytes);
    switch (file.failure()) {
    case pm::InputFileFailure::None:
      break;
    case pm::InputFileFailure::NotRegular:
      return fail(error, "not a regular file");
    case pm::InputFileFailure::TooLarge:
      return fail(error, kGainMapSizeText);
    default:
      return fail(error, "the file could not be opened");
    }
    if (file.size() < kMinFileBytes) return fail(error, kGainMapSizeText);
    const size_t size = size_t(file.size());
    ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
    bytes.resize(size);
    size_t done = 0;
    while (done < size) {
      const ssize_t got = readSlice(file, bytes.data() + done, done, std::min(kReadSliceBytes, size - done));
      if (got <= 0) break;
      done += size_t(got);
    }
    if (done < size) return fail(error, "the file could not be read");
  } // closed before the bytes are examined

  if (std::memcmp(bytes.data() + 4, "ftyp", 4) != 0) return fail(error, "not a HEIF file");
  return decodeGainMap(bytes.data(), bytes.size(), longestSideLimit, headerOnly, gainMap, error);
}

} // namespace pm::heif
