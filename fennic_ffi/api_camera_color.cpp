// SPDX-License-Identifier: GPL-3.0-or-later
// C entry point of the camera colour query: matrices by illuminant, as-shot white balance.
#include "fennic_ffi/helper_client.h"
#include "fennic_ffi/internal.h"
#include "fennic_ffi/local_calls.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// Loads a RAW file at Describe depth and fills a fixed-size record with its names, DNG flag, white
// balance and up to two 3x3 matrices. The exported call loads through the helper and the local one
// in this process; both share one routine. Matrices are ranked by illuminant code: 17 first, then
// every code not listed, then 21, then 23.
int illuminantPriority(uint16_t code) {
  switch (code) {
  case 17:
    return 0;
  case 21:
    return 2;
  case 23:
    return 3;
  default:
    return 1;
  }
}

FennicCameraColor failureRecord() {
  FennicCameraColor r{};
  r.wb[0] = r.wb[1] = r.wb[2] = 1.0;
  return r;
}

int32_t cameraColor(const char* path, FennicCameraColor* out, bool inHelper) {
  if (out == nullptr) return 1;
  try {
    FennicCameraColor r = failureRecord();
    if (!fennic::validPath(path)) {
      *out = r;
      return 1;
    }
    const auto loaded = inHelper ? fennic::loadRawInHelper(path, fennic::LoadDepth::Describe)
                                 : fennic::loadRaw(path, fennic::LoadDepth::Describe);
    if (!loaded) {
      *out = r;
      return 1;
    }
    const fennic::RawImage& raw = loaded->raw;
    fennic::copyText64(r.make, raw.make);
    fennic::copyText64(r.model, raw.model);
    r.is_dng = raw.is_dng ? 1 : 0;
    // The three multipliers are taken together or not at all: with one NaN or zero among them the
    // record keeps 1, 1, 1.
    if (std::isfinite(raw.wb[0]) && raw.wb[0] > 0 && std::isfinite(raw.wb[1]) && raw.wb[1] > 0 &&
        std::isfinite(raw.wb[2]) && raw.wb[2] > 0)
      for (int i = 0; i < 3; ++i) r.wb[i] = raw.wb[i];
    std::vector<std::pair<uint16_t, const std::vector<float>*>> matrices;
    // The list points into loaded->raw, which must stay alive and unchanged until the copy below.
    for (const auto& [code, m] : raw.colour_matrices)
      if (m.size() == 9) matrices.emplace_back(code, &m);
    // Equal ranks keep their container order. Codes 20, 21 and 23 give slots 20 and 21, and 23 is
    // dropped.
    std::stable_sort(matrices.begin(), matrices.end(), [](const auto& a, const auto& b) {
      return illuminantPriority(a.first) < illuminantPriority(b.first);
    });
    r.count = int32_t(std::min<size_t>(matrices.size(), 2));
    for (int slot = 0; slot < r.count; ++slot) {
      r.illuminant[slot] = matrices[size_t(slot)].first;
      for (int i = 0; i < 9; ++i) r.matrix[slot][i] = double((*matrices[size_t(slot)].second)[size_t(i)]);
    }
    *out = r;
    return 0;
  } catch (...) {
    std::memset(out, 0, sizeof *out);
    return 1;
  }
}

} // namespace

int32_t fennic::local::cameraColor(const char* path, FennicCameraColor* out) {
  // The leading :: reaches the three-argument function above; the bare name would find this one
  // first.
  return ::cameraColor(path, out, false);
}

extern "C" FENNIC_API int32_t fennic_camera_color(const char* path, FennicCameraColor* out) {
  return cameraColor(path, out, true);
}
