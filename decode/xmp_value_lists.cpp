// SPDX-License-Identifier: GPL-3.0-or-later
// The value parsers of the develop readers: numbers, flags, curves, HSL curves, rdf:li point
// sequences and colour wheels, read from the texts the develop fields hold.
#include "decode/xmp_text_scan.h"
#include "xmp/xml_tokenizer.h"

#include "foundation/compat/ns_strings.h"
#include <algorithm>
#include <array>
#include <cctype>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <locale.h>

namespace pm::decode {

namespace xmp_value_lists_detail {

double clampUnit(double v) {
  return std::clamp(v, 0.0, 1.0);
}

// "x,y" with both parts numbers: the point appended clamped to [0, 1] after dividing by scale.
bool appendPoint(std::string_view text, double scale, std::vector<double>& out) {
  // Both parts are parsed before either is stored, so a failing point adds nothing and the flat
  // list keeps its even length. With scale 255, "51, 255" is stored as 0.2, 1, and "300, 0" as 1,
  // 0.
  auto parts = splitText(text, ',');
  double x = 0, y = 0;
  if (parts.size() != 2 || !parseNumberText(parts[0], x) || !parseNumberText(parts[1], y)) return false;
  out.push_back(clampUnit(x / scale));
  out.push_back(clampUnit(y / scale));
  return true;
}

} // namespace xmp_value_lists_detail

// The result is a view into the caller's text, so it is valid only as long as that text is; blank
// text gives an empty view.
std::string_view trimmedText(std::string_view text) {
  while (!text.empty() && pm::xmp::xml::isCSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && pm::xmp::xml::isCSpace(text.back())) text.remove_suffix(1);
  return text;
}

std::vector<std::string_view> splitText(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = text.find(separator, start);
    // After a trailing separator start equals the text's size, which still makes a valid empty
    // slice: "a," gives "a" and "", and empty text gives one empty segment.
    if (at == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, at - start));
    start = at + 1;
  }
}

namespace xmp_value_lists_detail {
// strtod in the C locale over the whole text; false when it stops short.
bool readWholeNumber(std::string_view text, double& out) {
  if (text.empty()) return false;
  // strtod needs a terminated copy; an inner NUL would stop it short and fail the whole test.
  const std::string copy(text);
  // Made once on the first call and kept for the life of the process. Under a process locale with
  // a decimal comma, plain strtod would stop at the point in "0.5".
  static const locale_t cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  char* end = nullptr;
  // out is written even when the test below fails, so callers pass a local and copy it only on
  // success. strtod skips leading white space itself but not trailing, hence the trimming in the
  // callers.
  out = strtod_l(copy.c_str(), &end, cLocale);
  return end == copy.c_str() + copy.size();
}
} // namespace xmp_value_lists_detail

bool readWholeFiniteNumber(std::string_view text, double& out) {
  double value = 0;
  // "1e999" is consumed whole and comes back as infinity, so reaching the end of the text is not
  // enough.
  if (!xmp_value_lists_detail::readWholeNumber(text, value) || !std::isfinite(value)) return false;
  out = value;
  return true;
}

bool isNonFiniteNumberText(std::string_view text) {
  double value = 0;
  return xmp_value_lists_detail::readWholeNumber(trimmedText(text), value) && !std::isfinite(value);
}

bool parseNumberText(std::string_view text, double& out) {
  return readWholeFiniteNumber(trimmedText(text), out);
}

bool parseFlagText(std::string_view text, bool& out) {
  const std::string lower = pm::text::asciiLowercase(trimmedText(text));
  if (lower == "true" || lower == "1") {
    out = true;
    return true;
  }
  if (lower == "false" || lower == "0") {
    out = false;
    return true;
  }
  return false;
}

bool parseCurvePoints(std::string_view text, std::vector<double>& out, size_t* dropped) {
  namespace d = xmp_value_lists_detail;
  out.clear();
  if (dropped) *dropped = 0;
  if (text.find(';') != std::string_view::npos) {
    size_t extra = 0;
    // The last segment moves start to size + 1, which ends the loop. Blank segments are passed
    // over, so "0,0;1,1;" gives two points.
    for (size_t start = 0; start <= text.size();) {
      size_t end = text.find(';', start);
      if (end == std::string_view::npos) end = text.size();
      const std::string_view segment = text.substr(start, end - start);
      start = end + 1;
      if (trimmedText(segment).empty()) continue;
      // The list holds two values a point, hence the doubled bound. Points past it are never
      // parsed, so a malformed one there does not fail the curve.
      if (out.size() >= 2 * kMaxCurvePoints) {
        ++extra;
        continue;
      }
      if (!d::appendPoint(segment, 1.0, out)) {
        out.clear();
        return false;
      }
    }
    if (out.size() < 4) {
      out.clear();
      return false;
    }
    if (dropped) *dropped = extra;
    return true;
  }
  auto heights = splitText(text, ',');
  // Without a semicolon only the five-height form is accepted, so a lone "x,y" fails here.
  if (heights.size() != 5) return false;
  for (size_t i = 0; i < 5; ++i) {
    double y = 0;
    if (!parseNumberText(heights[i], y)) {
      out.clear();
      return false;
    }
    out.push_back(kFiveHeightAbscissae[i]);
    out.push_back(d::clampUnit(y));
  }
  return true;
}

bool parseHslCurveList(std::string_view text, std::vector<double>& out, size_t* dropped) {
  namespace d = xmp_value_lists_detail;
  out.clear();
  if (dropped) *dropped = 0;
  size_t extra = 0;
  std::array<std::vector<double>, 6> lists;
  for (size_t start = 0; start <= text.size();) {
    size_t end = text.find(';', start);
    if (end == std::string_view::npos) end = text.size();
    const std::string_view segment = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = segment.find(':');
    if (colon == std::string_view::npos) continue;
    double h = 0;
    // The range is tested before the cast to an index, as converting a negative or oversized
    // double would be undefined. A fraction is cut off: 2.7 selects list 2.
    if (!parseNumberText(segment.substr(0, colon), h) || h < 0 || h >= 6) continue;
    // Segments naming the same list add to it in turn, and the point bound applies to their sum.
    auto& list = lists[static_cast<size_t>(h)];
    const std::string_view points = segment.substr(colon + 1);
    for (size_t at = 0; at <= points.size();) {
      size_t bar = points.find('|', at);
      if (bar == std::string_view::npos) bar = points.size();
      const std::string_view point = points.substr(at, bar - at);
      at = bar + 1;
      if (list.size() >= 2 * kMaxCurvePoints) {
        ++extra;
        continue;
      }
      // The result is ignored on purpose of the format here: a malformed point is skipped and the
      // rest of the curve kept, unlike in parseCurvePoints.
      d::appendPoint(point, 1.0, list);
    }
  }
  bool neutral = true;
  for (const auto& list : lists) {
    // The count goes before its points so that a reader can step from block to block.
    // "0:0,0.5|1,0.6" becomes 2, 0, 0.5, 1, 0.6 and five zeros for the empty curves; its 0.6 makes
    // the result not neutral.
    out.push_back(static_cast<double>(list.size() / 2));
    for (size_t i = 0; i < list.size(); ++i) {
      out.push_back(list[i]);
      if (i % 2 == 1 && std::fabs(list[i] - 0.5) > 0.0005) neutral = false;
    }
  }
  if (neutral) {
    out.clear();
    return false;
  }
  if (dropped) *dropped = extra;
  return true;
}

bool parseRdfPointSequence(std::string_view text, std::vector<double>& out, size_t* dropped) {
  namespace d = xmp_value_lists_detail;
  out.clear();
  if (dropped) *dropped = 0;
  constexpr std::string_view kOpen = "<rdf:li";
  constexpr std::string_view kClose = "</rdf:li>";
  size_t pos = 0;
  for (;;) {
    const size_t open = text.find(kOpen, pos);
    if (open == std::string_view::npos) break;
    if (out.size() >= 2 * kMaxCurvePoints) {
      // The rest is counted, not read.
      size_t extra = 0;
      for (size_t at = open; at != std::string_view::npos; at = text.find(kOpen, at + kOpen.size())) ++extra;
      if (dropped) *dropped = extra;
      break;
    }
    // Searching for the bracket steps over attributes on the item's tag. An item cut short ends
    // the loop, and the points read before it still count.
    const size_t gt = text.find('>', open);
    if (gt == std::string_view::npos) break;
    const size_t close = text.find(kClose, gt + 1);
    if (close == std::string_view::npos) break;
    const std::string item = decodeXmlEntities(text.substr(gt + 1, close - gt - 1));
    if (!d::appendPoint(item, 255.0, out)) {
      out.clear();
      if (dropped) *dropped = 0;
      return false;
    }
    pos = close + kClose.size();
  }
  if (out.size() < 4) {
    out.clear();
    if (dropped) *dropped = 0;
    return false;
  }
  return true;
}

bool parseColorWheels(std::string_view text, std::vector<double>& out) {
  out.clear();
  for (std::string_view part : splitText(text, ',')) {
    double v = 0;
    if (parseNumberText(part, v)) out.push_back(v);
  }
  // Only parts that parsed are counted here, since the loop leaves the others out.
  if (out.size() < 16) {
    out.clear();
    return false;
  }
  // Surplus numbers are cut, then missing ones filled by position: 16 numbers gain 0.12, 0.22,
  // 0.22, and 17 gain the last two.
  out.resize(std::min<size_t>(out.size(), 19));
  for (size_t i = out.size(); i < 19; ++i) out.push_back(kColorWheelDefaults[i]);
  return true;
}

bool isIdentityCurve(const std::vector<double>& points) {
  // This also guarantees whole pairs for the loop, which compares y with x: 0.25, 0.2515 passes,
  // while 0.25, 0.26 makes the curve count as an edit.
  if (points.size() < 4 || points.size() % 2 != 0) return true;
  for (size_t i = 0; i + 1 < points.size(); i += 2) {
    if (std::fabs(points[i + 1] - points[i]) > 0.002) return false;
  }
  return true;
}

} // namespace pm::decode
