// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR kind of a picture file: none, HDR (PQ or HLG transfer), an HDR gain map, wide gamut.
#pragma once

#include <cstdint>
#include <string_view>

namespace pm::decode {

inline constexpr int32_t kHdrKindNone = 0;
inline constexpr int32_t kHdrKindHdr = 1;
inline constexpr int32_t kHdrKindGainMap = 2;
inline constexpr int32_t kHdrKindWideGamut = 3;

// The file's HDR kind; 0 when its status cannot be read. Not yet classified: every file is 0
// (the first call logs "stand-in: pm::decode::hdrKindOf").
int32_t hdrKindOf(std::string_view path);

} // namespace pm::decode
