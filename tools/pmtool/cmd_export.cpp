// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool export [--format F] [--quality Q] [--long-edge N|full] [--color-space C] [--no-metadata]
// [--into FOLDER] [--json] FILE...: the files converted as the assistant's convert tool converts
// them, into free names beside the originals (or in FOLDER).
// pmtool export --quick [--suffix TEXT] [--overwrite] [--subfolder NAME | --into FOLDER] [the options
// above] FILE...: a quick export with the stored choices, overridden by the options given.
// Prints each written path, then "skipped: " and "note: " lines (--json: the outcome as one
// object), and a "failed: " line for each file that failed on standard error; exit 0 when every
// file was written, 1 when any failed, 2 when the request was refused (the refusal on standard
// error).
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/headless_export.h"
#include "export/quick_export.h"
#include "export/quick_export_settings.h"
#include "export/source_rendering.h"
#include "foundation/filetypes.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "tools/pmtool/command.h"
#include "win/app/layer_services.h"
#include "win/shell/ui_thread.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace cmd_export_detail {

using pm::exportsvc::HeadlessOutcome;

constexpr const char* kExportUsage =
    "usage: pmtool export [--quick [--suffix TEXT] [--overwrite] [--subfolder NAME]] "
    "[--format jpeg|png|tiff|heic|avif|jp2|gif|bmp|tga|psd|pdf] [--quality Q] [--long-edge N|full] "
    "[--color-space own|srgb|p3|rec2020|hdr] [--no-metadata] [--into FOLDER] [--json] FILE...";

// What the command line asked; absent fields keep the defaults of the form in use.
struct Request {
  bool quick = false, json = false;
  std::optional<std::string> format, colorSpace, into, suffix, subfolder;
  std::optional<double> quality;
  std::optional<int32_t> longEdge;
  bool noMetadata = false, overwrite = false;
  std::vector<std::string> files;
};

bool parseNumber(const std::string& text, double& out) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (text.empty() || *end != '\0' || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool parse(const pmtool::Args& args, Request& r) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    double number = 0;
    if (a == "--quick") {
      r.quick = true;
    } else if (a == "--json") {
      r.json = true;
    } else if (a == "--no-metadata") {
      r.noMetadata = true;
    } else if (a == "--overwrite") {
      r.overwrite = true;
    } else if (a == "--format" && hasValue) {
      r.format = args[++i];
    } else if (a == "--quality" && hasValue) {
      if (!parseNumber(args[++i], number)) return false;
      r.quality = number;
    } else if (a == "--long-edge" && hasValue) {
      const std::string& value = args[++i];
      if (value == "full") {
        r.longEdge = 0;
      } else {
        if (!parseNumber(value, number) || number != double(int32_t(number))) return false;
        r.longEdge = int32_t(number);
      }
    } else if (a == "--color-space" && hasValue) {
      r.colorSpace = args[++i];
    } else if (a == "--into" && hasValue) {
      r.into = args[++i];
    } else if (a == "--suffix" && hasValue) {
      r.suffix = args[++i];
    } else if (a == "--subfolder" && hasValue) {
      r.subfolder = args[++i];
    } else if (!a.empty() && a[0] != '-') {
      r.files.push_back(a);
    } else {
      return false;
    }
  }
  // The quick export's options are its own, and one destination at a time.
  if (!r.quick && (r.suffix || r.subfolder || r.overwrite)) return false;
  return !(r.subfolder && r.into);
}

vxjson::JsonValue textList(const std::vector<std::string>& texts) {
  vxjson::JsonValue list = vxjson::JsonValue::array();
  for (const std::string& text : texts) list.push(vxjson::JsonValue::fromString(text));
  return list;
}

int printOutcome(const HeadlessOutcome& outcome, const std::vector<std::string>& notes, bool json) {
  // The failures are said on standard error, also beside the JSON outcome (which lists them too).
  for (const std::string& name : outcome.failed)
    std::fprintf(stderr, "pmtool: export: failed: %s\n", name.c_str());
  if (json) {
    vxjson::JsonValue object = vxjson::JsonValue::object();
    object.set("written", textList(outcome.exported));
    object.set("failed", textList(outcome.failed));
    object.set("skipped", textList(outcome.skipped));
    object.set("notes", textList(notes));
    object.set("destination", vxjson::JsonValue::fromString(outcome.destinationText));
    object.set("summary", vxjson::JsonValue::fromString(outcome.summary));
    if (pmtool::printJson(vxjson::serialize(object)) != 0) return 1;
  } else {
    for (const std::string& path : outcome.exported) std::printf("%s\n", path.c_str());
    for (const std::string& name : outcome.skipped) std::printf("skipped: %s\n", name.c_str());
    for (const std::string& note : notes) std::printf("note: %s\n", note.c_str());
  }
  return outcome.failed.empty() ? 0 : 1;
}

// The long operations and the file manager are the program's; here their calls become log lines.
void installLoggingSlots() {
  pm::exportsvc::ExportDialogs d;
  d.beginActivity = [](const std::string& title, int32_t, int32_t total) -> pm::exportsvc::ExportActivity {
    pm::log::write("app", "pmtool export: " + title + " " + std::to_string(total) + " file(s)");
    return nullptr;
  };
  d.updateActivity = [](const pm::exportsvc::ExportActivity&, int32_t done, int32_t total, int32_t failed,
                        const std::string& detail) {
    pm::log::write("app", "pmtool export: " + std::to_string(done) + "/" + std::to_string(total) + " (" +
                              std::to_string(failed) + " failed) " + detail);
  };
  d.endActivity = [](const pm::exportsvc::ExportActivity&, const std::string& message, int32_t) {
    pm::log::write("app", "pmtool export: " + message);
  };
  d.reveal = [](const std::string& path) { pm::log::write("app", "pmtool export: reveal " + path); };
  pm::exportsvc::installExportDialogs(std::move(d));
}

int exportCommand(const pmtool::Args& args) {
  Request r;
  if (!parse(args, r) || r.files.empty()) return pmtool::usageError(kExportUsage);

  // The RAW engines, the develop and the metadata reader as the program installs them; the develop
  // state comes from each photo's sidecar, as no browser runs here. This thread serves the UI
  // thread's queue, where the outcome arrives.
  pm::app::installLayerServices();
  pm::exportsvc::setDevelopStateSource(pm::exportsvc::sidecarDevelopState());
  // The user waits for this export: it keeps the priority it was started with.
  pm::exportsvc::setQuickExportInForeground(true);
  installLoggingSlots();
  pm::installUiThread();

  bool finished = false;
  HeadlessOutcome outcome;
  auto done = [&finished, &outcome](const HeadlessOutcome& o) {
    outcome = o;
    finished = true;
  };
  std::vector<std::string> notes;
  std::string refusal;
  if (r.quick) {
    pm::exportsvc::QuickExportSettings settings = pm::exportsvc::loadQuickExportSettings();
    if (r.format) settings.format = pm::exportsvc::formatKeyFromArgument(*r.format);
    if (r.format && settings.format.empty()) settings.format = *r.format;
    if (r.quality) settings.quality = *r.quality;
    if (r.longEdge) settings.longEdge = *r.longEdge;
    if (r.colorSpace) {
      const std::optional<std::string> key = pm::exportsvc::colorSpaceKeyFromArgument(*r.colorSpace);
      if (!key) {
        std::fprintf(stderr, "pmtool: color_space is own, srgb, p3, rec2020 or hdr.\n");
        return 2;
      }
      settings.colorSpace = *key;
    }
    if (r.noMetadata) settings.keepMetadata = false;
    if (r.suffix) settings.suffix = *r.suffix;
    if (r.overwrite) settings.overwrite = true;
    if (r.subfolder) {
      settings.saveInto = "subfolder";
      settings.subfolder = *r.subfolder;
    } else if (r.into) {
      settings.saveInto = "folder";
      settings.folder = *r.into;
    }
    refusal = pm::exportsvc::quickExportHeadless(r.files, settings, done);
  } else {
    const std::string colorKey =
        r.colorSpace ? pm::exportsvc::colorSpaceKeyFromArgument(*r.colorSpace).value_or(*r.colorSpace)
                     : "own";
    std::string formatName;
    refusal = pm::exportsvc::convertHeadless(r.files, r.format.value_or("jpeg"), r.quality.value_or(0.85),
                                             r.longEdge.value_or(0), colorKey, !r.noMetadata, r.into, &notes,
                                             &formatName, done);
  }
  if (!refusal.empty()) {
    std::fprintf(stderr, "pmtool: %s\n", refusal.c_str());
    return 2;
  }
  pm::runNestedUiLoop([&finished] { return finished; });
  // The run's threads end before the program does (see waitForWorkThreads).
  pm::exportsvc::waitForWorkThreads();
  if (r.quick) {
    notes = outcome.notes;
  } else {
    // The conversion passes over videos and audio files without naming them; the command line does.
    for (const std::string& file : r.files)
      if (pm::filetypes::isMediaFile(file)) outcome.skipped.push_back(pm::path::lastComponent(file));
  }
  return printOutcome(outcome, notes, r.json);
}

} // namespace cmd_export_detail

using cmd_export_detail::exportCommand;
using cmd_export_detail::kExportUsage;

} // namespace

PMTOOL_COMMAND("export", kExportUsage, exportCommand);
