// SPDX-License-Identifier: GPL-3.0-or-later
// The develop benchmarks' 24-megapixel DNG: 6000 × 4000 noisy photosites with a colour matrix, an
// as-shot neutral and a few bright patches, so the Debian RAW developers read it as we do.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::bench {

// The mkrawfixture command (in binDir) that writes it to `out`; with a smaller width the same
// picture at that size (height and patches scaled alike).
inline std::vector<std::string> developFixtureCommand(const std::string& binDir, const std::string& out,
                                                      int width = 6000) {
  auto scaled = [width](int v) { return std::to_string(int64_t(v) * width / 6000); };
  struct Patch {
    int x, y, w, h, level;
  };
  constexpr Patch kPatches[] = {{400, 400, 800, 600, 15000},
                                {2500, 1500, 600, 900, 9000},
                                {4200, 2600, 1200, 700, 1500},
                                {5200, 300, 500, 500, 16000}};
  std::vector<std::string> args = {binDir + "/mkrawfixture",
                                   "--out",
                                   out,
                                   "--size",
                                   scaled(6000) + "x" + scaled(4000),
                                   "--black",
                                   "512",
                                   "--white",
                                   "16383",
                                   "--fill",
                                   "2000,4000,3000",
                                   "--noise",
                                   "40",
                                   "--neutral",
                                   "0.5,1,0.7",
                                   "--matrix",
                                   "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"};
  for (const Patch& p : kPatches) {
    args.push_back("--patch");
    args.push_back(scaled(p.x) + "," + scaled(p.y) + "," + scaled(p.w) + "," + scaled(p.h) + "," +
                   std::to_string(p.level));
  }
  return args;
}

} // namespace pm::bench
