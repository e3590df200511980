// SPDX-License-Identifier: GPL-3.0-or-later
// The one in-place patcher of XMP text: properties change where they stand, every other byte that
// other programs wrote survives. Properties are addressed two ways over the one tag scan
// (xmp/xmp_tag_scan.h): by qualified name as written (the browser's sidecar edits: the first part
// below) and by namespace URI and local name, whatever prefix the packet declares for the URI (the
// develop settings: the second part).
//
// Pure functions of their arguments; any thread.
#pragma once

#include "xmp/xmp_tag_scan.h"

#include <cstddef>
#include <cstdint>
#include <functional>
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
// The same from a scan already made of the text.
std::optional<std::string> patchDescription(const XmpScan& scan, const std::vector<TagAttribute>& toSet,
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
std::optional<std::string> propertyValue(const XmpScan& scan, std::string_view name);

// The whole file as UTF-8: valid UTF-8 as it is, anything else read as ISO 8859-1. Empty only
// when the file cannot be read.
std::optional<std::string> readSidecarTextLenient(std::string_view path, bool* wasUtf8 = nullptr);

// 2 when both texts are the same bytes; otherwise 1 when the first text's xmp:ModifyDate is not
// earlier than the second's (or the second has none), else 0.
int compareByModifyDate(std::string_view first, std::string_view second);

// Addressed by namespace URI. Each call rests on one tag scan. The setters refuse a packet whose
// scan stopped early (a tag cut short, an unterminated comment, nesting past the scan's limit) or
// whose elements are not closed in order (a closing tag of another element, an element left
// open): the properties behind the fault would be invisible, or seen inside another element, and
// be added a second time. Like the readers, the setters see only the photo's own properties (those
// of an rdf:Description that lies inside no other one) and never write into a structure such as a
// look's description.

// (local name, value) pairs, in the order they are written.
using JWXMPPropertyList = std::vector<std::pair<std::string, std::string>>;

// For an attribute value in double quotes: tab, line feed and carriage return become "&#x9;",
// "&#xA;", "&#xD;"; '"', '&', '<', '>' the predefined entities; every other byte (the apostrophe
// too) is copied.
std::string JWXMPEscapeAttribute(std::string_view text);
// For element content: '&', '<', '>' become entities; everything else is copied.
std::string JWXMPEscapeText(std::string_view text);

// Whether a text can be a namespace prefix: an XML name without ':' (a letter, '_' or a byte of a
// UTF-8 sequence first; then also digits, '.' and '-'), not beginning with "xml" in any letter
// case, which XML keeps for itself.
bool JWXMPIsPrefixName(std::string_view prefix);

// True when an "xmlns:<prefix>" attribute sits on the tag or one of its ancestors.
bool JWXMPPrefixDeclared(const std::vector<XmpTag>& tags, int32_t tagIndex, std::string_view prefix);
// The prefix of the first "xmlns:" attribute whose unescaped value is the URI, on the tag and then
// on each ancestor in turn, passing over a declaration that an inner one of the same prefix hides
// (its prefix is not bound to the URI at the tag), the empty prefix and one that is no XML name
// ("a:b", "!", "1x", "xmlfoo"): names written with it would not read; empty when none.
std::string JWXMPPrefixForNamespace(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                                    std::string_view uri);

// A whole new packet: an x:xmpmeta holding an rdf:RDF holding one self-closing rdf:Description that
// declares the prefix for the URI and carries the properties as attributes, one a line.
std::string JWXMPNewPacket(std::string_view prefix, std::string_view uri,
                           const JWXMPPropertyList& properties);

// The value of a property: an attribute's unescaped; an element's content, CDATA sections taken
// literally (an unterminated one to the end of the content) and the text around them unescaped.
// False when the property is absent.
bool JWXMPReadProperty(std::string_view text, std::string_view uri, std::string_view name, std::string& out);
// The same from a scan already made of the text (scanXmpText).
bool JWXMPReadProperty(const XmpScan& scan, std::string_view uri, std::string_view name, std::string& out);

// Sets each pair: a value found as an attribute is replaced between its quotes, one found as an
// element replaces that element's content, the others are added as attributes of the target
// rdf:Description (the first that declares the URI, else the first), lined up with its attributes,
// with a declaration of the prefix when the URI has none in scope there (preferredPrefix, or it
// followed by 1, 2, ... while that prefix is taken). A packet without an rdf:Description gets a new
// one in its first rdf:RDF. An empty or white text becomes JWXMPNewPacket of the pairs. False (out
// untouched) when the scan was not complete, or when nothing can hold a new attribute.
bool JWXMPSetProperties(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                        const JWXMPPropertyList& properties, std::string& out);
// The same from a scan already made of the text; one that does not list every tag is not used
// (the text is scanned again).
bool JWXMPSetProperties(const XmpScan& scan, std::string_view uri, std::string_view preferredPrefix,
                        const JWXMPPropertyList& properties, std::string& out);

// The markup of an element property given the prefixes in scope where it goes: the one the property
// is written with and the RDF syntax namespace's, so that markup naming either namespace (a look's
// fields, an rdf:Seq) uses the packet's own prefixes.
using JWXMPMarkupForPrefix = std::function<std::string(std::string_view prefix, std::string_view rdfPrefix)>;

// Sets one property in element form whose value is markup (an rdf:Seq, an rdf:Description), not
// escaped: an attribute form is removed first; an element's content is replaced (a self-closing
// one gets an end tag); else a new element goes on its own line at the end of the target
// rdf:Description (declaring the prefix on it when needed; a self-closing one gets an end tag).
// An empty or white text first becomes JWXMPNewPacket without properties. False (out untouched)
// when the scan was not complete, or when there is no rdf:Description.
bool JWXMPSetElementProperty(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, std::string_view markup, std::string& out);
bool JWXMPSetElementProperty(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, const JWXMPMarkupForPrefix& markup, std::string& out);
// The same from a scan already made of the text; one that does not list every tag is not used.
bool JWXMPSetElementProperty(const XmpScan& scan, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, const JWXMPMarkupForPrefix& markup, std::string& out);

// The text without the property: an attribute with the white space before it (so a property on a
// line of its own goes with its line), an element from the start of its indentation (and one
// line feed before it) through its end tag. The text as it is when the property is absent.
std::string JWXMPRemoveProperty(std::string_view text, std::string_view uri, std::string_view name);
// The same for several names in one scan: each name's first occurrence goes, as
// JWXMPRemoveProperty would take it (a name listed twice is removed once).
std::string JWXMPRemoveProperties(std::string_view text, std::string_view uri,
                                  const std::vector<std::string>& names);
// The same from a scan already made of the text (its property list finds what the full one does).
std::string JWXMPRemoveProperties(const XmpScan& scan, std::string_view uri,
                                  const std::vector<std::string>& names);

} // namespace pm::xmp
