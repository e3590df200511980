// SPDX-License-Identifier: GPL-3.0-or-later
// Building and applying the proxy colour model.
#include "raw/mgraw_proxy_colour.h"

#include "raw/fennic_binding.h"

#include <cmath>

namespace mgraw {

namespace mgraw_proxy_colour_detail {

// Six decimals, half away from zero, as the values a DNG writer would store.
double sixDecimals(double v) {
  // For example, 0.4123456 becomes 412345.6, rounds to 412346 and returns as 0.412346.
  return std::round(v * 1000000.0) / 1000000.0;
}

} // namespace mgraw_proxy_colour_detail

// Chooses matrices and neutral separately, so a model can pair the DNG's matrices with a white
// balance from another source. Falls through to the generic matrix, so at least one matrix is
// always present.
ProxyColorModel proxyColorModel(const std::string& path, const RawImage& image, bool useCallerCoefficients,
                                const std::array<float, 3>& callerCoefficients) {
  ProxyColorModel model;
  FennicCameraColor bridge{};
  // Asked even for a DNG, because its white balance may still be needed below.
  const bool bridgeOk = pm::raw::fennicCameraColor(path, bridge) == 0;
  const DngColorRecord& record = image.colour;
  const bool dng = image.format == kFormatDng;

  if (dng && hasColorMatrix(record)) {
    model.source = kProxyFromDng;
    // Slots are filled in order of presence: a record with only colorMatrix2 puts it in slot 0
    // with illuminant2, so matrixCount always covers the used slots.
    if (record.colorMatrix1) {
      model.illuminants[size_t(model.matrixCount)] = record.illuminant1;
      model.colorMatrices[size_t(model.matrixCount++)] = *record.colorMatrix1;
    }
    if (record.colorMatrix2) {
      model.illuminants[size_t(model.matrixCount)] = record.illuminant2;
      model.colorMatrices[size_t(model.matrixCount++)] = *record.colorMatrix2;
    }
  } else if (bridgeOk && bridge.count >= 1) {
    model.source = kProxyFromBridgeDatabase;
    // The model has room for two matrices; further ones are ignored.
    model.matrixCount = bridge.count > 2 ? 2 : bridge.count;
    for (int i = 0; i < model.matrixCount; ++i) {
      model.illuminants[size_t(i)] = bridge.illuminant[i];
      for (int k = 0; k < 9; ++k) model.colorMatrices[size_t(i)][size_t(k)] = bridge.matrix[i][k];
    }
  } else {
    model.source = kProxyGeneric;
    model.matrixCount = 1;
    model.illuminants[0] = 21; // D65
    model.colorMatrices[0] = genericColorMatrix();
  }

  Vec3 w = {1, 1, 1};
  if (image.whiteBalance)
    w = {(*image.whiteBalance)[0], (*image.whiteBalance)[1], (*image.whiteBalance)[2]};
  else if (useCallerCoefficients)
    w = {callerCoefficients[0], callerCoefficients[1], callerCoefficients[2]};
  else if (bridgeOk)
    w = {bridge.wb[0], bridge.wb[1], bridge.wb[2]};
  // One zero, negative or non-finite multiplier rejects all three, since each would otherwise
  // enter a division.
  bool usable = true;
  for (double c : w) usable = usable && c > 0 && std::isfinite(c);
  // A neutral is the inverse of the multipliers, scaled to green 1: {2, 1, 1.6} gives {0.5, 1,
  // 0.625}.
  model.asShotNeutral = usable ? Vec3{w[1] / w[0], 1, w[1] / w[2]} : Vec3{1, 1, 1};
  // A DNG's own neutral overrides whatever the multipliers gave.
  if (dng && record.asShotNeutral) model.asShotNeutral = *record.asShotNeutral;
  return model;
}

void applyProxyColorModel(const ProxyColorModel& model, DngColorRecord& record) {
  using mgraw_proxy_colour_detail::sixDecimals;
  // Starting from an empty record drops forward matrices, calibrations, analog balance and any
  // attached profile, so none of them can mix with the model's matrices.
  DngColorRecord fresh;
  for (int i = 0; i < 2 && i < model.matrixCount; ++i) {
    Matrix3 m = model.colorMatrices[size_t(i)];
    for (double& v : m) v = sixDecimals(v);
    (i == 0 ? fresh.illuminant1 : fresh.illuminant2) = model.illuminants[size_t(i)];
    (i == 0 ? fresh.colorMatrix1 : fresh.colorMatrix2) = m;
  }
  Vec3 n = model.asShotNeutral;
  for (double& v : n) v = sixDecimals(v);
  fresh.asShotNeutral = n;
  // Has to be read before the record is replaced below.
  fresh.baselineExposure = record.baselineExposure;
  record = std::move(fresh);
}

} // namespace mgraw
