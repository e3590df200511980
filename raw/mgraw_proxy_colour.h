// SPDX-License-Identifier: GPL-3.0-or-later
// A small colour model for a raw image from the best source at hand (the DNG's own matrices, the
// bridge library's camera database, or the engine's generic matrix) with the as-shot neutral,
// written into the image's DNG colour record. Safe on any thread.
#pragma once

#include "raw/mgraw_raw_image.h"

#include <array>
#include <cstdint>
#include <string>

namespace mgraw {

enum ProxyColourSource : int32_t {
  kProxyFromDng = 1,
  kProxyFromBridgeDatabase = 2,
  kProxyGeneric = 3,
};

struct ProxyColorModel {
  int32_t source = 0;
  int32_t matrixCount = 0;
  std::array<uint16_t, 2> illuminants = {0, 0};
  std::array<Matrix3, 2> colorMatrices = {}; // XYZ to camera
  Vec3 asShotNeutral = {1, 1, 1};
};

ProxyColorModel proxyColorModel(const std::string& path, const RawImage& image, bool useCallerCoefficients,
                                const std::array<float, 3>& callerCoefficients);
// Replaces record by a fresh one holding only the model (six decimals) and the old baseline exposure.
void applyProxyColorModel(const ProxyColorModel& model, DngColorRecord& record);

} // namespace mgraw
