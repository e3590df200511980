// SPDX-License-Identifier: GPL-3.0-or-later
// A toolkit context drawing into the recording back end (no GL), with the Inter faces loaded and
// every symbol a full square unless a test answers otherwise.
#pragma once

#include "nui/ctx.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::test {

class RecordingCtxTest : public ::testing::Test {
protected:
  static constexpr const char* kInter = "/usr/share/fonts/opentype/inter/Inter-Regular.otf";

  void SetUp() override {
    rec_ = new vg::RecordingBackend;
    vg_ = nvgCreateWithBackend(rec_);
    ctx_.vg = vg_;
    nui::Platform p;
    p.loadFonts = [](NVGcontext* vg) {
      nui::FontSetup s;
      s.fontsLoaded = nvgCreateFont(vg, "sans", kInter) >= 0;
      nvgCreateFont(vg, "sans-bold", kInter);
      nvgCreateFont(vg, "sans-italic", kInter);
      return s;
    };
    p.rasterizeSymbol = [this](const std::string& name, int size, std::vector<unsigned char>& mask) {
      return rasterizeSymbol(name, size, mask);
    };
    nui::setPlatform(p);
    ctx_.loadFonts();
    ASSERT_TRUE(ctx_.fontsLoaded);
  }
  void TearDown() override {
    ctx_.images.clear(vg_);
    nui::setPlatform({});
    nvgDelete(vg_);
  }
  virtual bool rasterizeSymbol(const std::string&, int size, std::vector<unsigned char>& mask) {
    mask.assign(size_t(size * size), 255);
    return true;
  }

  vg::RecordingBackend* rec_ = nullptr;
  NVGcontext* vg_ = nullptr;
  nui::Ctx ctx_;
};

} // namespace pm::test
