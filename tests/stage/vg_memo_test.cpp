// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer core's memo of tessellated paths: a path drawn again reaches the back end exactly
// as a fresh tessellation would make it (moved by rounding alone when it is drawn under another
// translation), and whatever the tessellation reads keeps paths apart.
#include "tests/stage/vg_scene.h"
#include "win/stage/vg/context.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Draw = std::function<void(NVGcontext*)>;

struct Renderer {
  vg::RecordingBackend* rec = new vg::RecordingBackend; // owned by the context
  NVGcontext* vg = nvgCreateWithBackend(rec);
  ~Renderer() { nvgDelete(vg); }
  std::vector<vg::RecordingBackend::Call> frame(const Draw& draw, float ratio = 1) {
    nvgBeginFrame(vg, 300, 300, ratio);
    draw(vg);
    nvgEndFrame(vg);
    return rec->calls;
  }
};

// How far a kept path moved to another translation may lie from a fresh tessellation there, in
// view units: float rounding at coordinates of a few thousand, far below what a pixel shows.
constexpr float kRounding = 2e-3f;

bool near(float a, float b, float tolerance) {
  return tolerance == 0 ? std::memcmp(&a, &b, sizeof a) == 0 : std::fabs(a - b) <= tolerance;
}

bool sameVertices(const std::vector<vg::Vertex>& a, const std::vector<vg::Vertex>& b, float tolerance = 0) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!near(a[i].x, b[i].x, tolerance) || !near(a[i].y, b[i].y, tolerance) || !near(a[i].u, b[i].u, 0) ||
        !near(a[i].v, b[i].v, 0))
      return false;
  return true;
}

// Bit for bit unless a tolerance for the positions is given: the memo must hand over what the
// tessellation makes, not something close to it.
::testing::AssertionResult sameCalls(const std::vector<vg::RecordingBackend::Call>& a,
                                     const std::vector<vg::RecordingBackend::Call>& b, float tolerance = 0) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " calls against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    bool sameBounds = true;
    for (int k = 0; k < 4; ++k) sameBounds = sameBounds && near(x.bounds[k], y.bounds[k], tolerance);
    if (x.kind != y.kind || x.convex != y.convex || !sameBounds)
      return ::testing::AssertionFailure() << "call " << i << ": kind, convexity or bounds differ";
    if (x.paint.strokeWidth != y.paint.strokeWidth || x.paint.fringe != y.paint.fringe ||
        x.paint.offset[0] != y.paint.offset[0] || x.paint.offset[1] != y.paint.offset[1] ||
        std::memcmp(&x.paint.paint, &y.paint.paint, sizeof x.paint.paint) != 0 ||
        std::memcmp(&x.paint.scissor, &y.paint.scissor, sizeof x.paint.scissor) != 0)
      return ::testing::AssertionFailure() << "call " << i << ": paint differs";
    if (x.paths.size() != y.paths.size())
      return ::testing::AssertionFailure() << "call " << i << ": path count";
    for (size_t k = 0; k < x.paths.size(); ++k)
      if (!sameVertices(x.paths[k].fill, y.paths[k].fill, tolerance) ||
          !sameVertices(x.paths[k].fringe, y.paths[k].fringe, tolerance))
        return ::testing::AssertionFailure() << "call " << i << ", path " << k << ": vertices differ";
  }
  return ::testing::AssertionSuccess();
}

void star(NVGcontext* vg, float cx, float cy) {
  nvgBeginPath(vg);
  for (int i = 0; i < 10; i++) {
    const float r = (i % 2) ? 20.0f : 50.0f, a = float(i) * 3.14159265f / 5;
    if (i == 0)
      nvgMoveTo(vg, cx + std::cos(a) * r, cy + std::sin(a) * r);
    else
      nvgLineTo(vg, cx + std::cos(a) * r, cy + std::sin(a) * r);
  }
  nvgClosePath(vg);
}

// A panel's worth of paths: large circles filled twice and stroked, a concave fill, a rounded
// card, strokes with every join and cap, a path of two sub-paths, and a degenerate one.
void scene(NVGcontext* vg) {
  nvgBeginPath(vg);
  nvgCircle(vg, 80, 80, 56);
  nvgFillColor(vg, nvgRGBA(200, 10, 10, 255));
  nvgFill(vg);
  nvgFillColor(vg, nvgRGBA(0, 0, 0, 40));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1);
  nvgStroke(vg);
  star(vg, 200, 80);
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 10, 160, 180, 90, 9);
  nvgFill(vg);
  nvgStrokeWidth(vg, 0.5f); // thinner than a pixel
  nvgStroke(vg);
  const int joins[] = {NVG_MITER, NVG_ROUND, NVG_BEVEL};
  const int caps[] = {NVG_BUTT, NVG_ROUND, NVG_SQUARE};
  for (int i = 0; i < 3; ++i) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, 200, 150 + 40.0f * float(i));
    nvgLineTo(vg, 240, 170 + 40.0f * float(i));
    nvgBezierTo(vg, 260, 140, 280, 200, 290, 150 + 40.0f * float(i));
    nvgLineJoin(vg, joins[i]);
    nvgLineCap(vg, caps[i]);
    nvgStrokeWidth(vg, 4);
    nvgStroke(vg);
  }
  nvgBeginPath(vg);
  nvgRect(vg, 20, 260, 10, 10);
  nvgCircle(vg, 60, 265, 8);
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, 100, 260);
  nvgLineTo(vg, 100, 260); // nothing to draw
  nvgFill(vg);
  nvgStroke(vg);
}

TEST(VgMemo, PathsDrawnAgainReachTheBackEndAsAFreshTessellationMakesThem) {
  for (float ratio : {1.0f, 2.0f}) {
    Renderer fresh;
    const auto expected = fresh.frame(scene, ratio);
    ASSERT_GT(expected.size(), 8u);
    Renderer warm;
    // Frame 1 tessellates (the circle's second fill keeps its geometry at once), frame 2 keeps
    // the rest, and every call of the later frames (and both draws of the empty path) comes from
    // the memo.
    for (int frame = 0; frame < 12; ++frame) {
      const uint64_t hits = warm.vg->memo.hits;
      EXPECT_TRUE(sameCalls(warm.frame(scene, ratio), expected)) << "ratio " << ratio << ", frame " << frame;
      if (frame != 1) EXPECT_EQ(warm.vg->memo.hits - hits, frame == 0 ? 0u : expected.size() + 2) << frame;
    }
  }
}

TEST(VgMemo, WhateverTheTessellationReadsKeepsPathsApart) {
  // Each variant differs from the base path in one input of the tessellation.
  auto stroked = [](float x, float width, int join, int cap, float miter) {
    return [=](NVGcontext* vg) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, x, 40);
      nvgLineTo(vg, 120, 60);
      nvgLineTo(vg, 60, 90);
      nvgStrokeWidth(vg, width);
      nvgLineJoin(vg, join);
      nvgLineCap(vg, cap);
      nvgMiterLimit(vg, miter);
      nvgStroke(vg);
    };
  };
  struct Case {
    const char* name;
    Draw draw;
    float ratio;
  };
  const Draw base = stroked(20, 3, NVG_MITER, NVG_BUTT, 10);
  const std::vector<Case> cases = {
      {"moved a quarter point", stroked(20.25f, 3, NVG_MITER, NVG_BUTT, 10), 1},
      {"wider", stroked(20, 3.5f, NVG_MITER, NVG_BUTT, 10), 1},
      {"round joins", stroked(20, 3, NVG_ROUND, NVG_BUTT, 10), 1},
      {"square caps", stroked(20, 3, NVG_MITER, NVG_SQUARE, 10), 1},
      {"miter limit below the turn", stroked(20, 3, NVG_MITER, NVG_BUTT, 1.05f), 1},
      {"another pixel ratio", base, 2},
      {"translated", [&](NVGcontext* vg) { nvgTranslate(vg, 0, 5), base(vg); }, 1},
      {"filled instead",
       [](NVGcontext* vg) {
         nvgBeginPath(vg);
         nvgMoveTo(vg, 20, 40);
         nvgLineTo(vg, 120, 60);
         nvgLineTo(vg, 60, 90);
         nvgFill(vg);
       },
       1},
  };
  for (const Case& c : cases) {
    Renderer warm;
    for (int frame = 0; frame < 3; ++frame) warm.frame(base);
    const auto baseCalls = warm.rec->calls;
    Renderer fresh;
    const auto expected = fresh.frame(c.draw, c.ratio);
    EXPECT_FALSE(sameCalls(expected, baseCalls)) << c.name << " should change the geometry";
    // A translation alone finds the kept path and moves it, which may differ by rounding.
    const float tolerance = std::string(c.name) == "translated" ? kRounding : 0;
    EXPECT_TRUE(sameCalls(warm.frame(c.draw, c.ratio), expected, tolerance)) << c.name;
    EXPECT_TRUE(sameCalls(warm.frame(c.draw, c.ratio), expected, tolerance)) << c.name << ", drawn again";
  }
}

TEST(VgMemo, AKeptPathTakesThePaintAndClipOfItsNewDraw) {
  auto card = [](NVGcolor colour, float alpha, bool clipped) {
    return [=](NVGcontext* vg) {
      if (clipped) nvgScissor(vg, 0, 0, 50, 50);
      nvgGlobalAlpha(vg, alpha);
      nvgBeginPath(vg);
      nvgRoundedRect(vg, 10, 10, 100, 60, 12);
      nvgFillColor(vg, colour);
      nvgFill(vg);
      nvgStrokeColor(vg, colour);
      nvgStroke(vg);
    };
  };
  Renderer warm;
  for (int frame = 0; frame < 3; ++frame) warm.frame(card(nvgRGBA(255, 0, 0, 255), 1, false));
  const Draw changed = card(nvgRGBA(0, 0, 255, 128), 0.5f, true);
  Renderer fresh;
  EXPECT_TRUE(sameCalls(warm.frame(changed), fresh.frame(changed)));
}

// Paths forgotten while others were drawn come back as a fresh tessellation makes them, kept
// again from their second frame on.
TEST(VgMemo, PathsForgottenAndDrawnAgainAreMadeAfresh) {
  const Draw many = [](NVGcontext* vg) {
    for (int i = 0; i < 200; ++i) {
      nvgBeginPath(vg);
      nvgCircle(vg, float(i), 50, 20);
      nvgFill(vg);
    }
  };
  const Draw one = [](NVGcontext* vg) {
    nvgBeginPath(vg);
    nvgRoundedRect(vg, 10, 10, 80, 40, 6);
    nvgFill(vg);
  };
  Renderer fresh;
  const auto expected = fresh.frame(many);
  Renderer r;
  for (int frame = 0; frame < 3; ++frame) r.frame(many);
  for (int frame = 0; frame < 20; ++frame) r.frame(one);
  ASSERT_LE(r.vg->memo.entries.size(), 1u);
  for (int frame = 0; frame < 3; ++frame) {
    const uint64_t hits = r.vg->memo.hits;
    EXPECT_TRUE(sameCalls(r.frame(many), expected)) << frame;
    EXPECT_EQ(frame == 2 ? 200u : 0u, r.vg->memo.hits - hits) << frame;
  }
}

TEST(VgMemo, PathsNoLongerDrawnAreForgotten) {
  Renderer r;
  r.frame([](NVGcontext* vg) {
    for (int i = 0; i < 200; ++i) {
      nvgBeginPath(vg);
      nvgCircle(vg, float(i), 50, 20);
      nvgFill(vg);
    }
  });
  EXPECT_GE(r.vg->memo.entries.size(), 200u);
  const Draw one = [](NVGcontext* vg) {
    nvgBeginPath(vg);
    nvgCircle(vg, 10, 10, 20);
    nvgFill(vg);
  };
  for (int frame = 0; frame < 20; ++frame) r.frame(one);
  EXPECT_LE(r.vg->memo.entries.size(), 1u);

  // A plot of thousands of points is drawn right and never kept.
  const Draw plot = [](NVGcontext* vg) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, 0, 150);
    for (int i = 1; i < 3000; ++i) nvgLineTo(vg, float(i) * 0.1f, 150 + 40 * std::sin(float(i) * 0.05f));
    nvgStroke(vg);
  };
  Renderer fresh;
  const auto expected = fresh.frame(plot);
  for (int frame = 0; frame < 4; ++frame) EXPECT_TRUE(sameCalls(r.frame(plot), expected)) << frame;
  EXPECT_LE(r.vg->memo.entries.size(), 1u);
  EXPECT_LT(r.vg->memo.vertices, 1000u);
}

// The marks of a cell, in the cell's own coordinates: a concave star filled and stroked, a convex
// triangle, a round-capped stroke and a rounded card.
void marks(NVGcontext* vg) {
  star(vg, 60, 60);
  nvgFillColor(vg, nvgRGBA(255, 204, 0, 255));
  nvgFill(vg);
  nvgStrokeWidth(vg, 1.5f);
  nvgStrokeColor(vg, nvgRGBA(40, 40, 40, 255));
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, 10, 10);
  nvgLineTo(vg, 40, 10);
  nvgLineTo(vg, 40, 40);
  nvgClosePath(vg);
  nvgFill(vg);
  nvgBeginPath(vg);
  nvgMoveTo(vg, 5, 100);
  nvgLineTo(vg, 80, 115);
  nvgLineCap(vg, NVG_ROUND);
  nvgStrokeWidth(vg, 3);
  nvgStroke(vg);
  nvgBeginPath(vg);
  nvgRoundedRect(vg, 2, 2, 116, 116, 9);
  nvgStroke(vg);
}

// Where cells stand in the frames of a glide: fractional, far from the origin, and negative.
const float kPlaces[][2] = {
    {0, 0}, {0.37f, 1234.61f}, {1801.125f, 3.3f}, {-40.75f, 977.01f}, {3000.3f, 2000.7f}};

TEST(VgMemo, MarksDrawnUnderAnotherTranslationComeFromTheMemoWhereTheyAreDrawn) {
  for (float ratio : {1.0f, 2.0f}) {
    // Every place in one frame, as the cells of a grid: the marks are kept from their second
    // place on and then found again at every other one.
    const Draw everywhere = [](NVGcontext* vg) {
      for (const auto& p : kPlaces) {
        nvgSave(vg);
        nvgTranslate(vg, p[0], p[1]);
        marks(vg);
        nvgRestore(vg);
      }
    };
    Renderer warm;
    const auto first = warm.frame(everywhere, ratio);
    EXPECT_GT(warm.vg->memo.hits, 0u) << "the third place already finds the marks";
    for (int frame = 0; frame < 3; ++frame) {
      const uint64_t hits = warm.vg->memo.hits;
      const auto calls = warm.frame(everywhere, ratio);
      EXPECT_TRUE(sameCalls(calls, first, kRounding)) << "ratio " << ratio << ", frame " << frame;
      EXPECT_EQ(warm.vg->memo.hits - hits, calls.size()) << "every path from the memo, frame " << frame;
    }
    // Each place against the marks tessellated there afresh, in a renderer that never saw them.
    const auto calls = warm.rec->calls;
    const size_t perPlace = calls.size() / std::size(kPlaces);
    ASSERT_EQ(perPlace * std::size(kPlaces), calls.size());
    for (size_t i = 0; i < std::size(kPlaces); ++i) {
      Renderer fresh;
      const auto expected = fresh.frame(
          [&](NVGcontext* vg) {
            nvgTranslate(vg, kPlaces[i][0], kPlaces[i][1]);
            marks(vg);
          },
          ratio);
      const std::vector<vg::RecordingBackend::Call> here(calls.begin() + long(i * perPlace),
                                                         calls.begin() + long((i + 1) * perPlace));
      EXPECT_TRUE(sameCalls(here, expected, kRounding)) << "ratio " << ratio << ", place " << i;
      EXPECT_FALSE(i > 0 && sameCalls(here,
                                      std::vector<vg::RecordingBackend::Call>(calls.begin(),
                                                                              calls.begin() + long(perPlace)),
                                      kRounding))
          << "place " << i << " drawn where the first place is";
    }
  }
}

TEST(VgMemo, PathsUnderOtherTransformsOrATranslationChangedMidwayStayWhereTheyAreDrawn) {
  // Each draw against the same outline given in view coordinates with no transform at all.
  struct Case {
    const char* name;
    Draw draw;
    Draw reference;
  };
  const auto triangle = [](NVGcontext* vg, float ax, float ay, float bx, float by, float cx, float cy,
                           float width) {
    nvgBeginPath(vg);
    nvgMoveTo(vg, ax, ay);
    nvgLineTo(vg, bx, by);
    nvgLineTo(vg, cx, cy);
    nvgClosePath(vg);
    nvgFill(vg);
    nvgStrokeWidth(vg, width);
    nvgStroke(vg);
  };
  const std::vector<Case> cases = {
      {"translated between its points",
       [](NVGcontext* vg) {
         nvgTranslate(vg, 100.5f, 20.25f);
         nvgBeginPath(vg);
         nvgMoveTo(vg, 10, 10);
         nvgTranslate(vg, 7, 3);
         nvgLineTo(vg, 60, 40);
         nvgLineTo(vg, 10, 70);
         nvgClosePath(vg);
         nvgFill(vg);
         nvgStrokeWidth(vg, 2);
         nvgStroke(vg);
       },
       [&](NVGcontext* vg) { triangle(vg, 110.5f, 30.25f, 167.5f, 63.25f, 117.5f, 93.25f, 2); }},
      {"scaled",
       [&](NVGcontext* vg) {
         nvgTranslate(vg, 30, 40);
         nvgScale(vg, 2, 2);
         triangle(vg, 5, 5, 30, 20, 5, 50, 1);
       },
       [&](NVGcontext* vg) { triangle(vg, 40, 50, 90, 80, 40, 140, 2); }},
      {"rotated a quarter turn",
       [&](NVGcontext* vg) {
         nvgTranslate(vg, 200, 10);
         nvgRotate(vg, 3.14159265f / 2);
         triangle(vg, 0, 0, 40, 0, 0, 60, 2);
       },
       [&](NVGcontext* vg) { triangle(vg, 200, 10, 200, 50, 140, 10, 2); }},
  };
  for (const Case& c : cases) {
    Renderer fresh;
    const auto expected = fresh.frame(c.reference);
    Renderer warm;
    for (int frame = 0; frame < 4; ++frame)
      EXPECT_TRUE(sameCalls(warm.frame(c.draw), expected, kRounding)) << c.name << ", frame " << frame;
    EXPECT_GT(warm.vg->memo.hits, 0u) << c.name;
  }
}

// The GL back end moves a kept geometry as it copies it: marks found in the memo at many places
// draw the same pixels as marks tessellated at each place.
class VgMemoGL : public pm::test::VgGL {
protected:
  std::vector<unsigned char> draw(bool translated) {
    begin();
    for (int i = 0; i < 4; ++i) {
      const float x = 3.37f + 128 * float(i % 2), y = 0.61f + 128 * float(i / 2);
      nvgSave(vg_);
      if (translated) nvgTranslate(vg_, x, y);
      // Untranslated, the marks' points carry the place themselves: a path of its own each time.
      nvgBeginPath(vg_);
      for (int k = 0; k < 10; k++) {
        const float r = (k % 2) ? 18.0f : 45.0f, a = float(k) * 3.14159265f / 5;
        const float px = 60 + std::cos(a) * r, py = 60 + std::sin(a) * r;
        if (k == 0)
          nvgMoveTo(vg_, translated ? px : px + x, translated ? py : py + y);
        else
          nvgLineTo(vg_, translated ? px : px + x, translated ? py : py + y);
      }
      nvgClosePath(vg_);
      nvgFillColor(vg_, nvgRGBA(255, 150, 0, 255));
      nvgFill(vg_);
      nvgStrokeColor(vg_, nvgRGBA(20, 20, 120, 255));
      nvgStrokeWidth(vg_, 2);
      nvgStroke(vg_);
      nvgBeginPath(vg_);
      const float bx = translated ? 8 : 8 + x, by = translated ? 100 : 100 + y;
      nvgMoveTo(vg_, bx, by);
      nvgLineTo(vg_, bx + 20, by);
      nvgLineTo(vg_, bx + 20, by + 20);
      nvgClosePath(vg_);
      nvgFillColor(vg_, nvgRGBA(0, 140, 60, 255));
      nvgFill(vg_);
      nvgRestore(vg_);
    }
    return end();
  }
};

TEST_F(VgMemoGL, KeptMarksMovedToTheirPlacesDrawTheirPixels) {
  const std::vector<unsigned char> expected = draw(false);
  for (int frame = 0; frame < 3; ++frame) {
    const uint64_t hits = vg_->memo.hits;
    const std::vector<unsigned char> got = draw(true);
    ASSERT_EQ(expected.size(), got.size());
    // Rounding may turn an edge pixel's coverage by a level; a mark left at another place
    // differs by its whole colour.
    int worst = 0;
    for (size_t i = 0; i < got.size(); ++i) worst = std::max(worst, std::abs(int(got[i]) - int(expected[i])));
    EXPECT_LE(worst, 2) << "frame " << frame;
    if (frame > 0) EXPECT_GT(vg_->memo.hits - hits, 0u) << "frame " << frame << " found the marks kept";
  }
}

} // namespace
