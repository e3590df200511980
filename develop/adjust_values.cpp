// SPDX-License-Identifier: GPL-3.0-or-later
// Defaults of the develop settings record.
#include "develop/adjust_values.h"

#include "decode/develop_slots.h"

namespace pm::develop {

float adjustSlotDefault(int32_t slot) {
  if (slot < 0 || slot >= kAdjustSlotCount) return 0.0f;
  return float(pm::editor::developSlots()[size_t(slot)].defaultValue);
}

JWAdjustValues::JWAdjustValues() {
  for (int32_t k = 0; k < kAdjustSlotCount; ++k) slots[size_t(k)] = adjustSlotDefault(k);
}

} // namespace pm::develop
