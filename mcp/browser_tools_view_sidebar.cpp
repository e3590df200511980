// SPDX-License-Identifier: GPL-3.0-or-later
// The sidebar's nodes as tools: the sidebar holds only the favourites, and open_node opens one as
// a click on it does.
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/browser_tools_view.h"
#include "mcp/browser_tools_view_internal.h"
#include "mcp/view_tool_host.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"

#include <chrono>

namespace pm::mcp {

namespace {

// Read from the steady clock, so a change of the system's date or time can't stretch or cut short
// the wait in openNode that is measured with it.
int64_t monotonicNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

} // namespace

ToolResult sidebarTool() {
  ToolResult r;
  r.addText("The sidebar of Plovermark for Linux has only the Favorites (list_favorites): Shared with me, "
            "Shared by "
            "me, From my devices, the suite's app nodes and Vorsk libraries belong to the Mac's iCloud sync "
            "and app "
            "suite, which are not in the Linux app.");
  // The empty array follows the explanation, so a client that reads the JSON part gets a list with
  // no nodes in it.
  r.addJson(vxjson::JsonValue::array());
  return r;
}

// Refuses at once what can't be opened; otherwise starts the navigation and leaves the answer to
// openNodeDone, which runs when the wait below ends.
Outcome openNode(const Args& args, Respond respond) {
  ViewToolHost& host = viewToolHost();
  pm::model::FolderManager* fm = host.folderManager();
  if (!fm) return refuse(viewtools::kNotReady);
  const std::string kind = args.getString("kind");
  if (kind != "favorite") {
    for (const char* other :
         {"sharedByMe", "sharedFolder", "deviceFolder", "app", "vorskLibrary", "vorskNode"})
      if (kind == other)
        return refuse(
            "open_node: nodes of kind " + kind +
            " do not exist in Plovermark for Linux (no iCloud sync, no app suite); only kind favorite (id "
            "= the favourite's path).");
    return refuse("open_node: kind is favorite (id = its path) in Plovermark for Linux.");
  }
  const std::string id = args.getString("id");
  const std::optional<std::string> resolved = resolvePath(id);
  // The lookup uses the resolved path, so an id that resolvePath can't turn into a path gets the
  // same refusal as one that is no favourite.
  if (!resolved || !fm->isFavorite(*resolved))
    return refuse("open_node: no favourite at \"" + id + "\" (list_favorites lists them).");
  const std::string path = *resolved;
  if (!pm::path::exists(path)) return refuse("open_node: " + path + " is not there now (its disk may be unplugged).");
  // Read before navigating: the wait compares against this number, and a refresh counted before
  // the first check would otherwise go unnoticed.
  const uint64_t refreshes = fm->refreshCount();
  fm->leaveSearchAndCatalog();
  if (pm::path::isDirectory(path)) {
    fm->navigateTo(path);
  } else {
    // A favourite that is a file has no grid of its own, so its parent folder is opened and the
    // file held as the selection.
    fm->navigateTo(parentFolder(path));
    fm->selection().holdSelection(path, 6.0);
  }
  log("open_node favorite " + path);
  const int64_t startedAt = monotonicNanoseconds();
  waitUntil(
      10,
      [refreshes, startedAt] {
        // Looked up afresh at each check, since the window may close during the wait; true then
        // ends the wait and openNodeDone reports it.
        ViewToolHost& h = viewToolHost();
        pm::model::FolderManager* m = h.folderManager();
        if (!h.browserRunning() || !m) return true;
        if (m->busy()) return false;
        if (m->refreshCount() != refreshes) return true;
        // Navigation may end without a new refresh, so an idle browser counts as done after one
        // second. With 7 refreshes before, an idle check that sees 8 ends the wait at once, while
        // one that still sees 7 ends it only past 1,000,000,000 ns.
        return monotonicNanoseconds() - startedAt > 1000000000;
      },
      [path, respond = std::move(respond)](bool met) { openNodeDone(path, respond, met); }, 0.1, 0.05);
  return Outcome::pending();
}

// A wait that ran out is no error: met only changes the wording, and the count is of the items
// displayed at that moment.
void openNodeDone(const std::string& path, const Respond& respond, bool met) {
  ViewToolHost& host = viewToolHost();
  pm::model::FolderManager* fm = host.folderManager();
  if (!host.browserRunning() || !fm) {
    respond(errorResult(viewtools::kNotReady));
    return;
  }
  const size_t items = fm->displayedItems().size();
  respond(textResult(std::string(met ? "Opened " : "Opening (still scanning) ") + path + ": " +
                     std::to_string(items) + " items in the grid."));
}

} // namespace pm::mcp
