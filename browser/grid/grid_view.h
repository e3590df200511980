// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's thumbnail grid: the item and section records the grid coordinator hands it, the
// surface interface through which the coordinator drives it, the delegate interface it calls back,
// and the grid view itself. Everything runs on the UI thread unless an operation says otherwise.
#pragma once

#include "browser/grid/grid_cell_records.h"
#include "browser/grid/grid_fill_trace.h"
#include "browser/grid/grid_layout.h"
#include "browser/grid/grid_store.h"
#include "browser/grid/grid_url_index.h"
#include "foundation/dispatch.h"
#include "foundation/imageio/image.h"
#include "nui/grid_view.h"
#include "nui/image_store.h"
#include "nui/pmg_runtime.h"
#include "win/stage/api/stage_view.h"
#include "win/stage/vg/vg.h"

#include <cstdint>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class PMNanoWindowStage;
namespace pm {
class PMCtx;
}

// One cell of the grid: a folder or a photo.
struct JWGridItem {
  std::string typeLabel;   // upper-case extension badge ("JPG"); empty for folders
  uint32_t typeColor = 0;  // ARGB of the badge
  std::string url;         // "folder-" or "image-" + path: the key of every per-item operation
  std::string path;        // file or folder path
  std::string displayName; // shown under the cell, used by type-to-select
  bool isFolder = false;
  int64_t folderItemCount = -1; // -1 until counted; 0 for photos
  bool hasSettings = false;
  bool isEdited = false;
  uint64_t editKinds = 0; // 0 when unedited
  int64_t rating = 0;
  bool isAlias = false;
  std::string aliasOrigin;
  bool isHDR = false;
  bool publishedOnline = false;
  bool secondaryMark = false;
  bool sourceNotOnDevice = false;
  bool alertMark = false;
  bool onShadowedVolume = false;
  bool previewOnly = false;
  bool isShared = false;
  std::optional<NVGcolor> labelColor;
  bool ratingDisabled = false;
  int64_t mediaKind = 0; // 0 picture, 1 video, 2 audio
  double duration = 0;   // seconds; 0 when unknown
};

// Makes the cell what a new JWGridItem is, keeping the storage of its texts for the next values.
void clearGridItemKeepingStorage(JWGridItem& item);

// count consecutive items of the list under one title.
struct JWGridSection {
  std::string title;
  int64_t count = 0;
};

// Where each item of a replaced list was drawn (grid coordinates), by identifier. It holds the old
// list itself, so a relist of 100,000 items costs no map of copied keys.
class GridOldRects {
public:
  std::vector<JWGridItem> items; // the replaced list, in its order
  std::vector<nui::Rect> rects;  // one per item
  GridURLIndex index;            // over items

  GridOldRects() = default;
  GridOldRects(GridOldRects&& o) noexcept { *this = std::move(o); }
  GridOldRects& operator=(GridOldRects&& o) noexcept {
    items = std::move(o.items);
    rects = std::move(o.rects);
    index = std::move(o.index);
    index.rebind(&items);
    o.clear();
    return *this;
  }
  GridOldRects(const GridOldRects&) = delete;
  GridOldRects& operator=(const GridOldRects&) = delete;

  // The old rectangle of an identifier, or null.
  const nui::Rect* find(std::string_view url) const {
    const int64_t i = index.find(url);
    return i < 0 ? nullptr : &rects[size_t(i)];
  }
  // The same, for identifiers asked in list order: neighbours usually stay neighbours (photos
  // added or removed, the order reversed), so the last match's neighbours are compared before the
  // index is asked. `hint` is the last match's position (start with -1).
  const nui::Rect* findNear(std::string_view url, int64_t& hint) const {
    for (const int64_t c : {hint + 1, hint - 1}) {
      if (c >= 0 && c < int64_t(items.size()) && items[size_t(c)].url == url) {
        hint = c;
        return &rects[size_t(c)];
      }
    }
    const int64_t i = index.find(url);
    if (i < 0) return nullptr;
    hint = i;
    return &rects[size_t(i)];
  }
  bool empty() const { return items.empty(); }
  void clear() {
    items.clear();
    rects.clear();
    index.clear();
  }
};

// A rectangle of the grid's geometry in points (doubles; nui::Rect is single precision).
struct GridRect {
  double x = 0, y = 0, width = 0, height = 0;
};

// A cell that moves in a layout transition: it was in view before the new list or is in view with
// it. It glides from where it was drawn, or fades in at its place when it is new to the list.
struct GridTransitionMover {
  int64_t index = 0; // in the new list
  nui::Rect from;    // where it starts; its new rectangle when it fades in
  bool glides = true;
};

class JWGridSurface;

// The grid's delegate (the grid coordinator). The grid never owns it and calls it only while set.
class JWDuziZozuViewDelegate {
public:
  virtual ~JWDuziZozuViewDelegate() = default;
  virtual void gridView_requestThumbnailForItem_pixelSize(JWGridSurface* grid, const JWGridItem& item,
                                                          int64_t pixelSize) = 0;
  virtual void gridView_currentItemChanged(JWGridSurface* grid, const JWGridItem& item) = 0;
  virtual void gridView_multiSelectionChanged(JWGridSurface* grid, const std::vector<std::string>& ids) = 0;
  virtual void gridView_openItem_flags(JWGridSurface* grid, const JWGridItem& item, uint64_t flags) = 0;
  virtual void gridView_showInViewer(JWGridSurface* grid, const JWGridItem& item) = 0;
  virtual void gridView_openInPhotoEditor(JWGridSurface* grid, const JWGridItem& item) = 0;
  virtual void gridView_setRating_forItem(JWGridSurface* grid, int64_t rating, const JWGridItem& item) = 0;
  virtual void gridView_thumbnailSizeChanged(JWGridSurface* grid, double size) = 0;
  virtual void gridView_scrollOffsetChanged(JWGridSurface* grid, double offset) = 0;
  virtual void gridView_visibleRangeChanged(JWGridSurface* grid, int64_t first, int64_t last) = 0;
  virtual void gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface* grid,
                                                                      double contentHeight, double viewHeight,
                                                                      int64_t columns) = 0;
  virtual bool gridView_handleKeyDown(JWGridSurface* grid, const NUIKeyEvent& event) = 0;
  virtual std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface* grid, const JWGridItem& item) = 0;
  virtual void gridView_performMenuAction_forURL(JWGridSurface* grid, const std::string& action,
                                                 const std::string& id) = 0;
  virtual void gridView_applyDroppedSidecar_toItem(JWGridSurface* grid, const std::string& sidecarPath,
                                                   const JWGridItem& item) = 0;
  virtual void gridView_openDroppedPaths(JWGridSurface* grid, const std::vector<std::string>& paths) = 0;
};

using GridImage = std::shared_ptr<const vxlib::imageio::Image>;

namespace pmg {
// Conversions of delivered thumbnails that may run at once: the larger of 2 and the hardware
// threads less 2, so the UI thread and a decoder keep a core.
int32_t conversionGateCount();
// An empty texture store with the grid's byte budget.
nui::ImageStore gridTextureStore();
} // namespace pmg

// What the delegate and the stage drive the grid through, in slot order. "ForURL" operations take an
// item's identifier or a photo's path as each says.
class JWGridSurface {
public:
  virtual ~JWGridSurface() = default;
  virtual JWDuziZozuViewDelegate* delegate() = 0;
  virtual void setDelegate(JWDuziZozuViewDelegate* delegate) = 0;
  virtual double thumbnailSize() = 0;
  virtual void setThumbnailSize(double size) = 0;
  virtual bool fullStrengthSecondaryMarks() = 0;
  virtual void setFullStrengthSecondaryMarks(bool on) = 0;
  virtual void animateZoomToSize(double size) = 0;
  virtual double currentThumbnailSize() = 0;
  virtual double maximumThumbnailSize() = 0;
  virtual bool isZooming() = 0;
  virtual double scrollOffset() = 0;
  virtual void setScrollOffset(double offset) = 0;
  virtual bool suppressesAutoScroll() = 0;
  virtual void setSuppressesAutoScroll(bool on) = 0;
  virtual void setItems_sections(std::vector<JWGridItem> items,
                                 const std::vector<JWGridSection>& sections) = 0;
  // The same, with the identifier index of the cells made beside them (GridURLIndex::reset and
  // enter over this vector): the view takes it instead of building its own.
  virtual void setItems_sections_index(std::vector<JWGridItem> items,
                                       const std::vector<JWGridSection>& sections, GridURLIndex index) {
    (void)index;
    setItems_sections(std::move(items), sections);
  }
  // A list whose storage the next setItems_sections may come in: the cells of a replaced list
  // nothing draws any more (each to be cleared with clearGridItemKeepingStorage before it is
  // filled), when it holds at most twice `wanted` cells; else empty. A relist then writes into
  // memory already in use instead of allocating every cell and text again.
  virtual std::vector<JWGridItem> recycledItemStorage(size_t wanted) {
    (void)wanted;
    return {};
  }
  // An identifier index no list uses any more, whose table storage the next
  // setItems_sections_index may be built in; else empty.
  virtual GridURLIndex recycledURLIndex() { return {}; }
  virtual const std::vector<JWGridItem>& items() = 0;
  virtual bool containsURL(const std::string& id) = 0;
  virtual void setSelectedURL(const std::string& id) = 0;
  virtual std::string selectedURL() = 0;
  virtual std::vector<std::string> selectedURLs() = 0;
  virtual void selectAll() = 0;
  virtual const JWGridItem* selectedItem() = 0;
  // Any thread: the delivery converts off the UI thread and posts the result.
  virtual void setThumbnail_forURL_pixelSize(GridImage image, const std::string& path, int64_t pixelSize) = 0;
  virtual void setThumbnail_forURL_pixelSize_transform(GridImage image, const std::string& path,
                                                       int64_t pixelSize,
                                                       const std::optional<std::string>& transform) = 0;
  virtual void setThumbnail_forURL_pixelSize_transform_isCurrentState(
      GridImage image, const std::string& path, int64_t pixelSize,
      const std::optional<std::string>& transform, bool isCurrentState) = 0;
  virtual void setFolderIcon(GridImage image) = 0;
  virtual void forgetThumbnailsForURL(const std::string& path) = 0;
  virtual void noteRotationForURL_quarterTurns(const std::string& path, int64_t quarterTurns) = 0;
  // Slots 29 to 31 accept calls from any thread: off the UI thread they post themselves.
  virtual void setRating_forURL(int64_t rating, const std::string& path) = 0;
  virtual void setLabelColor_forURL(std::optional<NVGcolor> color, const std::string& path) = 0;
  virtual void applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>& byPath) = 0;
  virtual void setFolderItemCount_forURL(int64_t count, const std::string& id) = 0;
  virtual void setSidecarFacts_forURL(int64_t rating, uint64_t editKinds, bool hasSettings,
                                      std::optional<NVGcolor> labelColor, const std::string& id) = 0;
  virtual void setAliasName_origin_forURL(const std::string& name, const std::string& origin,
                                          const std::string& id) = 0;
};

// The browser window's grid. It is the stage's grid slot (PMNanoGridHost: frame, hidden, stage view,
// input and accessibility entry points) and implements the surface interface.
//
// Fields keep their documented names; the five that share a name with a surface operation carry a
// trailing underscore (items_, delegate_, scrollOffset_, suppressesAutoScroll_,
// fullStrengthSecondaryMarks_). State is public so that the components beside the view and the tests
// can read it; only the view and its components write it.
//
// Files: grid_view.cpp (construction, simple operations, stage, geometry, item list),
// grid_selection.cpp (selection, scrolling, type-to-select), grid_updates.cpp (per-photo updates).
// Zoom, layout transitions, accessibility nodes, section headers and grid lines are built beside the
// view: grid_zoom.{h,cpp}, grid_transition.{h,cpp}, grid_accessibility.{h,cpp}, grid_headers.{h,cpp},
// with the label text rules in grid_labels.{h,cpp} and the colour label in grid_label_colour.{h,cpp}.
class PMNanoGridView : public PMNanoGridHost, public JWGridSurface {
public:
  PMNanoGridView();
  ~PMNanoGridView() override;
  PMNanoGridView(const PMNanoGridView&) = delete;
  PMNanoGridView& operator=(const PMNanoGridView&) = delete;

  // ---- Items and lookups
  std::vector<JWGridItem> items_;
  GridURLIndex indexByURL; // identifier → index over items_ (find: -1 when absent)
  std::unordered_map<std::string, std::vector<int64_t>> pathIndex; // photos only; built lazily
  bool pathIndexValid = false;

  // ---- Selection
  std::string currentURL;                    // keyboard focus and range anchor; empty for none
  std::unordered_set<std::string> selection; // empty: the current item alone is selected
  std::u16string typeSelectBuffer;
  double typeSelectTime = 0;
  uint32_t typeSelectKeyTimeMs = 0; // the last search key's own time (NUIKeyEvent::timeMs); 0 unknown

  // ---- Geometry
  double cellSize = 280;
  double requestedSize = 280;
  double scrollOffset_ = 0;
  double contentHeight = 0;
  int64_t columns = 1;
  std::vector<int64_t> sectionCounts; // non-empty sections only
  std::vector<std::string> sectionTitles;
  GridSectionLayout layout;

  // ---- Zoom (behaviour in grid_zoom.cpp)
  std::shared_ptr<pmg::Timer> zoomTimer; // held while a zoom animation runs
  bool zooming = false;                  // while true, relayout keeps cellSize
  double zoomProgress = 0;               // eased, 0..1
  double zoomFromSize = 0, zoomToSize = 0;
  double zoomFromOffset = 0, zoomToOffset = 0;
  int64_t zoomColumns = 1;
  GridSectionLayout zoomLayout;
  double zoomAnchorX = 0, zoomAnchorY = 0;
  int64_t zoomAnchorIndex = -1;
  double zoomAnchorFraction = 0;
  bool zoomAnchoredOnCurrent = false;
  double zoomStartTime = 0;
  std::vector<nui::Rect> zoomStartRects; // one per item, grid coordinates

  // ---- Layout transitions (behaviour in grid_transition.cpp)
  std::shared_ptr<pmg::Timer> transitionTimer;
  bool transitionActive = false;
  double transitionProgress = 0; // eased, 0..1
  double transitionStartTime = 0;
  GridOldRects transitionOldRects; // the replaced list and where its items were drawn
  std::vector<JWGridItem> transitionRemovedItems;
  // The cells that move, by increasing index. Every other cell stands at its new place from the
  // first frame: a new order (a reversal) would otherwise send every cell of a long list across
  // the screen, more than a frame can draw.
  std::vector<GridTransitionMover> transitionMovers;
  // The last replaced list once nothing draws it: lent to the next list by recycledItemStorage.
  std::vector<JWGridItem> retiredItems;

  // ---- Scrolling
  std::shared_ptr<pmg::Timer> scrollTimer;
  double scrollFrom = 0, scrollTo = 0, scrollStart = 0;
  // The cells in view at the running scroll's target: asked for when the scroll starts, and the
  // only ones asked for while it runs (the cells it passes by would go before them).
  int64_t scrollTargetFirst = 0, scrollTargetLast = -1;
  int64_t autoScrollSuppressDepth = 0; // above 0: a new current item is not scrolled into view

  // ---- Drawing: the visible range last reported to the delegate
  int64_t reportedFirst = -1, reportedLast = -1;
  GridFillTrace fillTrace; // PM_DEV_GRID_TRACE=1 only

  // ---- Thumbnail store, lookup, delivery and uploads (grid_store.cpp, grid_lookup.cpp,
  //      grid_delivery.cpp, grid_uploads.cpp). Times are seconds of pmg::now.
  std::shared_ptr<pmg::Timer> storeIdleTrimTimer;
  nui::ImageStore textures = pmg::gridTextureStore(); // the grid's own textures, named by store key
  GridStore store;
  uint64_t useCounter = 0;
  uint64_t installSequence = 0; // installs and rotation records draw from this one counter
  double lastStoreActivity = 0;
  uint64_t lastStoreBytes = 0;
  std::unordered_map<std::string, double> requestTimes; // store key → time of its last request
  std::shared_ptr<vxdispatch::Semaphore> conversionGate =
      std::make_shared<vxdispatch::Semaphore>(pmg::conversionGateCount());
  std::function<void()> conversionProbe; // tests: runs on the worker inside the gate, before converting
  std::shared_ptr<const pmg::Pixels> folderIconPixels;
  std::deque<GridPendingUpload> pendingUploads;
  bool uploadFlushArmed = false;
  int64_t drawInstalls = 0;    // pending uploads the current drawing pass installed
  double drawInstallStart = 0; // when its first one began
  double interactionTime = -std::numeric_limits<double>::infinity(); // none yet
  bool interactionResumeArmed = false;

  // ---- Hover and pointer
  std::string hoverRevealURL, hoverURL;
  std::shared_ptr<pmg::Timer> hoverTimer;
  NUIPoint mouseDownPoint;
  std::string pressedURL;
  bool dragStarted = false;
  std::string collapseOnUpURL;
  int64_t dropTargetIndex = -1;

  // ---- Interface flags
  // The browser window's grid fills its rows (pmg::fitCells): the requested size is the largest
  // a cell is drawn at and the columns take the whole width. Off, the columns keep the requested
  // size and stand at the left with the rest of the row empty.
  bool fillsRows = false;
  // The cell size and columns for a requested size at the current frame width, under fillsRows.
  pmg::GridFit fitFor(double requested) const;
  bool fullStrengthSecondaryMarks_ = false;
  bool suppressesAutoScroll_ = false;

  // ---- Stage attachment (frame, hidden, stageView and stage are the host's fields)
  float scrollBarValue = 0;
  double scrollBarActivity = -10;
  bool scrollBarDragging = false;
  int64_t hoveredIndex = -1;
  JWDuziZozuViewDelegate* delegate_ = nullptr;
  double scale_ = 0; // UI scale of the last draw; 0 until then (read as 2 through scale())
  std::shared_ptr<int> aliveToken;

  // ================= JWGridSurface
  JWDuziZozuViewDelegate* delegate() override { return delegate_; }
  void setDelegate(JWDuziZozuViewDelegate* d) override { delegate_ = d; }
  double thumbnailSize() override { return requestedSize; }
  void setThumbnailSize(double size) override;
  bool fullStrengthSecondaryMarks() override { return fullStrengthSecondaryMarks_; }
  void setFullStrengthSecondaryMarks(bool on) override;
  void animateZoomToSize(double size) override; // grid_zoom.cpp
  double currentThumbnailSize() override;       // grid_zoom.cpp
  double maximumThumbnailSize() override;       // grid_zoom.cpp
  bool isZooming() override;                    // grid_zoom.cpp
  double scrollOffset() override { return scrollOffset_; }
  void setScrollOffset(double offset) override;
  bool suppressesAutoScroll() override { return suppressesAutoScroll_; }
  void setSuppressesAutoScroll(bool on) override { suppressesAutoScroll_ = on; }
  void setItems_sections(std::vector<JWGridItem> items, const std::vector<JWGridSection>& sections) override;
  void setItems_sections_index(std::vector<JWGridItem> items, const std::vector<JWGridSection>& sections,
                               GridURLIndex index) override;
  std::vector<JWGridItem> recycledItemStorage(size_t wanted) override;
  GridURLIndex recycledURLIndex() override;
  const std::vector<JWGridItem>& items() override { return items_; }
  bool containsURL(const std::string& id) override;
  void setSelectedURL(const std::string& id) override;
  std::string selectedURL() override { return currentURL; }
  std::vector<std::string> selectedURLs() override;
  void selectAll() override;
  // Makes the listed items the selection (ids not shown are left out) and `current` the current
  // item, as a click and shift-clicks would; the delegate hears of the multi-selection.
  void selectURLs(const std::vector<std::string>& ids, const std::string& current);
  const JWGridItem* selectedItem() override;
  void setThumbnail_forURL_pixelSize(GridImage image, const std::string& path, int64_t pixelSize) override;
  void setThumbnail_forURL_pixelSize_transform(GridImage image, const std::string& path, int64_t pixelSize,
                                               const std::optional<std::string>& transform) override;
  void setThumbnail_forURL_pixelSize_transform_isCurrentState(GridImage image, const std::string& path,
                                                              int64_t pixelSize,
                                                              const std::optional<std::string>& transform,
                                                              bool isCurrentState) override;
  void setFolderIcon(GridImage image) override;
  void forgetThumbnailsForURL(const std::string& path) override;
  void noteRotationForURL_quarterTurns(const std::string& path, int64_t quarterTurns) override;
  void setRating_forURL(int64_t rating, const std::string& path) override;
  void setLabelColor_forURL(std::optional<NVGcolor> color, const std::string& path) override;
  void applyPreviewOnlyByPath(const std::unordered_map<std::string, bool>& byPath) override;
  void setFolderItemCount_forURL(int64_t count, const std::string& id) override;
  void setSidecarFacts_forURL(int64_t rating, uint64_t editKinds, bool hasSettings,
                              std::optional<NVGcolor> labelColor, const std::string& id) override;
  void setAliasName_origin_forURL(const std::string& name, const std::string& origin,
                                  const std::string& id) override;

  // ================= Stage and shell
  // Attaches to a window stage (shows this grid there), or detaches with null.
  void setStage(PMNanoWindowStage* newStage);
  void setFrame(nui::Rect rect);
  void setHidden(bool hide);
  // PMNanoGridHost
  void draw(pm::PMCtx& ctx) override;
  void releaseTextures() override;
  void mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) override;
  void mouseDragged(NUIPoint p, uint64_t modifiers) override;
  void mouseUp(NUIPoint p, uint64_t modifiers) override;
  void mouseMoved(NUIPoint p) override;
  void mouseExited() override;
  void rightMouseDown(NUIPoint p, uint64_t modifiers) override;
  bool keyDown(const NUIKeyEvent& event) override;
  int draggingUpdated(const PMDragInfo& drag, NUIPoint p) override;
  void draggingExited() override;
  bool performDrop(const PMDragInfo& drag, NUIPoint p) override;
  void scrollWheel(NUIPoint p, double dx, double dy, bool precise,
                   uint64_t modifiers) override;    // grid_zoom.cpp
  void magnify(double factor, NUIPoint p) override; // grid_zoom.cpp
  void appendAccessibleNodes(std::vector<nui::Node>& nodes) override { accessibleNodes(nodes); }
  bool pressAccessibleNode(const std::string& id) override;          // grid_accessibility.cpp
  bool focusAccessibleNode(const std::string& id) override;          // grid_accessibility.cpp
  bool scrollAccessibleNodeIntoView(const std::string& id) override; // grid_accessibility.cpp

  NUIPoint toWindow(NUIPoint p) const;
  pm::PMCtx* uiContext() const;
  void setNeedsDisplay();
  void displayNow();

  // ================= Layout
  void relayout();
  double pitch() const { return cellSize + pmg::kGridGap; }
  double scale() const { return scale_ > 0 ? scale_ : 2; }
  double frameHeight() const { return frame.h; }
  // Largest offset: content height less frame height, at least 0.
  double maxScrollOffset() const;
  void clampScrollOffset();
  // y measured from the visible top (scroll offset subtracted).
  GridRect cellRect(int64_t index) const;
  // The same for indices asked in increasing order: the section and the headers above the row
  // are carried from one call to the next instead of searched (start both at 0 and -1).
  GridRect cellRectInOrder(int64_t index, int64_t& section, int64_t& row, int64_t& headersAbove) const;
  // setItems_sections, with the cells' identifier index when the caller made it.
  void installItems(std::vector<JWGridItem> items, const std::vector<JWGridSection>& sections,
                    GridURLIndex* index);
  GridRect rectForURL(const std::string& id) const;
  int64_t indexOfURL(const std::string& id) const;
  int64_t indexAtPoint(NUIPoint p) const;
  const JWGridItem* itemAtPoint(NUIPoint p) const;
  // One row of slack above and below the rows in view; first 0, last -1 when empty.
  void visibleRange(int64_t& first, int64_t& last) const;
  // The same range with the grid scrolled to offset.
  void visibleRangeAt(double offset, int64_t& first, int64_t& last) const;
  // Asks for the thumbnails of the cells in view at a scroll's target (see scrollTargetFirst).
  void askAheadOfScroll(double target);

  // ================= Selection and scrolling (grid_selection.cpp)
  void selectItemAtIndex(int64_t index, bool notify);
  void extendSelectionToIndex(int64_t index);
  void toggleSelectionAtIndex(int64_t index);
  void moveSelectionBy(int64_t columnsBy, int64_t rowsBy);
  void scrollSelectionIntoView();
  void animateScrollTo(double offset);
  void cancelScrollAnimation();
  void pageBy(int64_t pages, bool moveSelection);
  void scrollToStart(bool select);
  void scrollToEnd(bool select);
  void notifyMultiSelectionChanged();
  void finishZoomNow();
  // keyTimeMs: the key's own time (NUIKeyEvent::timeMs), 0 unknown; keys typed within a second
  // of each other by their own times make one search however late they are handled.
  bool typeSelect(const std::u16string& text, uint32_t keyTimeMs = 0);
  int64_t findItemByNamePrefix(const std::u16string& query, int64_t start) const;
  bool isTypeSelectActive(uint32_t keyTimeMs = 0) const;
  void resetTypeSelect();
  // The offset that brings rect (grid coordinates, header included when asked) into view with a
  // 12-point margin, or nullopt when it is in view already.
  std::optional<double> offsetToReveal(int64_t index) const;

  // ================= Per-photo updates (grid_updates.cpp)
  std::vector<JWGridItem*> itemsWithPath(const std::string& path);
  void setMediaDuration_forURL(double seconds, const std::string& path);

  // ================= Zoom (grid_zoom.cpp)
  void zoomAroundPoint(double size, NUIPoint p);
  int64_t itemIndexAt(double y, double x, double& fraction) const;
  void stopZoom();
  nui::Rect zoomTargetRect(int64_t index) const;

  // ================= Layout transitions (grid_transition.cpp)
  // old: the replaced list with its rectangles (the old items and old rectangles in one record).
  void beginLayoutTransitionFromOldItems_oldRects(GridOldRects old);
  void endLayoutTransition();

  // ================= Accessibility (grid_accessibility.cpp)
  void accessibleNodes(std::vector<nui::Node>& nodes);

  // ================= Headers and lines (grid_headers.cpp)
  void drawGridLines(pm::PMCtx& ctx, const GridSectionLayout& lines, double size, double offset, double alpha,
                     double width, double height);

  // ================= Thumbnail store (grid_store.cpp)
  // The stage view's NanoVG context (made current outside a frame), or null.
  NVGcontext* textureContext() const;
  // More than 3000 entries: keeps the 2400 most recently used, their textures with them.
  void limitStoreCount();
  // Before the drawing pass looks up any texture: a new pass number.
  void beginStoreFrame();
  // After the last cell: evicts over budget (never what this pass drew) and notes activity.
  void sweepStoreAfterDraw();
  // Evicts undrawn textures down to 128 MiB and logs it; nothing without a context.
  void trimStore(const char* reason);

  // ================= Thumbnail lookup (grid_lookup.cpp)
  // The level for cellSize × scale: 256 up to 300, 512 up to 640, 1024 up to 1280, else 2048.
  int64_t thumbnailPixelSize() const;
  // True (and the time noted) unless the key was asked less than 30 seconds ago.
  bool mayRequest(const std::string& key);
  // The texture to draw for the item's level (asking the delegate for a missing or stale one when
  // request is set), else the best other stored level, else null. The outputs get the drawn
  // entry's install sequence, render state and whether one was delivered. A cell's hit record, when
  // given, serves its next frame without the key searches while it stands, and is renewed.
  const nui::ImageStore::Entry* textureForItem(const JWGridItem& item, int64_t pixelSize, bool request,
                                               uint64_t* outSequence = nullptr,
                                               std::string* outTransform = nullptr,
                                               bool* outHasTransform = nullptr,
                                               GridTextureHit* hit = nullptr);
  // Whether the cell's hit record still gives the texture of the item's level: uploaded, current
  // and nothing let go since it was taken.
  bool hitStands(const GridTextureHit* hit, const JWGridItem& item, int64_t pixelSize) const;
  // The folder icon's texture, uploaded on first use; null without an icon or a context.
  const nui::ImageStore::Entry* folderIconTexture();

  // ================= Uploads (grid_uploads.cpp)
  void enqueueUpload(GridPendingUpload upload);
  void armUploadFlushAfter(double delay);
  void scheduleUploadFlush();
  // Installs a batch: 12 uploads or 4 ms when quiet, 4 or 1 ms while interacting.
  void flushUploads();
  // Moves the pending uploads of the cells in view (those at a running scroll's target) ahead of
  // the others, keeping each group's order.
  void putUploadsInViewFirst();
  void installUpload(const GridPendingUpload& upload, NVGcontext* vg);
  // The drawing pass, for a cell without its picture: installs the newest pending upload of the
  // key (and drops the older ones) so that this frame draws it; false when none is pending, the
  // pass has spent its 4 ms on installs (1 ms while interacting) or there is no context.
  bool installPendingForDraw(const std::string& key);
  // Less than 0.15 s since the last noted interaction.
  bool isInteracting() const;
  void noteInteractionResume();

  // ================= Pointer, keys, hover and drops (grid_input.cpp, grid_keys.cpp, grid_drop.cpp)
  // Type-select's share of a key: false when it does not take the key (force: a key no one else
  // took may start a new search).
  bool typeSelectKey(const NUIKeyEvent& event, bool force);
  // The text a key typed, or empty for modified keys, control and function keys.
  static std::u16string keyEventText(const NUIKeyEvent& event);
  // A click on the hover rating strip: true when it set a rating.
  bool ratingClickAt(NUIPoint p);
  // The index of the item an alias cell's origin inset points to, or -1.
  int64_t aliasOriginIndexAt(NUIPoint p);
  void applyScrollBarValue();
  void beginFileDrag(const JWGridItem& item);
  // Makes the clicked item current or selected; its menu items (id: its identifier).
  std::vector<PMMenuItem> prepareContextMenu(NUIPoint p, std::string& id);
  void trackHover(NUIPoint p);
  void stopHoverTimer();
  void clearDropTarget();
  // The first xmp or acr file among dropped paths, or empty.
  static std::string sidecarPathOfDrop(const std::vector<std::string>& paths);

  // ================= Calls into the drawing, input and store parts (placed, empty for now)
  void noteInteraction();
  void drawPass(pm::PMCtx& ctx, double originX, double originY);
  void trimStoreIfNeeded(); // after a new list: the store holds more than 3000 entries
  void armStoreIdleTrim();
  void trimStoreIfIdle();

  // ================= Cell drawing: pictures, marks and rotation (grid_draw.cpp, grid_decorations.cpp,
  // grid_rotation.cpp)
  std::vector<pmg::CaptionCacheEntry> captionCache; // one per item; reset by every new list
  std::vector<GridTextureHit> textureHits;          // by item index: the last direct find there
  // Whether an alias's origin is shown, by path "\0" origin: resolved through the file system once.
  std::unordered_map<std::string, bool> aliasOriginAnswers;
  std::unordered_map<std::string, pmg::RotationState> rotations; // by photo path
  std::shared_ptr<pmg::Timer> rotationTimer;                     // while a rotation step runs

  // True when the cell showed a picture (not the empty placeholder or the bare folder).
  bool drawCellImage(pm::PMCtx& ctx, const JWGridItem& item, const GridRect& rect, int64_t pixelSize,
                     bool ask = true, GridTextureHit* hit = nullptr);
  // The fill trace: latest becomes the road of the path's level when it was installed later.
  void noteRoad(GridRoadTimes& latest, const std::string& path, int64_t px) const;
  void drawFolderGlyph(pm::PMCtx& ctx, const GridRect& rect);
  void armRotationAnimation();
  bool noteTurns(const std::string& path, int32_t turns, int64_t level, double now);
  bool advanceRotations(double now);
  float rotationAngleFor(const std::string& path, const std::string& transform, bool hasTransform,
                         uint64_t sequence, double now) const;
  // After an install wrote the store entry under key: the keys whose textures the caller removes.
  std::vector<std::string> reconcileRotation(const std::string& key, bool isCurrentState, double now);
  bool installedTransformFor(const std::string& path, int64_t level, std::string& transform) const;
};
