// SPDX-License-Identifier: GPL-3.0-or-later
// The TIFF/EXIF metadata reader: directory limits and damage, size choice of TIFF and DNG files,
// JPEG frames, RAF previews, dates and extensions, and agreement with exiftool on real files.
#include "raw/image_metadata_reader.h"
#include "tests/support/tiff_builder.h"

#include "foundation/input_file.h"
#include "foundation/json.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cerrno>
#include <cmath>
#include <map>

namespace {

using pm::model::ImageMetadataRecord;
using pm::model::readImageMetadataFromBytes;
namespace tb = pm::test::tiff;

// Passes the pointer and the length, so zero bytes inside the string count as data. An empty
// optional means that the reader turned the bytes down.
std::optional<ImageMetadataRecord> readBytes(const std::string& bytes) {
  return readImageMetadataFromBytes(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
}

// A camera's IFD0 with EXIF and GPS directories, in either byte order.
std::string cameraTiff(bool littleEndian, uint16_t magic = 42) {
  // The index in the vector matters: tb::ref(34665, 1) points the EXIF tag at ifds[1] and
  // tb::ref(34853, 2) points the GPS tag at ifds[2]. Reordering the directories means changing the
  // refs too.
  std::vector<tb::Ifd> ifds(3);
  ifds[0].entries = {tb::num(256, tb::kShort, {640}),
                     tb::num(257, tb::kLong, {480}),
                     tb::num(258, tb::kShort, {16, 16, 16}),
                     tb::text(271, "Acme"),
                     tb::text(272, "Acme X1"),
                     tb::num(274, tb::kShort, {6}),
                     tb::text(306, "2024:02:29 12:00:00"),
                     tb::ref(34665, 1),
                     tb::ref(34853, 2)};
  // Rationals are given as numerator and denominator pairs: {1, 250} is 0.004 s, {-2, 3} is -2/3
  // EV, and the eight numbers of 42034 make four values, 24, 70, 2.8 and 2.8. Tag 40962 (3000)
  // comes without its height partner 40963 and differs from the 640 of IFD0, so a test can tell
  // the two widths apart.
  ifds[1].entries = {tb::num(33434, tb::kRational, {1, 250}),
                     tb::num(33437, tb::kRational, {28, 10}),
                     tb::num(34855, tb::kShort, {100, 200, 400, 800, 1600}),
                     tb::text(36867, "2024:02:29 11:59:59"),
                     tb::num(37380, tb::kSRational, {-2, 3}),
                     tb::num(37385, tb::kShort, {16}),
                     tb::num(37386, tb::kRational, {35, 1}),
                     tb::num(40962, tb::kLong, {3000}),
                     tb::num(42034, tb::kRational, {24, 1, 70, 1, 28, 10, 28, 10}),
                     tb::text(42036, "Acme 24-70mm F2.8")};
  // The latitude is three rationals for degrees, minutes and seconds: 33, 52 and 768/100 = 7.68,
  // so 33 + 52/60 + 7.68/3600 = 33.8688. The altitude 125/10 is 12.5, with its reference byte set
  // to 1.
  ifds[2].entries = {tb::text(1, "S"), tb::num(2, tb::kRational, {33, 1, 52, 1, 768, 100}),
                     tb::num(5, tb::kByte, {1}), tb::num(6, tb::kRational, {125, 10})};
  return tb::Writer(littleEndian).build(ifds, magic);
}

TEST(ImageMetadataReader, TiffBothByteOrdersAndMagicsGiveOneRecord) {
  // Besides the standard 42, two other magic numbers must be accepted. In little-endian order
  // 0x4F52 is the bytes "RO", in big-endian order 0x5352 is "SR". All four headers must lead to
  // the same field values and to the same type identifier.
  for (const auto& [le, magic] :
       std::vector<std::pair<bool, uint16_t>>{{true, 42}, {false, 42}, {true, 0x4F52}, {false, 0x5352}}) {
    SCOPED_TRACE(std::to_string(le) + " " + std::to_string(magic));
    const auto r = readBytes(cameraTiff(le, magic));
    ASSERT_TRUE(r);
    EXPECT_EQ(r->typeIdentifier, "public.tiff");
    EXPECT_EQ(r->readerName, "VXTIFFExifReader");
    EXPECT_EQ(r->imageCount, 1);
    // The size comes from IFD0's own tags, not from the EXIF pixel dimension of 3000.
    EXPECT_EQ(r->pixelWidth, 640);
    EXPECT_EQ(r->pixelHeight, 480);
    EXPECT_EQ(r->depth, 16);
    EXPECT_EQ(r->orientation, 6);
    EXPECT_EQ(r->tiff.make, "Acme");
    EXPECT_EQ(r->tiff.model, "Acme X1");
    EXPECT_DOUBLE_EQ(*r->exif.exposureTime, 0.004);
    EXPECT_DOUBLE_EQ(*r->exif.fNumber, 2.8);
    // The file holds five speeds, and the record keeps the first four: 1600 is dropped.
    EXPECT_EQ(r->exif.isoSpeedRatings, (std::vector<int32_t>{100, 200, 400, 800}));
    EXPECT_DOUBLE_EQ(*r->exif.exposureBiasValue, -2.0 / 3);
    EXPECT_EQ(r->exif.flash, 16);
    EXPECT_EQ(r->exif.pixelXDimension, 3000);
    EXPECT_FALSE(r->exif.pixelYDimension);
    EXPECT_EQ(r->exif.lensSpecification, (std::vector<double>{24, 70, 2.8, 2.8}));
    EXPECT_EQ(r->exif.lensModel, "Acme 24-70mm F2.8");
    EXPECT_EQ(r->gps.latitudeRef, "S");
    // The latitude stays positive although the reference is "S": the hemisphere is reported only
    // through latitudeRef. The small tolerance is there because the sum of the sixtieths is not
    // exact in binary.
    EXPECT_NEAR(*r->gps.latitude, 33 + 52 / 60.0 + 7.68 / 3600, 1e-12);
    EXPECT_EQ(r->gps.altitudeRef, 1);
    // Likewise the altitude keeps its positive value, and the reference 1 is reported beside it.
    EXPECT_DOUBLE_EQ(*r->gps.altitude, 12.5);
  }
}

TEST(ImageMetadataReader, DirectoryLimitsAndDamage) {
  // Builds a directory of n entries for n of 1 or more, since the Make entry goes in before the
  // loop. The case with no entries therefore builds its own empty directory.
  const auto withEntries = [](size_t n) {
    tb::Ifd ifd;
    ifd.entries.push_back(tb::text(271, "Acme"));
    // The filler tags run from 60000 to 60999 and then repeat (i = 1 and i = 1001 both give
    // 60001), so the entry limit is tested on the number of entries, not of distinct tags.
    for (size_t i = 1; i < n; ++i)
      ifd.entries.push_back(tb::num(uint16_t(60000 + i % 1000), tb::kShort, {1}));
    return tb::Writer(true).build({ifd});
  };
  const std::string valid = cameraTiff(true);
  std::string noNextRoom = tb::Writer(true).build(
      {tb::Ifd{{tb::text(271, "Acme"), tb::num(256, tb::kShort, {9}), tb::num(257, tb::kShort, {7})}}});
  // Cutting four bytes removes just the offset of the next directory; the three entries before it
  // stay whole.
  noNextRoom.resize(noNextRoom.size() - 4); // the directory ends the file
  // The cases sit on both sides of each limit. A TIFF header takes 8 bytes, so 7 are too few; with
  // exactly 8 the directory offset points past the end; and an offset of 4 points back into the
  // header itself.
  struct Case {
    const char* name;
    std::string bytes;
    bool reads;
  } cases[] = {
      {"4096 entries", withEntries(4096), true},
      {"4097 entries", withEntries(4097), false},
      {"0 entries", tb::Writer(true).build({tb::Ifd{}}), false},
      {"no room for the next offset", noNextRoom, true},
      {"first directory inside the header", std::string("II*\0\x04\0\0\0", 8) + valid.substr(8), false},
      {"bad magic", std::string("II\x2B\0", 4) + valid.substr(4), false},
      {"7 bytes", valid.substr(0, 7), false},
      {"header only", valid.substr(0, 8), false},
      {"unknown signature", "GIF89a" + valid, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = readBytes(c.bytes);
    // ASSERT leaves the whole test, so after a wrong result the remaining cases do not run.
    ASSERT_EQ(bool(r), c.reads);
    if (r) {
      EXPECT_EQ(r->tiff.make, "Acme");
    }
  }
  // Make alone would not show that the later entries were read, so the width is checked too: 9
  // comes from the second of the three entries.
  const auto last = readBytes(noNextRoom);
  ASSERT_TRUE(last);
  EXPECT_EQ(last->pixelWidth, 9);
}

TEST(ImageMetadataReader, BadValuesLeaveFieldsUnset) {
  tb::Ifd ifd0, exif, gps;
  // Longer than the 4096 characters that the record keeps of a text; the check below expects
  // exactly the first 4096.
  std::string longMake(6000, 'm');
  ifd0.entries = {tb::text(271, longMake), tb::text(272, std::string("X1\0junk", 7)),
                  tb::num(274, tb::kShort, {9}), tb::ref(34665, 1), tb::ref(34853, 2)};
  // An ASCII entry of four real characters that claims 100000. The claimed count must be checked
  // against the file size before any byte is read.
  tb::Entry lying = tb::num(42036, tb::kAscii, {});
  lying.text = "Lens";
  lying.countOverride = 100000; // values beyond the end of the file
  exif.entries = {
      tb::num(33434, tb::kRational, {1, 0}),   // zero denominator
      tb::num(33437, tb::kRational, {28, 10}), // read, then
      tb::num(33437, tb::kAscii, {}),          // cleared by an unreadable twin
      tb::num(37386, tb::kDouble, {50.5}),     tb::num(42034, tb::kRational, {24, 1, 0, 0}), lying};
  // entries[2] is the second 33437 entry, so inserting an entry before it in the list means
  // changing this index. With the text "x" it is a well-formed entry of a type that cannot give an
  // f-number.
  exif.entries[2].text = "x";
  // Only degrees and minutes, with no seconds: 10 + 30/60 = 10.5 must still be read.
  gps.entries = {tb::num(2, tb::kRational, {10, 1, 30, 1})};
  const auto r = readBytes(tb::Writer(false).build({ifd0, exif, gps}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tiff.make, std::string(4096, 'm'));
  EXPECT_EQ(r->tiff.model, "X1");
  // The TIFF group keeps the value as stored, while the record's own orientation falls back to 1,
  // because only 1 to 8 are defined.
  EXPECT_EQ(r->tiff.orientation, 9);
  EXPECT_EQ(r->orientation, 1);
  EXPECT_FALSE(r->exif.exposureTime);
  // A later duplicate decides even when it cannot be read: the 2.8 from the first entry must not
  // survive.
  EXPECT_FALSE(r->exif.fNumber);
  // The focal length is stored as a double instead of a rational, and is accepted.
  EXPECT_DOUBLE_EQ(*r->exif.focalLength, 50.5);
  // The first pair, 24/1, is good and the second, 0/0, is not. The list must then be empty rather
  // than hold a part of the values.
  EXPECT_TRUE(r->exif.lensSpecification.empty());
  EXPECT_EQ(r->exif.lensModel, "");
  EXPECT_DOUBLE_EQ(*r->gps.latitude, 10.5);
  EXPECT_EQ(r->pixelWidth, 0); // no size anywhere: the defaults stay
}

TEST(ImageMetadataReader, SizeCandidatesAndChains) {
  // Equal areas: the earlier directory wins; a larger one in the chain replaces it.
  tb::Ifd a{{tb::num(256, tb::kShort, {100}), tb::num(257, tb::kShort, {50})}, 1};
  // The areas are 100 x 50 = 5000 here and above, and 60 x 100 = 6000 below. The number after the
  // entries is the index of the next directory in the chain, and -1 ends it.
  tb::Ifd b{{tb::num(256, tb::kShort, {50}), tb::num(257, tb::kShort, {100})}, 2};
  tb::Ifd c{{tb::num(256, tb::kShort, {60}), tb::num(257, tb::kShort, {100})}, -1};
  auto r = readBytes(tb::Writer(true).build({a, b}));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->pixelWidth, 100);
  EXPECT_EQ(r->pixelHeight, 50);
  // With the third directory in the chain, 6000 beats 5000 and the width changes from 100 to 60.
  r = readBytes(tb::Writer(true).build({a, b, c}));
  EXPECT_EQ(r->pixelWidth, 60);

  // A chain that loops back on IFD0 ends after the limit instead of running forever.
  tb::Ifd loop{{tb::text(271, "Loop"), tb::num(254, tb::kLong, {1}), tb::num(256, tb::kShort, {10}),
                tb::num(257, tb::kShort, {10})},
               0};
  // Directory 0 names itself as the next one, so only a limit in the reader ends the walk. Tag 254
  // with value 1 marks a reduced-resolution image, which is why its 10 x 10 does not count as a
  // size.
  r = pm::test::withinTime("self-looping chain", [&] { return readBytes(tb::Writer(true).build({loop})); });
  ASSERT_TRUE(r);
  EXPECT_EQ(r->tiff.make, "Loop");
  EXPECT_EQ(r->pixelWidth, 0); // every candidate is a thumbnail

  // An unreadable SubIFD is skipped; the chain after it still counts.
  tb::Ifd withSub{
      {tb::num(256, tb::kShort, {10}), tb::num(257, tb::kShort, {10}), tb::num(330, tb::kLong, {99999, 0})},
      1};
  // The SubIFD offsets before this are 99999, past the end of the file, and 0, inside the header.
  // The 20 x 20 here is larger than the first directory's 10 x 10, so a width of 20 shows that the
  // chain was followed.
  tb::Ifd chained{{tb::num(256, tb::kShort, {20}), tb::num(257, tb::kShort, {20})}, -1};
  r = readBytes(tb::Writer(true).build({withSub, chained}));
  EXPECT_EQ(r->pixelWidth, 20);
}

// A DNG as a raw converter writes it: IFD0 a reduced-resolution thumbnail, the raw in a SubIFD.
std::string writeDng(const std::string& path, bool withCrop) {
  TIFF* t = TIFFOpen(path.c_str(), "w");
  // An empty path tells the caller that the file could not be created.
  if (t == nullptr) return {};
  const uint8_t version[4] = {1, 4, 0, 0};
  // A placeholder: libtiff fills in the real offset when it writes the next directory.
  uint64_t subOffsets[1] = {0};
  // One zeroed buffer serves every thumbnail line. A line needs 256 x 3 = 768 bytes and the buffer
  // has 1200.
  std::vector<uint8_t> row(400 * 3);
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, FILETYPE_REDUCEDIMAGE);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 256);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 171);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 8);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(t, TIFFTAG_MAKE, "Acme");
  TIFFSetField(t, TIFFTAG_MODEL, "Acme R1");
  TIFFSetField(t, TIFFTAG_DNGVERSION, version);
  // Must be set before the first TIFFWriteDirectory. It makes libtiff write the one directory that
  // follows as a SubIFD of this one instead of linking it into the main chain.
  TIFFSetField(t, TIFFTAG_SUBIFD, 1, subOffsets);
  if (withCrop) {
    // Deliberately unlike the raw's 400 x 300, so the test can see which of the two sizes was
    // chosen. The crop is stored in IFD0, not beside the raw.
    const float crop[2] = {3000, 2000};
    TIFFSetField(t, TIFFTAG_DEFAULTCROPSIZE, crop);
  }
  for (uint32_t y = 0; y < 171; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  // Finishes IFD0 and starts an empty directory, so each field the raw needs is set again below.
  TIFFWriteDirectory(t);
  TIFFSetField(t, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 400);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 300);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISBLACK);
  // One line of 400 samples of 16 bits, matching the width, depth and single sample set above.
  std::vector<uint16_t> raw(400);
  for (uint32_t y = 0; y < 300; ++y) TIFFWriteScanline(t, raw.data(), y, 0);
  TIFFWriteDirectory(t);
  TIFFClose(t);
  return path;
}

TEST(ImageMetadataReader, DngTakesTheSubIfdSizeOrItsDefaultCrop) {
  const std::string dir = pm::test::makeTempDir("dng");
  for (bool crop : {false, true}) {
    SCOPED_TRACE(crop ? "crop" : "no crop");
    const std::string path = writeDng(dir + (crop ? "/crop.dng" : "/plain.dng"), crop);
    ASSERT_FALSE(path.empty());
    const auto r = pm::model::readImageMetadata(path);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->typeIdentifier, "com.adobe.raw-image");
    // Without a crop the raw's 400 x 300 wins over the 256 x 171 thumbnail in IFD0; with one, the
    // crop replaces the raw's size.
    EXPECT_EQ(r->pixelWidth, crop ? 3000 : 400);
    EXPECT_EQ(r->pixelHeight, crop ? 2000 : 300);
    EXPECT_EQ(r->depth, 8); // IFD0's samples
    EXPECT_EQ(r->tiff.model, "Acme R1");
    // An extra check of the test file itself, made only when exiftool is installed and runs
    // without error.
    std::string exiftool;
    if (pm::test::haveProgram("exiftool") &&
        pm::test::run({"exiftool", "-s3", "-SubIFD:ImageWidth", path}, &exiftool) == 0) {
      EXPECT_EQ(exiftool, "400\n"); // the file really holds the raw where the test thinks
    }
  }
}

TEST(ImageMetadataReader, JpegFramesAndExif) {
  const std::string exif = cameraTiff(true);
  // An empty colorModel marks the case that has no frame; its 640 x 480 is the size in the Exif
  // block, which must not show up in the record. In the CMYK case the frame's 300 x 200 must win
  // over that same 640 x 480.
  struct Case {
    const char* name;
    std::string bytes;
    int width, height;
    const char* colorModel;
    bool hasExif;
  } cases[] = {
      {"CMYK frame beside EXIF dimensions", tb::jpeg(exif, 300, 200, 4), 300, 200, "CMYK", true},
      {"grey progressive", tb::jpeg("", 17, 9, 1, {}, 0xC2), 17, 9, "Gray", false},
      {"XMP APP1 only", tb::jpeg("", 64, 48, 3, "http://ns.adobe.com/xap/1.0/\0<x/>"), 64, 48, "RGB", false},
      {"EXIF without frame", tb::jpeg(exif, 1, 1, 3).substr(0, tb::jpeg(exif, 1, 1, 3).find("\xFF\xC0")), 640,
       480, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto r = readBytes(c.bytes);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->typeIdentifier, "public.jpeg");
    // The Exif block's own IFD0 size is not chosen (not at top level): without a frame, 0.
    EXPECT_EQ(r->pixelWidth, std::string(c.colorModel).empty() ? 0 : c.width);
    EXPECT_EQ(r->pixelHeight, std::string(c.colorModel).empty() ? 0 : c.height);
    EXPECT_EQ(r->colorModel, c.colorModel);
    EXPECT_EQ(!r->exif.empty(), c.hasExif);
    if (c.hasExif) {
      EXPECT_EQ(r->tiff.make, "Acme");
    }
  }
  // Neither a frame nor a readable Exif block: nothing.
  EXPECT_FALSE(readBytes(std::string("\xFF\xD8\xFF\xDA\x00\x08", 6)));
  // The first two bytes are the JPEG start marker, and what follows is no marker at all.
  EXPECT_FALSE(readBytes(tb::jpeg("", 8, 8, 3).substr(0, 2) + "junkjunk"));
}

TEST(ImageMetadataReader, RafGivesThePreviewsFactsWithoutItsSize) {
  const std::string preview = tb::jpeg(cameraTiff(false), 160, 120, 3);
  const auto r = readBytes(tb::raf("X-T5", preview));
  ASSERT_TRUE(r);
  EXPECT_EQ(r->typeIdentifier, "public.divaza-duz-image");
  // The preview's frame is 160 x 120, but that is not the size of the raw image, so no size is
  // given. Colour model, camera and exposure are still taken from the preview.
  EXPECT_EQ(r->pixelWidth, 0);
  EXPECT_EQ(r->pixelHeight, 0);
  EXPECT_EQ(r->colorModel, "RGB");
  EXPECT_EQ(r->tiff.make, "Acme");
  EXPECT_DOUBLE_EQ(*r->exif.exposureTime, 0.004);

  std::string zeroOffset = tb::raf("X-T5", preview);
  // Bytes 84 to 87 of a RAF header hold the offset of the JPEG preview, and its length follows in
  // bytes 88 to 91. Cutting the file to 91 bytes below therefore loses the last byte of the
  // length.
  zeroOffset.replace(84, 4, std::string(4, '\0'));
  EXPECT_FALSE(readBytes(zeroOffset));
  EXPECT_FALSE(readBytes(tb::raf("X-T5", preview).substr(0, 91)));
  EXPECT_FALSE(readBytes(tb::raf("X-T5", "not a jpeg")));
}

TEST(ImageMetadataReader, FilesFromOutside) {
  const std::string dir = pm::test::makeTempDir("outside");
  EXPECT_FALSE(pm::model::readImageMetadata(dir + "/missing.jpg"));
  pm::test::writeFile(dir + "/empty.tif", "");
  EXPECT_FALSE(pm::model::readImageMetadata(dir + "/empty.tif"));
  // Each odd kind must be turned down, and in time: a reader that waits on such a path fails here
  // as well.
  for (pm::test::OddFile kind : pm::test::kOddFiles) {
    const std::string path = dir + "/odd" + std::to_string(int(kind)) + ".jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, path));
    EXPECT_FALSE(pm::test::withinTime(pm::test::oddFileName(kind),
                                      [&] { return bool(pm::model::readImageMetadata(path)); }));
  }
  // A good file in the same directory shows that reading by path works, so the refusals above come
  // from the files themselves.
  pm::test::writeFile(dir + "/a.tif", cameraTiff(true));
  const auto r = pm::model::readImageMetadata(dir + "/a.tif");
  ASSERT_TRUE(r);
  EXPECT_EQ(r->exif.lensModel, "Acme 24-70mm F2.8");
}

// Read failures from the file layer: every read failing, or the file ending after the header
// (as if it shrank), give nothing rather than a record built from bytes that never arrived.
int failEveryRead(pm::InputFileStep step, const std::string&, size_t*) {
  // Returning 0 lets a step go on as usual, so opening the file still works and only the reads
  // fail.
  return step == pm::InputFileStep::Read ? EIO : 0;
}
int endAfterHeader(pm::InputFileStep step, const std::string&, size_t* length) {
  // The count has to last from one call to the next. It restarts at each open, so a second file
  // begins again with one good read, and each thread keeps its own.
  static thread_local int reads = 0;
  if (step == pm::InputFileStep::Open) reads = 0;
  // The first read passes untouched. From the second on, the length is set to zero and the
  // end-of-file code is returned, as for a file that became shorter after it was opened.
  if (step == pm::InputFileStep::Read && ++reads > 1) *length = 0;
  return step == pm::InputFileStep::Read && reads > 1 ? pm::kInputFileEnd : 0;
}

TEST(ImageMetadataReader, ReadFailuresGiveNothing) {
  const std::string path = pm::test::makeTempDir("faults") + "/a.tif";
  pm::test::writeFile(path, cameraTiff(true));
  // The same file reads well without a hook, so the failures below are due to the hook.
  ASSERT_TRUE(pm::model::readImageMetadata(path));
  for (pm::InputFileFaultHook hook : {&failEveryRead, &endAfterHeader}) {
    pm::setInputFileFaultHook(hook);
    // EXPECT rather than ASSERT: after a failure the test must still reach the next line, or the
    // hook would stay set for later tests.
    EXPECT_FALSE(pm::model::readImageMetadata(path));
    pm::setInputFileFaultHook(nullptr);
  }
}

TEST(ImageMetadataReader, ExifDateTimes) {
  // The times are read without a time zone, as seconds since 1970. A date before that gives a
  // negative number, so -1 is a real result and only an empty optional means failure. A second of
  // 60 runs into the next minute: 12:00:60 equals 12:01:00, or 1483099260.
  struct Case {
    const char* text;
    std::optional<double> seconds;
  } cases[] = {
      {"2024:02:29 23:59:59", 1709251199},
      {" \t2024:02:29 23:59:59\n ", 1709251199},
      {"1970:01:01 00:00:00", 0},
      {"1969:12:31 23:59:59", -1},
      {"2016:12:30 12:00:60", 1483099260},
      {"2016:12:31 23:59:60", std::nullopt}, // the leap second moves the day
      {"2023:02:29 12:00:00", std::nullopt},
      {"2024:13:01 12:00:00", std::nullopt},
      {"2024-02-29 23:59:59", std::nullopt},
      {"2024:02:29T23:59:59", std::nullopt},
      {"2024:02:29 24:00:00", std::nullopt},
      {"0000:01:01 00:00:00", std::nullopt},
      {"2024:02:29 23:59:5", std::nullopt},
      {"2024:02:29 23:59:5x", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    // Comparing the optionals checks presence and value together, and whole seconds are exact in a
    // double.
    EXPECT_EQ(pm::model::parseExifDateTime(c.text), c.seconds);
  }
}

TEST(ImageMetadataReader, ExtensionKinds) {
  using pm::model::ImageFileKind;
  // Letter case does not matter, but the extension must come without its dot, as the ".nef" case
  // below shows.
  EXPECT_EQ(pm::model::fileKindForExtension("NEF"), ImageFileKind::Raw);
  EXPECT_EQ(pm::model::fileKindForExtension("bay"), ImageFileKind::Raw);
  EXPECT_EQ(pm::model::fileKindForExtension("JpEg"), ImageFileKind::RasterImage);
  EXPECT_EQ(pm::model::fileKindForExtension("dicom"), ImageFileKind::RasterImage);
  EXPECT_EQ(pm::model::fileKindForExtension("xmp"), std::nullopt);
  EXPECT_EQ(pm::model::fileKindForExtension(".nef"), std::nullopt);
  const auto raw = pm::model::allRawExtensions();
  // The exact count makes this test fail when a raw extension is added or removed, so change the
  // number along with the list.
  EXPECT_EQ(raw.size(), 32u);
  EXPECT_TRUE(raw.count("cr3") && raw.count("gpr"));
}

// ---- agreement with standard tools on real files ----

std::map<std::string, vxjson::JsonValue> objectOf(const std::string& json, bool array) {
  // Text that does not parse gives an empty map, which the callers of the exiftool test check for
  // before they compare.
  std::map<std::string, vxjson::JsonValue> out;
  vxjson::JsonValue parsed;
  if (!vxjson::parse(json, &parsed)) return out;
  // exiftool's JSON is an array with one object per file, so its first element is taken; pmtool's
  // output is used as the object itself.
  const vxjson::JsonValue& o = array && !parsed.elements.empty() ? parsed.elements[0] : parsed;
  for (const auto& m : o.members) out[m.key] = m.value;
  return out;
}

// Numbers, or texts that read as numbers, compare with a relative tolerance; other texts exactly.
bool sameValue(const vxjson::JsonValue& a, const vxjson::JsonValue& b) {
  const auto number = [](const vxjson::JsonValue& v) -> std::optional<double> {
    if (v.kind == vxjson::JsonValue::Kind::Number) return v.number;
    // Empty text must be ruled out first: strtod would stop at once on the closing zero, and the
    // text would pass for the number 0.
    if (v.kind != vxjson::JsonValue::Kind::String || v.string.empty()) return std::nullopt;
    char* end = nullptr;
    const double d = std::strtod(v.string.c_str(), &end);
    // The whole text must be used up. "24 70 2.8 2.8" stops at the first space and "2024:02:29
    // 23:59:59" at the first colon, so both compare as text.
    if (*end != '\0') return std::nullopt;
    return d;
  };
  const auto x = number(a), y = number(b);
  // The tolerance grows with b but does not go below 1e-6: about 3.4e-5 for 33.8688, and 1e-6 for
  // an exposure of 0.004.
  if (x && y) return std::abs(*x - *y) <= 1e-6 * std::max(1.0, std::abs(*y));
  return a.kind == b.kind && a.string == b.string;
}

TEST(ImageMetadataReader, PmtoolMetaAgreesWithExiftool) {
  if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("convert")) GTEST_SKIP() << "no exiftool";
  const std::string dir = pm::test::makeTempDir("exiftool");
  struct Tagged {
    const char* name;
    const char* byteOrder;
    std::vector<std::string> tags;
  } files[] = {
      {"a.jpg",
       "MM",
       {"-Make=Acme",
        "-Model=Acme X1",
        "-ExposureTime=1/250",
        "-FNumber=5.6",
        "-ISO=400",
        "-DateTimeOriginal=2024:02:29 23:59:59",
        "-CreateDate=2024:02:29 23:59:58",
        "-LensMake=Acme",
        "-LensModel=Acme 24-70mm F2.8",
        "-LensInfo=24 70 2.8 2.8",
        "-FocalLength=35",
        "-GPSLatitude=33.8688",
        "-GPSLatitudeRef=S",
        "-GPSLongitude=151.2093",
        "-GPSLongitudeRef=E",
        "-GPSAltitude=12.5",
        "-GPSAltitudeRef=1",
        "-Orientation#=6",
        "-ShutterSpeedValue=1/250",
        "-ApertureValue=5.6",
        "-EXIF:Flash#=16",
        "-SerialNumber=A123",
        "-ExposureCompensation=-0.7",
        "-FocalLengthIn35mmFormat=52",
        "-Software=Tests 1.0",
        "-Artist=Someone",
        "-Copyright=(c) Someone"}},
      {"b.jpg",
       "II",
       {"-Make=Other", "-Model=Other 2", "-ExposureTime=2.5", "-FNumber=16", "-ISO=64",
        "-DateTimeOriginal=2001:01:01 00:00:00", "-LensModel=Prime 50", "-GPSLatitude=0.5",
        "-GPSLatitudeRef=S", "-GPSLongitude=70.25", "-GPSLongitudeRef=W", "-MaxApertureValue=1.4"}},
  };
  for (const Tagged& f : files) {
    SCOPED_TRACE(f.name);
    const std::string path = dir + "/" + f.name;
    // A plain image to start from; exiftool then writes the tags into it, in the byte order named
    // by the case.
    ASSERT_EQ(pm::test::run({"convert", "-size", "96x64", "xc:#336699", path}), 0);
    std::vector<std::string> argv = {"exiftool", "-q", "-overwrite_original",
                                     std::string("-ExifByteOrder=") + f.byteOrder};
    argv.insert(argv.end(), f.tags.begin(), f.tags.end());
    argv.push_back(path);
    ASSERT_EQ(pm::test::run(argv), 0);
    std::string ours, theirs;
    ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "meta", path, "--json"}, &ours), 0) << ours;
    // -n gives plain numbers instead of formatted text, and -G1 puts the group before each name,
    // as in "IFD0:Make", so the keys match those of pmtool.
    ASSERT_EQ(pm::test::run({"exiftool", "-n", "-j", "-G1", path}, &theirs), 0);
    const auto a = objectOf(ours, false), b = objectOf(theirs, true);
    ASSERT_FALSE(a.empty());
    ASSERT_FALSE(b.empty());
    size_t compared = 0;
    for (const auto& [key, value] : a) {
      // rfind with position 0 tests for a prefix. Keys outside the three groups, such as
      // pixelWidth, are left out of the comparison.
      if (key.rfind("IFD0:", 0) != 0 && key.rfind("ExifIFD:", 0) != 0 && key.rfind("GPS:", 0) != 0) continue;
      SCOPED_TRACE(key);
      // Has to be an ASSERT, because b.at(key) throws when the key is missing.
      ASSERT_TRUE(b.count(key));
      EXPECT_TRUE(sameValue(value, b.at(key)))
          << vxjson::serialize(value) << " vs " << vxjson::serialize(b.at(key));
      ++compared;
    }
    // Everything exiftool shows that the reader reads is there too.
    for (const char* key :
         {"IFD0:Make", "IFD0:Model", "ExifIFD:ExposureTime", "ExifIFD:FNumber", "ExifIFD:ISO",
          "ExifIFD:DateTimeOriginal", "ExifIFD:LensModel", "GPS:GPSLatitudeRef", "GPS:GPSLatitude",
          "GPS:GPSLongitude", "GPS:GPSLongitudeRef"})
      EXPECT_TRUE(a.count(key)) << key;
    // Eleven is the number of keys in the list above; it keeps the loop from passing after
    // comparing next to nothing.
    EXPECT_GE(compared, 11u);
  }
}

TEST(ImageMetadataReader, TiffAndItsBigEndianCopyGiveOneRecord) {
  if (!pm::test::haveProgram("tiffcp") || !pm::test::haveProgram("exiftool") ||
      !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "no tiffcp, exiftool or convert";
  const std::string dir = pm::test::makeTempDir("tiffcp");
  const std::string a = dir + "/a.tif", b = dir + "/b.tif";
  // IFD0 tags that tiffcp copies (it drops Copyright and the EXIF and GPS directories).
  ASSERT_EQ(pm::test::run({"convert", "-size", "120x80", "xc:red", "-depth", "8", "-compress", "none", a}),
            0);
  ASSERT_EQ(pm::test::run({"exiftool", "-q", "-overwrite_original", "-Make=Acme", "-Model=Acme T",
                           "-Software=Tests", "-ModifyDate=2020:05:06 07:08:09", "-Artist=Someone",
                           "-Orientation#=3", a}),
            0);
  // -B makes tiffcp write big-endian. The next two checks make sure that the files really differ
  // in byte order, since otherwise the comparison would show nothing.
  ASSERT_EQ(pm::test::run({"tiffcp", "-B", a, b}), 0);
  ASSERT_EQ(pm::test::readFile(a).substr(0, 2), "II");
  ASSERT_EQ(pm::test::readFile(b).substr(0, 2), "MM");
  std::string ours, copy;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "meta", a, "--json"}, &ours), 0);
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "meta", b, "--json"}, &copy), 0);
  auto x = objectOf(ours, false), y = objectOf(copy, false);
  // The path of the file differs between the two outputs by design, so it is removed before
  // comparing.
  x.erase("SourceFile");
  y.erase("SourceFile");
  // Equal sizes, together with each key of x being found in y, mean that both records have the
  // same keys.
  EXPECT_EQ(x.size(), y.size());
  for (const auto& [key, value] : x) {
    SCOPED_TRACE(key);
    ASSERT_TRUE(y.count(key));
    EXPECT_TRUE(sameValue(value, y.at(key)));
  }
  for (const char* key :
       {"IFD0:Make", "IFD0:Model", "IFD0:Software", "IFD0:ModifyDate", "IFD0:Artist", "IFD0:Orientation"})
    EXPECT_TRUE(x.count(key)) << key;
  EXPECT_EQ(x["pixelWidth"].number, 120);
  EXPECT_EQ(x["orientation"].number, 3);
  EXPECT_EQ(x["typeIdentifier"].string, "public.tiff");
}

TEST(ImageMetadataReader, CmykJpegFromImageMagick) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "no convert";
  const std::string path = pm::test::makeTempDir("cmyk") + "/c.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "40x30", "xc:red", "-colorspace", "CMYK", path}), 0);
  const auto r = pm::model::readImageMetadata(path);
  ASSERT_TRUE(r);
  // The hand-built JPEG cases set their component count directly; here another program writes the
  // CMYK file, and its frame must lead to the same answer.
  EXPECT_EQ(r->colorModel, "CMYK");
  EXPECT_EQ(r->pixelWidth, 40);
  EXPECT_EQ(r->pixelHeight, 30);
}

} // namespace
