// SPDX-License-Identifier: GPL-3.0-or-later
// The description text of an embedded ICC profile, read within the bounds of its tag element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vxlib::imageio {

// Largest embedded ICC profile accepted (64 MiB less one byte): far beyond any real profile,
// small enough to allocate.
inline constexpr size_t kMaxIccBytes = 67108863;

// Tag table entries looked at; real profiles hold a few dozen.
inline constexpr uint32_t kMaxIccTags = 256;

// The profile's "desc" text: ASCII of a textDescriptionType element, or the first record of a
// multiLocalizedUnicodeType element as UTF-8. Empty when the profile has none or the element does
// not hold what it claims.
std::string iccProfileDescription(std::string_view profile);

} // namespace vxlib::imageio
