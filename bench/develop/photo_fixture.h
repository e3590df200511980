// SPDX-License-Identifier: GPL-3.0-or-later
// A 24-megapixel DNG with the look of a photograph rather than flat patches: an ImageMagick
// plasma fractal (every hue, soft gradients and fine texture) enlarged to 6000 × 4000 and taken
// as the sensor's light by mkrawfixture --picture, with the develop fixture's colour matrix,
// as-shot neutral and sensor noise, so that HSL, vibrance, clarity and the noise reduction have
// something to work on and the Debian RAW developers read it as we do.
#pragma once

#include "bench/bench_spawn.h"

#include <filesystem>
#include <string>

namespace pm::bench {

// Writes the DNG to `out` (its PPM source beside it is removed again); false when a tool failed.
inline bool makePhotoFixture(const std::string& binDir, const std::string& out) {
  const std::string ppm = out + ".ppm";
  const bool ok = spawn({"convert", "-seed", "11", "-size", "1500x1000", "plasma:fractal", "-blur", "0x1",
                         "-resize", "6000x4000!", "-depth", "16", ppm}) == 0 &&
                  spawn({binDir + "/mkrawfixture", "--out", out, "--size", "6000x4000", "--black", "512",
                         "--white", "16383", "--picture", ppm, "--noise", "40", "--neutral", "0.5,1,0.7",
                         "--matrix", "0.9,-0.2,-0.1,-0.3,1.2,0.1,-0.05,0.2,0.6"}) == 0;
  std::error_code ec;
  std::filesystem::remove(ppm, ec);
  return ok;
}

} // namespace pm::bench
