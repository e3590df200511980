// SPDX-License-Identifier: GPL-3.0-or-later
// describe_develop: the develop's catalogue from the program's own tables (slots, fields,
// sections, presets, ICC profiles, looks, LUTs, camera profiles, colour spaces, layer kinds).
#include "decode/lut_library.h"
#include "develop/node_spaces.h"
#include "editor/editor_panel_table.h"
#include "editor/preset_library.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/filetypes.h"
#include "foundation/path.h"
#include "foundation/time.h"
#include "mcp/confinement.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tables.h"
#include "mcp/registry.h"
#include "raw/camera_profile_catalog.h"
#include "xmp/develop_settings.h"
#include "xmp/develop_slots.h"

#include <array>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

// Sent as the first text of each successful reply, whichever section was asked for, with the JSON
// catalogue after it.
constexpr const char* kDescribeHeading =
    "What a develop is made of in Plovermark for Linux: the 101 engine slots (index, crs key, legacy "
    "spelling, "
    "label, range, default), the other fields set_develop takes, the sections, the presets, the profiles and "
    "looks, the LUT library, the colour spaces, the layer kinds.";

// The words the section argument may have, in lower case because describeDevelop lowers the
// argument before comparing. The list includes ofx so that it gets its own answer rather than the
// one for an unknown word. A new section needs an entry here, a branch in describeDevelop and a
// place in the error texts.
constexpr std::array<std::string_view, 11> kDescribeSections = {
    "slots", "fields",          "sections", "presets",      "icc",  "looks",
    "luts",  "camera_profiles", "ofx",      "color_spaces", "masks"};

// Seconds since 1601 (the preset list's clock) to seconds since 1970.
constexpr double kSecondsFrom1601To1970 = 11644473600.0;

// Joins two sources for each slot: index, names, default and decimals come from the slot table,
// while title and range come from slotLabel. The legacy member appears only for slots that have a
// second spelling, so a reader must allow for its absence.
JsonValue slotCatalogue() {
  JsonValue out = JsonValue::array();
  for (const pm::editor::DevelopSlot& row : pm::editor::developSlots()) {
    JsonValue o = JsonValue::object();
    o.set("index", JsonValue::fromNumber(row.slot));
    o.set("crs", JsonValue::fromString("crs:" + std::string(row.fieldName)));
    if (!row.altName.empty()) o.set("legacy", JsonValue::fromString("crs:" + std::string(row.altName)));
    o.set("default", JsonValue::fromNumber(row.defaultValue));
    o.set("decimals", JsonValue::fromNumber(row.decimals));
    const SlotLabel label = slotLabel(row.slot);
    o.set("label", JsonValue::fromString(label.title));
    o.set("min", JsonValue::fromNumber(label.min));
    o.set("max", JsonValue::fromNumber(label.max));
    out.push(std::move(o));
  }
  return out;
}

// The develop-settings properties a field writes, as the one field table spells them: "crs:A, crs:B".
std::string written(std::initializer_list<pm::xmp::FieldMember> members) {
  // The separator depends on whether anything has been written yet: two members named A and B give
  // "crs:A", then "crs:A, crs:B". An empty list gives an empty text.
  std::string out;
  for (const pm::xmp::FieldMember& member : members)
    out += (out.empty() ? "crs:" : ", crs:") + std::string(pm::xmp::developFieldName(member));
  return out;
}

// Describes each argument in words, with its accepted form before the arrow and the properties it
// writes after it. Those property names come from member pointers through written(), so a renamed
// property shows up here by itself and a removed member fails to compile.
JsonValue fieldCatalogue() {
  using S = pm::xmp::CameraRawSettings;
  // The first text of a row is the argument's name and becomes the key in the reply. The accepted
  // words inside the descriptions are plain text, so a change to what a parser accepts, such as
  // the source names in parseSource, has to be repeated here by hand.
  const std::pair<const char*, std::string> kFields[] = {
      {"slots", "{crs key | legacy spelling | index: number, null = rest} → cr.adj.<index>"},
      {"curves",
       "{master|red|green|blue|l|a|b: [[x,y]…], null = linear} → " +
           written({&S::jwCurve, &S::toneCurvePV2012Red, &S::toneCurvePV2012Green, &S::toneCurvePV2012Blue,
                    &S::jwToneCurveLabL, &S::jwToneCurveLabA, &S::jwToneCurveLabB})},
      {"lab_link", "bool → " + written({&S::jwToneCurveLabLink})},
      {"crop", "{left, top, right, bottom} 0…1, {} = whole frame → " +
                   written({&S::cropLeft, &S::cropTop, &S::cropRight, &S::cropBottom})},
      {"straighten", "degrees −45…45 → " + written({&S::jwStraighten})},
      {"color_wheels",
       "{values: 19 numbers, enabled} → " + written({&S::jwColorWheels, &S::jwColorWheelsEnabled})},
      {"hsl_curves", "{values, enabled} → " + written({&S::jwHSLCurves, &S::jwHSLEnabled})},
      {"preserve_highlights", "bool → " + written({&S::jwPreserveHighlights})},
      {"preserve_colors", "bool → " + written({&S::jwPreserveColors})},
      {"film_simulation", "bool → " + written({&S::jwPrintSimulation}) + " (the Film Simulation switch)"},
      {"print_simulation", "bool → " + written({&S::jwCMYKSimulation}) + " (the Print Simulation switch)"},
      {"denoise", "bool → " + written({&S::jwDenoise})},
      {"lens", "{enabled, name, auto} → " +
                   written({&S::lensProfileEnable, &S::lensProfileName, &S::lensProfileSetup})},
      {"lut", "{name | path, domain, enabled} | null → " +
                  written({&S::jwLUTPath, &S::jwLUTName, &S::jwLUTDomain, &S::jwLUTEnabled}) +
                  "; section=luts lists the library"},
      {"bypass", "{section: bool}, true = bypassed (the eye closed) → " + written({&S::jwSectionsBypassed}) +
                     "; section=sections lists the names"},
      {"icc_profile", "a profile's name, \"\" = sRGB (default) → " + written({&S::cameraProfile}) +
                          "; section=icc (one popup with look)"},
      {"look", "a look's id or name, \"\" = none → " + written({&S::jwLook}) + "; section=looks"},
      {"camera_profile", "classic | embedded | an imported profile's name, \"\" = the photo's default → " +
                             written({&S::jwCameraProfile}) + " (a RAW's)"},
      {"source", "default | classic | fennic → " + written({&S::jwSource}) + " (a RAW's decoder)"},
      {"color_space",
       "standard | p3 | hdr | pq | hlg | p3-assign | adobergb-assign (the four assigns: not on a "
       "RAW) → " +
           written({&S::jwColorSpace}) + "; section=color_spaces"},
      {"node_color_space",
       "an id of section=color_spaces, \"\" = working → " + written({&S::jwNodeColorSpace})},
      {"node_gamma", "an id of section=color_spaces, \"\" = linear → " + written({&S::jwNodeGamma})},
      {"ofx", "{plugin, params {name: value | [values]}, enabled} | null → " +
                  written({&S::jwOFXPlugin, &S::jwOFXParams, &S::jwOFXEnabled})},
  };
  JsonValue out = JsonValue::object();
  for (const auto& [name, text] : kFields) out.set(name, JsonValue::fromString(text));
  // Lists what the parser refuses with a reason of its own: a non-empty camera_look in
  // parseCameraProfile and the source word apple in parseSource.
  JsonValue notOn = JsonValue::array();
  notOn.push(JsonValue::fromString("camera_look (no Adobe Looks)"));
  notOn.push(JsonValue::fromString("source: apple"));
  out.set("notOnWindows", std::move(notOn));
  return out;
}

// Gives the name and the file path of each library entry, the two forms in which the lut argument
// can point to a LUT. An empty library yields an empty array rather than a missing member.
JsonValue lutCatalogue() {
  JsonValue out = JsonValue::array();
  for (const pm::decode::LutLibrary::Entry& e : pm::decode::listLuts()) {
    JsonValue o = JsonValue::object();
    o.set("name", JsonValue::fromString(e.name));
    o.set("path", JsonValue::fromString(e.path));
    out.push(std::move(o));
  }
  return out;
}

} // namespace

// An empty section stands for the whole catalogue, so it matches every name.
bool sectionWanted(std::string_view section, std::string_view name) {
  return section.empty() || section == name;
}

// Returns one object for each preset in the order listPresets gives them, and an empty array when
// there are none.
JsonValue presetListJson() {
  JsonValue out = JsonValue::array();
  for (const pm::editor::PresetInfo& p : pm::editor::listPresets()) {
    JsonValue o = JsonValue::object();
    o.set("name", JsonValue::fromString(p.name));
    o.set("path", JsonValue::fromString(p.path));
    // Only the start of the count moves, as both clocks run in seconds: a stored 11644473600
    // becomes 0, the beginning of 1970.
    o.set("modified", JsonValue::fromString(pm::time::isoString(p.modified - kSecondsFrom1601To1970)));
    out.push(std::move(o));
  }
  return out;
}

// Checks the section word first, then builds just the parts that are wanted, so asking for one
// section avoids the work of the others. Without a section the reply holds all of them, plus a
// note of what is left out.
ToolResult describeDevelop(const Args& args) {
  // Lowered once here, so "ICC" and "icc" ask for the same section and the comparisons below can
  // be exact.
  const std::string section = pm::text::asciiLowercase(args.getString("section"));
  bool known = section.empty();
  // Starts out true for an empty section and can only turn from false to true, so one match among
  // the names is enough.
  for (std::string_view s : kDescribeSections) known = known || s == section;
  if (!known)
    return errorResult("describe_develop: section is slots, fields, sections, presets, icc, looks, luts, "
                       "camera_profiles, ofx, color_spaces or masks.");
  // Reached only when ofx is asked for by name. A request for the whole catalogue is not refused
  // for it and lists it as not exposed at the end instead.
  if (section == "ofx")
    return errorResult(
        "describe_develop section=" + section +
        " is not exposed by Plovermark for Linux: the OpenFX plug-ins are listed by the RAW editor's "
        "BASIC ▸ OpenFX menu. Available: slots, fields, sections, presets, icc, looks, luts, "
        "camera_profiles, color_spaces, masks.");
  JsonValue catalogue = JsonValue::object();
  if (sectionWanted(section, "slots")) catalogue.set("slots", slotCatalogue());
  if (sectionWanted(section, "fields")) catalogue.set("fields", fieldCatalogue());
  if (sectionWanted(section, "sections")) catalogue.set("sections", pm::editor::mcp::sectionCatalogue());
  // Only the names are sent, because icc_profile is looked up by name and parseIccProfile finds
  // the path itself.
  if (sectionWanted(section, "icc")) {
    JsonValue icc = JsonValue::array();
    for (const auto& [name, path] : pm::editor::mcp::iccNames()) icc.push(JsonValue::fromString(name));
    catalogue.set("icc", std::move(icc));
  }
  if (sectionWanted(section, "looks")) {
    JsonValue looks = JsonValue::array();
    // Each pair holds the name first and the id second. Both are sent since parseLook accepts
    // either, though it stores the id.
    for (const auto& [name, id] : pm::editor::mcp::lookList()) {
      JsonValue o = JsonValue::object();
      o.set("id", JsonValue::fromString(id));
      o.set("name", JsonValue::fromString(name));
      looks.push(std::move(o));
    }
    catalogue.set("looks", std::move(looks));
  }
  if (sectionWanted(section, "luts")) catalogue.set("luts", lutCatalogue());
  if (sectionWanted(section, "camera_profiles")) {
    // Only `path` names the photo: the grid's selection is not consulted.
    std::string photo;
    // A missing path, or one that confinedPath gives no result for, leaves photo empty. That is
    // not an error: the reply then carries just the general part of the camera profile
    // information.
    if (args.has("path"))
      if (std::optional<std::string> p = confinedPath(args.getString("path"), PathUse::photo, nullptr))
        photo = *p;
    // The reply's key is cameraProfiles while the section word is camera_profiles; colorSpaces
    // below differs from its section word in the same way.
    catalogue.set("cameraProfiles", pm::editor::mcp::cameraProfilesOf(photo));
  }
  // Three separate lists, since the output colour space, the node colour space and the node gamma
  // are set by three different arguments.
  if (sectionWanted(section, "color_spaces")) {
    JsonValue spaces = JsonValue::object();
    spaces.set("containers", pm::editor::mcp::containerList());
    spaces.set("nodeColorSpaces", pm::editor::mcp::describedList(pm::develop::JWNodeColorSpaces()));
    spaces.set("nodeGammas", pm::editor::mcp::describedList(pm::develop::JWNodeGammas()));
    catalogue.set("colorSpaces", std::move(spaces));
  }
  if (sectionWanted(section, "presets")) catalogue.set("presets", presetListJson());
  // The two words are the kinds that can be added through a tool call, and the note beside them
  // tells the caller where the remaining kinds are made.
  if (sectionWanted(section, "masks")) {
    JsonValue kinds = JsonValue::array();
    kinds.push(JsonValue::fromString("adjustment"));
    kinds.push(JsonValue::fromString("remove"));
    catalogue.set("masks", std::move(kinds));
    catalogue.set(
        "masksNote",
        JsonValue::fromString("masks add takes adjustment (a layer without a mask) or remove (a Remove / "
                              "Heal / Clone layer); drawn and AI masks (linear, radial, brush, colour, "
                              "luminance, subject, sky, people…) are added from the editor's MASKS strip."));
  }
  // Added only to the full catalogue, where ofx would otherwise be missing without a word.
  if (section.empty()) {
    JsonValue notExposed = JsonValue::array();
    notExposed.push(JsonValue::fromString("ofx"));
    catalogue.set("notExposedOnWindows", std::move(notExposed));
  }
  ToolResult r;
  r.addText(kDescribeHeading);
  r.addJson(catalogue);
  return r;
}

} // namespace pm::mcp

namespace pm::editor::mcp {

using vxjson::JsonValue;

// Gives an empty text both for a missing key and for a value that is not a text, so callers need
// no test of their own.
std::string dictText(const ns::Dict& dict, std::string_view key) {
  const ns::Any* v = dict.find(key);
  return v && v->kind == ns::Any::Kind::String ? v->text : std::string();
}

// Turns dictionaries into objects that each have id, name and group. A missing entry becomes an
// empty text, so the shape stays the same for every row.
JsonValue describedList(const std::vector<ns::Dict>& entries) {
  JsonValue out = JsonValue::array();
  for (const ns::Dict& e : entries) {
    JsonValue o = JsonValue::object();
    o.set("id", JsonValue::fromString(dictText(e, "id")));
    o.set("name", JsonValue::fromString(dictText(e, "name")));
    o.set("group", JsonValue::fromString(dictText(e, "group")));
    out.push(std::move(o));
  }
  return out;
}

// Lists the output colour spaces from the same table that checkColorSpace searches, so the words
// offered here are those the parser looks for.
JsonValue containerList() {
  JsonValue out = JsonValue::array();
  for (int32_t i = 0; i < pm::mcp::kDevelopColorSpaceCount; ++i) {
    const pm::mcp::DevelopColorSpace& row = pm::mcp::developColorSpaceAt(i);
    JsonValue o = JsonValue::object();
    // The word is what color_space takes. An empty id is shown as "standard", which
    // checkColorSpace turns back into the empty text.
    o.set("word", JsonValue::fromString(row.id.empty() ? std::string_view("standard") : row.id));
    o.set("title", JsonValue::fromString(row.title));
    o.set("delivery", JsonValue::fromString(row.outputSpace));
    // Any kind other than 0 is an assign. The flag tells the caller beforehand which rows
    // checkColorSpace refuses for a RAW.
    o.set("assign", JsonValue::fromBool(row.assignKind != 0));
    o.set("onWindows", JsonValue::fromBool(true));
    out.push(std::move(o));
  }
  return out;
}

// Builds the answer in two parts: the fixed words and the note, which hold without a photo, and
// then the facts about the given file. A reader can tell the short form by the missing photo
// member.
JsonValue cameraProfilesOf(const std::string& path) {
  using Catalog = pm::raw::CameraProfileCatalog;
  JsonValue out = JsonValue::object();
  out.set("flat", JsonValue::fromString("classic"));
  out.set("embedded", JsonValue::fromString("embedded"));
  out.set("note",
          JsonValue::fromString(
              "Plovermark for Linux ships no DCP camera profiles: a RAW takes Vorsk Flat (classic), a DNG's "
              "embedded profile, or a .dcp imported from BASIC ▸ Profile ▸ Import Camera Profile"));
  if (path.empty()) return out;
  // The same test as in checkCameraProfile, so isRaw is false for the very files whose
  // camera_profile would be refused.
  const bool isRaw = pm::filetypes::isRawFile(path) && !pm::filetypes::isPreviewOnlyRaw(path);
  // Stays empty for a file that is not a full RAW, which also keeps the catalogue from being
  // searched for installed profiles below.
  const std::string camera = isRaw ? Catalog::cameraKeyForFile(path) : std::string();
  out.set("photo", JsonValue::fromString(path));
  out.set("camera", JsonValue::fromString(camera));
  out.set("isRaw", JsonValue::fromBool(isRaw));
  out.set("default", JsonValue::fromString(isRaw ? Catalog::profilesForFile(path) : std::string()));
  // The && keeps the embedded profile lookup from running on a file that already failed the RAW
  // test.
  out.set("hasEmbedded", JsonValue::fromBool(isRaw && Catalog::hasEmbeddedProfile(path)));
  JsonValue installed = JsonValue::array();
  if (!camera.empty())
    for (const pm::raw::CameraProfileEntry& e : Catalog::profilesForCamera(camera)) {
      // Entries of any other kind are left out, so the installed list can be empty even though the
      // catalogue knows profiles for the camera.
      if (e.kind != "imported") continue;
      JsonValue o = JsonValue::object();
      // An entry without a name is shown under its file name without the extension, so "Warm.dcp"
      // appears as "Warm".
      o.set("name", JsonValue::fromString(e.name.empty() ? pm::path::stem(e.path) : e.name));
      o.set("vendor", JsonValue::fromString(e.vendor));
      o.set("path", JsonValue::fromString(e.path));
      installed.push(std::move(o));
    }
  out.set("installed", std::move(installed));
  return out;
}

// Returns two views: bits pairs each bypass name with its number, and panel describes the editor's
// sections with their state and slots. The names help to read cr.bypass, which holds the bits
// joined together: 1 and 4 are stored as 5.
JsonValue sectionCatalogue() {
  JsonValue bits = JsonValue::array();
  for (const auto& [name, bit] : pm::mcp::sectionBitRows()) {
    JsonValue o = JsonValue::object();
    o.set("name", JsonValue::fromString(name));
    o.set("bit", JsonValue::fromNumber(bit));
    bits.push(std::move(o));
  }
  // Section ids, compared exactly with the ids of the panel rows. A section missing from this list
  // is still reported, with available set to false, so a newly supported section must be added
  // here.
  static const std::array<std::string_view, 12> kAvailable = {
      "whiteBalance", "basic",  "toneCurve", "colorMixer", "colorGrading", "decoding",
      "color",        "detail", "lens",      "effects",    "grain",        "calibration"};
  JsonValue panel = JsonValue::array();
  for (const pm::editor::EditorPanelRow& row : pm::editor::editorPanelSections({})) {
    // The panel table mixes headers with other rows, and only a header stands for a section.
    if (row.kind != pm::editor::EditorPanelRow::kHeader) continue;
    JsonValue o = JsonValue::object();
    o.set("id", JsonValue::fromString(row.id));
    o.set("title", JsonValue::fromString(row.title));
    const std::string name = pm::editor::editorSectionTitle(row.id);
    // The title lookup answers "Develop" for a section it has no title of.
    if (!name.empty() && name != "Develop") o.set("name", JsonValue::fromString(name));
    o.set("bypassBits", JsonValue::fromNumber(pm::editor::editorSectionBypassBit(row.id)));
    bool available = false;
    for (std::string_view a : kAvailable) available = available || a == row.id;
    o.set("available", JsonValue::fromBool(available));
    // Made anew for each row, so the slots of one section can't carry over into the next. The call
    // fills the list, and its return value is reported separately as slotsOnly.
    std::vector<int32_t> slots;
    const bool slotsOnly = pm::editor::editorSectionSlots(row.id, {}, slots);
    o.set("slotsOnly", JsonValue::fromBool(slotsOnly));
    JsonValue reset = JsonValue::array();
    // The numbers are slot indexes, the same ones the slots section lists as index, so the two
    // parts of the catalogue can be joined on them.
    for (int32_t s : slots) reset.push(JsonValue::fromNumber(s));
    o.set("resetSlots", std::move(reset));
    panel.push(std::move(o));
  }
  JsonValue out = JsonValue::object();
  out.set("bits", std::move(bits));
  out.set("panel", std::move(panel));
  return out;
}

} // namespace pm::editor::mcp
