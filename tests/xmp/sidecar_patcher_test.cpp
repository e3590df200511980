// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the in-place sidecar patcher: attribute and element edits, declarations in scope,
// structures left alone, and files other tools still accept afterwards.
#include "xmp/xmp_text.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

namespace pm::xmp {
namespace {

// Expected texts below are built from these URIs and compared byte for byte, so they have to equal
// what the patcher writes when it declares the xmp or crs prefix itself.
const std::string kXmpNs = "http://ns.adobe.com/xap/1.0/";
const std::string kCrsNs = "http://ns.adobe.com/camera-raw-settings/1.0/";

// Declares x and rdf and nothing else. Another prefix used in inner is therefore in scope only if
// the case declares it, which lets a case decide whether the patcher has to add a declaration.
std::string wrap(const std::string& inner) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n" +
         inner + "\n </rdf:RDF>\n</x:xmpmeta>";
}

// The value goes into the tag as given, so text with markup characters must be escaped first, as
// the round-trip test does with escapeXML. The first member stays empty: the expected texts show
// the patcher taking the white space from the tag it edits.
TagAttribute attr(const std::string& name, const std::string& value, char quote = '"') {
  return {"", name, quote, value};
}

// One edit of a whole text. An expected value of nullopt means the edit is refused as a whole,
// which differs from a text that comes back unchanged.
struct PatchCase {
  const char* what;
  std::string input;
  std::vector<TagAttribute> set;
  std::set<std::string> remove;
  std::optional<std::string> expected;
};

// Layout follows the tag being edited. A tag on one line gets new attributes after one space; a
// tag whose attributes stand on their own lines gets a line break and the same indent. A missing
// declaration is placed before the first attribute that uses its prefix. In the ancestor case xmp
// is already in scope, so xmp:Rating changes from 1 to 2 in place, while crs gains a declaration
// and then crs:Exposure2012.
TEST(SidecarPatcher, PatchesAsExpected) {
  // A property is looked for in every top-level Description, as attribute or element, before a new
  // attribute goes into the first one; otherwise it would exist twice with two values. Fields
  // inside a structure such as crs:Look belong to that structure and stay. Removal ignores
  // rdf:about and xmlns:crs even when they are listed, because the rest of the tag depends on
  // them. A prefix without a known URI, such as zz, is skipped without failing the other edits.
  const std::vector<PatchCase> cases = {
      {"self-closing Description without attributes gets indented lines and stays self-closing",
       wrap("  <rdf:Description/>"),
       {attr("xmp:Rating", "3")},
       {},
       wrap("  <rdf:Description\n                xmlns:xmp=\"" + kXmpNs +
            "\"\n                xmp:Rating=\"3\"/>")},
      {"one-line tag: new attribute after one space",
       wrap("  <rdf:Description rdf:about=\"\" xmlns:xmp=\"" + kXmpNs + "\">\n  </rdf:Description>"),
       {attr("xmp:Label", "Red")},
       {},
       wrap("  <rdf:Description rdf:about=\"\" xmlns:xmp=\"" + kXmpNs +
            "\" xmp:Label=\"Red\">\n  </rdf:Description>")},
      {"prefix declared on an ancestor is not declared again; a missing one is added before use",
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"" + kXmpNs +
           "\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description rdf:about=\"\"\n   "
           "xmp:Rating=\"1\"/></rdf:RDF></x:xmpmeta>",
       {attr("xmp:Rating", "2"), attr("crs:Exposure2012", "0.50")},
       {},
       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\" xmlns:xmp=\"" + kXmpNs +
           "\"><rdf:RDF xmlns:rdf=\"r\"><rdf:Description rdf:about=\"\"\n   xmp:Rating=\"2\"\n   "
           "xmlns:crs=\"" +
           kCrsNs + "\"\n   crs:Exposure2012=\"0.50\"/></rdf:RDF></x:xmpmeta>"},
      {"a prefix declared only on a sibling Description is declared on the patched one",
       wrap("  <rdf:Description rdf:about=''\n    xmlns:dc='http://purl.org/dc/elements/1.1/'>\n"
            "   <dc:format>image/x</dc:format>\n  </rdf:Description>\n"
            "  <rdf:Description rdf:about=''\n    xmlns:xmp='" +
            kXmpNs + "'>\n   <xmp:Rating>2</xmp:Rating>\n  </rdf:Description>"),
       {attr("xmp:Label", "Blue")},
       {},
       wrap("  <rdf:Description rdf:about=''\n    xmlns:dc='http://purl.org/dc/elements/1.1/'\n    "
            "xmlns:xmp=\"" +
            kXmpNs +
            "\"\n    xmp:Label=\"Blue\">\n   <dc:format>image/x</dc:format>\n  </rdf:Description>\n"
            "  <rdf:Description rdf:about=''\n    xmlns:xmp='" +
            kXmpNs + "'>\n   <xmp:Rating>2</xmp:Rating>\n  </rdf:Description>")},
      {"an element-form property is replaced where it stands, in any top-level Description",
       wrap("  <rdf:Description rdf:about=''/>\n  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs +
            "'>\n   <xmp:Rating>2</xmp:Rating>\n  </rdf:Description>"),
       {attr("xmp:Rating", "5")},
       {},
       wrap("  <rdf:Description rdf:about=''/>\n  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs +
            "'>\n   <xmp:Rating>5</xmp:Rating>\n  </rdf:Description>")},
      {"an attribute of a later Description is replaced there, not duplicated",
       wrap("  <rdf:Description rdf:about=''/>\n  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs +
            "' xmp:Rating='2'/>"),
       {attr("xmp:Rating", "4")},
       {},
       wrap("  <rdf:Description rdf:about=''/>\n  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs +
            "' xmp:Rating='4'/>")},
      {"fields nested in a structure are neither replaced nor removed",
       wrap("  <rdf:Description rdf:about='' xmlns:crs='" + kCrsNs +
            "'>\n   <crs:Look>\n    <rdf:Description>\n     <crs:Exposure2012>1.00</crs:Exposure2012>\n"
            "    </rdf:Description>\n   </crs:Look>\n  </rdf:Description>"),
       {attr("crs:Exposure2012", "0.30")},
       {"crs:Contrast2012"},
       wrap("  <rdf:Description rdf:about='' xmlns:crs='" + kCrsNs +
            "' crs:Exposure2012=\"0.30\">\n   <crs:Look>\n    <rdf:Description>\n     "
            "<crs:Exposure2012>1.00</crs:Exposure2012>\n    </rdf:Description>\n   </crs:Look>\n  "
            "</rdf:Description>")},
      {"removal takes the attribute and the element line (LF: the line goes)",
       wrap("  <rdf:Description rdf:about='' xmlns:crs='" + kCrsNs +
            "' crs:Tint='3'>\n   <crs:Temperature>5000</crs:Temperature>\n  </rdf:Description>"),
       {},
       {"crs:Tint", "crs:Temperature", "rdf:about", "xmlns:crs"},
       wrap("  <rdf:Description rdf:about='' xmlns:crs='" + kCrsNs + "'>\n  </rdf:Description>")},
      {"removal with CR LF keeps an empty line",
       "<rdf:RDF xmlns:rdf='r'><rdf:Description xmlns:crs='c'>\r\n   "
       "<crs:Tint>3</crs:Tint>\r\n</rdf:Description></rdf:RDF>",
       {},
       {"crs:Tint"},
       "<rdf:RDF xmlns:rdf='r'><rdf:Description xmlns:crs='c'>\r\n\r\n</rdf:Description></rdf:RDF>"},
      {"unknown prefix is skipped, the rest is written",
       wrap("  <rdf:Description rdf:about=''/>"),
       {attr("zz:Thing", "1"), attr("tiff:Orientation", "6")},
       {},
       wrap("  <rdf:Description rdf:about='' xmlns:tiff=\"http://ns.adobe.com/tiff/1.0/\" "
            "tiff:Orientation=\"6\"/>")},
      {"a value holding the attribute's quote switches quotes",
       wrap("  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs + "' xmp:Label='a'/>"),
       {attr("xmp:Label", "it's")},
       {},
       wrap("  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs + "' xmp:Label=\"it's\"/>")},
      {"no Description", wrap("  <rdf:Bag/>"), {attr("xmp:Rating", "1")}, {}, std::nullopt},
      {"unclosed start tag",
       wrap("  <rdf:Description rdf:about=''"),
       {attr("xmp:Rating", "1")},
       {},
       std::nullopt},
      {"tags that do not balance",
       wrap("  <rdf:Description rdf:about=''>\n  <xmp:Rating>1</xmp:Label>\n  </rdf:Description>"),
       {attr("xmp:Rating", "1")},
       {},
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Comparing the optionals covers both outcomes: a refused text has to give nullopt, and an
    // accepted one has to match down to quotes, line ends and the bytes that were not edited.
    EXPECT_EQ(patchDescription(c.input, c.set, c.remove), c.expected) << c.what;
  }
}

// propertyValue finds a property in either form, attribute or element, but does not descend into
// structures.
TEST(SidecarPatcher, ReadsOnlyTopLevelPropertiesDecoded) {
  // The label shows that decoding happens once: &amp;lt; becomes the four characters &lt; and not
  // a less-than sign, and &#9; becomes a tab. The nested Description carries one property as an
  // attribute and one as an element, so both ways of leaking out of crs:Look are covered.
  const std::string text =
      wrap("  <rdf:Description rdf:about='' xmlns:xmp='" + kXmpNs +
           "' xmp:Label='a&amp;lt;b&#9;c'>\n   <crs:Look xmlns:crs='" + kCrsNs +
           "'><rdf:Description crs:Name='inner'><crs:Amount>7</crs:Amount></rdf:Description>"
           "</crs:Look>\n   <xmp:Rating>4</xmp:Rating>\n  </rdf:Description>");
  // crs:Look itself gives nullopt too, since it holds a structure and no plain text value.
  const struct {
    const char* name;
    std::optional<std::string> value;
  } cases[] = {
      {"xmp:Label", "a&lt;b\tc"},   {"xmp:Rating", "4"},        {"crs:Name", std::nullopt},
      {"crs:Amount", std::nullopt}, {"crs:Look", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(propertyValue(text, c.name), c.value) << c.name;
}

TEST(SidecarPatcher, EscapedValuesReadBackUnchanged) {
  // Holds both kinds of quotes, so switching the attribute's quote cannot be enough. The tab, line
  // feed and carriage return matter because an XML parser turns them into spaces when they stand
  // literally in an attribute; they survive only as character references.
  const std::string hard = "B&W 05 <\"tab\tline\nret\r'>";
  const std::string text = wrap("  <rdf:Description rdf:about=''/>");
  // Escaping is the caller's step. The Description declares no xmp prefix, so this edit also has
  // to add the declaration.
  const auto patched = patchDescription(text, {attr("xmp:Label", escapeXML(hard))}, {});
  ASSERT_TRUE(patched);
  EXPECT_EQ(propertyValue(*patched, "xmp:Label"), hard);
  // Pins the written form itself. The round trip alone would also pass if escaping and decoding
  // were wrong in the same way.
  EXPECT_EQ(escapeXML("B&W 05"), "B&amp;W 05");
}

TEST(SidecarPatcher, LenientReadAndModifyDateComparison) {
  const std::string dir = test::makeTempDir("lenient");
  // Not valid UTF-8: E9 would have to be followed by continuation bytes and FF does not occur in
  // UTF-8. The bytes are then read as Latin-1, so E9 becomes C3 A9 and FF becomes C3 BF.
  ASSERT_TRUE(test::writeFile(dir + "/l.xmp", "caf\xe9 \xff"));
  // Starts as true so that the false below must come from the call. The second read then has to
  // set it back to true.
  bool wasUtf8 = true;
  EXPECT_EQ(readSidecarTextLenient(dir + "/l.xmp", &wasUtf8), "caf\xc3\xa9 \xc3\xbf");
  EXPECT_FALSE(wasUtf8);
  ASSERT_TRUE(test::writeFile(dir + "/u.xmp", "caf\xc3\xa9"));
  EXPECT_EQ(readSidecarTextLenient(dir + "/u.xmp", &wasUtf8), "caf\xc3\xa9");
  EXPECT_TRUE(wasUtf8);
  // A file that cannot be found gives nullopt, not an empty text, and the flag argument may be
  // left out.
  EXPECT_EQ(readSidecarTextLenient(dir + "/missing.xmp"), std::nullopt);

  // The texts differ in nothing but the date, so the date alone decides the comparison.
  auto dated = [](const char* date) {
    return wrap(std::string("  <rdf:Description rdf:about='' xmlns:xmp='") + "http://ns.adobe.com/xap/1.0/" +
                "' xmp:ModifyDate='" + date + "'/>");
  };
  const std::string none = wrap("  <rdf:Description rdf:about=''/>");
  const std::string early = dated("2020-01-01T00:00:00Z"), late = dated("2021-01-01T00:00:00Z");
  // The result is 2 for two identical texts, 0 when the second is newer, and 1 otherwise. A
  // missing date loses against a present one, and with no date on either side the first text wins.
  // In the last case 01:00 at +01:00 is midnight UTC, the same instant as early, but the texts
  // differ, so the answer is 1 and not 2.
  const struct {
    std::string first, second;
    int expected;
  } cases[] = {{early, early, 2},
               {late, early, 1},
               {early, late, 0},
               {none, wrap(" <rdf:Description/>"), 1},
               {early, none, 1},
               {none, early, 0},
               {dated("2020-01-01T01:00:00+01:00"), early, 1}};
  for (const auto& c : cases)
    EXPECT_EQ(compareByModifyDate(c.first, c.second), c.expected) << c.first << c.second;
}

// Sidecars written by other tools: one Description per namespace, element-form values.
TEST(SidecarPatcher, OtherToolsAcceptPatchedSidecars) {
  if (!test::haveProgram("exiftool") || !test::haveProgram("xmllint") || !test::haveProgram("exiv2")) {
    GTEST_SKIP() << "exiftool, xmllint and exiv2 are needed";
  }
  const std::string dir = test::makeTempDir("patch");
  const std::string path = dir + "/a.xmp";
  // Lets exiftool create the file, so the patcher meets a layout it did not write. The xmp
  // property puts that namespace into the file, though a declaration on one Description does not
  // reach its siblings.
  ASSERT_EQ(test::run({"exiftool", "-q", "-o", path, "-XMP-dc:Title=T & x", "-XMP-crs:Exposure2012=+0.5",
                       "-XMP-crs:LookName=B&W 05", "-XMP-tiff:Make=Cam", "-XMP-xmp:CreatorTool=Tool"}),
            0);
  const std::string original = test::readFile(path);
  // Makes sure the name is stored escaped before the edit, so that the last check really shows an
  // untouched value surviving the patch.
  ASSERT_NE(original.find("B&amp;W 05"), std::string::npos);
  const auto patched = patchDescription(original, {attr("xmp:Label", "Red"), attr("xmp:Rating", "4")}, {});
  ASSERT_TRUE(patched);
  ASSERT_TRUE(test::writeFile(path, *patched));
  std::string out;
  // Both report namespace errors on their output while still exiting 0.
  EXPECT_EQ(test::run({"xmllint", "--noout", path}, &out), 0);
  EXPECT_EQ(out, "") << *patched;
  EXPECT_EQ(test::run({"exiv2", "-pa", path}, &out), 0);
  // Leaves out the first letter to match both "Error" and "error".
  EXPECT_EQ(out.find("rror"), std::string::npos) << out;
  // Shows that exiv2 parsed the new attribute, so the missing error text is not just the silence
  // of a tool that read nothing.
  EXPECT_NE(out.find("Xmp.xmp.Label"), std::string::npos) << out;
  // With -s3 exiftool prints bare values, one per line in the order asked for, which allows an
  // exact comparison.
  EXPECT_EQ(test::run({"exiftool", "-s3", "-XMP:Label", "-XMP:Rating", "-XMP:LookName", path}, &out), 0);
  EXPECT_EQ(out, "Red\n4\nB&W 05\n") << *patched;
}

// Texts the develop readers' lenient scan reads otherwise than the editors' strict rules: the
// patcher follows the strict rules (VT and FF are white space in a tag, a closing tag is its name
// up to white space, a declaration's bracketed subset is skipped whole, nesting to 512).
TEST(SidecarPatcher, StrictRulesWhereTheLenientScanReadsOtherwise) {
  // The a:n elements sit inside four others: xmpmeta, RDF, Description and a:deep. A depth of 300
  // thus nests 304 levels, below the limit of 512, and 600 nests 604, above it.
  auto nested = [](int depth) {
    std::string open, close;
    for (int i = 0; i < depth; ++i) {
      open += "<a:n>";
      close += "</a:n>";
    }
    return wrap("  <rdf:Description rdf:about=\"\" xmlns:xmp=\"" + kXmpNs +
                "\" xmp:Rating=\"1\" xmlns:a=\"urn:a\">\n   <a:deep>" + open + close + "</a:deep>\n  </rdf:Description>");
  };
  // A rating of nullopt stands for a text refused as a whole; the leading space is then not
  // compared and stays empty. In the slash case the closing name is read as "xmp:Label/", which
  // does not match the open xmp:Label, so the tags do not balance. In the declaration case the
  // quoted text holds a ">" at which a simple scan would end the DOCTYPE too early.
  const struct {
    const char* what;
    std::string text;
    std::optional<std::string> rating; // propertyValue of xmp:Rating
    std::string firstLeadingSpace;     // of the Description's first attribute
  } cases[] = {
      {"a vertical tab before an attribute",
       wrap("  <rdf:Description\vxmp:Rating=\"1\" xmlns:xmp=\"" + kXmpNs + "\"/>"), "1", "\v"},
      {"a form feed before the end of the tag",
       wrap("  <rdf:Description xmp:Rating=\"1\" xmlns:xmp=\"" + kXmpNs + "\"\f/>"), "1", " "},
      {"a closing tag ending in a slash",
       wrap("  <rdf:Description rdf:about=\"\" xmlns:xmp=\"" + kXmpNs +
            "\" xmp:Rating=\"1\">\n   <xmp:Label>Red</xmp:Label/>\n  </rdf:Description>"),
       std::nullopt, ""},
      {"a declaration whose subset holds markup",
       "<!DOCTYPE x [<!ATTLIST a b CDATA \"c>d<e\">]>\n" +
           wrap("  <rdf:Description rdf:about=\"\" xmlns:xmp=\"" + kXmpNs + "\" xmp:Rating=\"1\"/>"),
       "1", " "},
      {"nesting past the readers' limit", nested(300), "1", " "},
      {"nesting past the editors' limit", nested(600), std::nullopt, ""},
  };
  // Reading, finding the tag and patching must agree on each text. If they did not, a rating could
  // be shown that cannot be edited, or a file changed that the reader rejects.
  for (const auto& c : cases) {
    EXPECT_EQ(propertyValue(c.text, "xmp:Rating"), c.rating) << c.what;
    const DescriptionTag tag = findDescriptionTag(c.text);
    EXPECT_EQ(tag.found, c.rating.has_value()) << c.what;
    if (tag.found) {
      // Calling front() on an empty vector is undefined, so this has to stop the test first.
      ASSERT_FALSE(tag.attributes.empty()) << c.what;
      EXPECT_EQ(tag.attributes.front().leadingSpace, c.firstLeadingSpace) << c.what;
      EXPECT_TRUE(patchDescription(c.text, {attr("xmp:Rating", "4")}, {}).has_value()) << c.what;
    } else {
      EXPECT_FALSE(patchDescription(c.text, {attr("xmp:Rating", "4")}, {}).has_value()) << c.what;
    }
  }
}

} // namespace
} // namespace pm::xmp
