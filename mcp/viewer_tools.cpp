// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer family: its catalogue row, registration and the viewer tool's actions.
#include "mcp/viewer_tools.h"
#include "mcp/confinement.h"

#include "mcp/background.h"
#include "mcp/browser_tools_view_internal.h"
#include "mcp/families.h"
#include "mcp/registry.h"
#include "mcp/view_tool_host.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"

#include <algorithm>
#include <climits>
#include <memory>

namespace pm::mcp {

namespace {

// The photo the browser's selection memory remembers as selected; empty when none.
std::string rememberedPhoto() {
  // Both a missing folder model and a missing selection end as an empty string, which viewerState
  // words as "nothing".
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  if (!fm) return {};
  return fm->selection().selectedImage().value_or("");
}

// Answers the window-not-ready text when the browser stopped while a wait ran.
void answerState(const Respond& respond, const std::string& lead) {
  // The wait also ends when the browser stops, so its end doesn't prove that there is still a
  // viewer to describe.
  if (!viewToolHost().browserRunning()) {
    respond(errorResult(viewtools::kNotReady));
    return;
  }
  respond(viewerState(lead));
}

// Opens by one of two routes. A photo the grid already lists is shown and answered at once;
// otherwise the browser is sent to the photo's folder and the answer comes from the wait's
// callback, through respond.
Outcome openAction(const Args& args, Respond respond) {
  ViewToolHost& host = viewToolHost();
  std::string path;
  if (args.has("path")) {
    std::string refused;
    // A path from the caller must pass confinedPath, and the resolved form it returns is what the
    // rest of the function uses. On refusal the reason goes back to the client.
    const std::optional<std::string> resolved =
        confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!resolved) return refuse("viewer open: " + refused);
    path = *resolved;
  } else {
    std::string refused;
    path = focusedPhoto(&refused);
    // focusedPhoto may give its own reason for finding no photo; the general text stands in when
    // it gives none.
    if (path.empty())
      return refuse("viewer open: " +
                    (refused.empty() ? "no `path` given and no photo selected in the grid." : refused));
  }
  log("viewer open " + path);
  if (host.hasGridCoordinator() && host.gridLists(path)) {
    host.showViewerOn(path);
    return Outcome::now(viewerState("Opened."));
  }
  // The folder model is checked before the browser is moved, so a refusal here leaves the view as
  // it was.
  pm::model::FolderManager* fm = host.folderManager();
  if (!fm) return refuse(viewtools::kNotReady);
  fm->leaveSearchAndCatalog();
  fm->navigateTo(parentFolder(path));
  fm->selection().holdSelection(path, 6.0);
  // The condition is also true when the browser has stopped, which ends the wait early instead of
  // running out the 10 s. Both lambdas hold their own copy of the path and fetch the host afresh,
  // because this function has returned by the time they run.
  waitUntil(
      10,
      [path] {
        ViewToolHost& h = viewToolHost();
        if (!h.browserRunning()) return true;
        return h.hasGridCoordinator() && h.gridLists(path);
      },
      [path, respond = std::move(respond)](bool met) {
        ViewToolHost& h = viewToolHost();
        // This test has to come before the one on met: a stopped browser makes met true as well,
        // and the viewer would then be asked to open without a browser.
        if (!h.browserRunning()) {
          respond(errorResult(viewtools::kNotReady));
          return;
        }
        if (!met) {
          respond(errorResult("viewer open: " + fileName(path) +
                              " did not appear in its folder's list within 10 s (a filter may hide it)."));
          return;
        }
        h.showViewerOn(path);
        respond(viewerState("Opened its folder, then the viewer."));
      },
      0.1, 0.1);
  return Outcome::pending();
}

// The order of the checks decides which message a client gets. Status and open work with the
// viewer closed, so they leave first; then unknown actions, faces and sheet are refused whatever
// the viewer's state, and the rest need a viewer on screen. For example, sheet with a closed
// viewer gets the contact sheet text, not the "closed" one.
Outcome viewerTool(const Args& args, Respond respond) {
  ViewToolHost& host = viewToolHost();
  const std::string action = args.getString("action");
  if (action == "status") return Outcome::now(viewerState("Status."));
  if (action == "open") return openAction(args, std::move(respond));
  // Status and open are absent because they have already returned. A new action must be added
  // here, to the choices in viewerToolRows and to the dispatch below; one missing from this list
  // is refused as unknown.
  static const char* const kActs[] = {"close",   "next",     "previous",    "page", "sheet",
                                      "zoom_in", "zoom_out", "toggle_mask", "faces"};
  bool known = false;
  for (const char* a : kActs) known = known || action == a;
  if (!known)
    return refuse("viewer: action is status, open, close, next, previous, page, sheet, zoom_in, zoom_out, "
                  "toggle_mask or faces.");
  if (action == "faces")
    return refuse(
        "viewer faces: the face boxes are not in Plovermark for Linux (people are not recognised).");
  if (action == "sheet")
    return refuse("viewer sheet: the IDML contact sheet is not in Plovermark for Linux yet (an IDML has no "
                  "pages here).");
  if (!host.hasViewer() || !host.viewerPresented())
    return refuse("viewer " + action + ": the viewer is closed (action open first).");
  // Checks that refuse come before anything changes (and before the log line).
  int page = 0;
  if (action == "toggle_mask" && !host.viewerHasMask())
    return refuse("viewer toggle_mask: this photo has no camera mask.");
  if (action == "page") {
    // The clamp comes before the narrowing to int, which would otherwise wrap: 4294967297 would
    // turn into page 1, but is held at 2147483647 and fails the range check. The fallback of -1
    // sends a missing page to the same refusal.
    page = int(std::clamp<int64_t>(args.getInt("page", -1), INT32_MIN, INT32_MAX));
    // Zero gets its own answer ahead of the range check, which would refuse it with the general
    // text.
    if (page == 0) return refuse("viewer page 0: the IDML contact sheet is not in Plovermark for Linux yet.");
    const int pages = host.viewerPages();
    // Pages count from 1 and the last one is included: with 3 pages, 3 passes and 4 is refused.
    if (page < 1 || page > pages)
      return refuse("viewer page: `page` is 1…" + std::to_string(pages) + " for this document.");
  }
  log("viewer " + action);
  // Closing is answered at once, while the actions below go through the wait.
  if (action == "close") {
    host.closeViewer();
    return Outcome::now(viewerState("Closed."));
  }
  if (action == "next")
    host.viewerNext();
  else if (action == "previous")
    host.viewerPrevious();
  else if (action == "zoom_in" || action == "zoom_out")
    host.viewerZoomStep(action == "zoom_in");
  else if (action == "toggle_mask")
    host.viewerToggleMask();
  else if (action == "page")
    host.viewerShowPage(page);
  // A step can set the folder model to work, so the state is read once the model is no longer
  // busy. The callback ignores whether the condition was met: when the time limit of 3 runs out,
  // the client still gets the state as it then is, not an error.
  waitUntil(
      3,
      [] {
        ViewToolHost& h = viewToolHost();
        if (!h.browserRunning()) return true;
        pm::model::FolderManager* fm = h.folderManager();
        return !fm || !fm->busy();
      },
      [action, respond = std::move(respond)](bool) { answerState(respond, "Did " + action + "."); }, 0.1,
      0.15);
  return Outcome::pending();
}

} // namespace

// Builds the answer in two forms, a sentence for reading and a JSON record. It reads the host at
// the moment of the call, so callers run it after the action has taken effect.
ToolResult viewerState(const std::string& lead) {
  using vxjson::JsonValue;
  ViewToolHost& host = viewToolHost();
  const bool presented = host.hasViewer() && host.viewerPresented();
  // The photo's name comes from the browser's selection memory, not from the viewer, so it is
  // right as long as the selection follows the viewer. While closed, the key stays in the record
  // with an empty string.
  const std::string photo = presented ? rememberedPhoto() : std::string();
  JsonValue state = JsonValue::object();
  state.set("presented", JsonValue::fromBool(presented));
  state.set("photo", JsonValue::fromString(photo));
  std::string text = lead;
  // These keys are left out while the viewer is closed, so a client should look at presented
  // before reading them.
  if (presented) {
    state.set("page", JsonValue::fromNumber(host.viewerPage()));
    state.set("pages", JsonValue::fromNumber(host.viewerPages()));
    state.set("zoom", JsonValue::fromNumber(host.viewerZoom()));
    state.set("atFit", JsonValue::fromBool(host.viewerAtFit()));
    state.set("mask", JsonValue::fromBool(host.viewerMaskShown()));
    state.set("hasMask", JsonValue::fromBool(host.viewerHasMask()));
    text += " The viewer shows " + (photo.empty() ? std::string("nothing") : fileName(photo)) + ".";
  } else {
    // The lead comes first in both cases: "Closed." becomes "Closed. The viewer is closed."
    text += " The viewer is closed.";
  }
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(state);
  return r;
}

// An empty string stands for ready. Otherwise the text is the one the waits answer when the
// browser stops under them.
std::string ViewerTools::notReady() const {
  return viewToolHost().browserRunning() ? std::string() : viewtools::kNotReady;
}

// The rows are built on the first call and live until the program ends, so references and pointers
// into them stay good. toolHandler wraps viewerTool in its (args, respond) form, which lets one
// handler answer either at once or later.
const std::vector<ToolRow>& viewerToolRows() {
  static const std::vector<ToolRow> rows = {
      {"viewer",
       "viewer",
       {.title = "Full-screen viewer",
        .description =
            "The full-screen viewer, as its keys drive it. action: status (what it shows); open (the "
            "selection, or `path`; a photo outside the grid's list opens its folder first); close (Esc); "
            "next and previous (the arrow keys, crossing into the next folder when the preference says so); "
            "page (`page` of a multi-page document; 0 is the contact sheet of an IDML document); sheet "
            "(sheet and page view); zoom_in and zoom_out (Ctrl+= and Ctrl+-, ×2 about the centre); "
            "toggle_mask (M, the camera mask veil); faces (I, the face boxes). Every action but open and "
            "status is refused while the viewer is closed. Answers what the viewer shows after.",
        .hints = {},
        .params = {required("action", choiceSchema({"status", "open", "close", "next", "previous", "page",
                                                    "sheet", "zoom_in", "zoom_out", "toggle_mask", "faces"},
                                                   "What to do")),
                   optional("page", integerSchema("page: the page (1…n; 0 = the sheet)").atLeast(0)),
                   optional("path", textSchema("open: the photo to show"))},
        .summary = "drives the full-screen viewer through the keys' own functions: open / close, next / "
                   "previous with the folder crossing, the pages and the contact sheet of a layout document, "
                   "zoom, the mask veil, the face boxes; it follows the selection."},
       toolHandler<viewerTool>},
  };
  return rows;
}

// The provider is created on the first call and never deleted here, so the pointer handed to
// registerProvider stays valid for the rest of the run.
void registerViewerTools() {
  static ViewerTools* tools = new ViewerTools();
  registerProvider(tools);
}

} // namespace pm::mcp
