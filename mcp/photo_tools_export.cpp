// SPDX-License-Identifier: GPL-3.0-or-later
// convert and quick_export: the export service's headless runs, their arguments checked here and
// everything else (formats, names, refusals, descriptions) the service's own.
#include "export/headless_export.h"
#include "export/quick_export_records.h"
#include "export/quick_export_settings.h"
#include "foundation/compat/ns_strings.h"
#include "mcp/cancellation.h"
#include "mcp/confinement.h"
#include "mcp/photo_tools.h"

#include <cmath>
#include <memory>

namespace pm::mcp {

using vxjson::JsonValue;

// Returns false and leaves *longEdge as it was when the value is not one of the offered ones, so a
// caller can keep its default or its saved setting. Zero stands for full size: "Full" gives 0,
// 2048 gives 2048, 3000 is refused. An absent argument is refused too, which is why both callers
// test has("long_edge") first.
bool parseLongEdge(const Args& args, int32_t* longEdge) {
  if (pm::text::asciiLowercase(args.getString("long_edge", "")) == "full") {
    *longEdge = 0;
    return true;
  }
  const int64_t n = args.getInt("long_edge", -1);
  // The check runs on the 64-bit value, so the narrowing cast below only ever sees one of three
  // small numbers.
  if (n != 1024 && n != 2048 && n != 4096) return false;
  *longEdge = int32_t(n);
  return true;
}

// Writes the settings under the argument names quick_export takes, so what a client reads here can
// be sent back as arguments. Two stored values change form on the way out: a longEdge of 0 becomes
// "full" and an empty folder becomes null.
JsonValue quickExportSettingsJson(const pm::exportsvc::QuickExportSettings& s) {
  JsonValue o = JsonValue::object();
  o.set("format", JsonValue::fromString(s.format));
  o.set("quality", JsonValue::fromNumber(s.quality));
  o.set("long_edge", s.longEdge == 0 ? JsonValue::fromString("full") : JsonValue::fromNumber(s.longEdge));
  o.set("color_space", JsonValue::fromString(s.colorSpace));
  o.set("keep_metadata", JsonValue::fromBool(s.keepMetadata));
  o.set("save_to", JsonValue::fromString(s.saveInto));
  o.set("subfolder", JsonValue::fromString(s.subfolder));
  o.set("folder", s.folder.empty() ? JsonValue::null() : JsonValue::fromString(s.folder));
  o.set("suffix", JsonValue::fromString(s.suffix));
  o.set("overwrite", JsonValue::fromBool(s.overwrite));
  return o;
}

// ---- convert

namespace {

// What one conversion has to remember between convertTool, which returns while the work is
// pending, and convertDone, which answers later. It is held by shared_ptr and the completion
// callback keeps a reference, so the fields stay valid after convertTool has returned.
struct ConvertRun {
  std::string note;
  // Filled by convertHeadless through a pointer, like formatName below; convertDone adds each
  // entry as its own text block after the main sentence.
  std::vector<std::string> notes;
  std::string formatName;
  int32_t longEdge = 0;
  std::string colorSpace;
  bool keepMetadata = true;
  // Empty means that no destination was given, and the results go next to the originals.
  std::optional<std::string> destination;
  Respond respond;
};

// Builds the answer from what was asked (run) and what came of it (outcome): one readable
// sentence, the service's notes, then the same facts as JSON.
void convertDone(const ConvertRun& run, const pm::exportsvc::HeadlessOutcome& outcome) {
  const std::string where =
      run.destination ? ", in " + *run.destination : ", next to the originals (untouched)";
  // The sentence leaves the colour space out when the photo's own is kept; the JSON below names it
  // in either case.
  const std::string colour = run.colorSpace == "own" ? std::string() : ", " + run.colorSpace;
  const std::string size =
      run.longEdge == 0 ? std::string(", full size") : ", long edge " + std::to_string(run.longEdge) + " px";
  const size_t n = outcome.exported.size();
  std::string text = std::to_string(n) + " file" + (n == 1 ? "" : "s") + " converted to " + run.formatName +
                     size + colour + where + ".";
  if (!outcome.failed.empty()) {
    text += " Not converted (left alone; the log says why):";
    for (const std::string& f : outcome.failed) text += " " + f + ";";
  }
  ToolResult r;
  r.addText(std::move(text));
  for (const std::string& note : run.notes) r.addText(note);
  JsonValue o = JsonValue::object();
  o.set("written", stringArray(outcome.exported));
  o.set("failed", stringArray(outcome.failed));
  o.set("format", JsonValue::fromString(run.formatName));
  o.set("longEdge", run.longEdge == 0 ? JsonValue::fromString("full") : JsonValue::fromNumber(run.longEdge));
  o.set("colorSpace", JsonValue::fromString(run.colorSpace));
  o.set("keepMetadata", JsonValue::fromBool(run.keepMetadata));
  r.addJson(o);
  // A partial result counts as success: 3 written and 1 failed is no error, with the failed one
  // listed in text and JSON. Only a run that wrote nothing is flagged.
  r.isError = n == 0;
  run.respond(prependText(run.note, std::move(r)));
}

// The quick_export counterpart of convertDone. It needs no run record, since the wording of the
// format and of the destination arrives ready-made in the outcome.
void quickExportDone(const std::string& note, const Respond& respond,
                     const pm::exportsvc::HeadlessOutcome& outcome) {
  const size_t n = outcome.exported.size();
  std::string text = std::to_string(n) + " photo" + (n == 1 ? "" : "s") + " exported — " + outcome.summary +
                     ", " + outcome.destinationText + ".";
  if (!outcome.failed.empty()) {
    text += " Failed:";
    for (const std::string& f : outcome.failed) text += " " + f + ";";
  }
  // The text gives just the number of skipped files; their names are in the JSON.
  if (!outcome.skipped.empty())
    text += " Skipped (vector documents, video, audio): " + std::to_string(outcome.skipped.size()) + ".";
  ToolResult r;
  r.addText(std::move(text));
  for (const std::string& line : outcome.notes) r.addText(line);
  JsonValue o = JsonValue::object();
  o.set("written", stringArray(outcome.exported));
  o.set("failed", stringArray(outcome.failed));
  o.set("skipped", stringArray(outcome.skipped));
  r.addJson(o);
  r.isError = n == 0;
  respond(prependText(note, std::move(r)));
}

} // namespace

// Checks the arguments first and starts the service last, so a refusal up to that point has
// touched no file. The call then ends in one of two ways: an immediate answer when something is
// refused, or pending, with convertDone sending the answer.
Outcome convertTool(const Args& args, Respond respond) {
  PathList list = resolvePaths(args, "paths", true);
  if (!list.problem.empty()) return Outcome::now(errorResult(list.problem));
  auto run = std::make_shared<ConvertRun>();
  run->note = selectionNoteOf(list);
  // The format word is passed on unchecked; convertHeadless judges it and hands back the display
  // name through formatName.
  const std::string format = args.has("format") ? args.getString("format", "") : std::string("jpeg");
  const double quality = args.getNumber("quality", 0.85);
  // Without the argument, longEdge keeps its initial 0, which is full size.
  if (args.has("long_edge") && !parseLongEdge(args, &run->longEdge))
    return refuse("convert: long_edge is full, 4096, 2048 or 1024.");
  const std::optional<std::string> colour = pm::exportsvc::colorSpaceKeyFromArgument(
      args.has("color_space") ? args.getString("color_space", "") : "own");
  if (!colour) return refuse("convert: color_space is own, srgb, p3, rec2020 or hdr.");
  run->colorSpace = *colour;
  if (args.has("destination")) {
    std::string refused;
    run->destination = confinedPath(args.getString("destination", ""), PathUse::destination, &refused);
    if (!run->destination) return refuse("convert: " + refused);
  }
  run->keepMetadata = args.getBool("keep_metadata", true);
  // Stored before convertHeadless gets the callback, because convertDone answers through
  // run->respond. The refusal path below does not need it: it returns its answer directly.
  run->respond = std::move(respond);
  // An empty string means the run was accepted. The lambda copies the shared_ptr, which also keeps
  // the notes and formatName targets alive for as long as the service holds the callback.
  const std::string refusal = pm::exportsvc::convertHeadless(
      list.paths, format, quality, run->longEdge, run->colorSpace, run->keepMetadata, run->destination,
      &run->notes, &run->formatName,
      [run](const pm::exportsvc::HeadlessOutcome& outcome) { convertDone(*run, outcome); }, currentCallCancel());
  if (!refusal.empty())
    return Outcome::now(prependText(run->note, errorResult("convert refused (nothing written): " + refusal)));
  log("convert " + std::to_string(list.paths.size()) + " → " + run->formatName + ": " +
      namesList(list.paths, 6));
  return Outcome::pending();
}

// ---- quick_export

namespace {

// The format words quick_export takes and the settings' format names they become.
const std::pair<const char*, const char*> kQuickExportFormats[] = {
    {"jpeg", "jpg"},  {"jpg", "jpg"}, {"png", "png"}, {"tiff", "tif"}, {"tif", "tif"}, {"heic", "heic"},
    {"avif", "avif"}, {"jp2", "jp2"}, {"gif", "gif"}, {"bmp", "bmp"},  {"tga", "tga"}, {"psd", "psd"}};

} // namespace

// Starts from the saved settings and lays the given arguments over that copy, so whatever is not
// mentioned keeps its saved value. The copy is written back only for action=settings; an export
// with format=png leaves the saved format alone.
Outcome quickExportTool(const Args& args, Respond respond) {
  pm::exportsvc::QuickExportSettings settings = pm::exportsvc::loadQuickExportSettings();
  if (args.has("format")) {
    const std::string word = pm::text::asciiLowercase(args.getString("format", ""));
    const char* name = nullptr;
    // Several words may lead to one stored name: "tiff" and "tif" both give "tif". A word without
    // a row leaves name null and is refused below.
    for (const auto& row : kQuickExportFormats)
      if (word == row.first) name = row.second;
    if (!name)
      return refuse("quick_export: format is one of jpeg, png, tiff, heic, avif, jp2, gif, bmp, tga, psd.");
    settings.format = name;
  }
  if (args.has("quality")) {
    const double q = args.getNumber("quality", -1);
    bool offered = false;
    // Compared with a tolerance of 0.001, since a decimal such as 0.85 has no exact binary form.
    // 0.8505 passes as 0.85, 0.9 is refused, and so is the -1 fallback.
    for (double step : {1.0, 0.85, 0.6, 0.4}) offered = offered || std::fabs(q - step) <= 0.001;
    if (!offered) return refuse("quick_export: quality is 1, 0.85, 0.6 or 0.4.");
    settings.quality = q;
  }
  if (args.has("long_edge") && !parseLongEdge(args, &settings.longEdge))
    return refuse("quick_export: long_edge is full, 4096, 2048 or 1024.");
  if (args.has("color_space")) {
    const std::optional<std::string> colour =
        pm::exportsvc::colorSpaceKeyFromArgument(args.getString("color_space", ""));
    if (!colour) return refuse("quick_export: color_space is own, srgb, p3, rec2020 or hdr.");
    settings.colorSpace = *colour;
  }
  if (args.has("keep_metadata")) settings.keepMetadata = args.getBool("keep_metadata", true);
  if (args.has("save_to")) {
    const std::string to = pm::text::asciiLowercase(args.getString("save_to", ""));
    if (to != "originals" && to != "subfolder" && to != "folder")
      return refuse("quick_export: save_to is originals, subfolder or folder.");
    settings.saveInto = to;
  }
  if (args.has("subfolder")) settings.subfolder = args.getString("subfolder", "");
  if (args.has("folder")) {
    std::string refused;
    const std::optional<std::string> folder =
        confinedPath(args.getString("folder", ""), PathUse::destination, &refused);
    if (!folder) return refuse("quick_export: " + refused);
    settings.folder = *folder;
    // A folder given alone implies saving into it. An explicit save_to wins: with
    // save_to=originals the folder is recorded in the settings but does not change where files go.
    if (!args.has("save_to")) settings.saveInto = "folder";
  }
  if (args.has("suffix")) settings.suffix = args.getString("suffix", "");
  if (args.has("overwrite")) settings.overwrite = args.getBool("overwrite", false);

  // Looked at only after the overrides, so both actions share the same checks, and a bad value is
  // refused before anything is saved.
  const std::string action = pm::text::asciiLowercase(args.getString("action", "export"));
  if (action == "settings") {
    pm::exportsvc::saveQuickExportSettings(settings);
    log("quick_export settings");
    ToolResult r;
    r.addText("Settings ▸ Quick Export written (nothing exported). They are now:");
    // Loaded again after saving, so the answer shows what the store now holds and not merely what
    // was passed in.
    r.addJson(quickExportSettingsJson(pm::exportsvc::loadQuickExportSettings()));
    return Outcome::now(std::move(r));
  }
  if (action != "export") return refuse("quick_export: action is export or settings.");
  // Paths are resolved for an export only; action=settings returned above and works with no photo
  // given or selected.
  PathList list = resolvePaths(args, "paths", true);
  if (!list.problem.empty()) return refuse(list.problem);
  const std::string note = selectionNoteOf(list);
  // The note is copied into the callback because the refusal branch below still uses it, while
  // respond is moved, as only the callback answers with it.
  const std::string refusal = pm::exportsvc::quickExportHeadless(
      list.paths, settings,
      [note, respond = std::move(respond)](const pm::exportsvc::HeadlessOutcome& outcome) {
        quickExportDone(note, respond, outcome);
      },
      currentCallCancel());
  if (!refusal.empty())
    return Outcome::now(prependText(note, errorResult("quick_export refused (nothing written): " + refusal)));
  log("quick_export " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));
  return Outcome::pending();
}

} // namespace pm::mcp
