// SPDX-License-Identifier: GPL-3.0-or-later
// The small tables behind the develop tools' short words: the sections and their bypass bits, the
// seven output colour spaces, the ICC profiles a develop may assign, the built-in looks and the
// node colour spaces and transfer functions. Nothing here changes a develop.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::mcp {

// The bit of a section in "cr.bypass" (case ignored); 0 when the name is no section or a section
// without a bit.
int32_t sectionBypassBit(std::string_view name);
// The twelve named sections with their bits, in table order.
std::vector<std::pair<std::string_view, int32_t>> sectionBitRows();

// One output colour space a develop's "cr.colorSpace" may name.
struct DevelopColorSpace {
  std::string_view id;          // stored in "cr.colorSpace"; empty for the standard space
  std::string_view shortName;   // used in refusals
  std::string_view title;
  std::string_view outputSpace; // "srgb", "p3-d65", "adobe-rgb" or "hdr"
  int32_t assignKind = 0;       // 0: converted into the space; else the file's codes re-read as it
  std::string_view description;
};

inline constexpr int32_t kDevelopColorSpaceCount = 7;
// Row 0 to 6 in table order; any other index gives row 0.
const DevelopColorSpace& developColorSpaceAt(int32_t row);

} // namespace pm::mcp

namespace pm::editor::mcp {

// ("sRGB (default)", "") followed by every listed ICC profile with a name and a file.
std::vector<std::pair<std::string, std::string>> iccNames();
// (display name, id) of each built-in look, in their order.
std::vector<std::pair<std::string, std::string>> lookList();
// Whether the develop core knows a node colour space / transfer function of this id (exact case).
bool isNodeColorSpace(std::string_view id);
bool isNodeGamma(std::string_view id);

} // namespace pm::editor::mcp
