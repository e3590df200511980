// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the SVG rasteriser: any bytes under an .svg name. A refusal with one of its texts
// is fine; a crash or an inconsistent image is a fault.
#include "tests/fuzz/svg_raster_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::decode::fuzz::checkSvgInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
