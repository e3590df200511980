// SPDX-License-Identifier: GPL-3.0-or-later
// The HDR kind of a picture file (classification still to come: every file is ordinary).
#include "decode/hdr_kind.h"

#include "foundation/log.h"

#include <atomic>

namespace pm::decode {

int32_t hdrKindOf(std::string_view) {
  static std::atomic<bool> announced{false};
  if (!announced.exchange(true)) pm::log::write("develop", "stand-in: pm::decode::hdrKindOf");
  return kHdrKindNone;
}

} // namespace pm::decode
