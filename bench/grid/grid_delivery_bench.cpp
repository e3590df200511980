// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail road under load, on a UI loop of its own with the real clock:
// (a) 100,000 photos, the first screen filled for half a second and then scrolled one wheel step
//     every 16 ms, while a worker delivers a 512-pixel image for every request: the longest single
//     UI-thread task (posted work, timers, wheel events and frames) of the filling and of the
//     scroll against the 16 ms of a 60 Hz frame, and the scroll's median frame (steadier than the
//     longest on a loaded machine, where one frame of software GL may wait long for its threads).
//     Frames are drawn at 16 ms ticks that have something new, as the program's loop draws them;
//     a fresh context's first frame, which compiles its shaders, is printed apart;
// (b) one delivery, made on a worker, to the end of the frame that draws it, against the grid's
//     100 ms share of "first thumbnail within 100 ms".
// Both on the recording back end (CPU only) and on an EGL context (real texture uploads). The
// table prints each figure and its ratio to the budget (goal: at most 1).
#include "browser/grid/grid_view.h"
#include "nui/pmg_runtime.h"
#include "nui/window_stage.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/offscreen_gl.h"
#include "win/stage/vg/recording_backend.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "bench/bench_goal.h"

namespace grid_delivery_bench {

constexpr int kPhotos = 100000;
constexpr double kTickSeconds = 0.016;
constexpr double kScrollSeconds = 4;
constexpr double kTaskBudgetMs = 16;
constexpr double kFirstThumbnailBudgetMs = 100;
constexpr int kFirstThumbnailRuns = 15;
constexpr int kViewWidth = 1920, kViewHeight = 1080; // points; drawn at scale 2

double seconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The UI thread: posted work in order, delayed work when due, each run timed.
class UiLoop {
public:
  double longestMs = 0;
  std::string longestWhat;
  double longestNotFrameMs = 0; // the delivery hand-off, flushes, timers and wheel steps

  UiLoop() {
    pmg::Hooks h;
    h.postMain = [this](std::function<void()> fn) {
      std::lock_guard<std::mutex> lock(mutex_);
      posted_.push_back(std::move(fn));
    };
    h.postAfter = [this](double s, std::function<void()> fn) {
      delayed_.push_back({seconds() + s, order_++, std::move(fn)});
    };
    pmg::installHooks(h);
  }
  ~UiLoop() {
    pmg::Hooks empty;
    pmg::installHooks(empty);
  }
  template <class F> void timed(const char* what, F&& f) {
    const double t0 = seconds();
    f();
    const double ms = (seconds() - t0) * 1000;
    if (std::string(what) != "frame") longestNotFrameMs = std::max(longestNotFrameMs, ms);
    if (ms > longestMs) {
      longestMs = ms;
      longestWhat = what;
    }
  }
  // Runs everything that is ready now, including what that posts.
  void runReady() {
    for (bool ran = true; ran;) {
      ran = false;
      std::deque<std::function<void()>> now;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        now.swap(posted_);
      }
      for (auto& fn : now) {
        timed("posted work", fn);
        ran = true;
      }
      const double t = seconds();
      auto due = std::min_element(delayed_.begin(), delayed_.end(), [](const Delayed& a, const Delayed& b) {
        return a.due < b.due || (a.due == b.due && a.order < b.order);
      });
      if (due != delayed_.end() && due->due <= t) {
        std::function<void()> fn = std::move(due->fn);
        delayed_.erase(due);
        timed("timer or flush", fn);
        ran = true;
      }
    }
  }
  // Runs ready work until the time, sleeping briefly between looks.
  void runUntil(double t) {
    while (seconds() < t) {
      runReady();
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

private:
  struct Delayed {
    double due;
    uint64_t order;
    std::function<void()> fn;
  };
  std::mutex mutex_;
  std::deque<std::function<void()>> posted_;
  std::vector<Delayed> delayed_;
  uint64_t order_ = 0;
};

class View : public NUIStageView {
public:
  NVGcontext* vg = nullptr;
  bool dirty = false;
  NVGcontext* nanoVGContext() override { return vg; }
  NUIOverlayHost* overlayHost() override { return nullptr; }
  void setNeedsDisplay() override { dirty = true; }
  void displayNow() override { dirty = true; }
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {0, 0, float(kViewWidth), float(kViewHeight)}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

// A decoder stand-in on its own thread: every request becomes a 512-pixel delivery.
class Worker : public JWDuziZozuViewDelegate {
public:
  explicit Worker(PMNanoGridView& grid) : grid_(grid) {
    auto im = std::make_shared<vxlib::imageio::Image>();
    im->width = 512;
    im->height = 341;
    im->rowBytes = 512 * 4;
    im->pixels.resize(size_t(512) * 341 * 4);
    for (size_t i = 0; i < im->pixels.size(); i++) im->pixels[i] = uint8_t(i * 7);
    image_ = im;
    thread_ = std::thread([this] { run(); });
  }
  ~Worker() override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    cv_.notify_one();
    thread_.join();
  }
  std::atomic<int> delivered{0};

  void gridView_requestThumbnailForItem_pixelSize(JWGridSurface*, const JWGridItem& item,
                                                  int64_t px) override {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      work_.push_back({item.path, px});
    }
    cv_.notify_one();
  }
  void deliverNow(const std::string& path, int64_t px) {
    grid_.setThumbnail_forURL_pixelSize_transform_isCurrentState(image_, path, px, std::string("k"), true);
  }
  void gridView_currentItemChanged(JWGridSurface*, const JWGridItem&) override {}
  void gridView_multiSelectionChanged(JWGridSurface*, const std::vector<std::string>&) override {}
  void gridView_openItem_flags(JWGridSurface*, const JWGridItem&, uint64_t) override {}
  void gridView_showInViewer(JWGridSurface*, const JWGridItem&) override {}
  void gridView_openInPhotoEditor(JWGridSurface*, const JWGridItem&) override {}
  void gridView_setRating_forItem(JWGridSurface*, int64_t, const JWGridItem&) override {}
  void gridView_thumbnailSizeChanged(JWGridSurface*, double) override {}
  void gridView_scrollOffsetChanged(JWGridSurface*, double) override {}
  void gridView_visibleRangeChanged(JWGridSurface*, int64_t, int64_t) override {}
  void gridView_layoutChangedContentHeight_viewHeight_columns(JWGridSurface*, double, double,
                                                              int64_t) override {}
  bool gridView_handleKeyDown(JWGridSurface*, const NUIKeyEvent&) override { return false; }
  std::vector<PMMenuItem> gridView_menuItemsForItem(JWGridSurface*, const JWGridItem&) override { return {}; }
  void gridView_performMenuAction_forURL(JWGridSurface*, const std::string&, const std::string&) override {}
  void gridView_applyDroppedSidecar_toItem(JWGridSurface*, const std::string&, const JWGridItem&) override {}
  void gridView_openDroppedPaths(JWGridSurface*, const std::vector<std::string>&) override {}

private:
  void run() {
    for (;;) {
      std::pair<std::string, int64_t> job;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        cv_.wait(lock, [this] { return stop_ || !work_.empty(); });
        if (stop_) return;
        job = std::move(work_.front());
        work_.pop_front();
      }
      deliverNow(job.first, job.second);
      delivered++;
    }
  }
  PMNanoGridView& grid_;
  GridImage image_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::pair<std::string, int64_t>> work_;
  bool stop_ = false;
  std::thread thread_;
};

std::vector<JWGridItem> photos() {
  std::vector<JWGridItem> items;
  items.reserve(kPhotos);
  for (int i = 0; i < kPhotos; i++) {
    JWGridItem item;
    item.path = "/photos/IMG_" + std::to_string(i) + ".JPG";
    item.url = "image-" + item.path;
    item.displayName = "IMG_" + std::to_string(i) + ".JPG";
    item.typeLabel = "JPG";
    items.push_back(std::move(item));
  }
  return items;
}

// A grid on a context (recording or EGL) with its UI loop; frames are drawn when it asked.
struct Rig {
  UiLoop loop;
  View view;
  pm::PMCtx ctx;
  std::unique_ptr<vg::OffscreenGL> gl;
  NVGcontext* vg = nullptr;
  std::unique_ptr<PMNanoGridView> grid;
  std::unique_ptr<Worker> worker;
  std::string error;

  explicit Rig(bool egl) {
    pm::stage::installPlatform();
    if (egl) {
      gl = std::make_unique<vg::OffscreenGL>();
      if (!gl->create(kViewWidth * 2, kViewHeight * 2)) {
        error = gl->error();
        return;
      }
      vg = nvgCreateGL3();
    } else {
      auto* rec = new vg::RecordingBackend;
      rec->keep = false;
      vg = nvgCreateWithBackend(rec);
    }
    ctx.vg = vg;
    ctx.loadFonts();
    view.vg = vg;
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &view;
    grid->setFrame({0, 0, float(kViewWidth), float(kViewHeight)});
    grid->setThumbnailSize(160);
    grid->setItems_sections(photos(), {});
    worker = std::make_unique<Worker>(*grid);
    grid->setDelegate(worker.get());
  }
  ~Rig() {
    if (grid) grid->setDelegate(nullptr);
    worker.reset();
    loop.runReady();
    grid.reset();
    ctx.images.clear(vg);
    if (vg) nvgDelete(vg);
  }
  std::vector<double> frameMs; // each frame's time, from the drawing calls to the finished pixels
  void frame() {
    const double t0 = seconds();
    loop.timed("frame", [&] {
      view.dirty = false;
      if (gl) gl->clear(0.1f, 0.1f, 0.1f, 1);
      ctx.beginFrame(vg, float(kViewWidth), float(kViewHeight), 2, pmg::now());
      grid->draw(ctx);
      std::vector<std::string> evicted;
      ctx.endFrame(evicted);
      if (gl) gl->finish();
    });
    frameMs.push_back((seconds() - t0) * 1000);
  }
};

struct ScrollResult {
  double longestMs = 0, longestNotFrameMs = 0, medianFrameMs = 0;
  std::string what;
  int frames = 0, delivered = 0;
  double firstFrameMs = 0;  // a fresh context's first frame (it compiles its shaders)
  double fillLongestMs = 0; // the first screen's filling after it, before the scroll
  std::string fillWhat;
};

ScrollResult scrollWhileDelivering(bool egl) {
  Rig rig(egl);
  ScrollResult r;
  if (!rig.error.empty()) {
    r.what = "no EGL context: " + rig.error;
    return r;
  }
  // The first frame asks for the visible photos; their pictures are drawn as they come in, a frame
  // at each 16 ms tick that has something new, as the program's own loop draws them.
  rig.frame();
  r.firstFrameMs = rig.loop.longestMs;
  rig.loop.longestMs = 0;
  const double filled = seconds() + 0.5;
  for (double tick = seconds(); tick < filled; tick += kTickSeconds) {
    rig.loop.runUntil(tick);
    rig.loop.runReady();
    if (rig.view.dirty) rig.frame();
  }
  r.fillLongestMs = rig.loop.longestMs;
  r.fillWhat = rig.loop.longestWhat;
  rig.loop.longestMs = rig.loop.longestNotFrameMs = 0;
  rig.frameMs.clear();
  const double end = seconds() + kScrollSeconds;
  for (double tick = seconds(); tick < end; tick += kTickSeconds) {
    rig.loop.runUntil(tick);
    rig.loop.timed("wheel step", [&] { rig.grid->scrollWheel({400, 400}, 0, -1, false, 0); });
    rig.loop.runReady();
    if (rig.view.dirty) {
      rig.frame();
      r.frames++;
    }
  }
  r.longestMs = rig.loop.longestMs;
  r.what = rig.loop.longestWhat;
  r.longestNotFrameMs = rig.loop.longestNotFrameMs;
  r.delivered = rig.worker->delivered.load();
  if (!rig.frameMs.empty()) {
    std::sort(rig.frameMs.begin(), rig.frameMs.end());
    r.medianFrameMs = rig.frameMs[rig.frameMs.size() / 2];
  }
  return r;
}

// Median milliseconds from a worker's delivery of a visible photo to the end of the frame that
// draws it, the grid idle otherwise.
double deliveryToFrameMs(bool egl, std::string& error) {
  Rig rig(egl);
  if (!rig.error.empty()) {
    error = rig.error;
    return 0;
  }
  rig.grid->setDelegate(nullptr); // only the deliveries made here
  rig.frame();
  std::vector<double> ms;
  for (int run = 0; run < kFirstThumbnailRuns; run++) {
    const std::string path = rig.grid->items_[size_t(run)].path;
    const std::string key = pmg::storeKey(path, rig.grid->thumbnailPixelSize());
    const double t0 = seconds();
    std::thread([&] { rig.worker->deliverNow(path, rig.grid->thumbnailPixelSize()); }).join();
    for (double tick = t0;; tick += kTickSeconds) {
      rig.loop.runUntil(tick);
      rig.loop.runReady();
      if (!rig.view.dirty) continue;
      const bool drawn = rig.grid->store.count(key) && rig.grid->store[key].uploaded;
      rig.frame();
      if (drawn) break;
    }
    ms.push_back((seconds() - t0) * 1000);
  }
  std::sort(ms.begin(), ms.end());
  return ms[ms.size() / 2];
}

} // namespace grid_delivery_bench

int main() {
  namespace b = grid_delivery_bench;
  std::printf("%-62s %10s %10s %8s\n", "grid thumbnails, 100,000 photos at 1920 x 1080 (scale 2)", "ms",
              "budget ms", "ratio");
  for (const bool egl : {false, true}) {
    const char* on = egl ? "EGL" : "recording";
    const b::ScrollResult s = b::scrollWhileDelivering(egl);
    if (s.frames == 0) {
      std::printf("%s: %s\n", on, s.what.c_str());
      continue;
    }
    char label[128];
    std::printf("%-62s %10.3f %10.1f %8.3f\n", "the first frame, its shaders compiled", s.firstFrameMs,
                b::kTaskBudgetMs, s.firstFrameMs / b::kTaskBudgetMs);
    std::snprintf(label, sizeof label, "longest UI task while the first screen fills, %s (%s)", on,
                  s.fillWhat.c_str());
    std::printf("%-62s %10.3f %10.1f %8.3f\n", label, s.fillLongestMs, b::kTaskBudgetMs,
                s.fillLongestMs / b::kTaskBudgetMs);
    std::snprintf(label, sizeof label, "longest UI task while scrolling, %s (%s)", on, s.what.c_str());
    std::printf("%-62s %10.3f %10.1f %8.3f\n", label, s.longestMs, b::kTaskBudgetMs,
                s.longestMs / b::kTaskBudgetMs);
    std::snprintf(label, sizeof label, "  the longest that is not a frame (uploads, hand-offs)");
    std::printf("%-62s %10.3f %10.1f %8.3f\n", label, s.longestNotFrameMs, b::kTaskBudgetMs,
                s.longestNotFrameMs / b::kTaskBudgetMs);
    std::snprintf(label, sizeof label, "  the median frame (drawing to finished pixels)");
    std::printf("%-62s %10.3f %10.1f %8.3f\n", label, s.medianFrameMs, b::kTaskBudgetMs,
                s.medianFrameMs / b::kTaskBudgetMs);
    std::printf("    %d frames, %d deliveries in %.0f s\n", s.frames, s.delivered, b::kScrollSeconds);
    std::string error;
    const double first = b::deliveryToFrameMs(egl, error);
    std::snprintf(label, sizeof label, "one delivery to the frame that draws it, %s", on);
    std::printf("%-62s %10.3f %10.1f %8.3f\n", label, first, b::kFirstThumbnailBudgetMs,
                first / b::kFirstThumbnailBudgetMs);
    const std::string mode = on;
    pm::bench::goalAtMost(("grid first frame / task budget, " + mode).c_str(), s.firstFrameMs / b::kTaskBudgetMs, 1);
    pm::bench::goalAtMost(("grid longest UI task while filling / task budget, " + mode).c_str(),
                          s.fillLongestMs / b::kTaskBudgetMs, 1);
    pm::bench::goalAtMost(("grid longest UI task while scrolling / task budget, " + mode).c_str(),
                          s.longestMs / b::kTaskBudgetMs, 1);
    pm::bench::goalAtMost(("grid delivery to its frame / budget, " + mode).c_str(),
                          first / b::kFirstThumbnailBudgetMs, 1);
  }
  return 0;
}
