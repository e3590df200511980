// SPDX-License-Identifier: GPL-3.0-or-later
// A grid whose textures go to the recording back end (no GL), on a clock of the test's own, for the
// tests of the thumbnail store, lookup, delivery and uploads.
#pragma once

#include "browser/grid/grid_view.h"
#include "foundation/log.h"
#include "tests/browser/grid/grid_fakes.h"
#include "tests/support/test_support.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace pm::test {

// The recording back end, with texture uploads that take uploadSeconds of the test's clock.
class TimedRecordingBackend final : public vg::Backend {
public:
  vg::RecordingBackend rec;
  double* clock = nullptr;
  double uploadSeconds = 0;
  int created = 0; // texture creations asked for, refused ones included

  int createTexture(vg::TextureType type, int w, int h, int flags, const void* data) override {
    created++;
    if (clock) *clock += uploadSeconds;
    return rec.createTexture(type, w, h, flags, data);
  }
  bool updateTexture(int image, int x, int y, int w, int h, const void* data) override {
    return rec.updateTexture(image, x, y, w, h, data);
  }
  bool deleteTexture(int image) override { return rec.deleteTexture(image); }
  bool textureInfo(int image, vg::TextureInfo* info) const override { return rec.textureInfo(image, info); }
  int maxTextureSize() const override { return rec.maxTextureSize(); }
  void beginFrame(float w, float h, float ratio) override { rec.beginFrame(w, h, ratio); }
  void cancelFrame() override { rec.cancelFrame(); }
  void endFrame() override { rec.endFrame(); }
  void renderFill(const vg::DrawPaint& paint, const std::vector<vg::PathGeometry>& paths, bool convex,
                  const float bounds[4]) override {
    rec.renderFill(paint, paths, convex, bounds);
  }
  void renderStroke(const vg::DrawPaint& paint, const std::vector<vg::PathGeometry>& paths) override {
    rec.renderStroke(paint, paths);
  }
  void renderTriangles(const vg::DrawPaint& paint, const vg::Vertex* verts, size_t count) override {
    rec.renderTriangles(paint, verts, count);
  }
  void rawDrawBeforeVectors(NVGrawDrawFn fn, void* user) override { rec.rawDrawBeforeVectors(fn, user); }
};

// A stage view over the recording context; graphicsReady false answers no context.
class RecordingStageView : public NUIStageView {
public:
  NVGcontext* vg = nullptr;
  bool graphicsReady = true;
  int redraws = 0;
  std::function<void()> onRedraw; // runs at every redraw request
  NVGcontext* nanoVGContext() override { return graphicsReady ? vg : nullptr; }
  NUIOverlayHost* overlayHost() override { return nullptr; }
  void setNeedsDisplay() override {
    redraws++;
    if (onRedraw) onRedraw();
  }
  void displayNow() override { setNeedsDisplay(); }
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {0, 0, 1200, 800}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

class GridStoreTest : public ::testing::Test {
protected:
  double clock = 0;
  TimedRecordingBackend* backend = nullptr; // owned by vg
  NVGcontext* vg = nullptr;
  RecordingStageView view;
  std::unique_ptr<UiQueue> queue;
  std::unique_ptr<PMNanoGridView> grid;
  RecordingDelegate delegate;

  void SetUp() override {
    ns::registerMainThread();
    freshGridClock(clock);
    pm::stage::setClockForTesting([this] { return clock; });
    queue = std::make_unique<UiQueue>(clock);
    backend = new TimedRecordingBackend;
    backend->clock = &clock;
    vg = nvgCreateWithBackend(backend);
    view.vg = vg;
    grid = std::make_unique<PMNanoGridView>();
    grid->stageView = &view;
    grid->setDelegate(&delegate);
  }
  void TearDown() override {
    grid.reset();
    queue.reset();
    nvgDelete(vg);
    pm::stage::setClockForTesting(nullptr);
  }

  static std::shared_ptr<const pmg::Pixels> pixels(int width, int height) {
    auto p = std::make_shared<pmg::Pixels>();
    p->width = width;
    p->height = height;
    p->rgba.assign(size_t(width) * size_t(height) * 4, 200);
    return p;
  }
  // A texture of width × height under key with its index entry, as an install leaves them; a
  // failed entry (uploaded false) gets no texture.
  void stored(const std::string& key, bool uploaded = true, int width = 4, int height = 4) {
    static const std::vector<unsigned char> bytes(size_t(2048) * 2048 * 4, 0);
    EXPECT_LE(int64_t(width) * height, 2048 * 2048);
    if (uploaded) grid->textures.put(vg, key, bytes.data(), width, height, false);
    GridStoreEntry& e = grid->store[key];
    e.uploaded = uploaded && grid->textures.entries.count(key);
    e.lastUse = ++grid->useCounter;
    e.sequence = ++grid->installSequence;
  }
  // An opaque rgba8 image of width × height.
  static GridImage image(int width, int height) {
    auto im = std::make_shared<vxlib::imageio::Image>();
    im->width = width;
    im->height = height;
    im->rowBytes = uint64_t(width) * 4;
    im->pixels.assign(size_t(width) * size_t(height) * 4, 90);
    return im;
  }
  // An upload as the delivery hands it over.
  static GridPendingUpload upload(const std::string& key,
                                  std::shared_ptr<const pmg::Pixels> px = pixels(4, 4)) {
    GridPendingUpload u;
    u.key = key;
    u.pixels = std::move(px);
    return u;
  }
  // Pumps the UI queue until done() holds (conversions run on workers), however long that takes.
  template <class Done> bool pumpUntil(Done done) {
    return pm::test::eventually([&] {
      queue->pump();
      return done();
    });
  }
  std::vector<std::string> requests() const { return delegate.only("request "); }

  // The log written since the test asked for logMark().
  size_t logMark() const { return readFile(pm::log::filePath()).size(); }
  std::string logSince(size_t mark) const {
    const std::string all = readFile(pm::log::filePath());
    return mark < all.size() ? all.substr(mark) : std::string();
  }
};

} // namespace pm::test
