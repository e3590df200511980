// SPDX-License-Identifier: GPL-3.0-or-later
// The develop badges of a photo's sidecar.
#include "browser/viewer/grid_probes.h"

#include "cache/develop_state.h"
#include "xmp/develop_fields_writer.h"
#include "xmp/xmp_metadata.h"

#include <cmath>

namespace pm::browser {

namespace grid_badges_detail {

// Condenses a photo's XMP into a bit mask that says which kinds of edit it carries. The small
// helpers settle how absent values count, and developBadges applies them to the orientation and
// then to the camera raw settings, setting one bit per kind. It keeps no state and reads no files,
// so the result depends only on the metadata passed in.
bool hasText(const std::optional<std::string>& t) {
  return t && !t->empty();
}
// For switches that belong to a stored value: a LUT or plug-in without an explicit switch counts
// as on. isOn is the strict counterpart, where absent means off.
bool onOrAbsent(const std::optional<bool>& f) {
  return !f || *f;
}
bool isOn(const std::optional<bool>& f) {
  return f && *f;
}
bool asciiEqualsIgnoringCase(const std::string& a, const char* b) {
  size_t i = 0;
  for (; i < a.size() && b[i]; ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  // Both strings must end together, so "Custom" does not match "Customs".
  return i == a.size() && !b[i];
}

// A point curve leaves the tones alone when every point lies on the diagonal.
bool isDiagonal(const std::optional<std::vector<pm::xmp::CurvePoint>>& curve) {
  if (!curve) return true;
  // The half-step tolerance absorbs rounding: (128, 128.4) still counts as diagonal, (128, 129)
  // does not. An empty curve passes as well.
  for (const pm::xmp::CurvePoint& p : *curve)
    if (std::fabs(p.x - p.y) > 0.5) return false; // points are on the 0..255 scale
  return true;
}

bool isDefaultToneCurve(const pm::xmp::CameraRawSettings& s) {
  return isDiagonal(s.toneCurvePV2012) && isDiagonal(s.toneCurvePV2012Red) &&
         isDiagonal(s.toneCurvePV2012Green) && isDiagonal(s.toneCurvePV2012Blue);
}

bool lensScaleAway(const std::optional<int32_t>& scale) {
  return scale && *scale != 100;
}

} // namespace grid_badges_detail

DevelopBadges developBadges(const pm::xmp::XMPMetadata* metadata) {
  using namespace grid_badges_detail;
  if (!metadata) return {};
  uint64_t bits = 0;
  // Tested outside the camera raw block, so a rotated photo without develop settings still gets
  // the geometry bit: orientation 6 alone gives bits 0x20 and any true.
  if (metadata->orientation && *metadata->orientation != 1) bits |= 0x20;
  if (metadata->cameraRaw && metadata->cameraRaw->hasSettings) {
    // All tests below read the settings this returns, not the stored ones.
    const pm::xmp::CameraRawSettings s = pm::cache::applySectionBypass(*metadata->cameraRaw);
    // One match is enough. A spot list of "[]" has text but no spots, so it is excluded by name.
    if (!pm::cache::isNeutralDevelop(s) || (hasText(s.jwColorWheels) && onOrAbsent(s.jwColorWheelsEnabled)) ||
        (hasText(s.jwHSLCurves) && onOrAbsent(s.jwHSLEnabled)) || isOn(s.jwDenoise) || hasText(s.jwMasks) ||
        (hasText(s.jwSpots) && *s.jwSpots != "[]") || pm::xmp::enabledChainLayers(s.chain).has_value())
      bits |= 0x01;
    if (isOn(s.jwPrintSimulation)) bits |= 0x02;
    if (isOn(s.jwCMYKSimulation)) bits |= 0x04;
    if ((hasText(s.jwLUTPath) || hasText(s.jwLUTName)) && onOrAbsent(s.jwLUTEnabled)) bits |= 0x08;
    if (hasText(s.jwOFXPlugin) && onOrAbsent(s.jwOFXEnabled)) bits |= 0x10;
    // The sign does not matter: -0.5 counts as straightened, 0.005 does not.
    const bool straightened = s.jwStraighten && std::fabs(*s.jwStraighten) >= 0.01;
    const bool lens =
        isOn(s.lensProfileEnable) &&
        ((s.lensProfileSetup && asciiEqualsIgnoringCase(*s.lensProfileSetup, "Custom")) ||
         lensScaleAway(s.lensProfileDistortionScale) || lensScaleAway(s.lensProfileVignettingScale) ||
         lensScaleAway(s.lensProfileChromaticAberrationScale));
    if (straightened || s.hasCrop || lens) bits |= 0x20;
    if (hasText(s.jwCurve) || !isDefaultToneCurve(s)) bits |= 0x40;
  }
  return {bits, bits != 0};
}

} // namespace pm::browser
