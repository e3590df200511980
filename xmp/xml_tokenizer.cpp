// SPDX-License-Identifier: GPL-3.0-or-later
// The strict XML tokenizer: elements, attributes, namespaces, text, CDATA; skips comments,
// processing instructions and a leading DOCTYPE; stops at the first fault with its byte offset.
#include "xmp/xml_tokenizer.h"

#include "xmp/entities.h"
#include "xmp/xmp_tag_scan.h"

#include <cstdio>
#include <unordered_set>

namespace pm::xmp::xml {

namespace {

// Moves one cursor, pos_, forward over a borrowed text and reports what it reads to a Handler as
// events. parse builds a Tokenizer for each call; parseDocument deals with what surrounds the
// root, and parseElement and parseContent call each other for nested elements. stack_ holds the
// open elements and scope_ the namespace declarations in force, innermost last. A fault is
// recorded through fail, and its false return unwinds the recursion without further events.
struct NamespaceDeclaration {
  std::string prefix; // empty for a default-namespace declaration
  std::string uri;    // may be empty ("no namespace")
};

// What an element needs again at its end tag: the name as written, to match against, and the
// resolved names to report.
struct ElementFrame {
  std::string qualifiedName;
  std::string localName;
  std::optional<std::string> namespaceURI;
  size_t scopeSize = 0; // declarations in scope before this element's own
};

// Attributes of one tag checked for duplicates by a plain search before a hash set takes over.
constexpr size_t kLinearAttributeCheck = 32;

// A name takes in every byte but these, so a colon or a byte of a multi-byte UTF-8 character stays
// part of it.
bool isNameStop(char c) {
  switch (c) {
  case ' ':
  case '\t':
  case '\n':
  case '\r':
  case '"':
  case '\'':
  case '/':
  case '<':
  case '=':
  case '>':
    return true;
  default:
    return false;
  }
}

class Tokenizer {
public:
  Tokenizer(std::string_view text, Handler& handler) : text_(text), handler_(handler) {}

  bool parseDocument() {
    // A UTF-8 byte order mark is stepped over but still counted, so error offsets refer to the
    // text as passed in.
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
    // Large enough for the fixed words and the 20 digits of the largest 64-bit offset.
    char offset[64];
    std::snprintf(offset, sizeof offset, " (byte offset %zu)", errorOffset_);
    return errorMessage_ + offset;
  }

private:
  bool atEnd() const { return pos_ >= text_.size(); }
  // pos_ may equal the text's size but not exceed it, or substr would throw.
  bool startsWith(std::string_view s) const { return text_.substr(pos_).starts_with(s); }

  // Returns false so that a fault is recorded and passed on in one statement; callers return at
  // once on false, which keeps the first fault in place.
  bool fail(const char* message, size_t offset) {
    errorMessage_ = message;
    errorOffset_ = offset;
    return false;
  }

  void skipSpace() {
    while (!atEnd() && isSpace(text_[pos_])) ++pos_;
  }

  std::string_view readName() {
    size_t start = pos_;
    while (!atEnd() && !isNameStop(text_[pos_])) ++pos_;
    return text_.substr(start, pos_ - start);
  }

  // Also returns true at the end of the text, so the caller checks atEnd to tell a missing root
  // from a finished document. After the root a DOCTYPE is left unread and counts as extra content.
  bool skipMisc(bool doctypeAllowed) {
    for (;;) {
      skipSpace();
      if (atEnd()) return true;
      if (startsWith("<?")) {
        size_t end = text_.find("?>", pos_);
        if (end == std::string_view::npos) return fail("unterminated processing instruction", pos_);
        pos_ = end + 2;
      } else if (startsWith("<!--")) {
        // The search starts past the opening four bytes, so the dashes of "<!-->" cannot close the
        // comment they open.
        size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return fail("unterminated comment", pos_ + 4);
        pos_ = end + 3;
      } else if (doctypeAllowed && text_.size() - pos_ > 8 && startsWith("<!DOCTYPE")) {
        if (!skipDoctype()) return false;
      } else {
        return true;
      }
    }
  }

  // The internal subset is skipped unread: no entity it declares is ever known.
  bool skipDoctype() {
    // A '>' ends the DOCTYPE only outside quotes and brackets: in "<!DOCTYPE a [<!ELEMENT a
    // ANY>]>" the first is met at depth 1 and skipped, the second at depth 0.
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
    // Searched from the innermost declaration outwards, so a nearer one hides an outer one of the
    // same prefix.
    for (auto it = scope_.rbegin(); it != scope_.rend(); ++it) {
      if (it->prefix == prefix) {
        // An empty URI ends the search: an inner xmlns="" must not fall through to an outer
        // default namespace.
        if (it->uri.empty()) return std::nullopt;
        return it->uri;
      }
    }
    return std::nullopt;
  }

  // Expects pos_ on the '<' of a start tag and, on success, leaves it just past the whole element,
  // with stack_ and scope_ as they were on entry.
  bool parseElement() {
    // stack_ holds the ancestors only: the root arrives with 0 and level 512 with 511, while level
    // 513 is refused.
    if (stack_.size() >= kMaxElementDepth) return fail("element nesting too deep", pos_);
    const size_t scopeOnEntry = scope_.size();
    ++pos_;
    std::string_view qname = readName();
    if (qname.empty()) return fail("empty element name", pos_);

    std::vector<Attribute> attributes;
    std::unordered_set<std::string> seenNames;
    bool emptyElement = false;
    for (;;) {
      skipSpace();
      if (atEnd()) return fail("unterminated start tag", text_.size());
      char c = text_[pos_];
      if (c == '>') {
        ++pos_;
        break;
      }
      if (c == '/') {
        if (pos_ + 1 < text_.size() && text_[pos_ + 1] == '>') {
          pos_ += 2;
          emptyElement = true;
          break;
        }
        return fail("malformed empty-element tag", pos_);
      }
      std::string_view name = readName();
      if (name.empty()) return fail("malformed attribute", pos_);
      skipSpace();
      if (atEnd() || text_[pos_] != '=') return fail("attribute without '='", pos_);
      ++pos_;
      skipSpace();
      if (atEnd() || (text_[pos_] != '"' && text_[pos_] != '\''))
        return fail("unquoted attribute value", pos_);
      const char quote = text_[pos_];
      const size_t valueStart = pos_ + 1;
      // Only the quote character that opened the value closes it, so the other kind may appear
      // inside.
      const size_t close = text_.find(quote, valueStart);
      if (close == std::string_view::npos) return fail("unterminated attribute value", valueStart);
      std::string_view raw = text_.substr(valueStart, close - valueStart);
      // Tested before decoding, so "&lt;" can still put a '<' into the value while a bare one is
      // refused.
      if (raw.find('<') != std::string_view::npos) return fail("'<' in attribute value", valueStart);
      std::string value;
      value.reserve(raw.size());
      if (!decodeEntities(raw, DecodeMode::attribute, value))
        return fail("unknown entity in attribute value", valueStart);
      pos_ = close + 1;

      if (name == "xmlns") {
        scope_.push_back({std::string(), std::move(value)});
      } else if (name.size() >= 6 && name.starts_with("xmlns:")) {
        scope_.push_back({std::string(name.substr(6)), std::move(value)});
      } else {
        // A short list is searched; past kLinearAttributeCheck names a set keeps a tag with
        // thousands of attributes from costing quadratic time.
        bool duplicate = false;
        if (attributes.size() < kLinearAttributeCheck) {
          for (const auto& a : attributes) duplicate = duplicate || a.name == name;
        } else {
          // Reached first with 32 attributes stored: the set is filled with their names, and from
          // then on a failed insert reveals a duplicate.
          if (seenNames.empty()) {
            for (const auto& a : attributes) seenNames.insert(a.name);
          }
          duplicate = !seenNames.insert(std::string(name)).second;
        }
        if (duplicate) return fail("duplicate attribute", pos_);
        attributes.push_back({std::string(name), std::move(value)});
      }
    }

    // Resolved after the whole start tag, so the element's own declarations apply to it.
    ElementFrame frame;
    frame.qualifiedName = std::string(qname);
    // "rdf:li" splits into prefix "rdf" and local name "li". A plain "li" gets an empty prefix,
    // which matches a default declaration in scope_.
    size_t colon = qname.find(':');
    std::string_view prefix = colon == std::string_view::npos ? std::string_view() : qname.substr(0, colon);
    frame.localName = std::string(colon == std::string_view::npos ? qname : qname.substr(colon + 1));
    frame.namespaceURI = resolvePrefix(prefix);
    frame.scopeSize = scopeOnEntry;

    handler_.startElement(frame.localName, frame.namespaceURI, frame.qualifiedName, attributes);
    // With no content to read, the element never enters stack_; its declarations are dropped here
    // so that siblings do not see them.
    if (emptyElement) {
      handler_.endElement(frame.localName, frame.namespaceURI, frame.qualifiedName);
      scope_.resize(scopeOnEntry);
      return true;
    }
    // frame is moved from here on and must not be read again; parseContent finds the element as
    // stack_.back().
    stack_.push_back(std::move(frame));
    bool ok = parseContent();
    ElementFrame done = std::move(stack_.back());
    stack_.pop_back();
    if (!ok) return false;
    handler_.endElement(done.localName, done.namespaceURI, done.qualifiedName);
    scope_.resize(done.scopeSize);
    return true;
  }

  // Called before other markup is handled, so text and element events keep document order. The
  // early return upholds the promise that a run is never empty.
  void flush(std::string& buffer) {
    if (buffer.empty()) return;
    handler_.characters(buffer);
    buffer.clear();
  }

  // Reads through the end tag of stack_.back(). Text gathers across CDATA sections, so
  // "a<![CDATA[b]]>c" arrives as one run "abc", while a comment between two texts splits them.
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
        pos_ += 2;
        std::string_view name = readName();
        // Names are compared as written, so a different prefix for the same namespace does not
        // close the element.
        if (name != stack_.back().qualifiedName) return fail("mismatched end tag", pos_);
        skipSpace();
        if (atEnd() || text_[pos_] != '>') return fail("malformed end tag", pos_);
        ++pos_;
        return true;
      } else if (startsWith("<!--")) {
        flush(buffer);
        size_t end = text_.find("-->", pos_ + 4);
        if (end == std::string_view::npos) return fail("unterminated comment", pos_ + 4);
        pos_ = end + 3;
      } else if (startsWith("<![CDATA[")) {
        size_t end = text_.find("]]>", pos_ + 9);
        if (end == std::string_view::npos) return fail("unterminated CDATA section", pos_ + 9);
        // Appended undecoded: "&amp;" in a CDATA section stays five characters.
        buffer.append(text_.substr(pos_ + 9, end - pos_ - 9));
        pos_ = end + 3;
      } else if (startsWith("<?")) {
        flush(buffer);
        size_t end = text_.find("?>", pos_);
        if (end == std::string_view::npos) return fail("unterminated processing instruction", pos_);
        pos_ = end + 2;
      } else {
        flush(buffer);
        // The child pushes and pops its own frame, so stack_.back() is this element again
        // afterwards.
        if (!parseElement()) return false;
      }
      if (atEnd()) return fail("unterminated element", text_.size());
    }
  }

  // The text and the handler are borrowed and must outlive the Tokenizer, which parse keeps local
  // to its call.
  std::string_view text_;
  Handler& handler_;
  size_t pos_ = 0;
  std::vector<NamespaceDeclaration> scope_;
  std::vector<ElementFrame> stack_;
  std::string errorMessage_;
  size_t errorOffset_ = 0;
};

} // namespace

bool parse(std::string_view text, Handler& handler, std::string* error) {
  pm::xmp::detail::countTextScan(text);
  Tokenizer tokenizer(text, handler);
  if (tokenizer.parseDocument()) return true;
  // Written on failure only; after a success the caller's string keeps its earlier content.
  if (error) *error = tokenizer.errorText();
  return false;
}

} // namespace pm::xmp::xml
