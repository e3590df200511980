// SPDX-License-Identifier: GPL-3.0-or-later
// EXIF/TIFF directory reader: header location, damaged directories, value kinds and tag mapping.
#include "foundation/imageio/exif_reader.h"
#include "tests/foundation/imageio_tiff_builder.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <tuple>

namespace {

using namespace vxlib::imageio;
using pm::model::ImageMetadataRecord;
using pm::test::TiffBuilder;

constexpr uint16_t kMake = 271, kOrientation = 274, kExifPointer = 34665, kGpsPointer = 34853;

bool parse(const std::string& block, ImageMetadataRecord& record) {
  return parseExifBlock(reinterpret_cast<const uint8_t*>(block.data()), block.size(), record);
}

// Writes the most significant byte first, so 4000 becomes 00 00 0F A0. The length counts from the
// byte after these four: 6 skips the "Exif" marker with its two NULs, and 0 means the TIFF header
// follows at once.
std::string withBigEndianLength(uint32_t n) {
  return std::string{char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}

TEST(ExifReaderTest, FindsTheTiffHeaderBareAfterExifOrAfterAHeifOffset) {
  TiffBuilder le(true), be(false);
  le.ascii(0, kMake, "LittleCam");
  be.ascii(0, kMake, "BigCam");
  // The explicit length keeps the two NULs; building from the literal alone would stop after four
  // bytes.
  const std::string exif("Exif\0\0", 6);
  const struct {
    std::string block;
    bool found;
    const char* make;
  } cases[] = {
      {le.build(), true, "LittleCam"},
      {exif + be.build(), true, "BigCam"},
      {withBigEndianLength(6) + exif + le.build(), true, "LittleCam"},
      {withBigEndianLength(0) + be.build(), true, "BigCam"},
      {withBigEndianLength(4000) + exif + le.build(), false, ""}, // offset beyond the block: not skipped
      {std::string("II*\0\x08\0\0", 7), false, ""},               // 7 bytes
      {std::string(32, 'x'), false, ""},
      {exif + "not a tiff header", false, ""},
  };
  for (const auto& c : cases) {
    ImageMetadataRecord r;
    EXPECT_EQ(parse(c.block, r), c.found) << testing::PrintToString(c.block.substr(0, 16));
    EXPECT_EQ(r.tiff.make, c.make);
  }
  ImageMetadataRecord r;
  // A null pointer must be refused even when the length claims 100 bytes.
  EXPECT_FALSE(parseExifBlock(nullptr, 100, r));
}

TEST(ExifReaderTest, DamagedDirectoriesShrinkToTheEntriesThatFit) {
  // A directory claiming 5 entries where only 3 are whole in the block: those 3 are read.
  TiffBuilder b;
  for (uint16_t tag : {259, 274, 296, 40961, 40962}) b.shorts(0, tag, {3});
  // The block is 74 bytes: 8 of header, 2 of entry count, 5 x 12 of entries and 4 for the link to
  // the next directory. A single SHORT fits in its entry, so no value bytes follow.
  std::string block = b.build();
  const TiffBytes tiff{reinterpret_cast<const uint8_t*>(block.data()), block.size(), true};
  EXPECT_EQ(readIfdEntries(tiff, 8).size(), 5u);
  // Keeps 51 bytes: the header, a count that still says 5, three whole entries and 5 bytes of the
  // fourth.
  std::string cut = block.substr(0, 8 + 2 + 12 * 3 + 5); // the 4th entry's 12 bytes do not fit
  const TiffBytes cutTiff{reinterpret_cast<const uint8_t*>(cut.data()), cut.size(), true};
  const auto entries = readIfdEntries(cutTiff, 8);
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].tag, 296);

  // 1001 entries claimed: no entries at all, even though the first ones would fit.
  std::string many = block;
  // 1001 is 0x03E9, stored as E9 03 because this block is little-endian. Unlike the cut block
  // above, which yields what fits, an excessive count makes the reader reject the whole directory.
  many[8] = char(1001 & 0xFF), many[9] = char(1001 >> 8);
  const TiffBytes manyTiff{reinterpret_cast<const uint8_t*>(many.data()), many.size(), true};
  EXPECT_TRUE(readIfdEntries(manyTiff, 8).empty());
  EXPECT_TRUE(readIfdEntries(manyTiff, many.size() - 1).empty()); // fewer than 2 bytes left
}

TEST(ExifReaderTest, EntriesOfUnknownTypesBadCountsOrOutsideValuesAreDropped) {
  TiffBuilder b;
  b.add(0, 1, 13, 1, b.u32(0));                     // type 13 has no size here
  b.add(0, 2, 3, 0, b.u32(0));                      // count 0
  b.add(0, 3, 1, 16777217, b.u32(0));               // count above the limit
  // Two LONGs need 8 bytes, more than the entry's 4-byte value field holds, so the field is read
  // as an offset from the TIFF header.
  b.add(0, 4, 4, 2, b.u32(0xFFFFFF00));             // LONG x2 whose value offset lies outside the block
  // The offset comes to 94 in a block of 98 bytes, so the values would end at 102. An offset
  // inside the block is not enough; the last value byte must be inside too.
  b.add(0, 5, 4, 2, b.u32(8 + 2 + 12 * 7 + 4 - 4)); // its 8 value bytes start 4 bytes before the end
  b.shorts(0, 6, {7});
  // Offset 8 is the directory's own first byte. The reader asks only that the values lie within
  // the block, not that they stay clear of other structures.
  b.add(0, 7, 4, 2, b.u32(8)); // LONG x2 at offset 8: wholly inside
  const std::string block = b.build();
  // Pins the layout at 98 bytes, which the offset of tag 5 was worked out from; were any value
  // stored after the directory, that entry would no longer overrun the end.
  ASSERT_EQ(block.size(), 8u + 2 + 12 * 7 + 4);
  const TiffBytes tiff{reinterpret_cast<const uint8_t*>(block.data()), block.size(), true};
  const auto entries = readIfdEntries(tiff, 8);
  // Tags 6 and 7 come after five rejected entries, so a bad entry is skipped and does not end the
  // directory.
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].tag, 6);
  EXPECT_EQ(entries[1].tag, 7);
  EXPECT_EQ(entries[1].valueOffset, 8u);
}

// One row of the table test below: build adds tags to the directories whose indexes it is given,
// and check looks at the parsed record. Rows leave the indexes they do not use unnamed.
struct ValueCase {
  const char* name;
  std::function<void(TiffBuilder&, int ifd0, int exif, int gps)> build;
  std::function<void(const ImageMetadataRecord&)> check;
};

TEST(ExifReaderTest, ValuesAndTagsReachTheirFieldsInBothByteOrders) {
  const ValueCase cases[] = {
      {"orientation 9 stays in the TIFF part only",
       [](TiffBuilder& b, int i0, int, int) { b.shorts(i0, kOrientation, {9}); },
       [](const ImageMetadataRecord& r) {
         // Valid orientations run from 1 to 8. The raw 9 is kept here as read, while the record's
         // own orientation stays at 1, so code that uses it never meets a value out of range.
         EXPECT_EQ(r.tiff.orientation, 9);
         EXPECT_EQ(r.orientation, 1);
       }},
      {"orientation 8 becomes the record's",
       [](TiffBuilder& b, int i0, int, int) { b.shorts(i0, kOrientation, {8}); },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.orientation, 8); }},
      {"exposure time 1/0 reads as 0, not absent",
       [](TiffBuilder& b, int, int e, int) {
         // The field can also be absent, and an absent value would not compare equal to 0.0, so
         // the check tells a zero denominator from a missing tag.
         b.rationals(e, 33434, {{1, 0}});
       },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.exif.exposureTime, 0.0); }},
      {"GPS time stamp and latitude",
       [](TiffBuilder& b, int, int, int g) {
         // 5025/100 gives 50.25 seconds; hours and minutes are padded to two digits and seconds
         // carry two decimals, hence "13:07:50.25".
         b.rationals(g, 7, {{13, 1}, {7, 1}, {5025, 100}});
         // Degrees, minutes and seconds combine as 47 + 30/60 + 0/3600 = 47.5, which a double
         // holds exactly, so plain equality works in the check.
         b.rationals(g, 2, {{47, 1}, {30, 1}, {0, 1}});
         b.ascii(g, 1, "N");
       },
       [](const ImageMetadataRecord& r) {
         EXPECT_EQ(r.gps.timeStamp, "13:07:50.25");
         EXPECT_EQ(r.gps.latitude, 47.5);
         EXPECT_EQ(r.gps.latitudeRef, "N");
       }},
      {"GPS hours beyond the 32-bit range become 0 instead of an undefined cast",
       [](TiffBuilder& b, int, int, int g) {
         // Each part is judged by itself: hours and minutes of 4294967295 do not fit and turn to
         // 0, while 1/2 second survives as "00.50".
         b.rationals(g, 7, {{4294967295u, 1}, {4294967295u, 1}, {1, 2}});
       },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.gps.timeStamp, "00:00:00.50"); }},
      {"GPS time stamp with two values leaves the field alone",
       [](TiffBuilder& b, int, int, int g) {
         b.rationals(g, 7, {{13, 1}, {7, 1}});
       },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.gps.timeStamp, ""); }},
      {"ISO as two SHORTs, FNumber as ASCII stays absent",
       [](TiffBuilder& b, int, int e, int) {
         // Two values under one tag must both arrive, in order, so the field is a list.
         b.shorts(e, 34855, {100, 200});
         // Text is not converted to a number, even when it looks like one.
         b.ascii(e, 33437, "2.8");
       },
       [](const ImageMetadataRecord& r) {
         EXPECT_EQ(r.exif.isoSpeedRatings, (std::vector<int32_t>{100, 200}));
         EXPECT_FALSE(r.exif.fNumber);
       }},
      {"signed rational, float and double",
       [](TiffBuilder& b, int, int e, int g) {
         // The last argument sets type 10, the signed rational. The numerator is stored as
         // 0xFFFFFFFE and must be read back as -2; read as unsigned, the result would be about 1.4
         // billion.
         b.rationals(e, 37380, {{uint32_t(-2), 3}}, 10);
         float f = 2.5f;
         uint32_t fb;
         // memcpy takes the float's bit pattern without breaking the aliasing rules; u32 then
         // writes it in the block's byte order.
         std::memcpy(&fb, &f, 4);
         b.add(e, 37386, 11, 1, b.u32(fb));
         double d = 123.25;
         uint64_t db;
         std::memcpy(&db, &d, 8);
         // A DOUBLE's two 32-bit halves in the block's byte order, as cameras write them.
         const bool le = b.u16(1)[0] == 1;
         // The halves of 123.25 are 0x405ED000 (high) and 0 (low). u32 orders the bytes only
         // within a half, so the order of the halves has to be chosen here: low first for II, high
         // first for MM.
         b.add(g, 6, 12, 1,
               le ? b.u32(uint32_t(db)) + b.u32(uint32_t(db >> 32))
                  : b.u32(uint32_t(db >> 32)) + b.u32(uint32_t(db)));
       },
       [](const ImageMetadataRecord& r) {
         // -2/3 has no exact double, hence the tolerance; 2.5 and 123.25 are exact and can be
         // compared directly.
         EXPECT_NEAR(*r.exif.exposureBiasValue, -2.0 / 3.0, 1e-12);
         EXPECT_EQ(r.exif.focalLength, 2.5);
         EXPECT_EQ(r.gps.altitude, 123.25);
       }},
      {"whole numbers outside the 32-bit range read as 0",
       [](TiffBuilder& b, int, int e, int) { b.longs(e, 40962, {4294967295u}); },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.exif.pixelXDimension, 0); }},
      {"texts lose trailing blanks and stop at NUL",
       [](TiffBuilder& b, int i0, int e, int) {
         b.ascii(i0, kMake, "Canon  \t");
         // The count of 12 takes in the bytes after the NUL, so the reader must stop at the NUL
         // and not trust the count alone.
         b.add(e, 42036, 2, 12, std::string("Lens\0junk...", 12));
       },
       [](const ImageMetadataRecord& r) {
         EXPECT_EQ(r.tiff.make, "Canon");
         EXPECT_EQ(r.exif.lensModel, "Lens");
       }},
      {"user comments: ASCII read, Unicode and bare codes empty",
       [](TiffBuilder& b, int, int e, int) {
         // The 19 bytes are an 8-byte character code, "hello", three blanks, a NUL and "xx". The
         // code is stripped, the text ends at the NUL and the blanks are trimmed.
         b.add(e, 37510, 7, 19, std::string("ASCII\0\0\0hello   \0xx", 19));
       },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.exif.userComment, "hello"); }},
      {"Unicode user comment gives no text",
       [](TiffBuilder& b, int, int e, int) { b.add(e, 37510, 7, 12, std::string("UNICODE\0h\0i\0", 12)); },
       [](const ImageMetadataRecord& r) { EXPECT_EQ(r.exif.userComment, ""); }},
      {"lens specification as four rationals",
       [](TiffBuilder& b, int, int e, int) {
         // 28/10 rounds to the same double as the literal 2.8, so the exact comparison of the
         // lists holds.
         b.rationals(e, 42034, {{24, 1}, {70, 1}, {28, 10}, {28, 10}});
       },
       [](const ImageMetadataRecord& r) {
         EXPECT_EQ(r.exif.lensSpecification, (std::vector<double>{24, 70, 2.8, 2.8}));
       }},
  };
  for (bool le : {true, false}) {
    for (const auto& c : cases) {
      SCOPED_TRACE(std::string(c.name) + (le ? " (II)" : " (MM)"));
      TiffBuilder b(le);
      // Index 0 is the first directory, which the builder already has; addIfd returns the indexes
      // of further ones.
      const int exif = b.addIfd(), gps = b.addIfd();
      b.pointer(0, kExifPointer, exif);
      b.pointer(0, kGpsPointer, gps);
      // Both pointers are in place before the row adds its tags, so whatever it puts in the EXIF
      // or GPS directory can be reached.
      c.build(b, 0, exif, gps);
      ImageMetadataRecord r;
      // Parsing succeeds for every row, including those whose value is unusable: a bad value costs
      // its own field, not the block.
      ASSERT_TRUE(parse(b.build(), r));
      c.check(r);
    }
  }
}

TEST(ExifReaderTest, SubDirectoryPointersBackAtReadDirectoriesAreNotFollowed) {
  TiffBuilder b;
  const int exif = b.addIfd();
  b.ascii(0, kMake, "Cam");
  b.pointer(0, kExifPointer, 0); // the EXIF pointer names IFD0 itself
  // The EXIF pointer was refused because IFD0 had been read already, so this directory has not
  // been visited yet and may still be read as GPS.
  b.pointer(0, kGpsPointer, exif);
  b.ascii(exif, 1, "S"); // read as GPS: a latitude reference
  b.rationals(exif, 33434, {{1, 100}});
  ImageMetadataRecord r;
  ASSERT_TRUE(parse(b.build(), r));
  // A tag's meaning depends on the role its directory is read in: 33434 is an exposure time only
  // under EXIF, and this directory was read as GPS.
  EXPECT_FALSE(r.exif.exposureTime);
  EXPECT_EQ(r.gps.latitudeRef, "S");

  TiffBuilder same;
  const int shared = same.addIfd();
  // Here the EXIF pointer claims the directory first. The GPS pointer then names one that has been
  // read, so tag 1 does not become a latitude reference.
  same.pointer(0, kExifPointer, shared);
  same.pointer(0, kGpsPointer, shared); // GPS pointing at the EXIF directory is not read as GPS
  same.ascii(shared, 1, "N");
  same.rationals(shared, 33434, {{1, 100}});
  ImageMetadataRecord s;
  ASSERT_TRUE(parse(same.build(), s));
  EXPECT_EQ(s.exif.exposureTime, 0.01);
  EXPECT_TRUE(s.gps.empty());
}

TEST(ExifReaderTest, ThumbnailOfIfd1IsFoundOnlyWhenWhollyInsideAndAJpeg) {
  // Both payloads in the table are 21 bytes, too long for an entry's value field, so the builder
  // stores them outside the directory, where find can locate them.
  const std::string jpeg("\xFF\xD8\xFF\xDBthumbnail-bytes\xFF\xD9", 21);
  for (const auto& [payload, offsetDelta, lengthDelta, found] :
       std::vector<std::tuple<std::string, int, int, bool>>{
           {jpeg, 0, 0, true}, {jpeg, 0, 1000, false}, {"not a jpeg at all....", 0, 0, false}}) {
    // The block is built twice, because the thumbnail's offset must be written into a directory
    // whose size decides that offset. This first build only shows where the payload lands.
    TiffBuilder b;
    const int ifd1 = b.addIfd();
    b.chain(0, ifd1);
    b.ascii(0, kMake, "Cam");
    b.add(ifd1, 300, 7, uint32_t(payload.size()), payload); // carries the bytes; located below
    std::string block = std::string("Exif\0\0", 6);
    std::string tiff = b.build();
    const size_t at = tiff.find(payload);
    ASSERT_NE(at, std::string::npos);
    TiffBuilder c;
    const int c1 = c.addIfd();
    c.chain(0, c1);
    c.ascii(0, kMake, "Cam");
    c.add(c1, 300, 7, uint32_t(payload.size()), payload);
    c.longs(c1, 513, {uint32_t(at + 24 + offsetDelta)}); // two more entries move the bytes by 24
    c.longs(c1, 514, {uint32_t(payload.size() + lengthDelta)});
    tiff = c.build();
    // Confirms the shift: two entries of 12 bytes each, with their LONG values held inside the
    // entries, move the payload by exactly 24.
    ASSERT_EQ(tiff.find(payload), at + 24);
    // The offset stored in tag 513 counts from the TIFF header, but the range found is used on the
    // whole block, so findExifThumbnail must add the 6 bytes of the prefix.
    block += tiff;
    const auto range = findExifThumbnail(reinterpret_cast<const uint8_t*>(block.data()), block.size());
    ASSERT_EQ(range.has_value(), found);
    if (found) {
      EXPECT_EQ(block.substr(range->offset, range->length), payload);
    }
  }
}

} // namespace

// ---- Random mutations ----------------------------------------------------------------------
// EXIF blocks and small image files (headers and metadata) are mutated with a fixed seed and run
// through the directory reader, the thumbnail finder and the properties reader. Under the
// sanitizers any out-of-bounds read or undefined cast fails the test. PM_DEV_FUZZ_MUTATIONS sets
// the number of mutations (200000 or more for a long run by hand).

#include "foundation/imageio/icc_profile.h"
#include "foundation/imageio/image_properties.h"
#include "tests/support/test_support.h"

#include <chrono>
#include <cstdlib>
#include <random>

namespace {

// Default mutations in CI: well under a minute under ASan.
constexpr long kExifMutations = 120000;
// A CI run stops early past this budget, so a slow machine cannot stall the suite.
constexpr auto kCiTimeBudget = std::chrono::seconds(50);

// Index 0 to 3 hold the TIFF structure with and without the Exif prefix, first little-endian, then
// big-endian; index 4 is the CR3. Image files follow only as far as the external programs can make
// them, so the number of seeds, and with it what a given mutation works on, varies between
// machines.
std::vector<std::string> seedFiles() {
  std::vector<std::string> seeds;
  for (bool le : {true, false}) {
    TiffBuilder b(le);
    const int exif = b.addIfd(), gps = b.addIfd(), ifd1 = b.addIfd();
    b.chain(0, ifd1);
    b.ascii(0, kMake, "Maker");
    b.shorts(0, kOrientation, {6});
    b.rationals(0, 282, {{72, 1}});
    b.pointer(0, kExifPointer, exif);
    b.pointer(0, kGpsPointer, gps);
    b.rationals(exif, 33434, {{1, 250}});
    b.shorts(exif, 34855, {100, 200});
    b.add(exif, 37510, 7, 13, std::string("ASCII\0\0\0hello", 13));
    b.rationals(exif, 42034, {{24, 1}, {70, 1}, {28, 10}, {28, 10}});
    b.rationals(gps, 2, {{47, 1}, {30, 1}, {0, 1}});
    b.rationals(gps, 7, {{13, 1}, {7, 1}, {5025, 100}});
    b.ascii(gps, 1, "N");
    b.add(ifd1, 300, 7, 8, std::string("\xFF\xD8\xFF\xD9\xFF\xD8\xFF\xD9", 8));
    b.longs(ifd1, 513, {8});
    b.longs(ifd1, 514, {8});
    seeds.push_back(std::string("Exif\0\0", 6) + b.build());
    seeds.push_back(b.build());
  }
  { // a CR3: Canon metadata boxes holding TIFF structures, and one CRAW track
    const auto be32 = [](uint32_t v) {
      return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
    };
    // The size field counts its own 4 bytes and the 4 of the type, so a 4-byte body gives a box of
    // 12. Nested calls build from the inside out, which keeps each outer size correct.
    const auto box = [&](const std::string& type, const std::string& body) {
      return be32(uint32_t(8 + body.size())) + type + body;
    };
    // The 24 zero bytes put the next two big-endian 16-bit values, 4096 and 3072, where a visual
    // sample entry keeps its width and height.
    std::string craw(24, '\0');
    craw += std::string("\x10\0\x0C\0", 4) + std::string(8, '\0');
    const std::string stsd = box("stsd", std::string(4, '\0') + be32(1) + box("CRAW", craw));
    const std::string uuid("\x85\xC0\xB6\x87\x82\x0F\x11\xE0\x81\x11\xF4\xCE\x46\x2B\x6A\x48", 16);
    // The boxes need the bare TIFF structure; seeds[1] is the little-endian one, so this depends
    // on the order of the pushes above.
    const std::string tiff = seeds[1];
    seeds.push_back(
        box("ftyp", "crx " + be32(1)) +
        box("moov", box("uuid", uuid + box("CMT1", tiff) + box("CMT2", tiff) + box("CMT4", tiff)) +
                        box("trak", box("mdia", box("minf", box("stbl", stsd))))));
  }
  if (!pm::test::haveProgram("convert")) return seeds;
  const std::string dir = pm::test::makeTempDir("seeds");
  const std::vector<std::pair<std::string, std::vector<std::string>>> files = {
      {"a.jpg", {"-size", "8x6", "xc:red"}},
      {"a.png", {"-size", "5x4", "xc:rgba(1,2,3,0.5)", "-density", "72"}},
      {"a.tif", {"-size", "4x3", "xc:red", "xc:blue"}},
      {"a.gif", {"-size", "4x3", "xc:red", "xc:none"}},
      {"a.bmp", {"-size", "4x3", "xc:rgba(1,2,3,0.5)"}},
      {"a.ico", {"-size", "4x3", "xc:red"}},
      {"a.webp", {"-size", "4x3", "xc:rgba(1,2,3,0.5)", "-define", "webp:lossless=true"}},
  };
  for (const auto& [name, options] : files) {
    const std::string path = dir + "/" + name;
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(path);
    // A format the converter cannot write is left out instead of failing the test.
    if (pm::test::run(argv) != 0) continue;
    if (pm::test::haveProgram("exiftool") && name != "a.gif" && name != "a.bmp" && name != "a.ico")
      pm::test::run({"exiftool", "-q", "-overwrite_original", "-Make=M", "-GPSLatitude=1.5",
                     "-GPSTimeStamp=1:2:3", "-XMP-aux:Lens=L", "-UserComment=c", path});
    seeds.push_back(pm::test::readFile(path));
    if (name == "a.jpg") { // a RAF around the JPEG: header, preview, raw-info directory
      // This reference points into the vector, so it holds only until the push_back of raf below,
      // which may reallocate. raf is complete by then.
      const std::string& jpeg = seeds.back();
      const auto be32 = [](uint32_t v) {
        return std::string{char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
      };
      std::string raf = "FUJIFILMCCD-RAW ";
      // Pads the 16-byte signature so that the four 32-bit fields fill bytes 84 to 99 and the
      // preview starts at 100. With a JPEG of 600 bytes they read 100, 600, 700 and 0.
      raf.resize(84, '\0');
      raf += be32(100) + be32(uint32_t(jpeg.size())) + be32(100 + uint32_t(jpeg.size())) + be32(0);
      raf += jpeg + be32(1) + std::string("\x01\x00\0\x04\0\x10\0\x20", 8);
      seeds.push_back(raf);
    }
  }
  return seeds;
}

void mutateExif(std::string& s, std::mt19937& rng) {
  // On an empty string size() - 1 would wrap to the largest size_t and every position would be out
  // of range. Truncation can empty the string between rounds.
  if (s.empty()) return;
  std::uniform_int_distribution<size_t> pos(0, s.size() - 1);
  switch (rng() % 6) {
  case 0: // flip one bit
    s[pos(rng)] ^= char(1u << (rng() % 8));
    break;
  case 1: { // an interesting byte
    static const char values[] = {0, 1, 0x7F, char(0x80), char(0xFF), 8};
    s[pos(rng)] = values[rng() % 6];
    break;
  }
  case 2: { // a 32-bit value: small offsets, counts and extremes
    const size_t at = pos(rng);
    // 1001 and 16777217 are the entry count and value count that the tests above expect to be
    // refused.
    static const uint32_t values[] = {0, 8, 12, 0x7FFFFFFF, 0xFFFFFFFF, 1001, 16777217, 65535};
    const uint32_t v = rng() % 2 ? values[rng() % 8] : uint32_t(rng() % 512);
    // Writes the low byte first whatever the block's byte order, so in an MM block 8 reads as
    // 134217728. Near the end only the bytes that fit are written.
    for (size_t i = 0; i < 4 && at + i < s.size(); ++i) s[at + i] = char(v >> (8 * i));
    break;
  }
  case 3: // truncate
    // The new length is at most size() - 1, so at least one byte goes and a one-byte string
    // becomes empty.
    s.resize(pos(rng));
    break;
  case 4: { // copy a run of bytes elsewhere
    // The run is cut so that neither its source nor its target passes the end: with 100 bytes,
    // from 10 and to 95, at most 5 are copied. The length of the string does not change.
    const size_t from = pos(rng), to = pos(rng),
                 n = std::min<size_t>(rng() % 16, s.size() - std::max(from, to));
    s.replace(to, n, s, from, n);
    break;
  }
  default: // 16-bit type/count fields
    // 0 to 13 covers the TIFF type codes 1 to 12 and, on either side, one value without a known
    // size.
    s[pos(rng)] = char(rng() % 14);
    break;
  }
}

TEST(ExifMutationTest, MutatedBlocksAndHeadersNeverFault) {
  const std::vector<std::string> seeds = seedFiles();
  ASSERT_FALSE(seeds.empty());
  long mutations = kExifMutations;
  const char* env = std::getenv("PM_DEV_FUZZ_MUTATIONS");
  // A variable that is set but empty counts as not set, so the default number and the time budget
  // apply.
  const bool byHand = env && *env;
  if (byHand) mutations = std::strtol(env, nullptr, 10);
  // The fixed seed makes a failure repeatable with the same seeds and standard library; the way
  // uniform_int_distribution maps its draws differs between libraries.
  std::mt19937 rng(20261217);
  const auto start = std::chrono::steady_clock::now();
  long done = 0;
  for (; done < mutations; ++done) {
    // The clock is read once per 1000 mutations to keep it cheap. A run by hand ignores the budget
    // and does the full number.
    if (!byHand && done % 1000 == 0 && std::chrono::steady_clock::now() - start > kCiTimeBudget) break;
    // Seeds are taken in turn, each time as a fresh copy, so damage does not build up beyond the
    // one to four rounds below.
    std::string s = seeds[size_t(done) % seeds.size()];
    const int rounds = 1 + int(rng() % 4);
    for (int i = 0; i < rounds; ++i) mutateExif(s, rng);
    const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
    ImageMetadataRecord r;
    // The return value is ignored on purpose: the orientation must stay within 1 to 8 even when
    // the block is rejected.
    parseExifBlock(bytes, s.size(), r);
    ASSERT_GE(r.orientation, 1);
    ASSERT_LE(r.orientation, 8);
    if (auto thumb = findExifThumbnail(bytes, s.size())) {
      ASSERT_LE(thumb->offset + thumb->length, s.size());
    }
    ImageMetadataRecord p;
    std::string error;
    // The last argument ranges from -1 to 2; -1 comes up when the first draw gives 0 and the
    // second hits its one chance in eight. Success promises a positive size and a valid
    // orientation, failure a message.
    if (vxlib::imageio::readPropertiesFromData(bytes, s.size(), p, &error,
                                               int32_t(rng() % 3) - (rng() % 8 == 0))) {
      ASSERT_GT(p.pixelWidth, 0);
      ASSERT_GT(p.pixelHeight, 0);
      ASSERT_GE(p.orientation, 1);
      ASSERT_LE(p.orientation, 8);
    } else {
      ASSERT_FALSE(error.empty());
    }
    // RAW kinds take other routes (RAF header, maker TIFF magic, SubIFD sensor images).
    for (const char* path : {"x.raf", "x.nef", "x.cr3"}) {
      // The path serves to pick the route by its extension; the content is the mutated bytes.
      if (vxlib::imageio::readPropertiesOfBytes(path, bytes, s.size(), p, &error, 0)) {
        ASSERT_GT(p.pixelWidth, 0);
      }
    }
    if (auto thumb = vxlib::imageio::embeddedThumbnail(bytes, s.size())) {
      // The thumbnail is a view into the input, not a copy, so both its ends must lie within s,
      // and it must not be used after s changes.
      ASSERT_GE(thumb->data(), s.data());
      ASSERT_LE(thumb->data() + thumb->size(), s.data() + s.size());
    }
    // Takes the damaged bytes as a colour profile. The result does not matter here, only that
    // reading stays in bounds.
    vxlib::imageio::iccProfileDescription(s);
  }
  std::printf("%ld mutations over %zu seeds\n", done, seeds.size());
  // A CI run cut short by the budget must still have managed 1000 mutations, the first point after
  // the start at which the clock is read; a run by hand must finish them all.
  EXPECT_GE(done, byHand ? mutations : 1000);
}

} // namespace
