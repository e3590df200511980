// SPDX-License-Identifier: GPL-3.0-or-later
// The one tag scanner over XMP text: one tag list per text, namespace scope and the lookup of a
// photo's own property by namespace URI and local name. Readers of develop settings and the
// in-place editors of both the develop texts and the browser's sidecar edits stand on it. A
// malformed tag ends the tag list; the validating parse of a whole packet (xml_tokenizer.h) reads
// its tags with the same lexer. The one entity decoder, the escaper of written values and the
// splicing of edits into packet text are here too.
//
// Texts are handled byte by byte; every offset is a byte offset into the text. Every function is
// a pure function of its arguments and may run on any thread.
//
// The one in-place patcher of XMP text stands on the same scan (the second half of this file):
// properties change where they stand, every other byte that other programs wrote survives.
// Properties are addressed two ways: by qualified name as written (the browser's sidecar edits)
// and by namespace URI and local name, whatever prefix the packet declares for the URI (the
// develop settings).
#pragma once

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

// One attribute of a start tag; the value is text[valueStart, valueEnd), raw (not decoded).
struct XmpTagAttribute {
  std::string name; // qualified, as written
  size_t nameStart = 0;
  size_t valueStart = 0; // just past the opening quote
  size_t valueEnd = 0;   // offset of the closing quote
};

// One tag, opening or closing, in document order.
struct XmpTag {
  int32_t kind = 0;                        // 0 opening (self-closing included), 1 closing
  std::string name;                        // qualified name as written
  size_t tagStart = 0;                     // offset of '<'
  size_t tagEnd = 0;                       // offset just past '>'
  bool selfClosing = false;                // ended with "/>"
  std::vector<XmpTagAttribute> attributes; // always empty for a closing tag
  int32_t parent = -1;                     // enclosing opening tag; -1 at top level and for closing tags
  int32_t closeIndex = -1;                 // matching closing tag; -1 while none (self-closing, closing)
};

// Result of a property lookup: the raw value is text[start, end).
struct XmpValueRange {
  bool found = false;
  bool isAttribute = false;
  size_t start = 0;
  size_t end = 0;
  int32_t tag = -1;       // the tag holding the attribute, or the element's start tag
  int32_t attribute = -1; // the attribute's index in that tag; -1 for an element
};

// Deeper nesting than any sidecar has (they stay below 20 levels) ends the tag list, so that the
// scope walks of a lookup stay short whatever the text holds.
inline constexpr size_t kMaxXmpNesting = 256;

// Lists the tags of a text once. Comments, CDATA sections, processing instructions and other
// "<!" declarations are skipped; a malformed tag (or an unterminated skip, or an element opened
// deeper than kMaxXmpNesting) ends the list, and the tags completed before it stay. complete,
// when given, says whether the scan read the whole text and found every element closed in order
// (no closing tag for an element that is not the innermost open one, none left open): an editor
// must not place anything by a list that stopped early or whose elements are not nested as
// written, since the properties behind the fault are missing from it or seen inside another
// element, and would be added a second time.
std::vector<XmpTag> scanXmpTags(std::string_view text, bool* complete = nullptr);
// The tags of a part of a text already scanned (a structure's content), as scanXmpTags lists them;
// not counted as a scan of a text.
std::vector<XmpTag> scanXmpContentTags(std::string_view content);

// The rules a scan reads tags by. lenient, the develop readers': white space is space, tab, LF
// and CR; a closing tag may end in "/>"; a "<!" declaration ends at its first '>'; nesting to
// kMaxXmpNesting. strict, the sidecar editors': white space also takes VT and FF; a closing tag is
// its name, up to white space or '>', with only white space after it; a declaration's bracketed
// internal subset is skipped whole; nesting to kMaxStrictNesting. The other scans are lenient.
enum class TagScanRules { lenient, strict };
inline constexpr size_t kMaxStrictNesting = 512;

// The same scan listing only what a property lookup needs: every tag outside rdf:Description
// elements, the Descriptions and the elements directly inside them, with their closing tags. What
// lies inside a property element (an rdf:Seq and its items, a structure) is scanned for nesting
// but not listed, so a curve of a million items costs no list entries. Indices (parent,
// closeIndex) refer to this list; complete says the same as above. For readers only: an editor
// that places markup needs every tag.
std::vector<XmpTag> scanXmpPropertyTags(std::string_view text, bool* complete = nullptr,
                                        TagScanRules rules = TagScanRules::lenient);

// One lenient scan of a text, for every reader and editor of it to answer from. The text is
// borrowed: it must outlive the scan. tags lists them as scanXmpPropertyTags does; an editor's
// scan (everyTag) also holds every tag, as scanXmpTags lists them, which the setters need (the
// readers' list is then taken from that one, not from a second scan).
struct XmpScan {
  std::string_view text;
  std::vector<XmpTag> tags;
  bool everyTag = false;
  std::vector<XmpTag> allTags; // with everyTag
  bool complete = false;
  // The strict rules would have listed the same tags with the same completeness: the strict
  // editors may then use this scan instead of their own.
  bool strictSame = false;
};
XmpScan scanXmpText(std::string_view text, bool everyTag = false);

// The part before the first ':' (empty without one) and the part after it (the whole name
// without one).
std::string_view qualifiedPrefix(std::string_view name);
std::string_view qualifiedLocalName(std::string_view name);

// The nearest "xmlns:<prefix>" declaration in scope at the tag: on it or on its ancestors, the
// innermost first; null when none.
const XmpTagAttribute* prefixDeclaration(const std::vector<XmpTag>& tags, int32_t tagIndex,
                                         std::string_view prefix);

// Whether the prefix is bound to the URI in the scope of the tag: the nearest "xmlns:<prefix>"
// declaration on the tag or its ancestors decides. Default declarations are never consulted.
bool prefixBoundTo(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                   std::string_view prefix, std::string_view uri);

// For each tag of a list: whether it is one of the photo's own rdf:Descriptions (one inside no
// other) and whether it lies inside one of them.
struct PhotoDescriptions {
  std::vector<uint8_t> own, inside;
};
PhotoDescriptions photoDescriptions(std::string_view text, const std::vector<XmpTag>& tags);

// The first property with the namespace URI and local name (byte-exact) in document order.
// Properties are only the photo's own: the attributes of an rdf:Description that lies inside no
// other rdf:Description, and the elements directly inside such a Description (an element gives
// its content, a self-closing one an empty value at its end; one never closed is passed over).
// Fields of structures (a look's own settings, for example) are never matched.
XmpValueRange findXmpProperty(std::string_view text, const std::vector<XmpTag>& tags, std::string_view uri,
                              std::string_view localName);
// The same with the photo's Descriptions of the tag list already found (photoDescriptions), for a
// reader that looks up many properties in one list.
XmpValueRange findXmpProperty(std::string_view text, const std::vector<XmpTag>& tags, const PhotoDescriptions& roles,
                              std::string_view uri, std::string_view localName);

// Calls visit for each of the photo's own properties (those findXmpProperty matches) whose prefix is
// bound to the namespace URI, in document order, with its local name and value range; a name met
// twice is visited twice (a reader that keeps the first, as findXmpProperty does, skips the rest).
void forEachPhotoProperty(std::string_view text, const std::vector<XmpTag>& tags,
                          const PhotoDescriptions& roles, std::string_view uri,
                          const std::function<void(std::string_view localName, const XmpValueRange&)>& visit);

// The first of each local name among the photo's own properties in the namespace URI, as
// findXmpProperty finds them one name at a time: for a writer that looks up many names in one list.
// The names are views of the text.
using PhotoProperties = std::map<std::string_view, XmpValueRange, std::less<>>;
PhotoProperties firstPhotoProperties(std::string_view text, const std::vector<XmpTag>& tags,
                                     const PhotoDescriptions& roles, std::string_view uri);

// The items of a list property (an rdf:Seq, rdf:Bag or rdf:Alt) from the raw content of its
// element: each "<rdfPrefix>:li" element (rdfPrefix: the prefix the packet binds to the RDF
// namespace where the property stands) that lies in no other item, in order, its content decoded
// (decodeXmlEntities); a self-closing item is empty, an item's attributes (xml:lang) are passed
// over. At most maxItems are read: the items past them are counted in `more`, not kept. A
// malformed tag or an item never closed ends the list (complete false); the items before it stay.
// The content is not counted as a scan of a text (it is part of one already made).
struct XmpListItems {
  std::vector<std::string> items;
  size_t more = 0;
  bool complete = true;
};
XmpListItems readXmpListItems(std::string_view content, std::string_view rdfPrefix = "rdf",
                              size_t maxItems = SIZE_MAX);
// The items of the photo's own list property by namespace URI and local name (findXmpProperty),
// under the RDF prefix in scope at the property ("rdf" when none is declared); none when the
// property is absent or an attribute.
XmpListItems readXmpListProperty(const XmpScan& scan, std::string_view uri, std::string_view localName,
                                 size_t maxItems = SIZE_MAX);

// Hears of every scan of a text (tag lists and whole-document parses) on the scanning thread, with
// the text scanned, so that a reader or an editor can be held to one scan of a sidecar. An empty
// function removes it; while none is installed a scan pays one relaxed load.
void setTextScanObserver(std::function<void(std::string_view text)> observer);

namespace detail {
// Tells the observer of one scan (the scanners and the document parser call it).
void countTextScan(std::string_view text);
} // namespace detail

// ---- Entities ------------------------------------------------------------------------------
// The one decoder of XML character data and attribute values: the five predefined entities and
// numeric character references. Every reader of sidecar text goes through it.
//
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

// ---- Text edits ----------------------------------------------------------------------------
// Splicing edits into packet text: the sidecar patcher's two addressing forms remove an element
// and apply a batch of edits the same way.
//
// One replacement of text[start, end) by `replacement`; an insertion has start == end.
struct TextEdit {
  std::size_t start = 0;
  std::size_t end = 0; // exclusive
  std::string replacement;
};

// The text with every edit applied. Edits must not overlap; they are applied in offset order, and
// edits at the same offset in the order given.
std::string applyEdits(std::string_view text, std::vector<TextEdit> edits);

// Where removing an element that starts at `start` begins: back over the spaces and tabs of its
// indentation and over one line feed before them, unless that line feed ends a CR LF pair (a lone
// CR would be left behind).
std::size_t removalStart(std::string_view text, std::size_t start);

// ---- Escaping ------------------------------------------------------------------------------
// Escaping of text written into XML attribute values and element content of sidecars.
//
// How tab, line feed and carriage return are written: "&#9;" (the sidecar writer's form) or
// "&#x9;" (the develop settings' packet edits); contentOnly, for element content, escapes only
// '&', '<' and '>' and copies every other byte.
enum class ControlReferences { decimal, hexadecimal, contentOnly };

// Escapes a value for a double- or single-quoted attribute (and for element content):
// '&' '<' '>' '"' become the predefined entities, and tab, line feed and carriage return
// become character references so that attribute-value normalisation cannot turn them
// into spaces. Every other byte (the apostrophe included) is copied unchanged.
std::string escapeXML(std::string_view text, ControlReferences controls = ControlReferences::decimal);

// ==== The in-place patcher ======================================================================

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
