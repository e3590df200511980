// SPDX-License-Identifier: GPL-3.0-or-later
// The editor host on one photo file: the committed develop and its live overrides, the undo
// lists, the render requests on the one serial render queue and their delivery to the window
// stage. Every operation runs on the UI thread; a render job works on its own copies on the
// render queue and hands its result back through the UI thread.
#pragma once

#include "editor/editor_host.h"
#include "editor/editor_undo_stack.h"
#include "foundation/dispatch.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

// A render request, copied freely.
struct PMFHAsk {
  ns::Dict develop;
  std::string key; // empty for the warm-up
  int64_t size = 0;
  bool tier = false;
  std::string curveFreeKey; // not empty: compute the histogram, which belongs to this key
  std::string baseKey;      // a tier request: the host's lastKey when asked
  std::string path;
  uint64_t generation = 0;
  bool reduced = false; // at the live size
  bool warmUp = false;  // render only: no pixels, no histogram, no busy state, no message
  uint64_t askId = 0;   // which ask of the host this is
};

// Told every rendered frame's pixels on the render queue.
using PMEditorPixelObserver =
    std::function<void(const uint8_t* pixels, int64_t width, int64_t height, bool extended)>;
// Replaces the develop renderer: (path, develop, longest side, error to fill) → retained image.
using PMEditorRenderFunction = std::function<CGImageRef(const std::string& path, const ns::Dict& develop,
                                                        int64_t size, ns::Error* error)>;

class PMEditorFileHost : public PMEditorHost {
public:
  // What a job hands back to the UI thread.
  struct Delivery {
    PMFHAsk request;
    std::string path;
    // The frame's bytes, owned by the rendered image itself when its bytes are the frame, else by
    // the buffer the job drew it into.
    std::shared_ptr<const uint8_t> pixels;
    size_t pixelBytes = 0;
    std::shared_ptr<const std::vector<float>> histogram; // 1792 values
    // How far an extended (half-float) frame reaches: ten values, measured here so that the UI
    // thread never walks the frame; none for other frames.
    std::shared_ptr<const std::vector<float>> rangeStats;
    int64_t width = 0, height = 0;
    bool extended = false;
    double jobMs = 0;
    double histogramMs = 0;
    ns::Error error;
    bool cancelled = false; // superseded while it ran: nothing to show
    // The render queue went on at once with the live value that waited (its ask, its stop flag
    // and when it started): it is in flight when this delivery is taken.
    uint64_t followedBy = 0;
    std::shared_ptr<std::atomic<bool>> followCancel;
    std::chrono::steady_clock::time_point followStart;
  };
  struct Job;
  // The live value waiting for the render in flight, as a job the render queue starts itself the
  // moment that render ends: the UI thread may be painting a frame then, and a live picture that
  // waited for it would come a frame later each time.
  struct LiveFollow {
    std::mutex mutex;
    std::shared_ptr<Job> next;
  };
  // What a job takes with it: copies only, and the host's liveness token.
  struct Job {
    std::weak_ptr<PMEditorFileHost*> host;
    PMFHAsk request;
    PMEditorPixelObserver pixelObserver;
    PMEditorRenderFunction renderFunction;
    bool hdrOutput = false;
    // Raised when a newer live value supersedes this render: its develop stops at the next band.
    std::shared_ptr<std::atomic<bool>> cancel;
    std::shared_ptr<LiveFollow> follow;
  };

  PMEditorFileHost();
  ~PMEditorFileHost() override;
  PMEditorFileHost(const PMEditorFileHost&) = delete;
  PMEditorFileHost& operator=(const PMEditorFileHost&) = delete;

  // Members, as the editor and its tests read them.
  std::function<void(const ns::Dict& develop, const std::string& sidecarText)> onSave;
  std::function<void()> onCancel;
  std::function<void(const std::string& title)> onTitle;
  std::function<void(const std::string& undoName)> onUndoChanged;
  std::function<void(bool busy)> onBusy;
  std::function<void(const std::string& key, int64_t width, int64_t height, bool extended, double ms)>
      onFrame;
  bool hdrOutput = false;
  PMEditorPixelObserver pixelObserver;
  PMEditorRenderFunction renderFunction;
  std::string hostName;
  std::function<std::string(const std::string&)> titleHook;
  PMEditorWindowStage* stage = nullptr; // not owned
  std::string path;
  ns::Dict develop;
  PMEditorUndoStack undoStack;
  bool edited = false;
  bool busyShown = false;
  double lastRenderMs = 0;
  const int64_t renderSize = 2048;
  double lastHistogramMs = 0;
  std::optional<std::string> sidecarText;
  std::optional<ns::Dict> live;
  bool cropMode = false;
  int64_t standardOutput = 2;
  bool labMirror = true;
  bool labLink = true;
  std::string lastKey;
  uint64_t generation = 0;
  std::set<std::string> notAvailableShown;
  bool inFlight = false;
  bool legacyContainerKey = false;
  uint32_t frameCounter = 0;
  std::string curveFreeKey;
  std::optional<PMFHAsk> pending;
  std::shared_ptr<std::atomic<bool>> runningCancel; // the stop flag of the render in flight
  // The render in flight took the place of one a newer live value stopped: it is let finish, so
  // a slider that keeps moving still shows a picture every other render instead of none until
  // the hand stops.
  bool runningFollowsStop = false;
  // When the render in flight started, and what the last live picture took: a live render past
  // half of that is let finish rather than stopped for a newer value (stopping it near its end
  // would leave the viewer without a picture for two renders instead of one), and so is one
  // whose rest and one render more still bring the newer value's picture in time.
  std::chrono::steady_clock::time_point runningStart;
  double lastLiveMs = 0;
  bool runningLive = false; // the render in flight is a live value's (not a warm-up's)
  uint64_t asks = 0;
  std::shared_ptr<LiveFollow> liveFollow = std::make_shared<LiveFollow>();
  const int64_t liveSize = 768;
  // What a live render is drawn at: the viewer's size in pixels, at most liveSize.
  int64_t liveRenderSize() const;
  uint64_t warmedGeneration = ~uint64_t{0};

  // The host interface.
  void editorFinish_action(int64_t action) override;
  void editorLiveSlot_value_first(int64_t slot, double value, bool first) override;
  void editorLiveSlots_first(const SlotMap& slots, bool first) override;
  void editorLiveEnd() override;
  void editorSetSlots_undoName(const SlotMap& slots, const std::string& undoName) override;
  void editorSetSectionsBypassed_undoName(int64_t bits, const std::string& undoName) override;
  void editorLiveCurve_points_first(int64_t channel, const PointList& points, bool first) override;
  void editorSetCurve_points_undoName(int64_t channel, const PointList& points,
                                      const std::string& undoName) override;
  void editorSetLabCurves_link_mirror_undoName(const std::vector<PointList>& curves, bool link, bool mirror,
                                               const std::string& undoName) override;
  void editorResetSection_slots_undoName(const std::string& section, const SlotMap& slots,
                                         const std::string& undoName) override;
  void editorMenuNamed_at(const std::string& menu, NUIPoint point) override;
  void editorSetSwitch_on_undoName(const std::string& name, bool on, const std::string& undoName) override;
  void editorSetStandardOutput(int64_t choice) override;
  void editorSetCropMode(bool on) override;
  void editorLiveStraighten(double angle) override;
  void editorSetCropLeft_top_right_bottom_undoName(double left, double top, double right, double bottom,
                                                   const std::string& undoName) override;
  void editorSetStraighten_undoName(double angle, const std::string& undoName) override;
  void editorStepPhoto(int64_t) override {}
  void editorStageReady() override;
  void editorAutoWhiteBalance() override {}
  void editorProfileMenuAt(NUIPoint) override {}
  void editorPanelAction(const std::string&) override {}
  bool editorDropFiles(const std::vector<std::string>& paths) override;
  void editorZoomTier_size(bool wanted, int64_t longSide) override;
  void editorMaskAddMenu_at(NUIPoint) override {}
  void editorMaskMenu_at(const std::string&, NUIPoint) override {}
  void editorMaskSelect(const std::string&) override {}
  void editorMaskToggleVisible(const std::string&) override {}
  void editorMaskInvert(const std::string&) override {}
  void editorMaskSetMasks_layer_undoName(const std::string&, const std::string&,
                                         const std::string&) override {}
  void editorMaskSetSpots_layer_undoName(const std::string&, const std::string&,
                                         const std::string&) override {}
  void editorMaskMove_to(const std::string&, int64_t) override {}
  void editorMaskPanel_rect(const std::string&, nui::Rect) override {}
  void editorMaskColorPick_u_v_adding(const std::string&, float, float, bool) override {}
  void editorMaskColorRemove_sample(const std::string&, int64_t) override {}
  void editorMaskObjectsBox_l_t_r_b(const std::string&, float, float, float, float) override {}
  void editorMaskObjectsClear(const std::string&) override {}
  void editorSpotPanel_spot_rect(const std::string&, int64_t, nui::Rect) override {}
  void editorSpotVisualize_threshold_region_aspect(const std::string&, int64_t, CGRect, double) override {}
  void editorSpotVisualizeChanged_on(bool) override {}
  void editorApplyPreset(const std::string&) override {}
  void editorSetPresetAmount_commit(double, bool) override {}
  void editorTogglePresetSection(const std::string&) override {}
  void editorHoverPreset(const std::optional<std::string>&) override {}
  void editorTogglePresetFavorite(const std::string&) override {}
  void editorPresetMenu_at(const std::string&, NUIPoint) override {}
  void editorPresetActions_at(NUIPoint) override {}
  void editorWantsPresetPreview(const std::string&) override {}
  void editorSaveSnapshot() override {}
  void editorCopySettings() override {}
  void editorPasteSettings() override {}
  void setStage(PMEditorWindowStage* stage) override;
  void openPath_develop_title(const std::string& path, const std::optional<ns::Dict>& develop,
                              const std::optional<std::string>& sidecarText) override;
  void refreshStage() override;
  std::shared_ptr<const PMEditorSnapshot> snapshot() override;
  // Every English text of the editor mapped through titleHook (itself where the hook answers empty).
  std::map<std::string, std::string> snapshotStrings() const;
  void renderAtSize(int64_t longSide) override;
  void developFullImageWithCompletion(PMEditorImageCompletion completion) override;
  void writeUndoName_change(const std::string& undoName, const PMEditorChange& change) override;
  void restoreDevelop_undoName(const ns::Dict& develop, const std::string& undoName) override;
  void editorNotAvailable(const std::string& feature) override;
  void requestRender() override;
  ns::Dict developForRender() override;
  void popUpMenuNamed_at(const std::string& menu, NUIPoint point) override;
  void chooseSource(const std::string& sourceId) override;
  void chooseColorSpace(const std::string& spaceId) override;
  std::vector<PMMenuItem> sourceMenuItems() override;
  std::vector<PMMenuItem> colorSpaceMenuItems() override;
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint point) override;
  // The develop nodes' working colour-space menu; the plain host has none (the controller does).
  virtual void popUpWorkingMenu(NUIPoint point);
  // A frame of the current photo reached the stage (the controller checks its OpenFX step).
  virtual void frameShown() {}

  // An item of the editor's menus: the title through titleHook (unless it answers empty).
  PMMenuItem makeMenuItem(const std::string& title, bool checked, const std::string& id) const;

  // The render queue.
  std::string renderKey(const ns::Dict& develop, int64_t size) const;
  // The requests and jobs are taken over, not copied: a live step's develop is copied once, when
  // it is laid over the committed one, on its way to the renderer.
  void ask(PMFHAsk request);
  void startAsk(PMFHAsk request);
  // Runs on the render queue's worker; posts the delivery to the UI thread, then renders the live
  // value that waited for it, if one did. Never throws.
  static void renderJob(Job job);
  // The job's request goes on in the delivery.
  static Delivery renderOne(Job& job);
  // A job for this request with a fresh stop flag.
  Job jobFor(PMFHAsk request) const;
  // On the UI thread.
  void renderDone(const Delivery& delivery);

  // The develop handed out at save and its sidecar text.
  ns::Dict developForSave() const;
  std::string sidecarTextForSave() const;

  // The file name the snapshot reads the pixel size of, and that size (read once per photo).
  struct PixelSizeMemo {
    std::string path;
    int64_t modified = 0;
    double longSide = 0;
    bool valid = false;
  };

private:
  double imageLongSide();

  std::shared_ptr<PMEditorFileHost*> alive_;
  PixelSizeMemo pixelSize_;
};

// The develop with "cr.container" rewritten as "cr.colorSpace"; no develop gives an empty one.
ns::Dict upgradeContainerKey(const std::optional<ns::Dict>& develop);
// The paths whose lower-cased extension is "xmp" or "acr", in order.
std::vector<std::string> sidecarPathsOf(const std::vector<std::string>& paths);
// The colour-space menu's view of one output-space row.
struct ColorSpaceChoice {
  std::string id, shortTitle, title, help;
  bool enabled = true;
  bool separatorBefore = false;
};
// The seven rows in table order; for a RAW the rows that assign a file's codes are disabled.
std::vector<ColorSpaceChoice> colorSpaceChoices(bool isRaw);

// The longest side of a full-size render: the larger of the photo's pixel width and height, or
// 8192 when its image source cannot be read.
int64_t fullImageSize(const std::string& photo);
// The serial render queue shared by every host (made on first use, lives for the process).
dispatch_queue_t editorRenderQueue();
