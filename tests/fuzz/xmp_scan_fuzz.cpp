// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the one tag scanner of sidecar text and its readers: the scan under both rules,
// the sidecar patcher, property lookup, develop map, list parsers and parameter text. A rejected
// input is fine; a crash or a broken invariant is a fault.
#include "tests/fuzz/xmp_scan_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::decode::fuzz::checkInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
