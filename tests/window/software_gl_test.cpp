// SPDX-License-Identifier: GPL-3.0-or-later
// The software rasterizer's thread count the program asks for.
#include "win/window/software_gl.h"

#include <gtest/gtest.h>

namespace {

struct Case {
  const char* current; // LP_NUM_THREADS now, null when unset
  unsigned processors;
  std::optional<std::string> wanted;
};

TEST(SoftwareGl, TheRasterizerGetsEightThreadsUnlessTheUserChose) {
  const Case cases[] = {
      {nullptr, 15, "8"},      {nullptr, 8, "8"},          {nullptr, 4, "4"},      {nullptr, 2, "2"},
      {nullptr, 1, "1"},       {nullptr, 0, std::nullopt}, // unknown processors: the renderer's own choice
      {"0", 13, std::nullopt}, {"16", 13, std::nullopt},   {"", 13, std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.wanted, pm::window::softwareRasterizerThreads(c.current, c.processors))
        << (c.current ? c.current : "unset") << " on " << c.processors;
}

TEST(SoftwareGl, TheToolkitMapsItsWidgetsPartUnlessTheUserChose) {
  EXPECT_EQ(pm::window::toolkitGlFlags(nullptr), std::optional<std::string>("software-draw-surface"));
  for (const char* set : {"", "disable", "software-draw-gl"})
    EXPECT_EQ(pm::window::toolkitGlFlags(set), std::nullopt) << "'" << set << "'";
}

} // namespace
