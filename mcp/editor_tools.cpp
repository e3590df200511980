// SPDX-License-Identifier: GPL-3.0-or-later
// The editor family's frame: its rows of the tool table, registration, availability, the open check, the
// state answer, editor_open and editor_frame.
#include "mcp/editor_tools.h"
#include "mcp/confinement.h"

#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/palettes.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/viewer.h"
#include "editor/settings_clipboard.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/develop_pixels.h"
#include "mcp/editor_tools_internal.h"
#include "mcp/families.h"
#include "mcp/picture_encoding.h"
#include "mcp/registry.h"
#include "mcp/view_tool_host.h"

#include <mutex>

namespace pm::mcp {

namespace {

using pm::editor::detail::Controller;

std::mutex& accessLock() {
  static std::mutex m;
  return m;
}
EditorAccess& installedAccess() {
  static EditorAccess a;
  return a;
}

Outcome editorOpen(const Args& args, Respond respond) {
  std::string path;
  if (args.has("path")) {
    std::string refused;
    const std::optional<std::string> resolved =
        confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!resolved) return refuse("editor_open: " + refused);
    path = *resolved;
  } else {
    std::string refused;
    path = focusedPhoto(&refused);
    if (path.empty())
      return refuse("editor_open: " +
                    (refused.empty() ? "no `path` given and no photo selected in the grid." : refused));
  }
  std::string reason;
  if (!pm::editor::canOpen(path, &reason)) return refuse("editor_open: " + reason);
  log("editor_open " + path);
  editortools::openInEditor(path);
  waitUntil(
      15, [path] { return pm::editor::mcp::isOpen() && pm::path::samePath(pm::editor::mcp::openPath(), path); },
      [path, respond = std::move(respond)](bool met) {
        if (!met) {
          respond(errorResult("editor_open: the editor did not open on " + editortools::fileNameOf(path) +
                              " within 15 s (the status line and the log say why)."));
          return;
        }
        toolsMayHaveChanged();
        respond(editortools::stateResult("Opened."));
      },
      0.1, 0.1);
  return Outcome::pending();
}

Outcome editorFrame(const Args& args, Respond respond) {
  std::string reason;
  const std::string path = editortools::requireEditor(args, reason);
  if (path.empty()) return refuse("editor_frame: " + reason);
  int32_t width = 1024;
  bool png = false;
  std::string error;
  if (!pictureOptions(args, width, png, error)) return refuse("editor_frame: " + error);
  background(
      [path, width, png]() -> ToolResult {
        std::vector<uint8_t> pixels;
        int64_t w = 0, h = 0;
        std::string failure;
        if (!pm::editor::mcp::developPixels(path, nullptr, width, pixels, w, h, failure))
          return errorResult("editor_frame: " + failure + (!failure.empty() && failure.back() == '.' ? "" : "."));
        const BgraPicture picture =
            shrinkPicture(opaquePictureFromRgba(pixels, int32_t(w), int32_t(h)), width);
        std::string bytes = encodePicture(picture, png, failure);
        if (bytes.empty()) return errorResult("editor_frame: " + failure + ".");
        ToolResult r;
        r.addText("The develop the editor shows for " + editortools::fileNameOf(path) + " (" +
                  std::to_string(picture.width) + "×" + std::to_string(picture.height) + ").");
        r.addData(std::move(bytes), png ? "image/png" : "image/jpeg");
        return r;
      },
      std::move(respond));
  return Outcome::pending();
}

} // namespace

void setEditorAccessForTesting(EditorAccess access) {
  std::lock_guard<std::mutex> g(accessLock());
  installedAccess() = std::move(access);
}

namespace editortools {

void openInEditor(const std::string& path) {
  EditorAccess access;
  {
    std::lock_guard<std::mutex> g(accessLock());
    access = installedAccess();
  }
  if (access.open)
    access.open(path);
  else
    pm::editor::open(path);
}

std::string fileNameOf(const std::string& path) {
  const size_t at = path.find_last_of("/\\");
  return at == std::string::npos ? path : path.substr(at + 1);
}

std::string openEditor(const Args& args, std::string& reason) {
  if (!pm::editor::mcp::isOpen()) {
    reason = "no RAW editor is open (editor_open first).";
    return {};
  }
  const std::string open = pm::editor::mcp::openPath();
  if (args.has("path")) {
    const std::string given = args.getString("path");
    const std::optional<std::string> normalised = resolvePath(given);
    if (!normalised || !pm::path::samePath(*normalised, open)) {
      reason = "the editor is open on " + open + ", not on " + given +
               " (Plovermark for Linux has one editor at a time).";
      return {};
    }
  }
  return open;
}

std::string requireEditor(const Args& args, std::string& reason) {
  const std::string open = openEditor(args, reason);
  if (open.empty()) return {};
  // The window may have opened the editor on any photo: the tools act on it only inside the library.
  if (std::string refused = confinementRefusal(open, PathUse::photo); !refused.empty()) {
    reason = std::move(refused);
    return {};
  }
  return open;
}

ToolResult stateResult(const std::string& heading) {
  ToolResult r;
  r.addText(pm::editor::mcp::isOpen() ? heading + " The editor is open on " + pm::editor::mcp::openPath() + "."
                                      : heading + " The editor is closed.");
  r.addJson(pm::editor::mcp::stateJson());
  return r;
}

} // namespace editortools

namespace {

Outcome editorOpenTool(const Args& args, Respond respond) {
  if (!viewToolHost().browserRunning())
    return refuse("Plovermark's window is not ready yet: try again in a moment.");
  return editorOpen(args, std::move(respond));
}

Outcome editorStateTool(const Args& args, Respond) {
  std::string reason;
  if (editortools::requireEditor(args, reason).empty()) return refuse("editor_state: " + reason);
  return Outcome::now(editortools::stateResult("State."));
}

// The tools that work on the open editor's controls refuse while none is open on the photo.
Outcome onOpenEditor(const char* tool, const Args& args, Outcome (*work)(const Args&)) {
  std::string reason;
  if (editortools::requireEditor(args, reason).empty()) return refuse(std::string(tool) + ": " + reason);
  return work(args);
}

Outcome editorIdsTool(const Args& args, Respond) {
  return onOpenEditor("editor_ids", args, editortools::editorIds);
}

Outcome editorPressTool(const Args& args, Respond) {
  return onOpenEditor("editor_press", args, editortools::editorPress);
}

Outcome editorSetTool(const Args& args, Respond) {
  return onOpenEditor("editor_set", args, editortools::editorSet);
}

} // namespace

const std::vector<ToolRow>& editorToolRows() {
  static const std::vector<ToolRow> rows = {
      {"editor",
       "editor_open",
       {.title = "Open the RAW editor",
        .description =
            "Opens the photo in the RAW editor (the NanoVG editor when Settings ▸ Debug ▸ NanoVG RAW editor "
            "is on — the editor tools drive that one — else the Skia editor) and answers when its window is "
            "up, with editor_state. A window already open on it comes to the front.",
        .hints = {},
        .params = {selectedPhotoParam()},
        .summary = "shows a photo in the editor and answers when its window is up."},
       toolHandler<editorOpenTool>},
      {"editor",
       "editor_state",
       {.title = "The editor now",
        .description = "The open editor's state: the photo and its place in the ← → list, the tab, the "
                       "viewer (mode, zoom, scale, crop page), the sections closed and bypassed, the slots "
                       "off their rest, the profile / source / colour rows, the layers strip, the applied "
                       "preset, the status line, read-only reason, the undo step on top.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {editorPhotoParam()},
        .summary = "what the open editor shows and holds."},
       toolHandler<editorStateTool>},
      {"editor",
       "editor",
       {.title = "Editor actions",
        .description = "save | cancel (the opening develop back) | close (= save) | navigate_next | "
                       "navigate_previous | navigate_to (value: a path or an index of the list) | tab "
                       "(develop crop presets metadata) | zoom (fit fill 1:1 or a scale like 0.5) | crop_tab "
                       "(value true/false) | snapshot (Ctrl+S) | copy (Ctrl+C) | paste (Ctrl+V) | undo | "
                       "redo | open_palette (openfx wheels hsl negative) | output_gamut (srgb p3 rec2020). "
                       "save, close and cancel always close: on a photo an assistant may no longer write (a "
                       "link now leading out of the library) they write nothing.",
        .hints = {},
        .params = {required("action",
                            choiceSchema({"save", "cancel", "close", "navigate_next", "navigate_previous",
                                          "navigate_to", "tab", "zoom", "crop_tab", "snapshot", "copy",
                                          "paste", "undo", "redo", "open_palette", "output_gamut"},
                                         "The action")),
                   editorPhotoParam(),
                   optional("value", anyOfSchema({textSchema(), numberSchema(), booleanSchema()},
                                                 "The action's value"))},
        .summary = "save, cancel, close, the photo list, the tabs, zoom and undo."},
       toolHandler<editortools::editorAction>},
      {"editor",
       "editor_press",
       {.title = "Press an editor control",
        .description = "Presses the control `id` (editor_ids lists them): a section's title (open / close), "
                       "its eye (.enabled), its ↺ (.reset), a slider's ↺ (.reset.<row>), a segment (.wb#1, "
                       ".lens#1, .output#2…), a tab, a mask row's eye / Invert, a preset tile, Save / "
                       "Cancel… — exactly what a click does (a write = one undo step). Pop-up menus are "
                       "refused (they would hold the app): the answer names the tool that does it.",
        .hints = {},
        .params = {required("id", textSchema("An identifier from editor_ids")), editorPhotoParam()},
        .summary = "the editor's controls, as a click or a value typed in."},
       toolHandler<editorPressTool>},
      {"editor",
       "editor_set",
       {.title = "Set an editor slider",
        .description =
            "Sets the slider `id` (editor.develop.<section>.slider.<row>, or a Color Grading wheel "
            "editor.develop.colorGrading.wheel#<zone>.<0 hue|1 sat>) to `value`, as a value typed in its "
            "field: one write, one undo step named after it. Inside the slider's range (editor_ids).",
        .hints = {},
        .params = {required("id", textSchema("A slider's identifier")),
                   required("value", numberSchema("The value")), editorPhotoParam()},
        .summary = "the editor's controls, as a click or a value typed in."},
       toolHandler<editorSetTool>},
      {"editor",
       "editor_ids",
       {.title = "The editor's controls",
        .description = "Every control the editor drew in its last frame: identifier, role, label, value (and "
                       "number, min, max for a slider), enabled, on. `filter`: identifiers starting with it "
                       "(\"editor.develop.basic\").",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("filter", textSchema("An identifier prefix")), editorPhotoParam()},
        .summary = "every control of the editor's last frame."},
       toolHandler<editorIdsTool>},
      {"editor",
       "editor_frame",
       {.title = "The editor's picture",
        .description = "The develop the editor shows now (its session, including a mask layer or a value "
                       "just set) as a picture: the editor's own one-off develop at `width` (1024), jpeg or "
                       "png. On the Crop page the whole frame (no crop).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("format", choiceSchema({"jpeg", "png"}, "jpeg | png")), editorPhotoParam(),
                   optional("width", integerSchema("Pixels (default 1024)").between(64, 4096))},
        .summary = "the develop the editor shows, as a picture."},
       toolHandler<editorFrame>},
  };
  return rows;
}

bool EditorTools::available(const std::string& name) const {
  return name == "editor_open" || pm::editor::mcp::isOpen();
}

std::string EditorTools::stateKey() const {
  return pm::editor::mcp::openPath();
}

void registerEditorTools() {
  static EditorTools* tools = new EditorTools();
  registerProvider(tools);
}

} // namespace pm::mcp

namespace pm::editor::mcp {

using pm::editor::detail::Controller;

Controller* openController() {
  pm::mcp::EditorAccess access;
  {
    std::lock_guard<std::mutex> g(pm::mcp::accessLock());
    access = pm::mcp::installedAccess();
  }
  Controller* c = access.controller ? access.controller() : Controller::existing();
  return c && c->open ? c : nullptr;
}

bool isOpen() {
  return openController() != nullptr;
}

std::string openPath() {
  const Controller* c = openController();
  return c ? c->path : std::string();
}

vxjson::JsonValue stateJson() {
  using vxjson::JsonValue;
  JsonValue o = JsonValue::object();
  Controller* c = openController();
  o.set("open", JsonValue::fromBool(c != nullptr));
  if (!c) return o;
  o.set("photo", JsonValue::fromString(c->path));
  const std::vector<std::string> photos = pm::editor::browserPhotoPaths();
  int64_t index = -1;
  for (size_t i = 0; i < photos.size(); ++i)
    if (pm::path::samePath(photos[i], c->path)) index = int64_t(i);
  JsonValue list = JsonValue::object();
  list.set("count", JsonValue::fromNumber(double(photos.size())));
  list.set("index", JsonValue::fromNumber(double(index)));
  o.set("list", list);
  JsonValue palettes = JsonValue::object();
  for (const char* name : {"wheels", "hsl", "negative"})
    palettes.set(name, JsonValue::fromBool(pm::editor::detail::isPaletteOpenNamed(c->palettes, name, c->open)));
  o.set("palettes", palettes);
  if (PMEditorWindowStage* stage = c->ownedStage.get()) {
    pme::EdCtx& ctx = stage->context();
    static const char* const kTabs[] = {"develop", "crop", "presets", "metadata"};
    static const char* const kZooms[] = {"fit", "fill", "1:1"};
    JsonValue viewer = JsonValue::object();
    viewer.set("tab", JsonValue::fromString(ctx.inspectorTab >= 0 && ctx.inspectorTab < 4 ? kTabs[ctx.inspectorTab] : "?"));
    viewer.set("zoom", JsonValue::fromString(ctx.zoomMode >= 0 && ctx.zoomMode < 3 ? kZooms[ctx.zoomMode] : "?"));
    viewer.set("scale", JsonValue::fromNumber(pme::viewerScale(ctx)));
    viewer.set("cropPage", JsonValue::fromBool(pme::panels(ctx).cropPageOpen));
    o.set("viewer", viewer);
  }
  o.set("readOnly", JsonValue::fromString(c->readOnlyMessage));
  o.set("photoGone", JsonValue::fromBool(c->photoMissing));
  JsonValue undo = JsonValue::object();
  undo.set("canUndo", JsonValue::fromBool(c->undoStack.canUndo()));
  undo.set("undo", JsonValue::fromString(c->undoStack.canUndo() ? c->undoStack.lastUndoName() : std::string()));
  undo.set("canRedo", JsonValue::fromBool(c->undoStack.canRedo()));
  undo.set("redo", JsonValue::fromString(c->undoStack.canRedo() ? c->undoStack.lastRedoName() : std::string()));
  o.set("undoStack", undo);
  o.set("develop", developToJson(c->develop));
  return o;
}

} // namespace pm::editor::mcp
