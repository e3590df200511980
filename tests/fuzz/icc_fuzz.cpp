// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the ICC profile readers and the colour description built on them.
#include "tests/fuzz/icc_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::raw::fuzz::checkIcc(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
