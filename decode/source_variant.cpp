// SPDX-License-Identifier: GPL-3.0-or-later
// The source variant text of the render recipe, from the file's HDR kind.
#include "decode/source_variant.h"

#include "decode/hdr_kind.h"

namespace pm::decode {

std::optional<std::string> sourceVariantText(std::string_view path) {
  const char* variant = nullptr;
  switch (hdrKindOf(path)) {
  case kHdrKindHdr:
    variant = "hdr";
    break;
  case kHdrKindGainMap:
    variant = "gain";
    break;
  case kHdrKindWideGamut:
    variant = "wide";
    break;
  default:
    return std::nullopt;
  }
  return std::string("src=") + variant + "|s2";
}

} // namespace pm::decode
