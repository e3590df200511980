// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's frame: its catalogue rows, the dispatch by name and its resources.
#include "mcp/develop_family.h"

#include "browser/services/browser_services.h"
#include "mcp/develop_handlers.h"
#include "mcp/develop_tools.h"
#include "mcp/families.h"
#include "mcp/registry.h"

#include <array>

namespace pm::mcp {

namespace {

constexpr const char* kDevelopNotReady = "Plovermark's window is not ready yet: try again in a moment.";

// The family's tools, in the catalogue's order.
constexpr std::array<std::string_view, 11> kDevelopNames = {
    "describe_develop", "get_develop", "set_develop",     "reset_develop", "auto_white_balance", "copy_develop",
    "paste_develop",    "presets",     "develop_history", "masks",         "negative"};

#define PM_DEVELOP_PATH R"J("path":{"description":"A photo's absolute path (default: the grid's selected photo)","type":"string"})J"
#define PM_DEVELOP_PATHS                                                                                               \
  R"J("paths":{"anyOf":[{"type":"string"},{"items":{"type":"string"},"type":"array"}],"description":"One photo's absolute path, or a list (default: the grid's selection)"})J"

// clang-format off
const std::vector<CatalogueRow> kDevelopRows = {
    {"develop", "describe_develop",
     R"J({"description":"Everything a develop is made of, from the app's own tables: the 101 engine slots (index, label, crs key, min/max/default, the editor row and section), the other fields and their crs keys, the section bits, the presets, the ICC profiles and looks, the LUTs, the DCP camera profiles (the photo's default with `path`), the OpenFX plug-ins and their parameters, the node colour spaces and gammas, the mask kinds. `section`: slots | fields | sections | presets | icc | looks | luts | camera_profiles | ofx | color_spaces | masks.","destructive":false,"idempotent":true,"inputSchema":{"properties":{)J" PM_DEVELOP_PATH R"J(,"section":{"description":"One part (none: all but ofx, which scans the plug-ins)","enum":["slots","fields","sections","presets","icc","looks","luts","camera_profiles","ofx","color_spaces","masks"],"type":"string"}},"type":"object"},"name":"describe_develop","openWorld":false,"readOnly":true,"title":"The develop's catalogue"})J"},
    {"develop", "get_develop",
     R"J({"description":"The photo's develop as the RAW editor opens it (its open window's, else its XMP sidecar's): the slots off their rest (by name, crs key, index), the curves, the Lab link, the sections bypassed, crop / straighten, ICC profile / look / camera profile, LUT, OpenFX, the decoder and colour spaces, lens, negative, the layers (masks), Vorsk's crs masks / spots, the history's versions. detail: summary (default) | full (every slot, every curve) | xmp (the sidecar's text).","destructive":false,"idempotent":true,"inputSchema":{"properties":{"detail":{"description":"summary | full | xmp","enum":["summary","full","xmp"],"type":"string"},)J" PM_DEVELOP_PATH R"J(},"type":"object"},"name":"get_develop","openWorld":false,"readOnly":true,"title":"Read a photo's develop"})J"},
    {"develop", "set_develop",
     R"J({"description":"Sets develop fields on each photo: ONE sidecar write and ONE undo step per photo (through its open editor window when there is one: Ctrl+Z there; else Edit ▸ Undo in the browser). Values are checked against describe_develop (ranges, names) and a refusal refuses the whole call. Fields: slots {name|crs key|index: value (null = rest)}, curves {master|red|green|blue|l|a|b: [[x,y]…] (null = linear)}, lab_link, bypass {section: true = bypassed}, crop {left,top,right,bottom} ({} = whole frame), straighten, camera_profile, camera_look, icc_profile, look, lut {name|path, domain, enabled} | null, ofx {plugin, params, enabled} | null, color_wheels {values, enabled}, hsl_curves {values, enabled}, source, color_space, node_color_space, node_gamma, lens {enabled, name, auto}, preserve_highlights, preserve_colors, film_simulation, print_simulation, denoise; undo_name. Answers what changed (before → after) per photo.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"bypass":{"description":"{section: true = bypassed}","type":"object"},"camera_look":{"description":"An Adobe look","type":"string"},"camera_profile":{"description":"A DCP camera profile id","type":"string"},"color_space":{"description":"standard | p3 | hdr | pq | hlg | p3-assign | adobergb-assign (pq / hlg / p3-assign / adobergb-assign: a non-RAW's codes read as that space, Quendry's Assign Profile — HDR for pq / hlg, P3 for the two gamuts)","type":"string"},"color_wheels":{"description":"{values: 19 numbers, enabled}","type":"object"},"crop":{"description":"{left, top, right, bottom} 0…1","type":"object"},"curves":{"description":"{master|red|green|blue|l|a|b: [[x,y]…]}","type":"object"},"denoise":{"description":"","type":"boolean"},"film_simulation":{"description":"","type":"boolean"},"hsl_curves":{"description":"{values, enabled}","type":"object"},"icc_profile":{"description":"An ICC profile's name","type":"string"},"lab_link":{"description":"Lab a·b linked","type":"boolean"},"lens":{"description":"{enabled, name, auto}","type":"object"},"look":{"description":"bw | kodak-portra-400 | …","type":"string"},"lut":{"description":"{name|path, domain, enabled}, or null","type":"object"},"node_color_space":{"description":"A colour space id (\"\" = removed)","type":"string"},"node_gamma":{"description":"A gamma id (\"\" = removed)","type":"string"},"ofx":{"description":"{plugin, params, enabled}, or null","type":"object"},)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(,"preserve_colors":{"description":"","type":"boolean"},"preserve_highlights":{"description":"","type":"boolean"},"print_simulation":{"description":"","type":"boolean"},"slots":{"description":"{slot: value}: a slot by name, crs key or index","type":"object"},"source":{"description":"default | classic | fennic | apple (classic: Plovermark's word, Vorsk reads it as default)","type":"string"},"straighten":{"description":"Degrees","maximum":45,"minimum":-45,"type":"number"},"undo_name":{"description":"The undo step's name (default: the fields changed)","type":"string"}},"type":"object"},"name":"set_develop","openWorld":false,"readOnly":false,"title":"Change a photo's develop"})J"},
    {"develop", "reset_develop",
     R"J({"description":"Puts photos (or one section) back at rest, as the editor's ↺: all (the photo never developed: neutral slots, linear curves, no LUT / look / OpenFX / layers, the lens at the photo's own default) or a section — basic, whiteBalance, toneCurve, colorMixer, colorGrading, detail, lens, effects, calibration, decoding, color, crop, straighten. One write and one undo step per photo.","destructive":true,"idempotent":true,"inputSchema":{"properties":{)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(,"section":{"description":"all (default) or a section id","type":"string"}},"type":"object"},"name":"reset_develop","openWorld":false,"readOnly":false,"title":"Reset a develop"})J"},
    {"develop", "auto_white_balance",
     R"J({"description":"WHITE BALANCE ▸ Auto: each photo's neutral 512 px render measured, Temperature and Tint written (one step «White Balance: Auto» per photo). Answers the values.","destructive":false,"idempotent":false,"inputSchema":{"properties":{)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(},"type":"object"},"name":"auto_white_balance","openWorld":false,"readOnly":false,"title":"Auto white balance"})J"},
    {"develop", "copy_develop",
     R"J({"description":"Copies the photo's develop to the app's RAW-settings clipboard (Ctrl+Alt+C's): what paste_develop and Edit ▸ Paste RAW Settings apply.","destructive":false,"idempotent":false,"inputSchema":{"properties":{)J" PM_DEVELOP_PATH R"J(},"type":"object"},"name":"copy_develop","openWorld":false,"readOnly":false,"title":"Copy a develop"})J"},
    {"develop", "paste_develop",
     R"J({"description":"Applies the copied develop to photos (one write, one undo step «Paste Settings» each). `families` = Paste Special's: only those families (basic detail toneCurve filmSimulation printSimulation lut ofx straighten crop); none = everything (the editor's Ctrl+V). No confirmation dialog.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"families":{"description":"Paste Special's families","items":{"description":"A family","enum":["basic","detail","toneCurve","filmSimulation","printSimulation","lut","ofx","straighten","crop"],"type":"string"},"type":"array"},)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(},"type":"object"},"name":"paste_develop","openWorld":false,"readOnly":false,"title":"Paste a develop"})J"},
    {"develop", "presets",
     R"J({"description":"list: the presets on disk. apply: <name|path> on `paths` at `amount` % (default 100; one step «Apply Preset» each). save: <name> from the develop of `from` (a photo's path; replace: true to overwrite a preset of that name). delete: <name> with confirm: true (the file goes; photos using it do not change; no undo).","destructive":false,"idempotent":false,"inputSchema":{"properties":{"amount":{"description":"0…100 (default 100)","maximum":100,"minimum":0,"type":"number"},"apply":{"description":"A preset's name or path","type":"string"},"confirm":{"description":"Required to delete","type":"boolean"},"delete":{"description":"A preset's name or path","type":"string"},"from":{"description":"The photo whose develop is saved","type":"string"},"list":{"description":"List the presets","type":"boolean"},)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(,"replace":{"description":"Overwrite a preset of the same name","type":"boolean"},"save":{"description":"A new preset's name","type":"string"}},"type":"object"},"name":"presets","openWorld":false,"readOnly":false,"title":"Develop presets"})J"},
    {"develop", "develop_history",
     R"J({"description":"list: the photo's develop versions (newest first: date, origin, file, picture). snapshot: a version of the develop now, with its 320 px picture (the editor's Ctrl+S). Going back to a version is the photo family's revert.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"list":{"description":"List the versions","type":"boolean"},)J" PM_DEVELOP_PATH R"J(,"snapshot":{"description":"Record the develop now","type":"boolean"}},"type":"object"},"name":"develop_history","openWorld":false,"readOnly":false,"title":"Develop history"})J"},
    {"develop", "masks",
     R"J({"description":"The photo's layers (Vorsk's vorsk:Chain after the Global develop — masks, adjustment layers, Remove layers), then the Global develop's own masks (crs:JWMasks; \"of\": \"the Global develop\", index \"cr.masks#N\"). list (default). add: <kind> (describe_develop section=masks; AI kinds need the AI models installed and the editor open on the photo) on `paths`, `name` optional. remove / enable (+on) / invert / set_amount (+amount 0…100) / set_slots (+slots {name: value}): a layer by its `index` (0 = first), or a mask of the Global develop by \"cr.masks#N\" (its slots: Exposure, Contrast, Shadows, Temp, Tint, Hue, Saturation). select: the RAW editor's row of a layer's index or \"cr.masks#N\" (the editor open on the photo). reorder: from, to. One write and one undo step each.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"add":{"description":"A mask kind","type":"string"},"amount":{"description":"set_amount: 0…100","maximum":100,"minimum":0,"type":"number"},"enable":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A layer's index, or cr.masks#N"},"from":{"description":"From index","minimum":0,"type":"integer"},"invert":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A mask layer's index, or cr.masks#N"},"list":{"description":"List the layers","type":"boolean"},"name":{"description":"The new layer's name","type":"string"},"on":{"description":"enable: shown (true) or hidden","type":"boolean"},)J" PM_DEVELOP_PATH "," PM_DEVELOP_PATHS R"J(,"remove":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A layer's index, or cr.masks#N"},"reorder":{"description":"Move a layer","type":"boolean"},"select":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A layer's index, or cr.masks#N: the RAW editor's selected mask row"},"set_amount":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A mask layer's index, or cr.masks#N"},"set_slots":{"anyOf":[{"minimum":0,"type":"integer"},{"pattern":"^cr\\.masks#[0-9]+$","type":"string"}],"description":"A layer's index, or cr.masks#N"},"slots":{"description":"{slot name|crs key|index: value}","type":"object"},"to":{"description":"To index","minimum":0,"type":"integer"}},"type":"object"},"name":"masks","openWorld":false,"readOnly":false,"title":"Layers and masks"})J"},
    {"develop", "negative",
     R"J({"description":"Photo ▸ Negative Development on a photo open in the NanoVG editor (editor_open first): enabled (convert / switch off), positive (a slide: no inversion), brightness −100…100. The conversion measures the editor's develop; its undo steps are the editor's. Answers the conversion's state.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"brightness":{"description":"−100…100","maximum":100,"minimum":-100,"type":"number"},"enabled":{"description":"Convert (true) or off","type":"boolean"},"path":{"description":"The photo (default: the editor window in front or the only one, else the grid's selected photo)","type":"string"},"positive":{"description":"Positive film","type":"boolean"}},"type":"object"},"name":"negative","openWorld":false,"readOnly":false,"title":"Negative Development"})J"},
};
// clang-format on

#undef PM_DEVELOP_PATH
#undef PM_DEVELOP_PATHS

std::function<bool()>& developRunningHook() {
  static std::function<bool()> hook;
  return hook;
}

bool isDevelopToolName(std::string_view name) {
  for (std::string_view n : kDevelopNames)
    if (n == name) return true;
  return false;
}

} // namespace

void setDevelopBrowserRunning(std::function<bool()> running) {
  developRunningHook() = std::move(running);
}

Outcome DevelopTools::call(const std::string& name, const Args& args, Respond respond) {
  if (!isDevelopToolName(name)) return Outcome::notHandled();
  const bool running = developRunningHook() ? developRunningHook()() : pm::browser::isRunning();
  if (!running) return refuse(kDevelopNotReady);
  if (name == "negative") return negativeCall(args, std::move(respond));
  if (name == "auto_white_balance") return autoWhiteBalanceCall(args, std::move(respond));
  if (DevelopHandler handler = developHandler(name)) return Outcome::now(handler(args));
  // A tool listed before its handler is built says so rather than pretending to work.
  return refuse(name + ": not available yet in this build of Plovermark for Linux (nothing was read or written).");
}

bool DevelopTools::readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) {
  std::string tool;
  vxjson::JsonValue a;
  if (!developResourceCall(uri, tool, a)) return false;
  if (toolName) *toolName = std::move(tool);
  if (arguments) *arguments = std::move(a);
  return true;
}

void registerDevelopTools() {
  static DevelopTools* tools = [] {
    addCatalogueRows("develop", kDevelopRows);
    return new DevelopTools();
  }();
  registerProvider(tools);
}

} // namespace pm::mcp
