// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's window stage and its UI context: what the host hands the editor (snapshots,
// rendered frames, histograms, messages) and what it asks of it (the tone-curve section's state).
// Drawing and input come with the editor panels; until then the stage keeps what it is given.
// UI thread only.
#pragma once

#include "editor/editor_snapshot.h"
#include "nui/ctx.h"
#include "win/stage/api/stage_interfaces.h"
#include "win/stage/api/stage_view.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

class PMEditorHost;
class PMEditorHostOverlay;

namespace pme {

struct PanelState;

// The editor's UI context over the toolkit's.
class EdCtx : public nui::Ctx {
public:
  std::shared_ptr<const PMEditorSnapshot> snapshot = std::make_shared<const PMEditorSnapshot>();
  PMEditorHost* host = nullptr;      // not owned
  NUIStageView* stageView = nullptr; // not owned

  float inspectorWidth = 300;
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
  double zoomFactor = 1;
  double panX = 0, panY = 0;
  bool panning = false;
  int64_t imageWidth = 0, imageHeight = 0;

  std::string hoveredControlId;
  std::set<std::string> closedSections;
  std::map<std::string, std::string> selections; // control id → remembered selection
  bool cropMode = false;
  int32_t cropHandle = -1;
  bool levelTool = false;

  // Stores the message and its time; asks for a frame.
  void showMessage(const std::string& text);
  // Asks the stage view (when attached) for a frame.
  void askFrame();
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

  const PMEditorPendingImage& pendingImage() const { return pending_; }

  // Stage interface: the host learns that a frame was drawn; drops of sidecars go to the host.
  void didDraw(NUIStageView* view) override;
  int draggingUpdated(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;
  bool performDrop(NUIStageView* view, const PMDragInfo& info, NUIPoint p) override;

private:
  void setImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                const std::string& name, bool halfFloat);

  PMEditorHost* host_;
  std::unique_ptr<pme::EdCtx> ctx_;
  PMEditorPendingImage pending_;
};

// Asks the stage's view for a redraw when attached; nothing otherwise (null allowed).
void redrawEditorStage(PMEditorWindowStage* stage);
