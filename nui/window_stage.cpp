// SPDX-License-Identifier: GPL-3.0-or-later
// The browser window's stage: construction, the controllers' setters, the frame and the texture
// hand-over after it.
#include "nui/window_stage.h"

#include "nui/grid_view.h"
#include "nui/pmg_runtime.h"

#include <algorithm>

// Runs the browser window's frames and passes controllers' changes into the one drawing context
// that the panels share. Setters replace a model and ask for a redraw; draw then lays out every
// region and paints either the viewer or the browser. Afterwards didDraw hands the image names
// collected by the panels to their hosts, and setImage takes pixels in and clears the request.
// Column widths passed here replace the context's own only when positive.
PMNanoWindowStage::PMNanoWindowStage(PMNanoHost* windowHost, double sidebarWidth, double inspectorWidth)
    : ctx_(std::make_unique<pm::PMCtx>()), windowHost_(windowHost) {
  ctx_->windowHost = windowHost;
  if (sidebarWidth > 0) ctx_->sidebarWidth = float(sidebarWidth);
  if (inspectorWidth > 0) ctx_->inspectorWidth = float(inspectorWidth);
  ctx_->topBarInset = 0; // no window buttons inside the top bar on this platform
}

PMNanoWindowStage::~PMNanoWindowStage() = default;

namespace {
// The frame interval of slow animations (busy arcs).
constexpr double kSlowAnimationFrameSeconds = 0.1;
} // namespace

// The first view given is kept, while the drawing context is replaced on every call. It has to be
// set before the fonts are loaded.
void PMNanoWindowStage::attach(NUIStageView* view, NVGcontext* vg) {
  if (!view_ && view) view_ = view;
  ctx_->vg = vg;
  ctx_->loadFonts();
}

void PMNanoWindowStage::setWindowHost(PMNanoHost* host) {
  windowHost_ = host;
  ctx_->windowHost = host;
}

void PMNanoWindowStage::redraw() {
  if (view_) view_->setNeedsDisplay();
}

void PMNanoWindowStage::drawNow() {
  if (view_) view_->displayNow();
}

bool PMNanoWindowStage::viewerShown() const {
  return viewer_ && viewer_->isActive();
}

// Paints one frame and returns whether another is wanted at once; slow animations are timed here
// instead.
bool PMNanoWindowStage::draw(NUIStageView* view, NVGcontext* vg, double width, double height, double scale) {
  if (!view_ && view) view_ = view;
  pm::PMCtx& c = *ctx_;
  // Read once, so a single frame cannot mix viewer and browser drawing if the state changes on the
  // way.
  const bool underViewer = viewerShown();
  gridNodeEnd_ = -1;
  c.beginFrame(vg, float(width), float(height), float(scale), pmg::now(),
               underViewer ? nvgRGB(0, 0, 0) : nvgRGB(22, 24, 28));
  // Every layout pass runs, also under the viewer, so the browser is ready when it closes.
  c.layoutWindowFrame();
  c.layoutTopBar();
  c.layoutToolBar();
  c.layoutStatusBar();
  c.layoutSidebar();
  c.layoutFilterPanel();
  c.layoutInspector();
  // Must follow layoutToolBar, which sets the rectangle, and precede the host call, so a host that
  // asks for the field's place gets an empty one.
  if (underViewer) c.searchFieldRect = {}; // no search field over the viewer
  if (windowHost_) windowHost_->nanoWindowDidLayout();
  if (underViewer) {
    viewer_->draw(c);
  } else {
    c.drawWindowFrame();
    if (grid_ && !grid_->hidden) grid_->draw(c);
    // Nodes below this index were added up to the end of the grid's drawing; -1 means the browser
    // was not drawn.
    gridNodeEnd_ = int64_t(c.nodes.size());
    if (centreHost_) centreHost_->draw(c);
    c.drawSidebar();
    c.drawFilterPanel();
    c.drawInspector();
    c.drawToolBar();
    c.drawTopBar();
    c.drawStatusBar();
  }
  std::vector<std::string> evicted; // evicted names need nothing further here
  const bool anotherFrame = c.endFrame(evicted);
  // One timer at a time: without the flag, each redraw for another reason would start a further
  // chain of frames.
  if (!anotherFrame && c.slowlyAnimating && !slowFramePosted_) {
    slowFramePosted_ = true;
    // The timer can outlive the stage. The weak token is tested before any member is touched.
    pmg::postAfter(kSlowAnimationFrameSeconds, [this, alive = std::weak_ptr<int>(aliveToken_)] {
      if (alive.expired()) return;
      // Cleared before the redraw, so that the next frame can post its own timer.
      slowFramePosted_ = false;
      redraw();
    });
  }
  return anotherFrame;
}

void PMNanoWindowStage::releaseTextures(NUIStageView*) {
  if (grid_) grid_->releaseTextures();
  if (viewer_) viewer_->releaseTextures();
  // The stage owns the browser context: its textures go with the renderer too.
  ctx_->images.clear(ctx_->vg);
}

void PMNanoWindowStage::didDraw(NUIStageView*) {
  pm::PMCtx& c = *ctx_;
  c.pruneSpaceMapTexturesIfPending();
  auto handOver = [&c](std::vector<std::string>& list, auto&& request, bool haveHost) {
    std::vector<std::string> names;
    // The list is emptied before any host is called, so a host that adds names during the loop
    // does not disturb it.
    names.swap(list);
    for (const std::string& name : names) {
      if (haveHost)
        request(name);
      else
        c.requestedImages.erase(name); // asked again by the next frame that draws it
    }
  };
  // The request function dereferences the host, and is only called when the last argument is true.
  handOver(
      c.sidebarState.requestedImages, [&c](const std::string& n) { c.sidebarHost->sidebarWantsImage(n); },
      c.sidebarHost != nullptr);
  handOver(
      c.inspectorState.requestedImages,
      [&c](const std::string& n) { c.inspectorHost->inspectorWantsImage(n); }, c.inspectorHost != nullptr);
  handOver(
      c.filterState.requestedImages, [&c](const std::string& n) { c.filterHost->requestFaceImage(n); },
      c.filterHost != nullptr);
  // Placed after each frame because scrolling or resizing may have moved the field; an empty
  // rectangle is sent when it has no area.
  if (c.filterPanel && c.filterState.renameFieldShown && c.filterHost) {
    const nui::Rect& r = c.filterState.renameField;
    c.filterHost->placeRenameField(r.w > 0 && r.h > 0 ? r : nui::Rect{});
  }
}

// Setting the same grid again changes nothing. For another one the mouse flags are reset, since
// they described the old grid.
void PMNanoWindowStage::setGridView(PMNanoGridHost* grid) {
  if (grid == grid_) return;
  grid_ = grid;
  gridHasMouse_ = gridHover_ = gridDropHover_ = false;
  redraw();
}

nui::Rect PMNanoWindowStage::gridRect() const {
  const nui::Rect& r = ctx_->layout.centreBody;
  return r.w > 0 && r.h > 0 ? r : nui::Rect{};
}

nui::Rect PMNanoWindowStage::sidebarRect() const {
  const nui::Rect& r = ctx_->layout.sidebarColumn;
  if (!(r.w > 0 && r.h > 0)) return {};
  return {r.x, r.y, std::max(0.0f, r.w - 1), r.h};
}

nui::Rect PMNanoWindowStage::searchFieldRect() const {
  const nui::Rect& r = ctx_->searchFieldRect;
  return r.w > 0 && r.h > 0 ? r : nui::Rect{};
}

void PMNanoWindowStage::setChrome(std::shared_ptr<const PMNanoChrome> chrome) {
  // Null becomes an empty chrome, because the bar layouts dereference it unchecked.
  ctx_->chrome = chrome ? std::move(chrome) : std::make_shared<PMNanoChrome>();
  redraw();
}

void PMNanoWindowStage::setSidebar(std::shared_ptr<const PMNanoSidebar> sidebar) {
  // Removing the model also drops its view state, including image names not yet handed over.
  if (!sidebar) ctx_->sidebarState = SidebarViewState{};
  ctx_->sidebar = std::move(sidebar);
  redraw();
}

void PMNanoWindowStage::setFilterPanel(std::shared_ptr<const PMNanoFilterPanel> panel) {
  if (!panel) ctx_->filterState = FilterPanelState{};
  ctx_->filterPanel = std::move(panel);
  redraw();
}

void PMNanoWindowStage::setInspector(std::shared_ptr<const PMNanoInspector> inspector) {
  pm::PMCtx& c = *ctx_;
  if (!inspector) c.inspectorState = InspectorViewState{};
  c.inspectorGeneration++;
  if (view_ && c.vg) view_->nanoVGContext(); // a new listing may drop thumbnails: the context must be current
  // The space map is read from the listing before the next line moves the pointer away.
  c.spaceMapInstall(inspector ? inspector->spaceMap : nullptr);
  c.inspector = std::move(inspector);
  redraw();
}

void PMNanoWindowStage::setImage(const std::vector<unsigned char>& pixels, int width, int height,
                                 const std::string& name) {
  if (name.empty()) return;
  pm::PMCtx& c = *ctx_;
  if (view_ && c.vg) view_->nanoVGContext(); // uploads run from posted work: make the context current
  // Cleared even when there is no drawing context, so the name can be requested again later.
  c.requestedImages.erase(name);
  // The size test divides rather than multiplies, so large sizes cannot overflow. For 100x100,
  // 40000 bytes give 100 rows and pass; 39999 give 99 and the name is recorded as failed.
  if (c.vg) {
    // A buffer shorter than the size it claims is refused rather than read past its end.
    const bool usable =
        width > 0 && height > 0 && !pixels.empty() && pixels.size() / 4 / size_t(width) >= size_t(height);
    if (usable)
      c.images.put(c.vg, name, pixels.data(), width, height, false);
    else
      c.failedImages.insert(name);
  }
  redraw();
}

// Forgets a name as loaded, failed and requested alike. A name in none of the three sets causes no
// redraw.
void PMNanoWindowStage::invalidateImage(const std::string& name) {
  if (name.empty()) return;
  pm::PMCtx& c = *ctx_;
  const bool known =
      c.images.entries.count(name) || c.failedImages.count(name) || c.requestedImages.count(name);
  if (!known) return;
  if (c.vg) {
    // Deleting a texture needs the context current, and this call can come from outside a frame.
    if (view_) view_->nanoVGContext();
    c.images.remove(c.vg, name);
  }
  c.failedImages.erase(name);
  c.requestedImages.erase(name);
  redraw();
}
