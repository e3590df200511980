// SPDX-License-Identifier: GPL-3.0-or-later
// The browser family: its registration and readiness, the resource URIs it maps,
// the hooks to the grid, the window controller and the viewer, and the state readers that
// get_browser and other tools share.
#include "mcp/browser_tools.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/controllers/window_controller.h"
#include "browser/grid/grid_view.h"
#include "browser/services/browser_services.h"
#include "mcp/browser_tools_internal.h"
#include "mcp/families.h"
#include "mcp/view_tool_host.h"
#include "model/filter_state.h"
#include "model/folder_manager.h"
#include "model/grid_sort.h"
#include "model/grouping.h"
#include "model/selection_memory.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

#include <cstdlib>
#include <mutex>

namespace pm::mcp {

using vxjson::JsonValue;

namespace {

// Guards installedHooks(). As a function-local static it is built on first use, so it is ready
// even for a caller that runs during static initialisation.
std::mutex& hooksLock() {
  static std::mutex m;
  return m;
}

// Hold hooksLock() while reading or writing the returned reference.
BrowserToolHooks& installedHooks() {
  static BrowserToolHooks h;
  return h;
}

// May be null before a coordinator is installed, so the default hooks test it on each call.
pm::browser::GridCoordinator* installedGrid() {
  return pm::browser::GridCoordinator::shared();
}

} // namespace

// Replaces the whole set: a member left empty in the new hooks goes back to the program's own
// object, whatever was installed before.
void setBrowserToolHooks(BrowserToolHooks hooks) {
  std::lock_guard<std::mutex> g(hooksLock());
  installedHooks() = std::move(hooks);
}

// Returns a private copy in which each member can be called without a test for emptiness. A later
// setBrowserToolHooks doesn't alter copies already handed out. The defaults look the grid up when
// they are called, not when they are filled in, so a copy taken before the grid exists still finds
// it later.
BrowserToolHooks browserToolHooks() {
  BrowserToolHooks h;
  {
    // The lock covers the copy alone; no hook is called while it is held, so a hook may itself use
    // these functions without a deadlock.
    std::lock_guard<std::mutex> g(hooksLock());
    h = installedHooks();
  }
  if (!h.gridExists) h.gridExists = [] { return installedGrid() != nullptr; };
  if (!h.commandTargets)
    h.commandTargets = [] { return installedGrid() ? installedGrid()->commandTargets() : std::vector<std::string>(); };
  // The grid counts as holding a path when it has a non-empty item id for it.
  if (!h.gridHolds) h.gridHolds = [](const std::string& p) { return installedGrid() && !installedGrid()->itemIdForPath(p).empty(); };
  if (!h.imageCount) h.imageCount = [] { return installedGrid() ? installedGrid()->imageCount() : int64_t(0); };
  if (!h.selectAll)
    h.selectAll = [] {
      if (installedGrid()) installedGrid()->selectAll();
    };
  if (!h.updateGridView)
    h.updateGridView = [] {
      if (installedGrid()) installedGrid()->updateGridView();
    };
  if (!h.showSelection)
    h.showSelection = [](const std::vector<std::string>& paths, const std::string& primary) {
      pm::browser::GridCoordinator* g = installedGrid();
      // The cast gives null when there is no grid or the grid is another kind of view; the
      // selection is then left as it is.
      auto* view = g ? dynamic_cast<PMNanoGridView*>(g->grid()) : nullptr;
      if (!view) return;
      std::vector<std::string> ids;
      // The view selects by item id, so the paths are translated first, in the same order.
      for (const std::string& p : paths) ids.push_back(g->itemIdForPath(p));
      view->selectURLs(ids, g->itemIdForPath(primary));
    };
  if (!h.thumbnailSize)
    h.thumbnailSize = []() -> std::optional<double> {
      if (installedGrid()) return installedGrid()->thumbnailSize();
      return std::nullopt;
    };
  if (!h.runSearch) h.runSearch = [](const std::string& t) { pm::browser::NanoWindowController::shared().runSearch(t); };
  if (!h.findSimilar)
    h.findSimilar = [](const std::string& p) { pm::browser::NanoWindowController::shared().findSimilar(p); };
  if (!h.understoodText)
    h.understoodText = [] { return pm::browser::NanoWindowController::shared().searchDescription(); };
  if (!h.viewerPresented) h.viewerPresented = [] { return pm::browser::isViewerShowing(); };
  return h;
}

// Asks gridExists first, so an installed fake can stand for a missing grid and its commandTargets
// is then not called.
std::vector<std::string> gridTargets() {
  const BrowserToolHooks h = browserToolHooks();
  return h.gridExists() ? h.commandTargets() : std::vector<std::string>();
}

// ---- State readers

std::string browserMode() {
  // Search is tested before the Catalog, so when both are active the mode is "search". listItems
  // uses the same precedence when it names its source.
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  if (fm && fm->searchPresented()) return "search";
  if (fm && fm->isCatalogActive()) return "catalog";
  return "folder";
}

// Without a folder model the record keeps the same members, filled with defaults, so a reader
// needn't handle a shorter form.
JsonValue viewState(pm::model::FolderManager* fm, double thumbnailSize) {
  JsonValue o = JsonValue::object();
  o.set("includeSubfolders", JsonValue::fromBool(fm && fm->showSubfolders()));
  // With no model, grouping falls back to number 0, and its name is reported like any other.
  o.set("grouping", JsonValue::fromString(std::string(pm::model::groupKeyName(
                        pm::model::GridGrouping(fm ? fm->grouping() : 0)))));
  JsonValue sort = JsonValue::object();
  if (fm) {
    const pm::model::GridSortPreferenceBase& pref = fm->sortPreference();
    sort.set("key", JsonValue::fromString(std::string(pm::model::sortKeyName(pref.key))));
    sort.set("ascending", JsonValue::fromBool(pref.ascending));
    sort.set("foldersFirst", JsonValue::fromBool(pref.foldersFirst));
  } else {
    sort.set("key", JsonValue::fromString(std::string(pm::model::sortKeyName(0))));
    sort.set("ascending", JsonValue::fromBool(true));
    sort.set("foldersFirst", JsonValue::fromBool(true));
  }
  o.set("sort", std::move(sort));
  o.set("thumbnailSize", JsonValue::fromNumber(thumbnailSize));
  return o;
}

JsonValue viewState() {
  const BrowserToolHooks h = browserToolHooks();
  // The size is absent both when there is no grid and when the grid hook gives none. Either way
  // the stored preference is used, and after it the default size.
  std::optional<double> size = h.gridExists() ? h.thumbnailSize() : std::nullopt;
  return viewState(pm::browser::services().folderManager,
                   size ? *size
                        : pm::prefs::doubleForKey(pm::browser::GridCoordinator::kThumbnailSizeKey,
                                                  pm::browser::GridCoordinator::kDefaultThumbnailSize));
}

// The third value is the key filterRows switches on, not the position in this list: "fileSize"
// stands eighth here but is section 9, while "rating" stands tenth and is section 7. Reordering
// the list is harmless to the lookup; changing a number means changing the matching case in
// filterRows.
const std::vector<FilterGroup>& filterGroups() {
  static const std::vector<FilterGroup> groups = {
      {"fileType", "File Type", 0},       {"dateCreated", "Date Created", 1}, {"dateModified", "Date Modified", 2},
      {"orientation", "Orientation", 3},  {"aspectRatio", "Aspect Ratio", 4}, {"colorMode", "Color Mode", 5},
      {"colorProfile", "Color Profile", 6}, {"fileSize", "File Size", 9},     {"resolution", "Resolution", 10},
      {"rating", "Rating", 7},            {"colorLabel", "Color Label", 8}};
  return groups;
}

// Copies the differently typed rows of one group into a single form of name, count and tick, so
// callers such as activeFilters can loop over the groups without knowing their types.
std::vector<FilterRowInfo> filterRows(const pm::model::FilterState& state, int section) {
  std::vector<FilterRowInfo> rows;
  // For the sections whose rows are already of the common FilterRow type; file type, rating and
  // colour label have types of their own and are converted in their cases.
  auto plain = [&](const std::vector<pm::model::FilterRow>& list) {
    for (const pm::model::FilterRow& r : list) rows.push_back({r.value, r.count, r.isOn});
  };
  switch (section) {
  case 0:
    for (const pm::model::FileTypeFilter& r : state.fileType) rows.push_back({r.kind, r.count, r.isOn});
    break;
  case 1: plain(state.dateCreated); break;
  case 2: plain(state.dateModified); break;
  case 3: plain(state.orientation); break;
  case 4: plain(state.aspectRatio); break;
  case 5: plain(state.colorMode); break;
  case 6: plain(state.colorProfile); break;
  case 7:
    // A rating row has no stored text here, so its name is made by ratingRowLabel. The ticked
    // names in activeFilters come out in that same wording.
    for (const pm::model::RatingFilter& r : state.rating)
      rows.push_back({pm::model::ratingRowLabel(r), r.count, r.isOn});
    break;
  case 8:
    for (const pm::model::ColorLabelFilter& r : state.colorLabel) rows.push_back({r.label, r.count, r.isOn});
    break;
  case 9: plain(state.fileSize); break;
  case 10: plain(state.resolution); break;
  default: break;
  }
  return rows;
}

// An empty object means that no row is ticked or that there is no model; the two look alike to the
// reader.
JsonValue activeFilters(pm::model::FolderManager* fm) {
  JsonValue o = JsonValue::object();
  if (!fm) return o;
  for (const FilterGroup& g : filterGroups()) {
    std::vector<std::string> ticked;
    for (const FilterRowInfo& r : filterRows(fm->filterState(), g.section))
      if (r.ticked) ticked.push_back(r.name);
    if (!ticked.empty()) o.set(g.id, stringArray(ticked));
  }
  return o;
}

JsonValue activeFilters() {
  return activeFilters(pm::browser::services().folderManager);
}

// Takes a snapshot of the browser for the get_browser answer: a sentence of text, then the full
// JSON record. It reads live UI state in several steps, so it must run on the UI thread without
// giving way in between, or the parts could disagree. A missing folder model is allowed for
// throughout.
ToolResult getBrowser() {
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  const BrowserToolHooks h = browserToolHooks();
  const std::optional<std::string> folder = fm ? fm->currentFolder() : std::nullopt;
  const std::string mode = browserMode();
  JsonValue o = JsonValue::object();
  o.set("folder", stringOrNull(folder));
  // True needs all of it: a model, an open folder, its volume online and the folder still there. A
  // folder can thus be named in "folder" and yet be unavailable.
  o.set("folderAvailable", JsonValue::fromBool(fm && folder && fm->volumeOnline() && !fm->folderMissing()));
  o.set("mode", JsonValue::fromString(mode));
  // The "search" member is present only while a search is shown; presentedSearch() is read under
  // the same test.
  if (fm && fm->searchPresented()) {
    JsonValue s = JsonValue::object();
    s.set("text", JsonValue::fromString(fm->presentedSearch()->query));
    s.set("understood", JsonValue::fromString(h.understoodText()));
    s.set("results", JsonValue::fromNumber(double(fm->presentedSearch()->images.size())));
    s.set("byModel", JsonValue::fromBool(false));
    o.set("search", std::move(s));
  }
  // Tested apart from the mode, so the types are listed even when a search is shown over an active
  // Catalog.
  if (fm && fm->isCatalogActive()) o.set("catalogTypes", stringArray(fm->tickedCatalogTypes()));
  const int64_t all = fm ? int64_t(fm->images().size()) : 0;
  const int64_t filtered = fm ? int64_t(fm->displayedImageCount()) : 0;
  JsonValue counts = JsonValue::object();
  counts.set("all", JsonValue::fromNumber(double(all)));
  counts.set("filtered", JsonValue::fromNumber(double(filtered)));
  // Counts the displayed items, which may include folders, whereas "gridPhotos" below repeats the
  // filtered image count.
  counts.set("gridItems", JsonValue::fromNumber(fm ? double(fm->displayedItems().size()) : 0));
  counts.set("gridPhotos", JsonValue::fromNumber(double(filtered)));
  counts.set("scanning", JsonValue::fromBool(fm && fm->busy()));
  counts.set("filtering", JsonValue::fromBool(fm && fm->filtering()));
  JsonValue tally = JsonValue::object();
  if (fm) {
    const pm::model::ScanTally& t = fm->scanTally();
    tally.set("images", JsonValue::fromNumber(double(t.images)));
    tally.set("folders", JsonValue::fromNumber(double(t.folders)));
    tally.set("sidecars", JsonValue::fromNumber(double(t.sidecars)));
    tally.set("others", JsonValue::fromNumber(double(t.others)));
  } else {
    // Zeros under the same names as above keep the shape of the record when there is no model.
    for (const char* k : {"images", "folders", "sidecars", "others"}) tally.set(k, JsonValue::fromNumber(0));
  }
  counts.set("scanTally", std::move(tally));
  o.set("counts", std::move(counts));
  o.set("view", viewState());
  o.set("filters", activeFilters());

  JsonValue sel = JsonValue::object();
  // Kept outside the selection record because the viewer's photo is taken from it further down.
  std::optional<std::string> primary;
  if (fm) primary = fm->selection().selectedImage();
  sel.set("primary", stringOrNull(primary));
  sel.set("folder", stringOrNull(fm ? fm->selection().selectedFolder() : std::nullopt));
  sel.set("multi", stringArray(fm ? fm->selection().multiSelection() : std::vector<std::string>()));
  sel.set("targets", stringArray(gridTargets()));
  o.set("selection", std::move(sel));

  JsonValue viewer = JsonValue::object();
  const bool presented = h.viewerPresented();
  viewer.set("presented", JsonValue::fromBool(presented));
  // The viewer's photo is reported as the primary selection, and as an empty string when the
  // viewer is closed or nothing is selected.
  viewer.set("photo", JsonValue::fromString(presented && primary ? *primary : std::string()));
  o.set("viewer", std::move(viewer));
  o.set("editor", JsonValue::fromString(pm::editor::isOpen() ? pm::editor::openPath() : std::string()));
  JsonValue nav = JsonValue::object();
  nav.set("back", JsonValue::fromBool(fm && !fm->backHistory().empty()));
  nav.set("forward", JsonValue::fromBool(fm && !fm->forwardHistory().empty()));
  nav.set("up", JsonValue::fromBool(fm && fm->canGoUp()));
  o.set("navigation", std::move(nav));
  o.set("favorites", JsonValue::fromNumber(fm ? double(fm->favorites().size()) : 0));

  // Used in both sentences: as the place shown in folder mode, and as the folder behind a search
  // or the Catalog.
  const std::string f = folder ? *folder : "no folder";
  std::string text;
  if (mode == "folder")
    text = "The grid shows " + f + ": " + std::to_string(filtered) + " of " + std::to_string(all) + " photos" +
           (fm && fm->busy() ? " (still scanning)" : "") + ".";
  else
    text = "The grid shows a " + mode + " (" + std::to_string(all) + " items); the folder behind it is " + f + ".";
  ToolResult r;
  r.addText(std::move(text));
  r.addJson(o);
  return r;
}

// ---- The family

std::string decodeResourcePath(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    // An escape needs two characters after the "%". In "a%2" the "%" is at index 1 and 1 + 2 is
    // not below 3, so the text is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      const char pair[3] = {text[i + 1], text[i + 2], 0};
      // "%2F" gives 47, the slash, so "%2Fa%20b" decodes to "/a b". Bytes are appended one at a
      // time, so a multi-byte UTF-8 character is rebuilt from its separate escapes.
      out.push_back(char(std::strtol(pair, nullptr, 16) & 0xFF));
      i += 2;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// Turns a resource URI into a tool name and its arguments; the tool itself isn't run here. On
// false neither output has been touched.
bool BrowserTools::readResource(const std::string& uri, std::string* toolName, JsonValue* arguments) {
  static constexpr std::string_view kFolder = "plovermark://folder/";
  static constexpr std::string_view kPhoto = "plovermark://photo/";
  static constexpr std::string_view kInfo = "/info";
  const std::string_view u = uri;
  // substr shortens its range for a URI shorter than the prefix, so the comparison simply fails.
  if (u.substr(0, kFolder.size()) == kFolder) {
    *toolName = "list_items";
    JsonValue a = JsonValue::object();
    a.set("folder", JsonValue::fromString(decodeResourcePath(u.substr(kFolder.size()))));
    *arguments = std::move(a);
    return true;
  }
  if (u.substr(0, kPhoto.size()) == kPhoto && u.size() > kPhoto.size() + kInfo.size() &&
      u.substr(u.size() - kInfo.size()) == kInfo) {
    *toolName = "photo_info";
    JsonValue a = JsonValue::object();
    a.set("path", JsonValue::fromString(
                      decodeResourcePath(u.substr(kPhoto.size(), u.size() - kPhoto.size() - kInfo.size()))));
    a.set("detail", JsonValue::fromString("summary"));
    *arguments = std::move(a);
    return true;
  }
  return false;
}

// An empty string means ready.
std::string BrowserTools::notReady() const {
  return viewToolHost().browserRunning() ? std::string() : kWindowNotReady;
}

void registerBrowserTools() {
  // Not deleted, so the pointer handed to registerProvider stays valid until the process ends. The
  // static also means that repeated calls register the same object.
  static BrowserTools* tools = new BrowserTools();
  registerProvider(tools);
}

} // namespace pm::mcp
