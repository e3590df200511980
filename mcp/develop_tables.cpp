// SPDX-License-Identifier: GPL-3.0-or-later
#include "mcp/develop_tables.h"

#include "cache/develop_state.h"
#include "decode/output_color_spaces.h"
#include "develop/node_spaces.h"
#include "editor/editor_panel_table.h"
#include "raw/icc_profile_list.h"

#include <array>

namespace pm::mcp {

namespace {

struct SectionBitRow {
  const char* name;
  int32_t bit;
};

constexpr std::array<SectionBitRow, 12> kSectionBits = {{
    {"basic", 1},
    {"toneCurve", 2},
    {"detail", 4},
    {"film", 8},
    {"look", 16},
    {"output", 32},
    {"effects", 64},
    {"colorGrading", 128},
    {"masks", 256},
    {"colorMixer", 512},
    {"lens", 1024},
    {"calibration", 2048},
}};

std::string lowerSectionName(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// The assign kinds and descriptions the develop tools add to decode's rows.
struct ColorSpaceExtra {
  int32_t assignKind;
  const char* description;
};

constexpr std::array<ColorSpaceExtra, kDevelopColorSpaceCount> kColorSpaceExtras = {{
    {0, "Sliders in ProPhoto RGB linear; the editor and exports in sRGB"},
    {0, "Sliders in ProPhoto RGB linear; the camera's colours inside Display P3 delivered: the editor and "
        "exports in Display P3 (SDR)"},
    {0, "Sliders in ProPhoto RGB linear; the highlights above white delivered: the editor and exports in HDR"},
    {3, "SDR, Display P3 assigned: the file's codes are read as Display P3 (assigned, not converted: the "
        "colours get more saturated, nothing clipped to sRGB); delivered in Display P3"},
    {4, "SDR, Adobe RGB (1998) assigned: the file's codes are read as Adobe RGB (assigned, not converted: "
        "the colours get more saturated); delivered in Adobe RGB (1998), its greens beyond Display P3 kept"},
    {1, "HDR, PQ: the file's codes are read as PQ signal (assigned, not converted: code 148 = white = 203 "
        "nit, 255 = 49x white)"},
    {2, "HDR, HLG: the file's codes are read as HLG signal (assigned, not converted: code 191 = white = 203 "
        "nit, 255 = 4.92x white, HLG's 1000 nit)"},
}};

const std::array<DevelopColorSpace, kDevelopColorSpaceCount>& developColorSpaceRows() {
  static const std::array<DevelopColorSpace, kDevelopColorSpaceCount> rows = [] {
    std::array<DevelopColorSpace, kDevelopColorSpaceCount> out{};
    for (int32_t i = 0; i < kDevelopColorSpaceCount; ++i) {
      const pm::decode::ColorSpaceRow& d = pm::decode::colorSpaceAt(i);
      out[size_t(i)] = {d.id, d.label, d.title, d.outputSpace, kColorSpaceExtras[size_t(i)].assignKind,
                        kColorSpaceExtras[size_t(i)].description};
    }
    return out;
  }();
  return rows;
}

} // namespace

int32_t sectionBypassBit(std::string_view name) {
  const std::string wanted = lowerSectionName(name);
  for (const SectionBitRow& row : kSectionBits)
    if (lowerSectionName(row.name) == wanted) return row.bit;
  for (const pm::editor::EditorPanelRow& row : pm::editor::editorPanelSections({})) {
    if (row.kind != pm::editor::EditorPanelRow::kHeader) continue;
    if (lowerSectionName(row.id) == wanted) return pm::editor::editorSectionBypassBit(row.id);
  }
  return 0;
}

std::vector<std::pair<std::string_view, int32_t>> sectionBitRows() {
  std::vector<std::pair<std::string_view, int32_t>> out;
  for (const SectionBitRow& row : kSectionBits) out.emplace_back(row.name, row.bit);
  return out;
}

const DevelopColorSpace& developColorSpaceAt(int32_t row) {
  const auto& rows = developColorSpaceRows();
  return rows[row >= 0 && row < kDevelopColorSpaceCount ? size_t(row) : 0];
}

} // namespace pm::mcp

namespace pm::editor::mcp {

std::vector<std::pair<std::string, std::string>> iccNames() {
  std::vector<std::pair<std::string, std::string>> out{{pm::model::kDefaultIccProfileName, ""}};
  for (const pm::model::IccProfileEntry& entry : pm::model::availableIccProfiles())
    if (!entry.name.empty() && !entry.path.empty()) out.emplace_back(entry.name, entry.path);
  return out;
}

std::vector<std::pair<std::string, std::string>> lookList() {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& [id, name] : pm::cache::builtInLooks()) out.emplace_back(name, id);
  return out;
}

bool isNodeColorSpace(std::string_view id) { return !pm::develop::JWNodeColorSpaceInfo(id).empty(); }

bool isNodeGamma(std::string_view id) { return !pm::develop::JWNodeGammaInfo(id).empty(); }

} // namespace pm::editor::mcp
