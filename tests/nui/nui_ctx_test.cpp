// SPDX-License-Identifier: GPL-3.0-or-later
// The toolkit's context, image store, text measuring and fitting, against the recording back
// end (no GL): node rules, frame counting, eviction, symbol keys and the fitting tables.
#include "nui/ctx.h"
#include "nui/text_fit.h"
#include "tests/nui/recording_ctx.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

const std::string kEllipsis = "\xE2\x80\xA6";

class NuiCtx : public pm::test::RecordingCtxTest {
protected:
  // Counts the symbols asked for; "broken" cannot be drawn.
  bool rasterizeSymbol(const std::string& name, int size, std::vector<unsigned char>& mask) override {
    symbolCalls_++;
    if (name == "broken") return false;
    return RecordingCtxTest::rasterizeSymbol(name, size, mask);
  }
  void frame(const std::function<void()>& body = {}) {
    ctx_.beginFrame(vg_, 200, 100, 1, 0);
    if (body) body();
    std::vector<std::string> ev;
    ctx_.endFrame(ev);
  }
  int symbolCalls_ = 0;
};

TEST_F(NuiCtx, NodesGetTheirVisiblePartOfTheView) {
  ctx_.beginFrame(vg_, 200, 100, 1, 0);
  ctx_.addControlNode("a", "A", {250, 10, 20, 20}, nui::RoleButton, false, true); // right of the view
  ctx_.addControlNode("b", "B", {-10, 10, 20, 20}, nui::RoleButton, true, true);  // straddles the left edge
  nui::Node c;
  c.id = "c";
  c.rect = {10, 10, 20, 20};
  c.visibleRect = {12, 12, 5, 5};
  ctx_.addNode(c);
  ASSERT_EQ(3u, ctx_.nodes.size());
  EXPECT_EQ(0, ctx_.nodes[0].visibleRect.w);
  EXPECT_FLOAT_EQ(0, ctx_.nodes[1].visibleRect.x);
  EXPECT_FLOAT_EQ(10, ctx_.nodes[1].visibleRect.w);
  EXPECT_TRUE(ctx_.nodes[1].on);
  EXPECT_FLOAT_EQ(1, ctx_.nodes[1].maximum);
  EXPECT_FLOAT_EQ(12, ctx_.nodes[2].visibleRect.x); // an explicit one is kept
  uint64_t before = ctx_.images.frame;
  std::vector<std::string> ev;
  ctx_.endFrame(ev);
  ctx_.beginFrame(vg_, 200, 100, 1, 0);
  ctx_.beginFrame(vg_, 200, 100, 1, 0);
  EXPECT_TRUE(ctx_.nodes.empty());
  EXPECT_EQ(before + 2, ctx_.images.frame);
  EXPECT_STREQ("valueIndicator", nui::roleName(16));
}

TEST_F(NuiCtx, ImageStoreCountsEvictsAndNeverDropsWhatThisFrameDrew) {
  std::vector<unsigned char> px(100 * 100 * 8, 0);
  nui::ImageStore& s = ctx_.images;
  s.put(vg_, "a", px.data(), 100, 100, false);
  s.put(vg_, "a", px.data(), 100, 100, false);
  EXPECT_EQ(1u, s.entries.size());
  EXPECT_EQ(53333u, s.bytes);
  s.put(vg_, "h", px.data(), 100, 100, true);
  EXPECT_EQ(106666u, s.entries["h"].bytes);
  s.frame++;
  s.put(vg_, "b", px.data(), 100, 100, false);
  s.frame++;
  s.put(vg_, "c", px.data(), 100, 100, false);
  ASSERT_NE(nullptr, s.find("a")); // used in the current frame
  s.budget = 0;
  std::vector<std::string> out;
  s.evict(vg_, out);
  EXPECT_EQ((std::vector<std::string>{"h", "b"}), out); // oldest first, ties by name
  EXPECT_EQ(2u, s.entries.size());                      // "a" and "c" were touched in this frame
  EXPECT_EQ(nullptr, s.find("missing"));
  rec_->failTextures = true;
  s.put(vg_, "d", px.data(), 10, 10, false);
  EXPECT_EQ(nullptr, s.find("d")); // a failed texture leaves no entry
  rec_->failTextures = false;
  s.put(vg_, "sm|/a", px.data(), 4, 4, false);
  s.put(vg_, "sm|/b", px.data(), 4, 4, false);
  s.put(vg_, "sym|x", px.data(), 4, 4, false);
  std::vector<std::string> keys;
  s.keysWithPrefix("sm|", keys);
  EXPECT_EQ((std::vector<std::string>{"sm|/a", "sm|/b"}), keys);
}

TEST_F(NuiCtx, SymbolsAreKeyedByColourAndFailuresAreRemembered) {
  frame([&] {
    const nui::ImageStore::Entry* a = ctx_.symbolImage("star", nvgRGBA(255, 0, 0, 255), 12);
    const nui::ImageStore::Entry* b = ctx_.symbolImage("star", nvgRGBA(255, 0, 0, 128), 12);
    ASSERT_NE(nullptr, a);
    ASSERT_NE(nullptr, b);
    EXPECT_NE(a->image, b->image);
    EXPECT_EQ(nullptr, ctx_.symbolImage("broken", nvgRGBA(0, 0, 0, 255), 12));
    EXPECT_EQ(nullptr, ctx_.symbolImage("broken", nvgRGBA(0, 0, 0, 255), 12));
  });
  EXPECT_EQ(3, symbolCalls_); // the broken one was asked once
  EXPECT_TRUE(ctx_.images.entries.count("sym|star|255,0,0,128|12"));
}

TEST_F(NuiCtx, FitTextCutsOnCodePointsAndCaptionsCountBytes) {
  frame([&] {
    std::string s = "Fits";
    EXPECT_EQ(s, ctx_.fitText(s, 1000, 12));
    std::string a = "\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84\xC3\x84"; // ÄÄÄÄÄÄ
    float two = ctx_.textWidth("\xC3\x84\xC3\x84" + kEllipsis, 12);
    EXPECT_EQ("\xC3\x84\xC3\x84" + kEllipsis, ctx_.fitText(a, two + 0.01f, 12));
    EXPECT_EQ(kEllipsis, ctx_.fitText(a, 1, 12));
    std::string t = "\xC3\xA9x\xC3\xA9"; // éxé: three letters, five bytes
    float plain = ctx_.captionWidth(t) - 1.2f * 5;
    nvgTextLetterSpacing(vg_, 0);
    nvgFontFace(vg_, "sans-bold");
    nvgFontSize(vg_, 11);
    EXPECT_NEAR(nvgTextBounds(vg_, 0, 0, t.c_str(), nullptr, nullptr), plain, 1e-3);
  });
}

TEST_F(NuiCtx, TextFittingTables) {
  frame([&] {
    float wordW = ctx_.textWidth("abcd", 12);
    std::string two = "abcd efgh";
    // Holds "abcd", the space and one more letter but not the whole.
    float w = ctx_.textWidth("abcd e", 12) + 0.1f;
    EXPECT_EQ((std::vector<std::string>{"abcd", "efgh"}), nui::wrapText(ctx_, two, w, 12, false, 0, false));
    EXPECT_EQ((std::vector<std::string>{"a\nb"}), nui::wrapText(ctx_, "a\nb", 8, 12, false, 0, false));
    EXPECT_EQ((std::vector<std::string>{"", "x", ""}),
              nui::wrapText(ctx_, "\nx\n", 100, 12, false, 0, false));
    auto cut = nui::wrapText(ctx_, "abcdefgh", wordW + 0.1f, 12, false, 0, false);
    EXPECT_EQ((std::vector<std::string>{"abcd", "efgh"}), cut);
    auto five = nui::wrapText(ctx_, "aa bb cc dd ee", ctx_.textWidth("aa", 12) + 0.5f, 12, false, 2, false);
    ASSERT_EQ(2u, five.size());
    EXPECT_EQ(kEllipsis, five[1].substr(five[1].size() - 3));
    std::string path = "/home/someone/Pictures/2024/Holiday/IMG_1234.JPG";
    std::string start =
        nui::ellipsizeStart(ctx_, path, ctx_.textWidth("Holiday/IMG_1234.JPG", 12) + 12, 12, false, false);
    EXPECT_EQ(0u, start.find(kEllipsis));
    EXPECT_NE(std::string::npos, start.find("IMG_1234.JPG"));
    std::string mid =
        nui::ellipsizeMiddle(ctx_, "abcdefghijklmnopqrstuvwxyz", ctx_.textWidth("abcdef", 12), 12);
    size_t e = mid.find(kEllipsis);
    ASSERT_NE(std::string::npos, e);
    EXPECT_EQ(e, mid.size() - e - 3); // as many code points (here bytes) at each end
    for (const std::string& s : {std::string("fits"), path})
      if (ctx_.textWidth(s, 12) <= 1000) {
        EXPECT_EQ(s, nui::ellipsizeStart(ctx_, s, 1000, 12, false, false));
        EXPECT_EQ(s, nui::ellipsizeMiddle(ctx_, s, 1000, 12));
      }
    std::string accents = "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9";
    for (float width : {5.0f, 12.0f, 20.0f, 30.0f}) {
      for (const std::string& r :
           {nui::ellipsizeStart(ctx_, accents, width, 12, false, false),
            nui::ellipsizeMiddle(ctx_, accents, width, 12), ctx_.fitText(accents, width, 12)})
        EXPECT_TRUE(r.size() % 2 == 1 || r == accents) << r; // é pairs plus one three-byte ellipsis
    }
  });
}

TEST_F(NuiCtx, CjkTextWrapsPerCharacterThroughTheFallbackFont) {
  frame([&] {
    const std::string one = "\xE5\x86\x99";               // 写, not in the UI font: from the system fallback
    std::string line = one + one + one + one + one + one; // no spaces to break at
    float w1 = ctx_.textWidth(one, 12);
    ASSERT_GT(w1, 5.0f); // measured with a real glyph, not the missing-glyph box of the UI font
    auto lines = nui::wrapText(ctx_, line, w1 * 2.5f, 12, false, 0, false);
    ASSERT_EQ(3u, lines.size());
    for (const std::string& l : lines) EXPECT_EQ(one + one, l);
  });
}

TEST_F(NuiCtx, WithoutFontsTextIsNotDrawnButShapesAre) {
  ctx_.fontsLoaded = false;
  frame([&] {
    EXPECT_EQ(0, ctx_.textWidth("abc", 12));
    EXPECT_EQ("abc", ctx_.fitText("abc", 1, 12));
    ctx_.text(0, 0, "abc", nvgRGB(0, 0, 0), 12, 1);
    ctx_.button({0, 0, 80, 20}, "OK", false, false);
  });
  for (const auto& c : rec_->calls) EXPECT_NE(vg::RecordingBackend::Kind::Triangles, c.kind);
  EXPECT_FALSE(rec_->calls.empty());
}

TEST_F(NuiCtx, SliderFillsFromTheOrigin) {
  struct Case {
    float minimum, maximum, value, from, to;
  } cases[] = {{-100, 100, 30, 100, 100 + 0.3f * 94}, {0, 100, 30, 6, 6 + 0.3f * 188}};
  for (const Case& c : cases) {
    frame([&] { ctx_.slider({0, 0, 200, 20}, c.value, c.minimum, c.maximum, false, false); });
    ASSERT_EQ(3u, rec_->calls.size()); // track, fill, knob
    const float* b = rec_->calls[1].bounds;
    EXPECT_NEAR(c.from - 1, b[0] + 1, 0.6f); // the fill rect starts 1 before the origin (plus fringe)
    EXPECT_NEAR(c.to + 1, b[2] - 1, 0.6f);
  }
  EXPECT_EQ(5, nui::Ctx::sliderValueAt({0, 0, 100, 10}, -50, 5, 9));
  EXPECT_EQ(9, nui::Ctx::sliderValueAt({0, 0, 100, 10}, 500, 5, 9));
  EXPECT_EQ(5, nui::Ctx::sliderValueAt({0, 0, 10, 10}, 5, 5, 9));
}

TEST_F(NuiCtx, IconGeometryFollowsTheKindTable) {
  auto strokeExtent = [&](int kind, float size) {
    frame([&] { ctx_.icon(kind, 100, 50, size, nvgRGB(255, 255, 255)); });
    float b[4] = {1e9f, 1e9f, -1e9f, -1e9f};
    for (const auto& c : rec_->calls)
      for (const auto& p : c.paths)
        for (const vg::Vertex& v : p.fringe) {
          b[0] = std::min(b[0], v.x), b[1] = std::min(b[1], v.y);
          b[2] = std::max(b[2], v.x), b[3] = std::max(b[3], v.y);
        }
    return std::vector<float>{b[2] - b[0], b[3] - b[1], float(rec_->calls.size())};
  };
  // The chevron at size 7 spans 7 × 3.15; its stroke (1.3, round caps and joins) and the
  // one-pixel fringe add up to 1.3 + 1 on each axis (less where the small round caps are
  // tessellated with few points).
  std::vector<float> chevron = strokeExtent(nui::IconChevron, 7);
  EXPECT_GE(chevron[0], 7 + 1.3f);
  EXPECT_LE(chevron[0], 7 + 2.3f + 0.01f);
  EXPECT_GE(chevron[1], 3.15f + 1.0f);
  EXPECT_LE(chevron[1], 3.15f + 2.3f + 0.01f);
  EXPECT_EQ(0, strokeExtent(16, 7)[2]); // kinds outside 0..15 draw nothing
  EXPECT_EQ(0, strokeExtent(-1, 7)[2]);
  // Kinds 0 and 12 are the same squares at line widths 1.4 and 1.2.
  std::vector<float> grid = strokeExtent(nui::IconGrid, 20), thin = strokeExtent(nui::IconGridThin, 20);
  EXPECT_NEAR(grid[0] - 0.2f, thin[0], 0.02f);
}

TEST(HueDisc, SizesAndHues) {
  EXPECT_EQ(16, nui::hueDiscPixelSize(10, 1));
  EXPECT_EQ(1024, nui::hueDiscPixelSize(600, 2));
  EXPECT_EQ(100, nui::hueDiscPixelSize(50, 2));
  std::vector<unsigned char> px = nui::hueDiscPixels(64, 1, 1);
  auto at = [&](int x, int y) { return &px[size_t((y * 64 + x) * 4)]; };
  const unsigned char* top = at(32, 2);
  EXPECT_GT(top[0], 240);
  EXPECT_LT(top[1], 40);
  const unsigned char* right = at(61, 32); // 270 degrees: violet
  EXPECT_GT(right[2], 240);
  EXPECT_GT(right[0], 100);
  EXPECT_LT(right[1], 20);
  EXPECT_EQ(0, at(0, 0)[3]); // outside the disc
}

} // namespace
