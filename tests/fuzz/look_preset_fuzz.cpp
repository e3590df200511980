// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of look presets and their big-table, LookTable and RGB table decoders.
#include "tests/fuzz/look_preset_fuzz_check.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  pm::editor::look_fuzz::checkLookPreset(std::string_view(reinterpret_cast<const char*>(data), size));
  return 0;
}
