// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the lens-database XML reader and the database reading on top of it.
#include "tests/fuzz/lens_xml_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::raw::fuzz::checkLensXml(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
