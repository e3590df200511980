// SPDX-License-Identifier: GPL-3.0-or-later
// The image decoders' pool of RAW helpers.
#include "foundation/raw_helper.h"

#include "foundation/folders.h"
#include "foundation/helper_process/raw_helper_protocol.h"

#include <unistd.h>

#include <algorithm>

namespace pm::helper {

namespace {

// Reading an embedded thumbnail takes milliseconds; a request this old has met a file that
// sends LibRaw round in circles.
constexpr std::chrono::milliseconds kThumbnailTimeLimit{10000 * kSanitizerSlowdown};
// Thumbnails are small and quick: two helpers keep a folder's cells coming.
constexpr unsigned kHelpers = 2;
// A helper's address space (LibRaw maps the file's bytes and unpacks one thumbnail).
constexpr uint64_t kAddressSpace = uint64_t(4) << 30;

} // namespace

HelperPool& rawHelperPool() {
  static auto* pool = [] {
    HelperPoolOptions options;
    options.executable = folders::executableFolder() + "/" + kRawHelperProgram;
    options.maxHelpers = kHelpers;
    options.timeLimit = kThumbnailTimeLimit;
    options.memoryLimitBytes = kAddressSpace;
    auto* made = new HelperPool(std::move(options)); // never destroyed: decoders may run at exit
    made->endIdleHelpersAtExit();
    return made;
  }();
  return *pool;
}

} // namespace pm::helper
