// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window stage and its UI context: the stage the stage window shows while the
// editor is open. It lays the frame out, draws the panels and the host overlay, turns the title
// bar, the footer, the inspector grip and the keyboard into window and host actions, and keeps
// what the host hands it (snapshots, rendered frames, histograms, messages). UI thread only.
#pragma once

#include "editor/editor_panel_table.h"
#include "editor/editor_snapshot.h"
#include "nui/ctx.h"
#include "nui/sliced_upload.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

class PMEditorHost;
class PMEditorHostOverlay;

namespace pme {

struct PanelState;

// The frame's rectangles, in points, written by EdCtx::layout.
struct EdLayout {
  nui::Rect titleBar, footer, viewer, masksStrip, inspector, grip;
};

// A footer button: 1 Cancel, 2 Save.
struct EdFooterItem {
  int64_t id = 0;
  nui::Rect rect;
};

// What a press on the develop controls asks of the stage.
struct EdDevelopPress {
  bool taken = false;
  const pm::editor::EditorPanelRow* editRow = nullptr; // a slider to edit as text, or null
  nui::Rect editRowRect;                               // that slider's row
};

// What a press on the viewer reports.
struct EdViewerPress {
  bool taken = false;
  bool zoomButton = false; // the press was on the zoom button
  nui::Rect anchor;        // the zoom button's rectangle
};

// The editor's UI context over the toolkit's. `pressedId` names the owner of the current press.
class EdCtx : public nui::Ctx {
public:
  std::shared_ptr<const PMEditorSnapshot> snapshot = std::make_shared<const PMEditorSnapshot>();
  PMEditorHost* host = nullptr;      // not owned
  NUIStageView* stageView = nullptr; // not owned

  EdLayout frame;

  // Inspector: the preferred width (points) and the grip drag.
  float inspectorWidth = 300;
  bool gripDragging = false;
  float gripPressX = 0, gripPressWidth = 0;

  // Footer, rebuilt by drawFooter every frame.
  std::vector<EdFooterItem> footerItems;
  int64_t hoveredFooterItem = 0, pressedFooterItem = 0;

  bool masksStripVisible = true;
  std::array<std::vector<float>, 7> curvePoints; // master, R, G, B, L, La, Lb
  int64_t bypassBits = 0;                        // negative stored as 0
  std::vector<float> histogramBins;              // 7 × 256 when delivered
  std::vector<float> imageStats;                 // ten values when supplied
  bool imageStatsFromRenderer = false;           // once true, stays true

  // The names of the photo textures in the image store; empty when absent.
  struct PhotoImageNames {
    std::string current, previous, tier, tierBase;
  } photoImageName;

  std::string message;
  double messageTime = 0;

  // The panels' own state (editor/panels/panel_state.h), made on first use.
  std::shared_ptr<PanelState> panelState;

  // Viewer state.
  int32_t zoomMode = 0; // 0 fit, 1 fill, 2 one-to-one, 3 custom
  double panX = 0, panY = 0;
  double panAnchorX = 0, panAnchorY = 0;
  bool panning = false;

  int32_t inspectorTab = 0; // as the panels keep it: 0 develop, 2 presets, 3 metadata
  std::string hoveredControlId;
  std::set<std::string> closedSections;
  std::map<std::string, std::string> selections; // control id → remembered selection
  bool cropMode = false;
  int32_t cropHandle = -1;
  bool levelTool = false;
  float levelLine[4] = {0, 0, 0, 0};
  // Scrub zoom (Z held and dragged).
  bool zoomScrubbing = false, zoomScrubMoved = false;
  float zoomScrubStartX = 0;
  double zoomScrubStartZoom = 1;

  // Keyboard state.
  bool spaceHeld = false;
  bool spaceUsedForPan = false;
  double spacePressTime = 0;
  bool zoomKeyHeld = false;

  // Stores the message and its time; asks for a frame.
  void showMessage(const std::string& text);
  // Asks the stage view (when attached) for a frame.
  void askFrame();

  // ---- Layout and the panels' steps. The panels fill these in; until then most do nothing.
  void layout(float width, float height);
  void loadClosedSections();

  void drawViewer();
  void drawMasksStrip();
  void drawInspector();
  void drawTopBar();
  void drawFooter();
  void addFooterNodes();

  bool masksStripMouseDown(float x, float y, int64_t clicks);
  EdDevelopPress developMouseDown(float x, float y, int64_t clicks, uint64_t modifiers);
  bool inspectorMouseDown(float x, float y, int64_t clicks);
  bool zoomScrubMouseDown(float x, float y, uint64_t modifiers);
  bool levelMouseDown(float x, float y);
  bool cropMouseDown(float x, float y, int64_t clicks);
  bool spotToolMouseDown(float x, float y, int64_t clicks, uint64_t modifiers);
  bool maskToolMouseDown(float x, float y, int64_t clicks, uint64_t modifiers);
  EdViewerPress viewerMouseDown(float x, float y, int64_t clicks);

  void developDrag(float x, float y);
  void developMouseUp(float x, float y);
  void viewerDrag(float x, float y);
  void viewerMouseUp(float x, float y);
  void cropDrag(float x, float y);
  void cropMouseUp(float x, float y);
  void levelDrag(float x, float y);
  void levelMouseUp(float x, float y);
  void zoomScrubDrag(float x, float y);
  void zoomScrubMouseUp(float x, float y, uint64_t modifiers);
  void maskToolDrag(float x, float y, uint64_t modifiers);
  void maskToolMouseUp(float x, float y);
  void spotToolDrag(float x, float y);
  void spotToolMouseUp(float x, float y);
  void masksStripDrag(float x, float y);
  void masksStripMouseUp(float x, float y);
  nui::Rect presetsRect() const;
  void presetsDrag(float x, float y);
  void presetsMouseUp(float x, float y);

  // The footer button under the point, 0 for none.
  int64_t footerItemAt(float x, float y) const;
  void inspectorHover(float x, float y);
  void viewerHover(float x, float y);
  void masksStripHover(float x, float y);
  void maskToolHover(float x, float y);

  bool masksStripRightMouseDown(float x, float y);
  bool presetsRightMouseDown(float x, float y);
  bool spotToolRightMouseDown(float x, float y);
  bool developRightMouseDown(float x, float y);

  bool inspectorScroll(float x, float y, float amount);
  bool masksStripScroll(float x, float y, float amount);
  bool viewerScroll(float x, float y, float dy, bool precise);
  bool magnifyViewer(float x, float y, float factor);

  void zoomStep(bool in);
  void setZoomMode(int32_t mode);
  void setCropMode(bool on);
  void toggleLevelTool();
  bool endLevelTool();
  bool masksStripEscape();
  bool spotToolKeyDown(const std::string& characters, uint64_t modifiers);
  bool maskToolKeyDown(const std::string& characters, uint64_t modifiers);
  bool inspectorKeyDown(const std::string& characters);

  bool hitGrip(float x, float y) const;
  // 1 zoom in, 2 zoom out, 0 none.
  int zoomToolAt(float x, float y, uint64_t modifiers) const;
  bool canPan() const;
  // 6 for the rotation area, 0 for none.
  int cropHandleAt(float x, float y) const;
  bool maskToolHandleAt(float x, float y) const;
  bool spotToolActive() const;
  // 3 while panning, 2 over a pannable image, else 0.
  int viewerCursorAt(float x, float y) const;

  // The zoom factor the fit and fill modes give, or the custom one.
  double effectiveZoom() const;
};

} // namespace pme

// The last photo image delivered while there was no drawing context.
struct PMEditorPendingImage {
  std::vector<uint8_t> pixels;
  int64_t width = 0, height = 0;
  std::string name;
  bool halfFloat = false;
  bool pending = false;
};

class PMEditorWindowStage : public NUIStageDelegate {
public:
  explicit PMEditorWindowStage(PMEditorHost* host);
  ~PMEditorWindowStage() override;
  PMEditorWindowStage(const PMEditorWindowStage&) = delete;
  PMEditorWindowStage& operator=(const PMEditorWindowStage&) = delete;

  void setStageView(NUIStageView* view);
  NUIStageView* stageView() const { return ctx_->stageView; }
  pme::EdCtx& context() { return *ctx_; }
  const pme::EdCtx& context() const { return *ctx_; }
  PMEditorHost* host() const { return host_; }
  PMEditorHostOverlay* hostOverlay = nullptr; // not owned

  // What the host calls (virtual so that tests can watch the deliveries).
  virtual void setSnapshot(std::shared_ptr<const PMEditorSnapshot> snapshot);
  virtual void showMessage(const std::string& text);
  // Empties the histogram; copies count values when bins is given and count is at least 256.
  virtual void setHistogram(const float* bins, size_t count);
  // Marks the analysis values as the renderer's; copies ten when given.
  virtual void setImageStats(const float* values, size_t count);
  virtual void resetViewState();
  virtual bool isToneCurveOpen() const;
  // 8-bit RGBA and half-float RGBA frames, named by their render key.
  virtual void setSDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                           const std::string& name);
  virtual void setHDRImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                           const std::string& name);
  // A zoom-tier frame and the render key of the frame it belongs to.
  virtual void setFullTierImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                bool hdr, const std::string& name, const std::string& baseName);
  // The mask tools' state while the controller's mask panel is open: the brush circle shown, its
  // size and feather, the panel open, and the parameters the viewer previews on the selected
  // mask (none: the mask as stored).
  virtual void setBrushPreview(bool on);
  virtual void setBrushPreviewSize_feather(double size, double feather);
  virtual void setMaskPanelOpen(bool open);
  virtual void previewMaskParameters(const std::optional<std::map<std::string, double>>& parameters);
  const std::optional<std::map<std::string, double>>& maskPreviewParameters() const { return maskPreview_; }
  // A preset preview (8-bit RGBA) under its name; short data marks the name failed.
  virtual void setNamedImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                             const std::string& name);
  // Installs the pending image when one waits.
  void uploadPendingImage();
  // One frame's share of the large picture uploading in slices (see putImage); true while some
  // of it is still to go in.
  bool advanceSlicedUpload();
  // What holds the bytes of the next delivered picture (the host's delivery): a large picture
  // whose bytes it holds uploads from them without a copy.
  void setDeliveryOwner(std::shared_ptr<const uint8_t> owner) { deliveryOwner_ = std::move(owner); }
  // The name of the large picture still uploading (empty when none).
  const std::string& uploadingImage() const { return upload_.name(); }
  // Whether a width × height picture would be drawn smaller than its own size in the viewer now
  // (then its texture needs its smaller levels).
  bool pictureShownReduced(int width, int height) const;
  // Whether a half-float texture was drawn in this frame or the previous one changed; stores it.
  bool halfFloatShownChanged();
  // The spot tool's state that the controller's spot panel, menu and jobs drive
  // (editor/editor_window_stage_spots.cpp): the spot-size preview and its live size (photo units)
  // and feather, the visualisation switch and its refresh, the selected spot (-1 when none or
  // the spot tool is not active), and a visualisation picture under the key the spot tool asked
  // with (empty: the computation gave none).
  virtual void setSpotPreview(bool on);
  virtual void setSpotPreviewSize_feather(double size, double feather);
  virtual void setVisualizeSpots(bool on);
  virtual bool isVisualizingSpots();
  virtual void refreshSpotVisualization();
  virtual int64_t selectedSpotIndex();
  virtual void setSpotVisualization(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                                    const std::string& key);

  // The viewer rectangle, or zeros when it has no area.
  nui::Rect viewerRect() const;
  // The viewer's longer side in the frame's pixels; 0 before a frame has laid it out.
  virtual int64_t viewerPixelLongSide() const;
  // "straighten", "crop" or "zoom".
  std::string viewerTool() const;
  void setViewerTool(const std::string& name);
  // Opens the view's value field over a slider with its formatted value, over the slider's value in
  // its row (an empty row rectangle: the inspector's row under the pointer).
  void openValueField(const pm::editor::EditorPanelRow& row, const nui::Rect& rowRect = {});
  // The zoom menu at a point.
  void showZoomMenu(NUIPoint point);
  // Writes the inspector width to its preference.
  void saveInspectorWidth();

  const PMEditorPendingImage& pendingImage() const { return pending_; }
  bool halfFloatShown() const { return halfFloatShown_; }

  // ---- The stage interface.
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
  bool isAnimating(NUIStageView*) override { return false; }
  void willDraw(NUIStageView*) override {}
  void didDraw(NUIStageView* view) override;
  void magnify(NUIStageView* view, double factor, NUIPoint p) override;
  void otherMouseDown(NUIStageView* view, NUIPoint p, int64_t button) override;
  void otherMouseDragged(NUIStageView* view, NUIPoint p, int64_t button) override;
  void otherMouseUp(NUIStageView* view, NUIPoint p, int64_t button) override;
  bool keyDown(NUIStageView* view, const NUIKeyEvent& event) override;
  bool keyUp(NUIStageView* view, const NUIKeyEvent& event) override;
  void flagsChanged(NUIStageView*, const NUIKeyEvent&) override { redraw(); }
  int cursorAt(NUIStageView* view, NUIPoint p) override;
  std::string toolTipAt(NUIStageView*) override { return {}; }
  const std::vector<nui::Node>* accessibleNodes(NUIStageView* view) override;
  void pressNode(NUIStageView*, const std::string& nodeId) override { handlePressNode(nodeId); }
  void setNodeValue(NUIStageView* view, double value, const std::string& nodeId) override;
  void focusNode(NUIStageView*, const std::string& nodeId) override { handleFocusNode(nodeId); }
  void scrollNodeIntoView(NUIStageView*, const std::string&) override {}
  int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  void draggingExited(NUIStageView*) override {}
  bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;

  // A press or focus by automation id: empty when taken, else the answer to show.
  std::string handlePressNode(const std::string& id);
  std::string handleFocusNode(const std::string& id) { return handlePressNode(id); }

private:
  void putImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                const std::string& name, bool halfFloat);
  // The delivered picture named so is in the store: it becomes the current one.
  void showInstalled(const std::string& name);
  void redraw();
  void drawNow();
  bool valueFieldOpen() const;

  PMEditorHost* host_;
  std::unique_ptr<pme::EdCtx> ctx_;
  PMEditorPendingImage pending_;
  nui::SlicedUpload upload_;
  // The texture of the last picture the viewer let go, kept for the next large picture of its
  // size and kind (a new texture's storage is cleared page by page by the software renderer, a
  // cost on every live picture of a drag), and whether the texture the upload made last has its
  // smaller levels.
  nui::ImageStore::Entry spareTexture_{};
  int uploadTexture_ = 0;
  bool uploadTextureLevels_ = true;
  std::shared_ptr<const uint8_t> deliveryOwner_;
  bool halfFloatShown_ = false;
  std::optional<std::map<std::string, double>> maskPreview_;
};

// Asks the stage's view for a redraw when attached; nothing otherwise (null allowed).
void redrawEditorStage(PMEditorWindowStage* stage);

// Preference keys of the stage.
inline constexpr const char* kEditorInspectorWidthKey = "NanoEditorInspectorWidth";
inline constexpr const char* kEditorMasksStripVisibleKey = "NanoEditorMasksStripVisible";
inline constexpr const char* kEditorInspectorOpenKey = "NanoEditorInspectorOpen";
