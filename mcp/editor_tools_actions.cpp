// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's controls by id (editor_ids, editor_press, editor_set) and its named actions (the
// tool `editor`). UI thread: the node list, the presses and the controller are used only there.
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "editor/editor_window_stage.h"
#include "editor/palettes.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/viewer.h"
#include "editor/settings_clipboard.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/confinement.h"
#include "mcp/editor_tools_internal.h"
#include "mcp/registry.h"

#include <cmath>
#include <cstdlib>
#include <optional>

namespace pm::editor::mcp {

using pm::editor::detail::Controller;

namespace {

constexpr const char* kNoEditorText = "no RAW editor is open (editor_open first)";

bool idStartsWith(std::string_view text, std::string_view head) {
  return text.substr(0, head.size()) == head;
}
bool idEndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// The open controller with its stage, else null.
Controller* stagedController() {
  Controller* c = openController();
  return c && c->ownedStage ? c : nullptr;
}

std::string lowerLetters(std::string text) {
  for (char& ch : text)
    if (ch >= 'A' && ch <= 'Z') ch = char(ch - 'A' + 'a');
  return text;
}

} // namespace

vxjson::JsonValue controlJson(const nui::Node& node) {
  using vxjson::JsonValue;
  JsonValue o = JsonValue::object();
  const char* role = nui::roleName(node.role);
  o.set("id", JsonValue::fromString(node.id));
  o.set("role", JsonValue::fromString(role && *role ? role : "?"));
  o.set("label", JsonValue::fromString(node.name));
  o.set("value", JsonValue::fromString(node.valueText));
  o.set("enabled", JsonValue::fromBool(node.enabled));
  o.set("on", JsonValue::fromBool(node.on));
  if (node.role == nui::RoleSlider) {
    o.set("number", JsonValue::fromNumber(node.value));
    o.set("min", JsonValue::fromNumber(node.minimum));
    o.set("max", JsonValue::fromNumber(node.maximum));
  }
  return o;
}

vxjson::JsonValue listControls(const std::string& filter) {
  vxjson::JsonValue list = vxjson::JsonValue::array();
  Controller* c = stagedController();
  if (!c) return list;
  const std::vector<nui::Node>* nodes = c->ownedStage->accessibleNodes(c->ownedStage->stageView());
  if (!nodes) return list;
  for (const nui::Node& node : *nodes) {
    if (node.id.empty()) continue;
    if (!filter.empty() && !idStartsWith(node.id, filter)) continue;
    list.push(controlJson(node));
  }
  return list;
}

const nui::Node* findControl(Controller* controller, const std::string& id) {
  if (!controller || !controller->ownedStage) return nullptr;
  const std::vector<nui::Node>* nodes = controller->ownedStage->accessibleNodes(controller->ownedStage->stageView());
  if (!nodes) return nullptr;
  for (const nui::Node& node : *nodes)
    if (node.id == id) return &node;
  return nullptr;
}

std::string menuToolFor(const std::string& id) {
  if (id == "editor.viewer.fit") return "editor action=zoom value=fit|fill|1:1";
  if (idStartsWith(id, "editor.develop.") && idEndsWith(id, ".profile")) return "set_develop icc_profile / look / camera_profile";
  if (id == "editor.masks.add") return "masks add=<kind>";
  if (idStartsWith(id, "editor.masks.row#") && idEndsWith(id, ".menu")) return "masks remove / enable";
  if (id == "editor.presets.menu") return "presets save / delete";
  if (id == "editor.develop.decoding.source") return "set_develop source";
  if (id == "editor.develop.decoding.decodingSpace") return "set_develop color_space";
  if (id == "editor.develop.color.working") return "set_develop node_color_space / node_gamma";
  if (id == "editor.develop.basic.openfx") return "set_develop ofx";
  return {};
}

std::string pressControl(const std::string& id, vxjson::JsonValue* control) {
  Controller* c = stagedController();
  if (!c) return kNoEditorText;
  if (id.empty()) return "editor_press needs id (editor_ids lists them)";
  if (const std::string tool = menuToolFor(id); !tool.empty())
    return id + " opens a pop-up menu, which would hold the app until a hand closes it: use " + tool;
  if (const nui::Node* node = findControl(c, id); node && (node->role == nui::RolePopup || node->role == nui::RoleMenuButton))
    return id + " opens a pop-up menu, which would hold the app until a hand closes it: set_develop / masks / presets do "
                "the same from here";
  const std::string name = pm::path::lastComponent(c->path);
  const bool handled = c->ownedStage->handlePressNode(id).empty();
  pm::mcp::log("editor_press " + id + " — " + name + (handled ? "" : " (not handled)"));
  if (!handled) return id + ": not a control the editor presses now (editor_ids lists them; a slider takes editor_set)";
  if (control && stagedController() == c)
    if (const nui::Node* node = findControl(c, id)) *control = controlJson(*node);
  return {};
}

std::string setControl(const std::string& id, double value, std::string* answer) {
  Controller* c = stagedController();
  if (!c) return kNoEditorText;
  const bool slider = id.find(".slider.") != std::string::npos;
  if (!slider && id.find(".wheel#") == std::string::npos)
    return "editor_set takes a slider (editor.develop.<section>.slider.<row>) or a Color Grading wheel "
           "(editor.develop.colorGrading.wheel#<zone>.<0|1>)";
  const nui::Node* node = findControl(c, id);
  if (!node && slider)
    return id + " is not on screen now (a closed section, another tab or view?): editor_ids lists what is";
  if (node && node->role == nui::RoleSlider && node->minimum < node->maximum &&
      (value < double(node->minimum) - 1e-9 || value > double(node->maximum) + 1e-9))
    return id + " (" + node->name + "): " + vxjson::formatNumber(value) + " is outside " +
           vxjson::formatNumber(node->minimum) + "…" + vxjson::formatNumber(node->maximum);
  std::string reason;
  if (!c->canWrite(&reason)) return reason;
  const std::string old = node ? node->valueText : std::string("?");
  c->ownedStage->setNodeValue(c->ownedStage->stageView(), value, id);
  pm::mcp::log("editor_set " + id + " = " + vxjson::formatNumber(value) + " — " + pm::path::lastComponent(c->path));
  if (answer) *answer = id + ": " + old + " → " + vxjson::formatNumber(value) + ".";
  return {};
}

std::string runAction(const std::string& action, const std::string& value, std::string* answer) {
  Controller* c = openController();
  if (!c) return kNoEditorText;
  const std::string name = pm::path::lastComponent(c->path);
  std::string text;
  if (action == "save" || action == "close") {
    c->close(false);
    text = "Saved and closed the editor on " + name + " (the session was already in its sidecar).";
  } else if (action == "cancel") {
    c->close(true);
    text = "Cancelled: " + name + " is back at the develop it was opened with; the editor is closed.";
  } else if (action == "navigate_next" || action == "navigate_previous") {
    const bool next = action == "navigate_next";
    const std::string before = c->path;
    c->editorStepPhoto(next ? 1 : -1);
    Controller* now = openController();
    if (!now || pm::path::samePath(now->path, before))
      return std::string("there is no ") + (next ? "next" : "previous") + " photo in the list";
    text = "The editor now shows " + pm::path::lastComponent(now->path) + ".";
  } else if (action == "snapshot") {
    c->editorSaveSnapshot();
    text = "Snapshot saved for " + name + ".";
  } else if (action == "copy") {
    c->editorCopySettings();
    text = "Copied the develop of " + name + " to the RAW-settings clipboard.";
  } else if (action == "paste") {
    if (!pm::editor::settingsClipboard().full) return "the RAW-settings clipboard is empty (copy_develop first)";
    std::string reason;
    if (!c->canWrite(&reason)) return reason;
    c->editorPasteSettings();
    text = "Pasted the copied develop onto " + name + " (one undo step in the editor).";
  } else if (action == "undo") {
    if (!c->undoStack.canUndo()) return "nothing to undo in the editor";
    const std::string step = c->undoStack.lastUndoName();
    c->undoIfPossible();
    text = "Undone in the editor: «" + step + "».";
  } else if (action == "redo") {
    if (!c->undoStack.canRedo()) return "nothing to redo in the editor";
    const std::string step = c->undoStack.lastRedoName();
    c->redoIfPossible();
    text = "Redone in the editor: «" + step + "».";
  } else if (action == "output_gamut") {
    const int64_t choice = value == "srgb" ? 0 : value == "p3" ? 1 : value == "rec2020" ? 2 : -1;
    if (choice < 0) return "output_gamut: value is srgb, p3 or rec2020";
    c->editorSetStandardOutput(choice);
    text = "COLOR ▸ Output is " + value + " (a view state: nothing is written to the sidecar).";
  } else {
    return "not an editor action Plovermark for Linux can run from here: " + action;
  }
  if (answer) *answer = text;
  return {};
}

std::string runStageAction(const std::string& action, const std::string& givenValue, std::string* answer) {
  Controller* c = stagedController();
  if (!c) return kNoEditorText;
  const std::string value = lowerLetters(givenValue);
  PMEditorWindowStage& stage = *c->ownedStage;
  pme::EdCtx& ctx = stage.context();
  if (action == "tab") {
    static const char* const kTabs[] = {"develop", "crop", "presets", "metadata"};
    int tab = -1;
    for (int i = 0; i < 4; ++i)
      if (value == kTabs[i] || value == std::to_string(i)) tab = i;
    if (tab < 0) return "tab: develop | crop | presets | metadata";
    stage.handlePressNode("editor.inspector.tab#" + std::to_string(tab));
    if (answer) *answer = std::string("Tab ") + kTabs[tab] + ".";
    return {};
  }
  if (action == "zoom") {
    static const char* const kTiers[] = {"fit", "fill", "1:1"};
    for (int i = 0; i < 3; ++i)
      if (value == kTiers[i]) {
        pme::setViewerZoomMode(ctx, i);
        ctx.askFrame();
        if (answer) *answer = std::string("Zoom: ") + kTiers[i] + ".";
        return {};
      }
    char* end = nullptr;
    const double scale = value.empty() ? 0 : std::strtod(value.c_str(), &end);
    if (value.empty() || !end || *end != '\0' || !(scale > 0 && scale <= 16))
      return "zoom: fit | fill | 1:1 | a scale (0 < s ≤ 16)";
    const nui::Rect& v = ctx.frame.viewer;
    pme::zoomViewerTo(ctx, v.x + v.w / 2, v.y + v.h / 2, scale);
    ctx.askFrame();
    if (answer) *answer = "Zoom: " + vxjson::formatNumber(scale) + "×.";
    return {};
  }
  if (action == "crop_tab") {
    const bool close = value == "false" || value == "no" || value == "off" || value == "0";
    pme::setCropPageOpen(ctx, !close);
    ctx.askFrame();
    if (answer) *answer = close ? "Crop page closed." : "Crop page open.";
    return {};
  }
  return "not a stage action: " + action;
}

} // namespace pm::editor::mcp

namespace pm::mcp::editortools {

Outcome editorIds(const Args& args) {
  const std::string filter = args.getString("filter");
  const vxjson::JsonValue list = pm::editor::mcp::listControls(filter);
  std::string text;
  if (list.elements.empty()) {
    text = "No control";
    if (!filter.empty()) text += " under " + filter;
    text += " in the editor's last frame (a window not drawn yet, or a closed section).";
  } else {
    text = std::to_string(list.elements.size()) +
           " controls of the editor's last frame (pop-up menus are refused by editor_press: their tools are named in "
           "its answer):";
  }
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(list);
  return Outcome::now(std::move(r));
}

Outcome editorPress(const Args& args) {
  const std::string id = args.getString("id");
  vxjson::JsonValue control;
  const std::string error = pm::editor::mcp::pressControl(id, &control);
  if (!error.empty()) return refuse(error);
  log("editor_press " + id);
  toolsMayHaveChanged();
  ToolResult r = textResult("Pressed " + id + ".");
  if (control.kind != vxjson::JsonValue::Kind::Null) r.addJson(control);
  return Outcome::now(std::move(r));
}

Outcome editorSet(const Args& args) {
  if (!args.has("value")) return refuse("editor_set needs value");
  const double value = args.getNumber("value", std::nan(""));
  if (!std::isfinite(value)) return refuse("editor_set value: a number");
  const std::string id = args.getString("id");
  std::string answer;
  const std::string error = pm::editor::mcp::setControl(id, value, &answer);
  if (!error.empty()) return refuse(error);
  log("editor_set " + id);
  return Outcome::now(textResult(answer));
}

namespace {

// Save, close and cancel only end the editor's session, so they are taken on any photo the
// editor shows: on one the assistant may no longer write (a link now leading out of the library)
// the editor closes writing nothing, and the answer says what that leaves.
std::optional<ToolResult> closeWritingNothing(const std::string& action, const std::string& open) {
  if (action != "save" && action != "close" && action != "cancel") return std::nullopt;
  const std::string why = confinementReason(open, PathUse::photo, resolvedLibraryRoots());
  if (why.empty()) return std::nullopt;
  pm::editor::detail::Controller* c = pm::editor::mcp::openController();
  if (!c) return std::nullopt;
  c->closeWritingNothing();
  log("editor " + action + " (nothing written: " + why + ")");
  toolsMayHaveChanged();
  return textResult("Closed the editor on " + fileNameOf(open) +
                    " without writing anything, since an assistant may not write to " + open + " (" +
                    why + "): its sidecar keeps what the editor wrote before" +
                    (action == "cancel" ? ", and the develop it was opened with is not put back." : "."));
}

} // namespace

Outcome editorAction(const Args& args, Respond respond) {
  const std::string action = args.getString("action");
  std::string reason;
  const std::string open = openEditor(args, reason);
  if (open.empty()) return refuse("editor: " + reason);
  if (std::optional<ToolResult> closed = closeWritingNothing(action, open))
    return Outcome::now(std::move(*closed));
  if (requireEditor(args, reason).empty()) return refuse("editor: " + reason);
  std::string value = args.getString("value");
  const std::string logged = value.empty() ? "editor " + action : "editor " + action + " " + value;
  std::string answer;
  if (action == "tab" || action == "zoom" || action == "crop_tab") {
    if (action == "crop_tab" && !args.has("value")) value = "true";
    const std::string error = pm::editor::mcp::runStageAction(action, value, &answer);
    if (!error.empty()) return refuse("editor " + action + ": " + error);
    log(logged);
    return Outcome::now(textResult(answer));
  }
  if (action == "open_palette") {
    pm::editor::detail::Controller* c = pm::editor::mcp::openController();
    std::string error = "The RAW editor is not open.";
    bool opened = false;
    if (c) {
      error.clear();
      opened = pm::editor::detail::openPaletteNamed(
          c->palettes, value, c->open, c->develop.get("cr.ofxPlugin").stringValue(), [c] { c->showOFXPanel(); },
          &error);
    }
    if (!opened) {
      if (error.empty()) error = "open_palette: openfx | wheels | hsl | negative";
      return refuse("editor open_palette: " + error);
    }
    log("editor open_palette " + value);
    return Outcome::now(textResult("Palette " + value + " open."));
  }
  if (action == "navigate_to") {
    std::string refused;
    const std::optional<std::string> path = confinedPath(value, PathUse::photo, &refused);
    if (!path) return refuse("editor navigate_to: " + refused);
    std::string why;
    if (!pm::editor::canOpen(*path, &why)) return refuse("editor navigate_to: " + why);
    openInEditor(*path);
    const std::string target = *path;
    waitUntil(
        10,
        [target] { return pm::editor::mcp::isOpen() && pm::path::samePath(pm::editor::mcp::openPath(), target); },
        [target, respond = std::move(respond)](bool met) {
          if (!met) {
            respond(errorResult("editor navigate_to: the editor did not move to " + fileNameOf(target) + "."));
            return;
          }
          respond(stateResult("Navigated."));
        },
        0.1, 0.1);
    return Outcome::pending();
  }
  const std::string error = pm::editor::mcp::runAction(action, value, &answer);
  if (!error.empty()) return refuse("editor " + action + ": " + error + ".");
  log(logged);
  toolsMayHaveChanged();
  return Outcome::now(textResult(answer));
}

} // namespace pm::mcp::editortools
