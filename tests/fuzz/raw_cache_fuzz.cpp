// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the RAW decode cache's load: any file either gives null or a record whose
// pixels and camera texts can be read in full.
#include "develop/decoded_records.h"
#include "develop/raw_cache.h"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

// One file per process, rewritten for each input.
const std::string& rawCacheFuzzPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/raw_cache_fuzz." + std::to_string(getpid()) +
           ".rawf16";
  }();
  return path;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string& path = rawCacheFuzzPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  // The size code the file claims, so that the checks past it are reached.
  int32_t sizeCode = 0;
  if (size >= 24) std::memcpy(&sizeCode, data + 20, sizeof sizeCode);
  FennicImage* record = pm::develop::JWRawCacheLoad(path, sizeCode);
  if (record) {
    if (record->channels != 3 || record->width <= 0 || record->height <= 0 || !record->pixels) std::abort();
    if (std::strlen(record->make) >= sizeof record->make ||
        std::strlen(record->model) >= sizeof record->model)
      std::abort();
    // Every sample is read, so a buffer shorter than the picture shows under the sanitizers.
    volatile float sink = 0;
    const size_t samples = size_t(record->width) * size_t(record->height) * 3;
    for (size_t i = 0; i < samples; ++i) sink = record->pixels[i];
    (void)sink;
    if (!pm::develop::JWReleaseClassicRecord(record)) std::abort();
  }
  return 0;
}
