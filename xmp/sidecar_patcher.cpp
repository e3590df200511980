// SPDX-License-Identifier: GPL-3.0-or-later
// In-place editing of existing sidecar text: a light structural scan (no tree) locates the
// top-level Descriptions and their direct properties; edits splice the text at those spots.
#include "xmp/sidecar_patcher.h"

#include "foundation/crypto.h"
#include "foundation/text.h"
#include "xmp/entities.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_parser.h"
#include "xmp/text_edits.h"

#include <algorithm>
#include <memory>
#include <set>

namespace pm::xmp {
namespace {

// Deeper nesting than this is not an XMP sidecar; the scan gives up instead of growing.
constexpr std::size_t kMaxElementDepth = 512;
constexpr std::string_view kNewAttributeIndent = "\n                "; // line feed + 16 spaces
constexpr std::size_t npos = std::string_view::npos;
constexpr std::string_view kExifAux = "http://ns.adobe.com/exif/1.0/aux/";

bool isAsciiSpace(char c) {
  return c == ' ' || (c >= '\t' && c <= '\r');
}

// Local part of a qualified name: after the last colon once trailing colons are stripped.
std::string_view localName(std::string_view name) {
  if (name.find(':') == npos) return name;
  while (!name.empty() && name.back() == ':') name.remove_suffix(1);
  const auto colon = name.rfind(':');
  return colon == npos ? name : name.substr(colon + 1);
}

struct StartTag {
  std::string name;
  std::size_t start = 0;
  std::size_t end = 0; // offset of the final '>'
  bool selfClosing = false;
  std::vector<TagAttribute> attributes;
};

// Parses the start tag whose '<' is at `pos`. False when the tag is malformed or unclosed.
bool parseStartTag(std::string_view text, std::size_t pos, StartTag& tag) {
  std::size_t i = pos + 1;
  while (i < text.size() && !isAsciiSpace(text[i]) && text[i] != '/' && text[i] != '>') ++i;
  tag.name.assign(text.substr(pos + 1, i - pos - 1));
  tag.start = pos;
  tag.attributes.clear();
  if (tag.name.empty()) return false;
  while (true) {
    const std::size_t spaceStart = i;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    if (i >= text.size()) return false;
    if (text[i] == '/') {
      if (i + 1 >= text.size() || text[i + 1] != '>') return false;
      tag.selfClosing = true;
      tag.end = i + 1;
      return true;
    }
    if (text[i] == '>') {
      tag.selfClosing = false;
      tag.end = i;
      return true;
    }
    TagAttribute attribute;
    attribute.leadingSpace.assign(text.substr(spaceStart, i - spaceStart));
    const std::size_t nameStart = i;
    while (i < text.size() && text[i] != '=' && !isAsciiSpace(text[i]) && text[i] != '/' && text[i] != '>')
      ++i;
    attribute.name.assign(text.substr(nameStart, i - nameStart));
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    if (i >= text.size() || text[i] != '=' || attribute.name.empty()) return false;
    ++i;
    while (i < text.size() && isAsciiSpace(text[i])) ++i;
    if (i >= text.size() || (text[i] != '"' && text[i] != '\'')) return false;
    attribute.quote = text[i];
    const std::size_t close = text.find(attribute.quote, i + 1);
    if (close == npos) return false;
    attribute.value.assign(text.substr(i + 1, close - i - 1));
    tag.attributes.push_back(std::move(attribute));
    i = close + 1;
  }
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
  StartTag tag;
  std::set<std::string> inheritedPrefixes; // declared by the ancestors of the tag
  std::vector<PropertyElement> properties;
};

struct Layout {
  bool ok = false;
  std::vector<TopDescription> descriptions;
};

void addDeclaredPrefixes(const std::vector<TagAttribute>& attributes, std::set<std::string>& out) {
  for (const auto& a : attributes) {
    if (a.name.size() >= 6 && a.name.compare(0, 6, "xmlns:") == 0) out.insert(a.name.substr(6));
  }
}

// Walks every tag of the text, keeping the open-element stack, and records the top-level
// Descriptions with their direct child elements. Any imbalance makes the layout unusable.
Layout scanLayout(std::string_view text) {
  struct Open {
    std::string name;
    // The prefixes declared on the element and its ancestors; shared with the parent unless the
    // element declares some of its own, so a deep list of items copies no set.
    std::shared_ptr<const std::set<std::string>> declared;
    int description = -1; // index of the top-level Description this element is
    int property = -1;    // index of the property within `owner`
    int owner = -1;
    bool insideDescription = false;
    bool childSeen = false;
  };
  Layout layout;
  std::vector<Open> stack;
  std::size_t pos = 0;
  auto markChild = [&] {
    if (!stack.empty()) stack.back().childSeen = true;
  };
  while ((pos = text.find('<', pos)) != npos) {
    const std::string_view rest = text.substr(pos);
    if (rest.starts_with("<!--")) {
      const auto close = text.find("-->", pos + 4);
      if (close == npos) return {};
      markChild();
      pos = close + 3;
      continue;
    }
    if (rest.starts_with("<![CDATA[")) {
      const auto close = text.find("]]>", pos + 9);
      if (close == npos) return {};
      markChild();
      pos = close + 3;
      continue;
    }
    if (rest.starts_with("<?")) {
      const auto close = text.find("?>", pos + 2);
      if (close == npos) return {};
      markChild();
      pos = close + 2;
      continue;
    }
    if (rest.starts_with("<!")) {
      // A document type declaration, possibly with an internal subset in brackets.
      std::size_t i = pos + 2;
      int brackets = 0;
      while (i < text.size() && !(text[i] == '>' && brackets == 0)) {
        if (text[i] == '[') ++brackets;
        if (text[i] == ']' && brackets > 0) --brackets;
        ++i;
      }
      if (i >= text.size()) return {};
      pos = i + 1;
      continue;
    }
    if (rest.starts_with("</")) {
      std::size_t i = pos + 2;
      while (i < text.size() && !isAsciiSpace(text[i]) && text[i] != '>') ++i;
      const std::string_view name = text.substr(pos + 2, i - pos - 2);
      const auto close = text.find('>', i);
      if (close == npos || stack.empty() || stack.back().name != name) return {};
      for (std::size_t k = i; k < close; ++k) {
        if (!isAsciiSpace(text[k])) return {};
      }
      const Open& top = stack.back();
      if (top.property >= 0) {
        auto& property = layout.descriptions[top.owner].properties[top.property];
        property.contentEnd = pos;
        property.end = close + 1;
        property.simple = !top.childSeen;
      }
      stack.pop_back();
      pos = close + 1;
      continue;
    }
    StartTag tag;
    if (!parseStartTag(text, pos, tag)) return {};
    markChild();
    Open open;
    open.name = tag.name;
    static const auto kNone = std::make_shared<const std::set<std::string>>();
    open.declared = kNone;
    if (!stack.empty()) {
      open.declared = stack.back().declared;
      open.insideDescription = stack.back().insideDescription || stack.back().description >= 0;
    }
    const std::shared_ptr<const std::set<std::string>> inherited = open.declared;
    std::set<std::string> own;
    addDeclaredPrefixes(tag.attributes, own);
    if (!own.empty()) {
      auto declared = std::make_shared<std::set<std::string>>(*inherited);
      declared->insert(own.begin(), own.end());
      open.declared = std::move(declared);
    }
    if (localName(tag.name) == "Description" && !open.insideDescription) {
      open.description = static_cast<int>(layout.descriptions.size());
      TopDescription d;
      d.tag = tag;
      d.inheritedPrefixes = *inherited;
      layout.descriptions.push_back(std::move(d));
    } else if (!stack.empty() && stack.back().description >= 0) {
      auto& owner = layout.descriptions[stack.back().description];
      PropertyElement property;
      property.name = tag.name;
      property.start = pos;
      property.contentStart = tag.end + 1;
      property.selfClosing = tag.selfClosing;
      if (tag.selfClosing) property.end = property.contentEnd = tag.end + 1;
      open.owner = stack.back().description;
      open.property = static_cast<int>(owner.properties.size());
      owner.properties.push_back(std::move(property));
    }
    pos = tag.end + 1;
    if (tag.selfClosing) continue;
    if (stack.size() >= kMaxElementDepth) return {};
    stack.push_back(std::move(open));
  }
  if (!stack.empty()) return {};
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

std::string rebuildStartTag(const StartTag& tag, const std::vector<TagAttribute>& attributes) {
  std::string out = "<" + tag.name;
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
  DescriptionTag result;
  const Layout layout = scanLayout(text);
  if (!layout.ok || layout.descriptions.empty()) return result;
  const StartTag& tag = layout.descriptions.front().tag;
  result.found = true;
  result.tagName = tag.name;
  result.start = tag.start;
  result.end = tag.end;
  result.selfClosing = tag.selfClosing;
  result.attributes = tag.attributes;
  return result;
}

std::vector<TagAttribute> descriptionAttributes(std::string_view text) {
  return findDescriptionTag(text).attributes;
}

std::optional<std::pair<std::size_t, std::size_t>> findSimpleElement(std::string_view name,
                                                                     std::string_view text) {
  const Layout layout = scanLayout(text);
  if (!layout.ok) return std::nullopt;
  const auto found = propertiesNamed(layout, name);
  if (found.empty()) return std::nullopt;
  const PropertyElement& p = *found.front();
  if (p.selfClosing || !p.simple) return std::nullopt;
  return std::make_pair(p.contentStart, p.contentEnd);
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
  const Layout layout = scanLayout(text);
  if (!layout.ok) return std::nullopt;
  const auto found = propertiesNamed(layout, name);
  if (found.empty()) return std::nullopt;
  const PropertyElement& p = *found.front();
  if (!p.selfClosing && !p.simple) return std::nullopt;
  std::string out(text);
  const std::size_t start = removalStart(text, p.start);
  out.erase(start, p.end - start);
  return out;
}

std::optional<std::string> patchDescription(std::string_view text, const std::vector<TagAttribute>& toSet,
                                            const std::set<std::string>& toRemove,
                                            const PrefixTable* prefixes) {
  const PrefixTable& table = prefixes ? *prefixes : namespacePrefixes();
  const Layout layout = scanLayout(text);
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
    // In scope for the first Description: its ancestors' declarations and its own.
    std::set<std::string> declared = layout.descriptions.front().inheritedPrefixes;
    addDeclaredPrefixes(first, declared);
    for (const TagAttribute* wanted : queued) {
      const auto colon = wanted->name.find(':');
      if (colon != std::string::npos) {
        const std::string prefix = wanted->name.substr(0, colon);
        if (!declared.count(prefix)) {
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
    const StartTag& tag = layout.descriptions[d].tag;
    edits.push_back({tag.start, tag.end + 1, rebuildStartTag(tag, attributes[d])});
  }
  return applyEdits(text, std::move(edits));
}

std::optional<std::string> propertyValue(std::string_view text, std::string_view name) {
  const Layout layout = scanLayout(text);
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
