// SPDX-License-Identifier: GPL-3.0-or-later
// In-place editing of existing sidecar text: properties change where they stand, every
// other byte that other programs wrote survives.
#pragma once

#include "xmp/xmp_tag_scan.h"

#include <cstddef>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pm::xmp {

// One attribute of a start tag as written. `value` is the raw text between the quotes
// (entity references not decoded).
struct TagAttribute {
  std::string leadingSpace; // white space before the attribute inside the tag
  std::string name;         // qualified name as written ("xmp:Rating")
  char quote = '"';         // '"' or '\''
  std::string value;
};

// The first top-level rdf:Description start tag of a text.
struct DescriptionTag {
  bool found = false;
  std::string tagName;
  std::size_t start = 0; // offset of '<'
  std::size_t end = 0;   // offset of the final '>'
  bool selfClosing = false;
  std::vector<TagAttribute> attributes;
};

using PrefixTable = std::map<std::string, std::string>;

// Prefix to namespace URI for every prefix a writer may need to declare.
const PrefixTable& namespacePrefixes();

// Properties are the attributes of a top-level rdf:Description (one that is not nested in
// another Description) and that Description's direct child elements. Fields nested inside
// structures (a look's parameters, history entries) are never found, read or changed.
// A document whose tags do not balance counts as having no Description at all.
DescriptionTag findDescriptionTag(std::string_view text);
std::vector<TagAttribute> descriptionAttributes(std::string_view text);
// The same from a scan already made of the text.
DescriptionTag findDescriptionTag(const XmpScan& scan);
std::vector<TagAttribute> descriptionAttributes(const XmpScan& scan);

// Sets and removes properties. `toSet` values must already be escaped for an attribute.
// A property that exists as a simple element is replaced in element form, one that is an
// attribute of any top-level Description is replaced there, others are appended to the
// first Description, each with a namespace declaration when neither that tag nor one of
// its ancestors declares the prefix. Declarations and rdf:about are never removed.
// Empty when the text has no usable Description.
std::optional<std::string> patchDescription(std::string_view text, const std::vector<TagAttribute>& toSet,
                                            const std::set<std::string>& toRemove,
                                            const PrefixTable* prefixes = nullptr);

// Element-form property tools (direct children of a top-level Description only).
std::optional<std::pair<std::size_t, std::size_t>> findSimpleElement(std::string_view name,
                                                                     std::string_view text);
std::optional<std::string> replaceSimpleElement(std::string_view name, std::string_view value,
                                                std::string_view text);
std::optional<std::string> removeSimpleElement(std::string_view name, std::string_view text);

// The decoded value of one property (attribute first, then simple element).
std::optional<std::string> propertyValue(std::string_view text, std::string_view name);

// The whole file as UTF-8: valid UTF-8 as it is, anything else read as ISO 8859-1. Empty only
// when the file cannot be read.
std::optional<std::string> readSidecarTextLenient(std::string_view path, bool* wasUtf8 = nullptr);

// 2 when both texts are the same bytes; otherwise 1 when the first text's xmp:ModifyDate is not
// earlier than the second's (or the second has none), else 0.
int compareByModifyDate(std::string_view first, std::string_view second);

} // namespace pm::xmp
