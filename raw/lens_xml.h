// SPDX-License-Identifier: GPL-3.0-or-later
// A small pull reader for the lens-database XML files: the caller walks a document held whole in
// memory with a byte cursor, reading a tag at each "<" and text elsewhere.
//
// Bytes in, bytes out: no UTF-8 decoding, no namespaces, no tree and no error reports. Malformed
// input reads as far as the rules allow, and every read advances the cursor by at least one byte,
// so a caller's loop over the document always ends. Stateless; safe on any thread.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// One element tag as written. Attribute values are entity-decoded; duplicate names are all kept
// in document order, and lookups answer the first.
struct JWLensXmlTag {
  std::string name;           // as written, prefix included ("x:a")
  bool isClosing = false;     // "</name ...>"
  bool isSelfClosing = false; // a "/" stood in the attribute area outside any value
  std::vector<std::pair<std::string, std::string>> attributes;
};

// Reads what starts at cursor. True, with tag filled (reset first), when an element tag was read;
// false when the cursor stood on a comment, a declaration, a processing instruction (all skipped)
// or on anything other than "<". Always moves the cursor at least one byte forward.
bool JWLensXmlReadTag(std::string_view document, size_t& cursor, JWLensXmlTag& tag);

// The text from cursor up to the next "<" (or the end), trimmed of bytes <= 32 at both ends and
// entity-decoded; the cursor is left on that "<" (or at the end).
std::string JWLensXmlReadText(std::string_view document, size_t& cursor);

// text without the bytes of value 32 or less at both ends (the trimming of texts and names).
std::string_view JWLensXmlTrim(std::string_view text);

// One left-to-right pass of entity decoding: the five named entities and character references
// to ASCII (1..127; "&#x" lower-case only). Anything else stays as written.
std::string JWLensXmlDecodeEntities(std::string_view text);

// The value of the first attribute named exactly name.
std::optional<std::string> JWLensXmlAttribute(const JWLensXmlTag& tag, std::string_view name);

// The number that the longest decimal prefix of text spells (leading white space and a sign
// allowed, "." as decimal point, optional exponent); fallback when text is empty or starts with
// no number. Values beyond the float range become infinities.
float JWLensXmlFloat(std::string_view text, float fallback);

// JWLensXmlFloat of the first attribute named name, or fallback when there is none.
float JWLensXmlFloatAttribute(const JWLensXmlTag& tag, std::string_view name, float fallback);
