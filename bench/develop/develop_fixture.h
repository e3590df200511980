// SPDX-License-Identifier: GPL-3.0-or-later
// The develop benchmarks' 24-megapixel DNG: 6000 × 4000 noisy photosites with a colour matrix, an
// as-shot neutral and a few bright patches, so the Debian RAW developers read it as we do.
#pragma once

#include <string>
#include <vector>

namespace pm::bench {

// The mkrawfixture command (in binDir) that writes it to `out`.
inline std::vector<std::string> developFixtureCommand(const std::string& binDir, const std::string& out) {
  return {binDir + "/mkrawfixture",
          "--out",
          out,
          "--size",
          "6000x4000",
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
          "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6",
          "--patch",
          "400,400,800,600,15000",
          "--patch",
          "2500,1500,600,900,9000",
          "--patch",
          "4200,2600,1200,700,1500",
          "--patch",
          "5200,300,500,500,16000"};
}

} // namespace pm::bench
