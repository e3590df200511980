// SPDX-License-Identifier: GPL-3.0-or-later
// navigate and the favourites: list_favorites, add_favorite, remove_favorite.
#include "browser/services/browser_services.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/path.h"
#include "mcp/background.h"
#include "mcp/browser_tools_internal.h"
#include "mcp/confinement.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"
#include "win/shell/services.h"

#include <algorithm>
#include <chrono>

namespace pm::mcp {

using vxjson::JsonValue;

namespace {

// Passed to holdSelection when navigate is given a photo's path. It is separate from the `wait`
// argument: a caller that sends wait 0 gets its answer at once, and the hold still gets six
// seconds.
constexpr double kHoldSelectionSeconds = 6.0;

// Reads the steady clock, which never runs backwards and ignores changes to the wall clock. The
// value only means something as a difference between two calls, which is how navigate measures the
// time since it started.
int64_t monotonicNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Asks the services for the model on each call and keeps no copy. The pointer can be null, so
// callers test it before use, and the deferred lambdas in navigate fetch it again instead of
// capturing it.
pm::model::FolderManager* navigationModel() {
  return pm::browser::services().folderManager;
}

// Builds the answer from the model as it stands at the time of the call, not from what was asked
// for. The model must not be null here; navigate tests it before both calls. `published` only
// picks the opening words, so a timed-out wait still reports the current folder and counts. With
// 40 images displayed out of 120 in the folder, the text reads "40 of 120 photos".
ToolResult navigationResult(const std::string& photo, const std::optional<std::string>& from, bool published) {
  pm::model::FolderManager* fm = navigationModel();
  const std::optional<std::string> open = fm->currentFolder();
  std::string text = published ? "Opened " : "Opening (the scan has not published yet) ";
  text += (open ? *open : std::string("no folder")) + ": " + std::to_string(fm->displayedImageCount()) + " of " +
          std::to_string(fm->images().size()) + " photos" + (fm->busy() ? " (still scanning)" : "") + ".";
  if (!photo.empty()) text += " Selected " + fileName(photo) + ".";
  JsonValue o = JsonValue::object();
  o.set("folder", stringOrNull(open));
  o.set("from", stringOrNull(from));
  o.set("photos", JsonValue::fromNumber(double(fm->images().size())));
  o.set("gridItems", JsonValue::fromNumber(double(fm->displayedItems().size())));
  o.set("scanning", JsonValue::fromBool(fm->busy()));
  // All three conditions must hold: a folder is open, its volume is online and the folder is not
  // missing. With no folder open the result is false whatever the other two say.
  o.set("available", JsonValue::fromBool(open && fm->volumeOnline() && !fm->folderMissing()));
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(o);
  return r;
}

} // namespace

// Checks the request, starts the navigation, then answers at once or later. Refusals return before
// the model is told to move, so a bad request leaves the grid as it was. With a positive wait the
// function returns pending and the answer goes through `respond` when the wait ends; otherwise it
// goes straight into the returned Outcome.
Outcome navigate(const Args& args, Respond respond) {
  pm::model::FolderManager* fm = navigationModel();
  if (!fm) return refuse(kWindowNotReady);
  // Lower-casing lets "Back" match "back". A missing or empty action falls through to `path`; when
  // both are given, the action wins and the path is not read.
  const std::string action = pm::text::asciiLowercase(args.getString("action"));
  // Out-of-range waits are brought into range, not refused: 90 becomes 60 and -5 becomes 0, which
  // takes the immediate answer below.
  const double wait = std::clamp(args.getNumber("wait", 10), 0.0, 60.0);
  // The count, the start time and the folder left behind must all be read before the model moves.
  // Taken later, the count could already include the new folder's refresh, and `from` could name
  // the destination.
  const uint64_t refreshes = fm->refreshCount();
  const int64_t startedNs = monotonicNs();
  const std::optional<std::string> from = fm->currentFolder();
  std::string photo;
  std::string logged;
  if (!action.empty()) {
    if (action == "back") {
      if (fm->backHistory().empty()) return refuse("navigate: nothing to go back to.");
      fm->goBack();
    } else if (action == "forward") {
      if (fm->forwardHistory().empty()) return refuse("navigate: nothing to go forward to.");
      fm->goForward();
    } else if (action == "up") {
      if (!fm->canGoUp()) return refuse("navigate: the folder open has no enclosing folder to go to.");
      fm->goUp();
    } else if (action == "home") {
      const std::vector<pm::model::Favorite> favourites = fm->favorites();
      // This test must come before front(), which is undefined on an empty vector.
      if (favourites.empty()) return refuse("navigate: there is no favourite to go home to (add_favorite).");
      // Home and `path` leave search and the Catalog before navigating, and only once the
      // destination is known to be usable. Back, forward and up go straight to the model.
      fm->leaveSearchAndCatalog();
      fm->navigateTo(favourites.front().path);
    } else {
      return refuse("navigate: action is back, forward, up or home.");
    }
    logged = action;
  } else {
    if (!args.has("path"))
      return refuse("navigate needs `path` (a folder's absolute path, or ~) or `action` (back, forward, up, home).");
    std::string refused;
    const std::optional<std::string> path =
        confinedPath(args.getString("path"), PathUse::photoOrFolder, &refused);
    if (!path) return refuse("navigate: " + refused);
    fm->leaveSearchAndCatalog();
    // A path that is not a directory is taken as a photo: its parent folder is opened and the
    // photo's own path is kept for the selection and for the answer's text.
    if (pm::path::isDirectory(*path)) {
      fm->navigateTo(*path);
    } else {
      photo = *path;
      fm->navigateTo(parentFolder(*path));
      fm->selection().holdSelection(*path, kHoldSelectionSeconds);
    }
    logged = args.getString("path");
  }
  log("navigate " + logged);
  // This has to stay ahead of the move of `respond` below. The scan has had no time to finish, so
  // the text says "Opening" and the counts are those of the moment.
  if (wait <= 0) return Outcome::now(navigationResult(photo, from, false));
  // Holding `respond` in a shared pointer lets the callback lambda be copied without copying what
  // it holds. After this line `respond` is moved from and must not be used.
  auto shared = std::make_shared<Respond>(std::move(respond));
  waitUntil(
      wait,
      [refreshes, startedNs] {
        // A browser that stopped meanwhile answers at once; its model is not touched again.
        if (!pm::browser::isRunning()) return true;
        pm::model::FolderManager* m = navigationModel();
        // A model that has gone also ends the wait. The callback repeats both tests and turns this
        // case into an error, so true here does not by itself mean success.
        if (!m) return true;
        // While a scan or a filter pass runs, the counts could still change, so neither a new
        // refresh count nor the elapsed time is looked at yet.
        if (m->busy() || m->filtering()) return false;
        // The comparison is for any difference from the count taken before navigating, so a
        // refresh that came before the first poll is noticed too.
        if (m->refreshCount() != refreshes) return true;
        // Fallback for a navigation that changes no refresh count, such as one that leads to the
        // folder already open. Once the model is idle and more than one second has passed since
        // the start, it counts as done; without this the caller would sit out the whole wait.
        return monotonicNs() - startedNs > 1'000'000'000;
      },
      [photo, from, shared](bool met) {
        if (!pm::browser::isRunning() || !navigationModel()) {
          (*shared)(errorResult(kWindowNotReady));
          return;
        }
        (*shared)(navigationResult(photo, from, met));
      },
      0.1, 0.05);
  return Outcome::pending();
}

ToolResult listFavorites() {
  // A null model gives an empty list here, not an error as in addFavorite and removeFavorite, so
  // the text then says "0 favourites".
  pm::model::FolderManager* fm = navigationModel();
  const std::vector<pm::model::Favorite> favourites = fm ? fm->favorites() : std::vector<pm::model::Favorite>();
  JsonValue list = JsonValue::array();
  for (const pm::model::Favorite& f : favourites) {
    JsonValue o = JsonValue::object();
    o.set("path", JsonValue::fromString(f.path));
    o.set("name", JsonValue::fromString(f.displayName()));
    o.set("kind", JsonValue::fromString(f.isFile ? "photo" : "folder"));
    o.set("available", JsonValue::fromBool(f.volumeReachable));
    // `missing` is written only when true, so its absence means the favourite is not marked
    // missing. `available` is present on each entry and reports the volume alone.
    if (f.missing) o.set("missing", JsonValue::fromBool(true));
    list.push(std::move(o));
  }
  ToolResult r;
  r.addText(std::to_string(favourites.size()) + " favourite" + (favourites.size() == 1 ? "" : "s") +
            " in the sidebar:");
  r.addJson(list);
  return r;
}

ToolResult addFavorite(const Args& args) {
  pm::model::FolderManager* fm = navigationModel();
  if (!fm) return errorResult(kWindowNotReady);
  if (!args.has("path")) return errorResult("add_favorite needs `path`: a folder's absolute path (or ~).");
  std::string refused;
  const std::optional<std::string> path =
      confinedPath(args.getString("path"), PathUse::photoOrFolder, &refused);
  if (!path) return errorResult("add_favorite: " + refused);
  // Adding a favourite twice is a plain result, not an error. It returns before `at` is read, so
  // calling again with another index does not move the entry.
  if (fm->isFavorite(*path)) return textResult(*path + " is already a favourite (nothing changed).");
  const size_t before = fm->favorites().size();
  // Must be read before the add, because the add itself can open a folder. The last sentence of
  // the answer depends on the earlier state.
  const bool hadFolder = fm->currentFolder().has_value();
  if (args.has("at")) {
    // Clamped while still signed, since a negative value cast to size_t would become a huge index.
    // With four favourites, -3 becomes 0 and 9 becomes 4, which is the end of the list.
    const int64_t at = std::clamp<int64_t>(args.getInt("at", 0), 0, int64_t(before));
    fm->insertFavorite(*path, size_t(at));
  } else {
    fm->addFavorite(*path);
  }
  // Success is judged by asking the model again whether the path is now a favourite. This covers
  // both the insert and the append, and keeps the log line and the "Added" text for adds that took
  // effect.
  if (!fm->isFavorite(*path))
    return errorResult("add_favorite refused: " + *path +
                       " is one of the app's own folders (caches, data), or it could not be added — the log says.");
  log("add_favorite " + *path);
  // The model opens a new favourite only when no folder was open; say what happened.
  return textResult("Added " + *path + " to the Favorites (" + std::to_string(before) + " → " +
                    std::to_string(fm->favorites().size()) + ")." +
                    (hadFolder ? " The grid stays on the folder open." : " The grid opened it."));
}

ToolResult removeFavorite(const Args& args) {
  pm::model::FolderManager* fm = navigationModel();
  if (!fm) return errorResult(kWindowNotReady);
  const std::optional<std::string> path = resolvePath(args.getString("path"));
  if (!path) return errorResult("remove_favorite needs `path`: the favourite's absolute path (list_favorites).");
  // A path that is not in the list is refused here with its own message, so a failure from the
  // model's removeFavorite below can be told apart from a mistaken path.
  if (!fm->isFavorite(*path))
    return errorResult("remove_favorite: " + *path + " is not a favourite (list_favorites lists them).");
  // Taken before the removal so the answer can show both counts, for example "(5 → 4)".
  const size_t before = fm->favorites().size();
  if (!fm->removeFavorite(*path)) return errorResult("remove_favorite: " + *path + " could not be removed — the log says.");
  log("remove_favorite " + *path);
  return textResult("Removed " + *path + " from the Favorites (" + std::to_string(before) + " → " +
                    std::to_string(fm->favorites().size()) + "). Nothing on disk was touched.");
}

} // namespace pm::mcp
