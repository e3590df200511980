// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the TIFF directory walker the DNG writers read sources with, and of the
// enhanced-from XMP insertion: refusing input is fine; a crash or a broken invariant is a fault.
#include "fennic_ffi/dng_tiff_reader.h"
#include "fennic_ffi/dng_xmp_packet.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (const auto dirs = fennic::readTiffDirectories(data, size)) {
    if (dirs->images.empty() || dirs->images.size() > fennic::kTiffMaxDirectories) std::abort();
    for (const auto& dir : dirs->images)
      for (const auto& [tag, entry] : dir.entries())
        if (entry.tag != tag || entry.bytes.size() != uint64_t(entry.count) * fennic::dngTypeSize(entry.type))
          std::abort();
    (void)fennic::findRawDirectory(*dirs);
  }
  const std::vector<uint8_t> packet(data, data + size);
  const auto out = fennic::enhanced_from_packet(packet, "name");
  if (!out || out->size() < size) std::abort();
  return 0;
}
