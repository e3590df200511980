// SPDX-License-Identifier: GPL-3.0-or-later
// Placeholder DNG writer entry points: they report failure until the writer lands.
#include "fennic_ffi/fennic_ffi.h"

extern "C" int32_t fennic_mosaic_write_dng(FennicMosaic* mosaic, const float* samples, const char* out_path,
                                           const char* software, const char* enhanced_from) {
  return 1;
}

extern "C" int32_t fennic_linear_write_dng(const FennicLinearDngParams* params) {
  return 1;
}
