// SPDX-License-Identifier: GPL-3.0-or-later
// search and find_similar: the request goes to the window controller, which presents its answer
// through the folder model; the tools poll the model until it is there.
#include "browser/controllers/search_service.h"
#include "browser/services/browser_services.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/text.h"
#include "mcp/background.h"
#include "mcp/browser_tools_internal.h"
#include "mcp/confinement.h"
#include "model/folder_manager.h"

#include <memory>

namespace pm::mcp {

using vxjson::JsonValue;

namespace {

constexpr double kSearchTimeout = 15;
constexpr double kSearchInterval = 0.1;
constexpr double kSearchFirstDelay = 0.3;
constexpr size_t kSearchFirstResults = 20;

pm::model::FolderManager* searchModel() {
  return pm::browser::services().folderManager;
}

std::vector<std::string> firstResults(const pm::model::FolderManager& fm) {
  std::vector<std::string> paths;
  if (!fm.presentedSearch()) return paths;
  for (const pm::model::ImageFile& image : fm.presentedSearch()->images) {
    if (paths.size() >= kSearchFirstResults) break;
    paths.push_back(image.path);
  }
  return paths;
}

size_t resultCount(const pm::model::FolderManager& fm) {
  return fm.presentedSearch() ? fm.presentedSearch()->images.size() : 0;
}

// True while the browser runs and its model is there; the waits test it before anything else.
bool modelAlive() {
  return pm::browser::isRunning() && searchModel() != nullptr;
}

ToolResult searchDone(const std::string& text, bool met) {
  if (!modelAlive()) return errorResult(kWindowNotReady);
  if (!met)
    return errorResult("search \"" + text +
                       "\": no results were presented within 15 s — the text asks for nothing the index "
                       "understands, or the index is still answering (get_browser says).");
  const pm::model::FolderManager& fm = *searchModel();
  const size_t n = resultCount(fm);
  ToolResult r;
  r.addText("\"" + text + "\": " + std::to_string(n) + " photo" + (n == 1 ? "" : "s") +
            " across every favourite. The grid shows them until search {clear: true}.");
  JsonValue o = JsonValue::object();
  o.set("count", JsonValue::fromNumber(double(n)));
  o.set("understood", JsonValue::fromString(browserToolHooks().understoodText()));
  o.set("first", stringArray(firstResults(fm)));
  r.addJson(o);
  return r;
}

ToolResult findSimilarDone(const std::string& path, const std::string& note, bool met) {
  if (!modelAlive()) return errorResult(kWindowNotReady);
  ToolResult r;
  if (met) {
    const pm::model::FolderManager& fm = *searchModel();
    r.addText(std::to_string(resultCount(fm)) + " photos similar to " + fileName(path) +
              ", most similar first. search {clear: true} goes back.");
    r.addJson(stringArray(firstResults(fm)));
  } else {
    r = errorResult("find_similar: " + fileName(path) +
                    " has not been analysed yet, or no other analysed photo looks like it (the status line "
                    "says which; search_index status shows the analysis).");
  }
  return prependText(note, std::move(r));
}

} // namespace

Outcome search(const Args& args, Respond respond) {
  pm::model::FolderManager* fm = searchModel();
  if (!fm) return refuse(kWindowNotReady);
  const BrowserToolHooks h = browserToolHooks();
  if (args.getBool("clear", false)) {
    const bool active = fm->searchPresented();
    h.runSearch("");
    if (!active) return Outcome::now(textResult("No search was active."));
    const std::optional<std::string> open = fm->currentFolder();
    return Outcome::now(textResult("Search ended: the grid is back to " + (open ? *open : std::string("no folder")) + "."));
  }
  const std::string text = args.getString("text");
  if (text.empty()) return refuse("search needs `text` (or clear: true).");
  if (pm::text::asciiLowercase(args.getString("scope", "all")) == "folder")
    return refuse("search: scope=folder is not available in Plovermark for Linux yet — the search covers every "
                  "favourite (scope=all).");
  std::string reason;
  if (!pm::search::service::unavailableReason(&reason)) return refuse("search: " + reason);
  log("search " + text);
  h.runSearch(text);
  const std::string trimmed = pm::text::trimWhitespace(text);
  auto shared = std::make_shared<Respond>(std::move(respond));
  waitUntil(
      kSearchTimeout,
      [trimmed] {
        if (!modelAlive()) return true;
        const pm::model::FolderManager& m = *searchModel();
        return m.searchPresented() && m.presentedSearch()->query == trimmed && !m.filtering();
      },
      [text, shared](bool met) { (*shared)(searchDone(text, met)); }, kSearchInterval, kSearchFirstDelay);
  return Outcome::pending();
}

Outcome findSimilar(const Args& args, Respond respond) {
  pm::model::FolderManager* fm = searchModel();
  if (!fm) return refuse(kWindowNotReady);
  std::string path;
  std::string note;
  if (args.has("path")) {
    std::string refused;
    const std::optional<std::string> given = confinedPath(args.getString("path"), PathUse::photo, &refused);
    if (!given) return refuse("find_similar: " + refused);
    path = *given;
  } else {
    std::string refused;
    path = focusedPhoto(&refused);
    if (path.empty())
      return refuse("find_similar: " +
                    (refused.empty() ? "no `path` given and no photo selected in the grid." : refused));
    PathList one;
    one.paths = {path};
    note = selectionNote(one);
  }
  std::string reason;
  if (!pm::search::service::unavailableReason(&reason)) return refuse("find_similar: " + reason);
  if (!pm::search::vision::similarReady(&reason)) return refuse("find_similar cannot answer yet: " + reason);
  log("find_similar " + path);
  const std::string before = fm->searchPresented() ? fm->presentedSearch()->query : std::string();
  browserToolHooks().findSimilar(path);
  auto shared = std::make_shared<Respond>(std::move(respond));
  waitUntil(
      kSearchTimeout,
      [before] {
        if (!modelAlive()) return true;
        const pm::model::FolderManager& m = *searchModel();
        return m.searchPresented() && m.presentedSearch()->query != before;
      },
      [path, note, shared](bool met) { (*shared)(findSimilarDone(path, note, met)); }, kSearchInterval, kSearchFirstDelay);
  return Outcome::pending();
}

} // namespace pm::mcp
