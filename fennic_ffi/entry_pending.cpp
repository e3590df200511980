// SPDX-License-Identifier: GPL-3.0-or-later
// Temporary entry points that report failure while the decode side is being built.
#include "fennic_ffi/internal.h"

extern "C" {
int32_t fennic_is_supported(const char*) {
  return 0;
}
FennicImage* fennic_decode_path(const char*, uint32_t) {
  return nullptr;
}
FennicImage* fennic_decode_path_ex(const char*, const FennicDecodeOptions*, FennicHotPixelStats*) {
  return nullptr;
}
// The decode entry points here return only null, so there is no picture to release.
void fennic_free_image(FennicImage*) {}
int32_t fennic_camera_color(const char*, FennicCameraColor* out) {
  return 1;
}
FennicMosaic* fennic_mosaic_open(const char*, FennicMosaicInfo* info, int32_t* error) {
  // Both outputs are optional; a caller that passes info gets a zeroed record beside error code 1.
  if (info) *info = FennicMosaicInfo{};
  if (error) *error = 1;
  return nullptr;
}
const float* fennic_mosaic_pixels(const FennicMosaic* m) {
  // Borrowed from the handle's own samples, so the pointer ends with the handle.
  return m ? m->samples.data() : nullptr;
}
void fennic_mosaic_free(FennicMosaic* m) {
  delete m;
}
}
