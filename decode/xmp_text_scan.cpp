// SPDX-License-Identifier: GPL-3.0-or-later
// The develop-settings value reader.
#include "decode/xmp_text_scan.h"

#include "xmp/namespaces.h"

namespace pm::decode {

// The range is checked against the text before the slice is taken, so the counter goes up only for
// a property whose value reached out.
bool CrsTextReader::text(std::string_view localName, std::string& out) {
  const XmpValueRange range = findXmpProperty(text_, tags_, pm::xmp::ns::kDevelopSettings, localName);
  if (!range.found || range.end < range.start || range.end > text_.size()) return false;
  std::string_view raw = text_.substr(range.start, range.end - range.start);
  // Element content with tags stays undecoded because parseRdfPointSequence looks for those tags
  // and decodes each item itself; decoding here could turn an escaped less-than sign into a tag.
  if (!range.isAttribute && raw.find('<') != std::string_view::npos)
    out.assign(raw);
  else
    out = decodeXmlEntities(raw);
  ++found_;
  return true;
}

bool CrsTextReader::number(std::string_view localName, double& out) {
  std::string value;
  return text(localName, value) && parseNumberText(value, out);
}

bool CrsTextReader::flag(std::string_view localName, bool& out) {
  std::string value;
  return text(localName, value) && parseFlagText(value, out);
}

} // namespace pm::decode
