// SPDX-License-Identifier: GPL-3.0-or-later
// The lens-database XML reader: tags, skipped constructs, texts, entities and numbers.
#include "raw/lens_xml.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace {

using Attributes = std::vector<std::pair<std::string, std::string>>;

// One row of ReadTagTable: a document read once from offset 0. The fields after isTag are compared
// only when isTag is true, so rows for skipped constructs leave them blank.
struct TagCase {
  const char* what;
  std::string document;
  bool isTag;
  std::string name;
  bool isClosing;
  bool isSelfClosing;
  Attributes attributes;
  // Byte offset just past what the call consumed. The declaration row gives 21, the length of its
  // first construct, so the <a> behind it is left for the next call.
  size_t cursorAfter;
};

TEST(LensXml, ReadTagTable) {
  // Kept in a named string because the row's expected cursor is the string's own size.
  const std::string distortion = R"(<distortion model="ptlens" focal="24" a="0.01"/>)";
  // Rows worth tracing: the comment row stops at 15, after the first "-->", and leaves "-->x"
  // unread. CDATA has no handling of its own and ends at offset 11, leaving "b]]>" behind. A "/"
  // directly after an attribute name joins that name, so "<a b/>" is not self-closing while "<a b
  // />" is.
  const TagCase cases[] = {
      {"declaration", "<?xml version=\"1.0\"?><a>", false, "", false, false, {}, 21},
      {"doctype", "<!DOCTYPE lensdatabase SYSTEM \"x.dtd\">\n", false, "", false, false, {}, 38},
      {"comment ends at first -->", "<!-- a -- b -->-->x", false, "", false, false, {}, 15},
      {"unclosed comment swallows the rest", "<!-- never closed <a>", false, "", false, false, {}, 21},
      {"cut-off comment opener is a declaration", "<!-", false, "", false, false, {}, 3},
      {"CDATA ends at its first >", "<![CDATA[a>b]]>", false, "", false, false, {}, 11},
      {"not a tag: one byte", "abc<a>", false, "", false, false, {}, 1},
      {"self-closing distortion",
       distortion,
       true,
       "distortion",
       false,
       true,
       {{"model", "ptlens"}, {"focal", "24"}, {"a", "0.01"}},
       distortion.size()},
      {"closing lens", "</lens>\n", true, "lens", true, false, {}, 7},
      {"attribute b/ before >", "<a b/>", true, "a", false, false, {{"b/", ""}}, 6},
      {"attribute b then space slash", "<a b />", true, "a", false, true, {{"b", ""}}, 7},
      {"unquoted, single-quoted, nameless",
       "<t u=1/2 s='x y' =dropped d=\"&amp;lt;\">",
       true,
       "t",
       false,
       false,
       {{"u", "1/2"}, {"s", "x y"}, {"d", "&lt;"}},
       39},
      {"spaces around =", "<t a = \"v\" >", true, "t", false, false, {{"a", "v"}}, 12},
      {"duplicates kept in order", "<t a='1' a='2'>", true, "t", false, false, {{"a", "1"}, {"a", "2"}}, 15},
      {"prefix stays in the name", "<x:y>", true, "x:y", false, false, {}, 5},
      {"unclosed tag ends at the end", "<t a='1", true, "t", false, false, {{"a", "1"}}, 7},
      {"lone <", "<", true, "", false, false, {}, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    size_t cursor = 0;
    JWLensXmlTag tag;
    // The stale name and attribute show that a tag object can be reused: the reader must replace
    // both. The lone "<" expects an empty name and "</lens>" expects no attributes, so leftovers
    // would fail there.
    tag.name = "stale";
    tag.attributes = {{"stale", "x"}};
    EXPECT_EQ(JWLensXmlReadTag(c.document, cursor, tag), c.isTag);
    EXPECT_EQ(cursor, c.cursorAfter);
    // After a skipped construct the contents of the tag object are not part of the contract.
    if (!c.isTag) continue;
    EXPECT_EQ(tag.name, c.name);
    EXPECT_EQ(tag.isClosing, c.isClosing);
    EXPECT_EQ(tag.isSelfClosing, c.isSelfClosing);
    // Comparing the vectors checks order and duplicates too. An attribute without a value is
    // expected with an empty one.
    EXPECT_EQ(tag.attributes, c.attributes);
  }
}

// Each call moves the cursor by at least one byte, even past the end, so a loop that reads until
// the cursor passes the size cannot stall.
TEST(LensXml, ReadTagAtOrPastTheEndStillAdvances) {
  const std::string doc = "<a>";
  JWLensXmlTag tag;
  // 3 is the size of the document, the first offset with nothing to read.
  size_t cursor = 3;
  EXPECT_FALSE(JWLensXmlReadTag(doc, cursor, tag));
  EXPECT_EQ(cursor, 4u);
  EXPECT_FALSE(JWLensXmlReadTag(doc, cursor, tag));
  EXPECT_EQ(cursor, 5u);
}

TEST(LensXml, ReadTextTrimsDecodesAndStopsAtTag) {
  const std::string doc = "<m>\n   Canon &amp; Co \t\n</m>";
  // The reader expects the cursor behind the opening tag; offset 3 is the line break after "<m>".
  size_t cursor = 3;
  EXPECT_EQ(JWLensXmlReadText(doc, cursor), "Canon & Co");
  // The cursor rests on the "<" of the closing tag, so the next JWLensXmlReadTag call can read
  // that tag.
  EXPECT_EQ(cursor, doc.find("</m>"));
  std::string tail = "tail text  ";
  size_t at = 0;
  EXPECT_EQ(JWLensXmlReadText(tail, at), "tail text");
  // Without a "<" the text runs to the end. The cursor also passes the two trailing spaces,
  // although they are trimmed from the result.
  EXPECT_EQ(at, tail.size());
  const std::string amp = "&amp;lt;";
  at = 0;
  EXPECT_EQ(JWLensXmlReadText(amp, at), "&lt;"); // one pass only
}

TEST(LensXml, EntityTable) {
  // A reference runs from "&" to the next ";" and is copied unchanged when it cannot be decoded.
  // Numeric references decode from 1 to 127, hence the rows for 0, 127 and 128. When the ";" is
  // too far away only the "&" is copied and scanning goes on behind it, so the row with many
  // spaces still decodes its "&amp;".
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {"plain", "plain"},
      {"&amp;&lt;&gt;&quot;&apos;", "&<>\"'"},
      {"&amp;lt;", "&lt;"},
      {"&#65;&#x41;", "AA"},
      {"&#X41;", "&#X41;"}, // upper-case X is not hexadecimal
      {"&#233;", "&#233;"}, // above 127 stays
      {"&#0;", "&#0;"},
      {"&#128;&#127;", "&#128;\x7F"},
      {"&#-65;", "&#-65;"},
      {"&# 65;", "A"}, // leading white space, as a standard conversion takes it
      {"&#65x;", "A"}, // the rest of the name is ignored
      {"&#;", "&#;"},
      {"&nbsp;&AMP;&;", "&nbsp;&AMP;&;"},
      {"a & b", "a & b"},     // no ";" at all
      {"& &amp;", "& &amp;"}, // the lone "&" takes " &amp" as its name: both stay
      {"&a &amp;", "&a &amp;"},
      {"&            &amp;", "&            &"}, // ";" too far from the lone "&"
      {"&abcdefghij;", "&abcdefghij;"},         // ten-byte name
      {"&abcdefghi;", "&abcdefghi;"},           // nine bytes, unknown
      {"x&#x4a;y", "xJy"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(JWLensXmlDecodeEntities(in), out) << in;
}

TEST(LensXml, LoneAmpersandShortlyBeforeAReferenceSwallowsIt) {
  // The first ";" after the lone "&" lies within ten bytes, so "& x&lt" is one unknown name.
  EXPECT_EQ(JWLensXmlDecodeEntities("& x&lt;"), "& x&lt;");
}

TEST(LensXml, FloatTable) {
  // The fallback -7 occurs in no input, so it shows that no number was read. Otherwise the longest
  // valid start counts: "1e+" gives 1 because the exponent has no digits, "0x10" gives 0 and "1,5"
  // gives 1.
  const std::pair<std::string, float> cases[] = {
      {"", -7.f},    {"2.8", 2.8f}, {"  -1.5e2x", -150.f}, {"+.5", 0.5f}, {"5.", 5.f},
      {"1e", 1.f},   {"1e+", 1.f},  {"x1", -7.f},          {".", -7.f},   {"-", -7.f},
      {"inf", -7.f}, {"0x10", 0.f}, {"1,5", 1.f},          {"\t3", 3.f},
  };
  for (const auto& [in, out] : cases) EXPECT_FLOAT_EQ(JWLensXmlFloat(in, -7.f), out) << in;
  // Overflow is a value, not a failure: it yields infinity and not the fallback.
  EXPECT_TRUE(std::isinf(JWLensXmlFloat("1e999", 0)));
  EXPECT_TRUE(std::isinf(JWLensXmlFloat("1e39", 0))); // beyond float, fine as double
  EXPECT_LT(JWLensXmlFloat("-1e39", 0), 0.f);
  // Underflow gives 0 and not the fallback 5.
  EXPECT_EQ(JWLensXmlFloat("1e-999", 5), 0.f);
}

TEST(LensXml, FloatIgnoresTheLocale) {
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  // Copied because a later setlocale call may overwrite the string that the returned pointer
  // refers to.
  const std::string saved = old ? old : "C";
  // On a machine without this locale setlocale returns null and changes nothing, so the check is
  // skipped. With it the decimal sign is a comma, and a conversion that follows the locale would
  // read "2.5" as 2.
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
    EXPECT_FLOAT_EQ(JWLensXmlFloat("2.5", 0), 2.5f);
    // The locale belongs to the whole process, so later tests would otherwise run with the comma.
    std::setlocale(LC_NUMERIC, saved.c_str());
  }
}

TEST(LensXml, AttributeLookupIsExactAndFirst) {
  JWLensXmlTag tag;
  size_t cursor = 0;
  // The decoys come first: "xml:lang" must not match "lang", "en" must win over the later "fr",
  // and "Focal" must not match "focal", which would give 3 in place of 4.
  const std::string doc = "<model xml:lang='de' lang='en' lang='fr' Focal='3' focal='4'>";
  ASSERT_TRUE(JWLensXmlReadTag(doc, cursor, tag));
  EXPECT_EQ(JWLensXmlAttribute(tag, "lang"), "en");
  // A mere beginning of a name finds nothing, and the result then tests as false.
  EXPECT_FALSE(JWLensXmlAttribute(tag, "lan"));
  EXPECT_FLOAT_EQ(JWLensXmlFloatAttribute(tag, "focal", 0), 4.f);
  EXPECT_FLOAT_EQ(JWLensXmlFloatAttribute(tag, "missing", 9.f), 9.f);
}

} // namespace
