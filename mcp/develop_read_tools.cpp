// SPDX-License-Identifier: GPL-3.0-or-later
// The develop tools that read a photo's develop or act on it without new values: get_develop,
// develop_history, copy_develop, and the layer list they share with masks.
#include "browser/controllers/grid_file_commands.h"
#include "editor/base_masks.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/history_versions.h"
#include "editor/mask_list_json.h"
#include "editor/maskengine.h"
#include "editor/mcp_develop_read.h"
#include "editor/settings_clipboard.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/path.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "mcp/registry.h"
#include "xmp/develop_slots.h"

#include <cmath>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

JsonValue curvePoints(const std::vector<double>& numbers) {
  JsonValue points = JsonValue::array();
  for (size_t i = 0; i + 1 < numbers.size(); i += 2) {
    JsonValue point = JsonValue::array();
    point.push(JsonValue::fromNumber(numbers[i]));
    point.push(JsonValue::fromNumber(numbers[i + 1]));
    points.push(std::move(point));
  }
  return points;
}

JsonValue developReport(const std::string& path, const JsonValue& develop, bool full) {
  const auto& rows = pm::editor::developSlots();
  const std::vector<double> slots = currentSlots(develop);
  JsonValue report = JsonValue::object();
  report.set("path", JsonValue::fromString(path));
  report.set("through",
             JsonValue::fromString(pm::browser::isOpenInEditor(path) ? "the open RAW editor (its session)"
                                                                     : "the XMP sidecar"));
  report.set("neutral",
             JsonValue::fromBool(develop.dumpSorted() == pm::editor::mcp::neutralDevelop().dumpSorted()));
  JsonValue offRest = JsonValue::object();
  for (size_t i = 0; i < slots.size() && i < rows.size(); ++i)
    if (std::isnan(slots[i]) || std::isnan(rows[i].defaultValue) || slots[i] != rows[i].defaultValue)
      offRest.set("crs:" + std::string(rows[i].fieldName), JsonValue::fromNumber(slots[i]));
  report.set("slotsOffRest", std::move(offRest));
  JsonValue curves = JsonValue::object();
  for (const auto& [name, prefix] : developCurveRows()) {
    const std::vector<double> numbers = readNumberArray(develop, prefix);
    if (numbers.size() >= 4 && !sameNumbers(numbers, {0, 0, 1, 1})) curves.set(name, curvePoints(numbers));
  }
  report.set("curves", std::move(curves));
  report.set("labLink", JsonValue::fromBool(numberOr(develop, "cr.tcABLink", 1) != 0));
  report.set("sectionsBypassed", JsonValue::fromNumber(numberOr(develop, "cr.bypass", 0)));
  JsonValue crop = JsonValue::object();
  crop.set("left", JsonValue::fromNumber(numberOr(develop, "cr.cropL", 0)));
  crop.set("top", JsonValue::fromNumber(numberOr(develop, "cr.cropT", 0)));
  crop.set("right", JsonValue::fromNumber(numberOr(develop, "cr.cropR", 1)));
  crop.set("bottom", JsonValue::fromNumber(numberOr(develop, "cr.cropB", 1)));
  report.set("crop", std::move(crop));
  report.set("straighten", JsonValue::fromNumber(numberOr(develop, "cr.straighten", 0)));
  const std::string lut = stringOr(develop, "cr.lutPath");
  report.set("lut", lut.empty() ? JsonValue::null() : JsonValue::fromString(lut));
  report.set("lens", JsonValue::fromString(stringOr(develop, "cr.lensName")));
  report.set("source", JsonValue::fromString(stringOr(develop, "cr.source")));
  report.set("layers", pm::editor::mcp::layersJson(develop));
  report.set("versions", JsonValue::fromNumber(double(pm::editor::detail::historyVersions(path).size())));
  if (full) {
    JsonValue all = JsonValue::array();
    for (double v : slots) all.push(JsonValue::fromNumber(v));
    report.set("slots", std::move(all));
    report.set("dictionary", develop);
  }
  return report;
}

} // namespace

bool sameNumbers(const std::vector<double>& a, const std::vector<double>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!(a[i] == b[i])) return false;
  return true;
}

ToolResult getDevelop(const Args& args) {
  const PathList photos = resolvePhotoPaths(args, true);
  if (!photos.problem.empty()) return errorResult("get_develop: " + photos.problem);
  const std::string& path = photos.paths.front();
  const std::string note = selectionNoteIfUsed(photos);
  const std::string detail = pm::text::asciiLowercase(args.getString("detail", "summary"));
  if (detail != "summary" && detail != "full" && detail != "xmp")
    return errorResult("get_develop: detail is summary, full or xmp.");
  if (detail == "xmp") {
    const std::string text = pm::editor::mcp::sidecarText(path);
    ToolResult r;
    if (text.empty()) {
      r.addText(fileName(path) + " has no XMP sidecar: never developed.");
    } else {
      r.addText("The sidecar of " + fileName(path) + ":");
      r.addText(text);
    }
    return prependText(note, std::move(r));
  }
  std::string reason;
  const std::optional<JsonValue> develop = pm::editor::mcp::readDevelop(path, reason);
  if (!develop) return prependText(note, errorResult("get_develop: " + reason));
  const JsonValue report = developReport(path, *develop, detail == "full");
  ToolResult r;
  const size_t baseMasks = pm::editor::mcp::baseMasksJson(*develop).elements.size();
  const size_t layers = report.find("layers")->elements.size() - baseMasks;
  std::string counts = std::to_string(report.find("slotsOffRest")->members.size()) +
                       " slots off their rest, " + std::to_string(layers) + " layers";
  if (baseMasks > 0)
    counts += ", " + std::to_string(baseMasks) + " mask" + plural(baseMasks) +
              " of the Global develop (cr.masks#0…)";
  r.addText("The develop of " + fileName(path) + " (" + counts + ").");
  r.addJson(report);
  return prependText(note, std::move(r));
}

ToolResult developHistory(const Args& args) {
  const PathList photos = resolvePhotoPaths(args, true);
  if (!photos.problem.empty()) return errorResult("develop_history: " + photos.problem);
  const std::string& path = photos.paths.front();
  const bool snapshot = args.getBool("snapshot", false);
  if (snapshot) {
    std::string reason;
    if (!pm::editor::mcp::recordVersion(path, reason))
      return errorResult("develop_history snapshot: " + reason + ".");
    log("develop_history snapshot " + fileName(path));
  }
  JsonValue list = JsonValue::array();
  const std::vector<pm::editor::HistoryVersion> versions = pm::editor::detail::historyVersions(path);
  for (const pm::editor::HistoryVersion& v : versions) {
    JsonValue o = JsonValue::object();
    const std::string id = pm::path::lastComponent(v.key);
    o.set("id", JsonValue::fromString(id));
    o.set("date", JsonValue::fromString(v.label));
    o.set("file", JsonValue::fromString(v.key));
    list.push(std::move(o));
  }
  ToolResult r;
  r.addText(std::string(snapshot ? "Recorded a version of the develop now. " : "") +
            std::to_string(versions.size()) + " version" + plural(versions.size()) + " of " + fileName(path) +
            ", newest first (history revert goes back to one).");
  r.addJson(list);
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

ToolResult copyDevelop(const Args& args) {
  const PathList photos = resolvePhotoPaths(args, true);
  if (!photos.problem.empty()) return errorResult("copy_develop: " + photos.problem);
  const std::string& path = photos.paths.front();
  if (!pm::editor::copySettingsFromFile(path))
    return errorResult("copy_develop: " + fileName(path) + " is not a photo that can be developed.");
  return prependText(selectionNoteIfUsed(photos),
                     textResult("Copied the develop of " + fileName(path) +
                                " to the RAW-settings clipboard (paste_develop applies it)."));
}

} // namespace pm::mcp

namespace pm::editor::mcp {

using vxjson::JsonValue;

bool recordVersion(const std::string& path, std::string& reason) {
  reason.clear();
  if (!pm::editor::canOpen(path, &reason)) return false;
  const auto newest = [&] {
    const std::vector<pm::editor::HistoryVersion> versions = pm::editor::detail::historyVersions(path);
    return versions.empty() ? std::string() : versions.front().key;
  };
  if (pm::browser::isOpenInEditor(path)) {
    // The editor's own Ctrl+S only shows whether it saved: the newest version tells.
    const std::string before = newest();
    if (pm::editor::detail::Controller* editor = pm::editor::detail::Controller::existing())
      editor->editorSaveSnapshot();
    if (newest() != before) return true;
    reason = "the version could not be written (the history folder)";
    return false;
  }
  if (pm::editor::recordHistoryVersion(path,
                                       pm::editor::developFromSidecar(pm::editor::readSidecarText(path))))
    return true;
  reason = "the version could not be written (the history folder)";
  return false;
}

JsonValue baseMasksJson(const JsonValue& develop) {
  JsonValue out = JsonValue::array();
  for (const pm::editor::maskengine::LayerEntry& mask :
       pm::editor::listBaseMasks(pm::mcp::stringOr(develop, pm::editor::kBaseMasksKey))) {
    std::vector<pm::editor::JWMaskLayer> list;
    if (!pm::editor::readMaskList(mask.masks, list) || list.size() != 1) continue;
    const pm::editor::JWMaskLayer& layer = list.front();
    JsonValue o = JsonValue::object();
    o.set("index", JsonValue::fromString(mask.id));
    o.set("id", JsonValue::fromString(mask.id));
    o.set("title", JsonValue::fromString(mask.title));
    o.set("kind", JsonValue::fromString("mask"));
    o.set("of", JsonValue::fromString("the Global develop"));
    JsonValue shapes = JsonValue::array();
    for (const pm::editor::JWMaskComponent& c : layer.components)
      if (c.kind >= 0 && size_t(c.kind) < pm::editor::kMaskKindNames.size())
        shapes.push(JsonValue::fromString(pm::editor::kMaskKindNames[size_t(c.kind)]));
    o.set("shapes", std::move(shapes));
    o.set("enabled", JsonValue::fromBool(mask.enabled));
    // The list keeps floats: each as the list's text writes it (five decimals at most).
    const auto number = [](float v) { return JsonValue::fromNumber(std::round(double(v) * 1e5) / 1e5); };
    o.set("amount", number(layer.amount));
    JsonValue adjustments = JsonValue::object();
    for (const pm::editor::MaskAdjustment& row : pm::editor::kMaskAdjustments)
      if (layer.*row.field != row.fallback) adjustments.set(row.title, number(layer.*row.field));
    o.set("adjustments", std::move(adjustments));
    out.push(std::move(o));
  }
  return out;
}

namespace {

JsonValue chainLayersJson(const JsonValue& develop) {
  JsonValue out = JsonValue::array();
  const std::string chain = pm::mcp::stringOr(develop, "pm.chain");
  if (chain.empty()) return out;
  // listLayers gives the nodes after the first; the first (the Global develop) is index 0.
  JsonValue nodes;
  if (!vxjson::parse(chain, &nodes) || nodes.kind != JsonValue::Kind::Array || nodes.elements.empty())
    return out;
  const JsonValue& first = nodes.elements.front();
  JsonValue base = JsonValue::object();
  base.set("index", JsonValue::fromNumber(0));
  base.set("id", JsonValue::fromString(first.getString("nodeID")));
  base.set("title", JsonValue::fromString(first.getString("title")));
  base.set("kind", JsonValue::fromString("adjustment"));
  base.set("enabled", JsonValue::fromBool(pm::mcp::Args(first).getBool("enabled", true)));
  out.push(std::move(base));
  int32_t index = 1;
  for (const pm::editor::maskengine::LayerEntry& layer : pm::editor::maskengine::listLayers(chain)) {
    JsonValue o = JsonValue::object();
    o.set("index", JsonValue::fromNumber(index++));
    o.set("id", JsonValue::fromString(layer.id));
    o.set("title", JsonValue::fromString(layer.title));
    o.set("kind", JsonValue::fromString(layer.spots            ? "remove"
                                        : !layer.masks.empty() ? "mask"
                                                               : "adjustment"));
    o.set("enabled", JsonValue::fromBool(layer.enabled));
    out.push(std::move(o));
  }
  return out;
}

} // namespace

JsonValue layersJson(const JsonValue& develop) {
  JsonValue out = chainLayersJson(develop);
  // The Global develop's own masks follow its layers, each by its index form "cr.masks#N".
  for (JsonValue& mask : baseMasksJson(develop).elements) out.push(std::move(mask));
  return out;
}

} // namespace pm::editor::mcp
