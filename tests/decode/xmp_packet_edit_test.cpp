// SPDX-License-Identifier: GPL-3.0-or-later
// Editing XMP packets as text, byte for byte: the new packet, setting properties in attribute and
// element form, removing them, reading a property's value, the escapes and the text digest.
#include "decode/develop_map.h"

#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace xmp_packet_edit_test {

using pm::decode::JWXMPPropertyList;

// Held as a std::string so that the rows can join it to literals with + and the editing calls can
// take it as it is.
const std::string kCrs(pm::xmp::ns::kDevelopSettings);

// "U" stands for the develop settings' URI in the tables below.
std::string expand(std::string text) {
  // The search includes both quotes, so a U inside a name or a value is left alone. Just the
  // character at at + 1 is replaced: xmlns:crs="U" keeps its quotes and gets the URI between them.
  // Searching on from the same position still ends, because the text there is then a quote
  // followed by the URI, which no longer matches.
  for (size_t at = text.find("\"U\""); at != std::string::npos; at = text.find("\"U\"", at))
    text.replace(at + 1, 1, kCrs);
  // Single quotes need a pass of their own, since the apostrophe row must keep its quote style to
  // test the escaping inside it.
  for (size_t at = text.find("'U'"); at != std::string::npos; at = text.find("'U'", at))
    text.replace(at + 1, 1, kCrs);
  return text;
}

// A packet around the Description's attributes and content.
std::string packet(const std::string& description) {
  // Input and expected text both go through here, so a row's two packets can differ only in the
  // description passed in. The wrapper puts 104 bytes in front of the description, which the rows
  // that cut a packet with substr depend on. A newly made packet is compared with the same layout,
  // so a space or line feed changed here also changes what JWXMPNewPacket must write.
  return expand("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
                "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
                description + "\n </rdf:RDF>\n</x:xmpmeta>\n");
}

// Whole packets are compared, so indentation and line feeds are part of what is tested: the
// declaration and the properties go on lines of their own, four spaces in, and the Description
// closes itself.
TEST(XmpPacketEdit, NewPacketLayout) {
  EXPECT_EQ(pm::decode::JWXMPNewPacket("crs", kCrs, {{"Exposure2012", "0.5"}}),
            packet("  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"U\"\n    crs:Exposure2012=\"0.5\"/>"));
  // With no properties the Description is still written and still declares the namespace.
  EXPECT_EQ(pm::decode::JWXMPNewPacket("crs", kCrs, {}),
            packet("  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"U\"/>"));
  // The URI is escaped like a value, so a"b is written as a&quot;b. N comes before M in the
  // result, which pins the order of the list rather than an alphabetical one.
  EXPECT_EQ(pm::decode::JWXMPNewPacket("p", "a\"b", {{"N", "x\ny"}, {"M", "<&>"}}),
            packet("  <rdf:Description rdf:about=\"\"\n    xmlns:p=\"a&quot;b\"\n    p:N=\"x&#xA;y\"\n"
                   "    p:M=\"&lt;&amp;&gt;\"/>"));
}

// An XML reader turns a raw tab or line feed inside an attribute into a space, so the attribute
// form writes them as character references. The apostrophe stays as it is, which suits a value
// between double quotes; a value between apostrophes needs more, as a row of SetProperties shows.
TEST(XmpPacketEdit, Escapes) {
  EXPECT_EQ(pm::decode::JWXMPEscapeAttribute("a\tb\nc\rd\"e&f<g>h'i"),
            "a&#x9;b&#xA;c&#xD;d&quot;e&amp;f&lt;g&gt;h'i");
  // Element content keeps its tabs and line feeds when read, and quotes end nothing there, so just
  // &, < and > are replaced.
  EXPECT_EQ(pm::decode::JWXMPEscapeText("a\tb\nc\"d&e<f>g'"), "a\tb\nc\"d&amp;e&lt;f&gt;g'");
}

// One edit and its whole expected text. An out without a value stands for a call that returns
// false, which is not the same as one that succeeds and changes nothing.
struct SetCase {
  const char* what;
  std::string in;
  JWXMPPropertyList properties;
  std::optional<std::string> out; // none: refused
};

// A property that is already there keeps its form: an attribute gets a new value, an element new
// content. A new property becomes an attribute on the photo's Description. The JWMasks and JWSpots
// row has both at once: the element takes the line feed and quotes raw, while the new attribute
// gets &#xA; and &quot;. Comparing the whole text also checks that the bytes around the edit stay
// as they were.
TEST(XmpPacketEdit, SetProperties) {
  // Bound to crs, this URI makes the proposed prefix unusable: a second xmlns:crs on the same tag
  // would repeat an attribute, which is not well-formed XML, so crs1 is expected. Bound to c on
  // the inner tag, it hides the outer c, and the new property must then bring its own declaration.
  const std::string crsOther = "http://example.com/other/";
  // Apart from the packet without an rdf:RDF, the refused rows are texts the scan can't follow to
  // a proper end. A Tint may stand behind the point where the scan lost track, so adding one could
  // give the photo two values. The cut packet has 104 bytes of wrapper and 36 of the Description,
  // which ends it at "xmln", in the middle of the declaration.
  const std::vector<SetCase> cases = {
      {"an attribute's value only changes",
       packet(
           "  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n   crs:Exposure2012=\"0.5\" crs:Tint=\"3\"/>"),
       {{"Exposure2012", "1"}},
       packet(
           "  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n   crs:Exposure2012=\"1\" crs:Tint=\"3\"/>")},
      {"a declaration whose prefix holds a ':' is no prefix to write with",
       packet("  <rdf:Description rdf:about=\"\" xmlns:a:crs=\"U\"/>"),
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:a:crs=\"U\" xmlns:crs=\"U\" crs:Tint=\"2\"/>")},
      {"an element's content only changes",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   "
              "<crs:Exposure2012>0.5</crs:Exposure2012>\n "
              " </rdf:Description>"),
       {{"Exposure2012", "1"}},
       packet(
           "  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:Exposure2012>1</crs:Exposure2012>\n "
           " </rdf:Description>")},
      {"a self-closing element gets the value and an end tag",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:Tint/>\n  </rdf:Description>"),
       {{"Tint", "a<b"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:Tint>a&lt;b</crs:Tint>\n  "
              "</rdf:Description>")},
      {"the prefix the packet declares is used, lined up, no second declaration",
       packet("  <rdf:Description rdf:about=\"\"\n    xmlns:cr=\"U\"\n    cr:Tint=\"1\"/>"),
       {{"Exposure2012", "0.5"}, {"Temperature", "-40"}},
       packet("  <rdf:Description rdf:about=\"\"\n    xmlns:cr=\"U\"\n    cr:Tint=\"1\"\n    "
              "cr:Exposure2012=\"0.5\"\n    cr:Temperature=\"-40\"/>")},
      {"crs taken by another namespace: crs1 is declared",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"" + crsOther + "\"/>"),
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"" + crsOther +
              "\" xmlns:crs1=\"U\" crs1:Tint=\"2\"/>")},
      {"the Description that declares the namespace takes the new properties",
       packet("  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>\n  "
              "<rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>"),
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:dc=\"http://purl.org/dc/elements/1.1/\"/>\n  "
              "<rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:Tint=\"2\"/>")},
      {"a line feed and a quote in an attribute, kept in element content",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:JWMasks>x</crs:JWMasks>\n  "
              "</rdf:Description>"),
       {{"JWMasks", "a\n\"b\""}, {"JWSpots", "c\n\"d\""}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:JWSpots=\"c&#xA;&quot;d&quot;\">\n   "
              "<crs:JWMasks>a\n\"b\"</crs:JWMasks>\n  </rdf:Description>")},
      {"an apostrophe inside apostrophes is escaped",
       packet("  <rdf:Description rdf:about='' xmlns:crs='U' crs:JWCameraProfileLook='x'/>"),
       {{"JWCameraProfileLook", "Director's"}},
       packet("  <rdf:Description rdf:about='' xmlns:crs='U' crs:JWCameraProfileLook='Director&apos;s'/>")},
      {"only an rdf:RDF: a new Description",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
       "</rdf:RDF></x:xmpmeta>",
       {{"Tint", "2"}},
       expand("<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
              "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n  <rdf:Description "
              "rdf:about=\"\"\n    xmlns:crs=\"U\"\n    crs:Tint=\"2\"/></rdf:RDF></x:xmpmeta>")},
      {"neither a Description nor an rdf:RDF",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"/>",
       {{"Tint", "2"}},
       {}},
      {"a packet cut inside a tag",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:Tint=\"1\"/>").substr(0, 140),
       {{"Tint", "2"}},
       {}},
      {"an element property after a malformed tag: the scan stopped before it",
       packet(
           "  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:A b>\n   <crs:Tint>1</crs:Tint>\n  "
           "</rdf:Description>"),
       {{"Tint", "2"}},
       {}},
      {"an element closed by another's end tag hides the properties after it",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:A>1</crs:B>\n   "
              "<crs:Tint>1</crs:Tint>\n  </rdf:Description>"),
       {{"Tint", "2"}},
       {}},
      {"an element left open at the end",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:Tint>1"),
       {{"Tint", "2"}},
       {}},
      {"a look's own description is not the photo's",
       packet("  <rdf:Description rdf:about=\"\">\n   <crs:Look xmlns:crs=\"U\"><rdf:Description "
              "xmlns:crs=\"U\" crs:Name=\"x\"/></crs:Look>\n  </rdf:Description>"),
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:Tint=\"2\">\n   <crs:Look "
              "xmlns:crs=\"U\"><rdf:Description xmlns:crs=\"U\" crs:Name=\"x\"/></crs:Look>\n  "
              "</rdf:Description>")},
      {"an outer declaration hidden by an inner one is not the namespace's prefix",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:c=\"" + kCrs +
           "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:c=\"" +
           crsOther + "\" c:X=\"1\"/></rdf:RDF></x:xmpmeta>",
       {{"Tint", "2"}},
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:c=\"" + kCrs +
           "\"><rdf:RDF xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description "
           "xmlns:c=\"" +
           crsOther + "\" c:X=\"1\" xmlns:crs=\"" + kCrs + "\" crs:Tint=\"2\"/></rdf:RDF></x:xmpmeta>"},
      {"an undeclared prefix already written on the tag is not taken",
       packet("  <rdf:Description rdf:about=\"\" crs:Tint=\"1\"/>"),
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\" crs:Tint=\"1\" xmlns:crs1=\"U\" crs1:Tint=\"2\"/>")},
      {"a name given twice keeps its place and its last value",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>"),
       {{"A", "1"}, {"B", "2"}, {"A", "3"}},
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:A=\"3\" crs:B=\"2\"/>")},
      {"white space only: a new packet",
       " \r\n\t",
       {{"Tint", "2"}},
       packet("  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"U\"\n    crs:Tint=\"2\"/>")},
  };
  for (const auto& c : cases) {
    // Puts the row's description into any failure message, as the rows share the same check lines.
    SCOPED_TRACE(c.what);
    // A known starting text, so that a refused call which wrote to out would be noticed.
    std::string out = "untouched";
    // The crs passed here is a proposal: a prefix that already stands for the URI at the
    // Description wins over it, as cr does in one row, and crs1 replaces it where crs is taken.
    const bool ok = pm::decode::JWXMPSetProperties(c.in, kCrs, "crs", c.properties, out);
    // ASSERT leaves the test at the first row with the wrong result, so the rows after it are not
    // run.
    ASSERT_EQ(ok, c.out.has_value());
    // One comparison serves both outcomes: the new text after a success, the starting text after a
    // refusal.
    EXPECT_EQ(out, c.out.value_or("untouched"));
  }
}

// Holds no name or value, because the rows share one edit: ToneCurvePV2012Red set to the same
// markup. What varies is the packet it meets.
struct ElementCase {
  const char* what;
  std::string in;
  std::optional<std::string> out;
};

// The value is markup, which an attribute can't hold as structure, so the property ends up as an
// element whatever form it had. An attribute of the same name is taken out, or the Description
// would carry the property twice, and a self-closing Description is opened and given an end tag.
TEST(XmpPacketEdit, SetElementProperty) {
  // The value brings its own white space: it starts with a line feed and ends with one plus three
  // spaces, which puts the end tag under the start tag. It is inserted unescaped and unchanged.
  const std::string seq = "\n    <rdf:Seq>\n     <rdf:li>0, 0</rdf:li>\n    </rdf:Seq>\n   ";
  // Occupies crs in the first row, so the new element's start and end tag must both carry crs1.
  const std::string other = "http://example.com/other/";
  // In the row with an undeclared crs, adding xmlns:crs to the Description would bind the old
  // element too and make it a second ToneCurvePV2012Red, so crs1 is declared. Unlike in
  // SetProperties, an rdf:RDF without a Description is refused, while an empty text does get a new
  // packet. The short packet is cut 16 bytes into the Description line, inside the tag's name.
  const std::vector<ElementCase> cases = {
      {"a self-closing Description with crs bound elsewhere",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"" + other + "\"/>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"" + other + "\" xmlns:crs1=\"U\">\n   " +
              "<crs1:ToneCurvePV2012Red>" + seq + "</crs1:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"crs used inside without a declaration: declaring it would take the old curve for the new",
       packet(
           "  <rdf:Description rdf:about=\"\">\n   <crs:ToneCurvePV2012Red>old</crs:ToneCurvePV2012Red>\n  "
           "</rdf:Description>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs1=\"U\">\n   "
              "<crs:ToneCurvePV2012Red>old</crs:ToneCurvePV2012Red>\n   <crs1:ToneCurvePV2012Red>" +
              seq + "</crs1:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"an attribute form gives way to the element",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:ToneCurvePV2012Red=\"x\"\n    "
              "crs:Tint=\"1\">\n  </rdf:Description>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:Tint=\"1\">\n   "
              "<crs:ToneCurvePV2012Red>" +
              seq + "</crs:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"an element's content is replaced",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:ToneCurvePV2012Red>old"
              "</crs:ToneCurvePV2012Red>\n  </rdf:Description>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:ToneCurvePV2012Red>" + seq +
              "</crs:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"a self-closing element is opened",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:ToneCurvePV2012Red />\n  "
              "</rdf:Description>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:ToneCurvePV2012Red >" + seq +
              "</crs:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"a new element goes before the end tag's indentation, with the declaration",
       packet("  <rdf:Description rdf:about=\"\">\n   <dc:x/>\n  </rdf:Description>"),
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <dc:x/>\n   <crs:ToneCurvePV2012Red>" +
              seq + "</crs:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"no Description",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF xmlns:rdf=\"" + std::string(pm::xmp::ns::kRdf) +
           "\"></rdf:RDF></x:xmpmeta>",
       {}},
      {"a Description whose end tag never comes",
       expand("<rdf:RDF xmlns:rdf=\"" + std::string(pm::xmp::ns::kRdf) +
              "\"><rdf:Description xmlns:crs=\"U\"><crs:A>1</crs:A>"),
       {}},
      {"an empty text", "",
       packet("  <rdf:Description rdf:about=\"\"\n    xmlns:crs=\"U\">\n   <crs:ToneCurvePV2012Red>" + seq +
              "</crs:ToneCurvePV2012Red>\n  </rdf:Description>")},
      {"a packet cut short",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>").substr(0, 120),
       {}},
      {"the curve inside an element another's end tag closed",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:A>1</crs:B>\n  "
              "</rdf:Description>"),
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    const bool ok = pm::decode::JWXMPSetElementProperty(c.in, kCrs, "crs", "ToneCurvePV2012Red", seq, out);
    ASSERT_EQ(ok, c.out.has_value());
    EXPECT_EQ(out, c.out.value_or("untouched"));
  }
}

// Nested markup has to use prefixes that are bound where it lands, and those depend on the packet.
// In this form the call hands the prefixes it settled on to a function that builds the markup.
TEST(XmpPacketEdit, ElementMarkupGetsThePrefixInScope) {
  // Declares cr while the call proposes crs, so a result that used the proposal would differ from
  // the expected text both in the element's name and inside its markup.
  const std::string in = packet("  <rdf:Description rdf:about=\"\" xmlns:cr=\"U\"/>");
  std::string out;
  ASSERT_TRUE(pm::decode::JWXMPSetElementProperty(
      in, kCrs, "crs", "Look",
      [](std::string_view prefix, std::string_view rdf) {
        // The prefixes arrive as string_view and are turned into std::string to be joined with +.
        // The markup goes into the element without added white space.
        return "<" + std::string(rdf) + ":Description " + std::string(prefix) + ":Name=\"x\"/>";
      },
      out));
  EXPECT_EQ(out, packet("  <rdf:Description rdf:about=\"\" xmlns:cr=\"U\">\n   <cr:Look><rdf:Description "
                        "cr:Name=\"x\"/></cr:Look>\n  </rdf:Description>"));
}

// Removal returns the new text and has no failure result: an absent name gives the input back
// unchanged. The white space in front goes with the property, so with plain line feeds no empty
// line stays behind. With \r\n line ends the indentation goes and both line ends stay.
TEST(XmpPacketEdit, RemoveProperty) {
  // When B follows A's value without a space, removing A leaves the space that stood in front of
  // it. Without that space B's name would run into the end of the declaration before it.
  struct Case {
    const char* what;
    std::string in, name, out;
  } cases[] = {
      {"an attribute on its own line goes with its line",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:Tint=\"1\"\n    crs:A=\"2\"/>"),
       "Tint", packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:A=\"2\"/>")},
      {"the last attribute of a self-closing Description",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:Tint = \"1\"/>"), "Tint",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>")},
      {"an element with its indentation and line feed",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:Tint>1</crs:Tint>\n   <crs:A/>\n  "
              "</rdf:Description>"),
       "Tint",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   <crs:A/>\n  </rdf:Description>")},
      {"a self-closing element",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\r\n   <crs:A/>\r\n  </rdf:Description>"),
       "A", packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\r\n\r\n  </rdf:Description>")},
      {"an absent property", packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>"), "Tint",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"/>")},
      {"an attribute written right behind another keeps them apart",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:A=\"1\"crs:B=\"2\"/>"), "A",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\" crs:B=\"2\"/>")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(pm::decode::JWXMPRemoveProperty(c.in, kCrs, c.name), c.out);
  }
  // Has properties in both forms, A and B as attributes and C as an element, so one call has to
  // cut the text in two places.
  const std::string two = packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\"\n    crs:A=\"1\"\n    "
                                 "crs:B=\"2\">\n   <crs:C>3</crs:C>\n  </rdf:Description>");
  // The list names them out of document order, with A twice and X absent. The result must equal
  // removing A and then C one at a time, so neither the order nor the repeat may cut anything
  // extra.
  EXPECT_EQ(pm::decode::JWXMPRemoveProperties(two, kCrs, {"C", "A", "X", "A"}),
            pm::decode::JWXMPRemoveProperty(pm::decode::JWXMPRemoveProperty(two, kCrs, "A"), kCrs, "C"));
}

// Inside a CDATA section &amp; is five plain characters, while outside it stands for &. So the
// content can't be decoded as one string: the first row gets a&amp;b from the section and &c from
// the text behind it.
TEST(XmpPacketEdit, ReadProperty) {
  struct Case {
    const char* what;
    std::string in;
    std::optional<std::string> value;
  } cases[] = {
      {"CDATA literally, the text around it unescaped",
       packet("  <rdf:Description rdf:about=\"\" xmlns:crs=\"U\">\n   "
              "<crs:X><![CDATA[a&amp;b]]>&amp;c</crs:X>\n  "
              "</rdf:Description>"),
       "a&amp;b&c"},
      {"two sections",
       packet("  <rdf:Description xmlns:crs=\"U\"><crs:X>&lt;<![CDATA[1]]>-<![CDATA[<2>]]></crs:X>"
              "</rdf:Description>"),
       "<1-<2>"},
      {"an attribute unescaped", packet("  <rdf:Description xmlns:crs=\"U\" crs:X=\"[&quot;a&quot;]\"/>"),
       "[\"a\"]"},
      {"absent", packet("  <rdf:Description xmlns:crs=\"U\" crs:Y=\"1\"/>"), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::string out = "untouched";
    EXPECT_EQ(pm::decode::JWXMPReadProperty(c.in, kCrs, "X", out), c.value.has_value());
    // An absent property must leave the caller's string as it was, so a default set before the
    // call survives.
    EXPECT_EQ(out, c.value.value_or("untouched"));
  }
}

// Both look-ups start at one tag and go outwards through its parents, so one list gives different
// answers at different indices.
TEST(XmpPacketEdit, PrefixLookUps) {
  // The list gets a, b and c at 0, 1 and 2, then the end tags of b and a. c closes itself and has
  // no end tag, which makes five.
  const std::string text = expand("<a xmlns:p='U' xmlns:q='x'><b xmlns:p='y'><c xmlns:r='U'/></b></a>");
  const auto tags = pm::decode::scanXmpTags(text);
  ASSERT_EQ(tags.size(), 5u);
  // At c: r declares the URI on c itself; p's outer declaration is hidden by b's.
  EXPECT_EQ(pm::decode::JWXMPPrefixForNamespace(text, tags, 2, kCrs), "r");
  // At b the prefix p stands for y, so a's declaration no longer counts and the URI has no prefix
  // left. An empty result says so.
  EXPECT_EQ(pm::decode::JWXMPPrefixForNamespace(text, tags, 1, kCrs), "");
  // a sees its own declaration; what b does to p further in has no effect on it.
  EXPECT_EQ(pm::decode::JWXMPPrefixForNamespace(text, tags, 0, kCrs), "p");
  // A declaration whose prefix holds a ':' binds nothing a name could carry.
  const std::string colon = expand("<a xmlns:p:q='U'/>");
  // A name is split at its first ':', so p:q:Tint would be read with the prefix p, and a
  // declaration of p:q could not be reached.
  EXPECT_EQ(pm::decode::JWXMPPrefixForNamespace(colon, pm::decode::scanXmpTags(colon), 0, kCrs), "");
  // Asks just whether the prefix is in use, whatever URI it stands for. q comes from a, two levels
  // up.
  EXPECT_TRUE(pm::decode::JWXMPPrefixDeclared(tags, 2, "q"));
  EXPECT_TRUE(pm::decode::JWXMPPrefixDeclared(tags, 2, "r"));
  // r is declared on c, a child of b, so it is not in scope at b.
  EXPECT_FALSE(pm::decode::JWXMPPrefixDeclared(tags, 1, "r"));
}

// The digest is compared as text, so it has to be 64 lower-case hex digits without separators.
TEST(XmpPacketEdit, Sha256Hex) {
  EXPECT_EQ(pm::decode::JWSHA256Hex("abc"),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  EXPECT_EQ(pm::decode::JWSHA256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
}

} // namespace xmp_packet_edit_test
