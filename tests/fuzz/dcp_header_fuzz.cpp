// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the DCP camera profile header reader and the maker label.
#include "tests/fuzz/dcp_header_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::raw::fuzz::checkDcpHeader(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
