// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the XML tokenizer and the entity decoder: events, namespaces, faults and offsets.
#include "xmp/xml_tokenizer.h"
#include "xmp/xmp_text.h"

#include "tests/fuzz/xmp_fuzz_check.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace {

using pm::xmp::xml::Attribute;

// Records every event as one line: "S name {uri} [a=v,...]", "C text", "E name {uri}".
class Recorder : public pm::xmp::xml::Handler {
public:
  std::vector<std::string> events;
  void startElement(const std::string& local, const std::optional<std::string>& uri, const std::string& qname,
                    std::vector<Attribute>& attributes) override {
    std::string line = "S " + qname + " " + local + " {" + uri.value_or("-") + "}";
    for (const auto& a : attributes) line += " " + a.name + "=" + a.value;
    events.push_back(line);
  }
  void characters(std::string_view text) override {
    EXPECT_FALSE(text.empty());
    events.push_back("C " + std::string(text));
  }
  void endElement(const std::string& local, const std::optional<std::string>& uri,
                  const std::string& qname) override {
    events.push_back("E " + qname + " {" + uri.value_or("-") + "}");
  }
};

struct GoodCase {
  const char* name;
  std::string input;
  std::vector<std::string> events;
};

TEST(XmlTokenizer, WellFormedDocumentsGiveTheirEvents) {
  const std::string xmlNs = "http://www.w3.org/XML/1998/namespace";
  const GoodCase cases[] = {
      {"prolog, comment and doctype with internal subset are skipped",
       "<?xml version=\"1.0\"?><!-- c --><!DOCTYPE x [ <!ENTITY e \"v\"> ]><x/>",
       {"S x x {-}", "E x {-}"}},
      {"text, entities and CDATA form one run",
       "<a>x&amp;y<![CDATA[<z>]]>w</a>",
       {"S a a {-}", "C x&y<z>w", "E a {-}"}},
      {"a comment splits the run", "<a>x<!--c-->y</a>", {"S a a {-}", "C x", "C y", "E a {-}"}},
      {"numeric references", "<a>&#x41;&#65;&#x1F600;</a>", {"S a a {-}", "C AA\xF0\x9F\x98\x80", "E a {-}"}},
      {"CR LF in text becomes LF", "<a>1\r\n2\r3</a>", {"S a a {-}", "C 1\n2\n3", "E a {-}"}},
      {"attribute normalisation keeps referenced characters",
       "<a v=\"x&#10;y\" w='p\r\nq\tr'/>",
       {"S a a {-} v=x\ny w=p q r", "E a {-}"}},
      {"attributes need no space between them", "<a x=\"1\"y=\"2\"/>", {"S a a {-} x=1 y=2", "E a {-}"}},
      {"repeated declaration: the later wins",
       "<p:a xmlns:p=\"u\" xmlns:p=\"v\"/>",
       {"S p:a a {v}", "E p:a {v}"}},
      {"prefixed element", "<p:a xmlns:p=\"urn:x\" p:x=\"1\"/>", {"S p:a a {urn:x} p:x=1", "E p:a {urn:x}"}},
      {"unbound prefix is no namespace", "<q:a/>", {"S q:a a {-}", "E q:a {-}"}},
      {"empty default declaration removes the default",
       "<r xmlns=\"urn:d\"><a xmlns=\"\"/><b/></r>",
       {"S r r {urn:d}", "S a a {-}", "E a {-}", "S b b {urn:d}", "E b {urn:d}", "E r {urn:d}"}},
      {"declarations end with their element",
       "<r><p:a xmlns:p=\"u\"/><p:b/></r>",
       {"S r r {-}", "S p:a a {u}", "E p:a {u}", "S p:b b {-}", "E p:b {-}", "E r {-}"}},
      {"xml prefix needs no declaration",
       "<xml:a/>",
       {"S xml:a a {" + xmlNs + "}", "E xml:a {" + xmlNs + "}"}},
      {"space inside the end tag", "<a></a >", {"S a a {-}", "E a {-}"}},
      {"trailing misc after the root", "<a/><!--c--><?p?>  \n", {"S a a {-}", "E a {-}"}},
      {"<?> is a whole processing instruction", "<?><a/>", {"S a a {-}", "E a {-}"}},
      {"byte-order mark", "\xEF\xBB\xBF<a/>", {"S a a {-}", "E a {-}"}},
      {"xpacket wrapper",
       "<?xpacket begin='' id='W'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'/>\n   \n<?xpacket end='w'?>",
       {"S x:xmpmeta xmpmeta {adobe:ns:meta/}", "E x:xmpmeta {adobe:ns:meta/}"}},
      {"<! inside content starts an element",
       "<a><!x/></a>",
       {"S a a {-}", "S !x !x {-}", "E !x {-}", "E a {-}"}},
  };
  for (const auto& c : cases) {
    Recorder r;
    std::string error = "untouched";
    EXPECT_TRUE(pm::xmp::xml::parse(c.input, r, &error)) << c.name << ": " << error;
    EXPECT_EQ(error, "untouched") << c.name;
    EXPECT_EQ(r.events, c.events) << c.name;
  }
}

struct BadCase {
  std::string input;
  std::string error;
};

TEST(XmlTokenizer, FaultsStopWithMessageAndOffset) {
  const BadCase cases[] = {
      {"", "no root element (byte offset 0)"},
      {"\xEF\xBB\xBF", "no root element (byte offset 3)"},
      {"  x<a/>", "text before the root element (byte offset 2)"},
      {"<a/>text", "extra content after the root element (byte offset 4)"},
      {"<a/><b/>", "extra content after the root element (byte offset 4)"},
      {"<a/><!DOCTYPE a>", "extra content after the root element (byte offset 4)"},
      {"< a/>", "empty element name (byte offset 1)"},
      {"<a", "unterminated start tag (byte offset 2)"},
      {"<a/ >", "malformed empty-element tag (byte offset 2)"},
      {"<a =\"1\"/>", "malformed attribute (byte offset 3)"},
      {"<a x \"1\"/>", "attribute without '=' (byte offset 5)"},
      {"<a x=1/>", "unquoted attribute value (byte offset 5)"},
      {"<a x=\"1/>", "unterminated attribute value (byte offset 6)"},
      {"<a x=\"<\"/>", "'<' in attribute value (byte offset 6)"},
      {"<a x=\"&e;\"/>", "unknown entity in attribute value (byte offset 6)"},
      {"<a x=\"1\" x=\"2\"/>", "duplicate attribute (byte offset 14)"},
      {"<a>", "unterminated element (byte offset 3)"},
      {"<a>text", "unterminated element (byte offset 7)"},
      {"<a>ab&e;</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&#x41;&#X41;</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&#0;</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&#xD800;</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&#x110000;</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&amp</a>", "unknown entity in character data (byte offset 3)"},
      {"<a>&#x000000000041;</a>", "unknown entity in character data (byte offset 3)"},
      {"<?xml version='1.0'?><!DOCTYPE x [<!ENTITY e 'v'>]><x>&e;</x>",
       "unknown entity in character data (byte offset 54)"},
      {"<a></b>", "mismatched end tag (byte offset 6)"},
      {"<a></ a>", "mismatched end tag (byte offset 5)"},
      {"<a></a x>", "malformed end tag (byte offset 7)"},
      {"<a><![CDATA[x</a>", "unterminated CDATA section (byte offset 12)"},
      {"<a><!-- x</a>", "unterminated comment (byte offset 7)"},
      {"<!-- x", "unterminated comment (byte offset 4)"},
      {"<a><?p x</a>", "unterminated processing instruction (byte offset 3)"},
      {"<?p", "unterminated processing instruction (byte offset 0)"},
      {"<!DOCTYPE x [ ']>' ", "unterminated DOCTYPE (byte offset 19)"},
  };
  for (const auto& c : cases) {
    Recorder r;
    std::string error;
    EXPECT_FALSE(pm::xmp::xml::parse(c.input, r, &error)) << c.input;
    EXPECT_EQ(error, c.error) << c.input;
  }
}

TEST(XmlTokenizer, NestingIsLimited) {
  auto nested = [](size_t depth) {
    std::string s;
    for (size_t i = 0; i < depth; ++i) s += "<e>";
    for (size_t i = 0; i < depth; ++i) s += "</e>";
    return s;
  };
  Recorder r;
  EXPECT_TRUE(pm::xmp::xml::parse(nested(pm::xmp::xml::kMaxElementDepth), r, nullptr));
  std::string error;
  EXPECT_FALSE(pm::xmp::xml::parse(nested(pm::xmp::xml::kMaxElementDepth + 1), r, &error));
  EXPECT_EQ(error, "element nesting too deep (byte offset 1536)");
}

TEST(XmlTokenizer, DuplicatesFoundInLongAttributeLists) {
  for (size_t count : {3, 40, 5000}) {
    std::string tag = "<a";
    for (size_t i = 0; i < count; ++i) tag += " n" + std::to_string(i) + "=\"v\"";
    Recorder r;
    EXPECT_TRUE(pm::xmp::xml::parse(tag + "/>", r, nullptr)) << count;
    std::string error;
    std::string dup = tag + " n" + std::to_string(count - 1) + "=\"w\"/>";
    EXPECT_FALSE(pm::xmp::xml::parse(dup, r, &error)) << count;
    EXPECT_EQ(error, "duplicate attribute (byte offset " + std::to_string(dup.size() - 2) + ")") << count;
  }
}

TEST(XmlTokenizer, EventsBeforeAFaultAreDelivered) {
  Recorder r;
  EXPECT_FALSE(pm::xmp::xml::parse("<a><b/><c></a>", r, nullptr));
  EXPECT_EQ(r.events, (std::vector<std::string>{"S a a {-}", "S b b {-}", "E b {-}", "S c c {-}"}));
}

// The parse lexes a document once: its tags come with it, listed as the scanner lists them, unless
// the scanner would read them otherwise.
TEST(XmlTokenizer, AWellFormedDocumentComesWithTheScannersTags) {
  const std::string sources = std::string(PM_SOURCE_DIR) + "/tests";
  std::vector<std::pair<std::string, bool>> cases; // text, whether a scan comes with it
  for (const char* path :
       {"/data/decode/exiftool_develop.xmp", "/data/decode/exiv2_attribute.xmp",
        "/decode/testdata/xmp_golden/inputs/own_chain.xmp",
        "/decode/testdata/xmp_golden/inputs/hand_mixed.xmp", "/fuzz/corpus/xmp/exiftool_look_curves.xmp"}) {
    cases.emplace_back(pm::test::readFile(sources + path), true);
    ASSERT_FALSE(cases.back().first.empty()) << path;
  }
  std::string deep = "<r>";
  for (size_t i = 0; i < pm::xmp::kMaxXmpNesting; ++i) deep += "<e>";
  for (size_t i = 0; i < pm::xmp::kMaxXmpNesting; ++i) deep += "</e>";
  const std::pair<std::string, bool> odd[] = {
      {"<x:a xmlns:x='u' xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'><rdf:Description "
       "x:p='1'><x:q>t<![CDATA[<z>]]></x:q ><x:s/></rdf:Description><!-- c --><?p?></x:a>",
       true},
      {"<a\v>x</a\v>", true}, // VT: the strict rules read it otherwise, the lenient ones the same
      {"<!DOCTYPE a><a/>", false},
      {"<?><a/>", false},
      {"<a><!x/></a>", false},
      {deep + "</r>", false},
      {"<a><b></a>", false}, // not well formed
  };
  cases.insert(cases.end(), std::begin(odd), std::end(odd));
  for (const auto& [text, scanned] : cases) {
    Recorder r;
    std::optional<pm::xmp::XmpScan> scan;
    pm::xmp::xml::parse(text, r, nullptr, &scan);
    ASSERT_EQ(scan.has_value(), scanned) << text.substr(0, 120);
    if (scan) EXPECT_TRUE(pm::xmp::fuzz::sameAsScanner(*scan, text)) << text.substr(0, 120);
  }
}

TEST(EntityDecoder, DecodesEveryFormTheWriterProduces) {
  using pm::xmp::DecodeMode;
  struct Case {
    std::string raw;
    DecodeMode mode;
    std::optional<std::string> decoded;
  };
  const Case cases[] = {
      {"B&amp;W 05", DecodeMode::attribute, "B&W 05"},
      {"&lt;&gt;&quot;&apos;", DecodeMode::text, "<>\"'"},
      {"a&#9;b&#10;c&#13;d", DecodeMode::attribute, "a\tb\nc\rd"},
      {"a&#x9;b&#xA;c&#xD;", DecodeMode::attribute, "a\tb\nc\r"},
      {"line\r\nnext", DecodeMode::attribute, "line next"},
      {"&#xe9;&#233;", DecodeMode::text, "\xC3\xA9\xC3\xA9"},
      {"&AMP;", DecodeMode::text, std::nullopt},
      {"&;", DecodeMode::text, std::nullopt},
      {"&a;", DecodeMode::text, std::nullopt},
      {"&#;", DecodeMode::text, std::nullopt},
      {"&#x;", DecodeMode::text, std::nullopt},
      {"&#12a;", DecodeMode::text, std::nullopt},
      {"&#99999999999;", DecodeMode::text, std::nullopt},
      {"&#1114111;", DecodeMode::text, "\xF4\x8F\xBF\xBF"},
      {"tail&", DecodeMode::text, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::xmp::decodeEntities(c.raw, c.mode), c.decoded) << c.raw;
}

} // namespace

namespace {

// Whatever the writer escapes into an attribute or element, the reader gives back byte for byte.
TEST(EntityDecoder, ReadsBackEveryValueTheEscaperWrites) {
  const std::string values[] = {
      "B&W 05",     "a<b>c",         "say \"hi\" & 'bye'",           "tab\there", "two\nlines", "cr\rlf\r\n",
      "  padded  ", "&amp; already", "caf\xC3\xA9 \xF0\x9F\x98\x80", ""};
  for (const auto& v : values) {
    Recorder r;
    std::string doc = "<a v=\"" + pm::xmp::escapeXML(v) + "\">" + pm::xmp::escapeXML(v) + "</a>";
    ASSERT_TRUE(pm::xmp::xml::parse(doc, r, nullptr)) << doc;
    EXPECT_EQ(r.events.front(), "S a a {-} v=" + v) << doc;
    EXPECT_EQ(pm::xmp::decodeEntities(pm::xmp::escapeXML(v), pm::xmp::DecodeMode::text), v);
  }
}

} // namespace
