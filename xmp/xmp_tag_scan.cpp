// SPDX-License-Identifier: GPL-3.0-or-later
// The tag scanner, namespace scope and property lookup over XMP text.
#include "xmp/xmp_tag_scan.h"

#include "xmp/entities.h"
#include "xmp/namespaces.h"

#include <algorithm>
#include <atomic>
#include <mutex>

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

// The white space between the parts of a tag: XML's, and under the strict rules also VT and FF.
bool isTagSpace(char c, bool strict) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\r' || (strict && (c == '\v' || c == '\f'));
}

size_t skipTagSpace(std::string_view text, size_t i, bool strict) {
  while (i < text.size() && isTagSpace(text[i], strict)) ++i;
  return i;
}

// Reads one tag starting at text[p] == '<'. False when the tag is malformed (the scan ends).
bool readTag(std::string_view text, size_t p, XmpTag& tag, bool strict) {
  const size_t n = text.size();
  size_t i = p + 1;
  tag.tagStart = p;
  if (i < n && text[i] == '/') {
    tag.kind = 1;
    ++i;
  }
  const size_t nameStart = i;
  // Under the strict rules a closing tag's name runs to white space or '>'.
  const bool slashEndsName = !strict || tag.kind == 0;
  while (i < n && !isTagSpace(text[i], strict) && text[i] != '>' && (text[i] != '/' || !slashEndsName)) ++i;
  if (i == nameStart) return false;
  tag.name.assign(text.substr(nameStart, i - nameStart));
  for (;;) {
    i = skipTagSpace(text, i, strict);
    if (i >= n) return false;
    if (text[i] == '>') {
      ++i;
      break;
    }
    if (text[i] == '/' && i + 1 < n && text[i + 1] == '>' && (!strict || tag.kind == 0)) {
      tag.selfClosing = true;
      i += 2;
      break;
    }
    if (tag.kind == 1) return false;
    XmpTagAttribute attribute;
    attribute.nameStart = i;
    while (i < n && !isTagSpace(text[i], strict) && text[i] != '=' && text[i] != '>' && text[i] != '/') ++i;
    if (i == attribute.nameStart) return false;
    attribute.name.assign(text.substr(attribute.nameStart, i - attribute.nameStart));
    i = skipTagSpace(text, i, strict);
    if (i >= n || text[i] != '=') return false;
    i = skipTagSpace(text, i + 1, strict);
    if (i >= n || (text[i] != '"' && text[i] != '\'')) return false;
    const char quote = text[i];
    attribute.valueStart = i + 1;
    const size_t close = text.find(quote, attribute.valueStart);
    if (close == std::string_view::npos) return false;
    attribute.valueEnd = close;
    tag.attributes.push_back(std::move(attribute));
    i = close + 1;
  }
  tag.tagEnd = i;
  return true;
}

// Position just past a skipped construct starting at p ("<!--", "<![CDATA[", "<?", "<!"), npos
// when it is unterminated; p itself when the '<' opens a tag. A "<!" declaration ends at its first
// '>', under the strict rules at the first one outside brackets (an internal subset). bracketed
// is set when a '[' comes before a declaration's first '>'.
size_t skipNonTag(std::string_view text, size_t p, bool strict, bool& bracketed) {
  std::string_view rest = text.substr(p);
  auto past = [&](size_t from, std::string_view end) {
    size_t e = text.find(end, from);
    return e == std::string_view::npos ? e : e + end.size();
  };
  if (rest.starts_with("<!--")) return past(p + 4, "-->");
  if (rest.starts_with("<![CDATA[")) return past(p + 9, "]]>");
  if (rest.starts_with("<?")) return past(p + 2, "?>");
  if (!rest.starts_with("<!")) return p;
  const size_t end = past(p + 2, ">");
  const size_t declared = end == std::string_view::npos ? std::string_view::npos : end - 1 - (p + 2);
  bracketed = text.substr(p + 2, declared).find('[') != std::string_view::npos;
  if (!strict || !bracketed) return end;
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

// One element not yet closed: its name (a view of the text), its entry in the readers' list (-1
// when that list does not hold it) and in the whole list. holder and nested are findXmpProperty's:
// a holder is an rdf:Description inside no other, nested an element inside a holder.
struct OpenElement {
  std::string_view name;
  int32_t index = -1;
  int32_t whole = -1;
  bool holder = false;
  bool nested = false;
};

// The scan under the lenient or the strict rules, into the whole list (every tag) and the readers'
// list (what a property lookup needs), each when given. strictSame, when given (a lenient scan),
// is set to whether the strict rules would have read the same tags to the same end: false when the
// text holds VT or FF, a closing tag holds a '/' past its start, a declaration has brackets, or
// the nesting limit ended the scan.
void scanTags(std::string_view text, bool* complete, std::vector<XmpTag>* all, std::vector<XmpTag>* tags,
              bool strict, bool* strictSame) {
  detail::countTextScan(text);
  std::vector<OpenElement> open; // innermost last
  if (complete) *complete = false;
  // Two passes of memchr: find_first_of would search the set once per byte of the text.
  if (strictSame) *strictSame = text.find('\v') == std::string_view::npos && text.find('\f') == std::string_view::npos;
  auto differs = [&] {
    if (strictSame) *strictSame = false;
  };
  // The readers' list takes a copy while the whole list takes the tag itself.
  auto add = [&](std::vector<XmpTag>& list, XmpTag& tag, int32_t parent) {
    tag.parent = parent;
    if (all && &list != all)
      list.push_back(tag);
    else
      list.push_back(std::move(tag));
    return static_cast<int32_t>(list.size() - 1);
  };
  const size_t maxNesting = strict ? kMaxStrictNesting : kMaxXmpNesting;
  bool nested = true; // every closing tag closed the innermost open element
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t p = text.find('<', pos);
    if (p == std::string_view::npos) break;
    bool bracketed = false;
    const size_t skipped = skipNonTag(text, p, strict, bracketed);
    if (bracketed) differs();
    if (skipped == std::string_view::npos) return;
    if (skipped != p) {
      pos = skipped;
      continue;
    }
    XmpTag tag;
    const bool read = readTag(text, p, tag, strict);
    if (p + 1 < text.size() && text[p + 1] == '/') {
      const size_t end = read ? tag.tagEnd : text.find('>', p);
      if (text.substr(p + 2, end == std::string_view::npos ? std::string_view::npos : end - p - 2).find('/') !=
          std::string_view::npos)
        differs();
    }
    if (!read) return;
    pos = tag.tagEnd;
    if (tag.kind == 0) {
      if (!tag.selfClosing && open.size() >= maxNesting) {
        differs();
        return;
      }
      const OpenElement* parent = open.empty() ? nullptr : &open.back();
      OpenElement element{std::string_view(text).substr(p + 1, tag.name.size())};
      element.nested = parent && (parent->nested || parent->holder);
      // Listed: every tag outside the holders, and the holders' children (the property elements);
      // what lies inside a property element is not.
      if (tags && (!parent || (parent->index >= 0 && !parent->nested))) {
        element.index = add(*tags, tag, parent ? parent->index : -1);
        // Every element outside the holders is listed, so its declarations are there to look at.
        const std::string_view prefix = qualifiedPrefix(element.name);
        if (!element.nested && !prefix.empty() && qualifiedLocalName(element.name) == "Description")
          element.holder = prefixBoundTo(text, *tags, element.index, prefix, ns::kRdf);
      }
      if (all) element.whole = add(*all, tag, parent ? parent->whole : -1);
      if (!tag.selfClosing) open.push_back(element);
      continue;
    }
    size_t match = open.size();
    for (size_t m = open.size(); m-- > 0;) {
      if (open[m].name == tag.name) {
        match = m;
        break;
      }
    }
    if (match + 1 != open.size()) nested = false;
    const bool matched = match < open.size();
    if (tags && (matched ? open[match].index >= 0 : open.empty() || open.back().index >= 0)) {
      if (matched)
        (*tags)[static_cast<size_t>(open[match].index)].closeIndex = static_cast<int32_t>(tags->size());
      add(*tags, tag, -1);
    }
    if (all) {
      if (matched)
        (*all)[static_cast<size_t>(open[match].whole)].closeIndex = static_cast<int32_t>(all->size());
      add(*all, tag, -1);
    }
    if (matched) open.resize(match);
  }
  if (complete) *complete = nested && open.empty();
}

} // namespace tag_scan_detail

std::vector<XmpTag> scanXmpTags(std::string_view text, bool* complete) {
  std::vector<XmpTag> all;
  tag_scan_detail::scanTags(text, complete, &all, nullptr, false, nullptr);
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
  namespace d = tag_scan_detail;
  const PhotoDescriptions roles = photoDescriptions(text, tags);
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

} // namespace pm::xmp
