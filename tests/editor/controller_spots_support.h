// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the controller's spots, dust and mask pixels share: a stage that records the
// spot tool's state the controller drives (with a selected spot the test sets), a fake picture
// develop for the masks queue, and a photo opened with a spot layer and a colour-range layer.
#pragma once

#include "editor/controller_masks_queue.h"
#include "editor/maskengine.h"
#include "editor/new_mask_lists.h"
#include "editor/panels/mask_range_picture.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/controller_test_support.h"

#include <string>
#include <vector>

namespace spots_test {

using controller_test::kA;
using controller_test::kB;

class SpotStage : public host_test::RecordingStage {
public:
  using RecordingStage::RecordingStage;
  int64_t selectedSpot = -1;
  bool visualizing = false;
  int refreshes = 0;
  std::vector<std::string> tool; // "preview on", "preview off", "size 0.06 feather 30", "viz <layer> WxH n"
  std::vector<uint8_t> lastMap;

  void setSpotPreview(bool on) override { tool.push_back(on ? "preview on" : "preview off"); }
  void setSpotPreviewSize_feather(double size, double feather) override {
    char text[96];
    std::snprintf(text, sizeof text, "size %g feather %g", size, feather);
    tool.push_back(text);
  }
  void setVisualizeSpots(bool on) override {
    visualizing = on;
    tool.push_back(on ? "visualize on" : "visualize off");
  }
  bool isVisualizingSpots() override { return visualizing; }
  void refreshSpotVisualization() override { ++refreshes; }
  int64_t selectedSpotIndex() override { return selectedSpot; }
  void setSpotVisualization(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                            const std::string& layerId) override {
    lastMap.assign(pixels, pixels + byteCount);
    tool.push_back("viz " + layerId + " " + std::to_string(width) + "x" + std::to_string(height) + " " +
                   std::to_string(byteCount));
  }
};

inline void clearSpotPreferences() {
  for (const char* key : {"JWRawMaskBrushSize", "JWRawMaskBrushFeather", "VXNanoMockSpotOpacity",
                          "VXNanoMockSpotMode", "VXNanoMockDustSensitivity", "VXNanoMockSpotsThreshold"})
    ns::defaults::setObjectForKey(ns::Any(), key);
}

inline double preference(const char* key) {
  const ns::Any value = ns::defaults::objectForKey(key);
  return value.kind == ns::Any::Kind::Null ? -1 : value.doubleValue();
}

class SpotsTest : public controller_test::ControllerTest {
protected:
  host_test::FakeRenderer pictures; // the masks queue's develop
  SpotStage* spotStage = nullptr;
  std::string spotLayer, colorLayer;

  size_t logStart = 0;

  void SetUp() override {
    ControllerTest::SetUp();
    logStart = pm::test::readFile(pm::log::filePath()).size();
    controller = std::make_unique<controller_test::Controller>([this](PMEditorHost* host) {
      auto made = std::make_unique<SpotStage>(host);
      spotStage = made.get();
      stage = made.get();
      return made;
    });
    controller->renderFunction = renderer.function();
    controller->pictureDevelop = pictures.function();
    clearSpotPreferences();
    pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
  }
  void TearDown() override {
    pictures.release();
    drain();
    pme::installMaskPixels(nullptr, 0, 0, 1, 1, "");
    clearSpotPreferences();
    ControllerTest::TearDown();
  }

  // A develop whose chain holds a spot layer with the spots and a colour-range mask layer.
  ns::Dict developWithLayers(const std::string& spots, ns::Dict base = {}) {
    namespace me = pm::editor::maskengine;
    const auto withSpots = me::insertSpotsLayer("");
    spotLayer = withSpots->second;
    // "[]" is what the new layer holds already: no edit.
    const std::string chain = me::editSpots(withSpots->first, spotLayer, [&](const std::string&) {
                                return std::optional<std::string>(spots);
                              }).value_or(withSpots->first);
    const auto withColor = me::insertLayer(chain, pm::editor::newMaskList("color", 0, 0, 1, 1));
    colorLayer = withColor->second;
    base.set("pm.chain", ns::Any(withColor->first));
    return base;
  }
  void openWith(const std::string& spots, const std::string& photo = kA, ns::Dict base = {}) {
    sidecars[photo] = developWithLayers(spots, std::move(base));
    controller->openPhoto(photo);
    settle();
  }
  std::string spotsNow() {
    const auto layer = pm::editor::maskengine::findLayer(controller->chainText(), spotLayer);
    return layer && layer->spots ? *layer->spots : std::string("none");
  }
  pm::editor::maskengine::LayerEntry layerEntry(const std::string& id) {
    return *pm::editor::maskengine::findLayer(controller->chainText(), id);
  }
  // Runs the masks queue's jobs and their completions until both are idle.
  void drain() {
    for (int i = 0; i < 100; ++i) {
      pm::editor::detail::masksQueue().waitUntilIdle();
      if (queue->postedCount() == 0) break;
      settle();
    }
    settle();
  }
  // How often the text was logged since the test began (the log file is the whole run's).
  size_t logCount(const std::string& text) const {
    const std::string log = pm::test::readFile(pm::log::filePath());
    size_t n = 0;
    for (size_t at = log.find(text, logStart); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  std::string undoName() const { return controller->undoStack.lastUndoName(); }
  size_t undoCount() const { return controller->undoStack.undoCount(); }
};

} // namespace spots_test
