// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's view options, undo and redo, and the Welcome, Settings and feedback
// panels; the catalogue rows and the dispatch of every view tool.
#include "mcp/browser_tools_view.h"

#include "browser/controllers/browser_services.h"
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

const std::vector<CatalogueRow>
    kViewRows =
        {
            {"browser", "set_view",
             R"J({"description":"The grid's view, each argument optional: subfolders (Show Subfolders), grouping (none, folder, edited, dateReceived), sort_key (name, captureDate, dateModified, fileSize, rating, colorLabel, fileType), ascending, folders_first, thumbnail_size (50…1024 points). Answers the view as it is after.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"ascending":{"description":"Ascending order","type":"boolean"},"folders_first":{"description":"Folders before photos","type":"boolean"},"grouping":{"description":"Sections","enum":["none","folder","edited","dateReceived"],"type":"string"},"sort_key":{"description":"Sort by","enum":["name","captureDate","dateModified","fileSize","rating","colorLabel","fileType"],"type":"string"},"subfolders":{"description":"Show the photos of the subfolders too","type":"boolean"},"thumbnail_size":{"description":"Cell size in points","maximum":1024,"minimum":50,"type":"number"}},"type":"object"},"name":"set_view","openWorld":false,"readOnly":false,"title":"View options"})J"},
            {"browser", "filters",
             R"J({"description":"The Filter section: {list: true} its groups and rows (name, count, ticked); {group, value, on} ticks or unticks a row (group by id or title: fileType/File Type, dateCreated, dateModified, orientation, aspectRatio, colorMode, colorProfile, fileSize, resolution, rating, colorLabel); {clear: true} unticks everything. Answers the grid's filtered count.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"clear":{"description":"Untick everything","type":"boolean"},"group":{"description":"A group's id or title","type":"string"},"list":{"description":"List the groups","type":"boolean"},"on":{"description":"Ticked (default true)","type":"boolean"},"value":{"description":"A row's name (as list shows it)","type":"string"}},"type":"object"},"name":"filters","openWorld":false,"readOnly":false,"title":"Filters"})J"},
            {"browser", "catalog",
             R"J({"description":"The Catalog section (every favourite, recursively, by file type): {list: true} the types with counts and ticks; {type, on} ticks one (the grid shows every file of the ticked types); {clear: true} back to the folder; {rebuild: true} walks the favourites again.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"clear":{"description":"Untick every type","type":"boolean"},"list":{"description":"List the types","type":"boolean"},"on":{"description":"Ticked (default true)","type":"boolean"},"rebuild":{"description":"Walk the favourites again","type":"boolean"},"type":{"description":"A type's name (as list shows it)","type":"string"}},"type":"object"},"name":"catalog","openWorld":false,"readOnly":false,"title":"Catalog"})J"},
            {"browser", "undo",
             R"J({"description":"The browser's Edit ▸ Undo: the last sidecar gesture (rating, label, rotation, reset, preset, alias…). Says what was undone; refused when there is nothing.","destructive":false,"idempotent":false,"inputSchema":{"properties":{},"type":"object"},"name":"undo","openWorld":false,"readOnly":false,"title":"Undo"})J"},
            {"browser", "redo",
             R"J({"description":"The browser's Edit ▸ Redo.","destructive":false,"idempotent":false,"inputSchema":{"properties":{},"type":"object"},"name":"redo","openWorld":false,"readOnly":false,"title":"Redo"})J"},
            {"browser", "welcome",
             R"J({"description":"Shows or hides the Welcome panel (Window ▸ Welcome to Plovermark; About Plovermark shows it too).","destructive":false,"idempotent":true,"inputSchema":{"properties":{"action":{"description":"show or hide","enum":["show","hide"],"type":"string"}},"type":"object"},"name":"welcome","openWorld":false,"readOnly":false,"title":"Welcome panel"})J"},
            {"browser", "open_settings",
             R"J({"description":"Opens the Settings window, at `pane` when given (iCloud, Folders, Open With, Quick Export, Search, Cache, Display, Editor, Print simulation, Plugins, MCP, Privacy, Debug). To read or change a preference use settings_get / settings_set.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"pane":{"description":"A pane","enum":["iCloud","Folders","Open With","Quick Export","Search","Cache","Display","Editor","Print simulation","Plugins","MCP","Privacy","Debug"],"type":"string"}},"type":"object"},"name":"open_settings","openWorld":false,"readOnly":false,"title":"Open Settings"})J"},
            {"browser", "feedback_chat",
             R"J({"description":"The feedback chat palette (Help ▸ Send Feedback… / Feedback Chat): show or toggle.","destructive":false,"idempotent":true,"inputSchema":{"properties":{"action":{"description":"show (default) or toggle","enum":["show","toggle"],"type":"string"}},"type":"object"},"name":"feedback_chat","openWorld":false,"readOnly":false,"title":"Feedback chat"})J"},
            {"browser",
             "sidebar", R"J({"description":"Every node of the sidebar besides Favorites (list_favorites): Shared with me, Shared by me, From my devices, other devices' favourites, the suite's app nodes (Apps), Vorsk libraries and their sets and collections, each with the `kind` and `id` that open_node takes. refresh: true asks iCloud for the shares again first (Shared with me ▸ Refresh).","destructive":false,"idempotent":true,"inputSchema":{"properties":{"refresh":{"description":"Fetch the shares again (answers the list as it is now)","type":"boolean"}},"type":"object"},"name":"sidebar","openWorld":false,"readOnly":true,"title":"The sidebar's nodes"})J"},
            {"browser", "open_node",
             R"J({"description":"Opens a sidebar node in the grid, as a click on it: kind favorite / sharedByMe (id = path), sharedFolder / deviceFolder (id = folder id), app (id = app key), vorskLibrary (id = library id), vorskNode (library + id = node id). Answers once the grid has its items.","destructive":false,"idempotent":false,"inputSchema":{"properties":{"id":{"description":"Its id, as sidebar lists it","type":"string"},"kind":{"description":"The node's kind","enum":["favorite","sharedByMe","sharedFolder","deviceFolder","app","vorskLibrary","vorskNode"],"type":"string"},"library":{"description":"vorskNode: its library's id","type":"string"}},"required":["kind","id"],"type":"object"},"name":"open_node","openWorld":false,"readOnly":false,"title":"Open a sidebar node"})J"},
};

// Serves the view tools while the browser family has no provider of its own.
struct BrowserViewTools : Provider {
  const char* family() const override { return "browser"; }
  Outcome call(const std::string& name, const Args& args, Respond respond) override {
    return callBrowserViewTool(name, args, std::move(respond));
  }
};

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

bool isBrowserViewTool(std::string_view name) {
  for (const CatalogueRow& row : kViewRows)
    if (name == row.name) return true;
  return false;
}

Outcome callBrowserViewTool(const std::string& name, const Args& args, Respond respond) {
  if (!isBrowserViewTool(name)) return Outcome::notHandled();
  if (!viewToolHost().browserRunning() || !viewToolHost().folderManager())
    return refuse(viewtools::kNotReady);
  if (name == "set_view") return Outcome::now(setView(args));
  if (name == "filters") return Outcome::now(filtersTool(args));
  if (name == "catalog") return Outcome::now(catalogTool(args));
  if (name == "undo") return Outcome::now(undoRedo(false));
  if (name == "redo") return Outcome::now(undoRedo(true));
  if (name == "welcome") return Outcome::now(welcomeTool(args));
  if (name == "open_settings") return Outcome::now(openSettings(args));
  if (name == "feedback_chat") return Outcome::now(feedbackChat(args));
  if (name == "sidebar") return Outcome::now(sidebarTool());
  return openNode(args, std::move(respond));
}

void registerBrowserViewTools() {
  addCatalogueRows("browser", kViewRows);
  // The browser family's provider passes these names on here.
  setBrowserViewCall([](const std::string& name, const Args& args, Respond& respond) {
    return callBrowserViewTool(name, args, std::move(respond));
  });
  if (findProvider("browser")) return;
  static BrowserViewTools* tools = new BrowserViewTools();
  registerProvider(tools);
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
    std::string wanted = asciiLower(args.getString("pane"));
    if (wanted == "openwith") wanted = "open with";
    if (wanted == "quickexport") wanted = "quick export";
    if (wanted == "print") wanted = "print simulation";
    for (const char* name : kPanes)
      if (asciiLower(name) == wanted) pane = name;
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
  const std::string action = asciiLower(args.getString("action", "show"));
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
