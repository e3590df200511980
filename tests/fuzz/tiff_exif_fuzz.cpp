// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the TIFF/EXIF metadata reader over TIFF, DNG, JPEG and RAF bytes.
#include "tests/fuzz/tiff_exif_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::raw::fuzz::checkTiffExif(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
