// SPDX-License-Identifier: GPL-3.0-or-later
// The XMP text scanners: tag list, entities, namespace scope, property lookup (only the photo's
// own properties) and the value parsers.
#include "decode/develop_map.h"

#include "xmp/namespaces.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <type_traits>
#include <vector>

namespace xmp_text_scan_test {

using pm::decode::CrsTextReader;
using pm::decode::scanXmpTags;
using pm::decode::XmpTag;

const std::string kCrsUri(pm::xmp::ns::kDevelopSettings);

// A sidecar around the body: rdf:RDF and one rdf:Description that declares crs. The attributes
// go on the Description.
std::string sidecar(const std::string& body, const std::string& attributes = "") {
  // The wrapper adds six tags to a list, three start tags and their end tags; the two processing
  // instructions are not listed. The tests that expect a tag count build on that. crs is declared
  // on the Description and rdf on the rdf:RDF, so the body can use both prefixes as they are. A
  // property passed in attributes comes before those of the body in document order.
  return "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
         "<x:xmpmeta xmlns:x='adobe:ns:meta/'>\n"
         "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>\n"
         "<rdf:Description rdf:about='' xmlns:crs='" +
         kCrsUri + "' " + attributes + ">\n" + body +
         "\n</rdf:Description>\n</rdf:RDF>\n</x:xmpmeta>\n<?xpacket end='w'?>";
}

// The value the develop reader gets for a crs property, or nothing when not found. The shorter
// tag list of the property scan must find exactly what the whole list finds.
std::optional<std::string> crsText(const std::string& text, const std::string& name,
                                   int32_t* count = nullptr) {
  // Slot 0 is for the whole tag list and slot 1 for the property scan. A slot stays empty when the
  // property isn't found, so a find by one scan alone also counts as a difference.
  std::optional<std::string> results[2];
  for (int scan = 0; scan < 2; ++scan) {
    const auto tags = scan == 0 ? scanXmpTags(text) : pm::decode::scanXmpPropertyTags(text);
    // Starts at zero for each scan, as the reader adds to the variable it is given.
    int32_t found = 0;
    CrsTextReader reader(text, tags, found);
    std::string value = "untouched";
    bool ok = reader.text(name, value);
    if (count) *count = found;
    if (!ok) {
      // A failed read must not touch the caller's value. The slot then stays empty.
      EXPECT_EQ(value, "untouched");
      continue;
    }
    results[scan] = value;
  }
  // EXPECT rather than ASSERT, because gtest's ASSERT macros return without a value and can't be
  // used in a function that returns one.
  EXPECT_EQ(results[0], results[1]) << "the property scan finds another value of " << name;
  return results[0];
}

TEST(XmpTextScan, TagListRecordsKindsParentsAndClosings) {
  // The list is in text order: a, b, c, then the ends of c, a and z, at 0 to 5. The indices below
  // refer to it.
  const std::string text = "<a x='1' y=\"2\"><b/><c>t</c></a></z>";
  auto tags = scanXmpTags(text);
  ASSERT_EQ(tags.size(), 6u);
  EXPECT_EQ(tags[0].name, "a");
  // Kind 0 is a start tag and kind 1 an end tag, which is listed under the same name, without its
  // slash.
  EXPECT_EQ(tags[0].kind, 0);
  EXPECT_EQ(tags[0].parent, -1);
  // closeIndex is a position in the tag list, not in the text: 4 is the entry of </a>.
  EXPECT_EQ(tags[0].closeIndex, 4);
  ASSERT_EQ(tags[0].attributes.size(), 2u);
  const auto& y = tags[0].attributes[1];
  EXPECT_EQ(y.name, "y");
  // The range lies between the quotes and excludes its end, so valueEnd - valueStart is the
  // length, one byte here. The offsets refer to the scanned text, which has to be kept along with
  // the tags, and the bytes there are not decoded yet.
  EXPECT_EQ(text.substr(y.valueStart, y.valueEnd - y.valueStart), "2");
  EXPECT_EQ(text[y.nameStart], 'y');
  EXPECT_TRUE(tags[1].selfClosing);
  EXPECT_EQ(tags[1].parent, 0);
  // A self-closing tag has no end tag, so -1 doesn't mean here that it was left open; selfClosing
  // tells the two apart.
  EXPECT_EQ(tags[1].closeIndex, -1);
  EXPECT_EQ(tags[2].name, "c");
  EXPECT_EQ(tags[2].closeIndex, 3);
  EXPECT_EQ(tags[3].kind, 1);
  // An end tag gets no parent even when it stands inside a, so a walk outwards has to begin at a
  // start tag.
  EXPECT_EQ(tags[3].parent, -1);
  EXPECT_EQ(tags[3].tagStart, text.find("</c>"));
  // tagEnd is one past the '>', so tagEnd - tagStart is the length of the tag, 4 for </c>.
  EXPECT_EQ(tags[3].tagEnd, text.find("</c>") + 4);
  EXPECT_EQ(tags[5].name, "z"); // unmatched: listed, changes nothing
  EXPECT_EQ(tags[5].kind, 1);
}

TEST(XmpTextScan, ClosingTagClosesEverythingAboveItsMatch) {
  // The </a> at 3 matches the a at 0 and also ends b and c, which are still open inside it.
  auto tags = scanXmpTags("<a><b><c></a><d>");
  ASSERT_EQ(tags.size(), 5u);
  EXPECT_EQ(tags[0].closeIndex, 3);
  // b and c keep -1 although they are no longer open: the index is set where an end tag of the
  // same name matches. Code that wants an element's content has to check for -1 first.
  EXPECT_EQ(tags[1].closeIndex, -1);
  EXPECT_EQ(tags[2].closeIndex, -1);
  EXPECT_EQ(tags[4].parent, -1); // b and c were closed with a
}

// A malformed tag stops the scan, but the tags before it stay in the list, so a reader still gets
// the values in front of the damage. Editing needs more than that, which is what complete reports.
TEST(XmpTextScan, MalformedTagsEndTheList) {
  struct Case {
    const char* text;
    size_t tags;
    // True takes two things: the scan reached the end of the text, and the elements were closed in
    // order. <a><b>text</a> lists three tags without stopping, yet is not complete, because
    // nothing closed b by name.
    bool complete = false;
  } cases[] = {
      {"<a><b c>", 1},    // attribute without a value
      {"<a><b c='1>", 1}, // missing closing quote
      {"<a><b c=1>", 1},  // unquoted value
      {"<a></b x>", 1},   // closing tag with more than its name
      {"<a><!-- never closed <b>", 1},
      {"<a><![CDATA[ <b> ", 1},
      {"<a><? <b> ", 1},
      {"<a>< b>", 1},                         // empty name
      {"<a><b", 1},                           // text ends inside the tag
      {"<a b = \"1\" c='x>y\"z'/>", 1, true}, // '>' and the other quote inside a value are fine
      {"<a/><b/>", 2, true},
      {"<a><b/>text</a>", 3, true},
      // The list goes on, but elements not closed in order are no whole document to edit.
      {"<a><b>text", 2},     // left open
      {"<a><b>text</a>", 3}, // b closed by a's end tag
      {"<a></b></a>", 3},    // an end tag of nothing open
      {"<a><b></a></b>", 4}, // crossed
      {"no tags at all", 0, true},
      {"", 0, true},
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a scan that did not set it would fail the
    // row.
    bool complete = !c.complete;
    EXPECT_EQ(scanXmpTags(c.text, &complete).size(), c.tags) << c.text;
    EXPECT_EQ(complete, c.complete) << c.text;
  }
}

TEST(XmpTextScan, NestingBeyondTheLimitEndsTheList) {
  std::string deep;
  // A thousand start tags and no end tag, so the depth grows with each one. The scan stops at the
  // tag that would go beyond kMaxXmpNesting, which leaves exactly that many in the list. The test
  // needs the limit to stay below 1000.
  for (int i = 0; i < 1000; ++i) deep += "<a>";
  bool complete = true;
  auto tags = scanXmpTags(deep, &complete);
  EXPECT_EQ(tags.size(), pm::xmp::kMaxXmpNesting); // far deeper than any sidecar
  EXPECT_FALSE(complete);
  // At the limit itself, and with self-closing tags below it, the scan goes on.
  std::string atLimit;
  // Fills the depth right up to the limit. The two b tags close themselves and add no level; if
  // they counted as open, the scan would stop at the first of them.
  for (size_t i = 0; i < pm::xmp::kMaxXmpNesting; ++i) atLimit += "<a>";
  atLimit += "<b/><b/>";
  for (size_t i = 0; i < pm::xmp::kMaxXmpNesting; ++i) atLimit += "</a>";
  // The limit's start tags, as many end tags, and the two b tags.
  EXPECT_EQ(scanXmpTags(atLimit, &complete).size(), 2 * pm::xmp::kMaxXmpNesting + 2);
  EXPECT_TRUE(complete);
}

// What stands inside a property of the Description is left out, while the property's own tags are
// listed. That is enough to look up the photo's own properties, as fields of structures are not
// among them.
TEST(XmpTextScan, PropertyScanListsNoTagInsideAProperty) {
  // The counts start from the six tags of the wrapper. The curve adds its start and end tag for 8,
  // where the whole scan has 14 with the Seq and its two items. A self-closing property adds one
  // for 7. The property never closed also gives 7: its start tag counts, and the wrapper's end
  // tags are still found behind it.
  struct Case {
    const char* what;
    std::string text;
    size_t listed; // tags of the property scan
    bool complete; // both scans agree on it
  } cases[] = {
      // xmpmeta, RDF, Description, the curve element and their closings; the Seq and items not.
      {"a curve's items",
       sidecar("<crs:ToneCurvePV2012><rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 255</rdf:li>"
               "</rdf:Seq></crs:ToneCurvePV2012>"),
       8, true},
      {"a structure's nested Description",
       sidecar("<crs:Look><rdf:Description crs:Tint='3'><crs:X>1</crs:X></rdf:Description></crs:Look>"), 8,
       true},
      {"a self-closing property", sidecar("<crs:Look crs:Tint='3'/>"), 7, true},
      {"a property never closed", sidecar("<crs:A><rdf:Seq><rdf:li>1</rdf:li></rdf:Seq>"), 7, false},
  };
  for (const auto& c : cases) {
    bool completeAll = false, completeListed = false;
    const auto all = scanXmpTags(c.text, &completeAll);
    const auto listed = pm::decode::scanXmpPropertyTags(c.text, &completeListed);
    EXPECT_EQ(listed.size(), c.listed) << c.what;
    EXPECT_GE(all.size(), listed.size()) << c.what;
    EXPECT_EQ(completeAll, c.complete) << c.what;
    // Leaving tags out of the list must not hide that an element was left open, so both scans have
    // to agree here.
    EXPECT_EQ(completeListed, c.complete) << c.what;
    // closeIndex has to be a position in the shorter list. An index counted over all tags would
    // point at another tag, or past the end, as soon as something in front was left out.
    for (const XmpTag& tag : listed)
      if (tag.kind == 0 && !tag.selfClosing && tag.closeIndex >= 0)
        EXPECT_EQ(listed[static_cast<size_t>(tag.closeIndex)].name, tag.name) << c.what;
  }
}

// What is not a reference the decoder knows is copied as written, so a stray & loses nothing.
// Numbers become UTF-8: &#xE9; gives the two bytes C3 A9 and &#x1F600; gives four. &#x10FFFF; is
// the last code point there is, so &#x110000; stays text.
TEST(XmpTextScan, DecodeXmlEntities) {
  // Several rows test what happens behind a reference. Decoded output is not read again, so
  // &amp;lt; gives &lt; and not <. After an & that starts nothing the next byte is tried, so
  // &&amp; gives &&.
  struct Case {
    std::string in, out;
  } cases[] = {
      {"&#x41;", "A"},
      {"&#65;", "A"},
      {"a&lt;b&gt;&quot;&apos;&amp;", "a<b>\"'&"},
      {"&#9;|&#10;|&#13;", "\t|\n|\r"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      {"&#xE9;", "\xC3\xA9"},
      {"&amp", "&amp"},
      {"&unknown;", "&unknown;"},
      {"&#;", "&#;"},
      {"&;", "&;"},
      {"&a;", "&a;"},
      {"&#x110000;", "&#x110000;"},
      {"&#xZZ;", "&#xZZ;"},
      // The ';' 13 bytes after the '&' is too far: the name may hold at most 11 bytes.
      {"&#00000000065;", "&#00000000065;"},
      {"&#0000000065;", "A"},
      // References the sidecar readers refuse stay as written: NUL, surrogates, "#X".
      {"&#0;", "&#0;"},
      {"&#xD800;", "&#xD800;"},
      {"&#X41;", "&#X41;"},
      {"&&amp;", "&&"},
      {"a &amp b &lt;", "a &amp b <"},
      {"line\r\nbreak\ttab", "line\r\nbreak\ttab"}, // other bytes are copied as they are
      // What look presets and profile names are decoded by too.
      {"&amp;lt;", "&lt;"}, // one pass only
      {"&#233;|&#xE9;", "\xC3\xA9|\xC3\xA9"},
      {"&#x10FFFF;", "\xF4\x8F\xBF\xBF"},
      {"&#12a;|&#x;", "&#12a;|&#x;"},
      {"&#+65;&# 66;&#-65;", "&#+65;&# 66;&#-65;"}, // digits only
      {"tail &amp", "tail &amp"},
      {"& &amp;", "& &"}, // an undecoded "&" moves on by one byte
      {"&nbsp;&AMP;", "&nbsp;&AMP;"},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::decodeXmlEntities(c.in), c.out) << c.in;
}

// The first ':' splits a name, so the local name of a:b:c is b:c. Without a ':' the prefix is
// empty and the whole name is local, which no namespace look-up by prefix can then match.
TEST(XmpTextScan, QualifiedNames) {
  EXPECT_EQ(pm::xmp::qualifiedPrefix("crs:Tint"), "crs");
  EXPECT_EQ(pm::xmp::qualifiedLocalName("crs:Tint"), "Tint");
  EXPECT_EQ(pm::xmp::qualifiedPrefix("Tint"), "");
  EXPECT_EQ(pm::xmp::qualifiedLocalName("Tint"), "Tint");
  EXPECT_EQ(pm::xmp::qualifiedLocalName("a:b:c"), "b:c");
}

// Where a property may sit and be found, and where it must not be.
TEST(XmpTextScan, PropertyLookupCases) {
  // For rows that write their own wrapper, where the fixed rdf:RDF and Description of sidecar
  // would be in the way.
  const std::string rdf = "http://www.w3.org/1999/02/22-rdf-syntax-ns#";
  // A property is matched by its namespace and position, not by the letters crs: dz:Tint is found
  // when dz stands for the URI, and crs:Tint is not when crs is bound to another one. The URI in a
  // declaration is decoded before it is compared, so &#x2F; counts as the slash.
  struct Case {
    const char* what;
    std::string text;
    // No value means not found, which differs from an empty one: <crs:Tint/> is found and gives
    // "". Content with markup is handed on raw, entities included, since decoding it first could
    // turn text into tags. The Tint that is never closed has no end for its value, so its 5 is
    // passed over and the 7 of the next Description is found.
    std::optional<std::string> tint;
  } cases[] = {
      {"attribute", sidecar("", "crs:Tint='5'"), "5"},
      {"element", sidecar("<crs:Tint>5</crs:Tint>"), "5"},
      {"attribute decoded", sidecar("", "crs:Tint='a &amp; b'"), "a & b"},
      {"element decoded", sidecar("<crs:Tint>a &amp; b</crs:Tint>"), "a & b"},
      {"self-closing element is empty", sidecar("<crs:Tint/>"), ""},
      {"element with markup stays raw",
       sidecar("<crs:Tint><rdf:Seq><rdf:li>a&amp;b</rdf:li></rdf:Seq></crs:Tint>"),
       "<rdf:Seq><rdf:li>a&amp;b</rdf:li></rdf:Seq>"},
      {"first in document order", sidecar("<crs:Tint>2</crs:Tint>", "crs:Tint='1'"), "1"},
      {"before a malformed tag", sidecar("<crs:Tint>3</crs:Tint><a b><crs:Tint>4</crs:Tint>"), "3"},
      {"after a malformed tag", sidecar("<a b><crs:Tint>4</crs:Tint>"), std::nullopt},
      {"in a comment", sidecar("<!-- <crs:Tint>4</crs:Tint> -->"), std::nullopt},
      {"in CDATA", sidecar("<![CDATA[<crs:Tint>4</crs:Tint>]]>"), std::nullopt},
      {"after a processing instruction holding a tag", sidecar("<?pi <crs:Tint> ?><crs:Tint>6</crs:Tint>"),
       "6"},
      {"prefix bound to another URI", sidecar("<crs:Tint xmlns:crs='http://example.com/other/'>7</crs:Tint>"),
       std::nullopt},
      {"another prefix bound to the right URI", sidecar("<dz:Tint xmlns:dz='" + kCrsUri + "'>8</dz:Tint>"),
       "8"},
      {"declaration with a reference",
       sidecar("<dz:Tint xmlns:dz='http://ns.adobe.com/camera-raw-settings&#x2F;1.0/'>8</dz:Tint>"), "8"},
      {"no prefix", sidecar("<Tint>9</Tint>", "Tint='9'"), std::nullopt},
      {"local names are case-sensitive", sidecar("", "crs:tint='9'"), std::nullopt},
      {"xmlns attribute is no property", sidecar("", "xmlns:Tint='x'"), std::nullopt},
      {"never closed, then found in a later Description",
       "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='" + rdf + "' xmlns:crs='" + kCrsUri +
           "'><rdf:Description><crs:Tint>5</rdf:Description><rdf:Description><crs:Tint>7</crs:Tint>"
           "</rdf:Description></rdf:RDF></x:xmpmeta>",
       "7"},
      // Only the photo's own properties: fields of structures are not the photo's.
      {"field of a parseType Resource structure",
       sidecar("<crs:Look rdf:parseType='Resource'><crs:Tint>3</crs:Tint></crs:Look>"), std::nullopt},
      {"attribute of a direct child element", sidecar("<crs:Look crs:Tint='3'/>"), std::nullopt},
      {"attribute of a nested Description", sidecar("<crs:Look><rdf:Description crs:Tint='3'/></crs:Look>"),
       std::nullopt},
      {"structure before the photo's own value",
       sidecar("<crs:Look><rdf:Description><crs:Parameters crs:Tint='3'/></rdf:Description></crs:Look>"
               "<crs:Tint>4</crs:Tint>"),
       "4"},
      {"outside any Description",
       "<rdf:RDF xmlns:rdf='" + rdf + "' xmlns:crs='" + kCrsUri + "'><crs:Tint>1</crs:Tint></rdf:RDF>",
       std::nullopt},
      {"Description under another prefix bound to RDF",
       "<r:RDF xmlns:r='" + rdf + "'><r:Description xmlns:crs='" + kCrsUri + "' crs:Tint='2'/></r:RDF>", "2"},
      {"Description whose prefix is not RDF's",
       "<q:Description xmlns:q='http://example.com/' xmlns:crs='" + kCrsUri + "' crs:Tint='2'/>",
       std::nullopt},
  };
  // crsText reads with both scans, so the rows hold for the shorter tag list too.
  for (const auto& c : cases) EXPECT_EQ(crsText(c.text, "Tint"), c.tint) << c.what;
}

TEST(XmpTextScan, InnerDeclarationHidesOuter) {
  // crs:A redeclares crs for itself and its content. crs:C comes after its end tag and is back
  // under the declaration of the sidecar.
  const std::string text =
      sidecar("<crs:A xmlns:crs='http://example.com/'><crs:B>1</crs:B></crs:A><crs:C>2</crs:C>");
  auto tags = scanXmpTags(text);
  // The innermost tag under the inner declaration, and the sibling under the outer one.
  int32_t inner = -1, sibling = -1;
  for (size_t i = 0; i < tags.size(); ++i) {
    // The kind is checked because the end tag has the same name but no parent, so a look-up from
    // it would not reach the declaration.
    if (tags[i].name == "crs:B" && tags[i].kind == 0) inner = static_cast<int32_t>(i);
    if (tags[i].name == "crs:C" && tags[i].kind == 0) sibling = static_cast<int32_t>(i);
  }
  // The nearest declaration of the prefix decides, and that is the one on crs:A. The outer one,
  // which would match, is not tried after it.
  EXPECT_FALSE(pm::xmp::prefixBoundTo(text, tags, inner, "crs", kCrsUri));
  EXPECT_TRUE(pm::xmp::prefixBoundTo(text, tags, inner, "crs", "http://example.com/"));
  EXPECT_TRUE(pm::xmp::prefixBoundTo(text, tags, sibling, "crs", kCrsUri));
  // -1 is the parent of an outermost tag and so no tag at all; it binds nothing. The index one
  // past the last gives the same answer instead of a read beyond the list.
  EXPECT_FALSE(pm::xmp::prefixBoundTo(text, tags, -1, "crs", kCrsUri));
  EXPECT_FALSE(pm::xmp::prefixBoundTo(text, tags, static_cast<int32_t>(tags.size()), "crs", kCrsUri));
  EXPECT_EQ(crsText(text, "C"), "2");
}

TEST(XmpTextScan, ReaderCountsEveryPropertyFoundEvenUnparsable) {
  const std::string text = sidecar("<crs:Tint>warm</crs:Tint>", "crs:Exposure2012='1.5' crs:HasCrop='True'");
  auto tags = scanXmpTags(text);
  int32_t found = 0;
  CrsTextReader reader(text, tags, found);
  double number = 0;
  bool flag = false;
  EXPECT_TRUE(reader.number("Exposure2012", number));
  EXPECT_EQ(number, 1.5);
  // The text warm is found but is no number, so the call fails and the 1.5 from the read before
  // stays in place.
  EXPECT_FALSE(reader.number("Tint", number));
  EXPECT_EQ(number, 1.5);
  EXPECT_TRUE(reader.flag("HasCrop", flag));
  EXPECT_TRUE(flag);
  EXPECT_FALSE(reader.flag("Absent", flag));
  // Exposure2012, Tint and HasCrop. Tint counts although it did not parse and Absent does not, so
  // this is the number of properties present, not of those usable.
  EXPECT_EQ(found, 3);
}

TEST(XmpTextScan, TrimAndSplit) {
  EXPECT_EQ(pm::decode::trimmedText(" \t\n\v\f\r a b \r\n"), "a b");
  EXPECT_EQ(pm::decode::trimmedText("\xC2\xA0x"), "\xC2\xA0x"); // only C-locale white space
  using V = std::vector<std::string_view>;
  // An empty text has one empty piece, not none: n separators give n + 1 pieces, so "a;" gives two
  // and ";a;;b" four. Nothing is dropped, so empty items are for the caller to handle.
  EXPECT_EQ(pm::decode::splitText("", ';'), V{""});
  // The outer parentheses are needed: without them the macro would take the comma between the
  // braces as the end of an argument.
  EXPECT_EQ(pm::decode::splitText("a;", ';'), (V{"a", ""}));
  EXPECT_EQ(pm::decode::splitText(";a;;b", ';'), (V{"", "a", "", "b"}));
}

TEST(XmpTextScan, NumbersAndFlags) {
  // After trimming, the whole text must be one finite decimal number. 12px fails for its tail,
  // 1e999 because it is beyond the range of a double, and 1,5 because the decimal sign is a point.
  struct NumberCase {
    const char* text;
    std::optional<double> value;
  } numbers[] = {{" -2.5 ", -2.5},        {"1e3", 1000},         {"+4", 4},
                 {"", std::nullopt},      {"  ", std::nullopt},  {"12px", std::nullopt},
                 {"1e999", std::nullopt}, {"nan", std::nullopt}, {"inf", std::nullopt},
                 {"1,5", std::nullopt},   {"0x10", std::nullopt}}; // decimal only, as every develop reader
  for (const auto& c : numbers) {
    // None of the rows expects -99, so it shows whether a failed parse left v alone.
    double v = -99;
    bool ok = pm::decode::parseNumberText(c.text, v);
    EXPECT_EQ(ok, c.value.has_value()) << c.text;
    EXPECT_EQ(v, c.value.value_or(-99)) << c.text;
  }
  // Case is ignored and white space is trimmed, but the digits have to match exactly: 1 is true,
  // while 01 is no flag.
  struct FlagCase {
    const char* text;
    std::optional<bool> value;
  } flags[] = {{" TRUE ", true},      {"1", true},        {"False", false},    {"0", false},
               {"yes", std::nullopt}, {"", std::nullopt}, {"01", std::nullopt}};
  for (const auto& c : flags) {
    bool v = false;
    bool ok = pm::decode::parseFlagText(c.text, v);
    EXPECT_EQ(ok, c.value.has_value()) << c.text;
    if (ok) EXPECT_EQ(v, *c.value) << c.text;
  }
}

// The text is a pointer the case doesn't own, so strings built at run time have to outlive the
// expectLists call.
struct ListCase {
  const char* text;
  std::vector<double> out; // empty: the parse fails
};

template <typename Parse> void expectLists(Parse parse, const std::vector<ListCase>& cases) {
  for (const auto& c : cases) {
    // Starts with a leftover number. A failing parse must clear it, since the size is compared
    // with that of the empty expected list, and a good one must replace it rather than append.
    std::vector<double> out = {42};
    bool ok;
    // A parser may take a further size_t* for the number of points dropped. Default arguments are
    // not part of a function pointer's type, so the third argument has to be passed here, and if
    // constexpr keeps the call with the wrong number of arguments from being compiled.
    if constexpr (std::is_invocable_v<Parse, std::string_view, std::vector<double>&, size_t*>)
      ok = parse(c.text, out, nullptr);
    else
      ok = parse(c.text, out);
    EXPECT_EQ(ok, !c.out.empty()) << c.text;
    // Has to stop on a wrong size, as the loop below uses one index for both lists. It leaves this
    // function, not the test that called it.
    ASSERT_EQ(out.size(), c.out.size()) << c.text;
    // The tolerance is for computed values, such as 51 / 255 for 0.2.
    for (size_t i = 0; i < out.size(); ++i) EXPECT_NEAR(out[i], c.out[i], 1e-12) << c.text << " at " << i;
  }
}

TEST(XmpTextScan, CurvePoints) {
  // Two forms are read. Pairs separated by ; are points: blank items are skipped and at least two
  // points are needed. Five plain numbers are heights at 0, 0.25, 0.5, 0.75 and 1, so 0.3 in
  // second place becomes the point 0.25, 0.3. Values are clamped, 2,-1 to 1, 0. One broken item,
  // such as x,1 or three numbers, fails the list rather than give a curve with a point missing.
  expectLists(pm::decode::parseCurvePoints,
              {
                  {"0,0;1,1;", {0, 0, 1, 1}},
                  {" 0 , 0 ; ; 0.5,0.7 ;1,1", {0, 0, 0.5, 0.7, 1, 1}},
                  {"0,0;", {}},
                  {"0,0", {}},
                  {"0, 0.3, 0.5, 0.7, 1", {0, 0, 0.25, 0.3, 0.5, 0.5, 0.75, 0.7, 1, 1}},
                  {"-1, 0.3, 0.5, 0.7, 2", {0, 0, 0.25, 0.3, 0.5, 0.5, 0.75, 0.7, 1, 1}},
                  {"0,,0.5,0.7,1", {}},
                  {"0,0;x,1", {}},
                  {"0,0,0;1,1", {}},
                  {"1,1;0,0;2,-1", {1, 1, 0, 0, 1, 0}}, // neither sorted nor merged; clamped
              });
}

TEST(XmpTextScan, HslCurves) {
  // The result has six groups, each a point count followed by its points. 1.9:0,0.6 is cut to
  // index 1 and gives 0, then 1 with the point 0, 0.6, then four zeros. Indices 6 and -1 lie
  // outside. Broken points and groups are skipped, unlike in parseCurvePoints, and a second group
  // for the same index adds to the first. A list with nothing but heights of about 0.5, 0.5004
  // included, fails like an empty one.
  expectLists(pm::decode::parseHslCurveList, {
                                                 {"2:0,0.5|1,0.5", {}},
                                                 {"", {}},
                                                 {"1.9:0,0.6", {0, 1, 0, 0.6, 0, 0, 0, 0}},
                                                 {"6:0,0.6", {}},
                                                 {"-1:0,0.6", {}},
                                                 {"0:0.5|0,0.6", {1, 0, 0.6, 0, 0, 0, 0, 0}},
                                                 {"0:0,0.6;0:1,2", {2, 0, 0.6, 1, 1, 0, 0, 0, 0, 0}},
                                                 {"x:0,0.6;5: 0.2 , 0.1 |bad", {0, 0, 0, 0, 0, 1, 0.2, 0.1}},
                                                 {"3:0,0.5004", {}},
                                             });
}

TEST(XmpTextScan, CurvesKeepAtMostTheirLimit) {
  const size_t limit = pm::decode::kMaxCurvePoints;
  // The 0: comes once in front, so all HSL points belong to one group and meet one limit.
  std::string items, pairs, hsl = "0:";
  // Five points over the limit in three notations. Repeating 0.5,0.25 works because equal points
  // are not merged, and 0.25 is far enough from 0.5 for the HSL curve not to count as flat.
  for (size_t i = 0; i < limit + 5; ++i) {
    items += "<rdf:li>" + std::to_string(i % 256) + ", 128</rdf:li>";
    pairs += (i ? ";" : "") + std::string("0.5,0.25");
    hsl += (i ? "|" : "") + std::string("0.5,0.25");
  }
  struct Case {
    const char* what;
    bool (*parse)(std::string_view, std::vector<double>&, size_t*);
    std::string text;
  } cases[] = {
      {"rdf:li items", pm::decode::parseRdfPointSequence, "<rdf:Seq>" + items + "</rdf:Seq>"},
      {"JW curve", pm::decode::parseCurvePoints, pairs},
      {"HSL curve", pm::decode::parseHslCurveList, hsl},
  };
  for (const auto& c : cases) {
    std::vector<double> out;
    // A start value that neither check expects, so the parser has to set the number itself.
    size_t dropped = 99;
    ASSERT_TRUE(c.parse(c.text, out, &dropped)) << c.what;
    EXPECT_EQ(dropped, 5u) << c.what;
    // The HSL result carries its six counts besides the points. The other two hold points alone,
    // two numbers each.
    const size_t values = c.parse == pm::decode::parseHslCurveList ? 6 + 2 * limit : 2 * limit;
    EXPECT_EQ(out.size(), values) << c.what;
    // Under the limit nothing is dropped.
    ASSERT_TRUE(c.parse(c.parse == pm::decode::parseHslCurveList ? "0:0,0.7|1,0.2"
                        : c.parse == pm::decode::parseCurvePoints
                            ? "0,0;1,0.5"
                            : "<rdf:li>0, 0</rdf:li><rdf:li>255, 128</rdf:li>",
                        out, &dropped))
        << c.what;
    // dropped still held 5 from the first call, so the parser must set it anew and not add to it.
    EXPECT_EQ(dropped, 0u) << c.what;
  }
}

TEST(XmpTextScan, RdfPointSequences) {
  // Coordinates are divided by 255 and clamped: 51, 102 gives 0.2, 0.4 and 300 gives 1. Entities
  // are decoded before the number is read, so &#x32;55 is 255. The Seq around the items is not
  // needed, but their name matters: x:li does not count. A broken item or one without its end tag
  // fails the sequence, as does a single point.
  expectLists(pm::decode::parseRdfPointSequence,
              {
                  {"<rdf:Seq><rdf:li>0, 0</rdf:li><rdf:li>255, 300</rdf:li></rdf:Seq>", {0, 0, 1, 1}},
                  {"<rdf:Seq><rdf:li>0, 0</rdf:li></rdf:Seq>", {}},
                  {"<rdf:Seq><x:li>0, 0</x:li><x:li>255, 255</x:li></rdf:Seq>", {}},
                  {"<rdf:li xml:lang='x'>51, 102</rdf:li><rdf:li>&#x32;55, 255</rdf:li>", {0.2, 0.4, 1, 1}},
                  {"<rdf:li>0, 0</rdf:li><rdf:li>bad</rdf:li><rdf:li>255, 255</rdf:li>", {}},
                  {"<rdf:li>0, 0</rdf:li><rdf:li>255, 255", {}},
              });
}

TEST(XmpTextScan, ColorWheels) {
  // Parentheses make 16 copies of 0.5; braces would make a list of the two numbers 16 and 0.5.
  std::vector<double> sixteen(16, 0.5), nineteen(19, 0.5);
  std::string fifteen, text16, text25;
  // Ends in a comma, so one more 0.5 makes exactly 16 numbers, while the text by itself is one
  // short and must fail.
  for (int i = 0; i < 15; ++i) fifteen += "0.5,";
  text16 = fifteen + "0.5";
  text25 = text16;
  // Makes 25 numbers, six more than the 19 that are kept.
  for (int i = 0; i < 9; ++i) text25 += ",0.5";
  std::vector<double> completed = sixteen;
  // With 16 numbers the last three places are filled with these defaults. The row with 25 expects
  // 0.5 there, so numbers that are given win over them.
  completed.insert(completed.end(), {0.12, 0.22, 0.22});
  // The leading abc is left out and takes no place among the numbers. The texts behind c_str()
  // last long enough: the locals to the end of the test, the joined temporary to the end of this
  // full expression, which includes the call.
  expectLists(pm::decode::parseColorWheels, {
                                                {fifteen.c_str(), {}},
                                                {text16.c_str(), completed},
                                                {text25.c_str(), nineteen},
                                                {("abc," + text16).c_str(), completed},
                                            });
}

TEST(XmpTextScan, IdentityCurves) {
  // Fewer than two points, or a list with an odd count, describe no usable curve and pass as
  // identity.
  EXPECT_TRUE(pm::decode::isIdentityCurve({}));
  EXPECT_TRUE(pm::decode::isIdentityCurve({0.3, 0.9}));        // one point
  EXPECT_TRUE(pm::decode::isIdentityCurve({0, 0, 1, 1, 0.5})); // odd count
  // A point may lie a little off the diagonal: 0.0019 passes on either side of it and the 0.0021
  // below does not, so the tolerance lies between the two.
  EXPECT_TRUE(pm::decode::isIdentityCurve({0, 0.0019, 0.5, 0.4981, 1, 1}));
  EXPECT_FALSE(pm::decode::isIdentityCurve({0, 0.0021, 1, 1}));
}

} // namespace xmp_text_scan_test
