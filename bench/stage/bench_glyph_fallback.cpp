// SPDX-License-Identifier: GPL-3.0-or-later
// The system glyph fallback's sharing between contexts: the first frame of 200 distinct CJK
// characters (none of them in the stage's font files) on a second context, after a first context
// drew them and so had fontconfig find their faces, against that first context's own first frame
// of the same text. Both through the renderer's core on the recording back end (the CPU cost:
// shaping, the lookups, rasterising into the glyph atlas), each context with the stage's fonts.
// One run of each; goal: a ratio of at most 1.2.
#include "foundation/text.h"
#include "win/stage/fonts/stage_fonts.h"
#include "win/stage/vg/recording_backend.h"
#include "win/stage/vg/system_fonts.h"
#include "win/stage/vg/vg.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>

#include "bench/bench_goal.h"

namespace {

using Clock = std::chrono::steady_clock;

// Ten lines of twenty characters, spread over the unified ideographs.
std::string lineOf(int line) {
  std::string text;
  for (int i = 0; i < 20; ++i) pm::text::appendUtf8(text, 0x4E00 + uint32_t(line * 20 + i) * 37);
  return text;
}

// One frame of the 200 characters on a fresh context with the stage's fonts; its milliseconds.
double firstFrame() {
  auto* backend = new vg::RecordingBackend; // owned by the context
  NVGcontext* vg = nvgCreateWithBackend(backend);
  if (!vg || !pm::stage::loadStageFonts(vg).fontsLoaded) return -1;
  const Clock::time_point start = Clock::now();
  nvgBeginFrame(vg, 800, 400, 1);
  nvgFontFace(vg, "sans");
  nvgFontSize(vg, 20);
  nvgFillColor(vg, nvgRGBA(230, 230, 230, 255));
  for (int line = 0; line < 10; ++line) nvgText(vg, 10, 30 + line * 32, lineOf(line).c_str(), nullptr);
  nvgEndFrame(vg);
  const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
  nvgDelete(vg);
  return ms;
}

} // namespace

int main() {
  if (!vg::systemfonts::start()) {
    std::fprintf(stderr, "bench_glyph_fallback: fontconfig did not start\n");
    return 1;
  }
  const uint64_t before = vg::systemfonts::detail::lookupCount();
  const double first = firstFrame();
  const uint64_t afterFirst = vg::systemfonts::detail::lookupCount();
  const double second = firstFrame();
  const uint64_t afterSecond = vg::systemfonts::detail::lookupCount();
  if (first <= 0 || second <= 0) {
    std::fprintf(stderr, "bench_glyph_fallback: a frame did not draw (first %.1f ms, second %.1f ms)\n",
                 first, second);
    return 1;
  }
  std::printf("200 CJK characters, first frame: first context %.1f ms (%llu lookups), second context %.1f ms "
              "(%llu lookups)\n",
              first, static_cast<unsigned long long>(afterFirst - before), second,
              static_cast<unsigned long long>(afterSecond - afterFirst));
  pm::bench::goalAtMost("glyph fallback, second / first context", second / first, 1.2);
  return 0;
}
