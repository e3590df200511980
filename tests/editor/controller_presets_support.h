// SPDX-License-Identifier: GPL-3.0-or-later
// What the tests of the controller's presets list share: a stage that records the pictures handed
// to it by name, a preview develop that records its calls and can be held, presets written with
// the real library into the test's presets folder with chosen times, and the preset preferences
// emptied before and after each test.
#pragma once

#include "editor/controller_negative.h"
#include "editor/preset_library.h"
#include "editor/preset_previews.h"
#include "foundation/compat/ns_defaults.h"
#include "model/work_queues.h"
#include "tests/editor/controller_test_support.h"

#include <sys/time.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

namespace presets_test {

using namespace controller_test;

// Seconds from 1601-01-01 to 1970-01-01, as the library's times count.
inline constexpr double kEpochSince1601 = 11644473600.0;

// A stage that records every named picture: "key WxH" or "key none".
class PictureStage : public host_test::RecordingStage {
public:
  using RecordingStage::RecordingStage;
  std::vector<std::string> pictures;
  void setNamedImage(const uint8_t* pixels, size_t byteCount, int64_t width, int64_t height,
                     const std::string& name) override {
    pictures.push_back(name +
                       (pixels ? " " + std::to_string(width) + "x" + std::to_string(height) : " none"));
    RecordingStage::setNamedImage(pixels, byteCount, width, height, name);
  }
};

// The preview develop the tests install: records (photo, develop, long edge) and answers a
// width × 2 picture, or nothing; while held, calls wait.
class PreviewFake {
public:
  struct Call {
    std::string photo;
    ns::Dict develop;
    int64_t edge = 0;
  };
  bool fails = false;
  void install() {
    pm::editor::setDevelopPreviewFunction([this](const std::string& photo, const ns::Dict& develop,
                                                 int64_t edge, std::vector<uint8_t>& pixels, int64_t& w,
                                                 int64_t& h) {
      std::unique_lock<std::mutex> hold(lock_);
      calls_.push_back({photo, develop, edge});
      changed_.notify_all();
      changed_.wait(hold, [this] { return !held_; });
      if (fails) return false;
      w = edge;
      h = 2;
      pixels.assign(size_t(w * h * 4), 128);
      return true;
    });
  }
  void hold() {
    std::lock_guard<std::mutex> g(lock_);
    held_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> g(lock_);
    held_ = false;
    changed_.notify_all();
  }
  std::vector<Call> calls() {
    std::lock_guard<std::mutex> g(lock_);
    return calls_;
  }
  size_t count() { return calls().size(); }

private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::vector<Call> calls_;
  bool held_ = false;
};

class PresetRowsTest : public ControllerTest {
protected:
  PictureStage* pictures = nullptr;
  PreviewFake previews;
  std::string folder;

  void SetUp() override {
    ControllerTest::SetUp();
    controller.reset();
    controller = std::make_unique<Controller>([this](PMEditorHost* host) {
      auto made = std::make_unique<PictureStage>(host);
      pictures = made.get();
      stage = made.get();
      return made;
    });
    controller->renderFunction = renderer.function();
    std::error_code ignored;
    std::filesystem::remove_all(pm::editor::presetsFolder(), ignored);
    folder = pm::editor::presetsFolder();
    pm::editor::detail::forgetPresetCaches();
    pm::editor::detail::forgetPresetPreviews();
    clearPreferences();
    previews.install();
  }
  void TearDown() override {
    previews.release();
    pm::editor::presetPreviewQueue().waitUntilIdle();
    settle();
    ControllerTest::TearDown();
    pm::editor::setDevelopPreviewFunction({});
    pm::editor::detail::forgetPresetCaches();
    pm::editor::detail::forgetPresetPreviews();
    clearPreferences();
  }
  static void clearPreferences() {
    for (const char* key :
         {"NanoEditorPresetFavorites", "NanoEditorRecentPresets", "NanoEditorPresetSectionsOpen",
          "NanoEditorPresetAmount", "NanoEditorStandardOutput"})
      ns::defaults::setObjectForKey(ns::Any(), key);
  }
  // A preset written by the library, its file dated unixSeconds; answers its path.
  std::string addPreset(const std::string& name, const ns::Dict& develop, long unixSeconds) {
    const std::string path = pm::editor::writePresetFile(name, develop);
    EXPECT_FALSE(path.empty()) << name;
    const struct timeval times[2] = {{unixSeconds, 0}, {unixSeconds, 0}};
    EXPECT_EQ(::utimes(path.c_str(), times), 0);
    return path;
  }
  void openA() {
    controller->openPhoto(kA);
    settle();
  }
  // Runs the preview queue to its end, then the UI posts.
  void finishPreviews() {
    pm::editor::presetPreviewQueue().waitUntilIdle();
    settle();
  }
  std::vector<PMEditorPresetRow> rows() { return controller->snapshot()->presetRows; }
};

} // namespace presets_test
