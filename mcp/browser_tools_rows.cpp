// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family's rows of the tool table, in catalogue order.
#include "mcp/browser_tools_internal.h"
#include "mcp/browser_tools_view.h"

namespace pm::mcp {

namespace {

// Shown for the `people` row, which has this text in place of a handler. It names a search that
// still works, so the caller has somewhere to go. The adjacent literals are joined into one string
// with nothing between them, so the space at the end of the first piece has to stay.
constexpr const char* kPeopleReason =
    "people are not recognised by name in Plovermark for Linux (the face-recognition model has no "
    "redistributable licence); search \"with people\" finds the photos with faces.";

} // namespace

// Builds the table that ties each tool's name to its description, hints, parameters and handler.
// Handlers are wrapped by toolHandler or viewTool, and the wrapper must suit the function it
// names. The `people` row has a null handler and a reason, so code that runs a row must test the
// handler first. Limits and defaults written here are repeated in the handlers: `wait` of navigate
// is 0 to 60 with default 10 here, and navigate clamps to the same range with the same default, so
// change both together. Designated initialisers must follow the order in which the fields are
// declared.
const std::vector<ToolRow>& browserToolRows() {
  static const std::vector<ToolRow> rows = {
      {"browser",
       "get_browser",
       {.title = "The browser's state",
        .description =
            "The main window now: current folder, mode (folder / search \"…\" / catalog / app node / Vorsk "
            "collection), counts (all, filtered, scanning, scan tally), includeSubfolders, grouping, sort, "
            "thumbnail size, active filters and search text, the selection (primary + multi), the viewer "
            "(open, photo), back/forward/up availability, favourites count.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {},
        .summary = "read it first: the folder, the view, the selection, the filters."},
       toolHandler<getBrowser>},
      {"browser",
       "list_favorites",
       {.title = "Favourites",
        .description =
            "The sidebar's Favorites in order: path, name, a folder or a single photo, its disk plugged in.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {},
        .summary = "the sidebar's favourites."},
       toolHandler<listFavorites>},
      {"browser",
       "add_favorite",
       {.title = "Add a favourite",
        .description =
            "Adds a folder (or a single photo) to the sidebar's Favorites, at the end or at index `at`. The "
            "app's own folders (caches, shared copies) are refused, as the sidebar refuses them.",
        .hints = {.idempotent = true},
        .params = {required("path", textSchema("The folder's absolute path (or ~)")),
                   optional("at",
                            integerSchema("Its index in the list (0 = first); omitted: the end").atLeast(0))},
        .summary = "the sidebar's favourites."},
       toolHandler<addFavorite>},
      {"browser",
       "remove_favorite",
       {.title = "Remove a favourite",
        .description =
            "Removes a favourite from the sidebar (Remove from Favorites). Nothing on disk is touched.",
        .hints = {.destructive = true, .idempotent = true},
        .params = {required("path", textSchema("The favourite's path"))},
        .summary = "the sidebar's favourites."},
       toolHandler<removeFavorite>},
      {"browser",
       "navigate",
       {.title = "Go to a folder",
        .description = "Opens a folder in the grid (`path`; a photo's path opens its folder and selects the "
                       "photo), or `action` back / forward / up / home (the first favourite). Leaves search, "
                       "Catalog and app nodes. Answers with the new folder and its counts once its scan has "
                       "published (`wait` seconds, default 10).",
        .hints = {},
        .params = {optional("action", choiceSchema({"back", "forward", "up", "home"}, "Instead of a path")),
                   optional("path", textSchema("A folder (or photo) path")),
                   optional("wait",
                            numberSchema("Seconds to wait for the scan (default 10)").between(0, 60))},
        .summary = "opens a folder; answers once the folder's scan has published."},
       toolHandler<navigate>},
      {"browser",
       "set_view",
       {.title = "View options",
        .description = "The grid's view, each argument optional: subfolders (Show Subfolders), grouping "
                       "(none, folder, edited, dateReceived), sort_key (name, captureDate, dateModified, "
                       "fileSize, rating, colorLabel, fileType), ascending, folders_first, thumbnail_size "
                       "(50…1024 points). Answers the view as it is after.",
        .hints = {.idempotent = true},
        .params = {optional("ascending", booleanSchema("Ascending order")),
                   optional("folders_first", booleanSchema("Folders before photos")),
                   optional("grouping",
                            choiceSchema({"none", "folder", "edited", "dateReceived"}, "Sections")),
                   optional("sort_key", choiceSchema({"name", "captureDate", "dateModified", "fileSize",
                                                      "rating", "colorLabel", "fileType"},
                                                     "Sort by")),
                   optional("subfolders", booleanSchema("Show the photos of the subfolders too")),
                   optional("thumbnail_size", numberSchema("Cell size in points").between(50, 1024))},
        .summary = "thumbnail size 50…1024, sorting, grouping."},
       viewTool<setView>},
      {"browser",
       "search",
       {.title = "Search",
        .description = "The search bar: `text` searched in the index (words seen in the photos, people, "
                       "dates, stars, labels, camera facts, file names) across every favourite, or only "
                       "under the folder open with scope=folder. The grid shows the results; answers the "
                       "count and how the text was understood. {clear: true} goes back to the folder.",
        .hints = {},
        .params = {optional("clear", booleanSchema("End the search")),
                   optional("scope", choiceSchema({"all", "folder"}, "Where (default all)")),
                   optional("text", textSchema("What to search"))},
        .summary = "results stay until search {clear:true}."},
       toolHandler<search>},
      {"browser",
       "find_similar",
       {.title = "Find similar",
        .description =
            "Find Similar on a photo (default: the selection): the grid shows the photos that look like it, "
            "most similar first. Refused, with the reason, when the photo has not been analysed yet.",
        .hints = {},
        .params = {optional("path", textSchema("The photo"))},
        .summary = "results stay until search {clear:true}."},
       toolHandler<findSimilar>},
      {"browser",
       "filters",
       {.title = "Filters",
        .description =
            "The Filter section: {list: true} its groups and rows (name, count, ticked); {group, value, on} "
            "ticks or unticks a row (group by id or title: fileType/File Type, dateCreated, dateModified, "
            "orientation, aspectRatio, colorMode, colorProfile, fileSize, resolution, rating, colorLabel); "
            "{clear: true} unticks everything. Answers the grid's filtered count.",
        .hints = {.idempotent = true},
        .params = {optional("clear", booleanSchema("Untick everything")),
                   optional("group", textSchema("A group's id or title")),
                   optional("list", booleanSchema("List the groups")),
                   optional("on", booleanSchema("Ticked (default true)")),
                   optional("value", textSchema("A row's name (as list shows it)"))},
        .summary = "the filter bar and the Catalog."},
       viewTool<filtersTool>},
      {"browser",
       "catalog",
       {.title = "Catalog",
        .description =
            "The Catalog section (every favourite, recursively, by file type): {list: true} the types with "
            "counts and ticks; {type, on} ticks one (the grid shows every file of the ticked types); {clear: "
            "true} back to the folder; {rebuild: true} walks the favourites again.",
        .hints = {.idempotent = true},
        .params = {optional("clear", booleanSchema("Untick every type")),
                   optional("list", booleanSchema("List the types")),
                   optional("on", booleanSchema("Ticked (default true)")),
                   optional("rebuild", booleanSchema("Walk the favourites again")),
                   optional("type", textSchema("A type's name (as list shows it)"))},
        .summary = "the filter bar and the Catalog."},
       viewTool<catalogTool>},
      {"browser",
       "get_selection",
       {.title = "The selection",
        .description =
            "The selection: the primary photo (or folder), the multi-selection the grid shows, the targets a "
            "command would act on (CommandTargets), each photo's rating/label/edits.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {},
        .summary = "the grid's selection."},
       toolHandler<getSelection>},
      {"browser",
       "set_selection",
       {.title = "Select",
        .description =
            "Selects photos of the list the grid shows (`paths`, `primary` default the first) and scrolls to "
            "the primary. A photo outside the grid's list is refused: navigate first. The grid draws the "
            "primary; a multi-selection made here lives in the selection model, which the commands read.",
        .hints = {.idempotent = true},
        .params = {required("paths", arraySchema(textSchema(), "Photo paths")),
                   optional("primary", textSchema("The primary photo"))},
        .summary = "the grid's selection."},
       toolHandler<setSelection>},
      {"browser",
       "select_all",
       {.title = "Select all",
        .description = "Edit ▸ Select All in the grid (the photos shown, folders excluded).",
        .hints = {.idempotent = true},
        .params = {},
        .summary = "the grid's selection."},
       toolHandler<selectAll>},
      {"browser",
       "undo",
       {.title = "Undo",
        .description = "The browser's Edit ▸ Undo: the last sidecar gesture (rating, label, rotation, reset, "
                       "preset, alias…). Says what was undone; refused when there is nothing.",
        .hints = {},
        .params = {},
        .summary = "the app's Edit menu."},
       viewTool<undoTool>},
      {"browser",
       "redo",
       {.title = "Redo",
        .description = "The browser's Edit ▸ Redo.",
        .hints = {},
        .params = {},
        .summary = "the app's Edit menu."},
       viewTool<redoTool>},
      {"browser",
       "welcome",
       {.title = "Welcome panel",
        .description = "Shows or hides the Welcome panel (Window ▸ Welcome to Plovermark; About Plovermark "
                       "shows it too).",
        .hints = {.idempotent = true},
        .params = {optional("action", choiceSchema({"show", "hide"}, "show or hide"))},
        .summary = "the other windows."},
       viewTool<welcomeTool>},
      {"browser",
       "open_settings",
       {.title = "Open Settings",
        .description = "Opens the Settings window, at `pane` when given (iCloud, Folders, Open With, Quick "
                       "Export, Search, Cache, Display, Editor, Print simulation, Plugins, MCP, Privacy, "
                       "Debug). To read or change a preference use settings_get / settings_set.",
        .hints = {.idempotent = true},
        .params = {optional("pane", choiceSchema({"iCloud", "Folders", "Open With", "Quick Export", "Search",
                                                  "Cache", "Display", "Editor", "Print simulation", "Plugins",
                                                  "MCP", "Privacy", "Debug"},
                                                 "A pane"))},
        .summary = "the other windows."},
       viewTool<openSettings>},
      {"browser",
       "feedback_chat",
       {.title = "Feedback chat",
        .description = "The feedback chat palette (Help ▸ Send Feedback… / Feedback Chat): show or toggle.",
        .hints = {.idempotent = true},
        .params = {optional("action", choiceSchema({"show", "toggle"}, "show (default) or toggle"))},
        .summary = "the other windows."},
       viewTool<feedbackChat>},
      {"browser",
       "list_items",
       {.title = "A folder's items",
        .description =
            "The items of `folder`, by default what the grid shows (folder, search results, Catalog, "
            "collection): for the folder open the grid's own order, filters and sections; for another folder "
            "its plain listing with the same browsable-file rules, sorted like the grid. `kind` photos / "
            "folders / all, `offset`, `limit` (default 200). Per photo: name, path, kind, size, modified, "
            "capture date when known, rating, label, sidecar, edited, rotation (the sidecar's orientation), "
            "cached levels (512/1024/2048), alias, pages, remote placeholder; `detail: full` adds the EXIF "
            "basics.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("detail", choiceSchema({"brief", "full"}, "brief (default) or full (EXIF)")),
                   optional("folder", textSchema("A folder's absolute path (or ~); omitted: the grid")),
                   optional("kind", choiceSchema({"photos", "folders", "all"}, "Which items (default all)")),
                   optional("limit", integerSchema("At most this many (default 200)").between(1, 5000)),
                   optional("offset", integerSchema("Skip this many (default 0)").atLeast(0))},
        .summary = "the folder's items in the grid's order."},
       toolHandler<listItems>},
      {"browser",
       "people",
       {.title = "People",
        .description = "The People section (faces recognised on this PC): {list: true} (default) the people "
                       "with their photo counts; {open: name} shows a person's photos in the grid (a "
                       "search); {rename: name, to: new} (a name already used merges the two); {merge: name, "
                       "into: other}; {hide: name} (not a person: it leaves the sidebar, stays in the "
                       "database). `name` is the person's name or its id from list.",
        .hints = {},
        .params = {optional("hidden", booleanSchema("list: include the hidden ones")),
                   optional("hide", textSchema("A person to hide")),
                   optional("into", textSchema("The person that stays")),
                   optional("list", booleanSchema("List the people")),
                   optional("merge", textSchema("A person to merge")),
                   optional("open", textSchema("A person to show")),
                   optional("rename", textSchema("A person to rename")),
                   optional("to", textSchema("The new name"))},
        .summary = "faces, shared folders, other devices and libraries."},
       nullptr,
       kPeopleReason},
      {"browser",
       "sidebar",
       {.title = "The sidebar's nodes",
        .description =
            "Every node of the sidebar besides Favorites (list_favorites): Shared with me, Shared by me, "
            "From my devices, other devices' favourites, the suite's app nodes (Apps), Vorsk libraries and "
            "their sets and collections, each with the `kind` and `id` that open_node takes. refresh: true "
            "asks iCloud for the shares again first (Shared with me ▸ Refresh).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("refresh",
                            booleanSchema("Fetch the shares again (answers the list as it is now)"))},
        .summary = "faces, shared folders, other devices and libraries."},
       viewTool<sidebarTool>},
      {"browser",
       "open_node",
       {.title = "Open a sidebar node",
        .description =
            "Opens a sidebar node in the grid, as a click on it: kind favorite / sharedByMe (id = path), "
            "sharedFolder / deviceFolder (id = folder id), app (id = app key), vorskLibrary (id = library "
            "id), vorskNode (library + id = node id). Answers once the grid has its items.",
        .hints = {},
        .params = {required("kind", choiceSchema({"favorite", "sharedByMe", "sharedFolder", "deviceFolder",
                                                  "app", "vorskLibrary", "vorskNode"},
                                                 "The node's kind")),
                   required("id", textSchema("Its id, as sidebar lists it")),
                   optional("library", textSchema("vorskNode: its library's id"))},
        .summary = "faces, shared folders, other devices and libraries."},
       viewTool<openNode>},
  };
  // The table is a function-local static: it is built on the first call, exactly once even if
  // several threads arrive together, and later calls return the same object. Callers may keep the
  // reference or pointers to rows while the program runs, and being const the rows cannot be
  // changed through it. Building on first use also avoids depending on the order in which globals
  // of other source files are initialised.
  return rows;
}

} // namespace pm::mcp
