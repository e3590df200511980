// SPDX-License-Identifier: GPL-3.0-or-later
// Damage-driven frames: a frame drawn again only where it differs from the last gives the pixels
// of the same frame drawn whole, over a sequence of frames that move a slider, change a picture's
// pixels, change nothing, reorder overlapping draws and change the background.
#include "tests/stage/vg_scene.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

namespace pm::test {
namespace {

struct Step {
  const char* what;
  float sliderX;
  unsigned char shade; // the picture's grey
  bool swapped;        // the two overlapping translucent squares drawn the other way round
  float background;    // grey of the frame-start clear
  int damage;          // expected nvgLastFrameDamage: -1 whole, 0 nothing, 1 some boxes
};

// The frame-start callback, as the stage's: clears to the frame's background, inside the
// scissor when a damage-driven frame set one.
void clearTo(void* user) {
  const float g = *static_cast<const float*>(user);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  glClearColor(g, g, g, 1);
  glClear(GL_COLOR_BUFFER_BIT);
}

class VgDamage : public VgGL {
protected:
  void SetUp() override {
    VgGL::SetUp();
    if (IsSkipped()) return;
    const char* err = nullptr;
    whole_ = nvgCreateGL3(&err);
    ASSERT_NE(nullptr, whole_);
    for (NVGcontext* vg : {vg_, whole_}) {
      ASSERT_GE(nvgCreateFont(vg, "sf", kInterPath), 0);
      nvgSetFrameStartCallback(vg, clearTo, &background_);
    }
    nvgSetDamageTracking(vg_, true);
    picture_ = std::vector<unsigned char>(kPic * kPic * 4, 255);
    gl_->clear(0, 0, 0, 1); // depth and stencil known
  }
  void TearDown() override {
    if (whole_) nvgDelete(whole_);
    whole_ = nullptr;
    VgGL::TearDown();
  }

  void setPicture(NVGcontext* vg, int& image, unsigned char shade) {
    for (size_t i = 0; i < picture_.size(); i += 4) {
      const size_t px = i / 4;
      picture_[i] = shade, picture_[i + 1] = (unsigned char)((px % kPic) * 4), picture_[i + 2] = 90;
    }
    if (image == 0)
      image = nvgCreateImageRGBA(vg, kPic, kPic, 0, picture_.data());
    else if (shade != lastShade_[vg == whole_])
      nvgUpdateImage(vg, image, picture_.data());
    lastShade_[vg == whole_] = shade;
  }

  void drawScene(NVGcontext* vg, int& image, const Step& s) {
    setPicture(vg, image, s.shade);
    nvgBeginFrame(vg, float(kW), float(kH), 1.0f);
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 8, 8, 140, 140, 10);
    nvgFillColor(vg, nvgRGB(40, 44, 52));
    nvgFill(vg);
    nvgBeginPath(vg);
    nvgRect(vg, 18, 18, 120, 120);
    nvgFillPaint(vg, nvgImagePattern(vg, 18, 18, 120, 120, 0, image, 1));
    nvgFill(vg);
    // A concave star (stencil, then cover).
    nvgBeginPath(vg);
    for (int i = 0; i < 10; i++) {
      const float r = i % 2 ? 16.f : 40.f, a = float(i) * 3.14159265f / 5;
      const float x = 205 + r * std::sin(a), y = 55 - r * std::cos(a);
      i ? nvgLineTo(vg, x, y) : nvgMoveTo(vg, x, y);
    }
    nvgClosePath(vg);
    nvgFillColor(vg, nvgRGB(230, 180, 40));
    nvgFill(vg);
    // Two translucent squares over each other.
    const NVGcolor first = nvgRGBA(200, 40, 40, 150), second = nvgRGBA(40, 80, 220, 150);
    for (int k = 0; k < 2; k++) {
      const bool red = (k == 0) != s.swapped;
      nvgBeginPath(vg);
      nvgRect(vg, red ? 150.f : 172.f, red ? 110.f : 132.f, 50, 50);
      nvgFillColor(vg, red ? first : second);
      nvgFill(vg);
    }
    // The slider: a stroked track, its knob, and its value.
    nvgBeginPath(vg);
    nvgMoveTo(vg, 20, 220);
    nvgLineTo(vg, 236, 220);
    nvgStrokeColor(vg, nvgRGB(120, 120, 130));
    nvgStrokeWidth(vg, 3);
    nvgStroke(vg);
    nvgBeginPath(vg);
    nvgCircle(vg, s.sliderX, 220, 7);
    nvgFillColor(vg, nvgRGB(250, 250, 250));
    nvgFill(vg);
    char label[32];
    std::snprintf(label, sizeof label, "Exposure %+.2f", double(s.sliderX - 128) / 50);
    nvgFontFace(vg, "sf");
    nvgFontSize(vg, 14);
    nvgFillColor(vg, nvgRGB(220, 220, 220));
    nvgText(vg, 20, 200, label, nullptr);
    nvgEndFrame(vg);
  }

  static constexpr int kPic = 32;
  NVGcontext* whole_ = nullptr;
  int trackedImage_ = 0, wholeImage_ = 0;
  unsigned char lastShade_[2] = {0, 0};
  std::vector<unsigned char> picture_;
  float background_ = 0.1f;
};

TEST_F(VgDamage, PartialFramesGiveThePixelsOfWholeFrames) {
  const Step steps[] = {
      {"first frame", 40, 10, false, 0.1f, -1},
      {"slider moved", 120, 10, false, 0.1f, 1},
      {"picture changed", 120, 200, false, 0.1f, 1},
      {"nothing changed", 120, 200, false, 0.1f, 0},
      {"overlapping draws reordered", 120, 200, true, 0.1f, -1},
      {"slider and picture", 200, 90, true, 0.1f, 1},
      {"background changed", 200, 90, true, 0.3f, -1},
      {"slider back", 60, 90, true, 0.3f, 1},
  };
  float lastBackground = -1;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.what);
    background_ = s.background;
    if (s.background != lastBackground) nvgSetFrameKey(vg_, uint64_t(s.background * 1000));
    lastBackground = s.background;
    drawScene(vg_, trackedImage_, s);
    int boxes[16];
    const int n = nvgLastFrameDamage(vg_, boxes, 4);
    const std::vector<unsigned char> partial = gl_->readPixels();
    if (s.damage < 1)
      EXPECT_EQ(s.damage, n);
    else
      EXPECT_GE(n, 1);
    for (int i = 0; i < std::min(n, 4); i++) {
      EXPECT_GE(boxes[i * 4], 0);
      EXPECT_GE(boxes[i * 4 + 1], 0);
      EXPECT_LE(boxes[i * 4] + boxes[i * 4 + 2], kW);
      EXPECT_LE(boxes[i * 4 + 1] + boxes[i * 4 + 3], kH);
    }
    // The same frame drawn whole into the same framebuffer by a renderer that tracks nothing;
    // when they agree, the next tracked frame builds on the same pixels.
    drawScene(whole_, wholeImage_, s);
    EXPECT_EQ(-1, nvgLastFrameDamage(whole_, nullptr, 0));
    const std::vector<unsigned char> whole = gl_->readPixels();
    ASSERT_EQ(whole.size(), partial.size());
    size_t differing = 0, first = whole.size();
    for (size_t i = 0; i < whole.size(); i++)
      if (whole[i] != partial[i]) differing++, first = std::min(first, i);
    EXPECT_EQ(0u, differing) << "first at pixel " << (first / 4) % kW << "," << (first / 4) / kW;
  }
}

} // namespace
} // namespace pm::test
