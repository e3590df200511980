// SPDX-License-Identifier: GPL-3.0-or-later
// The one layer of XMP text: scanning it, looking properties up and patching them in place.
//
// Index of sections (search for the "// ====" lines):
//   1. The tag scanner, namespace scope and property lookup
//   2. The validating parse of a whole document into events (namespace xml)
//   3. The entity decoder, the escaper and the splicing of edits
//   4. The in-place patcher by qualified name (the browser's sidecar edits)
//   5. The in-place patcher by namespace URI and local name (the develop settings)
#include "xmp/xmp_text.h"

#include "foundation/compat/ns_strings.h"
#include "foundation/crypto.h"
#include "foundation/text.h"
#include "xmp/namespaces.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_parser.h"
#include "xmp/xml_tokenizer.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <unordered_set>

// ==== 1. The tag scanner, namespace scope and property lookup ==================================

namespace pm::xmp {

namespace {
std::atomic<bool> observed{false};
std::mutex observerLock;
std::function<void(std::string_view)>& scanObserver() {
  static std::function<void(std::string_view)> observer;
  return observer;
}
} // namespace

void setTextScanObserver(std::function<void(std::string_view text)> observer) {
  std::lock_guard lock(observerLock);
  observed.store(static_cast<bool>(observer), std::memory_order_relaxed);
  scanObserver() = std::move(observer);
}

void detail::countTextScan(std::string_view text) {
  if (!observed.load(std::memory_order_relaxed)) return;
  std::function<void(std::string_view)> observer;
  {
    std::lock_guard lock(observerLock);
    observer = scanObserver();
  }
  if (observer) observer(text);
}

namespace tag_scan_detail {

// The rules of the one lexer: the scanner's two (TagScanRules) and the validating parse's, whose
// names stop also at quotes, '<' and '=', whose tags fault with a message, and which reads a
// "<!" other than a comment or CDATA section as an element's.
enum class Lexing { lenient, strict, document };

// Where and why a tag could not be read; no message when it was.
struct TagFault {
  const char* message = nullptr;
  size_t offset = 0;
  explicit operator bool() const { return message != nullptr; }
};

// The white space between the parts of a tag: XML's, and under the strict rules also VT and FF.
inline bool isTagSpace(char c, bool strict) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || (strict && (c == '\v' || c == '\f'));
}

inline size_t skipTagSpace(std::string_view text, size_t i, bool strict) {
  while (i < text.size() && isTagSpace(text[i], strict)) ++i;
  return i;
}

// Reads one tag starting at text[p] == '<'. A fault ends the scan; the name and the attributes
// read before it are in the tag (a document's closing tag may have an empty name: the parse
// reports it as a mismatch).
TagFault readTag(std::string_view text, size_t p, XmpTag& tag, Lexing lexing) {
  const bool strict = lexing == Lexing::strict, document = lexing == Lexing::document;
  const size_t n = text.size();
  size_t i = p + 1;
  tag.tagStart = p;
  if (i < n && text[i] == '/') {
    tag.kind = 1;
    ++i;
  }
  // Under the strict rules a closing tag's name runs to white space or '>'.
  const bool slashEndsName = !strict || tag.kind == 0;
  const auto nameStop = [&](char c, bool element) {
    if (isTagSpace(c, strict) || c == '>') return true;
    if (document) return c == '/' || c == '"' || c == '\'' || c == '<' || c == '=';
    return c == '/' ? !element || slashEndsName : !element && c == '=';
  };
  const size_t nameStart = i;
  while (i < n && !nameStop(text[i], true)) ++i;
  tag.name.assign(text.substr(nameStart, i - nameStart));
  if (i == nameStart && !(document && tag.kind == 1)) return {"empty element name", i};
  for (;;) {
    i = skipTagSpace(text, i, strict);
    if (i >= n) return {tag.kind ? "malformed end tag" : "unterminated start tag", n};
    if (text[i] == '>') {
      ++i;
      break;
    }
    if (text[i] == '/' && i + 1 < n && text[i + 1] == '>' && (lexing == Lexing::lenient || tag.kind == 0)) {
      tag.selfClosing = true;
      i += 2;
      break;
    }
    if (tag.kind == 1) return {"malformed end tag", i};
    if (document && text[i] == '/') return {"malformed empty-element tag", i};
    XmpTagAttribute attribute;
    attribute.nameStart = i;
    while (i < n && !nameStop(text[i], false)) ++i;
    if (i == attribute.nameStart) return {"malformed attribute", i};
    attribute.name.assign(text.substr(attribute.nameStart, i - attribute.nameStart));
    i = skipTagSpace(text, i, strict);
    if (i >= n || text[i] != '=') return {"attribute without '='", i};
    i = skipTagSpace(text, i + 1, strict);
    if (i >= n || (text[i] != '"' && text[i] != '\'')) return {"unquoted attribute value", i};
    const char quote = text[i];
    attribute.valueStart = i + 1;
    const size_t close = text.find(quote, attribute.valueStart);
    if (close == std::string_view::npos) return {"unterminated attribute value", attribute.valueStart};
    attribute.valueEnd = close;
    tag.attributes.push_back(std::move(attribute));
    i = close + 1;
  }
  tag.tagEnd = i;
  return {};
}

// Position just past a skipped construct starting at p ("<!--", "<![CDATA[", "<?", "<!"), npos
// when it is unterminated; p itself when the '<' opens a tag. A "<!" declaration ends at its first
// '>', under the strict rules at the first one outside brackets (an internal subset); a document
// has none (its DOCTYPE is the parse's), and its processing instruction may end at "<?>".
// bracketed is set when a '[' comes before a declaration's first '>'.
size_t skipNonTag(std::string_view text, size_t p, Lexing lexing, bool& bracketed) {
  std::string_view rest = text.substr(p);
  auto past = [&](size_t from, std::string_view end) {
    size_t e = text.find(end, from);
    return e == std::string_view::npos ? e : e + end.size();
  };
  if (rest.starts_with("<!--")) return past(p + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return past(p + 9, "]]>");
  if (rest.starts_with("<?")) return past(lexing == Lexing::document ? p + 1 : p + 2, "?>");
  if (!rest.starts_with("<!") || lexing == Lexing::document) return p;
  const size_t end = past(p + 2, ">");
  const size_t declared = end == std::string_view::npos ? std::string_view::npos : end - 1 - (p + 2);
  bracketed = text.substr(p + 2, declared).find('[') != std::string_view::npos;
  if (lexing == Lexing::lenient || !bracketed) return end;
  int32_t brackets = 0;
  for (size_t i = p + 2; i < text.size(); ++i) {
    if (text[i] == '>' && brackets == 0) return i + 1;
    if (text[i] == '[') ++brackets;
    if (text[i] == ']' && brackets > 0) --brackets;
  }
  return std::string_view::npos;
}

bool propertyNameMatches(std::string_view text, const std::vector<XmpTag>& tags, int32_t scopeTag,
                         std::string_view name, std::string_view uri, std::string_view localName) {
  std::string_view prefix = qualifiedPrefix(name);
  if (prefix.empty() || prefix == "xmlns") return false;
  if (qualifiedLocalName(name) != localName) return false;
  return prefixBoundTo(text, tags, scopeTag, prefix, uri);
}

// The whole list (every tag) and the readers' list (what a property lookup needs) of the tags
// read, each when given, in document order: the scan's and the validating parse's.
class TagLists {
public:
  TagLists(std::string_view text, std::vector<XmpTag>* all, std::vector<XmpTag>* tags)
      : text_(text), all_(all), tags_(tags) {}

  size_t depth() const { return open_.size(); }
  // Every closing tag closed the innermost open element and none is left open.
  bool nestedInOrder() const { return nested_ && open_.empty(); }

  void opened(XmpTag& tag) {
    const OpenElement* parent = open_.empty() ? nullptr : &open_.back();
    OpenElement element{text_.substr(tag.tagStart + 1, tag.name.size())};
    element.nested = parent && (parent->nested || parent->holder);
    // Listed: every tag outside the holders, and the holders' children (the property elements);
    // what lies inside a property element is not.
    if (tags_ && (!parent || (parent->index >= 0 && !parent->nested))) {
      element.index = add(*tags_, tag, parent ? parent->index : -1);
      // Every element outside the holders is listed, so its declarations are there to look at.
      const std::string_view prefix = qualifiedPrefix(element.name);
      if (!element.nested && !prefix.empty() && qualifiedLocalName(element.name) == "Description")
        element.holder = prefixBoundTo(text_, *tags_, element.index, prefix, ns::kRdf);
    }
    if (all_) element.whole = add(*all_, tag, parent ? parent->whole : -1);
    if (!tag.selfClosing) open_.push_back(element);
  }

  void closed(XmpTag& tag) {
    size_t match = open_.size();
    for (size_t m = open_.size(); m-- > 0;) {
      if (open_[m].name == tag.name) {
        match = m;
        break;
      }
    }
    if (match + 1 != open_.size()) nested_ = false;
    const bool matched = match < open_.size();
    if (tags_ && (matched ? open_[match].index >= 0 : open_.empty() || open_.back().index >= 0)) {
      if (matched)
        (*tags_)[static_cast<size_t>(open_[match].index)].closeIndex = static_cast<int32_t>(tags_->size());
      add(*tags_, tag, -1);
    }
    if (all_) {
      if (matched)
        (*all_)[static_cast<size_t>(open_[match].whole)].closeIndex = static_cast<int32_t>(all_->size());
      add(*all_, tag, -1);
    }
    if (matched) open_.resize(match);
  }

private:
  // One element not yet closed: its name (a view of the text), its entry in the readers' list (-1
  // when that list does not hold it) and in the whole list. holder and nested are
  // findXmpProperty's: a holder is an rdf:Description inside no other, nested an element inside a
  // holder.
  struct OpenElement {
    std::string_view name;
    int32_t index = -1;
    int32_t whole = -1;
    bool holder = false;
    bool nested = false;
  };

  // The readers' list takes a copy while the whole list takes the tag itself.
  int32_t add(std::vector<XmpTag>& list, XmpTag& tag, int32_t parent) {
    tag.parent = parent;
    if (all_ && &list != all_)
      list.push_back(tag);
    else
      list.push_back(std::move(tag));
    return static_cast<int32_t>(list.size() - 1);
  }

  std::string_view text_;
  std::vector<XmpTag>* all_;
  std::vector<XmpTag>* tags_;
  std::vector<OpenElement> open_; // innermost last
  bool nested_ = true;
};

// The scan under the lenient or the strict rules, into the whole list and the readers' list, each
// when given. strictSame, when given (a lenient scan), is set to whether the strict rules would
// have read the same tags to the same end: false when the text holds VT or FF, a closing tag holds
// a '/' past its start, a declaration has brackets, or the nesting limit ended the scan.
void scanTags(std::string_view text, bool* complete, std::vector<XmpTag>* all, std::vector<XmpTag>* tags,
              bool strict, bool* strictSame, bool counted = true) {
  if (counted) detail::countTextScan(text);
  TagLists lists(text, all, tags);
  if (complete) *complete = false;
  // Two passes of memchr: find_first_of would search the set once per byte of the text.
  if (strictSame)
    *strictSame = text.find('\v') == std::string_view::npos && text.find('\f') == std::string_view::npos;
  auto differs = [&] {
    if (strictSame) *strictSame = false;
  };
  const Lexing lexing = strict ? Lexing::strict : Lexing::lenient;
  const size_t maxNesting = strict ? kMaxStrictNesting : kMaxXmpNesting;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t p = text.find('<', pos);
    if (p == std::string_view::npos) break;
    bool bracketed = false;
    const size_t skipped = skipNonTag(text, p, lexing, bracketed);
    if (bracketed) differs();
    if (skipped == std::string_view::npos) return;
    if (skipped != p) {
      pos = skipped;
      continue;
    }
    XmpTag tag;
    const bool read = !readTag(text, p, tag, lexing);
    if (p + 1 < text.size() && text[p + 1] == '/') {
      const size_t end = read ? tag.tagEnd : text.find('>', p);
      if (text.substr(p + 2, end == std::string_view::npos ? std::string_view::npos : end - p - 2)
              .find('/') != std::string_view::npos)
        differs();
    }
    if (!read) return;
    pos = tag.tagEnd;
    if (tag.kind == 1) {
      lists.closed(tag);
      continue;
    }
    if (!tag.selfClosing && lists.depth() >= maxNesting) {
      differs();
      return;
    }
    lists.opened(tag);
  }
  if (complete) *complete = lists.nestedInOrder();
}

} // namespace tag_scan_detail

std::vector<XmpTag> scanXmpTags(std::string_view text, bool* complete) {
  std::vector<XmpTag> all;
  tag_scan_detail::scanTags(text, complete, &all, nullptr, false, nullptr);
  return all;
}

std::vector<XmpTag> scanXmpContentTags(std::string_view content) {
  std::vector<XmpTag> all;
  tag_scan_detail::scanTags(content, nullptr, &all, nullptr, false, nullptr, false);
  return all;
}

std::vector<XmpTag> scanXmpPropertyTags(std::string_view text, bool* complete, TagScanRules rules) {
  std::vector<XmpTag> tags;
  tag_scan_detail::scanTags(text, complete, nullptr, &tags, rules == TagScanRules::strict, nullptr);
  return tags;
}

XmpScan scanXmpText(std::string_view text, bool everyTag) {
  XmpScan scan;
  scan.text = text;
  scan.everyTag = everyTag;
  tag_scan_detail::scanTags(text, &scan.complete, everyTag ? &scan.allTags : nullptr, &scan.tags, false,
                            &scan.strictSame);
  return scan;
}

std::string_view qualifiedPrefix(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? std::string_view() : name.substr(0, colon);
}

std::string_view qualifiedLocalName(std::string_view name) {
  const size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

const XmpTagAttribute* prefixDeclaration(const std::vector<XmpTag>& tags, int32_t tagIndex,
                                         std::string_view prefix) {
  for (int32_t index = tagIndex; index >= 0 && static_cast<size_t>(index) < tags.size();) {
    const XmpTag& tag = tags[static_cast<size_t>(index)];
    for (const auto& attribute : tag.attributes)
      if (attribute.name.size() == 6 + prefix.size() && attribute.name.starts_with("xmlns:") &&
          attribute.name.ends_with(prefix))
        return &attribute;
    // Parents always come before their children, so the walk ends.
    if (tag.parent >= index) break;
    index = tag.parent;
  }
  return nullptr;
}

bool prefixBoundTo(std::string_view text, const std::vector<XmpTag>& tags, int32_t tagIndex,
                   std::string_view prefix, std::string_view uri) {
  const XmpTagAttribute* declaration = prefixDeclaration(tags, tagIndex, prefix);
  if (!declaration || declaration->valueEnd < declaration->valueStart || declaration->valueEnd > text.size())
    return false;
  return decodeXmlEntities(
             text.substr(declaration->valueStart, declaration->valueEnd - declaration->valueStart)) == uri;
}

PhotoDescriptions photoDescriptions(std::string_view text, const std::vector<XmpTag>& tags) {
  PhotoDescriptions d{std::vector<uint8_t>(tags.size(), 0), std::vector<uint8_t>(tags.size(), 0)};
  for (size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& tag = tags[i];
    if (tag.kind != 0) continue;
    const auto p = static_cast<size_t>(tag.parent);
    d.inside[i] = tag.parent >= 0 && p < i && (d.inside[p] || d.own[p]);
    const std::string_view prefix = qualifiedPrefix(tag.name);
    d.own[i] = !d.inside[i] && !prefix.empty() && qualifiedLocalName(tag.name) == "Description" &&
               prefixBoundTo(text, tags, static_cast<int32_t>(i), prefix, ns::kRdf);
  }
  return d;
}

XmpValueRange findXmpProperty(std::string_view text, const std::vector<XmpTag>& tags, std::string_view uri,
                              std::string_view localName) {
  return findXmpProperty(text, tags, photoDescriptions(text, tags), uri, localName);
}

XmpValueRange findXmpProperty(std::string_view text, const std::vector<XmpTag>& tags, const PhotoDescriptions& roles,
                              std::string_view uri, std::string_view localName) {
  namespace d = tag_scan_detail;
  for (size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& tag = tags[i];
    const auto index = static_cast<int32_t>(i);
    if (roles.own[i]) {
      for (size_t a = 0; a < tag.attributes.size(); ++a) {
        const auto& attribute = tag.attributes[a];
        if (d::propertyNameMatches(text, tags, index, attribute.name, uri, localName))
          return {true, true, attribute.valueStart, attribute.valueEnd, index, static_cast<int32_t>(a)};
      }
    }
    // Only the children of an own Description: deeper lie the fields of structures.
    if (tag.kind != 0 || !roles.inside[i] || !roles.own[static_cast<size_t>(tag.parent)]) continue;
    if (!d::propertyNameMatches(text, tags, index, tag.name, uri, localName)) continue;
    if (tag.selfClosing) return {true, false, tag.tagEnd, tag.tagEnd, index, -1};
    if (tag.closeIndex < 0 || static_cast<size_t>(tag.closeIndex) >= tags.size()) continue;
    return {true, false, tag.tagEnd, tags[static_cast<size_t>(tag.closeIndex)].tagStart, index, -1};
  }
  return {};
}

void forEachPhotoProperty(
    std::string_view text, const std::vector<XmpTag>& tags, const PhotoDescriptions& roles,
    std::string_view uri,
    const std::function<void(std::string_view localName, const XmpValueRange&)>& visit) {
  // The declaration a prefix resolves to, and whether it names the URI: a sidecar declares its
  // few prefixes once, so one entry each is enough.
  std::vector<std::pair<const XmpTagAttribute*, bool>> bound;
  const auto inNamespace = [&](int32_t scope, std::string_view name) {
    const std::string_view prefix = qualifiedPrefix(name);
    if (prefix.empty() || prefix == "xmlns") return false;
    const XmpTagAttribute* declaration = prefixDeclaration(tags, scope, prefix);
    if (!declaration) return false;
    for (const auto& [known, matches] : bound)
      if (known == declaration) return matches;
    const bool matches =
        declaration->valueEnd >= declaration->valueStart && declaration->valueEnd <= text.size() &&
        decodeXmlEntities(
            text.substr(declaration->valueStart, declaration->valueEnd - declaration->valueStart)) == uri;
    bound.emplace_back(declaration, matches);
    return matches;
  };
  for (size_t i = 0; i < tags.size(); ++i) {
    const XmpTag& tag = tags[i];
    const auto index = static_cast<int32_t>(i);
    if (roles.own[i]) {
      for (size_t a = 0; a < tag.attributes.size(); ++a) {
        const auto& attribute = tag.attributes[a];
        if (inNamespace(index, attribute.name))
          visit(qualifiedLocalName(attribute.name),
                {true, true, attribute.valueStart, attribute.valueEnd, index, static_cast<int32_t>(a)});
      }
    }
    if (tag.kind != 0 || !roles.inside[i] || !roles.own[static_cast<size_t>(tag.parent)]) continue;
    if (!inNamespace(index, tag.name)) continue;
    if (tag.selfClosing) {
      visit(qualifiedLocalName(tag.name), {true, false, tag.tagEnd, tag.tagEnd, index, -1});
      continue;
    }
    if (tag.closeIndex < 0 || static_cast<size_t>(tag.closeIndex) >= tags.size()) continue;
    visit(qualifiedLocalName(tag.name),
          {true, false, tag.tagEnd, tags[static_cast<size_t>(tag.closeIndex)].tagStart, index, -1});
  }
}

PhotoProperties firstPhotoProperties(std::string_view text, const std::vector<XmpTag>& tags,
                                     const PhotoDescriptions& roles, std::string_view uri) {
  PhotoProperties first;
  forEachPhotoProperty(text, tags, roles, uri, [&](std::string_view localName, const XmpValueRange& r) {
    first.emplace(localName, r);
  });
  return first;
}

XmpListItems readXmpListItems(std::string_view content, std::string_view rdfPrefix, size_t maxItems) {
  namespace d = tag_scan_detail;
  XmpListItems list;
  const std::string itemName = std::string(rdfPrefix) + ":li";
  size_t itemStart = std::string_view::npos; // content offset of the open item's text
  int32_t innerItems = 0;                    // "li" elements open inside the open item
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t p = content.find('<', pos);
    if (p == std::string_view::npos) break;
    bool bracketed = false;
    const size_t skipped = d::skipNonTag(content, p, d::Lexing::lenient, bracketed);
    if (skipped == std::string_view::npos) break;
    if (skipped != p) {
      pos = skipped;
      continue;
    }
    XmpTag tag;
    if (d::readTag(content, p, tag, d::Lexing::lenient)) break;
    pos = tag.tagEnd;
    if (tag.name != itemName) continue;
    if (tag.kind == 0 && !tag.selfClosing) {
      if (itemStart == std::string_view::npos)
        itemStart = tag.tagEnd;
      else
        ++innerItems;
      continue;
    }
    if (tag.kind == 1 && itemStart == std::string_view::npos) continue; // a stray end tag
    if (tag.kind == 1 && innerItems > 0) {
      --innerItems;
      continue;
    }
    // A self-closing item outside an item, or the end of the open one.
    const bool own = tag.kind == 1 || itemStart == std::string_view::npos;
    if (!own) continue;
    const size_t start = tag.kind == 1 ? itemStart : tag.tagEnd;
    const size_t end = tag.kind == 1 ? tag.tagStart : tag.tagEnd;
    itemStart = std::string_view::npos;
    if (list.items.size() >= maxItems)
      ++list.more;
    else
      list.items.push_back(decodeXmlEntities(content.substr(start, end - start)));
  }
  list.complete = pos >= content.size() || content.find('<', pos) == std::string_view::npos;
  if (itemStart != std::string_view::npos) list.complete = false;
  return list;
}

XmpListItems readXmpListProperty(const XmpScan& scan, std::string_view uri, std::string_view localName,
                                 size_t maxItems) {
  const XmpValueRange r = findXmpProperty(scan.text, scan.tags, uri, localName);
  if (!r.found || r.isAttribute) return {};
  const std::string rdf = JWXMPPrefixForNamespace(scan.text, scan.tags, r.tag, ns::kRdf);
  return readXmpListItems(scan.text.substr(r.start, r.end - r.start), rdf.empty() ? "rdf" : rdf, maxItems);
}

// ==== 2. The validating parse of a whole document into events ================================

// The validating parse: the lexer's document rules, the nesting checked, entities decoded and
// namespaces resolved, reported as events.
namespace xml {

namespace {

using tag_scan_detail::Lexing;

struct NamespaceDeclaration {
  std::string prefix; // empty for a default-namespace declaration
  std::string uri;    // may be empty ("no namespace")
};

struct ElementFrame {
  std::string qualifiedName;
  std::string localName;
  std::optional<std::string> namespaceURI;
  size_t scopeSize = 0; // declarations in scope before this element's own
};

// Attributes of one tag checked for duplicates by a plain search before a hash set takes over.
constexpr size_t kLinearAttributeCheck = 32;

class Tokenizer {
public:
  Tokenizer(std::string_view text, Handler& handler, tag_scan_detail::TagLists* lists)
      : text_(text), handler_(handler), lists_(lists) {}

  bool parseDocument() {
    if (text_.size() >= 3 && text_.substr(0, 3) == "\xEF\xBB\xBF") pos_ = 3;
    if (!skipMisc(true)) return false;
    if (atEnd()) return fail("no root element", text_.size());
    if (text_[pos_] != '<') return fail("text before the root element", pos_);
    if (!parseElement()) return false;
    if (!skipMisc(false)) return false;
    if (!atEnd()) return fail("extra content after the root element", pos_);
    return true;
  }

  std::string errorText() const {
    return errorMessage_ + " (byte offset " + std::to_string(errorOffset_) + ")";
  }

  // The lenient scan would have listed the same tags: no "<!" but comments and CDATA sections, no
  // "<?>", no nesting past its limit.
  bool scanSame = true;

private:
  bool atEnd() const { return pos_ >= text_.size(); }
  bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  bool fail(const char* message, size_t offset) {
    errorMessage_ = message;
    errorOffset_ = offset;
    return false;
  }

  void skipSpace() { pos_ = tag_scan_detail::skipTagSpace(text_, pos_, false); }

  // A comment, processing instruction or CDATA section at pos_, passed over as the scanner passes
  // it; a section's text goes to cdata.
  bool skipOther(std::string* cdata = nullptr) {
    bool bracketed = false;
    const size_t end = tag_scan_detail::skipNonTag(text_, pos_, Lexing::document, bracketed);
    const bool section = startsWith("<![CDATA["), comment = startsWith("<!--");
    if (end == std::string_view::npos) {
      if (section) return fail("unterminated CDATA section", pos_ + 9);
      return comment ? fail("unterminated comment", pos_ + 4)
                     : fail("unterminated processing instruction", pos_);
    }
    if (section && cdata) cdata->append(text_.substr(pos_ + 9, end - pos_ - 12));
    if (!section && !comment && end == pos_ + 3) scanSame = false; // "<?>"
    pos_ = end;
    return true;
  }

  bool skipMisc(bool doctypeAllowed) {
    for (;;) {
      skipSpace();
      if (atEnd()) return true;
      if (doctypeAllowed && startsWith("<!DOCTYPE")) {
        if (!skipDoctype()) return false;
      } else if (startsWith("<?") || startsWith("<!--")) {
        if (!skipOther()) return false;
      } else {
        return true;
      }
    }
  }

  // The internal subset is skipped unread: no entity it declares is ever known.
  bool skipDoctype() {
    scanSame = false;
    int depth = 0;
    char quote = 0;
    for (; pos_ < text_.size(); ++pos_) {
      char c = text_[pos_];
      if (quote) {
        if (c == quote) quote = 0;
      } else if (c == '"' || c == '\'') {
        quote = c;
      } else if (c == '[') {
        ++depth;
      } else if (c == ']') {
        --depth;
      } else if (c == '>' && depth < 1) {
        ++pos_;
        return true;
      }
    }
    return fail("unterminated DOCTYPE", text_.size());
  }

  std::optional<std::string> resolvePrefix(std::string_view prefix) const {
    if (prefix == "xml") return std::string(kXmlNamespace);
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it)
      if (it->prefix == prefix) return it->uri.empty() ? std::nullopt : std::optional<std::string>(it->uri);
    return std::nullopt;
  }

  bool parseElement() {
    if (stack_.size() >= kMaxElementDepth) return fail("element nesting too deep", pos_);
    const size_t scopeOnEntry = scope_.size();
    XmpTag tag;
    const tag_scan_detail::TagFault fault = tag_scan_detail::readTag(text_, pos_, tag, Lexing::document);
    if (tag.kind == 1) return fail("empty element name", pos_ + 1);

    // The attributes read before the tag's own fault stand before it: their faults come first.
    std::vector<Attribute> attributes;
    std::unordered_set<std::string> seenNames;
    for (XmpTagAttribute& a : tag.attributes) {
      const std::string_view raw = text_.substr(a.valueStart, a.valueEnd - a.valueStart);
      if (raw.find('<') != std::string_view::npos) return fail("'<' in attribute value", a.valueStart);
      std::string value;
      value.reserve(raw.size());
      if (!decodeEntities(raw, DecodeMode::attribute, value))
        return fail("unknown entity in attribute value", a.valueStart);
      const std::string_view name = a.name;
      if (name == "xmlns") {
        scope_.push_back({std::string(), std::move(value)});
      } else if (name.size() >= 6 && name.starts_with("xmlns:")) {
        scope_.push_back({std::string(name.substr(6)), std::move(value)});
      } else {
        // A short list is searched; past kLinearAttributeCheck names a set keeps a tag with
        // thousands of attributes from costing quadratic time.
        const bool few = attributes.size() < kLinearAttributeCheck;
        if (!few && seenNames.empty())
          for (const auto& b : attributes) seenNames.insert(b.name);
        if (few ? std::any_of(attributes.begin(), attributes.end(),
                              [&](const Attribute& b) { return b.name == name; })
                : !seenNames.insert(std::string(name)).second)
          return fail("duplicate attribute", a.valueEnd + 1);
        attributes.push_back({lists_ ? a.name : std::move(a.name), std::move(value)});
      }
    }
    if (fault) return fail(fault.message, fault.offset);
    pos_ = tag.tagEnd;
    for (Attribute& a : attributes) {
      const std::string_view prefix = qualifiedPrefix(a.name);
      if (!prefix.empty()) a.namespaceURI = resolvePrefix(prefix);
    }

    // Resolved after the whole start tag, so the element's own declarations apply to it.
    ElementFrame frame{tag.name, std::string(qualifiedLocalName(tag.name)),
                       resolvePrefix(qualifiedPrefix(tag.name)), scopeOnEntry};
    if (tag.name.starts_with('!') || (!tag.selfClosing && stack_.size() >= kMaxXmpNesting)) scanSame = false;
    if (lists_) lists_->opened(tag);

    handler_.startElement(frame.localName, frame.namespaceURI, frame.qualifiedName, attributes);
    if (tag.selfClosing) {
      handler_.endElement(frame.localName, frame.namespaceURI, frame.qualifiedName);
      scope_.resize(scopeOnEntry);
      return true;
    }
    stack_.push_back(std::move(frame));
    bool ok = parseContent();
    ElementFrame done = std::move(stack_.back());
    stack_.pop_back();
    if (!ok) return false;
    handler_.endElement(done.localName, done.namespaceURI, done.qualifiedName);
    scope_.resize(done.scopeSize);
    return true;
  }

  void flush(std::string& buffer) {
    if (buffer.empty()) return;
    handler_.characters(buffer);
    buffer.clear();
  }

  bool parseContent() {
    std::string buffer;
    for (;;) {
      if (atEnd()) return fail("unterminated element", text_.size());
      if (text_[pos_] != '<') {
        const size_t runStart = pos_;
        size_t end = text_.find('<', pos_);
        if (end == std::string_view::npos) end = text_.size();
        const std::string_view run = text_.substr(runStart, end - runStart);
        // A run with nothing to decode (no reference, no carriage return) that markup other than
        // CDATA ends goes out as it stands, without a copy: a property's text can be most of a
        // large sidecar.
        if (buffer.empty() && run.find_first_of("&\r") == std::string_view::npos && end < text_.size() &&
            text_.compare(end, 9, "<![CDATA[") != 0) {
          handler_.characters(run);
          pos_ = end;
          continue;
        }
        if (!decodeEntities(run, DecodeMode::text, buffer)) {
          pos_ = runStart;
          return fail("unknown entity in character data", runStart);
        }
        pos_ = end;
      } else if (startsWith("</")) {
        flush(buffer);
        XmpTag tag;
        const tag_scan_detail::TagFault fault = tag_scan_detail::readTag(text_, pos_, tag, Lexing::document);
        if (tag.name != stack_.back().qualifiedName)
          return fail("mismatched end tag", pos_ + 2 + tag.name.size());
        if (fault) return fail(fault.message, fault.offset);
        pos_ = tag.tagEnd;
        if (lists_) lists_->closed(tag);
        return true;
      } else if (startsWith("<![CDATA[")) {
        if (!skipOther(&buffer)) return false;
      } else if (startsWith("<!--") || startsWith("<?")) {
        flush(buffer);
        if (!skipOther()) return false;
      } else {
        flush(buffer);
        if (!parseElement()) return false;
      }
      if (atEnd()) return fail("unterminated element", text_.size());
    }
  }

  std::string_view text_;
  Handler& handler_;
  tag_scan_detail::TagLists* lists_;
  size_t pos_ = 0;
  std::vector<NamespaceDeclaration> scope_;
  std::vector<ElementFrame> stack_;
  std::string errorMessage_;
  size_t errorOffset_ = 0;
};

} // namespace

bool parse(std::string_view text, Handler& handler, std::string* error, std::optional<XmpScan>* scan) {
  detail::countTextScan(text);
  XmpScan made;
  tag_scan_detail::TagLists lists(text, &made.allTags, &made.tags);
  Tokenizer tokenizer(text, handler, scan ? &lists : nullptr);
  if (!tokenizer.parseDocument()) {
    if (error) *error = tokenizer.errorText();
    return false;
  }
  // A document is read in order to its end: its scan is complete.
  if (scan && tokenizer.scanSame) {
    made.text = text;
    made.everyTag = made.complete = true;
    made.strictSame = text.find('\v') == std::string_view::npos && text.find('\f') == std::string_view::npos;
    scan->emplace(std::move(made));
  }
  return true;
}

} // namespace xml

} // namespace pm::xmp

// ==== 3. The entity decoder, the escaper and the splicing of edits ==============================

namespace pm::xmp {

namespace {

constexpr char32_t kMaxCodePoint = 0x10FFFF;

// Value of a numeric reference body after '#' ("x41" or "65"); 0 means invalid.
char32_t numericReference(std::string_view body) {
  bool hex = !body.empty() && body[0] == 'x';
  if (hex) body.remove_prefix(1);
  if (body.empty()) return 0;
  char32_t value = 0;
  for (char c : body) {
    int digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (hex && c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else if (hex && c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else
      return 0;
    value = value * (hex ? 16 : 10) + static_cast<char32_t>(digit);
    if (value > kMaxCodePoint) return 0; // checked per digit, so no overflow
  }
  if (value >= 0xD800 && value <= 0xDFFF) return 0;
  return value;
}

} // namespace

bool decodeEntities(std::string_view raw, DecodeMode mode, std::string& out) {
  const bool attribute = mode == DecodeMode::attribute;
  size_t i = 0;
  while (i < raw.size()) {
    char c = raw[i];
    if (c == '\r') {
      out.push_back(attribute ? ' ' : '\n');
      i += (i + 1 < raw.size() && raw[i + 1] == '\n') ? 2 : 1;
      continue;
    }
    if (c != '&') {
      out.push_back(attribute && (c == '\t' || c == '\n') ? ' ' : c);
      ++i;
      continue;
    }
    // The ';' must come within kMaxEntityNameLength + 1 bytes of the '&'.
    size_t limit = std::min(raw.size(), i + 2 + kMaxEntityNameLength);
    size_t semi = std::string_view::npos;
    for (size_t j = i + 1; j < limit; ++j) {
      if (raw[j] == ';') {
        semi = j;
        break;
      }
    }
    if (semi == std::string_view::npos) return false;
    std::string_view name = raw.substr(i + 1, semi - i - 1);
    if (name.size() < 2) return false;
    if (name == "lt")
      out.push_back('<');
    else if (name == "gt")
      out.push_back('>');
    else if (name == "amp")
      out.push_back('&');
    else if (name == "quot")
      out.push_back('"');
    else if (name == "apos")
      out.push_back('\'');
    else if (name[0] == '#') {
      char32_t cp = numericReference(name.substr(1));
      if (cp == 0) return false;
      pm::text::appendUtf8(out, cp);
    } else {
      return false;
    }
    i = semi + 1;
  }
  return true;
}

std::optional<std::string> decodeEntities(std::string_view raw, DecodeMode mode) {
  std::string out;
  out.reserve(raw.size());
  if (!decodeEntities(raw, mode, out)) return std::nullopt;
  return out;
}

std::string decodeXmlEntities(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const size_t amp = text.find('&', i);
    if (amp == std::string_view::npos) {
      out.append(text.substr(i));
      break;
    }
    out.append(text.substr(i, amp - i));
    // A reference name is at most kMaxEntityNameLength bytes; the shared decoder judges it.
    const size_t limit = std::min(text.size(), amp + 2 + kMaxEntityNameLength);
    const size_t semi = text.substr(0, limit).find(';', amp + 1);
    if (semi != std::string_view::npos) {
      const size_t before = out.size();
      if (decodeEntities(text.substr(amp, semi + 1 - amp), DecodeMode::text, out)) {
        i = semi + 1;
        continue;
      }
      out.resize(before);
    }
    out.push_back('&');
    i = amp + 1;
  }
  return out;
}

} // namespace pm::xmp

namespace pm::xmp {

std::string applyEdits(std::string_view text, std::vector<TextEdit> edits) {
  std::stable_sort(edits.begin(), edits.end(),
                   [](const TextEdit& a, const TextEdit& b) { return a.start < b.start; });
  std::string out;
  std::size_t grows = 0;
  for (const auto& e : edits) grows += e.replacement.size();
  out.reserve(text.size() + grows);
  std::size_t at = 0;
  for (const auto& e : edits) {
    assert(e.start >= at && e.end >= e.start && e.end <= text.size()); // never overlapping
    out.append(text.substr(at, e.start - at));
    out += e.replacement;
    at = e.end;
  }
  out.append(text.substr(at));
  return out;
}

std::size_t removalStart(std::string_view text, std::size_t start) {
  while (start > 0 && (text[start - 1] == ' ' || text[start - 1] == '\t')) --start;
  if (start > 0 && text[start - 1] == '\n' && !(start > 1 && text[start - 2] == '\r')) --start;
  return start;
}

} // namespace pm::xmp

namespace pm::xmp {

std::string escapeXML(std::string_view text, ControlReferences controls) {
  const bool hex = controls == ControlReferences::hexadecimal;
  std::string out;
  out.reserve(text.size() + text.size() / 8);
  for (char c : text) {
    if (controls == ControlReferences::contentOnly && c != '&' && c != '<' && c != '>') {
      out += c;
      continue;
    }
    switch (c) {
    case '&':
      out += "&amp;";
      break;
    case '<':
      out += "&lt;";
      break;
    case '>':
      out += "&gt;";
      break;
    case '"':
      out += "&quot;";
      break;
    case '\t':
      out += hex ? "&#x9;" : "&#9;";
      break;
    case '\n':
      out += hex ? "&#xA;" : "&#10;";
      break;
    case '\r':
      out += hex ? "&#xD;" : "&#13;";
      break;
    default:
      out += c;
      break;
    }
  }
  return out;
}

} // namespace pm::xmp

// ==== 4. The in-place patcher by qualified name =================================================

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

// ==== 5. The in-place patcher by namespace URI and local name ===================================
// Escapes, prefix look-ups, the new packet, reading, setting and removing properties.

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
// itself, else the first of them (d: the photo's Descriptions of the tags); -1 when there is none.
int32_t targetDescription(std::string_view text, const std::vector<XmpTag>& tags, const PhotoDescriptions& d,
                          std::string_view uri) {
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
  const PhotoDescriptions roles = photoDescriptions(text, tags);
  const auto present = firstPhotoProperties(text, tags, roles, uri);
  for (const auto& [name, value] : unique) {
    const auto at = present.find(name);
    if (at == present.end()) {
      pending.emplace_back(name, value);
      continue;
    }
    const XmpValueRange& r = at->second;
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
    const int32_t target = d::targetDescription(text, tags, roles, uri);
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

  const int32_t target = d::targetDescription(current, tags, photoDescriptions(current, tags), uri);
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
  const auto present = firstPhotoProperties(text, tags, photoDescriptions(text, tags), uri);
  for (const std::string& name : names) {
    const auto at = present.find(name);
    if (at == present.end()) continue;
    TextEdit edit = d::removal(text, tags, at->second);
    if (!starts.emplace(edit.start, edit.end).second) continue;
    edits.push_back(std::move(edit));
  }
  if (edits.empty()) return std::string(text);
  return applyEdits(text, std::move(edits));
}

} // namespace pm::xmp
