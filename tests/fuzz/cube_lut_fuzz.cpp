// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the .cube LUT reader.
#include "tests/fuzz/cube_lut_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::develop::fuzz::checkCubeLUT(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
