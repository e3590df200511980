// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's plain-text scanning of XML (update feeds and bundle manifests), not an XML parser.
//
// Everything here is tolerant: a missing closing tag, quote or ";" gives an empty or unchanged
// text, never an error. Pure functions on byte strings; any thread.
#pragma once

#include <string>
#include <string_view>

namespace vxupdate {

// The entity decoding of a bundle manifest: "&amp;", "&lt;", "&gt;", "&quot;" and "&apos;"
// become their characters, however far the ";" is; numeric references and any other
// ampersand-name-semicolon sequence are copied unchanged, as is an "&" without a ";" after it.
std::string xml_unescape(std::string_view text);

// The entity decoding of a feed: the five named entities and numeric references of 1 to 127
// (decimal, or hexadecimal after "#x"), each only when its ";" follows within 8 characters of the
// "&"; everything else is copied unchanged.
std::string xml_entities(std::string_view text);

// text without C white space (space, \t, \n, \v, \f, \r) at either end.
std::string text_trim(std::string_view text);

// The trimmed, decoded text of the first element <name> (or <name ...>) in body; a CDATA section
// inside gives its raw text, trimmed and not decoded. Empty when absent, self-closing or unclosed.
std::string xml_text(std::string_view body, std::string_view name);

// The decoded value of attribute name in one tag's text: name at the start or after white space,
// then optional white space, "=", optional white space and a quoted value. Empty when absent or
// unclosed.
std::string xml_attr(std::string_view tag, std::string_view name);

} // namespace vxupdate
