// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the sidecar readers: XML tokenizer, XMP packet parser, embedded-packet walks
// and the tone-curve writer. A rejected input is fine; a crash or a broken invariant is a fault.
#include "tests/fuzz/xmp_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::xmp::fuzz::checkInput(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
