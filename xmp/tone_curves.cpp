// SPDX-License-Identifier: GPL-3.0-or-later
// In-place writing, replacing and removing of tone-curve properties in sidecar text.
#include "xmp/tone_curves.h"

#include "foundation/text.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xmp_text.h"

#include <algorithm>
#include <cmath>

namespace pm::xmp {

namespace {

constexpr double kCoordinateLimit = 1e9; // coordinates beyond this are clamped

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

// The first element of the name, anywhere in the tag list: its start tag, or null.
const XmpTag* firstElement(const std::vector<XmpTag>& tags, std::string_view name) {
  for (const XmpTag& tag : tags)
    if (tag.kind == 0 && tag.name == name) return &tag;
  return nullptr;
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

// One scan of a text and the edits of its curves, the new properties to go last inside the first
// rdf:Description, each on its own lines.
struct CurveEdits {
  std::string_view text;
  std::vector<XmpTag> tags = scanXmpTags(text);
  const XmpTag* description = firstElement(tags, "rdf:Description");
  std::string indent = (description ? indentBefore(text, description->tagStart) : std::string()) + "   ";
  std::vector<TextEdit> edits;
  std::string inserted;

  // The edits of one triple; false when a curve must be added and the text declares no crs prefix.
  bool plan(const std::array<std::string_view, 3>& names,
            const std::array<const std::optional<std::vector<CurvePoint>>*, 3>& curves, bool rgb);

  // The text edited; empty when a property must be added and there is no Description, or it is
  // never closed, and when the curve elements overlap.
  std::optional<std::string> apply() {
    if (!inserted.empty()) {
      if (!description || (!description->selfClosing && description->closeIndex < 0)) return std::nullopt;
      if (description->selfClosing) {
        edits.push_back(
            {description->tagEnd - 2, description->tagEnd,
             ">\n" + inserted + indentBefore(text, description->tagStart) + "</rdf:Description>"});
      } else {
        const size_t close = tags[static_cast<size_t>(description->closeIndex)].tagStart;
        const size_t at = close - indentBefore(text, close).size();
        edits.push_back({at, at, inserted});
      }
    }
    // Curve elements whose markup does not nest (one opening inside another) give edits that
    // overlap: such a text is refused rather than spliced into a garbled one.
    std::stable_sort(edits.begin(), edits.end(),
                     [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
    for (size_t i = 0; i < edits.size(); ++i)
      if (edits[i].end < edits[i].start || edits[i].end > text.size() ||
          (i > 0 && edits[i].start < edits[i - 1].end))
        return std::nullopt;
    return edits.empty() ? std::string(text) : applyEdits(text, std::move(edits));
  }
};

bool CurveEdits::plan(const std::array<std::string_view, 3>& names,
                      const std::array<const std::optional<std::vector<CurvePoint>>*, 3>& curves, bool rgb) {
  for (size_t i = 0; i < 3; ++i) {
    std::optional<std::vector<IntCurvePoint>> requested;
    if (curves[i] && *curves[i]) {
      auto converted = curvePoints(**curves[i]);
      if (converted.size() >= 2 && !isIdentity(converted)) requested = std::move(converted);
    }
    // The element: through its end tag, or its self-closing start tag; none while never closed.
    const auto endOf = [&](const XmpTag& t) {
      return t.selfClosing ? t.tagEnd : tags[static_cast<size_t>(t.closeIndex)].tagEnd;
    };
    const auto closed = [](const XmpTag* t) { return t && (t->selfClosing || t->closeIndex >= 0); };
    const XmpTag* tag = firstElement(tags, names[i]);
    // The reader takes the curve under its other spelling too, whichever comes first: that one is
    // the curve edited (and renamed), and the other goes.
    for (const std::string& other : otherSpellingsOf(names[i])) {
      const XmpTag* alternative = firstElement(tags, other);
      if (!alternative) continue;
      if (!tag || alternative->tagStart < tag->tagStart) std::swap(tag, alternative);
      if (closed(alternative))
        edits.push_back({removalStart(text, alternative->tagStart), endOf(*alternative), ""});
    }
    if (!closed(tag)) tag = nullptr;
    const size_t end = tag ? endOf(*tag) : 0;
    std::optional<std::vector<IntCurvePoint>> existing;
    if (tag) existing = parseCurveSeq(text.substr(tag->tagStart, end - tag->tagStart));

    if (requested) {
      if (existing && *existing == *requested) continue;
      std::string property = curveSeqElement(*requested, indent, names[i]);
      if (tag) {
        edits.push_back({tag->tagStart, end, pm::text::trimWhitespace(property)});
      } else {
        if (text.find("xmlns:crs=") == std::string::npos) return false;
        inserted += property + "\n";
      }
    } else if (tag && existing) {
      // An existing identity RGB curve is harmless and may be another tool's: it stays.
      if (!rgb || !isIdentity(*existing)) edits.push_back({removalStart(text, tag->tagStart), end, ""});
    }
  }
  return true;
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
  const auto points = parseCurveContent(element);
  if (!points) return std::nullopt;
  return curvePoints(*points);
}

std::optional<std::string>
writeCurveTriple(std::string text, const std::array<std::string_view, 3>& names,
                 const std::array<const std::optional<std::vector<CurvePoint>>*, 3>& curves, bool rgb) {
  CurveEdits edits{text};
  if (!edits.plan(names, curves, rgb)) return std::nullopt;
  return edits.apply();
}

std::optional<std::string> writeToneCurves(const std::string& text,
                                           const std::optional<ToneCurveRequest>& request) {
  if (!request) return text;
  // Both triples are edits of the one scan of the text.
  CurveEdits edits{text};
  if (request->rgbCurvesGiven &&
      !edits.plan(rgbToneCurveNames(), {&request->red, &request->green, &request->blue}, true))
    return std::nullopt;
  if (request->labCurvesGiven &&
      !edits.plan(labToneCurveNames(), {&request->l, &request->a, &request->b}, false))
    return std::nullopt;
  return edits.apply();
}

} // namespace pm::xmp
