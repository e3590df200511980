// SPDX-License-Identifier: GPL-3.0-or-later
// The shader warm-up frame: it draws every kind on an off-screen context without a GL error, and
// the context's own renderer draws as before afterwards.
#include "tests/stage/vg_scene.h"
#include "win/stage/vg/shader_warmup.h"

#include <epoxy/gl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

using ShaderWarmup = pm::test::VgGL;

TEST_F(ShaderWarmup, DrawsEveryKindAndLeavesTheContextToItsRenderer) {
  gl_->clear(0, 0, 0, 0);
  ASSERT_TRUE(vg::drawWarmupFrame(gl_->width(), gl_->height()));
  EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
  const std::vector<unsigned char> warm = gl_->readPixels();
  EXPECT_TRUE(std::any_of(warm.begin(), warm.end(), [](unsigned char c) { return c != 0; }))
      << "the warm-up drew nothing";

  gl_->clear(0, 0, 0, 0);
  nvgBeginFrame(vg_, float(gl_->width()), float(gl_->height()), 1);
  nvgBeginPath(vg_);
  nvgRect(vg_, 0, 0, float(gl_->width()), float(gl_->height()));
  nvgFillColor(vg_, nvgRGBA(255, 0, 0, 255));
  nvgFill(vg_);
  nvgEndFrame(vg_);
  const std::vector<unsigned char> px = gl_->readPixels();
  ASSERT_GE(px.size(), 4u);
  const size_t mid = (size_t(gl_->height() / 2) * gl_->width() + gl_->width() / 2) * 4;
  EXPECT_EQ(255, px[mid]);
  EXPECT_EQ(0, px[mid + 1]);
  EXPECT_EQ(255, px[mid + 3]);
}

} // namespace
