// SPDX-License-Identifier: GPL-3.0-or-later
// Shared set-up of the renderer tests: an off-screen context and the test fonts.
#pragma once

#include "win/stage/vg/offscreen_gl.h"
#include "win/stage/vg/vg.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace pm::test {

// Inter from the system's fonts-inter package: the stage's own font.
inline const char* kInterPath = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

class VgGL : public ::testing::Test {
protected:
  void SetUp() override {
    gl_ = std::make_unique<vg::OffscreenGL>();
    if (!gl_->create(kW, kH)) GTEST_SKIP() << "no off-screen GL: " << gl_->error();
    const char* err = nullptr;
    vg_ = nvgCreateGL3(&err);
    ASSERT_NE(nullptr, vg_) << (err ? err : "");
  }
  void TearDown() override {
    if (vg_) nvgDelete(vg_);
    vg_ = nullptr;
    gl_.reset();
  }
  void begin(float r = 1, float g = 1, float b = 1) {
    gl_->clear(r, g, b, 1);
    nvgBeginFrame(vg_, float(kW), float(kH), 1.0f);
  }
  std::vector<unsigned char> end() {
    nvgEndFrame(vg_);
    return gl_->readPixels();
  }
  int loadInter() { return nvgCreateFont(vg_, "sf", kInterPath); }

  static constexpr int kW = 256, kH = 256;
  std::unique_ptr<vg::OffscreenGL> gl_;
  NVGcontext* vg_ = nullptr;
};

} // namespace pm::test
