// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Negative Development record's reader and writer.
#include "tests/fuzz/develop_chain_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::editor::fuzz::checkNegativeSettings(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
