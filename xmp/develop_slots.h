// SPDX-License-Identifier: GPL-3.0-or-later
// The table of the 101 numbered develop slots (the sidecar field that carries each, its older
// name, default, decimals and group) and the crop test. One table serves the sidecar readers,
// the preview path, the editor and the MCP develop tools; later layers read it, never redefine it.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace pm::editor {

// Slot groups: how the sidecar writer decides whether to write a slot's family.
enum DevelopSlotGroup : int32_t {
  kSlotGroupNone = 0,
  kSlotGroupSharpening = 1,
  kSlotGroupLensProfile = 2,
  kSlotGroupVignette = 3,
};

struct DevelopSlot {
  int32_t slot = 0;           // equal to the row index
  std::string_view fieldName; // develop-settings field, without namespace ("Exposure2012")
  std::string_view altName;   // older/newer spelling ("Exposure"); empty when none
  double defaultValue = 0;
  int32_t decimals = 0; // decimals written to the sidecar
  int32_t group = kSlotGroupNone;
};

inline constexpr int32_t kDevelopSlotCount = 101;
// Slots 0 to 76 form the short "cr.adj." array that older develops carry.
inline constexpr int32_t kDevelopSlotShortCount = 77;

// The rows in slot order.
const std::array<DevelopSlot, kDevelopSlotCount>& developSlots();

// What the controls show of a slot and how far the renderer lets it go: the display title, the
// range the value is clamped to before use, the default and the decimals the control shows. Row
// by row the default and the decimals agree with developSlots().
struct DevelopSlotRange {
  std::string_view title;
  float minValue = 0;
  float maxValue = 0;
  float defaultValue = 0;
  int32_t decimals = 0;
};

// The range table, in slot order.
extern const std::array<DevelopSlotRange, kDevelopSlotCount> kDevelopSlotRanges;

// The slot a develop-settings property carries, by its field name or its older name in any
// letter case ("Exposure2012", "exposure2012", "Exposure", "jwDensity"); -1 for none.
int32_t developSlotOfProperty(std::string_view name);

// The value readers and writers keep for a slot: within the slot's range, and the slot's default
// for a value that is not finite. (Slots outside 0..100 give the value unchanged when finite, else 0.)
double boundedSlotValue(int32_t slot, double value);

// True when left >= 0, top >= 0, right <= 1, bottom <= 1, and the width and height each exceed
// 0.0001; false when any edge is NaN.
bool isValidCrop(double left, double top, double right, double bottom);

} // namespace pm::editor
