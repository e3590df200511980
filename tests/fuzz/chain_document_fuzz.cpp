// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the chain reader: chain text, and the same bytes as a packet holding a chain. A
// text that is not a chain is fine; a crash, or a written chain that does not read back the same,
// is a fault.
#include "tests/fuzz/develop_xmp_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::decode::fuzz::checkChainReader(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
