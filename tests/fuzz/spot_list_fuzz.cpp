// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the spot-list reader, writer and edits: a rejected text is fine; a crash, a
// broken round trip or an edit of a text that does not read is a fault.
#include "tests/fuzz/masks_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::editor::fuzz::checkSpotList(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
