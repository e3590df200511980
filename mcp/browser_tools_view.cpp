// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's view options, undo and redo, and the Welcome, Settings and feedback
// panels.
#include "mcp/browser_tools_view.h"

#include "browser/controllers/browser_services.h"
#include "foundation/compat/ns_strings.h"
#include "mcp/browser_tools_view_internal.h"
#include "mcp/registry.h"
#include "mcp/view_tool_host.h"
#include "model/folder_manager.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

namespace pm::mcp {

namespace {

// The pane table of open_settings.
constexpr const char* kPanes[] = {"iCloud",  "Folders",          "Open With", "Quick Export", "Search",
                                  "Cache",   "Display",          "Editor",    "Print simulation",
                                  "Plugins", "MCP",              "Privacy",   "Debug"};

std::string joinPaneNames(const std::vector<std::string>& texts, const char* separator) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i) out += separator;
    out += texts[i];
  }
  return out;
}

} // namespace

void appendChanged(std::string& list, std::string_view name) {
  if (!list.empty()) list += ", ";
  list += name;
}

ToolResult undoTool() {
  return undoRedo(false);
}

ToolResult redoTool() {
  return undoRedo(true);
}

namespace viewtools {

vxjson::JsonValue viewState() {
  ViewToolHost& host = viewToolHost();
  return pm::mcp::viewState(host.folderManager(), host.hasGridCoordinator() ? host.gridThumbnailSize()
                                                                         : host.storedThumbnailSize());
}

} // namespace viewtools

ToolResult setView(const Args& args) {
  pm::model::FolderManager* fm = viewToolHost().folderManager();
  if (!fm) return errorResult(viewtools::kNotReady);
  std::optional<pm::model::GridGrouping> grouping;
  if (args.has("grouping")) {
    grouping = pm::model::groupingFromKeyName(args.getString("grouping"));
    if (!grouping) return errorResult("set_view: grouping is none, folder, edited or dateReceived.");
  }
  std::optional<int32_t> sortKey;
  if (args.has("sort_key")) {
    sortKey = pm::model::sortKeyFromName(args.getString("sort_key"));
    if (!sortKey)
      return errorResult(
          "set_view: sort_key is name, captureDate, dateModified, fileSize, rating, colorLabel or fileType.");
  }
  double size = 0;
  if (args.has("thumbnail_size")) {
    size = args.getNumber("thumbnail_size", 0);
    if (size < 50 || size > 1024) return errorResult("set_view: thumbnail_size is 50…1024 points.");
  }
  std::string changed;
  if (args.has("subfolders")) {
    fm->setShowSubfolders(args.getBool("subfolders", false));
    appendChanged(changed, "subfolders");
  }
  if (grouping) {
    fm->setGrouping(static_cast<int>(*grouping));
    appendChanged(changed, "grouping");
  }
  pm::model::GridSortPreferenceBase& pref = fm->sortPreference();
  if (sortKey) {
    // Choosing the current key again would flip the direction in the window: the order is applied
    // again with the direction kept.
    if (*sortKey == pref.key)
      pref.setAscending(pref.ascending);
    else
      pref.selectKey(*sortKey);
    appendChanged(changed, "sort_key");
  }
  if (args.has("ascending")) {
    pref.setAscending(args.getBool("ascending", true));
    appendChanged(changed, "ascending");
  }
  if (args.has("folders_first")) {
    pref.setFoldersFirst(args.getBool("folders_first", true));
    appendChanged(changed, "folders_first");
  }
  if (size > 0) {
    if (viewToolHost().hasGridCoordinator()) viewToolHost().setGridThumbnailSize(size);
    appendChanged(changed, "thumbnail_size");
  }
  if (!changed.empty()) log("set_view " + changed);
  ToolResult r;
  r.addText(changed.empty() ? std::string("Nothing asked: the view as it is.")
                            : "Changed " + changed + ". The view now:");
  r.addJson(viewtools::viewState());
  return r;
}

ToolResult undoRedo(bool redo) {
  const char* verb = redo ? "redo" : "undo";
  if (pm::editor::isOpen())
    return errorResult(
        std::string(verb) + ": the RAW editor is open on " + pm::editor::openPath() +
        " — its Undo is the editor's (editor action=undo / redo); the browser's waits until it "
        "closes.");
  if (!(redo ? pm::browser::canRedo() : pm::browser::canUndo()))
    return errorResult(redo ? "Nothing to redo." : "Nothing to undo.");
  const std::string title = redo ? pm::browser::redoTitle() : pm::browser::undoTitle();
  const bool done = redo ? pm::browser::redo() : pm::browser::undo();
  if (!done && !redo && title == pm::l10n::tr(std::string("Move to Trash")))
    return errorResult(
        "Undo «Move to Trash» brings nothing back: the Trash is kept out of undo, and the file stays in "
        "the Trash.");
  if (!done)
    return errorResult(std::string(redo ? "Redo" : "Undo") + " «" + title +
                       "» put nothing back: the files changed after the gesture (the log says which).");
  log(std::string(verb) + " " + title);
  std::string text = std::string(redo ? "Redone" : "Undone") + ": «" + title + "». ";
  if (pm::browser::canUndo())
    text += "Next undo: «" + pm::browser::undoTitle() + "».";
  else
    text += "The Undo stack is now empty.";
  return textResult(std::move(text));
}

ToolResult welcomeTool(const Args& args) {
  const bool hide = args.getString("action") == "hide";
  if (hide)
    pm::welcome::close();
  else
    pm::welcome::waitForActivation();
  log(std::string("welcome ") + (hide ? "hide" : "show"));
  if (hide) return textResult("Welcome panel hidden.");
  if (pm::welcome::isParked())
    return textResult(
        "Welcome panel requested: another app is in front, so it shows as soon as Plovermark is "
        "activated (it never takes the screen from another app; welcome action=hide cancels it).");
  if (pm::welcome::isVisible())
    return textResult(
        "Welcome panel shown (its Open Folder… and recent folders: navigate / add_favorite do the same).");
  return errorResult("The Welcome panel could not be shown (the log says why).");
}

ToolResult openSettings(const Args& args) {
  std::string pane;
  if (args.has("pane")) {
    std::string wanted = pm::text::asciiLowercase(args.getString("pane"));
    if (wanted == "openwith") wanted = "open with";
    if (wanted == "quickexport") wanted = "quick export";
    if (wanted == "print") wanted = "print simulation";
    for (const char* name : kPanes)
      if (pm::text::asciiLowercase(name) == wanted) pane = name;
    if (pane.empty())
      return errorResult("No pane «" + args.getString("pane") +
                         "»: " + joinPaneNames(pm::settings::paneTitles(), ", ") + ".");
  }
  std::string reason;
  if (!pm::settings::showPane(pane, &reason))
    return errorResult("open_settings: " + reason +
                       ". settings_get / settings_set read and change the preferences.");
  log("open_settings " + pane);
  return textResult("Settings open" + (pane.empty() ? std::string() : " at " + pane) + ".");
}

ToolResult feedbackChat(const Args& args) {
  const std::string action = pm::text::asciiLowercase(args.getString("action", "show"));
  if (action == "show")
    pm::feedback::openWindow();
  else if (action == "toggle")
    pm::feedback::toggleWindow();
  else
    return errorResult("feedback_chat: action is show or toggle.");
  std::string reason;
  const bool canSend = pm::feedback::sendingEnabled(&reason);
  std::string text = std::string("The feedback chat palette is ") +
                     (pm::feedback::isWindowVisible() ? "shown" : "hidden") + ".";
  if (!canSend) text += " Sending is off in this copy: " + reason;
  return textResult(std::move(text));
}

} // namespace pm::mcp
