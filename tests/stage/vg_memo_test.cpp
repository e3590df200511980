// SPDX-License-Identifier: GPL-3.0-or-later
// The renderer core's memo of tessellated paths: a path drawn again reaches the back end exactly
// as a fresh tessellation would make it, and whatever the tessellation reads keeps paths apart.
#include "win/stage/vg/context.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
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

bool sameVertices(const std::vector<vg::Vertex>& a, const std::vector<vg::Vertex>& b) {
  return a.size() == b.size() &&
         (a.empty() || std::memcmp(a.data(), b.data(), a.size() * sizeof(vg::Vertex)) == 0);
}

// Bit for bit: the memo must hand over what the tessellation makes, not something close to it.
::testing::AssertionResult sameCalls(const std::vector<vg::RecordingBackend::Call>& a,
                                     const std::vector<vg::RecordingBackend::Call>& b) {
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " calls against " << b.size();
  for (size_t i = 0; i < a.size(); ++i) {
    const auto &x = a[i], &y = b[i];
    if (x.kind != y.kind || x.convex != y.convex || std::memcmp(x.bounds, y.bounds, sizeof x.bounds) != 0)
      return ::testing::AssertionFailure() << "call " << i << ": kind, convexity or bounds differ";
    if (x.paint.strokeWidth != y.paint.strokeWidth || x.paint.fringe != y.paint.fringe ||
        std::memcmp(&x.paint.paint, &y.paint.paint, sizeof x.paint.paint) != 0 ||
        std::memcmp(&x.paint.scissor, &y.paint.scissor, sizeof x.paint.scissor) != 0)
      return ::testing::AssertionFailure() << "call " << i << ": paint differs";
    if (x.paths.size() != y.paths.size())
      return ::testing::AssertionFailure() << "call " << i << ": path count";
    for (size_t k = 0; k < x.paths.size(); ++k)
      if (!sameVertices(x.paths[k].fill, y.paths[k].fill) ||
          !sameVertices(x.paths[k].fringe, y.paths[k].fringe))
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
    EXPECT_TRUE(sameCalls(warm.frame(c.draw, c.ratio), expected)) << c.name;
    EXPECT_TRUE(sameCalls(warm.frame(c.draw, c.ratio), expected)) << c.name << ", drawn again";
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

} // namespace
