// SPDX-License-Identifier: GPL-3.0-or-later
// In-place writing, replacing and removing of tone-curve properties in sidecar text.
#include "xmp/tone_curves.h"
#include "xmp/xml_tokenizer.h"

#include "foundation/text.h"
#include "xmp/entities.h"

#include <algorithm>
#include <cmath>

namespace pm::xmp {

namespace {

constexpr double kCoordinateLimit = 1e9; // coordinates beyond this are clamped (written) or refused (read)

using xml::isSpace;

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

// The '>' that ends the tag starting at or before from, skipping quoted attribute values.
size_t tagEnd(std::string_view text, size_t from) {
  char quote = 0;
  for (size_t i = from; i < text.size(); ++i) {
    char c = text[i];
    if (quote) {
      if (c == quote) quote = 0;
    } else if (c == '"' || c == '\'') {
      quote = c;
    } else if (c == '>') {
      return i;
    }
  }
  return std::string_view::npos;
}

struct Span {
  size_t begin, end; // '<' of the element, just past its end
};

std::optional<Span> findElement(std::string_view text, std::string_view name) {
  const std::string open = "<" + std::string(name);
  for (size_t at = text.find(open); at != std::string_view::npos; at = text.find(open, at + 1)) {
    size_t after = at + open.size();
    if (after >= text.size()) return std::nullopt;
    char c = text[after];
    if (!isSpace(c) && c != '/' && c != '>') continue;
    size_t gt = tagEnd(text, after);
    if (gt == std::string_view::npos) return std::nullopt;
    if (text[gt - 1] == '/') return Span{at, gt + 1};
    const std::string close = "</" + std::string(name) + ">";
    size_t endTag = text.find(close, gt + 1);
    if (endTag == std::string_view::npos) return std::nullopt;
    return Span{at, endTag + close.size()};
  }
  return std::nullopt;
}

// The first "<rdf:Description" followed by white space, '/' or '>'.
size_t findDescriptionStart(std::string_view text, size_t from = 0) {
  static constexpr std::string_view kTag = "<rdf:Description";
  for (size_t at = text.find(kTag, from); at != std::string_view::npos; at = text.find(kTag, at + 1)) {
    size_t after = at + kTag.size();
    if (after < text.size() && (isSpace(text[after]) || text[after] == '/' || text[after] == '>')) return at;
  }
  return std::string_view::npos;
}

std::string indentBefore(std::string_view text, size_t at) {
  size_t start = at;
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  return std::string(text.substr(start, at - start));
}

std::string childIndent(std::string_view text) {
  size_t at = findDescriptionStart(text);
  if (at == std::string_view::npos) return "   ";
  return indentBefore(text, at) + "   ";
}

std::string curveSeqElement(const std::vector<IntCurvePoint>& points, const std::string& indent,
                            std::string_view name) {
  std::string out = indent + "<" + std::string(name) + ">\n" + indent + " <rdf:Seq>\n";
  for (const auto& p : points)
    out += indent + "  <rdf:li>" + std::to_string(p.x) + ", " + std::to_string(p.y) + "</rdf:li>\n";
  out += indent + " </rdf:Seq>\n" + indent + "</" + std::string(name) + ">";
  return out;
}

// Puts the new property last inside the first rdf:Description, on its own lines.
bool insertIntoDescription(std::string& text, const std::string& property) {
  size_t start = findDescriptionStart(text);
  if (start == std::string::npos) return false;
  size_t gt = tagEnd(text, start + 1);
  if (gt == std::string::npos) return false;
  const std::string indent = indentBefore(text, start);
  if (text[gt - 1] == '/') {
    text.replace(gt - 1, 2, ">\n" + property + "\n" + indent + "</rdf:Description>");
    return true;
  }
  static constexpr std::string_view kClose = "</rdf:Description>";
  int depth = 1;
  size_t match = std::string::npos;
  for (size_t lt = text.find('<', gt + 1); lt != std::string::npos; lt = text.find('<', lt + 1)) {
    std::string_view rest = std::string_view(text).substr(lt);
    if (rest.starts_with(kClose)) {
      if (--depth == 0) {
        match = lt;
        break;
      }
    } else if (findDescriptionStart(rest.substr(0, 17)) == 0) {
      size_t nestedEnd = tagEnd(text, lt + 1);
      if (nestedEnd == std::string::npos) return false;
      if (text[nestedEnd - 1] != '/') ++depth;
    }
  }
  if (match == std::string::npos) return false;
  size_t at = match;
  while (at > 0 && (text[at - 1] == ' ' || text[at - 1] == '\t')) --at;
  text.insert(at, property + "\n");
  return true;
}

void removeElement(std::string& text, const Span& span) {
  size_t from = span.begin;
  while (from > 0 && (text[from - 1] == ' ' || text[from - 1] == '\t')) --from;
  if (from > 0 && text[from - 1] == '\n') --from;
  text.erase(from, span.end - from);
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
  for (size_t i = 0; i < 3; ++i) {
    std::optional<std::vector<IntCurvePoint>> requested;
    if (curves[i] && *curves[i]) {
      auto converted = curvePoints(**curves[i]);
      if (converted.size() >= 2 && !isIdentity(converted)) requested = std::move(converted);
    }
    auto element = findElement(text, names[i]);
    std::optional<std::vector<IntCurvePoint>> existing;
    if (element)
      existing = parseCurveSeq(std::string_view(text).substr(element->begin, element->end - element->begin));

    if (requested) {
      if (existing && *existing == *requested) continue;
      std::string property = curveSeqElement(*requested, childIndent(text), names[i]);
      if (element) {
        text.replace(element->begin, element->end - element->begin, pm::text::trimWhitespace(property));
      } else {
        if (text.find("xmlns:crs=") == std::string::npos) return std::nullopt;
        if (!insertIntoDescription(text, property)) return std::nullopt;
      }
    } else if (element && existing) {
      // An existing identity RGB curve is harmless and may be another tool's: it stays.
      if (!rgb || !isIdentity(*existing)) removeElement(text, *element);
    }
  }
  return text;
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
