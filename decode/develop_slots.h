// SPDX-License-Identifier: GPL-3.0-or-later
// The develop slots: the 101 numbered adjustments of a develop, with the sidecar field names
// they are read from and their resting values, and the crop check shared by every crop reader.
// Constant data; any thread. Later layers extend these tables, they never redefine them.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pm::editor {

// One develop slot. `alternative` is an older or newer name of the same field (empty when none);
// `decimals` is how many decimals a slider of the slot shows; `group` is the panel it belongs to.
struct DevelopSlot {
  int32_t slot = 0;
  std::string_view field;
  std::string_view alternative;
  double defaultValue = 0;
  int32_t decimals = 0;
  std::string_view group;
};

// Develops that leave the slots from this number on alone keep the shorter slot list.
inline constexpr int32_t kShortDevelopSlotCount = 77;
inline constexpr int32_t kDevelopSlotCount = 101;

// Every slot, in slot order (row i is slot i).
extern const std::array<DevelopSlot, kDevelopSlotCount> developSlots;

// A crop in fractions of the picture: inside 0..1 and wider and taller than 0.0001.
bool isValidCrop(double left, double top, double right, double bottom);

} // namespace pm::editor
