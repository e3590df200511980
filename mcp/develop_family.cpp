// SPDX-License-Identifier: GPL-3.0-or-later
// The develop family's frame: its rows of the tool table, its readiness and its resources.
#include "mcp/develop_family.h"

#include "browser/services/browser_services.h"
#include "mcp/develop_handlers.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "mcp/families.h"
#include "mcp/registry.h"

namespace pm::mcp {

namespace {

// Sent as the whole refusal while the browser is not running. It must stay non-empty, because
// notReady signals readiness with an empty string. The wording tells the caller that the condition
// is temporary and that the same call can be repeated.
constexpr const char* kDevelopNotReady = "Plovermark's window is not ready yet: try again in a moment.";

// Hands out a reference to one shared slot, so the setter and notReady work on the same object.
// Keeping the slot inside a function means it is built on first use, so code that runs during
// static initialisation in another source file can already set it. Returning it by value would
// break the setter, which would then assign to a temporary copy.
std::function<bool()>& developRunningHook() {
  // Starts empty and lives as long as the process. An empty std::function tests as false, which is
  // how notReady knows that nobody has installed a replacement; calling it while empty would throw
  // std::bad_function_call.
  static std::function<bool()> hook;
  return hook;
}

} // namespace

// Replaces the previous callable for the whole process, not for one DevelopTools object, and works
// before or after registerDevelopTools because the object holds no copy of it. The replacement
// stays until the next call, so a test that installs one has to pass an empty function afterwards
// to get the real answer back. Whatever the callable captures by reference must stay alive for
// that whole time. There is no lock here, so setting and asking belong on the same thread.
void setDevelopBrowserRunning(std::function<bool()> running) {
  // The parameter is taken by value and then moved, so a caller that passes a temporary pays for
  // no copy. The assignment destroys the callable held before, along with its captures.
  developRunningHook() = std::move(running);
}

// Returns an empty string when the family can work, and otherwise the message to show. The answer
// is worked out afresh on each call and never cached, so a browser that starts later is noticed at
// the next question. For example, with no hook and isRunning() true the result is empty; with a
// hook that returns false the result is kDevelopNotReady, even if the browser is in fact running.
std::string DevelopTools::notReady() const {
  // An installed hook wins outright and isRunning() is then not consulted. In
  // developRunningHook()() the first pair of parentheses fetches the slot and the second calls
  // what it holds, which is why the emptiness test must come first.
  const bool running = developRunningHook() ? developRunningHook()() : pm::browser::isRunning();
  return running ? std::string() : kDevelopNotReady;
}

// Translates a resource address into the tool call that answers it, giving the tool's name and its
// arguments; it does not run the tool. Returns false when developResourceCall does not recognise
// or accept the address. Either output pointer may be null when the caller does not need that
// part, so a call with both null simply asks whether the address resolves.
bool DevelopTools::readResource(const std::string& uri, std::string* toolName, vxjson::JsonValue* arguments) {
  // Results are collected in locals first because developResourceCall takes references, while the
  // caller's pointers may be null.
  std::string tool;
  vxjson::JsonValue a;
  // Leaving here, before any output is assigned, keeps the caller's variables exactly as they were
  // on failure, even if developResourceCall had already filled part of its own outputs.
  if (!developResourceCall(uri, tool, a)) return false;
  // Each pointer is checked separately, so asking for the name without the arguments, or the
  // reverse, is allowed.
  if (toolName) *toolName = std::move(tool);
  if (arguments) *arguments = std::move(a);
  return true;
}

// The family's part of the tool table. Each row joins the family name, the tool name a client
// calls, the description and parameter schemas it is shown, and the handler. The first field
// repeats the string DevelopTools::family() returns, so a rename has to change both. Handlers come
// in two shapes that toolHandler accepts alike: most return a ToolResult at once, while
// autoWhiteBalanceCall and negativeCall also take a Respond function and answer through it later.
// A new tool needs its handler declared in one of the included headers before it can be named
// here.
const std::vector<ToolRow>& developToolRows() {
  // Limits appear twice, in the text and in the schema, and have to be changed together:
  // straighten is held to -45 to 45, amount to 0 to 100, brightness to -100 to 100, and the
  // section and families choices repeat the names in their descriptions. Where masks takes a
  // layer, the schema allows an integer from 0 or a string matching the cr.masks pattern: 0 and
  // "cr.masks#2" fit, while -1, "2" and "cr.masks#" do not. The doubled backslash is C++ escaping,
  // so the pattern itself holds one, making the dot literal. Designated fields must keep the order
  // in which their struct declares them.
  static const std::vector<ToolRow> rows = {
      {"develop",
       "describe_develop",
       {.title = "The develop's catalogue",
        .description =
            "Everything a develop is made of, from the app's own tables: the 101 engine slots (index, label, "
            "crs key, min/max/default, the editor row and section), the other fields and their crs keys, the "
            "section bits, the presets, the ICC profiles and looks, the LUTs, the DCP camera profiles (the "
            "photo's default with `path`), the OpenFX plug-ins and their parameters, the node colour spaces "
            "and gammas, the mask kinds. `section`: slots | fields | sections | presets | icc | looks | luts "
            "| camera_profiles | ofx | color_spaces | masks.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {selectedPhotoParam(),
                   optional("section",
                            choiceSchema({"slots", "fields", "sections", "presets", "icc", "looks", "luts",
                                          "camera_profiles", "ofx", "color_spaces", "masks"},
                                         "One part (none: all but ofx, which scans the plug-ins)"))},
        .summary = "read and change the settings."},
       toolHandler<describeDevelop>},
      {"develop",
       "get_develop",
       {.title = "Read a photo's develop",
        .description = "The photo's develop as the RAW editor opens it (its open window's, else its XMP "
                       "sidecar's): the slots off their rest (by name, crs key, index), the curves, the Lab "
                       "link, the sections bypassed, crop / straighten, ICC profile / look / camera profile, "
                       "LUT, OpenFX, the decoder and colour spaces, lens, negative, the layers (masks), "
                       "Vorsk's crs masks / spots, the history's versions. detail: summary (default) | full "
                       "(every slot, every curve) | xmp (the sidecar's text).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("detail", choiceSchema({"summary", "full", "xmp"}, "summary | full | xmp")),
                   selectedPhotoParam()},
        .summary = "read and change the settings."},
       toolHandler<getDevelop>},
      {"develop",
       "set_develop",
       {.title = "Change a photo's develop",
        .description =
            "Sets develop fields on each photo: ONE sidecar write and ONE undo step per photo (through its "
            "open editor window when there is one: Ctrl+Z there; else Edit ▸ Undo in the browser). Values "
            "are checked against describe_develop (ranges, names) and a refusal refuses the whole call. "
            "Fields: slots {name|crs key|index: value (null = rest)}, curves {master|red|green|blue|l|a|b: "
            "[[x,y]…] (null = linear)}, lab_link, bypass {section: true = bypassed}, crop "
            "{left,top,right,bottom} ({} = whole frame), straighten, camera_profile, camera_look, "
            "icc_profile, look, lut {name|path, domain, enabled} | null, ofx {plugin, params, enabled} | "
            "null, color_wheels {values, enabled}, hsl_curves {values, enabled}, source, color_space, "
            "node_color_space, node_gamma, lens {enabled, name, auto}, preserve_highlights, preserve_colors, "
            "film_simulation, print_simulation, denoise; undo_name. Answers what changed (before → after) "
            "per photo.",
        .hints = {.idempotent = true},
        .params = {optional("bypass", objectSchema("{section: true = bypassed}")),
                   optional("camera_look", textSchema("An Adobe look")),
                   optional("camera_profile", textSchema("A DCP camera profile id")),
                   optional(
                       "color_space",
                       textSchema("standard | p3 | hdr | pq | hlg | p3-assign | adobergb-assign (pq / hlg / "
                                  "p3-assign / adobergb-assign: a non-RAW's codes read as that space, "
                                  "Quendry's Assign Profile — HDR for pq / hlg, P3 for the two gamuts)")),
                   optional("color_wheels", objectSchema("{values: 19 numbers, enabled}")),
                   optional("crop", objectSchema("{left, top, right, bottom} 0…1")),
                   optional("curves", objectSchema("{master|red|green|blue|l|a|b: [[x,y]…]}")),
                   optional("denoise", booleanSchema("Noise reduction on or off")),
                   optional("film_simulation", booleanSchema("The Film Simulation switch")),
                   optional("hsl_curves", objectSchema("{values, enabled}")),
                   optional("icc_profile", textSchema("An ICC profile's name")),
                   optional("lab_link", booleanSchema("Lab a·b linked")),
                   optional("lens", objectSchema("{enabled, name, auto}")),
                   optional("look", textSchema("bw | kodak-portra-400 | …")),
                   optional("lut", objectSchema("{name|path, domain, enabled}, or null")),
                   optional("node_color_space", textSchema("A colour space id (\"\" = removed)")),
                   optional("node_gamma", textSchema("A gamma id (\"\" = removed)")),
                   optional("ofx", objectSchema("{plugin, params, enabled}, or null")),
                   selectedPhotoParam(),
                   photoOrPhotosParam(),
                   optional("preserve_colors", booleanSchema("Preserve Colors on or off")),
                   optional("preserve_highlights", booleanSchema("Preserve Highlights on or off")),
                   optional("print_simulation", booleanSchema("The Print Simulation switch")),
                   optional("slots", objectSchema("{slot: value}: a slot by name, crs key or index")),
                   optional("source", textSchema("default | classic | fennic | apple (classic: Plovermark's "
                                                 "word, Vorsk reads it as default)")),
                   optional("straighten", numberSchema("Degrees").between(-45, 45)),
                   optional("undo_name", textSchema("The undo step's name (default: the fields changed)"))},
        .summary = "read and change the settings."},
       toolHandler<setDevelop>},
      {"develop",
       "reset_develop",
       {.title = "Reset a develop",
        .description =
            "Puts photos (or one section) back at rest, as the editor's ↺: all (the photo never developed: "
            "neutral slots, linear curves, no LUT / look / OpenFX / layers, the lens at the photo's own "
            "default) or a section — basic, whiteBalance, toneCurve, colorMixer, colorGrading, detail, lens, "
            "effects, calibration, decoding, color, crop, straighten. One write and one undo step per photo.",
        .hints = {.destructive = true, .idempotent = true},
        .params = {selectedPhotoParam(), photoOrPhotosParam(),
                   optional("section", textSchema("all (default) or a section id"))},
        .summary = "read and change the settings."},
       toolHandler<resetDevelop>},
      {"develop",
       "auto_white_balance",
       {.title = "Auto white balance",
        .description = "WHITE BALANCE ▸ Auto: each photo's neutral 512 px render measured, Temperature and "
                       "Tint written (one step «White Balance: Auto» per photo). Answers the values.",
        .hints = {},
        .params = {selectedPhotoParam(), photoOrPhotosParam()},
        .summary = "the editor's other commands."},
       toolHandler<autoWhiteBalanceCall>},
      {"develop",
       "copy_develop",
       {.title = "Copy a develop",
        .description = "Copies the photo's develop to the app's RAW-settings clipboard (Ctrl+Alt+C's): what "
                       "paste_develop and Edit ▸ Paste RAW Settings apply.",
        .hints = {},
        .params = {selectedPhotoParam()},
        .summary = "the editor's other commands."},
       toolHandler<copyDevelop>},
      {"develop",
       "paste_develop",
       {.title = "Paste a develop",
        .description = "Applies the copied develop to photos (one write, one undo step «Paste Settings» "
                       "each). `families` = Paste Special's: only those families (basic detail toneCurve "
                       "filmSimulation printSimulation lut ofx straighten crop); none = everything (the "
                       "editor's Ctrl+V). No confirmation dialog.",
        .hints = {},
        .params = {optional("families",
                            arraySchema(choiceSchema({"basic", "detail", "toneCurve", "filmSimulation",
                                                      "printSimulation", "lut", "ofx", "straighten", "crop"},
                                                     "A family"),
                                        "Paste Special's families")),
                   selectedPhotoParam(), photoOrPhotosParam()},
        .summary = "the editor's other commands."},
       toolHandler<pasteDevelop>},
      {"develop",
       "presets",
       {.title = "Develop presets",
        .description = "list: the presets on disk. apply: <name|path> on `paths` at `amount` % (default 100; "
                       "one step «Apply Preset» each). save: <name> from the develop of `from` (a photo's "
                       "path; replace: true to overwrite a preset of that name). delete: <name> with "
                       "confirm: true (the file goes; photos using it do not change; no undo).",
        .hints = {},
        .params = {optional("amount", numberSchema("0…100 (default 100)").between(0, 100)),
                   optional("apply", textSchema("A preset's name or path")),
                   optional("confirm", booleanSchema("Required to delete")),
                   optional("delete", textSchema("A preset's name or path")),
                   optional("from", textSchema("The photo whose develop is saved")),
                   optional("list", booleanSchema("List the presets")), selectedPhotoParam(),
                   photoOrPhotosParam(),
                   optional("replace", booleanSchema("Overwrite a preset of the same name")),
                   optional("save", textSchema("A new preset's name"))},
        .summary = "the editor's other commands."},
       toolHandler<presetsTool>},
      {"develop",
       "develop_history",
       {.title = "Develop history",
        .description = "list: the photo's develop versions (newest first: date, origin, file, picture). "
                       "snapshot: a version of the develop now, with its 320 px picture (the editor's "
                       "Ctrl+S). Going back to a version is the photo family's revert.",
        .hints = {},
        .params = {optional("list", booleanSchema("List the versions")), selectedPhotoParam(),
                   optional("snapshot", booleanSchema("Record the develop now"))},
        .summary = "the editor's other commands."},
       toolHandler<developHistory>},
      {"develop",
       "masks",
       {.title = "Layers and masks",
        .description =
            "The photo's layers (Vorsk's vorsk:Chain after the Global develop — masks, adjustment layers, "
            "Remove layers), then the Global develop's own masks (crs:JWMasks; \"of\": \"the Global "
            "develop\", index \"cr.masks#N\"). list (default). add: <kind> (describe_develop section=masks; "
            "AI kinds need the AI models installed and the editor open on the photo) on `paths`, `name` "
            "optional. remove / enable (+on) / invert / set_amount (+amount 0…100) / set_slots (+slots "
            "{name: value}): a layer by its `index` (0 = first), or a mask of the Global develop by "
            "\"cr.masks#N\" (its slots: Exposure, Contrast, Shadows, Temp, Tint, Hue, Saturation). select: "
            "the RAW editor's row of a layer's index or \"cr.masks#N\" (the editor open on the photo). "
            "reorder: from, to. One write and one undo step each.",
        .hints = {},
        .params =
            {optional("add", textSchema("A mask kind")),
             optional("amount", numberSchema("set_amount: 0…100").between(0, 100)),
             optional("enable",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A layer's index, or cr.masks#N")),
             optional("from", integerSchema("From index").atLeast(0)),
             optional("invert",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A mask layer's index, or cr.masks#N")),
             optional("list", booleanSchema("List the layers")),
             optional("name", textSchema("The new layer's name")),
             optional("on", booleanSchema("enable: shown (true) or hidden")), selectedPhotoParam(),
             photoOrPhotosParam(),
             optional("remove",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A layer's index, or cr.masks#N")),
             optional("reorder", booleanSchema("Move a layer")),
             optional("select",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A layer's index, or cr.masks#N: the RAW editor's selected mask row")),
             optional("set_amount",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A mask layer's index, or cr.masks#N")),
             optional("set_slots",
                      anyOfSchema({integerSchema().atLeast(0), textSchema().matching("^cr\\.masks#[0-9]+$")},
                                  "A layer's index, or cr.masks#N")),
             optional("slots", objectSchema("{slot name|crs key|index: value}")),
             optional("to", integerSchema("To index").atLeast(0))},
        .summary = "the editor's other commands."},
       toolHandler<masksTool>},
      {"develop",
       "negative",
       {.title = "Negative Development",
        .description =
            "Photo ▸ Negative Development on a photo open in the NanoVG editor (editor_open first): enabled "
            "(convert / switch off), positive (a slide: no inversion), brightness −100…100. The conversion "
            "measures the editor's develop; its undo steps are the editor's. Answers the conversion's state.",
        .hints = {},
        .params = {optional("brightness", numberSchema("−100…100").between(-100, 100)),
                   optional("enabled", booleanSchema("Convert (true) or off")),
                   optional("path", textSchema("The photo (default: the editor window in front or the only "
                                               "one, else the grid's selected photo)")),
                   optional("positive", booleanSchema("Positive film"))},
        .summary = "the editor's other commands."},
       toolHandler<negativeCall>},
  };
  // The table is built on the first call and is const afterwards, so references and pointers into
  // it stay valid until static destruction at exit, and later calls cost only the return.
  // Description text is made of adjacent literals that the compiler joins without a separator, so
  // each piece but the last needs its own trailing space when a row is edited.
  return rows;
}

// Registers the object that answers for readiness and resources. The tool rows are not passed
// here; they are reached through developToolRows.
void registerDevelopTools() {
  // Created on the first call and deliberately never deleted, so the raw pointer handed to the
  // registry cannot dangle, not even while other statics are being destroyed at exit. A second
  // call passes the same object again instead of making another. The object has no data members of
  // its own: the only state it depends on is the hook slot above.
  static DevelopTools* tools = new DevelopTools();
  registerProvider(tools);
}

} // namespace pm::mcp
