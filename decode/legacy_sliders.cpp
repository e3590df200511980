// SPDX-License-Identifier: GPL-3.0-or-later
// Legacy develop sliders of older sidecars: at rest when the sidecar lacks their current twin.
#include "decode/legacy_sliders.h"

#include "decode/develop_slots.h"
#include "decode/xmp_text_scan.h"
#include "foundation/log.h"
#include "xmp/namespaces.h"

#include <charconv>
#include <cmath>
#include <string>

namespace pm::decode {

namespace legacy_sliders_detail {

// A field holds a finite number when its value parses as one from its first character (trailing
// text is allowed, as the develop's own reader allows it).
bool holdsFiniteNumber(std::string_view text, const std::vector<XmpTag>& tags, std::string_view field) {
  // The text must be the very one the tags were scanned from, since the range found is used to cut
  // the value out of it.
  const XmpValueRange range = findXmpProperty(text, tags, pm::xmp::ns::kDevelopSettings, field);
  // An end at or before the start is turned away here, because the subtraction below would wrap to
  // a huge length.
  if (!range.found || range.end <= range.start) return false;
  std::string_view value = text.substr(range.start, range.end - range.start);
  // std::from_chars rejects a leading plus sign, so one is skipped: "+0.50" is read as 0.5.
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  double number = 0;
  const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), number);
  // "1.5 EV" passes as 1.5, while " 1.5" fails because from_chars skips no white space. The finite
  // test is needed because from_chars also accepts "inf" and "nan".
  return ec == std::errc() && end != value.data() && std::isfinite(number);
}

bool isNumber(const ns::Any& value) {
  return value.kind == ns::Any::Kind::Int || value.kind == ns::Any::Kind::UInt ||
         value.kind == ns::Any::Kind::Double;
}

} // namespace legacy_sliders_detail

// Both empty cases return before the scan, so its cost is paid only when there is something to
// change.
int32_t restLegacySliders(std::string_view sidecarText, ns::Dict& developMap) {
  if (sidecarText.empty() || developMap.empty()) return 0;
  return restLegacySliders(pm::xmp::scanXmpText(sidecarText), developMap);
}

// Walks the slot table rather than the map, so setting a key cannot disturb the loop.
int32_t restLegacySliders(const pm::xmp::XmpScan& scan, ns::Dict& developMap) {
  namespace lsd = legacy_sliders_detail;
  const std::string_view sidecarText = scan.text;
  if (sidecarText.empty() || developMap.empty()) return 0;
  const std::vector<XmpTag>& tags = scan.tags;
  int32_t count = 0;
  for (const pm::editor::DevelopSlot& row : pm::editor::developSlots()) {
    if (row.altName.empty()) continue;
    // The current field wins: when it holds a number the slot is left alone, whatever the older
    // field says.
    if (lsd::holdsFiniteNumber(sidecarText, tags, row.fieldName)) continue;
    if (!lsd::holdsFiniteNumber(sidecarText, tags, row.altName)) continue;
    const std::string key = "cr.adj." + std::to_string(row.slot);
    const ns::Any* value = developMap.find(key);
    if (!value || !lsd::isNumber(*value)) continue;
    // A value already at its default is neither rewritten nor counted. The tolerance absorbs
    // rounding from arithmetic on the stored number.
    if (std::fabs(value->doubleValue() - row.defaultValue) < 1e-9) continue;
    developMap.set(key, row.defaultValue);
    ++count;
  }
  if (count > 0)
    pm::log::write("develop",
                   "PV2003: " + std::to_string(count) +
                       " legacy slider(s) of the sidecar are not developed (no ...2012 twin): at rest, as on "
                       "the Mac");
  return count;
}

} // namespace pm::decode
