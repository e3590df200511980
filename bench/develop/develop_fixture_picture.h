// SPDX-License-Identifier: GPL-3.0-or-later
// The develop benchmarks' DNG written and decoded by the bridge, as a RAW photo's source is.
#pragma once

#include "bench/bench_spawn.h"
#include "bench/develop/develop_fixture.h"
#include "develop/decoded_records.h"
#include "develop/develop_preparation.h"
#include "raw/fennic_binding.h"

#include <string>

namespace pm::bench {

// Writes the fixture to `dng` (the same picture at `width`) and decodes it with its baseline
// exposure applied; null when mkrawfixture or the bridge is missing.
inline develop::RasterRef decodedFixturePicture(const std::string& dng, int width = 6000) {
  if (spawn(developFixtureCommand(selfDir(), dng, width)) != 0 || !raw::fennicBridgeStatus()) return nullptr;
  FennicImage* record = raw::fennicDecodePath(dng, 0);
  if (!record) return nullptr;
  develop::JWApplyDNGBaselineExposure(record, dng);
  develop::RasterRef image = develop::JWImageFromFennicReleasing(record);
  raw::fennicFreeImage(record);
  return image;
}

} // namespace pm::bench
