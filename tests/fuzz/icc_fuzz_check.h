// SPDX-License-Identifier: GPL-3.0-or-later
// The checks one fuzz input goes through, shared by the libFuzzer target and the fixed-seed
// mutation test: the ICC readers and the colour description must answer any bytes without
// reading past them, and what they answer must be consistent.
#pragma once

#include "foundation/imageio/icc_profile.h"
#include "raw/image_color.h"

#include <cstdlib>
#include <string>
#include <string_view>

namespace pm::raw::fuzz {

inline void requireIcc(bool condition) {
  if (!condition) std::abort();
}

inline void checkIcc(std::string_view data) {
  if (const auto description = pm::model::readIccDescription(data)) {
    requireIcc(!description->empty()); // cleaning stops after four passes, so no further invariant
  }
  for (const char* sig : {"desc", "cicp", "rXYZ", "gXYZ", "bXYZ", "wtpt"}) {
    const auto [offset, size] = pm::model::iccTagLocation(data, sig);
    requireIcc(uint64_t(offset) + size <= data.size());
    double x = 0, y = 0, z = 0;
    (void)pm::model::readIccXYZTag(data, sig, x, y, z);
  }
  pm::model::ImageMetadataRecord record;
  record.iccProfile = std::string(data);
  for (const char* model : {"", "Gray"}) {
    record.colorModel = model;
    const auto info = pm::model::describeImageColor(record, "");
    requireIcc(info.has_value() && !info->profileName);
    if (*model != '\0') requireIcc(!info->wideGamut);
  }
}

} // namespace pm::raw::fuzz
