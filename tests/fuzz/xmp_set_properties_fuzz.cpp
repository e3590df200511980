// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the packet setter of properties and of the chain fields written through it: a
// refused packet is fine; a crash, a property that does not read back as set, or a well-formed
// packet made malformed is a fault.
#include "tests/fuzz/develop_xmp_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view packet(reinterpret_cast<const char*>(data), size);
  pm::decode::fuzz::checkSetProperties(packet, pm::decode::fuzz::wellFormed(packet));
  return 0;
}
