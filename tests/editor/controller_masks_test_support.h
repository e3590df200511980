// SPDX-License-Identifier: GPL-3.0-or-later
// What the controller's mask tests share: a controller whose pop-up menus the test answers, a
// stage that records the mask tools' state the controller sets, a scripted AI mask service, and
// mask lists of every component kind written with the masks model's own writer.
#pragma once

#include "develop/mask_records.h"
#include "editor/mask_list_json.h"
#include "editor/mask_parameter_edits.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/controller_test_support.h"
#include "win/shell/services.h"

#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace masks_controller_test {

using namespace controller_test;
using ParameterMap = std::map<std::string, double>;
using pm::develop::JWMaskComponent;
using pm::develop::JWMaskLayer;

// A controller whose menus are answered from a list (dismissed when it runs out) and remembered.
class MenuController : public Controller {
public:
  using Controller::Controller;
  std::vector<std::vector<PMMenuItem>> shown;
  std::deque<std::string> answers;
  std::vector<std::string> inverted; // the layers handed to the invert slot
  void editorMaskInvert(const std::string& layer) override { inverted.push_back(layer); }
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint) override {
    shown.push_back(items);
    if (answers.empty()) return {};
    std::string answer = answers.front();
    answers.pop_front();
    return answer;
  }
};

// A stage that records the brush preview, the panel's presence and the previewed parameters.
class MaskToolStage : public host_test::RecordingStage {
public:
  using RecordingStage::RecordingStage;
  std::vector<std::string> tools;
  std::vector<std::optional<ParameterMap>> previews;
  void setBrushPreview(bool on) override {
    tools.push_back(on ? "brush on" : "brush off");
    RecordingStage::setBrushPreview(on);
  }
  void setBrushPreviewSize_feather(double size, double feather) override {
    tools.push_back("brush " + std::to_string(int(size)) + " " + std::to_string(int(feather)));
    RecordingStage::setBrushPreviewSize_feather(size, feather);
  }
  void setMaskPanelOpen(bool open) override {
    tools.push_back(open ? "panel open" : "panel closed");
    RecordingStage::setMaskPanelOpen(open);
  }
  void previewMaskParameters(const std::optional<ParameterMap>& parameters) override {
    previews.push_back(parameters);
    RecordingStage::previewMaskParameters(parameters);
  }
};

// The AI mask service as the test scripts it: the runtime's reason, and whether a kind is ready
// (at once, refused with a message, or held until the test answers).
struct ScriptedAi : pm::services::AiMasks {
  enum class Answer { ready, refused, held };
  std::string reason;
  Answer answer = Answer::ready;
  std::string refusal;
  std::vector<std::string> kinds;
  std::vector<std::function<void(bool, const std::string&)>> heldAnswers;
  std::string runtimeAvailable() override { return reason; }
  void prepareKind(const std::string& kind, std::function<void(bool, const std::string&)> done) override {
    kinds.push_back(kind);
    if (answer == Answer::ready) done(true, {});
    if (answer == Answer::refused) done(false, refusal);
    if (answer == Answer::held) heldAnswers.push_back(std::move(done));
  }
};

// A one-layer list holding the components (amount as given).
inline std::string listOf(std::vector<JWMaskComponent> components, float amount = 100) {
  JWMaskLayer layer;
  layer.amount = amount;
  layer.components = std::move(components);
  return pm::editor::writeMaskList({layer});
}
inline JWMaskComponent component(int32_t kind) {
  JWMaskComponent c;
  c.kind = kind;
  return c;
}
inline JWMaskComponent rasterOf(const std::string& rasterKind, const std::string& bitmapId = "b1") {
  JWMaskComponent c = component(pm::develop::kMaskRaster);
  c.rasterKind = rasterKind;
  c.bitmapId = bitmapId;
  return c;
}

class MaskControllerTest : public ControllerTest {
protected:
  MenuController* menus = nullptr;
  MaskToolStage* tools = nullptr;
  ScriptedAi ai;

  void SetUp() override {
    ControllerTest::SetUp();
    controller.reset();
    auto made = std::make_unique<MenuController>([this](PMEditorHost* host) {
      auto s = std::make_unique<MaskToolStage>(host);
      tools = s.get();
      stage = s.get();
      return s;
    });
    menus = made.get();
    controller = std::move(made);
    controller->renderFunction = renderer.function();
    clearPreferences();
    pm::services::install(&ai);
  }
  void TearDown() override {
    pm::services::install(static_cast<pm::services::AiMasks*>(nullptr));
    ControllerTest::TearDown();
    clearPreferences(); // the next test in this process starts from the defaults
  }
  static void clearPreferences() {
    for (const char* key :
         {"JWRawMaskBrushSize", "JWRawMaskBrushFeather", "JWRawMaskBrushFlow", "VXNanoMockSpotOpacity"})
      ns::defaults::setObjectForKey(ns::Any(), key);
  }
  void openA() {
    controller->openPhoto(kA);
    settle();
  }
  // Adds a layer carrying the list and answers its id (selected by the add).
  std::string addLayerWith(const std::optional<std::string>& masks) {
    controller->insertLayer(masks, "Add");
    settle();
    return controller->selectedLayerId;
  }
  std::string masksOf(const std::string& id) {
    const auto layer = pm::editor::maskengine::findLayer(controller->chainText(), id);
    return layer ? layer->masks : std::string();
  }
  ParameterMap parametersOf(const std::string& id) { return pm::editor::maskParameters(masksOf(id)); }
  size_t steps() const { return controller->undoStack.undoCount(); }
  std::string lastStep() const { return controller->undoStack.lastUndoName(); }
};

} // namespace masks_controller_test
