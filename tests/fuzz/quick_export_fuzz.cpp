// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of Quick Export's stored choices: the bytes are the settings file's object, whose
// "com.jadewick.quickExport." members (of any JSON type) the settings pane, the MCP tool and a run
// read. The record read back always holds a colour key and a destination word that read again as
// themselves, its number form agrees with it, and the name parts a run makes from the subfolder
// and the suffix carry no character a file name may not.
#include "export/export_formats.h"
#include "export/quick_export.h"
#include "export/quick_export_settings.h"
#include "foundation/json.h"
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_settings.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxInputBytes = 64u << 10;

using fuzz_support::require;

void requireFileNamePart(const std::string& part) {
  for (const char c : part) {
    const auto byte = static_cast<unsigned char>(c);
    require(byte >= 0x20 && std::string_view("\\/:*?\"<>|").find(c) == std::string_view::npos);
  }
  if (!part.empty()) require(part.front() != ' ' && part.back() != ' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  fuzz_settings::useMemoryStore("quick_export_fuzz");
  vxjson::JsonValue root;
  if (!vxjson::parse(std::string_view(reinterpret_cast<const char*>(data), size), &root)) return 0;
  fuzz_settings::replaceStore(root);

  namespace ex = pm::exportsvc;
  const ex::QuickExportSettings settings = ex::loadQuickExportSettings();
  const ex::Values values = ex::readQuickExportValues();
  const ex::Values fromSettings = ex::quickExportValuesOf(settings);
  require(values.format == settings.format && values.folder == settings.folder);
  require(fromSettings.colorSpace == values.colorSpace && fromSettings.destination == values.destination);
  require(ex::colorSpaceFromKey(settings.colorSpace) == values.colorSpace);
  require(settings.saveInto == "originals" || settings.saveInto == "subfolder" ||
          settings.saveInto == "folder");
  require(values.destination >= 0 && values.destination <= 2);
  for (const ex::ExportFormatRow& row : ex::photoFormats())
    (void)ex::colorSpaceProblem(values.colorSpace, row);

  requireFileNamePart(ex::detail::sanitizeFileNamePart(values.subfolder));
  requireFileNamePart(ex::detail::sanitizeFileNamePart(values.suffix));
  return 0;
}
