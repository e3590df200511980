// SPDX-License-Identifier: GPL-3.0-or-later
// The C interface's calls run in this process, with LibRaw here too: what the RAW helper does
// for the library's callers. The fuzz targets call these, so that a fault LibRaw has on their
// input shows as a finding of the target; nothing else in a program should.
#pragma once

#include "fennic_ffi/fennic_ffi.h"

namespace fennic::local {

// As fennic_mosaic_open and fennic_camera_color.
FennicMosaic* mosaicOpen(const char* path, FennicMosaicInfo* info, int32_t* error);
int32_t cameraColor(const char* path, FennicCameraColor* out);

} // namespace fennic::local
