// SPDX-License-Identifier: GPL-3.0-or-later
// Escaping of text written into XML attribute values and element content of sidecars.
#include "xmp/xml_escape.h"

namespace pm::xmp {

// Builds the escaped copy in a single pass, so the '&' of an entity just written is not escaped
// again, whereas one already in the input is: "&lt;" becomes "&amp;lt;".
std::string escapeXML(std::string_view text, ControlReferences controls) {
  const bool hex = controls == ControlReferences::hexadecimal;
  std::string out;
  // Leaves room for growth by an eighth; a text with more to escape still fits, at the cost of
  // reallocation.
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (controls == ControlReferences::contentOnly && c != '&' && c != '<' && c != '>') {
      out += c;
      continue;
    }
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\t':
      out += hex ? "&#x9;" : "&#9;";
      break;
    case '\n':
      out += hex ? "&#xA;" : "&#10;";
      break;
    case '\r':
      out += hex ? "&#xD;" : "&#13;";
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

} // namespace pm::xmp
