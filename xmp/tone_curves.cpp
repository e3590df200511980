// SPDX-License-Identifier: GPL-3.0-or-later
// In-place writing, replacing and removing of tone-curve properties in sidecar text.
#include "xmp/tone_curves.h"

#include "foundation/text.h"
#include "xmp/entities.h"
#include "xmp/text_edits.h"
#include "xmp/xmp_tag_scan.h"

#include <algorithm>
#include <cmath>

namespace pm::xmp {

namespace {

constexpr double kCoordinateLimit = 1e9; // coordinates beyond this are clamped (written) or refused (read)

int32_t toInt(double v) {
  if (std::isnan(v)) return 0;
  v = std::clamp(v, -kCoordinateLimit, kCoordinateLimit);
  return static_cast<int32_t>(std::round(v));
}

bool isIdentity(const std::vector<IntCurvePoint>& points) {
  for (const auto& p : points) {
    if (p.x != p.y) return false;
  }
  return true;
}

// The first element of the name, anywhere in the tag list: its start tag, or -1.
int32_t firstElement(const std::vector<XmpTag>& tags, std::string_view name) {
  for (size_t i = 0; i < tags.size(); ++i)
    if (tags[i].kind == 0 && tags[i].name == name) return static_cast<int32_t>(i);
  return -1;
}

std::string indentBefore(std::string_view text, size_t at) {
  size_t start = at;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  return std::string(text.substr(start, at - start));
}

std::string curveSeqElement(const std::vector<IntCurvePoint>& points, const std::string& indent,
                            std::string_view name) {
  std::string out = indent + "<" + std::string(name) + ">\n" + indent + " <rdf:Seq>\n";
  for (const auto& p : points)
    out += indent + "  <rdf:li>" + std::to_string(p.x) + ", " + std::to_string(p.y) + "</rdf:li>\n";
  out += indent + " </rdf:Seq>\n" + indent + "</" + std::string(name) + ">";
  return out;
}

// The edit that puts the new properties last inside the first rdf:Description, each on its own
// lines; empty when there is none, or it is never closed.
std::optional<TextEdit> insertionIntoDescription(std::string_view text, const std::vector<XmpTag>& tags,
                                                 int32_t description, const std::string& properties) {
  if (description < 0) return std::nullopt;
  const XmpTag& tag = tags[static_cast<size_t>(description)];
  if (tag.selfClosing)
    return TextEdit{tag.tagEnd - 2, tag.tagEnd,
                    ">\n" + properties + indentBefore(text, tag.tagStart) + "</rdf:Description>"};
  if (tag.closeIndex < 0) return std::nullopt;
  size_t at = tags[static_cast<size_t>(tag.closeIndex)].tagStart;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  return TextEdit{at, at, properties};
}

} // namespace

const std::array<std::string_view, 3>& rgbToneCurveNames() {
  static const std::array<std::string_view, 3> names{"crs:ToneCurvePV2012Red", "crs:ToneCurvePV2012Green",
                                                     "crs:ToneCurvePV2012Blue"};
  return names;
}

const std::array<std::string_view, 3>& labToneCurveNames() {
  static const std::array<std::string_view, 3> names{"crs:JWToneCurveLabL", "crs:JWToneCurveLabA",
                                                     "crs:JWToneCurveLabB"};
  return names;
}

std::vector<IntCurvePoint> curvePoints(const std::vector<CurvePoint>& points) {
  std::vector<IntCurvePoint> out;
  out.reserve(points.size());
  for (const auto& p : points) out.push_back({toInt(p.x), toInt(p.y)});
  return out;
}

std::optional<std::vector<IntCurvePoint>> parseCurveSeq(std::string_view element) {
  static constexpr std::string_view kOpen = "<rdf:li>", kClose = "</rdf:li>";
  if (element.find("<rdf:Seq") == std::string_view::npos) return std::nullopt;
  std::vector<IntCurvePoint> points;
  for (size_t at = element.find(kOpen); at != std::string_view::npos; at = element.find(kOpen, at + 1)) {
    size_t contentStart = at + kOpen.size();
    size_t end = element.find(kClose, contentStart);
    if (end == std::string_view::npos) return std::nullopt;
    auto content = decodeEntities(element.substr(contentStart, end - contentStart), DecodeMode::text);
    if (!content) return std::nullopt;
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
      size_t comma = content->find(',', start);
      std::string part = pm::text::trimWhitespace(std::string_view(*content).substr(
          start, comma == std::string::npos ? std::string::npos : comma - start));
      if (!part.empty()) parts.push_back(std::move(part));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
    if (parts.size() != 2) return std::nullopt;
    IntCurvePoint p;
    for (int k = 0; k < 2; ++k) {
      auto v = parseReal(parts[k]);
      if (!v || !std::isfinite(*v) || std::fabs(*v) > kCoordinateLimit) return std::nullopt;
      (k == 0 ? p.x : p.y) = toInt(*v);
    }
    points.push_back(p);
  }
  // Items with attributes were not read above; they make the whole curve unreadable.
  size_t items = 0;
  for (size_t at = element.find("<rdf:li"); at != std::string_view::npos;
       at = element.find("<rdf:li", at + 1))
    ++items;
  if (items != points.size() || points.size() < 2) return std::nullopt;
  return points;
}

std::optional<std::string>
writeCurveTriple(std::string text, const std::array<std::string_view, 3>& names,
                 const std::array<const std::optional<std::vector<CurvePoint>>*, 3>& curves, bool rgb) {
  const std::vector<XmpTag> tags = scanXmpTags(text);
  const int32_t description = firstElement(tags, "rdf:Description");
  const std::string indent =
      (description < 0 ? std::string() : indentBefore(text, tags[static_cast<size_t>(description)].tagStart)) +
      "   ";
  std::vector<TextEdit> edits;
  std::string inserted;
  for (size_t i = 0; i < 3; ++i) {
    std::optional<std::vector<IntCurvePoint>> requested;
    if (curves[i] && *curves[i]) {
      auto converted = curvePoints(**curves[i]);
      if (converted.size() >= 2 && !isIdentity(converted)) requested = std::move(converted);
    }
    // The element's extent: through its end tag, or its self-closing start tag; none while never closed.
    const int32_t found = firstElement(tags, names[i]);
    std::optional<std::pair<size_t, size_t>> element;
    if (found >= 0 && (tags[static_cast<size_t>(found)].selfClosing || tags[static_cast<size_t>(found)].closeIndex >= 0)) {
      const XmpTag& tag = tags[static_cast<size_t>(found)];
      element.emplace(tag.tagStart, tag.selfClosing ? tag.tagEnd : tags[static_cast<size_t>(tag.closeIndex)].tagEnd);
    }
    std::optional<std::vector<IntCurvePoint>> existing;
    if (element) existing = parseCurveSeq(std::string_view(text).substr(element->first, element->second - element->first));

    if (requested) {
      if (existing && *existing == *requested) continue;
      std::string property = curveSeqElement(*requested, indent, names[i]);
      if (element) {
        edits.push_back({element->first, element->second, pm::text::trimWhitespace(property)});
      } else {
        if (text.find("xmlns:crs=") == std::string::npos) return std::nullopt;
        inserted += property + "\n";
      }
    } else if (element && existing) {
      // An existing identity RGB curve is harmless and may be another tool's: it stays.
      if (!rgb || !isIdentity(*existing)) edits.push_back({removalStart(text, element->first), element->second, ""});
    }
  }
  if (!inserted.empty()) {
    auto insertion = insertionIntoDescription(text, tags, description, inserted);
    if (!insertion) return std::nullopt;
    edits.push_back(std::move(*insertion));
  }
  if (edits.empty()) return text;
  return applyEdits(text, std::move(edits));
}

std::optional<std::string> writeToneCurves(const std::string& text,
                                           const std::optional<ToneCurveRequest>& request) {
  if (!request) return text;
  std::optional<std::string> out = text;
  if (request->rgbCurvesGiven)
    out = writeCurveTriple(std::move(*out), rgbToneCurveNames(),
                           {&request->red, &request->green, &request->blue}, true);
  if (out && request->labCurvesGiven)
    out = writeCurveTriple(std::move(*out), labToneCurveNames(), {&request->l, &request->a, &request->b},
                           false);
  return out;
}

} // namespace pm::xmp
