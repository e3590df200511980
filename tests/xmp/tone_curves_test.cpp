// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of in-place tone-curve writing: unchanged text when nothing changes, replacement,
// removal, insertion with the Description's indentation, and failure without a place to write.
#include "xmp/tone_curves.h"

#include "xmp/sidecar_parser.h"

#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace pm::xmp;
using V = std::vector<CurvePoint>;

// Both pieces end in a line feed and indent rdf:RDF by one space, so the text placed between them
// must start at a line's beginning and end with its own line feed. The expected results are
// compared byte for byte, so this spacing is part of every case.
const std::string kHead = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">\n <rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">\n";
const std::string kTail = " </rdf:RDF>\n</x:xmpmeta>\n";

// The body goes in verbatim right after the opening tag's line feed, so it must bring its own
// indentation and final line feed. An empty body leaves the closing tag on the line directly below
// the opening one. The indent moves only the Description's own lines, not the body.
std::string sidecar(const std::string& body, const std::string& indent = "  ") {
  return kHead + indent + "<rdf:Description rdf:about=\"\"\n" + indent +
         "    xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"\n" + indent +
         "   crs:Exposure2012=\"0.5\">\n" + body + indent + "</rdf:Description>\n" + kTail;
}

// Only the property and its rdf:Seq follow the indent; items are pasted as given, with their own
// spaces and line feeds. That lets a case hold an oddly spaced or unreadable item.
std::string redCurve(const std::string& items, const std::string& indent = "   ") {
  return indent + "<crs:ToneCurvePV2012Red>\n" + indent + " <rdf:Seq>\n" + items + indent + " </rdf:Seq>\n" +
         indent + "</crs:ToneCurvePV2012Red>\n";
}

// Expects text with bare line feeds: a CR already there would be doubled.
std::string crlf(std::string text) {
  // The insertion pushes the line feed from at to at + 1, so the search resumes at at + 2.
  // Resuming any earlier would find the same line feed again and never end.
  for (size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2))
    text.insert(at, "\r");
  return text;
}

// Marks the RGB curves as given but fills in red alone. With std::nullopt the request is still
// given yet names no red curve, which differs from asking for the identity curve.
ToneCurveRequest rgb(std::optional<V> red) {
  ToneCurveRequest r;
  r.rgbCurvesGiven = true;
  r.red = std::move(red);
  return r;
}

TEST(ToneCurves, WritesReplacesAndRemoves) {
  // The items sit at five spaces, while a freshly written curve puts them at seven. A needless
  // rewrite of equal points would therefore show up as a byte difference.
  const std::string existing = redCurve("     <rdf:li>0, 0</rdf:li>\n     <rdf:li>128, 140</rdf:li>\n"
                                        "     <rdf:li>255, 255</rdf:li>\n",
                                        "     ");
  // Written as "0,0" without the space the writer puts after a comma, so a rewritten identity
  // curve could not pass for an untouched one.
  const std::string identity =
      redCurve("     <rdf:li>0,0</rdf:li>\n     <rdf:li>255,255</rdf:li>\n", "     ");
  const V bent{{0, 0}, {128, 140}, {255, 255}};
  const V straight{{0, 0}, {255, 255}};
  struct Case {
    const char* what;
    std::string before;
    ToneCurveRequest request;
    std::string after;
  };
  // Points are compared and written as whole numbers: 127.6, 140.2 becomes 128, 140 and equals the
  // existing curve, while 127.5 becomes 128 and -0.5 becomes -1, with halves going away from zero.
  // A new property sits three spaces deeper than its Description, so 2 gives 5 and 6 gives 9. In
  // the CR LF case the pair before the curve and the pair after it both remain, which leaves the
  // one empty line expected there.
  const Case cases[] = {
      {"same points leave every byte", sidecar(existing), rgb(V{{0, 0}, {127.6, 140.2}, {255, 255}}),
       sidecar(existing)},
      {"identity request removes a bent curve", sidecar(existing), rgb(straight), sidecar("")},
      {"identity request keeps an identity curve", sidecar(identity), rgb(straight), sidecar(identity)},
      {"identity request adds nothing", sidecar(""), rgb(straight), sidecar("")},
      {"new curve goes last, indented below the Description", sidecar(""), rgb(bent),
       sidecar("     <crs:ToneCurvePV2012Red>\n      <rdf:Seq>\n       <rdf:li>0, 0</rdf:li>\n"
               "       <rdf:li>128, 140</rdf:li>\n       <rdf:li>255, 255</rdf:li>\n      </rdf:Seq>\n"
               "     </crs:ToneCurvePV2012Red>\n")},
      {"six-space Description gives nine-space property", sidecar("", "      "), rgb(bent),
       sidecar("         <crs:ToneCurvePV2012Red>\n          <rdf:Seq>\n           <rdf:li>0, 0</rdf:li>\n"
               "           <rdf:li>128, 140</rdf:li>\n           <rdf:li>255, 255</rdf:li>\n          "
               "</rdf:Seq>\n"
               "         </crs:ToneCurvePV2012Red>\n",
               "      ")},
      {"a changed curve replaces the old in place", sidecar(existing),
       rgb(V{{0, 10}, {127.5, 128}, {255, -0.5}}),
       sidecar("     <crs:ToneCurvePV2012Red>\n      <rdf:Seq>\n       <rdf:li>0, 10</rdf:li>\n"
               "       <rdf:li>128, 128</rdf:li>\n       <rdf:li>255, -1</rdf:li>\n      </rdf:Seq>\n"
               "     </crs:ToneCurvePV2012Red>\n")},
      // The comparison reads the curve by the develop readers' rules: an item's attributes do
      // not matter, an item that does not read makes the curve unreadable.
      {"an item with attributes reads as any other, so every byte stays",
       sidecar(redCurve("     <rdf:li>0, 0</rdf:li>\n     <rdf:li x=\"1\">128, 140</rdf:li>\n"
                        "     <rdf:li>255, 255</rdf:li>\n",
                        "     ")),
       rgb(bent),
       sidecar(redCurve("     <rdf:li>0, 0</rdf:li>\n     <rdf:li x=\"1\">128, 140</rdf:li>\n"
                        "     <rdf:li>255, 255</rdf:li>\n",
                        "     "))},
      {"an item that does not read makes the curve unreadable, so it is replaced",
       sidecar(redCurve("     <rdf:li>0, 0</rdf:li>\n     <rdf:li>128 140</rdf:li>\n"
                        "     <rdf:li>255, 255</rdf:li>\n",
                        "     ")),
       rgb(bent),
       sidecar(existing.substr(0, 0) +
               "     <crs:ToneCurvePV2012Red>\n      <rdf:Seq>\n       <rdf:li>0, 0</rdf:li>\n"
               "       <rdf:li>128, 140</rdf:li>\n       <rdf:li>255, 255</rdf:li>\n      </rdf:Seq>\n"
               "     </crs:ToneCurvePV2012Red>\n")},
      // Removal takes the indentation, never the LF of a CR LF pair (a lone CR would stay behind).
      {"a CR LF sidecar keeps whole line ends when a curve goes", crlf(sidecar(existing)), rgb(straight),
       crlf(sidecar("\n"))},
      {"a curve named in a comment is not the element", sidecar("     <!-- <crs:ToneCurvePV2012Red/> -->\n"),
       rgb(bent),
       sidecar("     <!-- <crs:ToneCurvePV2012Red/> -->\n     <crs:ToneCurvePV2012Red>\n      <rdf:Seq>\n"
               "       <rdf:li>0, 0</rdf:li>\n       <rdf:li>128, 140</rdf:li>\n       <rdf:li>255, "
               "255</rdf:li>\n"
               "      </rdf:Seq>\n     </crs:ToneCurvePV2012Red>\n")},
      {"an unreadable curve stays when none is requested",
       sidecar(redCurve("     <rdf:li>a, b</rdf:li>\n     <rdf:li>1, 2</rdf:li>\n", "     ")),
       rgb(std::nullopt),
       sidecar(redCurve("     <rdf:li>a, b</rdf:li>\n     <rdf:li>1, 2</rdf:li>\n", "     "))},
  };
  for (const auto& c : cases) {
    auto out = writeToneCurves(c.before, c.request);
    // Must come before the dereference below; a failure here ends the whole test, so later cases
    // do not run.
    ASSERT_TRUE(out) << c.what;
    EXPECT_EQ(*out, c.after) << c.what;
    // Byte equality alone would accept an expected text that is itself malformed, so the result
    // must also parse.
    EXPECT_TRUE(XMPParser().parse(*out)) << c.what;
  }
  // No request at all, unlike one with an empty red curve, also returns the text unchanged.
  EXPECT_EQ(writeToneCurves(sidecar(existing), std::nullopt), sidecar(existing));
}

TEST(ToneCurves, LabTripleAndSelfClosingDescription) {
  // A self-closing Description has no room for children, so the writer has to open it and add a
  // closing tag before any curve fits.
  std::string text =
      kHead +
      "  <rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"/>\n" +
      kTail;
  ToneCurveRequest lab;
  lab.labCurvesGiven = true;
  // The a curve is left unset on purpose: the checks below expect it to be absent after parsing,
  // not filled with an identity curve.
  lab.l = V{{0, 5}, {255, 250}};
  lab.b = V{{0, 0}, {100, 90}};
  auto out = writeToneCurves(text, lab);
  ASSERT_TRUE(out);
  auto m = XMPParser().parse(*out);
  ASSERT_TRUE(m);
  EXPECT_EQ(m->cameraRaw->jwToneCurveLabL, (V{{0, 5}, {255, 250}}));
  EXPECT_EQ(m->cameraRaw->jwToneCurveLabB, (V{{0, 0}, {100, 90}}));
  EXPECT_FALSE(m->cameraRaw->jwToneCurveLabA);
  // The added closing tag gets its own line at the Description's two-space indentation.
  EXPECT_NE(out->find("\n  </rdf:Description>\n </rdf:RDF>"), std::string::npos);
  // An independent well-formedness check, skipped where xmllint is not installed; the "-" makes it
  // read standard input.
  if (pm::test::haveProgram("xmllint")) {
    std::string log;
    EXPECT_EQ(pm::test::run({"xmllint", "--noout", "-"}, &log, *out), 0) << log;
  }
  // A Lab request that is not effective removes every readable Lab curve, identity or not.
  ToneCurveRequest none;
  none.labCurvesGiven = true;
  // An identity l with no a or b changes nothing, so the request is not effective. The bent b
  // curve written above goes too, although this request never mentions it.
  none.l = V{{0, 0}, {255, 255}};
  auto cleared = writeToneCurves(*out, none);
  ASSERT_TRUE(cleared);
  // The shared name prefix covers the l, a and b properties in one search.
  EXPECT_EQ(cleared->find("JWToneCurveLab"), std::string::npos);
  // Clearing does not restore the starting text: the Description keeps its separate closing tag
  // instead of becoming self-closing again.
  EXPECT_EQ(*cleared,
            kHead +
                "  <rdf:Description rdf:about=\"\" "
                "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\">\n  </rdf:Description>\n" +
                kTail);
}

TEST(ToneCurves, FailsWithoutAPlaceToWrite) {
  // There is a Description, but the crs prefix is not declared, so a crs property could not be
  // written here.
  const std::string noCrs =
      kHead + "  <rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\"/>\n" + kTail;
  EXPECT_FALSE(writeToneCurves(noCrs, rgb(V{{0, 0}, {128, 140}, {255, 255}})));
  EXPECT_EQ(writeToneCurves(noCrs, rgb(std::nullopt)), noCrs); // nothing to add: no failure
  // The opposite gap: crs is declared on the root, but no Description exists to hold the curve.
  const std::string noDescription = "<x:xmpmeta xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\"/>";
  EXPECT_FALSE(writeToneCurves(noDescription, rgb(V{{0, 0}, {128, 140}, {255, 255}})));
}

TEST(ToneCurves, ReadsItemsThroughTheEntityDecoder) {
  // The character reference &#32; is decoded to a space before the numbers are read, and spaces
  // around either coordinate are ignored.
  EXPECT_EQ(parseCurveSeq("<a><rdf:Seq><rdf:li>0,&#32;1</rdf:li><rdf:li> 255 ,254 </rdf:li></rdf:Seq></a>"),
            (std::vector<IntCurvePoint>{{0, 1}, {255, 254}}));
  EXPECT_FALSE(parseCurveSeq("<a><rdf:Seq><rdf:li>0, 1</rdf:li></rdf:Seq></a>")); // one point
  // The develop readers' rules: the kind of list does not matter, a coordinate is clamped, not refused.
  EXPECT_EQ(parseCurveSeq("<a><rdf:Bag><rdf:li>0, 1</rdf:li><rdf:li>2, 3</rdf:li></rdf:Bag></a>"),
            (std::vector<IntCurvePoint>{{0, 1}, {2, 3}}));
  // One item with three coordinates refuses the whole curve; the valid second item does not rescue
  // it.
  EXPECT_FALSE(parseCurveSeq("<a><rdf:Seq><rdf:li>0, 1, 2</rdf:li><rdf:li>2, 3</rdf:li></rdf:Seq></a>"));
  // Exponent notation is read, and 2e9 is brought down to the limit of 1000000000.
  EXPECT_EQ(parseCurveSeq("<a><rdf:Seq><rdf:li>0, 2e9</rdf:li><rdf:li>2, 3</rdf:li></rdf:Seq></a>"),
            (std::vector<IntCurvePoint>{{0, 1000000000}, {2, 3}}));
  // As text, nan makes the curve unreadable, whereas a NAN number in a request becomes 0, as the
  // last check shows.
  EXPECT_FALSE(parseCurveSeq("<a><rdf:Seq><rdf:li>0, 1</rdf:li><rdf:li>nan, 3</rdf:li></rdf:Seq></a>"));
  // The second item is never closed, so the curve is refused rather than cut down to the readable
  // part.
  EXPECT_FALSE(parseCurveSeq("<a><rdf:Seq><rdf:li>0, 1</rdf:li><rdf:li>2, 3</a>"));
  // Halves round away from zero on both sides, 2.5 to 3 and -2.5 to -3, and 5e12 meets the same
  // limit as in reading.
  EXPECT_EQ(curvePoints(V{{NAN, 2.5}, {-2.5, 5e12}}), (std::vector<IntCurvePoint>{{0, 3}, {-3, 1000000000}}));
}

} // namespace
