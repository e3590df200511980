// SPDX-License-Identifier: GPL-3.0-or-later
// Gain-map metadata: JPEGs written by the test's generator (checked by exiftool), the three
// metadata forms, the HEIF files of tests/data/gainmap, and a mutation run over the walkers.
#include "decode/gain_map_info.h"
#include "foundation/imageio/gain_map.h"
#include "foundation/imageio/heif_api.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <random>
#include <string>
#include <vector>

namespace gain_map_info_test {

namespace fx = gain_map_fixture;
using pm::decode::GainMapInfo;
using pm::decode::GainMapKind;

using gain_map_fixture::writeTemp;

// Encodes the 48x32 base picture afresh on each call, with orientation 1 and no ICC profile, so a
// test can add segments to its own copy. The size is twice the gain map's in both directions.
std::string primaryJpeg() {
  return fx::encodeJpeg(48, 32, fx::basePixel);
}

// Puts the given segments right behind the start-of-image marker of a 24x16 gain picture, where a
// header walk meets them before the image data. An empty string gives a plain JPEG without
// metadata.
std::string gainJpeg(const std::string& segments) {
  return fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel), segments);
}

// Builds a whole two-picture file whose secondary carries h as its XMP packet. The primary gets
// the MPF list and nothing about hdrgm, so a reader has to follow the list to find the values.
std::string hdrgmFile(const fx::Hdrgm& h) {
  return fx::mpfFile(primaryJpeg(), gainJpeg(fx::xmpSegment(fx::hdrgmPacket(h))));
}

// "Tag : value" lines of exiftool -s -n.
std::map<std::string, std::string> exiftoolTags(const std::vector<std::string>& args) {
  // -s prints tag names instead of descriptions and -n prints raw numbers, which lets the tests
  // compare values as plain strings.
  std::vector<std::string> argv{"exiftool", "-s", "-n"};
  argv.insert(argv.end(), args.begin(), args.end());
  std::string output;
  // A failing run is reported with its output, but parsing goes on; the caller then sees missing
  // tags as empty strings, because operator[] on the map creates them.
  EXPECT_EQ(pm::test::run(argv, &output), 0) << output;
  std::map<std::string, std::string> tags;
  size_t start = 0;
  while (start < output.size()) {
    size_t end = output.find('\n', start);
    // The last line may lack its newline; treating the end of the output as the line end keeps its
    // tag.
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    // The first separator splits the line, so a value that itself contains " : " stays whole.
    const size_t colon = line.find(" : ");
    if (colon != std::string::npos) {
      // The names are padded to a column, so the spaces left before the separator must go or a
      // lookup such as mpf["NumberOfImages"] would miss.
      std::string tag = line.substr(0, colon);
      while (!tag.empty() && tag.back() == ' ') tag.pop_back();
      // Skips the three characters of " : ". A tag printed twice keeps the value of its later
      // line.
      tags[tag] = line.substr(colon + 3);
    }
    start = end + 1;
  }
  return tags;
}

// The reference to an array of three makes the compiler reject any other length. EXPECT_DOUBLE_EQ
// allows a few units in the last place, so these checks suit values parsed from decimals but not
// approximations.
void expectTriple(const double (&v)[3], double r, double g, double b, const std::string& what) {
  EXPECT_DOUBLE_EQ(v[0], r) << what;
  EXPECT_DOUBLE_EQ(v[1], g) << what;
  EXPECT_DOUBLE_EQ(v[2], b) << what;
}

// The generator's file is what exiftool reads as an MPF list and hdrgm XMP, and the reader
// gives back the values written, with the secondary picture's place in the file.
TEST(GainMapInfoTest, GeneratedJpegAgreesWithExiftool) {
  if (!pm::test::haveProgram("exiftool")) GTEST_SKIP() << "exiftool missing";
  fx::Hdrgm h;
  // The commas make the fixture write this property as an rdf:Seq element, while the single values
  // below become attributes. One packet thus covers both forms.
  h.gainMapMin = "-0.5,0,0.25";
  h.gainMapMax = "2.5";
  h.gamma = "1.2";
  h.offsetSdr = "0.01";
  h.offsetHdr = "0.02";
  h.capacityMax = "2.3";
  const std::string primary = primaryJpeg();
  const std::string secondary = gainJpeg(fx::xmpSegment(fx::hdrgmPacket(h)));
  const std::string file = fx::mpfFile(primary, secondary);
  const std::string path = writeTemp("hdrgm.jpg", file);
  // The hdrgm packet lives in the secondary picture, so exiftool gets that picture as a file of
  // its own for the XMP check.
  const std::string gainPath = writeTemp("gain.jpg", secondary);

  auto mpf = exiftoolTags({"-MPF:all", path});
  EXPECT_EQ(mpf["NumberOfImages"], "2");
  EXPECT_EQ(mpf["MPImageLength"], std::to_string(secondary.size()));
  // The MPF entry stores the offset from its TIFF header at byte 10, while exiftool prints the
  // place in the file. The fixture writes total - 10, and adding the 10 back gives the first byte
  // after the primary, which is the file size less the secondary's.
  EXPECT_EQ(mpf["MPImageStart"], std::to_string(file.size() - secondary.size()));
  auto xmp = exiftoolTags({"-XMP-hdrgm:all", gainPath});
  EXPECT_EQ(xmp["Version"], "1.0");
  EXPECT_EQ(xmp["GainMapMax"], "2.5");
  // exiftool joins the items of a list with a comma and a space, so this differs from the
  // fixture's input string.
  EXPECT_EQ(xmp["GainMapMin"], "-0.5, 0, 0.25");
  EXPECT_EQ(xmp["HDRCapacityMax"], "2.3");
  EXPECT_EQ(xmp["BaseRenditionIsHDR"], "False");

  GainMapInfo info;
  ASSERT_TRUE(pm::decode::readGainMapInfo(path, &info));
  EXPECT_EQ(info.kind, GainMapKind::hdrgmXmp);
  EXPECT_EQ(info.gainMapOffset, file.size() - secondary.size());
  EXPECT_EQ(info.gainMapSize, secondary.size());
  expectTriple(info.gainMapMin, -0.5, 0, 0.25, "min");
  // A single value applies to all three channels.
  expectTriple(info.gainMapMax, 2.5, 2.5, 2.5, "max");
  expectTriple(info.gamma, 1.2, 1.2, 1.2, "gamma");
  expectTriple(info.offsetSdr, 0.01, 0.01, 0.01, "offset sdr");
  expectTriple(info.offsetHdr, 0.02, 0.02, 0.02, "offset hdr");
  EXPECT_FALSE(info.baseRenditionIsHdr);
  // The packet gives the capacity as a power of two and the reader returns it as a linear ratio:
  // 2^2.3 is about 4.9246.
  EXPECT_NEAR(info.hdrCapacity, 4.9246, 1e-4);
  // A null info asks just whether the file has a usable gain map; many tests below rely on this
  // form.
  EXPECT_TRUE(pm::decode::readGainMapInfo(path, nullptr));
}

// hdrgm properties: forms, defaults, refusals.
TEST(GainMapInfoTest, HdrgmXmpCases) {
  // One packet and its expected result. The numbers of a refused case are placeholders, as the
  // loop leaves before it compares them.
  struct Case {
    const char* what;
    fx::Hdrgm h;
    bool ok;
    double max[3];
    double capacity;
  };
  // Starts from the fixture's defaults and applies one change, so a row's outcome can be put down
  // to that change alone.
  auto with = [](auto change) {
    fx::Hdrgm h;
    change(h);
    return h;
  };
  // A list is filled up from its first item and cut after three: "1,2" reads as 1, 2, 1 and
  // "1,2,3,4" as 1, 2, 3. The capacity takes the first item, so "3,1" gives 2^3 = 8. A number may
  // be followed by text, but one unreadable item refuses the whole packet.
  const Case cases[] = {
      {"one value", with([](fx::Hdrgm&) {}), true, {2, 2, 2}, 4},
      {"three values", with([](fx::Hdrgm& h) { h.gainMapMax = "1,2,3"; }), true, {1, 2, 3}, 4},
      {"two values", with([](fx::Hdrgm& h) { h.gainMapMax = "1,2"; }), true, {1, 2, 1}, 4},
      {"four values", with([](fx::Hdrgm& h) { h.gainMapMax = "1,2,3,4"; }), true, {1, 2, 3}, 4},
      {"capacity 2.3", with([](fx::Hdrgm& h) { h.capacityMax = "2.3"; }), true, {2, 2, 2}, std::exp2(2.3)},
      {"capacity list", with([](fx::Hdrgm& h) { h.capacityMax = "3,1"; }), true, {2, 2, 2}, 8},
      {"no max", with([](fx::Hdrgm& h) { h.gainMapMax = ""; }), false, {}, 0},
      {"no capacity", with([](fx::Hdrgm& h) { h.capacityMax = ""; }), false, {}, 0},
      {"no version", with([](fx::Hdrgm& h) { h.version = ""; }), false, {}, 0},
      {"unreadable max", with([](fx::Hdrgm& h) { h.gainMapMax = "two"; }), false, {}, 0},
      {"infinite max", with([](fx::Hdrgm& h) { h.gainMapMax = "inf"; }), false, {}, 0},
      {"one bad item", with([](fx::Hdrgm& h) { h.gainMapMax = "1,x,3"; }), false, {}, 0},
      {"leading plus", with([](fx::Hdrgm& h) { h.gainMapMax = "+1.5"; }), true, {1.5, 1.5, 1.5}, 4},
      {"trailing text", with([](fx::Hdrgm& h) { h.gainMapMax = "1.5 stops"; }), true, {1.5, 1.5, 1.5}, 4},
  };
  for (const Case& c : cases) {
    // A fresh record for each case; otherwise the kind left by an accepted packet would hide
    // whether a refusal wrote anything.
    GainMapInfo info;
    const bool ok = pm::decode::parseHdrgmXmp(fx::hdrgmPacket(c.h), info);
    ASSERT_EQ(ok, c.ok) << c.what;
    if (!ok) {
      EXPECT_EQ(info.kind, GainMapKind::none) << c.what << ": a refusal writes nothing";
      continue;
    }
    EXPECT_EQ(info.kind, GainMapKind::hdrgmXmp);
    expectTriple(info.gainMapMax, c.max[0], c.max[1], c.max[2], c.what);
    EXPECT_NEAR(info.hdrCapacity, c.capacity, 1e-12) << c.what;
  }

  // Only Version, GainMapMax and HDRCapacityMax: every optional field keeps its default.
  fx::Hdrgm minimal;
  // An empty string makes the fixture leave the property out. This matters for the offsets: the
  // fixture normally writes 0.015625, which equals the default of 1/64, so a packet that had them
  // could not show that the default works.
  minimal.gainMapMin = minimal.gamma = minimal.offsetSdr = minimal.offsetHdr = minimal.capacityMin =
      minimal.baseIsHdr = "";
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::parseHdrgmXmp(fx::hdrgmPacket(minimal), info));
  expectTriple(info.gainMapMin, 0, 0, 0, "min");
  expectTriple(info.gamma, 1, 1, 1, "gamma");
  expectTriple(info.offsetSdr, 1.0 / 64, 1.0 / 64, 1.0 / 64, "sdr");
  expectTriple(info.offsetHdr, 1.0 / 64, 1.0 / 64, 1.0 / 64, "hdr");
  EXPECT_FALSE(info.baseRenditionIsHdr);

  // The two lists fix the exact spellings: "True", "true" and "1" mean an HDR base, while "TRUE"
  // does not, so a comparison that ignores case would fail here. Other text reads as false and
  // does not refuse the packet.
  for (const char* text : {"True", "true", "1"}) {
    fx::Hdrgm h;
    h.baseIsHdr = text;
    GainMapInfo hdr;
    ASSERT_TRUE(pm::decode::parseHdrgmXmp(fx::hdrgmPacket(h), hdr));
    EXPECT_TRUE(hdr.baseRenditionIsHdr) << text;
  }
  for (const char* text : {"False", "TRUE", "yes", "0"}) {
    fx::Hdrgm h;
    h.baseIsHdr = text;
    GainMapInfo sdr;
    ASSERT_TRUE(pm::decode::parseHdrgmXmp(fx::hdrgmPacket(h), sdr));
    EXPECT_FALSE(sdr.baseRenditionIsHdr) << text;
  }
}

// The property reader: attribute form first, then the element's rdf:li items or its text.
TEST(GainMapInfoTest, XmpPropertyValues) {
  // The opening tags are kept apart from their closing ones so that the last checks can cut a
  // packet off in the middle.
  const std::string rdf = "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                          "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">";
  const std::string end = "</rdf:RDF></x:xmpmeta>";
  const std::string ns = " xmlns:a=\"urn:a\" xmlns:b=\"urn:b\"";
  // A packet body, the prefixed name to look up and the values expected in document order.
  struct Case {
    std::string body;
    std::string name;
    std::vector<std::string> values;
  };
  // Item text comes back untrimmed, as " 2 " shows, and character references are resolved:
  // "&#49;&lt;" becomes "1<". An empty element yields one empty string, whereas an absent property
  // yields an empty list, so callers can tell the two apart.
  const Case cases[] = {
      {"<rdf:Description" + ns + " a:P=\"1.5\"/>", "a:P", {"1.5"}},
      {"<rdf:Description" + ns + "><a:P>2</a:P></rdf:Description>", "a:P", {"2"}},
      {"<rdf:Description" + ns +
           "><a:P><rdf:Seq><rdf:li>1</rdf:li><rdf:li> 2 </rdf:li></rdf:Seq></a:P>"
           "</rdf:Description>",
       "a:P",
       {"1", " 2 "}},
      // The attribute wins over an element that comes first.
      {"<rdf:Description" + ns + "><a:P>7</a:P></rdf:Description><rdf:Description" + ns + " a:P=\"8\"/>",
       "a:P",
       {"8"}},
      // Exact, case-sensitive names; another prefix is another name.
      {"<rdf:Description" + ns + " a:p=\"1\" b:P=\"2\"/>", "a:P", {}},
      {"<rdf:Description" + ns + " a:PP=\"1\"/>", "a:P", {}},
      {"<rdf:Description" + ns + " a:P=\"&#49;&lt;\"/>", "a:P", {"1<"}},
      {"<rdf:Description" + ns + "><a:P></a:P></rdf:Description>", "a:P", {""}},
      {"<rdf:Description" + ns + "/>", "a:P", {}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(pm::decode::xmpPropertyValues(rdf + c.body + end, c.name), c.values) << c.body;
  // A packet damaged after the property still gives it; an element cut off gives nothing.
  EXPECT_EQ(pm::decode::xmpPropertyValues(rdf + "<rdf:Description" + ns + " a:P=\"3\"><oops", "a:P"),
            std::vector<std::string>{"3"});
  EXPECT_TRUE(pm::decode::xmpPropertyValues(rdf + "<rdf:Description" + ns + "><a:P>3", "a:P").empty());
  EXPECT_TRUE(pm::decode::xmpPropertyValues("", "a:P").empty());
}

// ISO 21496-1 payloads: one channel in 61 bytes, three in 141, refusals, zero denominators.
TEST(GainMapInfoTest, Iso21496Payloads) {
  // Fractions that differ from field to field, some with negative numerators, so that swapped
  // fields or an unsigned read would show up. Green and blue copy red and change just what the
  // three-channel checks look at.
  fx::IsoChannel red;
  red.min = {-1, 2};
  red.max = {5, 2};
  red.gamma = {3, 2};
  red.offsetSdr = {1, 32};
  red.offsetHdr = {-1, 100};
  fx::IsoChannel green = red;
  green.max = {3, 1};
  fx::IsoChannel blue = red;
  blue.max = {7, 4};
  blue.gamma = {1, 0}; // a zero denominator reads as 0

  const std::string one = fx::isoPayload(0x00, {0, 1}, {23, 10}, {red});
  // The header takes 2 + 2 bytes of versions, 1 of flags and 16 for the two headrooms, 21 in all;
  // a channel adds five fractions of 8 bytes, so one channel makes 61 and three make 141.
  ASSERT_EQ(one.size(), 61u);
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::parseIso21496Metadata(one, info));
  EXPECT_EQ(info.kind, GainMapKind::iso21496);
  // The one channel block is copied to all three channels, and the numerator -1 is read as signed:
  // -1/2 = -0.5.
  expectTriple(info.gainMapMin, -0.5, -0.5, -0.5, "min");
  expectTriple(info.gainMapMax, 2.5, 2.5, 2.5, "max");
  expectTriple(info.gamma, 1.5, 1.5, 1.5, "gamma");
  expectTriple(info.offsetSdr, 1.0 / 32, 1.0 / 32, 1.0 / 32, "sdr");
  expectTriple(info.offsetHdr, -0.01, -0.01, -0.01, "hdr");
  EXPECT_FALSE(info.baseRenditionIsHdr);
  // The headrooms are base-2 logarithms: the alternate's 23/10 gives a capacity of 2^2.3.
  EXPECT_NEAR(info.hdrCapacity, std::exp2(2.3), 1e-12);
  // Flag bits other than bit 7 change nothing.
  GainMapInfo flagged;
  ASSERT_TRUE(pm::decode::parseIso21496Metadata(fx::isoPayload(0x7F, {0, 1}, {23, 10}, {red}), flagged));
  expectTriple(flagged.gainMapMax, 2.5, 2.5, 2.5, "other flags");

  // Bit 7 of the flags announces three channel blocks; the payload's length has to agree with it.
  const std::string three = fx::isoPayload(0x80, {0, 1}, {2, 1}, {red, green, blue});
  ASSERT_EQ(three.size(), 141u);
  GainMapInfo rgb;
  ASSERT_TRUE(pm::decode::parseIso21496Metadata(three, rgb));
  expectTriple(rgb.gainMapMax, 2.5, 3, 1.75, "max");
  // Blue's gamma 1/0 reads as 0 without refusing the payload, so code that uses gamma must expect
  // a zero.
  expectTriple(rgb.gamma, 1.5, 1.5, 0, "gamma");
  EXPECT_DOUBLE_EQ(rgb.hdrCapacity, 4);

  // Base headroom above the alternate's: an HDR base, capacity from the larger.
  GainMapInfo hdrBase;
  // The larger headroom sets the capacity, 2^3 = 8, and the flag byte is 0, so the HDR base
  // follows from 3 being above 0.
  ASSERT_TRUE(pm::decode::parseIso21496Metadata(fx::isoPayload(0, {3, 1}, {0, 1}, {red}), hdrBase));
  EXPECT_TRUE(hdrBase.baseRenditionIsHdr);
  EXPECT_DOUBLE_EQ(hdrBase.hdrCapacity, 8);

  struct Refusal {
    const char* what;
    std::string payload;
  };
  // The lengths sit one byte under the two valid sizes, and the first row has a valid size that
  // contradicts its flags. The five bytes of the header-only row end before the headrooms.
  const Refusal refusals[] = {
      {"three channels in 61 bytes", fx::isoPayload(0x80, {0, 1}, {2, 1}, {red})},
      {"140 bytes", three.substr(0, 140)},
      {"60 bytes", one.substr(0, 60)},
      {"minimum version 1", fx::isoPayload(0, {0, 1}, {2, 1}, {red}, 1)},
      {"empty", ""},
      {"header only", one.substr(0, 5)},
  };
  for (const Refusal& r : refusals) {
    GainMapInfo refused;
    EXPECT_FALSE(pm::decode::parseIso21496Metadata(r.payload, refused)) << r.what;
    EXPECT_EQ(refused.kind, GainMapKind::none) << r.what;
  }

  // Through a file: the ISO payload of the secondary picture.
  const std::string path = writeTemp("iso.jpg", fx::mpfFile(primaryJpeg(), gainJpeg(fx::isoSegment(three))));
  GainMapInfo fromFile;
  ASSERT_TRUE(pm::decode::readGainMapInfo(path, &fromFile));
  EXPECT_EQ(fromFile.kind, GainMapKind::iso21496);
  expectTriple(fromFile.gainMapMax, 2.5, 3, 1.75, "file max");
  // The parser accepted this same payload above; it is the file reader that turns an HDR base
  // down.
  const std::string hdrPath = writeTemp(
      "iso-hdr.jpg",
      fx::mpfFile(primaryJpeg(), gainJpeg(fx::isoSegment(fx::isoPayload(0, {3, 1}, {0, 1}, {red})))));
  EXPECT_FALSE(pm::decode::readGainMapInfo(hdrPath, nullptr)) << "an HDR base is not applied";
}

// The Apple maker note's two values decide the headroom by the four-row table.
TEST(GainMapInfoTest, AppleMakerNoteHeadroom) {
  // The note's entries, whether they give a headroom, and the expected headroom in stops; the
  // reader returns 2 to that power.
  struct Case {
    const char* what;
    std::vector<fx::NoteEntry> entries;
    bool ok;
    double stops;
  };
  using E = fx::NoteEntry;
  // The first four accepted rows of distinct formulas split at m33 = 1 and m48 = 0.01. With both
  // exactly on the limit, the 3.0 - 70 * m48 row applies, so 1 counts as high and 0.01 as low. The
  // pair 1 and 8 gives 2.303 - 2.424 = -0.121 stops, a headroom below 1, which is refused.
  const Case cases[] = {
      {"m33 1.2, m48 0.005", {E{33, 10, 12, 10}, E{48, 10, 5, 1000}}, true, 3.0 - 70 * 0.005},
      {"m33 0.5, m48 0.2", {E{33, 10, 1, 2}, E{48, 10, 2, 10}}, true, 1.601 - 0.101 * 0.2},
      {"m33 0.5, m48 0.005", {E{33, 10, 1, 2}, E{48, 10, 5, 1000}}, true, 1.8 - 20 * 0.005},
      {"m33 1, m48 0.01", {E{33, 10, 1, 1}, E{48, 10, 1, 100}}, true, 3.0 - 70 * 0.01},
      {"m33 2, m48 0.5", {E{48, 10, 1, 2}, E{33, 10, 2, 1}}, true, 2.303 - 0.303 * 0.5},
      {"later entry replaces",
       {E{33, 10, 1, 2}, E{48, 10, 5, 1000}, E{33, 10, 3, 2}},
       true,
       3.0 - 70 * 0.005},
      {"negative m48", {E{33, 10, 1, 2}, E{48, 10, -1, 100}}, true, 1.8 + 0.2},
      {"wrong type skipped", {E{33, 5, 12, 10}, E{48, 10, 5, 1000}}, false, 0},
      {"zero denominator skipped", {E{33, 10, 12, 0}, E{48, 10, 5, 1000}}, false, 0},
      {"m48 missing", {E{33, 10, 12, 10}}, false, 0},
      {"headroom not above 1", {E{33, 10, 1, 1}, E{48, 10, 8, 1}}, false, 0},
      {"no entries", {}, false, 0},
  };
  // Just the outer TIFF changes its byte order; the maker note stays big-endian. A reader that
  // used the outer order for the note would fail the II round.
  for (bool bigEndian : {false, true}) {
    for (const Case& c : cases) {
      const std::string tiff = fx::appleExif(c.entries, bigEndian);
      double headroom = -1;
      const bool ok =
          pm::decode::appleHeadroomFromMakerNote(std::vector<uint8_t>(tiff.begin(), tiff.end()), headroom);
      ASSERT_EQ(ok, c.ok) << c.what << (bigEndian ? " MM" : " II");
      if (ok) {
        EXPECT_NEAR(headroom, std::exp2(c.stops), 1e-9) << c.what;
      }
    }
  }
  // Checks the rounded constant that the file test below uses: 3.0 - 70 * 0.005 = 2.65 stops.
  EXPECT_NEAR(std::exp2(2.65), 6.2767, 1e-4);

  const std::vector<fx::NoteEntry> good{E{33, 10, 12, 10}, E{48, 10, 5, 1000}};
  // The changed signature has the same length, so every offset stays right and the signature alone
  // causes the refusal.
  const std::string other = fx::appleExif(good, false, std::string("Apple iOX\0", 10));
  double headroom = 0;
  EXPECT_FALSE(
      pm::decode::appleHeadroomFromMakerNote(std::vector<uint8_t>(other.begin(), other.end()), headroom));
  EXPECT_FALSE(pm::decode::appleHeadroomFromMakerNote({}, headroom));

  // The XMP headroom wins when above 1; else the maker note decides; neither gives false.
  const std::string tiff = fx::appleExif(good);
  const std::vector<uint8_t> exif(tiff.begin(), tiff.end());
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::parseAppleGainMapXmp(fx::applePacket("3.5"), exif, info));
  EXPECT_EQ(info.kind, GainMapKind::appleHdrGainMap);
  // The XMP headroom is already a linear ratio and is taken as it is, not raised as a power of
  // two.
  EXPECT_DOUBLE_EQ(info.hdrCapacity, 3.5);
  expectTriple(info.gainMapMax, 1, 1, 1, "defaults kept");
  ASSERT_TRUE(pm::decode::parseAppleGainMapXmp(fx::applePacket("0.8"), exif, info));
  EXPECT_NEAR(info.hdrCapacity, std::exp2(2.65), 1e-9);
  GainMapInfo none;
  EXPECT_FALSE(pm::decode::parseAppleGainMapXmp(fx::applePacket(""), {}, none));
  EXPECT_EQ(none.kind, GainMapKind::none);

  // An Apple JPEG: the gain map's XMP has no headroom, the primary's EXIF maker note gives it.
  const std::string primary = fx::withSegments(primaryJpeg(), fx::exifSegment(tiff));
  // The gain map's own packet is empty of headroom, so the reader must carry the primary's EXIF
  // over to the secondary's metadata.
  const std::string path =
      writeTemp("apple.jpg", fx::mpfFile(primary, gainJpeg(fx::xmpSegment(fx::applePacket("")))));
  GainMapInfo fromFile;
  ASSERT_TRUE(pm::decode::readGainMapInfo(path, &fromFile));
  EXPECT_EQ(fromFile.kind, GainMapKind::appleHdrGainMap);
  EXPECT_NEAR(fromFile.hdrCapacity, 6.2767, 1e-4);
}

// Files that carry no usable gain map, and the container rules.
TEST(GainMapInfoTest, JpegRefusals) {
  // The unchanged file is accepted first, so the refusals below come from what each row changes.
  EXPECT_TRUE(pm::decode::readGainMapInfo(writeTemp("ok.jpg", hdrgmFile({})), nullptr));
  fx::Hdrgm hdrBase;
  hdrBase.baseIsHdr = "True";
  fx::Hdrgm flat;
  // A capacity of 0 stops is a ratio of 2^0 = 1, which leaves no headroom to use.
  flat.capacityMax = "0";
  // The MPF segment behind more than 1 MiB of other segments is not looked for.
  std::string padding;
  // A segment takes 65000 + 4 bytes, so 17 of them make 1105068, just above 1 MiB (1048576); 16
  // would stay below it. The 16-bit length field keeps a single segment from holding the padding.
  for (int i = 0; i < 17; ++i) padding += fx::segment(0xEF, std::string(65000, 'p'));
  const std::string gain = gainJpeg(fx::xmpSegment(fx::hdrgmPacket({})));

  struct Case {
    const char* name;
    std::string bytes;
  };
  // In the far-MPF row the padding moves the list and the secondary by the same amount, so the
  // stored relative offset still fits and the distance alone decides. The .png row holds the
  // accepted bytes under another extension, which shows that the name is checked too.
  const Case cases[] = {
      {"hdr-base.jpg", hdrgmFile(hdrBase)},
      {"capacity-1.jpg", hdrgmFile(flat)},
      {"no-mpf.jpg", primaryJpeg() + gain},
      {"far-mpf.jpg",
       fx::mpfFile(primaryJpeg(), gain).substr(0, 2) + padding + fx::mpfFile(primaryJpeg(), gain).substr(2)},
      {"plain-gain.jpg", fx::mpfFile(primaryJpeg(), gainJpeg(""))},
      {"not-jpeg.jpg", "GIF89a........"},
      {"empty.jpg", ""},
      {"hdrgm.png", hdrgmFile({})},
  };
  for (const Case& c : cases)
    EXPECT_FALSE(pm::decode::readGainMapInfo(writeTemp(c.name, c.bytes), nullptr)) << c.name;
  EXPECT_FALSE(pm::decode::readGainMapInfo(writeTemp("none", ""), nullptr));
  EXPECT_FALSE(pm::decode::readGainMapInfo("/nonexistent/x.jpg", nullptr));

  // Extensions: letter case does not matter; only the JPEG and HEIF names count.
  const std::string upper = writeTemp("UP.JPEG", hdrgmFile({}));
  EXPECT_TRUE(pm::decode::readGainMapInfo(upper, nullptr));
  struct Ext {
    const char* path;
    const char* lower;
    bool heif;
    bool jpeg;
  };
  // The extension is whatever follows the last dot, slashes included, so "dir.d/file" gives
  // "d/file", which matches neither family. A name without a dot gives an empty string.
  for (const Ext& e :
       {Ext{"a.HEIC", "heic", true, false}, Ext{"a.b.hif", "hif", true, false},
        Ext{"x.Jfif", "jfif", false, true}, Ext{"x.jpe", "jpe", false, true}, Ext{"noext", "", false, false},
        Ext{"dir.d/file", "d/file", false, false}, Ext{"x.avif", "avif", false, false}}) {
    EXPECT_EQ(pm::decode::lowerExtension(e.path), e.lower) << e.path;
    EXPECT_EQ(pm::decode::isHeifPath(e.path), e.heif) << e.path;
    EXPECT_EQ(pm::decode::isJpegPath(e.path), e.jpeg) << e.path;
  }
}

// The header walk: what it keeps, where it stops.
TEST(GainMapInfoTest, ScanJpegSegments) {
  using fx::segment;
  const std::string soi = "\xFF\xD8";
  // The explicit lengths keep the NUL bytes inside the signatures; a plain literal would end at
  // the first one. The two blocks differ so that the test can tell which was kept.
  const std::string exifA = fx::exifSegment(std::string("II*\0AAAA", 8));
  const std::string exifB = fx::exifSegment(std::string("MM\0*BBBB", 8));
  const std::string xmpA = fx::xmpSegment("<a/>");
  const std::string xmpB = fx::xmpSegment("<b/>");
  const std::string mpf = fx::mpfSegment(1, 2, 3);
  const std::string iso = fx::isoSegment("payload");
  auto scan = [](const std::string& b) {
    return pm::decode::scanJpegSegments(reinterpret_cast<const uint8_t*>(b.data()), b.size());
  };

  // Two extra FF bytes are fill and FF D0 is a marker without a length; the walk must step over
  // both. The second EXIF and XMP segments come later and must not replace the first.
  const auto all = scan(soi + "\xFF\xFF" + exifA + xmpA + "\xFF\xD0" + mpf + iso + exifB + xmpB + "\xFF\xD9");
  EXPECT_TRUE(all.isJpeg);
  EXPECT_EQ(std::string(all.exif.begin(), all.exif.end()), std::string("II*\0AAAA", 8));
  EXPECT_EQ(all.xmp, "<a/>");
  EXPECT_EQ(all.iso21496, "payload");
  // The kept block starts at the TIFF header, behind marker (2), length (2) and "MPF\0" (4), hence
  // the 8 less here and the 8 added to the offset below.
  ASSERT_EQ(all.mpf.size(), mpf.size() - 8);
  EXPECT_EQ(all.mpfOffset, 2 + 2 + exifA.size() + xmpA.size() + 2 + 8);
  const auto images = pm::decode::listMpfImages(all);
  // The primary's entry has offset 0 and is left out, so one of the two entries remains, with its
  // offset turned into a place in the file.
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].first, all.mpfOffset + 3);
  EXPECT_EQ(images[0].second, 2u);

  // Start of scan and end of image stop the walk; so do a bad length, a missing FF and the end.
  EXPECT_TRUE(scan(soi + "\xFF\xDA" + std::string("\x00\x02", 2) + xmpA).xmp.empty());
  EXPECT_TRUE(scan(soi + "\xFF\xD9" + xmpA).xmp.empty());
  // A length of 1 cannot even cover the two length bytes; accepting it would move the walk
  // backwards into the segment.
  EXPECT_TRUE(scan(soi + std::string("\xFF\xE0\x00\x01", 4) + xmpA).xmp.empty());
  EXPECT_TRUE(scan(soi + std::string(1, '\0') + xmpA).xmp.empty());
  // One byte is missing, so the declared length runs past the end and the segment is dropped whole
  // instead of being kept cut.
  EXPECT_TRUE(scan(soi + xmpA.substr(0, xmpA.size() - 1)).xmp.empty());
  // The same segment intact is found, so the empty results above are due to the damage.
  EXPECT_EQ(scan(soi + xmpA).xmp, "<a/>");
  // Too short to be a JPEG, or another signature.
  EXPECT_FALSE(scan("\xFF\xD8\xFF").isJpeg);
  EXPECT_FALSE(scan("\xFF\xD9\xFF\xE1").isJpeg);
  // Four bytes with the right signature are enough, even when no segment follows.
  EXPECT_TRUE(scan("\xFF\xD8\xFF\xD9").isJpeg);
  EXPECT_FALSE(pm::decode::scanJpegSegments(nullptr, 0).isJpeg);
  // A bare "Exif\0\0" and a signature-only XMP segment are not taken.
  EXPECT_TRUE(scan(soi + fx::exifSegment("")).exif.empty());
  EXPECT_TRUE(scan(soi + fx::xmpSegment("")).xmp.empty());
  EXPECT_EQ(scan(soi + fx::xmpSegment("x")).xmp, "x");

  // MPF lists: entries outside the block end the list; zero sizes or offsets are left out.
  pm::decode::JpegSegments s;
  // Feeds a bare TIFF block to the list reader as if it began at byte 100, so an entry's offset 50
  // is expected as 150.
  auto listOf = [&](const std::string& tiff) {
    s.mpf.assign(tiff.begin(), tiff.end());
    s.mpfOffset = 100;
    return pm::decode::listMpfImages(s);
  };
  using pm::test::be16;
  using pm::test::be32;
  const std::string head = std::string("MM\0*", 4) + be32(8) + be16(1);
  // Four entries of 16 bytes: attribute, size, offset and a word for the two dependent-image
  // numbers. The sizes and offsets are 9 at 0, 5 at 50, 0 at 60 and 7 at 70, so the first and
  // third drop out.
  const std::string entries = be32(0) + be32(9) + be32(0) + be32(0) + be32(0) + be32(5) + be32(50) + be32(0) +
                              be32(0) + be32(0) + be32(60) + be32(0) + be32(0) + be32(7) + be32(70) + be32(0);
  // The value offset 26 is 8 bytes of TIFF header, 2 of entry count, 12 for the one entry and 4
  // for the next-IFD field.
  EXPECT_EQ(listOf(head + be16(0xB002) + be16(7) + be32(64) + be32(26) + be32(0) + entries),
            (std::vector<std::pair<uint64_t, uint64_t>>{{150, 5}, {170, 7}}));
  // 40 bytes hold two whole entries and half of the third; the whole ones before the cut still
  // count.
  EXPECT_EQ(listOf(head + be16(0xB002) + be16(7) + be32(64) + be32(26) + be32(0) + entries.substr(0, 40)),
            (std::vector<std::pair<uint64_t, uint64_t>>{{150, 5}}));
  // 0xFFFFFFF0 + 16 wraps to 0 in 32 bits, so a bounds check on a 32-bit sum would let this offset
  // through.
  EXPECT_TRUE(listOf(head + be16(0xB002) + be16(7) + be32(64) + be32(0xFFFFFFF0) + be32(0)).empty());
  EXPECT_TRUE(listOf(std::string("MM\0*", 4) + be32(0xFFFF)).empty());
  EXPECT_TRUE(listOf("").empty());
}

// HEIF: the Apple gain map's XMP headroom; another auxiliary image is no gain map.
TEST(GainMapInfoTest, HeifFiles) {
  std::string why;
  if (!pm::heif::isAvailable(&why)) GTEST_SKIP() << why;
  struct Case {
    const char* name;
    bool ok;
  };
  for (const Case& c :
       {Case{"gainmap.heic", true}, Case{"gainmap_noexif.heic", true}, Case{"gainmap_badexif.heic", true},
        Case{"other_aux.heic", false}, Case{"alpha_depth.heic", false}, Case{"alpha_only.heic", false}}) {
    GainMapInfo info;
    const bool ok = pm::decode::readGainMapInfo(pm::test::dataPath("gainmap/" + std::string(c.name)), &info);
    ASSERT_EQ(ok, c.ok) << c.name;
    if (!ok) continue;
    EXPECT_EQ(info.kind, GainMapKind::appleHdrGainMap) << c.name;
    EXPECT_DOUBLE_EQ(info.hdrCapacity, 2.5) << c.name;
    // For HEIF the place and size stay 0, so a caller cannot use them to cut the gain map out of
    // the file.
    EXPECT_EQ(info.gainMapOffset, 0u);
    EXPECT_EQ(info.gainMapSize, 0u);
  }
  // Header only: a libheif without an HEVC decoder still gives the metadata.
  const std::string bytes = pm::test::readFile(pm::test::dataPath("gainmap/gainmap.heic"));
  // A copy of the API table, so clearing the decoder flag does not touch the one other tests use.
  pm::heif::Api noDecoder = pm::heif::api();
  noDecoder.hasHevcDecoder = false;
  pm::heif::GainMap record;
  ASSERT_TRUE(pm::heif::decodeGainMapWith(noDecoder, reinterpret_cast<const uint8_t*>(bytes.data()),
                                          bytes.size(), 0, true, record, nullptr));
  GainMapInfo info;
  ASSERT_TRUE(pm::decode::gainMapInfoFromHeifMetadata(record.xmp, record.exif, info));
  EXPECT_DOUBLE_EQ(info.hdrCapacity, 2.5);
  // Without the XMP headroom and without an Apple maker note: no gain map.
  EXPECT_FALSE(pm::decode::gainMapInfoFromHeifMetadata(fx::applePacket(""), record.exif, info));
  // A HEIF named .jpg is read as a JPEG and has no MPF list.
  EXPECT_FALSE(pm::decode::readGainMapInfo(writeTemp("heif.jpg", bytes), nullptr));
}

// Random damage to real headers: the walkers stay inside their bytes (ASan watches) and every
// listed picture lies where the list says. A fixed seed and count keep it a few seconds long.
TEST(GainMapInfoTest, MutatedHeadersStayInBounds) {
  const std::string tiff = fx::appleExif({{33, 10, 12, 10}, {48, 10, 5, 1000}});
  fx::Hdrgm h;
  h.gainMapMax = "1,2,3";
  // One seed for each metadata form. The last one has no XMP headroom and a big-endian EXIF block,
  // so it is readable only while its maker note survives.
  const std::string seeds[] = {
      fx::mpfFile(fx::withSegments(primaryJpeg(), fx::exifSegment(tiff)),
                  gainJpeg(fx::xmpSegment(fx::hdrgmPacket(h)))),
      fx::mpfFile(primaryJpeg(),
                  gainJpeg(fx::isoSegment(fx::isoPayload(0x80, {0, 1}, {2, 1}, {{}, {}, {}})))),
      fx::mpfFile(fx::withSegments(primaryJpeg(),
                                   fx::exifSegment(fx::appleExif({{33, 10, 1, 2}, {48, 10, 1, 5}}, true))),
                  gainJpeg(fx::xmpSegment(fx::applePacket("")))),
  };
  // The standard fixes the output of mt19937 for a given seed, so a failing iteration can be
  // repeated.
  std::mt19937 random(20261217);
  constexpr int kIterations = 3000;
  int recognised = 0;
  for (int i = 0; i < kIterations; ++i) {
    std::string bytes = seeds[size_t(i) % std::size(seeds)];
    // Headers only: damage in the entropy-coded data tells the walkers nothing.
    const int edits = 1 + int(random() % 8);
    for (int e = 0; e < edits; ++e) {
      // Worked out again for each edit, because an earlier one may have shortened the bytes.
      const size_t headerEnd = std::min<size_t>(bytes.size(), 700);
      const size_t at = random() % headerEnd;
      switch (random() % 4) {
      case 0:
        bytes[at] = char(random());
        break;
      case 1:
        bytes[at] = char(bytes[at] ^ (1 << (random() % 8)));
        break;
      case 2:
        // FF and 00 are the bytes that matter most to a marker walk: they make or break markers
        // and push lengths to their extremes.
        bytes[at] = char(random() % 2 ? 0xFF : 0x00);
        break;
      default:
        // Cuts the file at this point but keeps at least one byte, so the next edit's modulo is
        // not taken by zero.
        bytes.resize(std::max<size_t>(at, 1));
        break;
      }
    }
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto segments = pm::decode::scanJpegSegments(data, bytes.size());
    // The kept payloads come from separate segments, so together they cannot exceed the input; a
    // larger sum would mean an overlap or a read past the end.
    ASSERT_LE(segments.exif.size() + segments.mpf.size() + segments.xmp.size() + segments.iso21496.size(),
              bytes.size());
    for (const auto& [offset, size] : pm::decode::listMpfImages(segments)) {
      ASSERT_GT(size, 0u);
      // Stored offsets count forward from the MPF header, so a smaller result would mean that the
      // addition wrapped.
      ASSERT_GE(offset, segments.mpfOffset);
    }
    double headroom = 0;
    if (pm::decode::appleHeadroomFromMakerNote(segments.exif, headroom)) {
      ASSERT_GT(headroom, 1);
    }
    GainMapInfo info;
    // The results are ignored on purpose: with damaged input either answer is fine, and just the
    // memory accesses matter.
    pm::decode::parseHdrgmXmp(segments.xmp, info);
    pm::decode::parseIso21496Metadata(segments.iso21496, info);
    // File access is slow, so one iteration in ten goes through it, 300 in all. As 10 and 3 share
    // no factor, the three seeds still take turns: iterations 0, 10 and 20 use seeds 0, 1 and 2.
    if (i % 10 == 0) {
      GainMapInfo fromFile;
      if (pm::decode::readGainMapInfo(writeTemp("mutant.jpg", bytes), &fromFile)) {
        ++recognised;
        // The file reader promises more than the parsers: a capacity above 1 and a picture within
        // the size limit, however the header was damaged.
        ASSERT_GT(fromFile.hdrCapacity, 1);
        ASSERT_LE(fromFile.gainMapSize, pm::decode::kGainMapMaxPictureBytes);
      }
    }
  }
  // Without this the checks on accepted files could pass by not running at all.
  EXPECT_GT(recognised, 0) << "the mutations should leave some files readable";
}

} // namespace gain_map_info_test
