// SPDX-License-Identifier: GPL-3.0-or-later
// The new-sidecar writer: the fixed template, property lines, number and date forms, and the
// colour-label names shared with the browser.
#include "xmp/sidecar_writer.h"

#include "foundation/text.h"
#include "foundation/time.h"
#include "xmp/develop_fields_writer.h"
#include "xmp/namespaces.h"
#include "xmp/xmp_metadata.h"
#include "xmp/xmp_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace pm::xmp {
namespace {

// Marks the spot in the template where property lines go. Values are first turned into finished
// name="value" strings collected in a PropertyLines, in call order, and are then joined and put in
// place of this marker in one step, so text inside a value that looks like the marker is not
// replaced.
constexpr std::string_view kPropertiesPlaceholder = "%PROPERTIES%";
constexpr std::string_view kPropertyIndent = "\n                "; // line feed + 16 spaces
// 2^63: the first double that no longer fits a 64-bit integer.
constexpr double kInt64Limit = 9223372036854775808.0;

std::string templateText() {
  std::string t;
  t += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  t += "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" x:xmptk=\"Adobe XMP Core 7.0-c000 1.000000, "
       "0000/00/00-00:00:00\">\n";
  t += "   <rdf:RDF xmlns:rdf=\"" + std::string(ns::kRdf) + "\">\n";
  t += "      <rdf:Description rdf:about=\"\"\n";
  t += "            xmlns:tiff=\"" + std::string(ns::kTiff) + "\"\n";
  t += "            xmlns:xmp=\"" + std::string(ns::kXmpBasic) + "\"\n";
  t += "            xmlns:crs=\"" + std::string(ns::kDevelopSettings) + "\"\n";
  // No line feed here: each property line brings its own in front, and without properties the
  // closing '>' follows this declaration directly.
  t += "            xmlns:dc=\"" + std::string(ns::kDublinCore) + "\"";
  t += kPropertiesPlaceholder;
  t += ">\n";
  t += "      </rdf:Description>\n";
  t += "   </rdf:RDF>\n";
  t += "</x:xmpmeta>";
  return t;
}

// Integer text of a whole double, clamped to the 64-bit range (clamping notes an error).
std::string wholeText(PropertyLines& lines, std::string_view name, double value) {
  // The limit itself must be caught, since casting a double of 2^63 to long long is undefined. NaN
  // would pass both comparisons, so callers sort out non-finite values first.
  if (value >= kInt64Limit) {
    noteIntegerOverflow(lines, name);
    return "9223372036854775807";
  }
  // Strictly less, because -2^63 itself is exactly representable and converts without clamping.
  if (value < -kInt64Limit) {
    noteIntegerOverflow(lines, name);
    return "-9223372036854775808";
  }
  const long long whole = static_cast<long long>(value);
  return std::to_string(whole); // minus zero converts to 0
}

} // namespace

void noteIntegerOverflow(PropertyLines& lines, std::string_view name) {
  // Keeps the first problem only: a string that already holds text is left alone, and a null error
  // pointer means nothing is recorded.
  if (lines.error && lines.error->empty()) {
    *lines.error = "the value of " + std::string(name) + " is not a number that fits an integer";
  }
}

// The value goes between the quotes unescaped, so it must already be free of characters that XML
// reserves; addEscapedText is the route for free text.
void addProperty(PropertyLines& lines, std::string_view name, std::string_view value) {
  std::string line(name);
  line += "=\"";
  line += value;
  line += '"';
  lines.lines.push_back(std::move(line));
}

void addEscapedText(PropertyLines& lines, std::string_view name, std::string_view text) {
  addProperty(lines, name, escapeXML(text));
}

void addOptionalInteger(PropertyLines& lines, std::string_view name, std::optional<int32_t> value) {
  if (value) addProperty(lines, name, std::to_string(*value));
}

void addNumber(PropertyLines& lines, std::string_view name, double value) {
  if (!std::isfinite(value)) {
    noteIntegerOverflow(lines, name); // never a readable number: the write is refused
    addProperty(lines, name, fixedText(value, 2));
    return;
  }
  // Whole values take the integer form and the rest two decimals: 12.0 becomes "12", 0.5 becomes
  // "0.50".
  double integral = 0;
  if (std::modf(value, &integral) != 0.0) {
    addProperty(lines, name, fixedText(value, 2));
    return;
  }
  addProperty(lines, name, wholeText(lines, name, value));
}

void addRoundedInteger(PropertyLines& lines, std::string_view name, double value) {
  if (!std::isfinite(value)) {
    noteIntegerOverflow(lines, name);
    addProperty(lines, name, "0");
    return;
  }
  // Halves round away from zero: 2.5 gives "3" and -2.5 gives "-3".
  addProperty(lines, name, wholeText(lines, name, std::round(value)));
}

std::string fixedText(double value, int decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  if (decimals < 0) decimals = 6;
  char buffer[400]; // the longest double in fixed form is 309 digits plus decimals
  // Keeps the result within the buffer: a sign, 309 digits, a point and 60 decimals make 371
  // characters.
  decimals = std::min(decimals, 60);
  const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (r.ec != std::errc()) return "nan";
  return std::string(buffer, r.ptr);
}

std::string xmpDateText(double secondsSince1970) {
  return pm::time::isoStringWithMillis(secondsSince1970);
}

std::string labelName(int32_t index) {
  static constexpr const char* kNames[] = {"Red", "Yellow", "Green", "Blue", "Purple"};
  if (index < 0 || index > 4) return {};
  return kNames[index];
}

std::optional<int32_t> labelIndexOf(const std::optional<std::string>& label) {
  if (!label) return std::nullopt;
  // Case and surrounding white space don't matter, so " Violet " gives 4, which labelName turns
  // back into "Purple".
  const std::string key = pm::text::lowercase(pm::text::trimWhitespace(*label));
  if (key == "red") return 0;
  if (key == "yellow") return 1;
  if (key == "green") return 2;
  if (key == "blue") return 3;
  if (key == "purple" || key == "violet") return 4;
  return std::nullopt;
}

std::vector<std::string> sidecarPropertyLines(const XMPMetadata& metadata, std::string* error) {
  PropertyLines lines;
  lines.error = error;
  if (metadata.assetID) {
    const std::string id = pm::text::trimWhitespace(*metadata.assetID);
    if (!id.empty()) {
      // The template doesn't declare the kq prefix, so the declaration travels with the property
      // that needs it; a blank ID adds neither.
      addProperty(lines, "xmlns:kq", ns::kProgram);
      addEscapedText(lines, "kq:AssetID", id);
    }
  }
  if (metadata.basic) {
    const auto& basic = *metadata.basic;
    if (basic.modifyDate) addProperty(lines, "xmp:ModifyDate", xmpDateText(*basic.modifyDate));
    addOptionalInteger(lines, "xmp:Rating", basic.rating);
    if (basic.label) addEscapedText(lines, "xmp:Label", *basic.label);
  }
  if (metadata.cameraRaw) appendCameraRawLines(lines, *metadata.cameraRaw);
  return std::move(lines.lines);
}

// Expects lines that are already escaped and formed as addProperty makes them; they are inserted
// as they stand.
std::string fillSidecarTemplate(const std::vector<std::string>& lines) {
  std::string joined;
  for (const auto& line : lines) {
    joined += kPropertyIndent;
    joined += line;
  }
  std::string text = templateText();
  text.replace(text.find(kPropertiesPlaceholder), kPropertiesPlaceholder.size(), joined);
  return text;
}

std::string newSidecarText(const XMPMetadata& metadata) {
  // With a null error pointer, a value that doesn't fit still yields text, in its clamped or
  // substitute form, and no message.
  return fillSidecarTemplate(sidecarPropertyLines(metadata, nullptr));
}

} // namespace pm::xmp
