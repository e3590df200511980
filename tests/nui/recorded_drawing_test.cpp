// SPDX-License-Identifier: GPL-3.0-or-later
// Recorded drawings: drawn again under the same key they reach the back end as drawing did, add
// the same nodes and keep their textures in use; any other key, a lost texture or a drawing that
// animates is drawn afresh.
#include "nui/recorded_drawing.h"
#include "tests/nui/recording_ctx.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace recorded_drawing_test {

class RecordedDrawing : public pm::test::RecordingCtxTest {
protected:
  // One frame drawing the panel through the recording under the key; answers whether it was
  // drawn again, and counts the panel's own runs.
  bool frame(const std::string& key, float width = 300) {
    ctx_.beginFrame(vg_, width, 200, 1, 0);
    nui::DrawingKey k;
    k.add(std::string_view(key));
    const bool again = drawing_.draw(ctx_, k, [&] { panel(); });
    std::vector<std::string> evicted;
    ctx_.endFrame(evicted);
    return again;
  }
  void panel() {
    ++runs_;
    ctx_.fillRoundedRect({10, 10, 120, 60}, 8, nvgRGBA(30, 32, 37, 246));
    ctx_.text(20, 30, "Presets", nvgRGB(218, 221, 226), 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    if (const nui::ImageStore::Entry* icon = ctx_.symbolImage("ellipsis.circle", nvgRGB(146, 151, 160), 20))
      ctx_.drawImage(icon, {100, 20, 20, 20}, 1);
    ctx_.addControlNode("ofx.presets", "Presets", {10, 10, 120, 60}, nui::RoleButton, false, true);
    if (animate_) ctx_.animating = true;
  }
  nui::RecordedDrawing drawing_;
  int runs_ = 0;
  bool animate_ = false;
};

TEST_F(RecordedDrawing, TheSameKeyDrawsAgainWithItsNodesAndTextures) {
  EXPECT_FALSE(frame("a"));
  const auto first = rec_->calls;
  const auto nodes = ctx_.nodes;
  ASSERT_GE(first.size(), 3u);
  ASSERT_EQ(nodes.size(), 1u);
  // A store with no room left keeps only what this frame drew.
  ctx_.images.budget = 0;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(frame("a")) << i;
    EXPECT_EQ(runs_, 1) << "the panel is not run again";
    ASSERT_EQ(rec_->calls.size(), first.size());
    for (size_t c = 0; c < first.size(); ++c) {
      EXPECT_EQ(rec_->calls[c].kind, first[c].kind);
      EXPECT_EQ(rec_->calls[c].paint.paint.image, first[c].paint.paint.image);
      EXPECT_EQ(rec_->calls[c].triangles.size(), first[c].triangles.size());
    }
    ASSERT_EQ(ctx_.nodes.size(), 1u);
    EXPECT_EQ(ctx_.nodes[0].id, "ofx.presets");
    EXPECT_EQ(ctx_.nodes[0].visibleRect.w, nodes[0].visibleRect.w);
    EXPECT_EQ(ctx_.images.entries.size(), 1u) << "the symbol drawn again is kept in use";
  }
}

TEST_F(RecordedDrawing, AnotherKeyOrViewDrawsAfresh) {
  frame("a");
  EXPECT_FALSE(frame("b"));
  EXPECT_EQ(runs_, 2);
  EXPECT_TRUE(frame("b"));
  EXPECT_FALSE(frame("b", 320)) << "the view's size is part of the key";
  EXPECT_EQ(runs_, 3);
  drawing_.clear();
  EXPECT_FALSE(frame("b", 320));
  EXPECT_EQ(runs_, 4);
}

TEST_F(RecordedDrawing, ALostTextureOrAnAnimationDrawsAfresh) {
  frame("a");
  ctx_.images.clear(vg_); // the symbol's texture is gone
  EXPECT_FALSE(frame("a"));
  EXPECT_EQ(runs_, 2);
  EXPECT_EQ(ctx_.images.entries.size(), 1u) << "made again by the fresh drawing";
  EXPECT_TRUE(frame("a"));
  animate_ = true;
  drawing_.clear();
  EXPECT_FALSE(frame("a"));
  EXPECT_TRUE(ctx_.animating);
  EXPECT_FALSE(frame("a")) << "a moving drawing is never drawn again";
  EXPECT_EQ(runs_, 4);
}

} // namespace recorded_drawing_test
