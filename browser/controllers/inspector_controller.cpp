// SPDX-License-Identifier: GPL-3.0-or-later
// The inspector's controller: tabs, the coalesced rebuild, and the panel's requests.
#include "browser/controllers/inspector_controller.h"

#include "browser/controllers/panel_services.h"
#include "foundation/dispatch.h"
#include "foundation/stand_ins.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "win/shell/l10n.h"

#include <utility>

namespace pm::browser {

namespace inspector_controller_detail {

// Builds a whole new document from the selected page, hands it to the stage, and routes the
// stage's presses, menus and image requests back to the page or document that answers them. Tab
// choice and open state meet in activate, which stops one page before it starts another and then
// refreshes; a page's own changes go through refreshSoon, so a burst shares one rebuild. Callbacks
// given to services and pages hold a weak alive_, because they can outlive the controller.
// setInspectorTabs has to run before installInspectorController, which uses the factory once.
constexpr const char* kSelectedTabKey = "selectedLogTab";
constexpr double kRefreshDelay = 0.08;
// Image keys of space-map cells start with this.
constexpr std::string_view kSpaceMapKeyPrefix = "sm|";
// Has to equal the kind of the space map's row in tabTable, since the constructor finds the page
// to cast by it.
constexpr int kSpaceMapKind = 7;

// A document of more lines than this, once nobody else holds it, has its lines let go of on
// the global queue: freeing thousands of lines takes longer than a frame has.
constexpr size_t kReleaseElsewhereLines = 256;

// The caller moves its pointer in, so a count of 1 means this parameter is the last owner. On the
// early return only this reference is dropped: 256 lines are freed in place, 257 go to the queue.
void release(std::shared_ptr<inspector::NanoInspectorDoc> doc) {
  if (!doc || doc.use_count() != 1 || doc->lines.size() <= kReleaseElsewhereLines) return;
  // The lines and copy texts are plain data; the actions and menus, which may hold anything,
  // stay here.
  struct Texts {
    std::vector<PMNanoInspectorLine> lines;
    std::unordered_map<std::string, std::string> copyTexts;
  };
  auto texts = std::make_shared<Texts>(Texts{std::move(doc->lines), std::move(doc->copyTexts)});
  dispatch_async(dispatch_get_global_queue(), [texts = std::move(texts)]() mutable { texts.reset(); });
}

bool isTabKind(int64_t kind) {
  for (const InspectorTabInfo& info : NanoInspectorController::tabTable())
    if (info.kind == kind) return true;
  return false;
}

NanoInspectorController* installed = nullptr;
bool visibleFlag = false;
NanoInspectorController::TabFactory tabFactory;
std::function<void()> beforeCreate;
// Kept apart from tabFactory, so handing over an empty factory still counts as having set the
// tabs.
bool tabsSet = false;

// Until the program hands over its tabs, the controller has none.
[[maybe_unused]] const bool tabsCensus =
    pm::standin::registerTable("side-panel tabs", [](pm::standin::Names& out) {
      if (!tabsSet) out.emplace_back("pm::browser::setInspectorTabs");
    });

} // namespace inspector_controller_detail

// Row order is the tab bar's order, while kind is the identity: it is stored as the selected tab
// and keys tabs_, so rows can move but changing a kind changes what a stored selection opens.
const std::vector<InspectorTabInfo>& NanoInspectorController::tabTable() {
  static const std::vector<InspectorTabInfo> table = {
      {0, "internaldrive", "Cache"},
      {8, "photo.stack", "Thumbnails"},
      {1, "camera.aperture", "EXIF"},
      {4, "icloud", "iCloud"},
      {5, "globe", "Publish"},
      {2, "list.bullet.rectangle", "XMP Ops"},
      {3, "doc.text", "XMP Data"},
      {6, "magnifyingglass.circle", "Search Index"},
      {7, "rectangle.3.group", "Space Map"},
  };
  return table;
}

NanoInspectorController::NanoInspectorController(PMNanoWindowStage* stage, TabFactory factory)
    : stage_(stage) {
  using namespace inspector_controller_detail;
  PanelServices& s = panelServices();
  const int64_t stored = s.integerForKey(kSelectedTabKey, 0);
  // Checked as a 64-bit value before the narrowing to int; a stored kind without a row, such as 9,
  // falls back to 0.
  selectedTab_ = isTabKind(stored) ? static_cast<int>(stored) : 0;

  for (const InspectorTabInfo& info : tabTable()) {
    std::unique_ptr<inspector::NanoInspectorTab> tab = factory ? factory(info.kind) : nullptr;
    // A kind without a page keeps its button in the tab bar; selecting it shows a document without
    // lines.
    if (!tab) continue;
    if (info.kind == kSpaceMapKind)
      spaceMapTab_ = dynamic_cast<inspector::NanoInspectorSpaceMapTab*>(tab.get());
    tabs_[info.kind] = std::move(tab);
  }
  if (spaceMapTab_) {
    spaceMapTab_->pictureChanged = [this, alive = std::weak_ptr<bool>(alive_)](const std::string& key) {
      if (alive.expired() || !stage_ || key.empty()) return;
      stage_->invalidateImage(key);
    };
  }
  if (stage_) stage_->setInspectorHost(this);

  s.addPathObserver([this, alive = std::weak_ptr<bool>(alive_)](int change, const std::string& path) {
    // Only the started page hears of path changes, so a page has to catch up by itself when it is
    // started again.
    if (alive.expired() || !activeTab_) return;
    activeTab_->event(change, path);
  });
  s.onLanguageChanged([this, alive = std::weak_ptr<bool>(alive_)] {
    // alive is tested inside the posted call, because the controller may be destroyed between the
    // post and its turn.
    panelServices().runOnUiThread([this, alive] {
      if (!alive.expired()) refresh();
    });
  });
  refresh();
}

NanoInspectorController::~NanoInspectorController() {
  // Goes first, so that a callback set off by the page's stop already finds the controller gone.
  alive_.reset();
  if (activeTab_) activeTab_->stop();
  activeTab_ = nullptr;
  if (stage_) stage_->setInspectorHost(nullptr);
}

void NanoInspectorController::setOpen(bool open) {
  if (open == open_) return;
  open_ = open;
  activate();
}

void NanoInspectorController::activate() {
  inspector::NanoInspectorTab* wanted = nullptr;
  if (open_) {
    const auto it = tabs_.find(selectedTab_);
    if (it != tabs_.end()) wanted = it->second.get();
  }
  // Calls that leave the same page showing do not restart it. Closing the panel makes wanted null,
  // which stops the page, and reopening starts it again.
  if (wanted != activeTab_) {
    if (activeTab_) activeTab_->stop();
    activeTab_ = wanted;
    if (wanted) {
      wanted->start([this, alive = std::weak_ptr<bool>(alive_)] {
        if (!alive.expired()) refreshSoon();
      });
    }
  }
  // Needed even when no page changed: a tab chosen while the panel is closed still has to move
  // currentTab.
  refresh();
}

void NanoInspectorController::refreshSoon() {
  // Later calls do not push the rebuild back: calls at 0, 30 and 70 ms share the one due at 80 ms,
  // and a call at 90 ms plans another.
  if (refreshPending_) return;
  refreshPending_ = true;
  panelServices().runOnUiThreadAfter(inspector_controller_detail::kRefreshDelay,
                                     [this, alive = std::weak_ptr<bool>(alive_)] {
                                       if (alive.expired()) return;
                                       // Cleared before the rebuild, so a change reported while
                                       // the page builds plans a new refresh instead of being
                                       // lost.
                                       refreshPending_ = false;
                                       refresh();
                                     });
}

void NanoInspectorController::refresh() {
  auto doc = std::make_shared<inspector::NanoInspectorDoc>();
  const auto it = tabs_.find(selectedTab_);
  // A closed panel still gets a document, with title and tab bar but no lines.
  inspector::NanoInspectorTab* tab = (open_ && it != tabs_.end()) ? it->second.get() : nullptr;
  if (tab) tab->build(*doc);
  // The document is the stage's record: the tab wrote its lines and map, the frame comes here.
  doc->title = pm::l10n::tr("INSPECTOR");
  doc->summary = tab ? tab->badgeText() : std::string();
  doc->tabs.reserve(tabTable().size());
  for (const InspectorTabInfo& info : tabTable())
    doc->tabs.push_back(PMNanoInspectorTab{info.kind, info.icon, pm::l10n::tr(info.title)});
  doc->currentTab = selectedTab_;
  // Held until the stage has received the new document; if the stage has let go of the old one by
  // then, release finds itself the sole owner.
  std::shared_ptr<inspector::NanoInspectorDoc> previous = std::move(doc_);
  doc_ = doc;
  if (stage_) stage_->setInspector(std::move(doc));
  inspector_controller_detail::release(std::move(previous));
}

void NanoInspectorController::inspectorSelectTab(int64_t kind) {
  if (kind == selectedTab_ || !inspector_controller_detail::isTabKind(kind)) return;
  selectedTab_ = static_cast<int>(kind);
  panelServices().setInteger(inspector_controller_detail::kSelectedTabKey, kind);
  activate();
}

void NanoInspectorController::inspectorPress(const std::string& id) {
  if (!doc_) return;
  const auto it = doc_->actions.find(id);
  if (it == doc_->actions.end() || !it->second) return;
  // A copy, since the action may replace the document that holds it.
  const std::function<void()> action = it->second;
  action();
  refresh();
}

std::string NanoInspectorController::runMenu(const std::vector<PMMenuItem>& items, NUIPoint point) {
  NUIStageView* view = stage_ ? stage_->stageView() : nullptr;
  NUIOverlayHost* overlays = view ? view->overlayHost() : nullptr;
  // An empty menu is not shown at all.
  if (!overlays || items.empty()) return {};
  return overlays->runMenu(items, point);
}

void NanoInspectorController::inspectorContextMenu(const std::string& id, NUIPoint point) {
  if (!doc_ || !stage_ || !stage_->stageView()) return;
  const auto it = doc_->copyTexts.find(id);
  if (it == doc_->copyTexts.end() || it->second.empty()) return;
  // Copied before the menu runs, since a refresh while it is open would replace doc_ and
  // invalidate the iterator.
  const std::string text = it->second;
  PMMenuItem copy;
  copy.title = pm::l10n::tr("Copy");
  copy.id = "copy";
  if (runMenu({copy}, point) == "copy") pmg::copyText(text);
}

void NanoInspectorController::inspectorOpenMenu(const std::string& id, nui::Rect rect) {
  if (!doc_ || !stage_ || !stage_->stageView()) return;
  const auto it = doc_->menus.find(id);
  if (it == doc_->menus.end() || !it->second) return;
  // A copy, since choosing may replace the document that holds it.
  const std::function<inspector::NanoInspectorDoc::Menu()> build = it->second;
  // The items are made at the moment of opening, so they reflect the current state rather than
  // that of the last rebuild.
  const inspector::NanoInspectorDoc::Menu menu = build();
  if (menu.items.empty()) return;
  // Opens 2 units below the line: a rect at y 100 with height 18 puts the menu at y 120.
  const std::string chosen = runMenu(menu.items, NUIPoint{rect.x, rect.y + rect.h + 2});
  if (!chosen.empty() && menu.choose) menu.choose(chosen);
  refresh();
}

void NanoInspectorController::inspectorWantsImage(const std::string& key) {
  using namespace inspector_controller_detail;
  // The page gets the key without its prefix and the stage the full key: "sm|/a/b" asks for "/a/b"
  // and is answered as "sm|/a/b". A key shorter than the prefix does not match.
  if (key.compare(0, kSpaceMapKeyPrefix.size(), kSpaceMapKeyPrefix) == 0 && spaceMapTab_) {
    spaceMapTab_->thumbnail(key.substr(kSpaceMapKeyPrefix.size()),
                            [this, key, alive = std::weak_ptr<bool>(alive_)](
                                std::vector<unsigned char> pixels, int width, int height) {
                              if (alive.expired() || !stage_) return;
                              // A failed or empty picture is answered too, with no pixels and size
                              // 0, so the request does not stay open.
                              if (!pixels.empty() && width > 0 && height > 0)
                                stage_->setImage(pixels, width, height, key);
                              else
                                stage_->setImage({}, 0, 0, key);
                            });
    return;
  }
  // No tab answers for it: no picture, on a later turn so the stage is not re-entered mid-frame.
  panelServices().runOnUiThread([this, key, alive = std::weak_ptr<bool>(alive_)] {
    if (!alive.expired() && stage_) stage_->setImage({}, 0, 0, key);
  });
}

void NanoInspectorController::inspectorSpaceMapPress(const std::string& path) {
  if (spaceMapTab_) spaceMapTab_->select(path);
  refresh();
}

void NanoInspectorController::inspectorSpaceMapOpen(const std::string& path) {
  if (spaceMapTab_) spaceMapTab_->open(path);
}

void NanoInspectorController::inspectorSpaceMapContextMenu(const std::string& path, bool folder,
                                                           NUIPoint point) {
  if (!stage_ || !stage_->stageView() || !spaceMapTab_) return;
  const inspector::NanoInspectorDoc::Menu menu = spaceMapTab_->menu(path, folder);
  const std::string chosen = runMenu(menu.items, point);
  // An empty id means the menu was dismissed or had no items; the refresh below runs either way.
  if (!chosen.empty() && menu.choose) menu.choose(chosen);
  refresh();
}

void setInspectorTabs(NanoInspectorController::TabFactory factory, std::function<void()> beforeCreate) {
  using namespace inspector_controller_detail;
  tabFactory = std::move(factory);
  // Qualified because the parameter hides the variable of the same name; unqualified, the
  // parameter would be assigned to itself.
  inspector_controller_detail::beforeCreate = std::move(beforeCreate);
  tabsSet = true;
}

void installInspectorController(PMNanoWindowStage* stage) {
  using namespace inspector_controller_detail;
  // A second call is ignored even with another stage; the first controller stays.
  if (installed) return;
  if (!tabsSet) pm::standin::announce("app", "pm::browser::setInspectorTabs");
  if (inspector_controller_detail::beforeCreate) inspector_controller_detail::beforeCreate();
  installed = new NanoInspectorController(stage, tabFactory);
  // The controller starts closed, so only an earlier request to show needs replaying.
  if (visibleFlag) installed->setOpen(true);
}

void setInspectorVisible(bool visible) {
  using namespace inspector_controller_detail;
  visibleFlag = visible;
  if (installed) installed->setOpen(visible);
}

} // namespace pm::browser
