// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's stage: the browser context (window frame, bars, panel state), the
// snapshots and hosts through which the browser's controllers talk to it, and the stage object
// that lays the window out, draws it every frame and routes its input. UI thread only.
#pragma once

#include "nui/ctx.h"
#include "nui/filter_panel.h"
#include "nui/info_panel.h"
#include "nui/sidebar.h"
#include "nui/space_map.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class PMNanoGridHost;

// What the bars show; published by the window controller, never edited by the stage.
struct PMNanoChrome {
  bool canGoBack = false, canGoForward = false, canGoUp = false;
  std::string backLabel = "Back";
  std::string forwardLabel = "Forward";
  std::string upLabel = "Enclosing Folder";
  std::string upHelp;
  std::string title, subtitle, busyText;
  bool titleMark = false;
  bool showsSubfoldersToggle = true;
  bool showSubfolders = false;
  std::string subfoldersLabel = "Show Subfolders";
  std::string subfoldersHelp;
  bool groupingOn = false;
  std::string groupLabel = "Group";
  std::string groupValue, groupHelp;
  std::string sortLabel = "Sort By";
  std::string sortValue;
  double thumbnailSize = 280;
  std::string sizeLabel = "Thumbnail size: 280px (Ctrl++ / Ctrl+-)";
  double searchFieldWidth = 180;
  std::string moreLabel = "More: check for updates, show or hide the log.";
  std::string countText;
  bool countHighlighted = false;
  // During a search: what the query was understood as, one chip each, and, when the query needs
  // a part of search that is off (or the index is being rebuilt), what is missing, drawn first.
  std::vector<std::string> searchChips;
  std::string searchNote;
  std::string skippedText, countHelp;
  // Status bar.
  std::string messageText, messageHelp;
  std::string badgeText, badgeLabel;
  bool badgeBright = false, badgeDot = false;
  std::string rightText, rightHelp;
  std::string noticeText, noticeHelp;
  bool noticeClickable = false, noticeWarning = false;
  bool inspectorShown = true;
};

// The window controller's side of the stage.
class PMNanoHost {
public:
  virtual ~PMNanoHost() = default;
  // A bar item was used: 1 back, 2 forward, 3 enclosing folder, 4 show subfolders, 5 grouping
  // menu, 6 sort menu, 8 More menu, 14 the notice's action. rect is the item's, in stage points.
  virtual void chromeAction(int64_t item, nui::Rect rect) = 0;
  virtual void setThumbnailSize(double size) = 0;
  // A column was resized or reset; the host stores what it keeps.
  virtual void panelWidthsChanged(double sidebarWidth, double inspectorWidth) = 0;
  // Every frame after the layout: place the grid and the search field.
  virtual void nanoWindowDidLayout() = 0;
};

namespace pm {
class PMCtx;
}

// The centre column's own content over the grid.
class PMNanoCentreHost {
public:
  virtual ~PMNanoCentreHost() = default;
  virtual void draw(pm::PMCtx& ctx) = 0;
  virtual bool mouseDown(NUIPoint p, int64_t clicks) = 0;
  virtual void mouseUp(NUIPoint p) = 0;
  virtual bool mouseMoved(NUIPoint p) = 0;
  virtual void mouseExited() = 0;
  virtual bool rightMouseDown(NUIPoint p) = 0;
  virtual bool scrollWheel(NUIPoint p, double dx, double dy) = 0;
  // Empty for none.
  virtual std::string toolTip() = 0;
};

// The full-screen viewer, which takes the whole stage while it is shown.
class PMNanoViewerHost {
public:
  virtual ~PMNanoViewerHost() = default;
  virtual bool isActive() = 0;
  virtual void draw(pm::PMCtx& ctx) = 0;
  virtual void releaseTextures() = 0;
  virtual void mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) = 0;
  virtual void mouseDragged(NUIPoint p, uint64_t modifiers) = 0;
  virtual void mouseUp(NUIPoint p, uint64_t modifiers) = 0;
  virtual void mouseMoved(NUIPoint p) = 0;
  virtual void mouseExited() = 0;
  virtual void rightMouseDown(NUIPoint p) = 0;
  virtual void otherMouseDown(NUIPoint p, int64_t button) = 0;
  virtual void otherMouseDragged(NUIPoint p, int64_t button) = 0;
  virtual void otherMouseUp(NUIPoint p, int64_t button) = 0;
  virtual void scrollWheel(NUIPoint p, double dx, double dy, bool precise) = 0;
  virtual void magnify(double factor, NUIPoint p) = 0;
  virtual bool keyDown(const NUIKeyEvent& event) = 0;
  // Whether keyDown takes this key ahead of the window's key commands.
  virtual bool takesBeforeCommands(const NUIKeyEvent& event) { return false; }
  virtual bool keyUp(const NUIKeyEvent& event) = 0;
  virtual int cursorAt(NUIPoint p) = 0;
  virtual std::string toolTip() = 0;
};

namespace pm {

// One item of a bar: its number and where it lies (stage points).
struct BarItem {
  int64_t number = 0;
  nui::Rect rect;
};

// The first item whose rectangle contains the point, or null.
const BarItem* hitRegionAt(const std::vector<BarItem>& list, float x, float y);

struct WindowFrameLayout {
  nui::Rect topBar, statusBar, sidebarColumn, centreBody, inspectorColumn, sidebarHandle, inspectorHandle,
      centreHeader;
};

// Bar item numbers.
enum BarItemNumber : int64_t {
  BarBack = 1,
  BarForward = 2,
  BarUp = 3,
  BarSubfolders = 4,
  BarGroup = 5,
  BarSort = 6,
  BarSize = 7,
  BarMore = 8,
  BarTitle = 9,
  BarCount = 10,
  BarMessage = 11,
  BarBadge = 12,
  BarRightText = 13,
  BarNotice = 14,
  // The search chips' nodes: this number and up, one per chip shown (never pressed).
  BarChipBase = 100,
};

// Thumbnail-size slider range and step.
constexpr float kThumbnailMin = 50, kThumbnailMax = 1024, kThumbnailStep = 10;

// The browser window's context.
class PMCtx : public nui::Ctx {
public:
  PMCtx();

  std::shared_ptr<const PMNanoChrome> chrome;
  PMNanoHost* windowHost = nullptr;
  WindowFrameLayout layout;
  std::vector<BarItem> topBarItems;
  float navEnd = 0;
  std::vector<BarItem> toolBarItems;
  nui::Rect searchFieldRect;
  nui::Rect sliderRect;
  // The search chips that fit between the count and the search field: the note's first (when
  // there is one), then the query's, in order.
  std::vector<nui::Rect> searchChipRects;
  bool showLabels = false;
  bool showSkipped = false;
  std::vector<BarItem> statusBarItems;
  float topBarInset = 76;
  float sidebarWidth = 300, inspectorWidth = 300;
  int32_t activeHandle = 0; // 0 none, 1 the sidebar's resize handle, 2 the inspector's
  float dragStartX = 0, dragStartWidth = 0;
  int64_t hoveredItem = 0, pressedItem = 0;
  bool sliderDragging = false;
  float sliderLiveValue = 0;
  std::shared_ptr<const PMNanoSidebar> sidebar;
  PMNanoSidebarHost* sidebarHost = nullptr;
  SidebarViewState sidebarState;
  std::shared_ptr<const PMNanoFilterPanel> filterPanel;
  PMNanoFilterPanelHost* filterHost = nullptr;
  FilterPanelState filterState;
  std::shared_ptr<const PMNanoInspector> inspector;
  PMNanoInspectorHost* inspectorHost = nullptr;
  uint32_t inspectorGeneration = 0;
  InspectorViewState inspectorState;
  SpaceMapState spaceMapState;

  // Window frame.
  void layoutWindowFrame();
  void drawWindowFrame();
  // 1 on the sidebar's handle, 2 on the inspector's, else 0.
  int resizeHandleAt(float x, float y) const;
  // The thumbnail size for a mouse x on the size slider: a multiple of 10 in 50..1024.
  float thumbnailSizeAt(float x) const;
  void drawHoverPlate(nui::Rect r, bool pressed, bool hovered);
  // A turning three-quarter circle; keeps the stage animating.
  void drawBusyArc(float cx, float cy, float radius, NVGcolor colour);
  void drawSymbol(const std::string& name, float cx, float cy, float size, NVGcolor colour);
  // direction < 0 points left, 0 up, > 0 right; the unrotated icon points down.
  void drawChevron(float cx, float cy, float size, int direction, NVGcolor colour);

  // Top bar and tool bar.
  void layoutTopBar();
  void layoutToolBar();
  void drawTopBar();
  void drawToolBar();
  void addBarItemNode(const BarItem& item, int32_t role, const std::string& label, const std::string& value,
                      const std::string& help, bool checked, bool enabled);
  float toolBarWidthNeeded(bool withSkipped, bool withSlider, bool withLabels, bool withCount);
  float countWidth(bool withSkipped);
  bool isBarItemActive(int64_t number) const { return number == hoveredItem || number == pressedItem; }

  // Status bar.
  void layoutStatusBar();
  void drawStatusBar();

  // Sidebar (with the filter panel below it), filter panel and inspector: layout, drawing and the
  // input the stage routes to them. Answers are "taken"/"changed".
  void layoutSidebar();
  void drawSidebar();
  bool sidebarMouseDown(float x, float y, int64_t clicks);
  bool sidebarMouseDragged(float x, float y);
  bool sidebarMouseUp(float x, float y);
  bool sidebarMouseMoved(float x, float y);
  void sidebarMouseExited();
  bool sidebarRightMouseDown(float x, float y);
  bool sidebarScrollWheel(float x, float y, float dy);
  bool sidebarWantsResizeCursor(float x, float y);
  std::string sidebarToolTipAt(float x, float y);
  bool sidebarPressNode(const std::string& id);
  // The favourites' upper part, where dragged folders can be dropped.
  bool sidebarDropZoneContains(float x, float y);
  // The favourite index a drop at y goes to; the favourite count below the last favourite.
  int64_t sidebarDropIndexAt(float y);
  float sidebarDropMarkerY(int64_t index) const;
  // The shown split: the live drag fraction, else the snapshot's, clamped for the column.
  float sidebarSplitFraction() const;
  float clampSidebarSplit(float fraction, float height) const;
  // Below 2 clicks starts a split drag ("sb.split"); 2 or more resets the split to its default.
  void sidebarBeginSplitDrag(float y, int64_t clicks);
  // Inside the list only; zones (badges, disclosures) win over the item row under them.
  const SidebarLayoutRow* sidebarRowAt(float x, float y) const;
  // Null when the indexes are out of range or the key no longer matches.
  const PMNanoSidebarItem* sidebarItemFor(const SidebarLayoutRow& row) const;
  const PMNanoSidebarSection* sidebarSection(int64_t index) const;
  // The texture for key, or null after asking for it once.
  const nui::ImageStore::Entry* sidebarImage(const std::string& key);
  SidebarTextLayout sidebarTextLayout(const SidebarLayoutRow& row, const PMNanoSidebarItem& item);
  bool sidebarDetailHit(const SidebarLayoutRow& row, const PMNanoSidebarItem& item, float x);
  void drawSidebarAddButton();
  void drawSidebarSectionHeader(const SidebarLayoutRow& row);
  void drawSidebarRow(const SidebarLayoutRow& row);
  void drawSidebarLocationRow(const SidebarLayoutRow& row, const PMNanoSidebarItem& item);
  void drawSidebarBadges(const SidebarLayoutRow& row, const PMNanoSidebarItem& item);
  void drawSidebarStatusStrip();
  void drawSidebarDropFeedback();
  void addSidebarRowNode(const SidebarLayoutRow& row);
  void drawDisclosureChevron(float cx, float cy, bool expanded);
  // The title upper-cased and shortened in 4-point steps until its caption fits width.
  std::string fitCaption(const std::string& title, float width);

  void layoutFilterPanel();
  void drawFilterPanel();
  // A cursor code, or -1 for no opinion.
  int filterPanelCursorAt(float x, float y);
  const FilterPanelHit* filterHitAt(float x, float y) const;
  // -1 gives the catalog group.
  const FilterPanelGroup* filterGroupAt(int64_t index) const;
  const FilterPanelRow* filterRowFor(const FilterPanelHit& hit) const;
  const FilterPanelPerson* filterPersonFor(const FilterPanelHit& hit) const;
  const nui::ImageStore::Entry* faceImage(const std::string& key);
  void addHiddenFilterNode(const FilterPanelHit& hit);
  bool filterPanelPressNode(const std::string& id);
  bool filterPanelHover(float x, float y);
  void clearFilterPanelHover();
  bool filterPanelMouseDown(float x, float y, int64_t clicks);
  bool filterPanelMouseDragged(float x, float y);
  bool filterPanelMouseUp(float x, float y);
  bool filterPanelRightMouseDown(float x, float y);
  bool filterPanelScroll(float x, float y, float dy);
  std::string filterPanelToolTip();
  void layoutInspector();
  void drawInspector();
  bool inspectorMouseDown(float x, float y, int64_t clicks);
  bool inspectorMouseDragged(float x, float y);
  bool inspectorMouseUp(float x, float y);
  bool inspectorMouseMoved(float x, float y);
  void inspectorMouseExited();
  bool inspectorRightMouseDown(float x, float y);
  bool inspectorScrollWheel(float x, float y, float dy);
  std::string inspectorToolTipAt(float x, float y);
  bool inspectorPressNode(const std::string& id);
  const PMNanoInspectorLine* inspectorLine(int64_t index) const;
  const PMNanoInspectorControl* inspectorControlFor(const InspectorLayoutItem& item) const;
  const InspectorLayoutItem* inspectorItemAt(float x, float y) const;
  const nui::ImageStore::Entry* inspectorImage(const std::string& key);
  void measureInspectorLines();
  float measureInspectorLine(int64_t index, float width);
  void drawInspectorSummary();
  void drawInspectorTabs();
  void addInspectorItemNode(const InspectorLayoutItem& item);
  void inspectorOpenMenuButton(const InspectorLayoutItem& item);
  void drawInspectorLine(const PMNanoInspectorLine& line, const std::vector<std::string>& wrapped, nui::Rect r);
  // Space map: the window's copy of the listing, its layouts and transitions, and the panel.
  void spaceMapInstall(std::shared_ptr<const PMNanoSpaceMap> map);
  void ensureSpaceMapLayout();
  void layoutSpaceMap();
  float spaceMapProgress();
  void endSpaceMapTransition();
  void spaceMapPruneTextures();
  void pruneSpaceMapTexturesIfPending();
  void layoutSpaceMapPanel(nui::Rect body);
  void drawSpaceMapPanel();
  bool spaceMapHover(float x, float y);
  bool spaceMapMouseDown(float x, float y, int64_t clicks);
  bool spaceMapRightMouseDown(float x, float y);
};

} // namespace pm

// The browser window's stage.
class PMNanoWindowStage : public NUIStageDelegate {
public:
  // Widths at or below 0 keep the default 300 points.
  PMNanoWindowStage(PMNanoHost* windowHost, double sidebarWidth, double inspectorWidth);
  ~PMNanoWindowStage() override;
  PMNanoWindowStage(const PMNanoWindowStage&) = delete;
  PMNanoWindowStage& operator=(const PMNanoWindowStage&) = delete;

  // Stage slots.
  void attach(NUIStageView* view, NVGcontext* vg) override;
  bool draw(NUIStageView* view, NVGcontext* vg, double width, double height, double scale) override;
  int64_t mouseDown(NUIStageView* view, NUIPoint p, int64_t clicks, uint64_t modifiers) override;
  void mouseDragged(NUIStageView* view, NUIPoint p, uint64_t modifiers) override;
  void mouseUp(NUIStageView* view, NUIPoint p, uint64_t modifiers) override;
  void mouseMoved(NUIStageView* view, NUIPoint p) override;
  void rightMouseDown(NUIStageView* view, NUIPoint p) override;
  void mouseExited(NUIStageView* view) override;
  void scrollWheel(NUIStageView* view, NUIPoint p, double dx, double dy, bool precise) override;
  void releaseTextures(NUIStageView* view) override;
  bool isAnimating(NUIStageView* view) override { return false; }
  void willDraw(NUIStageView* view) override {}
  void didDraw(NUIStageView* view) override;
  void magnify(NUIStageView* view, double factor, NUIPoint p) override;
  void otherMouseDown(NUIStageView* view, NUIPoint p, int64_t button) override;
  void otherMouseDragged(NUIStageView* view, NUIPoint p, int64_t button) override;
  void otherMouseUp(NUIStageView* view, NUIPoint p, int64_t button) override;
  bool keyDown(NUIStageView* view, const NUIKeyEvent& event) override;
  bool keyBeforeCommands(NUIStageView* view, const NUIKeyEvent& event) override;
  bool keyUp(NUIStageView* view, const NUIKeyEvent& event) override;
  int cursorAt(NUIStageView* view, NUIPoint p) override;
  std::string toolTipAt(NUIStageView* view) override;
  const std::vector<nui::Node>* accessibleNodes(NUIStageView* view) override;
  void pressNode(NUIStageView* view, const std::string& nodeId) override { handlePressNode(nodeId); }
  void setNodeValue(NUIStageView* view, double value, const std::string& nodeId) override;
  void focusNode(NUIStageView* view, const std::string& nodeId) override { handleFocusNode(nodeId); }
  void scrollNodeIntoView(NUIStageView* view, const std::string& nodeId) override;
  int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  void draggingExited(NUIStageView* view) override;
  bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;

  // Whether a press or focus by automation id was taken.
  bool handlePressNode(const std::string& id);
  bool handleFocusNode(const std::string& id);

  // Set-up by the shell and the controllers.
  void setStageView(NUIStageView* view) { view_ = view; }
  NUIStageView* stageView() const { return view_; }
  void setWindowHost(PMNanoHost* host);
  PMNanoHost* windowHost() const { return windowHost_; }
  void setCentreHost(PMNanoCentreHost* host) { centreHost_ = host; }
  void setViewerHost(PMNanoViewerHost* host) { viewer_ = host; }
  void setGridView(PMNanoGridHost* grid);
  PMNanoGridHost* gridView() const { return grid_; }
  // centreBody, or zeros when it has no area.
  nui::Rect gridRect() const;
  // sidebarColumn less its divider, or zeros.
  nui::Rect sidebarRect() const;
  nui::Rect searchFieldRect() const;

  // Snapshots (null resets that panel's state, or installs a default chrome).
  void setChrome(std::shared_ptr<const PMNanoChrome> chrome);
  void setSidebar(std::shared_ptr<const PMNanoSidebar> sidebar);
  void setSidebarHost(PMNanoSidebarHost* host) { ctx_->sidebarHost = host; }
  void setFilterPanel(std::shared_ptr<const PMNanoFilterPanel> panel);
  void setFilterHost(PMNanoFilterPanelHost* host) { ctx_->filterHost = host; }
  void setInspector(std::shared_ptr<const PMNanoInspector> inspector);
  void setInspectorHost(PMNanoInspectorHost* host) { ctx_->inspectorHost = host; }

  // Delivers a requested texture: premultiplied RGBA, width × height × 4 bytes. Empty or short
  // pixels mark the name failed until invalidateImage.
  void setImage(const std::vector<unsigned char>& pixels, int width, int height, const std::string& name);
  void invalidateImage(const std::string& name);

  pm::PMCtx& context() { return *ctx_; }
  const pm::PMCtx& context() const { return *ctx_; }
  // Context nodes registered up to the grid's drawing in the last browser frame; -1 under the viewer.
  int64_t gridNodeEnd() const { return gridNodeEnd_; }
  bool viewerShown() const;

protected:
  void redraw();
  void drawNow();

private:
  bool pointInGrid(float x, float y) const;
  NUIPoint gridPoint(NUIPoint p) const;
  void endGridHover();
  void endGridDropHover();
  const pm::BarItem* barItemAt(float x, float y) const;
  const pm::BarItem* barItemById(const std::string& id) const;
  bool isBarItemEnabled(int64_t number) const;
  bool overlayHasFocus() const;

  std::unique_ptr<pm::PMCtx> ctx_;
  NUIStageView* view_ = nullptr;
  // A frame for slow animations is posted (one at a time); the token drops it after destruction.
  bool slowFramePosted_ = false;
  std::shared_ptr<int> aliveToken_ = std::make_shared<int>(0);
  PMNanoHost* windowHost_ = nullptr;
  PMNanoGridHost* grid_ = nullptr;
  PMNanoCentreHost* centreHost_ = nullptr;
  PMNanoViewerHost* viewer_ = nullptr;
  bool viewerHasMouse_ = false;
  bool viewerHasMiddleButton_ = false;
  bool gridHasMouse_ = false;
  bool gridHover_ = false;
  bool gridDropHover_ = false;
  int64_t gridNodeEnd_ = -1;
  std::vector<nui::Node> mergedNodes_;
};
