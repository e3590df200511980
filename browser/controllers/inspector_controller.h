// SPDX-License-Identifier: GPL-3.0-or-later
// Drives the browser's side panel: owns its nine pages, starts the shown one while the panel is
// open, rebuilds the document through it and hands the stage a whole new record; answers the
// panel's tab changes, actions, copy and line menus, and the space map's pictures, presses and
// menus. UI thread only.
#pragma once

#include "browser/controllers/inspector_pages.h"
#include "nui/info_panel.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class PMNanoWindowStage;

namespace pm::browser {

// One tab of the tab bar: its kind, the symbol the stage draws and its English title.
struct InspectorTabInfo {
  int kind = 0;
  const char* icon = "";
  const char* title = "";
};

class NanoInspectorController : public PMNanoInspectorHost {
public:
  // Makes the tab of a kind (null: the kind has no tab).
  using TabFactory = std::function<std::unique_ptr<inspector::NanoInspectorTab>(int kind)>;

  // Reads the stored page, makes the pages, becomes the stage's side-panel host, registers its
  // observers and shows the tab bar (closed). Without a factory the tab bar has no pages.
  explicit NanoInspectorController(PMNanoWindowStage* stage, TabFactory factory = {});
  ~NanoInspectorController() override;
  NanoInspectorController(const NanoInspectorController&) = delete;
  NanoInspectorController& operator=(const NanoInspectorController&) = delete;

  // The nine tabs in tab-bar order.
  static const std::vector<InspectorTabInfo>& tabTable();

  // Shows or hides the side panel: starts or stops the selected page, then refreshes.
  void setOpen(bool open);
  bool isOpen() const { return open_; }
  int selectedTab() const { return selectedTab_; }
  const std::shared_ptr<inspector::NanoInspectorDoc>& doc() const { return doc_; }

  void refresh();
  // One refresh 80 ms after the first call of a burst.
  void refreshSoon();

  // The stage's calls.
  void inspectorSelectTab(int64_t kind) override;
  // An action of the document (by line id).
  void inspectorPress(const std::string& id) override;
  // The line's Copy menu.
  void inspectorContextMenu(const std::string& id, NUIPoint point) override;
  void inspectorWantsImage(const std::string& key) override;
  // The line's own menu, shown below the line's left edge.
  void inspectorOpenMenu(const std::string& id, nui::Rect rect) override;
  void inspectorSpaceMapPress(const std::string& path) override;
  void inspectorSpaceMapOpen(const std::string& path) override;
  void inspectorSpaceMapContextMenu(const std::string& path, bool folder, NUIPoint point) override;

private:
  void activate();
  // The chosen item's id, or empty; empty too without a view.
  std::string runMenu(const std::vector<PMMenuItem>& items, NUIPoint point);

  PMNanoWindowStage* stage_ = nullptr; // not owned
  bool open_ = false;
  int selectedTab_ = 0;
  std::map<int, std::unique_ptr<inspector::NanoInspectorTab>> tabs_;
  inspector::NanoInspectorTab* activeTab_ = nullptr;           // points into tabs_
  inspector::NanoInspectorSpaceMapTab* spaceMapTab_ = nullptr; // points into tabs_
  std::shared_ptr<inspector::NanoInspectorDoc> doc_;
  bool refreshPending_ = false;
  // Cleared by the destructor so that posted refreshes and observers of a gone controller do nothing.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The tabs installInspectorController gives the controller: factory makes each kind's tab, and
// beforeCreate runs just before the controller is made (the sidecar operations'
// listener goes in place there). The program calls it before the main stage installs the controller.
void setInspectorTabs(NanoInspectorController::TabFactory factory, std::function<void()> beforeCreate);
// Creates the process-wide driver of the side panel once (opened when it was asked to show first).
void installInspectorController(PMNanoWindowStage* stage);
// Shows or hides the side panel; remembered when it comes before installation.
void setInspectorVisible(bool visible);

} // namespace pm::browser
