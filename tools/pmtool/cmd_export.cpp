// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool export [--format F] [--quality Q] [--long-edge N] [--color-space C] [--no-metadata]
// [--into FOLDER] FILE...: each file converted as the program's Convert command converts it, into
// a free name beside the original (or in FOLDER); prints each written path, "failed: " lines and
// the notes; exit 0 when every file was written.
#include "export/convert_file.h"
#include "export/export_files.h"
#include "export/export_formats.h"
#include "export/source_rendering.h"
#include "foundation/path.h"
#include "tools/pmtool/command.h"
#include "win/app/layer_services.h"

#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace cmd_export_detail {

using pm::exportsvc::ExportFormatRow;

constexpr const char* kExportUsage =
    "usage: pmtool export [--format jpeg|png|tiff|heic|avif|jp2|gif|bmp|tga|psd|pdf] [--quality Q] "
    "[--long-edge N] [--color-space own|srgb|p3|rec2020] [--no-metadata] [--into FOLDER] FILE...";

// The format table's row of a --format word.
std::optional<ExportFormatRow> formatOf(const std::string& word) {
  if (word == "pdf") return pm::exportsvc::vectorFormats().front();
  const std::string extension = word == "jpeg" ? "jpg" : word == "tiff" ? "tif" : word;
  for (const ExportFormatRow& row : pm::exportsvc::photoFormats())
    if (row.extension == extension) return row;
  return std::nullopt;
}

std::optional<int32_t> colorSpaceOf(const std::string& word) {
  return pm::exportsvc::colorSpaceFromKey(word == "p3" ? "displayP3" : word);
}

bool parseNumber(const std::string& text, double low, double high, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !(value >= low && value <= high)) return false;
  out = value;
  return true;
}

int exportCommand(const pmtool::Args& args) {
  pm::exportsvc::ConvertSettings settings;
  std::string formatWord = "jpeg", into;
  std::vector<std::string> files;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    double number = 0;
    if (a == "--format" && hasValue) {
      formatWord = args[++i];
    } else if (a == "--quality" && hasValue) {
      if (!parseNumber(args[++i], 0, 1, settings.quality)) return pmtool::usageError(kExportUsage);
    } else if (a == "--long-edge" && hasValue) {
      if (!parseNumber(args[++i], 0, 65535, number) || number != int32_t(number))
        return pmtool::usageError(kExportUsage);
      settings.longEdge = int32_t(number);
    } else if (a == "--color-space" && hasValue) {
      const std::optional<int32_t> space = colorSpaceOf(args[++i]);
      if (!space || *space == int32_t(pm::exportsvc::ColorSpace::hdr))
        return pmtool::usageError(kExportUsage);
      settings.colorSpace = *space;
    } else if (a == "--no-metadata") {
      settings.keepMetadata = false;
    } else if (a == "--into" && hasValue) {
      into = args[++i];
    } else if (!a.empty() && a[0] != '-') {
      files.push_back(a);
    } else {
      return pmtool::usageError(kExportUsage);
    }
  }
  const std::optional<ExportFormatRow> format = formatOf(formatWord);
  if (files.empty() || !format) return pmtool::usageError(kExportUsage);
  if (format->unwritableReason) {
    std::fprintf(stderr, "pmtool: %s cannot be written: %s\n", format->name.c_str(),
                 format->unwritableReason->c_str());
    return 1;
  }
  settings.format = *format;
  const auto kind = pm::exportsvc::formatIdOf(*format) == pm::exportsvc::FormatId::pdf
                        ? pm::exportsvc::ExportKind::vector
                        : pm::exportsvc::ExportKind::photo;

  // The RAW engines, the develop and the metadata reader as the program installs them; the develop
  // state comes from each photo's sidecar, as no browser runs here.
  pm::app::installLayerServices();
  pm::exportsvc::setDevelopStateSource(pm::exportsvc::sidecarDevelopState());

  bool allWritten = true;
  for (const std::string& file : files) {
    const std::string folder = into.empty() ? pm::path::parent(file) : into;
    std::string error;
    const std::optional<std::string> destination = pm::exportsvc::findFreeName(
        folder.empty() ? "." : folder, pm::path::stem(file), format->extension, file, &error);
    std::vector<std::string> notes;
    const bool written =
        destination && pm::exportsvc::convertFile(file, *destination, kind, &settings, true, &error, &notes);
    for (const std::string& note : notes) std::printf("note: %s: %s\n", file.c_str(), note.c_str());
    if (written) {
      std::printf("%s\n", destination->c_str());
    } else {
      allWritten = false;
      std::printf("failed: %s%s%s\n", file.c_str(), error.empty() ? "" : ": ", error.c_str());
    }
  }
  return allWritten ? 0 : 1;
}

} // namespace cmd_export_detail

using cmd_export_detail::exportCommand;
using cmd_export_detail::kExportUsage;

} // namespace

PMTOOL_COMMAND("export", kExportUsage, exportCommand);
