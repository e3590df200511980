// SPDX-License-Identifier: GPL-3.0-or-later
// A small, strict, non-validating XML parse that reports a document in memory as events, read by
// the tag scanner's lexer under its document rules (xmp/xmp_text.cpp).
#pragma once

#include "xmp/xmp_text.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::xmp::xml {

// Elements nest at most this deep (the root counts as 1): parsing recurses once per level, so
// the limit bounds the stack on hostile input.
inline constexpr size_t kMaxElementDepth = 512;

// The namespace name the "xml" prefix is bound to without any declaration.
inline constexpr std::string_view kXmlNamespace = "http://www.w3.org/XML/1998/namespace";

// XML white space: space, tab, line feed, carriage return.
inline bool isSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}
// The C locale's white space: XML's, VT and FF.
inline bool isCSpace(char c) {
  return isSpace(c) || c == '\v' || c == '\f';
}
// The text without the C locale's white space at either end.
inline std::string_view trimmedCSpace(std::string_view text) {
  while (!text.empty() && isCSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isCSpace(text.back())) text.remove_suffix(1);
  return text;
}

struct Attribute {
  std::string name;  // qualified name exactly as written ("rdf:about")
  std::string value; // decoded value
  // The namespace of a prefixed name, resolved with the declarations in scope (the element's own
  // included); empty for a name without prefix or with an undeclared one.
  std::optional<std::string> namespaceURI = std::nullopt;
};

// Receiver of parse events, called synchronously on the parsing thread in document order.
class Handler {
public:
  virtual ~Handler() = default;
  // namespaceURI is empty when the element is in no namespace. Namespace declarations are never
  // among the attributes. The handler may take the attributes' values (they are not used again),
  // so a long value is never held twice.
  virtual void startElement(const std::string& localName, const std::optional<std::string>& namespaceURI,
                            const std::string& qualifiedName, std::vector<Attribute>& attributes) = 0;
  // A run of decoded character data and CDATA; never empty; valid only during the call.
  virtual void characters(std::string_view text) = 0;
  virtual void endElement(const std::string& localName, const std::optional<std::string>& namespaceURI,
                          const std::string& qualifiedName) = 0;
};

// Parses a whole document. True when it is well formed; the handler has then seen every event.
// On false the handler has seen the events before the fault and, when error is given, *error is
// set to the message followed by " (byte offset N)". The text is read in place, never copied.
// No global state: any number of parses may run at once. scan, when given, receives the tags of a
// well-formed document as scanXmpText(text, true) lists them, for an editor of the text; not when
// the scanner reads them otherwise (a "<!" declaration, "<?>", nesting past kMaxXmpNesting).
bool parse(std::string_view text, Handler& handler, std::string* error,
           std::optional<XmpScan>* scan = nullptr);

} // namespace pm::xmp::xml
