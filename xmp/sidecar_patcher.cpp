// SPDX-License-Identifier: GPL-3.0-or-later
// In-place editing of existing sidecar text: the one tag scan (xmp/xmp_tag_scan.h) locates the
// top-level Descriptions and their direct properties; edits splice the text at those spots.
#include "xmp/sidecar_patcher.h"

#include "foundation/crypto.h"
#include "foundation/text.h"
#include "xmp/entities.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_parser.h"
#include "xmp/text_edits.h"
#include "xmp/xmp_tag_scan.h"

#include <algorithm>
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
