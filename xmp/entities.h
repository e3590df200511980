// SPDX-License-Identifier: GPL-3.0-or-later
// The one decoder of XML character data and attribute values: the five predefined entities
// and numeric character references. Every reader of sidecar text goes through it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace pm::xmp {

// Longest reference name between '&' and ';' ("#x10FFFF" and "quot" fit easily).
inline constexpr size_t kMaxEntityNameLength = 11;

enum class DecodeMode {
  text,      // character data: CR LF and lone CR become LF
  attribute, // attribute values: TAB, LF, CR LF and lone CR become one space each
};

// Appends the decoded form of raw to out. Returns false at the first bad reference (an unknown
// name, a missing ';', a reference to 0, a surrogate or a value above U+10FFFF); out then holds
// what was decoded before it. Characters produced by references are kept as they are, so
// "&#10;" in an attribute stays a line feed.
bool decodeEntities(std::string_view raw, DecodeMode mode, std::string& out);

// The decoded text, or empty on a bad reference.
std::optional<std::string> decodeEntities(std::string_view raw, DecodeMode mode);

// The text with the references replaced that the develop readers accept (those decodeEntities
// reads, in text mode); every other '&' is copied through unchanged, and all other bytes are
// copied as they are. The property lookup and the develop readers use it.
std::string decodeXmlEntities(std::string_view text);
// Appends the UTF-8 form of a code point (at most U+10FFFF) to out.
void appendUtf8(char32_t codePoint, std::string& out);

} // namespace pm::xmp
