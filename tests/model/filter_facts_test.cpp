// SPDX-License-Identifier: GPL-3.0-or-later
#include "model/filter_facts.h"

#include "foundation/path.h"
#include "model/calendar.h"
#include "model/image_metadata_slot.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>
#include <map>
#include <set>

namespace {

using pm::model::BrowserItem;
using pm::model::FilterFactsContext;
using pm::model::ImageEXIFMetadata;
using pm::model::ImageEXIFMetadataCache;
using pm::model::ImageFile;

// Byte escapes keep the expected bucket names independent of the encoding of this source file.
const char* const kDash = "\xE2\x80\x93";

// The default orientation 1 leaves the sides as stored; the tests pass 5, 6 or 8 to have width and
// height change places.
ImageEXIFMetadata sized(int32_t w, int32_t h, int32_t orientation = 1) {
  ImageEXIFMetadata m;
  m.width = w;
  m.height = h;
  m.orientation = orientation;
  return m;
}

// The photo as a scan would list it now.
ImageFile photoOf(const std::string& path) {
  const auto status = pm::path::statusTimes(path);
  // EXPECT rather than ASSERT, since ASSERT can only be used in a function returning void. After a
  // failure the photo gets time 0 and no size, which the cache takes as unknown.
  EXPECT_TRUE(status) << path;
  return ImageFile(path, 1, status ? status->modificationTime.value_or(0) : 0,
                   status ? std::optional<int64_t>(status->size) : std::nullopt, false, nullptr,
                   std::nullopt);
}

bool haveTools() {
  return pm::test::haveProgram("convert") && pm::test::haveProgram("exiftool");
}

// Draws a plain grey picture first and then writes the tags into it in a second step. Returns void
// so that ASSERT can be used; a failed ASSERT leaves this helper, not the calling test.
void makeJpeg(const std::string& path, const std::string& size, const std::vector<std::string>& tags = {}) {
  std::string out;
  ASSERT_EQ(pm::test::run({"convert", "-size", size, "xc:#808080", "-quality", "20", path}, &out), 0) << out;
  if (tags.empty()) return;
  // Without -overwrite_original exiftool would leave a backup copy beside the photo.
  std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
  argv.insert(argv.end(), tags.begin(), tags.end());
  argv.push_back(path);
  ASSERT_EQ(pm::test::run(argv, &out), 0) << out;
}

TEST(FilterFacts, RotatedPhotoIsPortrait) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("facts");
  const std::string rotated = dir + "/rotated.jpg";
  const std::string upright = dir + "/upright.JPG";
  // The # makes exiftool take 6 as the raw tag value instead of a printed name.
  makeJpeg(rotated, "6000x4000", {"-Orientation#=6"});
  makeJpeg(upright, "6000x4000");

  const std::optional<ImageEXIFMetadata> m = pm::model::readImageEXIFMetadata(rotated);
  ASSERT_TRUE(m);
  // Width and height are reported as stored. The turn stays in the orientation field and is
  // applied when labels are made, so 6000 x 4000 with orientation 6 becomes a 2:3 portrait.
  EXPECT_EQ(m->width, 6000);
  EXPECT_EQ(m->height, 4000);
  EXPECT_EQ(m->orientation, 6);
  EXPECT_EQ(m->fileType, "JPG");
  EXPECT_EQ(m->fileSize, static_cast<int64_t>(pm::test::readFile(rotated).size()));
  EXPECT_TRUE(m->dateModified);

  ImageEXIFMetadataCache cache;
  struct Case {
    std::string path;
    std::optional<int> sidecar;
  };
  // Two ways to the same facts: the first photo carries orientation 6 itself, the second is
  // upright and gets 6 from the sidecar callback, which has to win over the file's own value.
  for (const Case& c : {Case{rotated, std::nullopt}, Case{upright, 6}}) {
    FilterFactsContext context;
    context.cache = &cache;
    // Captures the case by reference, which holds because the context does not outlive this turn
    // of the loop.
    if (c.sidecar) context.sidecarOrientation = [&c](const std::string&) { return c.sidecar; };
    const pm::model::FilterFacts facts =
        pm::model::makeFilterFacts(BrowserItem(photoOf(c.path)), false, context);
    EXPECT_EQ(facts.orientation, "Portrait") << c.path;
    EXPECT_EQ(facts.aspectRatio, "2:3") << c.path;
    // 6000 * 4000 = 24000000, exactly the lower bound of the 24 to 50 MP bucket, so the bound
    // belongs to the upper bucket.
    EXPECT_EQ(facts.pixelCount, 24000000) << c.path;
    EXPECT_EQ(pm::model::resolutionBucket(*facts.pixelCount), std::string("24 ") + kDash + " 50 MP");
    EXPECT_EQ(facts.kind, "JPEG image");
    EXPECT_EQ(facts.colorProfile, "sRGB") << "a file naming no profile";
    EXPECT_TRUE(facts.fileSize);
  }
  // Looked up only, an uncached photo has no metadata facts.
  ImageEXIFMetadataCache empty;
  FilterFactsContext context;
  context.cache = &empty;
  // The true argument restricts the call to records already cached. The cache is still empty
  // afterwards, which shows that nothing was read on the side.
  const auto facts = pm::model::makeFilterFacts(BrowserItem(photoOf(rotated)), true, context);
  EXPECT_FALSE(facts.orientation);
  EXPECT_EQ(empty.size(), 0u);
  EXPECT_TRUE(pm::model::makeFilterFacts(BrowserItem(dir), false, context).isFolder);
}

// The dates are tried as DateTimeOriginal, CreateDate, ModifyDate. Each tag gets a different year,
// so the year alone tells which one was taken.
TEST(FilterFacts, CaptureDateSourcesInOrder) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert or exiftool is missing";
  const std::string dir = pm::test::makeTempDir("capture");
  struct Case {
    std::vector<std::string> tags;
    int year; // 0: no capture date
  };
  // The cases drop the preferred tag step by step. A date that does not parse counts as absent, so
  // the next source is tried, and a file with just a camera make has no capture date.
  const std::vector<Case> cases = {
      {{"-DateTimeOriginal=2021:05:06 07:08:09", "-CreateDate=2022:01:01 00:00:00",
        "-ModifyDate=2023:01:01 00:00:00"},
       2021},
      {{"-CreateDate=2022:01:01 00:00:00", "-ModifyDate=2023:01:01 00:00:00"}, 2022},
      {{"-ModifyDate=2023:02:03 04:05:06"}, 2023},
      {{"-DateTimeOriginal=2021:13:06 07:08:09", "-ModifyDate=2023:01:01 00:00:00"},
       2023}, // month 13 is skipped
      {{"-Make=Nobody"}, 0},
  };
  for (size_t i = 0; i < cases.size(); ++i) {
    // The names follow the case index; d0.jpg is read once more after the loop.
    const std::string path = dir + "/d" + std::to_string(i) + ".jpg";
    makeJpeg(path, "16x12", cases[i].tags);
    const auto m = pm::model::readImageEXIFMetadata(path);
    ASSERT_TRUE(m) << i;
    if (cases[i].year == 0) {
      EXPECT_FALSE(m->captureDate) << i;
    } else {
      // ASSERT, because the next line dereferences the date.
      ASSERT_TRUE(m->captureDate) << i;
      EXPECT_EQ(pm::model::yearOf(*m->captureDate), cases[i].year) << i;
    }
  }
  // The first case to the second: local wall time of the camera.
  const auto first = pm::model::readImageEXIFMetadata(dir + "/d0.jpg");
  // Months count from 0, so 4 is May, matching the tag 2021:05:06. The time of day 07:08:09 adds
  // 25200 + 480 + 9 = 25689 seconds to that midnight.
  EXPECT_EQ(*first->captureDate, pm::model::timeFromCalendar(2021, 4, 6, true) + 7 * 3600 + 8 * 60 + 9);
}

TEST(FilterFacts, NoMetadataForUnreadableFiles) {
  const std::string dir = pm::test::makeTempDir("unreadable");
  // The name says JPEG but the content does not; the extension alone must not yield a record.
  ASSERT_TRUE(pm::test::writeFile(dir + "/notes.jpg", "not a picture at all"));
  EXPECT_FALSE(pm::model::readImageEXIFMetadata(dir + "/notes.jpg"));
  EXPECT_FALSE(pm::model::readImageEXIFMetadata(dir + "/missing.jpg"));
  // Opening a pipe that has no writer for reading normally blocks, so the read runs under a time
  // limit and must give up instead of hanging.
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/pipe.jpg"));
  EXPECT_FALSE(
      pm::test::withinTime("fifo", [&] { return pm::model::readImageEXIFMetadata(dir + "/pipe.jpg"); }));
}

// Two files cover the two roles of the slot: for the PNG it only fills fields the properties
// reader left empty, for the fake CR3 it is the sole source of the record.
TEST(FilterFacts, SlotFillsGapsOfThePropertiesReader) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string dir = pm::test::makeTempDir("slot");
  const std::string png = dir + "/plain.png";
  ASSERT_EQ(pm::test::run({"convert", "-size", "30x20", "xc:red", png}), 0);
  ASSERT_TRUE(pm::test::writeFile(dir + "/fake.cr3", "no properties reader knows this"));
  std::vector<std::string> asked;
  pm::model::ImageMetadataSlot slot;
  slot.readImageMetadata = [&asked](const std::string& path) {
    // Notes the calls, so the end of the test can check one request per file.
    asked.push_back(path);
    pm::model::ImageMetadataRecord r;
    // Differs from the 30 x 20 of the PNG, so the width shows which source was used.
    r.pixelWidth = 400;
    r.pixelHeight = 300;
    r.tiff.make = "Maker";
    r.tiff.orientation = 8;
    r.orientation = 8;
    r.colorModel = "CMYK";
    r.exif.dateTimeOriginal = "slot date";
    r.exif.exposureTime = 2.5;
    // Two values on purpose: the merged record reports the first one, 400.
    r.exif.isoSpeedRatings = {400, 800};
    r.exif.lensModel = "Lens 1";
    return std::optional<pm::model::ImageMetadataRecord>(r);
  };
  // Understands a single made-up text, so a capture date of 1234 can only have come through this
  // parser.
  slot.parseExifDateTime = [](std::string_view text) -> std::optional<double> {
    return text == "slot date" ? std::optional<double>(1234) : std::nullopt;
  };
  // The slot stays installed for later callers until it is replaced, and its reader refers to the
  // local list asked.
  pm::model::setImageMetadataSlot(slot);
  const auto merged = pm::model::readImageEXIFMetadata(png);
  const auto alone = pm::model::readImageEXIFMetadata(dir + "/fake.cr3");
  // Taken out before the assertions: a failing ASSERT_TRUE would otherwise leave the test with a
  // slot that refers to a dead local.
  pm::model::setImageMetadataSlot({});

  ASSERT_TRUE(merged);
  EXPECT_EQ(merged->width, 30) << "the properties reader's size stands";
  EXPECT_EQ(merged->orientation, 8) << "the file had no orientation of its own";
  EXPECT_EQ(merged->colorSpace, "RGB") << "colour facts never come from the slot";
  EXPECT_EQ(merged->cameraMake, "Maker");
  EXPECT_EQ(merged->captureDate, 1234.0);
  EXPECT_EQ(merged->shutterSpeed, "2.5s");
  EXPECT_EQ(merged->iso, 400);
  EXPECT_EQ(merged->lens, "Lens 1");
  ASSERT_TRUE(alone);
  EXPECT_EQ(alone->width, 400);
  EXPECT_EQ(alone->colorSpace, "CMYK");
  // The file holds plain text and the slot record sets no type, so this follows the file name, in
  // upper case.
  EXPECT_EQ(alone->fileType, "CR3");
  EXPECT_EQ(asked.size(), 2u);
}

TEST(FilterFacts, LabelsAndBuckets) {
  struct Aspect {
    int32_t w, h;
    int orientation;
    const char* label;
  };
  // A ratio close to a named one takes that name, and the order of the names matters: 2.35 is near
  // enough to 21:9 (2.333) to get that label, and 2.39 gets 2.35:1 although 2.39:1 exists. With no
  // name near, the quotient is printed: 1234 / 567 = 2.176 gives 2.18:1. Orientation 8 swaps the
  // sides first, so 6000 x 4000 is 2:3.
  const Aspect aspects[] = {
      {4032, 3024, 1, "4:3"},   {1920, 1080, 1, "16:9"}, {3000, 2000, 1, "3:2"}, {1000, 1000, 1, "1:1"},
      {1234, 567, 1, "2.18:1"}, {163, 100, 1, "16:10"},  {235, 100, 1, "21:9"},  {239, 100, 1, "2.35:1"},
      {242, 100, 1, "2.39:1"},  {4000, 6000, 1, "2:3"},  {6000, 4000, 8, "2:3"}, {0, 100, 1, "Invalid"},
      {1001, 1000, 1, "1:1"},   {300, 100, 1, "3:1"},    {700, 100, 1, "7:1"},   {1000, 999, 1, "1:1"},
  };
  for (const Aspect& a : aspects)
    EXPECT_EQ(pm::model::aspectRatioLabel(sized(a.w, a.h, a.orientation)), a.label) << a.w << "x" << a.h;
  EXPECT_EQ(pm::model::orientationLabel(sized(1000, 1000)), "Square");
  // A side of 0 gives no orientation; the aspect ratio calls such a size "Invalid" instead.
  EXPECT_EQ(pm::model::orientationLabel(sized(10, 0)), "Unknown");
  // The second argument replaces the record's orientation. 5 swaps the sides, so the wide picture
  // becomes a portrait.
  EXPECT_EQ(pm::model::orientationLabel(sized(6000, 4000), 5), "Portrait");
  // The record's own 6 would turn this picture to landscape; the override 1 leaves the sides as
  // stored.
  EXPECT_EQ(pm::model::orientationLabel(sized(4000, 6000, 6), 1), "Portrait") << "the override wins";

  ImageEXIFMetadata colour;
  EXPECT_EQ(pm::model::colorModeLabel(colour), "No Color Mode");
  for (const auto& [space, label] : std::vector<std::pair<std::string, std::string>>{{"sRGB IEC61966", "RGB"},
                                                                                     {"CMYK", "CMYK"},
                                                                                     {"Grey", "Grayscale"},
                                                                                     {"Gray", "Grayscale"},
                                                                                     {"Lab", "Lab"},
                                                                                     {"rgb", "No Color Mode"},
                                                                                     {"", "No Color Mode"}}) {
    // The case of the letters counts: "sRGB IEC61966" contains RGB and matches, "rgb" does not. An
    // empty name is treated like a missing one.
    colour.colorSpace = space;
    EXPECT_EQ(pm::model::colorModeLabel(colour), label) << space;
  }

  const std::string d = std::string(" ") + kDash + " ";
  // Sizes use 1024-based units and a lower bound belongs to its bucket. 100 * 1024 = 102400 opens
  // the second bucket, one byte less stays in the first; 50 * 1048576 = 52428800 is already "> 50
  // MB".
  const std::pair<int64_t, std::string> sizes[] = {{0, "< 100 KB"},
                                                   {102399, "< 100 KB"},
                                                   {102400, "100 KB" + d + "1 MB"},
                                                   {1048575, "100 KB" + d + "1 MB"},
                                                   {1048576, "1" + d + "5 MB"},
                                                   {20971519, "5" + d + "20 MB"},
                                                   {52428799, "20" + d + "50 MB"},
                                                   {52428800, "> 50 MB"}};
  for (const auto& [bytes, name] : sizes) EXPECT_EQ(pm::model::fileSizeBucket(bytes), name) << bytes;
  // Megapixels are decimal, unlike the file sizes: 1000000 pixels open the second bucket. Here too
  // the lower bound is included, so 50000000 is "> 50 MP".
  const std::pair<int64_t, std::string> pixels[] = {{999999, "< 1 MP"},
                                                    {1000000, "1" + d + "4 MP"},
                                                    {11999999, "4" + d + "12 MP"},
                                                    {24000000, "24" + d + "50 MP"},
                                                    {50000000, "> 50 MP"}};
  for (const auto& [count, name] : pixels) EXPECT_EQ(pm::model::resolutionBucket(count), name) << count;
  EXPECT_EQ(pm::model::fileSizeBuckets().size(), 6u);
  EXPECT_EQ(pm::model::resolutionBuckets().front(), "< 1 MP");
}

// Sets TZ for one test.
class ScopedZone {
public:
  explicit ScopedZone(const char* zone) {
    // The zone belongs to the whole process, so nothing that needs another zone may run while this
    // object lives.
    setenv("TZ", zone, 1);
    // Makes the C library take up the changed variable before the next conversion to local time.
    tzset();
  }
  ~ScopedZone() {
    // Leaves the process in UTC, whatever zone was set before the object was made.
    setenv("TZ", "UTC", 1);
    tzset();
  }
};

TEST(FilterFacts, DateBucketsOnADaylightSavingDay) {
  ScopedZone rome("Europe/Rome");
  // 31 March 2024 has 23 hours in Rome: midnight is 23:00 UTC the day before, the next midnight 22:00 UTC.
  const double todayStart = 1711839600;
  // Ten hours after midnight the clock shows 11:00, because the hour from 2:00 to 3:00 was
  // skipped.
  const double now = todayStart + 10 * 3600;
  const pm::model::DateBuckets b = pm::model::dateBucketsAt(now);
  EXPECT_EQ(b.todayStart, todayStart);
  // 1711922400 - 1711839600 = 82800 seconds, or 23 hours. Adding a fixed 86400 would land an hour
  // past midnight, so the boundary has to come from the calendar.
  EXPECT_EQ(b.tomorrowStart, 1711922400);
  EXPECT_EQ(b.yesterdayStart, todayStart - 86400);
  EXPECT_EQ(b.monthStart, 1709247600); // 1 March 00:00 CET
  EXPECT_EQ(b.yearStart, 1704063600);  // 1 January 00:00 CET

  using Names = std::vector<std::string>;
  struct Case {
    const char* what;
    double t;
    Names names;
  };
  // The names overlap, and a date gets each one that fits. The seven days include today, so they
  // start at the midnight six days back. Days after today are left out of the day and month names:
  // 1 April is just "This Year". Years other than this and the last one are named by their number,
  // whether past or future.
  const Case cases[] = {
      {"now", now, {"Today", "Last 7 Days", "This Month", "This Year"}},
      {"last second of yesterday", todayStart - 1, {"Yesterday", "Last 7 Days", "This Month", "This Year"}},
      {"midnight six days ago", b.last7Start, {"Last 7 Days", "This Month", "This Year"}},
      {"ten days ago", todayStart - 10 * 86400, {"This Month", "This Year"}},
      {"last month", 1708000000, {"Last Month", "This Year"}},
      {"tomorrow (next month)", b.tomorrowStart + 3600, {"This Year"}},
      {"last year", 1690000000, {"Last Year"}},
      {"two years back", 1660000000, {"2022"}},
      {"next year", 1740000000, {"2025"}},
  };
  for (const Case& c : cases) EXPECT_EQ(b.bucketsFor(c.t), c.names) << c.what;
  // One matching name in the set is enough.
  EXPECT_TRUE(b.contains(now, std::set<std::string>{"This Year"}));
  // The date lies in 2022, so its single name is "2022", which is not in the set.
  EXPECT_FALSE(b.contains(1660000000, std::set<std::string>{"Last Year", "This Year"}));
  // A later call within the same day keeps the boundaries; the next day computes new ones.
  EXPECT_EQ(pm::model::dateBucketsAt(now + 3600).todayStart, todayStart);
  // The boundary itself belongs to the new day; an answer kept from the calls above must not be
  // reused for it.
  EXPECT_EQ(pm::model::dateBucketsAt(b.tomorrowStart).todayStart, b.tomorrowStart);
}

TEST(FilterFacts, DateBucketOrder) {
  // Fixed names have ranks of their own below 100. Text that is a whole number fitting 32 bits,
  // with or without a sign, ranks 100 as a year; the rest ranks 101. So 2147483647 is still a year
  // and 2147483648, one too large, is not. The case of the letters counts, hence "today" is
  // unknown.
  const std::pair<const char*, int> cases[] = {
      {"Today", 0},        {"Last Year", 6}, {"2023", 100}, {"+12", 100}, {"-5", 100}, {"2147483647", 100},
      {"2147483648", 101}, {"today", 101},   {"", 101},     {"-", 101},   {"20x", 101}};
  for (const auto& [name, order] : cases) EXPECT_EQ(pm::model::dateBucketOrder(name), order) << name;
}

TEST(ImageEXIFMetadataCacheTest, CapacityAndFailedReads) {
  std::atomic<int> reads{0};
  // The smallest capacity the memory rule gives, so the test is the same on every machine.
  ImageEXIFMetadataCache cache(
      [&reads](const std::string& path) -> std::optional<ImageEXIFMetadata> {
        ++reads;
        // Paths containing "bad" stand for files that cannot be read.
        if (path.find("bad") != std::string::npos) return std::nullopt;
        return sized(1, 1);
      },
      ImageEXIFMetadataCache::kMinCapacity);
  EXPECT_GE(ImageEXIFMetadataCache::capacity(), ImageEXIFMetadataCache::kMinCapacity);
  EXPECT_LE(ImageEXIFMetadataCache::capacity(), ImageEXIFMetadataCache::kMaxCapacity);
  // Fills the cache exactly to its capacity; nothing is dropped yet.
  for (int i = 0; i < 20000; ++i) ASSERT_TRUE(cache.getOrLoad("/c/" + std::to_string(i) + ".jpg"));
  EXPECT_EQ(cache.size(), 20000u);
  // A hit in a full cache needs no room, so it must not trigger the clearing.
  EXPECT_TRUE(cache.getOrLoad("/c/5.jpg")) << "a hit";
  EXPECT_EQ(reads.load(), 20000);
  // The record that no longer fits empties the whole cache and is then stored alone; there is no
  // dropping of single old entries. That is why the size falls from 20000 to 1 and photo 5 is
  // gone.
  EXPECT_TRUE(cache.getOrLoad("/c/one-more.jpg"));
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_TRUE(cache.lookup("/c/one-more.jpg"));
  EXPECT_FALSE(cache.lookup("/c/5.jpg"));

  // Counts from zero again, so the checks below see just the reads of the bad photo.
  reads = 0;
  const BrowserItem bad(ImageFile("/c/bad.jpg", 1, 0, std::nullopt, false, nullptr, std::nullopt));
  FilterFactsContext context;
  context.cache = &cache;
  pm::model::makeFilterFacts(bad, false, context);
  pm::model::makeFilterFacts(bad, false, context);
  EXPECT_EQ(reads.load(), 2) << "a failure is not remembered";
  // With true the cache is only looked into, so even a photo without a record causes no read.
  pm::model::makeFilterFacts(bad, true, context);
  EXPECT_EQ(reads.load(), 2) << "a lookup never reads";
}

TEST(ImageEXIFMetadataCacheTest, RewrittenPhotoIsReadAgainByPhoto) {
  if (!haveTools()) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string dir = pm::test::makeTempDir("rewrite");
  const std::string path = dir + "/photo.jpg";
  makeJpeg(path, "40x30");
  // Sets a fixed time. The rewrite below gets a time one second later, so the two versions differ
  // in time however fast the test runs.
  ASSERT_EQ(pm::test::run({"touch", "-d", "2024-01-02 03:04:05", path}), 0);
  ImageEXIFMetadataCache cache;
  // A snapshot of size and time; it keeps describing the old file after the rewrite.
  const ImageFile before = photoOf(path);
  const auto first = cache.getOrLoad(before);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->width, 40);
  EXPECT_EQ(cache.getOrLoad(before), first) << "unchanged: the cached record";

  makeJpeg(path, "80x20");
  ASSERT_EQ(pm::test::run({"touch", "-d", "2024-01-02 03:04:06", path}), 0);
  const ImageFile after = photoOf(path);
  // A bare path brings no size or time to compare with, so the old record is still returned.
  EXPECT_EQ(cache.lookup(path), first) << "the by-path form does not check";
  EXPECT_FALSE(cache.lookup(after)) << "a stale record counts as missing";
  // The mismatch makes this a fresh read, and its record takes the place of the old one under the
  // same path.
  const auto second = cache.getOrLoad(after);
  ASSERT_TRUE(second);
  EXPECT_EQ(second->width, 80);
  EXPECT_EQ(cache.lookup(path), second) << "replaced";
  // The check works both ways: the new record does not fit the old snapshot either.
  EXPECT_FALSE(cache.lookup(before));

  // Facts a scan did not know (no size, no time) are not compared.
  ImageFile unknown = after;
  // Without a size and with time 0 nothing is left to compare, so the record is accepted.
  unknown.fileSize.reset();
  unknown.modificationTime = 0;
  EXPECT_EQ(cache.lookup(unknown), second);
  ImageEXIFMetadata sizeOnly = *second;
  // A fact missing on the record's side is skipped as well, which leaves the size to decide; one
  // byte more is then a mismatch.
  sizeOnly.dateModified.reset();
  EXPECT_TRUE(pm::model::metadataMatchesPhoto(sizeOnly, after));
  sizeOnly.fileSize += 1;
  EXPECT_FALSE(pm::model::metadataMatchesPhoto(sizeOnly, after));
  ImageEXIFMetadata nearTime = *second;
  // Times are compared with a small tolerance: half a millisecond apart is the same version, two
  // milliseconds apart is not.
  nearTime.dateModified = after.modificationTime + 0.0005;
  EXPECT_TRUE(pm::model::metadataMatchesPhoto(nearTime, after));
  nearTime.dateModified = after.modificationTime + 0.002;
  EXPECT_FALSE(pm::model::metadataMatchesPhoto(nearTime, after));
}

// The batched look-up over a list longer than one run of it answers what a look-up of each photo
// answers, across the capacity clears, records read again in place of stale ones, photos never
// read, gaps in the list, long paths and clear().
TEST(ImageEXIFMetadataCacheTest, LookupEachAgreesWithLookupOfEachPhoto) {
  std::map<std::string, int64_t> sizes; // what a read of each path gives now
  ImageEXIFMetadataCache cache(
      [&sizes](const std::string& path) -> std::optional<ImageEXIFMetadata> {
        ImageEXIFMetadata m = sized(3, 2);
        // Reads give size 100 unless the test has entered another size for the path.
        m.fileSize = sizes.count(path) ? sizes[path] : 100;
        return m;
      },
      5000);
  const auto pathOf = [](int i) {
    // Every seventh path gets a directory name of 80 characters, which mixes long paths with short
    // ones.
    return "/each/" + std::string(i % 7 == 0 ? 80 : 1, 'd') + "/" + std::to_string(i) + ".jpg";
  };
  for (int i = 0; i < 12000; ++i) cache.getOrLoad(pathOf(i)); // cleared twice: 10000-11999 stay
  std::vector<ImageFile> photos;
  for (int i = 0; i < 20000; ++i) {
    // The cached records say 100, so a photo listed with 200 finds a stale record and counts as
    // missing.
    const int64_t size = i % 5 == 0 ? 200 : 100; // a fifth have changed since their read
    photos.emplace_back(pathOf(i), 1, 0, size, false, nullptr, std::nullopt);
  }
  for (int i = 10000; i < 11000; i += 10) { // read again: the new record replaces the stale one
    // Multiples of 10 are multiples of 5 too, so these 100 photos are listed with 200. The read
    // now gives 200 as well, and the new record matches. The count of records stays the same, so
    // no further clearing happens.
    sizes[pathOf(i)] = 200;
    ASSERT_TRUE(cache.getOrLoad(photos[size_t(i)]));
  }
  // Collects the answers by position in the list. The callback runs for hits, so gaps and missing
  // photos stay null. The addresses point at records the cache holds, so they are good until it
  // drops them.
  const auto lookedUp = [&cache](const std::vector<const ImageFile*>& list) {
    std::vector<const ImageEXIFMetadata*> out(list.size(), nullptr);
    cache.lookupEach(list, [&out](size_t i, const ImageEXIFMetadata& m) { out[i] = &m; });
    return out;
  };
  std::vector<const ImageFile*> list;
  // One entry in eleven is null. A gap must be skipped without shifting the positions of the
  // entries after it.
  for (size_t i = 0; i < photos.size(); ++i) list.push_back(i % 11 == 3 ? nullptr : &photos[i]);
  std::vector<const ImageEXIFMetadata*> expected(list.size(), nullptr);
  // Guards against both look-ups agreeing on nothing. Of the 2000 remaining records 1600 are not
  // stale and 146 of those fall on gaps, leaving 1454; of the 100 read again 9 fall on gaps,
  // leaving 91.
  size_t hits = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i]) {
      expected[i] = cache.lookup(*list[i]).get();
      hits += expected[i] ? 1 : 0;
    }
  // The last 2000 read, less the stale fifth, plus the 100 read again, less the gaps among them.
  EXPECT_EQ(hits, 1454u + 91u);
  EXPECT_EQ(lookedUp(list), expected);

  cache.clear();
  EXPECT_EQ(lookedUp(list), std::vector<const ImageEXIFMetadata*>(list.size(), nullptr));
  // Index 1 is neither a gap nor one of the changed photos, so it must be the single hit after
  // clearing.
  const auto again = cache.getOrLoad(photos[1]);
  ASSERT_TRUE(again);
  const std::vector<const ImageEXIFMetadata*> one = lookedUp(list);
  // Same address, so the batch hands out the cached record itself and not a copy.
  EXPECT_EQ(one[1], again.get());
  EXPECT_EQ(std::count(one.begin(), one.end(), nullptr), std::ptrdiff_t(list.size() - 1));
}

} // namespace
