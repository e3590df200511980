// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the gain-map metadata readers: the input is walked as a JPEG header (segments,
// MPF list, maker note, XMP and ISO 21496-1 payloads) and read whole as an EXIF block and an ISO
// payload. A refusal is fine; a crash, a sanitizer report or an impossible result is a fault.
#include "decode/gain_map_info.h"

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace gain_map_fuzz_detail {

void checkInfo(const pm::decode::GainMapInfo& info) {
  if (std::isnan(info.hdrCapacity)) std::abort();
}

} // namespace gain_map_fuzz_detail

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const pm::decode::JpegSegments segments = pm::decode::scanJpegSegments(data, size);
  if (segments.exif.size() + segments.mpf.size() + segments.xmp.size() + segments.iso21496.size() > size)
    std::abort();
  if (!segments.mpf.empty() && segments.mpfOffset + segments.mpf.size() > size) std::abort();
  for (const auto& [offset, length] : pm::decode::listMpfImages(segments))
    if (length == 0 || offset < segments.mpfOffset) std::abort();

  pm::decode::GainMapInfo info;
  if (pm::decode::parseHdrgmXmp(segments.xmp, info)) gain_map_fuzz_detail::checkInfo(info);
  if (pm::decode::parseAppleGainMapXmp(segments.xmp, segments.exif, info))
    gain_map_fuzz_detail::checkInfo(info);
  if (pm::decode::parseIso21496Metadata(segments.iso21496, info)) gain_map_fuzz_detail::checkInfo(info);

  const std::vector<uint8_t> whole(data, data + size);
  double headroom = 0;
  if (pm::decode::appleHeadroomFromMakerNote(whole, headroom) && !(headroom > 1 && std::isfinite(headroom)))
    std::abort();
  pm::decode::GainMapInfo iso;
  if (pm::decode::parseIso21496Metadata(std::string(reinterpret_cast<const char*>(data), size), iso))
    gain_map_fuzz_detail::checkInfo(iso);
  return 0;
}
