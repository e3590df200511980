// SPDX-License-Identifier: GPL-3.0-or-later
// In-place editing of existing sidecar text: the one tag scan (xmp/xmp_tag_scan.h) locates the
// top-level Descriptions and their direct properties; edits splice the text at those spots.
#include "xmp/sidecar_patcher.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/crypto.h"
#include "foundation/text.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xml_tokenizer.h"
#include "xmp/xmp_tag_scan.h"

#include <algorithm>
#include <map>
#include <memory>
#include <set>

namespace pm::xmp {
namespace {

constexpr std::string_view kNewAttributeIndent = "\n                "; // line feed + 16 spaces
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kExifAux = "http://ns.adobe.com/exif/1.0/aux/";

// Local part of a qualified name: after the last colon once trailing colons are stripped.
std::string_view localName(std::string_view name) {
  if (name.find(':') == npos) return name;
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const auto colon = name.rfind(':');
  return colon == npos ? name : name.substr(colon + 1);
}

struct PropertyElement {
  std::string name;
  std::size_t start = 0;        // '<' of the start tag
  std::size_t end = 0;          // one past the end tag (or the self-closing '>')
  std::size_t contentStart = 0; // first byte after the start tag
  std::size_t contentEnd = 0;   // '<' of the end tag
  bool selfClosing = false;
  bool simple = false; // plain text content, no child element, comment or CDATA
};

struct TopDescription {
  DescriptionTag tag;
  int32_t index = -1; // its start tag in the layout's tag list
  std::vector<PropertyElement> properties;
};

struct Layout {
  bool ok = false;
  std::vector<TopDescription> descriptions;
  std::vector<XmpTag> strict; // the strict scan's tags, when the scan itself does not read the same
};

// Whether an element's content is plain text: no element, comment, CDATA section or processing
// instruction in it (a "<!" declaration, its bracketed subset included, is passed over).
bool plainContent(std::string_view text, std::size_t from, std::size_t to) {
  for (std::size_t at = text.find('<', from); at < to; at = text.find('<', at)) {
    const std::string_view rest = text.substr(at);
    if (!rest.starts_with("<!") || rest.starts_with("<!--") || rest.starts_with("<![CDATA[")) return false;
    int brackets = 0;
    for (at += 2; at < to && !(text[at] == '>' && brackets == 0); ++at) {
      if (text[at] == '[') ++brackets;
      if (text[at] == ']' && brackets > 0) --brackets;
    }
  }
  return true;
}

// The start tag as written, its attributes with the white space before each and their quotes.
DescriptionTag startTagOf(std::string_view text, const XmpTag& tag) {
  DescriptionTag out{true, tag.name};
  out.start = tag.tagStart;
  out.end = tag.tagEnd - 1;
  out.selfClosing = tag.selfClosing;
  std::size_t after = tag.tagStart + 1 + tag.name.size();
  for (const XmpTagAttribute& a : tag.attributes) {
    out.attributes.push_back({std::string(text.substr(after, a.nameStart - after)), a.name,
                              text[a.valueStart - 1],
                              std::string(text.substr(a.valueStart, a.valueEnd - a.valueStart))});
    after = a.valueEnd + 1;
  }
  return out;
}

// The top-level Descriptions (by local name, inside no other Description) with their direct child
// elements, read from the scan under the strict rules: the scan itself when they read it the same,
// else a strict scan of the text. A text whose elements do not balance has no usable layout.
Layout layoutOf(const XmpScan& scan) {
  const std::string_view text = scan.text;
  Layout layout;
  bool complete = scan.complete;
  if (!scan.strictSame) layout.strict = scanXmpPropertyTags(text, &complete, TagScanRules::strict);
  const std::vector<XmpTag>& tags = scan.strictSame ? scan.tags : layout.strict;
  if (!complete) return {};
  std::vector<int> description(tags.size(), -1); // the top-level Description a tag is
  std::vector<uint8_t> inside(tags.size(), 0);   // within a Description
  for (std::size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& tag = tags[i];
    if (tag.kind != 0) continue;
    const int32_t parent = tag.parent >= 0 && static_cast<std::size_t>(tag.parent) < i ? tag.parent : -1;
    const auto p = static_cast<std::size_t>(parent);
    inside[i] = parent >= 0 && (inside[p] || description[p] >= 0);
    if (localName(tag.name) == "Description" && !inside[i]) {
      description[i] = static_cast<int>(layout.descriptions.size());
      TopDescription d;
      d.tag = startTagOf(text, tag);
      d.index = static_cast<int32_t>(i);
      layout.descriptions.push_back(std::move(d));
    } else if (parent >= 0 && description[p] >= 0) {
      PropertyElement property;
      property.name = tag.name;
      property.start = tag.tagStart;
      property.contentStart = tag.tagEnd;
      property.selfClosing = tag.selfClosing;
      if (tag.selfClosing) {
        property.end = property.contentEnd = tag.tagEnd;
      } else {
        if (tag.closeIndex < 0 || static_cast<std::size_t>(tag.closeIndex) >= tags.size()) return {};
        const XmpTag& close = tags[static_cast<std::size_t>(tag.closeIndex)];
        property.contentEnd = close.tagStart;
        property.end = close.tagEnd;
        property.simple = plainContent(text, property.contentStart, property.contentEnd);
      }
      layout.descriptions[static_cast<std::size_t>(description[p])].properties.push_back(std::move(property));
    }
  }
  layout.ok = true;
  return layout;
}

// The top-level properties of a name, in document order.
std::vector<const PropertyElement*> propertiesNamed(const Layout& layout, std::string_view name) {
  std::vector<const PropertyElement*> found;
  for (const auto& d : layout.descriptions) {
    for (const auto& p : d.properties) {
      if (p.name == name) found.push_back(&p);
    }
  }
  return found;
}

// The first top-level property element of the name, in a text whose layout is usable.
std::optional<PropertyElement> firstProperty(std::string_view text, std::string_view name) {
  const Layout layout = layoutOf(scanXmpText(text));
  const auto found = layout.ok ? propertiesNamed(layout, name) : std::vector<const PropertyElement*>();
  if (found.empty()) return std::nullopt;
  return *found.front();
}

std::string rebuildStartTag(const DescriptionTag& tag, const std::vector<TagAttribute>& attributes) {
  std::string out = "<" + tag.tagName;
  for (const auto& a : attributes) {
    out += a.leadingSpace.empty() ? std::string(" ") : a.leadingSpace;
    out += a.name;
    out += '=';
    out += a.quote;
    out += a.value;
    out += a.quote;
  }
  out += tag.selfClosing ? "/>" : ">";
  return out;
}

char quoteFor(char wanted, const std::string& value) {
  if (value.find(wanted) == std::string::npos) return wanted;
  return wanted == '"' ? '\'' : '"';
}

} // namespace

const PrefixTable& namespacePrefixes() {
  static const PrefixTable table = {
      {"crs", std::string(ns::kDevelopSettings)},
      {"xmp", std::string(ns::kXmpBasic)},
      {"dc", std::string(ns::kDublinCore)},
      {"tiff", std::string(ns::kTiff)},
      {"photoshop", std::string(ns::kPhotoshop)},
      {"exif", std::string(ns::kExif)},
      {"aux", std::string(kExifAux)},
      {"xmpMM", std::string(ns::kXmpMM)},
      {"kq", std::string(ns::kProgram)},
  };
  return table;
}

DescriptionTag findDescriptionTag(std::string_view text) {
  return findDescriptionTag(scanXmpText(text));
}

DescriptionTag findDescriptionTag(const XmpScan& scan) {
  Layout layout = layoutOf(scan);
  if (!layout.ok || layout.descriptions.empty()) return {};
  return std::move(layout.descriptions.front().tag);
}

std::vector<TagAttribute> descriptionAttributes(std::string_view text) {
  return findDescriptionTag(text).attributes;
}

std::vector<TagAttribute> descriptionAttributes(const XmpScan& scan) {
  return findDescriptionTag(scan).attributes;
}

std::optional<std::pair<std::size_t, std::size_t>> findSimpleElement(std::string_view name,
                                                                     std::string_view text) {
  const auto p = firstProperty(text, name);
  if (!p || p->selfClosing || !p->simple) return std::nullopt;
  return std::make_pair(p->contentStart, p->contentEnd);
}

std::optional<std::string> replaceSimpleElement(std::string_view name, std::string_view value,
                                                std::string_view text) {
  const auto range = findSimpleElement(name, text);
  if (!range) return std::nullopt;
  std::string out(text);
  out.replace(range->first, range->second - range->first, value);
  return out;
}

std::optional<std::string> removeSimpleElement(std::string_view name, std::string_view text) {
  const auto p = firstProperty(text, name);
  if (!p || (!p->selfClosing && !p->simple)) return std::nullopt;
  std::string out(text);
  const std::size_t start = removalStart(text, p->start);
  out.erase(start, p->end - start);
  return out;
}

std::optional<std::string> patchDescription(std::string_view text, const std::vector<TagAttribute>& toSet,
                                            const std::set<std::string>& toRemove,
                                            const PrefixTable* prefixes) {
  return patchDescription(scanXmpText(text), toSet, toRemove, prefixes);
}

std::optional<std::string> patchDescription(const XmpScan& scan, const std::vector<TagAttribute>& toSet,
                                            const std::set<std::string>& toRemove,
                                            const PrefixTable* prefixes) {
  const std::string_view text = scan.text;
  const PrefixTable& table = prefixes ? *prefixes : namespacePrefixes();
  const Layout layout = layoutOf(scan);
  if (!layout.ok || layout.descriptions.empty()) return std::nullopt;

  std::set<std::string> setNames;
  for (const auto& a : toSet) setNames.insert(a.name);
  std::set<std::string> removeNames;
  for (const auto& name : toRemove) {
    if (setNames.count(name) || name.starts_with("xmlns:") || name == "rdf:about") continue;
    removeNames.insert(name);
  }

  std::vector<TextEdit> edits;
  std::vector<std::vector<TagAttribute>> attributes;
  std::vector<bool> changed(layout.descriptions.size(), false);
  for (const auto& d : layout.descriptions) attributes.push_back(d.tag.attributes);

  // Sets: element form where the property stands as a simple element, else the attribute
  // where it already is, else queued for the first Description.
  std::vector<const TagAttribute*> queued;
  std::set<std::string> handled;
  for (const auto& wanted : toSet) {
    if (!handled.insert(wanted.name).second) continue;
    const auto elements = propertiesNamed(layout, wanted.name);
    if (!elements.empty() && elements.front()->simple && !elements.front()->selfClosing) {
      edits.push_back({elements.front()->contentStart, elements.front()->contentEnd, wanted.value});
      continue;
    }
    bool replaced = false;
    for (std::size_t d = 0; d < attributes.size() && !replaced; ++d) {
      for (auto& existing : attributes[d]) {
        if (existing.name != wanted.name) continue;
        existing.value = wanted.value;
        existing.quote = quoteFor(existing.quote, wanted.value);
        changed[d] = true;
        replaced = true;
        break;
      }
    }
    if (!replaced) queued.push_back(&wanted);
  }

  // Removals: every top-level occurrence, element form (plain or empty) and attribute form.
  for (const auto& name : removeNames) {
    for (const PropertyElement* p : propertiesNamed(layout, name)) {
      if (!p->selfClosing && !p->simple) continue; // structures are never taken apart
      edits.push_back({removalStart(text, p->start), p->end, std::string()});
    }
    for (std::size_t d = 0; d < attributes.size(); ++d) {
      const auto before = attributes[d].size();
      std::erase_if(attributes[d], [&](const TagAttribute& a) { return a.name == name; });
      if (attributes[d].size() != before) changed[d] = true;
    }
  }

  if (!queued.empty()) {
    auto& first = attributes.front();
    std::string indent;
    for (const auto& a : first) {
      if (a.leadingSpace.find('\n') != std::string::npos) {
        indent = a.leadingSpace;
        break;
      }
    }
    if (indent.empty())
      indent = first.empty() ? std::string(kNewAttributeIndent) : first.front().leadingSpace;
    // In scope for the first Description: its own declarations, its ancestors' and this edit's.
    const std::vector<XmpTag>& tags = scan.strictSame ? scan.tags : layout.strict;
    std::set<std::string> declared;
    for (const TagAttribute* wanted : queued) {
      const auto colon = wanted->name.find(':');
      if (colon != std::string::npos) {
        const std::string prefix = wanted->name.substr(0, colon);
        if (!declared.count(prefix) && !prefixDeclaration(tags, layout.descriptions.front().index, prefix)) {
          const auto uri = table.find(prefix);
          if (uri == table.end()) continue; // an unknown prefix cannot be declared: skip it
          first.push_back({indent, "xmlns:" + prefix, '"', uri->second});
          declared.insert(prefix);
        }
      }
      first.push_back({indent, wanted->name, quoteFor(wanted->quote, wanted->value), wanted->value});
    }
    changed.front() = true;
  }

  for (std::size_t d = 0; d < attributes.size(); ++d) {
    if (!changed[d]) continue;
    const DescriptionTag& tag = layout.descriptions[d].tag;
    edits.push_back({tag.start, tag.end + 1, rebuildStartTag(tag, attributes[d])});
  }
  return applyEdits(text, std::move(edits));
}

std::optional<std::string> propertyValue(std::string_view text, std::string_view name) {
  return propertyValue(scanXmpText(text), name);
}

std::optional<std::string> propertyValue(const XmpScan& scan, std::string_view name) {
  const std::string_view text = scan.text;
  const Layout layout = layoutOf(scan);
  if (!layout.ok) return std::nullopt;
  for (const auto& d : layout.descriptions) {
    for (const auto& a : d.tag.attributes) {
      if (a.name == name) return decodeEntities(a.value, DecodeMode::attribute).value_or(a.value);
    }
  }
  const auto elements = propertiesNamed(layout, name);
  if (elements.empty() || !elements.front()->simple || elements.front()->selfClosing) return std::nullopt;
  const PropertyElement& p = *elements.front();
  const std::string_view raw = text.substr(p.contentStart, p.contentEnd - p.contentStart);
  return decodeEntities(raw, DecodeMode::text).value_or(std::string(raw));
}

std::optional<std::string> readSidecarTextLenient(std::string_view path, bool* wasUtf8) {
  std::string bytes;
  if (!readFileBytes(path, bytes, 0)) return std::nullopt;
  if (pm::text::isValidUtf8(bytes)) {
    if (wasUtf8) *wasUtf8 = true;
    return bytes;
  }
  if (wasUtf8) *wasUtf8 = false;
  return pm::text::latin1ToUtf8(bytes);
}

int compareByModifyDate(std::string_view first, std::string_view second) {
  if (pm::crypto::sha256Hex(first) == pm::crypto::sha256Hex(second)) return 2;
  auto dateOf = [](std::string_view text) -> std::optional<double> {
    const auto value = propertyValue(text, "xmp:ModifyDate");
    if (!value) return std::nullopt;
    return parseXMPDate(*value, false);
  };
  const auto secondDate = dateOf(second);
  if (!secondDate) return 1;
  const auto firstDate = dateOf(first);
  if (!firstDate) return 0;
  return *firstDate >= *secondDate ? 1 : 0;
}

} // namespace pm::xmp

// ---- Properties addressed by namespace URI: escapes, prefix look-ups, the new packet, reading,
// setting and removing properties.
namespace pm::xmp {

namespace uri_patch_detail {

using xml::isCSpace;
using xml::isSpace;

bool declaresUri(std::string_view text, const XmpTag& tag, std::string_view uri) {
  for (const auto& a : tag.attributes) {
    if (a.name.size() > 6 && std::string_view(a.name).starts_with("xmlns:") &&
        decodeXmlEntities(text.substr(a.valueStart, a.valueEnd - a.valueStart)) == uri)
      return true;
  }
  return false;
}

// The rdf:Description new properties go into: the first of the photo's own that declares the URI
// itself, else the first of them; -1 when there is none.
int32_t targetDescription(std::string_view text, const std::vector<XmpTag>& tags, std::string_view uri) {
  const PhotoDescriptions d = photoDescriptions(text, tags);
  int32_t first = -1;
  for (size_t i = 0; i < tags.size(); ++i) {
    if (!d.own[i]) continue;
    if (declaresUri(text, tags[i], uri)) return static_cast<int32_t>(i);
    if (first < 0) first = static_cast<int32_t>(i);
  }
  return first;
}

// The first rdf:RDF start tag that is not self-closing; -1 when none.
int32_t firstOpenRdf(std::string_view text, const std::vector<XmpTag>& tags) {
  for (size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& tag = tags[i];
    const std::string_view prefix = qualifiedPrefix(tag.name);
    if (tag.kind == 0 && !tag.selfClosing && !prefix.empty() && qualifiedLocalName(tag.name) == "RDF" &&
        prefixBoundTo(text, tags, static_cast<int32_t>(i), prefix, ns::kRdf))
      return static_cast<int32_t>(i);
  }
  return -1;
}

bool usedOnTag(const XmpTag& tag, std::string_view prefix) {
  if (qualifiedPrefix(tag.name) == prefix) return true;
  for (const auto& a : tag.attributes)
    if (qualifiedPrefix(a.name) == prefix) return true;
  return false;
}

// Whether the prefix names something on the tag or inside its element where no declaration of it
// is in scope.
bool usedUndeclaredWithin(const std::vector<XmpTag>& tags, int32_t tagIndex, std::string_view prefix) {
  const XmpTag& tag = tags[static_cast<size_t>(tagIndex)];
  const size_t end =
      tag.closeIndex > tagIndex ? static_cast<size_t>(tag.closeIndex) : static_cast<size_t>(tagIndex);
  for (size_t i = static_cast<size_t>(tagIndex); i <= end && i < tags.size(); ++i)
    if (tags[i].kind == 0 && usedOnTag(tags[i], prefix) && // end tags repeat their start tag
        !JWXMPPrefixDeclared(tags, static_cast<int32_t>(i), prefix))
      return true;
  return false;
}

// The preferred prefix, or it followed by 1, 2, ... while that one is declared in scope or already
// names something on the tag or inside it without a declaration: declaring it there would turn
// those names into the namespace's (a duplicate attribute, or an old property taken for one set).
std::string freePrefix(const std::vector<XmpTag>& tags, int32_t tagIndex, std::string_view preferred) {
  std::string candidate(preferred);
  for (int n = 1;
       JWXMPPrefixDeclared(tags, tagIndex, candidate) || usedUndeclaredWithin(tags, tagIndex, candidate); ++n)
    candidate = std::string(preferred) + std::to_string(n);
  return candidate;
}

// The prefix the URI is written with at a tag, and whether it must be declared there.
struct PrefixChoice {
  std::string prefix;
  bool declare = false;
};

PrefixChoice prefixAt(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                      std::string_view uri, std::string_view preferred) {
  PrefixChoice choice{JWXMPPrefixForNamespace(text, tags, tagIndex, uri), false};
  if (choice.prefix.empty()) choice = {freePrefix(tags, tagIndex, preferred), true};
  return choice;
}

// One attribute written with its separator; a declaration is the attribute "xmlns:<prefix>".
std::string attribute(std::string_view separator, std::string_view prefix, std::string_view name,
                      std::string_view value) {
  std::string out(separator);
  out += prefix;
  out += ':';
  out += name;
  out += "=\"";
  out += JWXMPEscapeAttribute(value);
  out += '"';
  return out;
}

// A value for the quotes it goes between: inside apostrophes an apostrophe would end the value.
std::string escapeForQuote(char quote, std::string_view value) {
  std::string escaped = JWXMPEscapeAttribute(value);
  if (quote != '\'') return escaped;
  std::string out;
  out.reserve(escaped.size());
  for (char c : escaped) {
    if (c == '\'')
      out += "&apos;";
    else
      out += c;
  }
  return out;
}

// The white space before the tag's last attribute name, so new attributes line up with it; a
// single space when there is none.
std::string separatorOf(std::string_view text, const XmpTag& tag) {
  if (tag.attributes.empty()) return " ";
  const size_t nameStart = tag.attributes.back().nameStart;
  size_t start = nameStart;
  while (start > tag.tagStart && isSpace(text[start - 1])) --start;
  return start == nameStart ? std::string(" ") : std::string(text.substr(start, nameStart - start));
}

// Right behind the closing quote of the last attribute, or behind the tag name.
size_t insertionPoint(const XmpTag& tag) {
  if (tag.attributes.empty()) return tag.tagStart + 1 + tag.name.size();
  return tag.attributes.back().valueEnd + 1;
}

// The edit that takes a found property out of the text.
TextEdit removal(std::string_view text, const std::vector<XmpTag>& tags, const XmpValueRange& r) {
  const XmpTag& tag = tags[static_cast<size_t>(r.tag)];
  if (r.isAttribute) {
    const XmpTagAttribute& a = tag.attributes[static_cast<size_t>(r.attribute)];
    size_t start = a.nameStart;
    while (start > tag.tagStart && isSpace(text[start - 1])) --start;
    const size_t end = a.valueEnd + 1;
    // An attribute written right after this one (no space between, which parsers allow) must not
    // run into what stands before.
    const bool joins = start < a.nameStart && end < text.size() && !isSpace(text[end]) && text[end] != '/' &&
                       text[end] != '>';
    return {start, end, joins ? " " : ""};
  }
  const size_t end = tag.selfClosing ? tag.tagEnd : tags[static_cast<size_t>(tag.closeIndex)].tagEnd;
  return {removalStart(text, tag.tagStart), end, ""};
}

// The prefix the RDF syntax namespace has at a tag ("rdf" where, against the rules, it has none).
std::string rdfPrefixAt(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex) {
  std::string prefix = JWXMPPrefixForNamespace(text, tags, tagIndex, ns::kRdf);
  return prefix.empty() ? std::string("rdf") : prefix;
}

// Scans the text; false when the scan stopped early or found the elements not nested as written.
bool scanWhole(std::string_view text, std::vector<XmpTag>& tags) {
  bool complete = false;
  tags = scanXmpTags(text, &complete);
  return complete;
}

} // namespace uri_patch_detail

std::string JWXMPEscapeAttribute(std::string_view text) {
  return escapeXML(text, ControlReferences::hexadecimal);
}

std::string JWXMPEscapeText(std::string_view text) {
  return escapeXML(text, ControlReferences::contentOnly);
}

bool JWXMPIsPrefixName(std::string_view prefix) {
  if (prefix.empty()) return false;
  const auto letter = [](unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c >= 0x80;
  };
  if (!letter(static_cast<unsigned char>(prefix[0]))) return false;
  for (const char c : prefix) {
    const auto u = static_cast<unsigned char>(c);
    if (!letter(u) && !(u >= '0' && u <= '9') && u != '.' && u != '-') return false;
  }
  return prefix.size() < 3 || pm::text::asciiLowercase(prefix.substr(0, 3)) != "xml";
}

bool JWXMPPrefixDeclared(const std::vector<XmpTag>& tags, int32_t tagIndex, std::string_view prefix) {
  return prefixDeclaration(tags, tagIndex, prefix) != nullptr;
}

std::string JWXMPPrefixForNamespace(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                                    std::string_view uri) {
  for (int32_t i = tagIndex; i >= 0 && static_cast<size_t>(i) < tags.size();) {
    const XmpTag& tag = tags[static_cast<size_t>(i)];
    for (const auto& a : tag.attributes) {
      if (a.name.size() <= 6 || !std::string_view(a.name).starts_with("xmlns:")) continue;
      const std::string_view prefix = std::string_view(a.name).substr(6);
      // "xmlns:a:b" declares no prefix a name could carry (a name's prefix ends at its first ':'),
      // nor does "xmlns:!" or any other text that is no XML name: names written with it would make
      // the packet unreadable, so such a declaration is passed over (and the writer declares its own).
      if (!JWXMPIsPrefixName(prefix)) continue;
      if (decodeXmlEntities(text.substr(a.valueStart, a.valueEnd - a.valueStart)) != uri) continue;
      if (prefixBoundTo(text, tags, tagIndex, prefix, uri)) return std::string(prefix);
    }
    if (tag.parent >= i) break;
    i = tag.parent;
  }
  return {};
}

std::string JWXMPNewPacket(std::string_view prefix, std::string_view uri,
                           const JWXMPPropertyList& properties) {
  std::string out = "<x:xmpmeta xmlns:x=\"";
  out += ns::kXmpMeta;
  out += "\">\n <rdf:RDF xmlns:rdf=\"";
  out += ns::kRdf;
  out += "\">\n  <rdf:Description rdf:about=\"\"";
  out += uri_patch_detail::attribute("\n    ", "xmlns", prefix, uri);
  for (const auto& [name, value] : properties)
    out += uri_patch_detail::attribute("\n    ", prefix, name, value);
  out += "/>\n </rdf:RDF>\n</x:xmpmeta>\n";
  return out;
}

bool JWXMPReadProperty(std::string_view text, std::string_view uri, std::string_view name, std::string& out) {
  return JWXMPReadProperty(scanXmpText(text), uri, name, out);
}

bool JWXMPReadProperty(const XmpScan& scan, std::string_view uri, std::string_view name, std::string& out) {
  const std::string_view text = scan.text;
  const XmpValueRange r = findXmpProperty(text, scan.tags, uri, name);
  if (!r.found) return false;
  const std::string_view raw = text.substr(r.start, r.end - r.start);
  if (r.isAttribute) {
    out = decodeXmlEntities(raw);
    return true;
  }
  constexpr std::string_view kOpen = "<![CDATA[";
  constexpr std::string_view kClose = "]]>";
  std::string value;
  size_t at = 0;
  while (at < raw.size()) {
    const size_t open = raw.find(kOpen, at);
    if (open == std::string_view::npos) {
      value += decodeXmlEntities(raw.substr(at));
      break;
    }
    value += decodeXmlEntities(raw.substr(at, open - at));
    const size_t body = open + kOpen.size();
    const size_t close = raw.find(kClose, body);
    if (close == std::string_view::npos) {
      value += raw.substr(body);
      break;
    }
    value += raw.substr(body, close - body);
    at = close + kClose.size();
  }
  out = std::move(value);
  return true;
}

bool JWXMPSetProperties(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                        const JWXMPPropertyList& properties, std::string& out) {
  return JWXMPSetProperties(XmpScan{text}, uri, preferredPrefix, properties, out); // scanned there
}

bool JWXMPSetProperties(const XmpScan& scan, std::string_view uri, std::string_view preferredPrefix,
                        const JWXMPPropertyList& properties, std::string& out) {
  namespace d = uri_patch_detail;
  const std::string_view text = scan.text;
  // One value per name: a name given twice keeps its first place and takes its last value.
  JWXMPPropertyList unique;
  std::map<std::string, size_t, std::less<>> where;
  for (const auto& [name, value] : properties) {
    auto [it, added] = where.emplace(name, unique.size());
    if (added)
      unique.emplace_back(name, value);
    else
      unique[it->second].second = value;
  }
  if (std::all_of(text.begin(), text.end(), d::isSpace)) {
    out = JWXMPNewPacket(preferredPrefix, uri, unique);
    return true;
  }
  std::vector<XmpTag> own;
  if (!scan.everyTag && !d::scanWhole(text, own)) return false;
  if (scan.everyTag && !scan.complete) return false;
  const std::vector<XmpTag>& tags = scan.everyTag ? scan.allTags : own;

  std::vector<TextEdit> edits;
  JWXMPPropertyList pending;
  for (const auto& [name, value] : unique) {
    const XmpValueRange r = findXmpProperty(text, tags, uri, name);
    if (!r.found) {
      pending.emplace_back(name, value);
      continue;
    }
    if (r.isAttribute) {
      edits.push_back({r.start, r.end, d::escapeForQuote(text[r.start - 1], value)});
      continue;
    }
    const XmpTag& tag = tags[static_cast<size_t>(r.tag)];
    if (tag.selfClosing) // "/>" becomes ">value</name>"
      edits.push_back({tag.tagEnd - 2, tag.tagEnd, ">" + JWXMPEscapeText(value) + "</" + tag.name + ">"});
    else
      edits.push_back({r.start, r.end, JWXMPEscapeText(value)});
  }

  if (!pending.empty()) {
    const int32_t target = d::targetDescription(text, tags, uri);
    if (target >= 0) {
      const XmpTag& tag = tags[static_cast<size_t>(target)];
      const d::PrefixChoice choice = d::prefixAt(text, tags, target, uri, preferredPrefix);
      const std::string separator = d::separatorOf(text, tag);
      std::string inserted =
          choice.declare ? d::attribute(separator, "xmlns", choice.prefix, uri) : std::string();
      for (const auto& [name, value] : pending)
        inserted += d::attribute(separator, choice.prefix, name, value);
      const size_t at = d::insertionPoint(tag);
      edits.push_back({at, at, std::move(inserted)});
    } else {
      const int32_t rdf = d::firstOpenRdf(text, tags);
      if (rdf < 0) return false;
      const XmpTag& tag = tags[static_cast<size_t>(rdf)];
      const std::string r(qualifiedPrefix(tag.name));
      const d::PrefixChoice choice = d::prefixAt(text, tags, rdf, uri, preferredPrefix);
      std::string inserted = "\n  <" + r + ":Description " + r + ":about=\"\"";
      if (choice.declare) inserted += d::attribute("\n    ", "xmlns", choice.prefix, uri);
      for (const auto& [name, value] : pending)
        inserted += d::attribute("\n    ", choice.prefix, name, value);
      inserted += "/>";
      edits.push_back({tag.tagEnd, tag.tagEnd, std::move(inserted)});
    }
  }
  out = applyEdits(text, std::move(edits));
  return true;
}

bool JWXMPSetElementProperty(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, std::string_view markup, std::string& out) {
  const std::string value(markup);
  return JWXMPSetElementProperty(
      text, uri, preferredPrefix, name, [&value](std::string_view, std::string_view) { return value; }, out);
}

bool JWXMPSetElementProperty(std::string_view text, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, const JWXMPMarkupForPrefix& markup, std::string& out) {
  return JWXMPSetElementProperty(XmpScan{text}, uri, preferredPrefix, name, markup, out); // scanned there
}

bool JWXMPSetElementProperty(const XmpScan& scan, std::string_view uri, std::string_view preferredPrefix,
                             std::string_view name, const JWXMPMarkupForPrefix& markup, std::string& out) {
  namespace d = uri_patch_detail;
  std::string work;
  std::string_view current = scan.text;
  std::vector<XmpTag> own;
  const std::vector<XmpTag>* given = scan.everyTag ? &scan.allTags : nullptr;
  if (std::all_of(current.begin(), current.end(), d::isCSpace)) {
    work = JWXMPNewPacket(preferredPrefix, uri, {});
    current = work;
    given = nullptr;
  }
  if (given && !scan.complete) return false;
  if (!given && !d::scanWhole(current, own)) return false;
  XmpValueRange r = findXmpProperty(current, given ? *given : own, uri, name);
  // Attribute forms go first (every one: the property is written once, as an element).
  while (r.found && r.isAttribute) {
    std::string next = applyEdits(current, {d::removal(current, given ? *given : own, r)});
    work = std::move(next);
    current = work;
    given = nullptr;
    if (!d::scanWhole(current, own)) return false;
    r = findXmpProperty(current, own, uri, name);
  }
  const std::vector<XmpTag>& tags = given ? *given : own;

  if (r.found) {
    const XmpTag& tag = tags[static_cast<size_t>(r.tag)];
    const std::string content = markup(qualifiedPrefix(tag.name), d::rdfPrefixAt(current, tags, r.tag));
    if (tag.selfClosing)
      out = applyEdits(current, {{tag.tagEnd - 2, tag.tagEnd, ">" + content + "</" + tag.name + ">"}});
    else
      out = applyEdits(current, {{r.start, r.end, content}});
    return true;
  }

  const int32_t target = d::targetDescription(current, tags, uri);
  if (target < 0) return false;
  const XmpTag& tag = tags[static_cast<size_t>(target)];
  const d::PrefixChoice choice = d::prefixAt(current, tags, target, uri, preferredPrefix);
  const std::string qualified = choice.prefix + ":" + std::string(name);
  const std::string element = "\n   <" + qualified + ">" +
                              markup(choice.prefix, d::rdfPrefixAt(current, tags, target)) + "</" +
                              qualified + ">";
  const std::string declaration =
      choice.declare ? d::attribute(" ", "xmlns", choice.prefix, uri) : std::string();
  std::vector<TextEdit> edits;
  if (tag.selfClosing) {
    size_t space = tag.tagEnd - 2;
    while (space > tag.tagStart && d::isSpace(current[space - 1])) --space;
    edits.push_back({space, tag.tagEnd, declaration + ">" + element + "\n  </" + tag.name + ">"});
  } else {
    if (tag.closeIndex < 0 || static_cast<size_t>(tag.closeIndex) >= tags.size()) return false;
    size_t at = tags[static_cast<size_t>(tag.closeIndex)].tagStart;
    while (at > tag.tagEnd && (current[at - 1] == ' ' || current[at - 1] == '\t')) --at;
    if (at > tag.tagEnd && current[at - 1] == '\n') --at;
    if (choice.declare) edits.push_back({tag.tagEnd - 1, tag.tagEnd - 1, declaration});
    edits.push_back({at, at, element});
  }
  out = applyEdits(current, std::move(edits));
  return true;
}

std::string JWXMPRemoveProperty(std::string_view text, std::string_view uri, std::string_view name) {
  return JWXMPRemoveProperties(text, uri, {std::string(name)});
}

std::string JWXMPRemoveProperties(std::string_view text, std::string_view uri,
                                  const std::vector<std::string>& names) {
  return JWXMPRemoveProperties(scanXmpText(text), uri, names);
}

std::string JWXMPRemoveProperties(const XmpScan& scan, std::string_view uri,
                                  const std::vector<std::string>& names) {
  namespace d = uri_patch_detail;
  const std::string_view text = scan.text;
  const std::vector<XmpTag>& tags = scan.tags;
  std::vector<TextEdit> edits;
  std::map<size_t, size_t> starts; // start offsets taken, so a name given twice removes once
  for (const std::string& name : names) {
    const XmpValueRange r = findXmpProperty(text, tags, uri, name);
    if (!r.found) continue;
    TextEdit edit = d::removal(text, tags, r);
    if (!starts.emplace(edit.start, edit.end).second) continue;
    edits.push_back(std::move(edit));
  }
  if (edits.empty()) return std::string(text);
  return applyEdits(text, std::move(edits));
}

} // namespace pm::xmp
