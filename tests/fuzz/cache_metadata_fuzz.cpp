// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the thumbnail cache's level metadata on load: the bytes are a metadata file
// read as the cache reads it. A refusal is fine; metadata that loads must read the same from
// the text and from the file, and what the cache would write back for it must load again with
// the same develop state, sizes and (to rounding) dates.
#include "cache/level_files.h"

#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

const std::string& fuzzPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/cache_metadata_fuzz." + std::to_string(getpid()) +
           ".json";
  }();
  return path;
}

bool closeDates(double a, double b) {
  if (a == b) return true;
  return std::fabs(a - b) <= 1e-9 * std::fmax(1.0, std::fmax(std::fabs(a), std::fabs(b)));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto metadata = pm::cache::LevelMetadata::fromJsonText(text);

  const std::string& path = fuzzPath();
  if (FILE* file = std::fopen(path.c_str(), "wb")) {
    const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
    std::fclose(file);
    if (written) {
      const auto loaded = pm::cache::readMetadataFile(path);
      if (loaded.has_value() != metadata.has_value()) std::abort();
      if (loaded && loaded->toJsonText() != metadata->toJsonText()) std::abort();
    }
  }
  if (!metadata) return 0;

  (void)metadata->isFreshFor(metadata->originalModificationDate);
  const auto again = pm::cache::LevelMetadata::fromJsonText(metadata->toJsonText());
  if (!again) std::abort();
  if (!(again->xmpTransform == metadata->xmpTransform) || again->formatVersion != metadata->formatVersion ||
      again->sourceByteSize != metadata->sourceByteSize || again->sourceWidth != metadata->sourceWidth ||
      again->sourceHeight != metadata->sourceHeight ||
      again->sourceOrientation != metadata->sourceOrientation)
    std::abort();
  if (!closeDates(again->originalModificationDate, metadata->originalModificationDate) ||
      !closeDates(again->cacheCreationDate, metadata->cacheCreationDate))
    std::abort();
  return 0;
}
