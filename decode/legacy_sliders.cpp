// SPDX-License-Identifier: GPL-3.0-or-later
// Legacy develop sliders of older sidecars (still to come: nothing is put at rest).
#include "decode/legacy_sliders.h"

#include "foundation/log.h"

#include <atomic>

namespace pm::decode {

int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap) {
  if (sidecarText.empty() || developMap.empty()) return 0;
  static std::atomic<bool> announced{false};
  if (!announced.exchange(true)) pm::log::write("develop", "stand-in: pm::decode::restLegacySliders");
  return 0;
}

} // namespace pm::decode
