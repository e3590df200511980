// SPDX-License-Identifier: GPL-3.0-or-later
// What the editor stage, overlay and palette tests share: a file host that records the calls the
// stage makes on it, key events, and the settings file read back with jq.
#pragma once

#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "editor/host_overlay.h"
#include "editor/palettes.h"
#include "foundation/folders.h"
#include "tests/support/headless_stage.h"
#include "tests/support/test_support.h"
#include "win/shell/keys.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace stage_test {

// A stage that lays out an editor context and draws only a host overlay (and those after it)
// over a plain working area, so the panels' own drawing does not enter a golden.
class OverlayScene : public NUIStageDelegate {
public:
  pme::EdCtx ctx;
  PMEditorHostOverlay* overlay = nullptr;
  void attach(NUIStageView*, NVGcontext* vg) override {
    ctx.vg = vg;
    ctx.loadFonts();
  }
  bool draw(NUIStageView*, NVGcontext* vg, double w, double h, double scale) override {
    ctx.beginFrame(vg, float(w), float(h), float(scale), 1000.0, nvgRGB(28, 30, 34));
    ctx.layout(float(w), float(h));
    ctx.fillRect(ctx.frame.viewer, nvgRGB(18, 19, 22));
    bool again = overlay && overlay->draw(ctx);
    std::vector<std::string> evicted;
    again = ctx.endFrame(evicted) || again;
    return again;
  }
  void releaseTextures(NUIStageView*) override { ctx.images.clear(ctx.vg); }
};

// A file host whose stage-facing operations only record what they were asked.
class RecordingHost : public PMEditorFileHost {
public:
  std::vector<std::string> calls;
  std::vector<std::pair<SlotMap, std::string>> slotCommits; // kept apart from calls
  int renders = 0;

  void editorSetSlots_undoName(const SlotMap& slots, const std::string& name) override {
    slotCommits.emplace_back(slots, name);
  }

  void editorFinish_action(int64_t action) override { calls.push_back("finish " + std::to_string(action)); }
  void editorMaskSelect(const std::string& layer) override { calls.push_back("maskSelect '" + layer + "'"); }
  void editorSaveSnapshot() override { calls.push_back("saveSnapshot"); }
  void editorCopySettings() override { calls.push_back("copySettings"); }
  void editorPasteSettings() override { calls.push_back("pasteSettings"); }
  void editorStepPhoto(int64_t delta) override { calls.push_back("step " + std::to_string(delta)); }
  void editorSetCropMode(bool on) override { cropMode = on; }
  void editorStageReady() override {}
  void requestRender() override { ++renders; }
  bool editorDropFiles(const std::vector<std::string>& paths) override {
    std::string line = "drop";
    for (const std::string& p : paths) line += " " + p;
    calls.push_back(line);
    return true;
  }
};

inline NUIKeyEvent key(uint16_t code, uint64_t modifiers = 0, bool repeat = false,
                       std::u16string chars = {}) {
  NUIKeyEvent e;
  e.keyCode = code;
  e.modifierFlags = modifiers;
  e.isRepeat = repeat;
  e.characters = chars;
  e.charactersIgnoringModifiers = chars;
  return e;
}

// Key codes of the stage's key events.
enum : uint16_t {
  kS = 1,
  kZ = 6,
  kC = 8,
  kV = 9,
  kL = 37,
  kSpace = 49,
  kEscape = 53,
  kLeft = 123,
  kRight = 124,
};

inline std::string settingsPath() {
  return pm::folders::settingsFilePath();
}

// jq's answer for a filter over the settings file (trailing newline removed); "" when jq fails.
inline std::string jqSettings(const std::string& filter) {
  std::string out;
  if (pm::test::run({"jq", "-c", filter, settingsPath()}, &out) != 0) return "";
  while (!out.empty() && out.back() == '\n') out.pop_back();
  return out;
}

// A snapshot for a photo name (and optionally a selected mask).
inline std::shared_ptr<const PMEditorSnapshot> snapshotFor(const std::string& name,
                                                           const std::string& mask = {}) {
  auto s = std::make_shared<PMEditorSnapshot>();
  s->fileName = name;
  s->hasPhoto = !name.empty();
  s->selectedMaskId = mask;
  return s;
}

// An editable snapshot of a 3000-pixel photo whose masks panel is available, no slot moved.
inline std::shared_ptr<PMEditorSnapshot> editableMaskSnapshot() {
  auto s = std::make_shared<PMEditorSnapshot>();
  s->hasPhoto = true;
  s->fileName = "a.jpg";
  s->imageLongSide = 3000;
  s->masksAvailable = true;
  s->slotValues.assign(101, 0.0);
  return s;
}

// An opaque grey RGBA picture.
inline std::vector<uint8_t> greyPixels(int64_t width, int64_t height, uint8_t level = 128) {
  std::vector<uint8_t> px(size_t(width * height * 4), level);
  for (size_t i = 3; i < px.size(); i += 4) px[i] = 255;
  return px;
}

} // namespace stage_test
