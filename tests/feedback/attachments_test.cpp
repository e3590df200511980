// SPDX-License-Identifier: GPL-3.0-or-later
// Feedback attachments: byte texts, media tables, loading, PNG conversion, packing, list checks.
#include "foundation/input_file.h"
#include "tests/support/test_support.h"
#include "win/feedback/attachments.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <random>
#include <string>

namespace {

using pm::feedback::Attachment;

// The filler is no real picture or video. It serves where the size, the name or the MIME type
// decides the result.
std::string sized(size_t n, char fill = 'x') {
  return std::string(n, fill);
}

// The fixed seed gives the same bytes on every run, and deflate finds nothing in them to shorten,
// so the packed size stays close to n.
std::string noise(size_t n, unsigned seed = 7) {
  std::mt19937 random(seed);
  std::string bytes(n, '\0');
  for (char& c : bytes) c = char(random());
  return bytes;
}

// Width and height from a PNG's header.
std::pair<int, int> pngSize(const std::string& png) {
  // PNG stores numbers with the highest byte first: 00 00 03 20 is 3 × 256 + 32 = 800. Each byte
  // passes through uint8_t because a signed char from 0x80 up would turn negative and spoil the
  // sum.
  auto be = [&](size_t at) {
    return int(uint8_t(png[at])) << 24 | int(uint8_t(png[at + 1])) << 16 | int(uint8_t(png[at + 2])) << 8 |
           int(uint8_t(png[at + 3]));
  };
  // The signature takes 8 bytes, the chunk's length and type 8 more, then width and height 4 each,
  // 24 in all. Anything shorter or without the letters PNG gives 0 × 0 before a byte is read out
  // of range.
  if (png.size() < 24 || png.compare(1, 3, "PNG") != 0) return {0, 0};
  return {be(16), be(20)};
}

// Units are decimal, and the unit is chosen before rounding: 999999 is still below a megabyte and
// becomes "1000 KB". Megabytes drop a zero decimal, so 20971520 (20.97 MB) reads "21 MB", while
// gigabytes keep two decimals.
TEST(FeedbackAttachments, SizeTexts) {
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},          {999, "999 bytes"},     {1000, "1 KB"},          {999999, "1000 KB"},
      {1000000, "1 MB"},       {5242880, "5.2 MB"},    {8388608, "8.4 MB"},     {20971520, "21 MB"},
      {104857600, "104.9 MB"}, {999999999, "1000 MB"}, {1000000000, "1.00 GB"}, {9500000, "9.5 MB"},
  };
  for (const auto& [n, text] : cases) EXPECT_EQ(text, pm::feedback::sizeText(n)) << n;
}

TEST(FeedbackAttachments, MediaTypesAndNames) {
  const struct {
    const char* ext;
    // An empty text means that the table has no type for the extension. A row has a picture type,
    // a video type or the convertible mark, or none of them as with pdf.
    const char* image;
    const char* video;
    bool convertible;
  } cases[] = {
      {"png", "image/png", "", false},
      {"jpg", "image/jpeg", "", false},
      {"jpeg", "image/jpeg", "", false},
      {"gif", "image/gif", "", false},
      {"webp", "image/webp", "", false},
      {"svg", "image/svg+xml", "", false},
      {"mp4", "", "video/mp4", false},
      {"m4v", "", "video/mp4", false},
      {"mov", "", "video/quicktime", false},
      {"webm", "", "video/webm", false},
      {"mkv", "", "video/x-matroska", false},
      {"avi", "", "video/x-msvideo", false},
      {"wmv", "", "video/x-ms-wmv", false},
      {"mpg", "", "video/mpeg", false},
      {"mpeg", "", "video/mpeg", false},
      {"3gp", "", "video/3gpp", false},
      {"ogv", "", "video/ogg", false},
      {"flv", "", "video/x-flv", false},
      {"tiff", "", "", true},
      {"tif", "", "", true},
      {"heic", "", "", true},
      {"heif", "", "", true},
      {"bmp", "", "", true},
      {"ico", "", "", true},
      {"jp2", "", "", true},
      {"jpe", "", "", true},
      {"pict", "", "", true},
      {"pdf", "", "", false},
      {"PNG", "", "", false}, // the tables take lower case
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.image, pm::feedback::imageMimeForExtension(c.ext)) << c.ext;
    EXPECT_EQ(c.video, pm::feedback::videoMimeForExtension(c.ext)) << c.ext;
    EXPECT_EQ(c.convertible, pm::feedback::isConvertibleImageExtension(c.ext)) << c.ext;
  }
  // Unlike the extension tables, this check ignores case. It compares the whole type: the bare
  // prefix "video/" and a trailing space are both refused.
  for (const char* mime : {"image/png", "IMAGE/JPEG", "image/svg+xml", "video/quicktime", "video/x-flv"})
    EXPECT_TRUE(pm::feedback::isAllowedMime(mime)) << mime;
  for (const char* mime : {"", "image/tiff", "application/pdf", "video/", "image/png "})
    EXPECT_FALSE(pm::feedback::isAllowedMime(mime)) << mime;
  // The dot is looked for in the last path component only, so the folder in /a.b/README gives no
  // extension. The result is in lower case, as the tables above require.
  const std::pair<const char*, const char*> extensions[] = {
      {"/home/a/shot.PNG", "png"}, {"/a.b/README", ""},  {"/x/a.b.JPG", "jpg"}, {"noext", ""},
      {"/x/.hidden", "hidden"},    {"/x/trailing.", ""},
  };
  for (const auto& [path, ext] : extensions) EXPECT_EQ(ext, pm::feedback::extensionOf(path)) << path;
  EXPECT_EQ("a.b.JPG", pm::feedback::fileNameOf("/x/a.b.JPG"));
  EXPECT_EQ("plain", pm::feedback::fileNameOf("plain"));
  EXPECT_EQ("", pm::feedback::fileNameOf("/folder/"));
}

TEST(FeedbackAttachments, LoadingDecidesWhatIsSentDirectly) {
  const std::string dir = pm::test::makeTempDir("load");
  const struct {
    const char* name;
    size_t size;
    // 1 means the attachment is filled and can be sent as it is; 0 means the file was read but has
    // to be converted or packed first; -1 means it is refused, with the cause in error.
    int result;
    const char* mime;
    const char* error;
  } cases[] = {
      {"empty.png", 0, -1, "", "could not be read"},
      {"clip.webm", 8388608, 1, "video/webm", ""},
      {"clip2.webm", 8388609, 0, "", ""},
      {"clip.mp4", 1000, 1, "video/mp4", ""},
      {"clip.mov", 1000, 0, "", ""},
      {"shot.png", 5242880, 1, "image/png", ""},
      {"big.jpg", 6000000, 0, "", ""},
      {"big.svg", 6000000, -1, "", "SVG is 6 MB, over the 5.2 MB per-file limit"},
      {"scan.TIFF", 100, 0, "", ""},
      {"notes.pdf", 100, 0, "", ""},
  };
  for (const auto& c : cases) {
    const std::string path = dir + "/" + c.name;
    ASSERT_TRUE(pm::test::writeFile(path, sized(c.size)));
    // Fresh objects for each case, so that an empty error shows that this call wrote none.
    Attachment a;
    std::string content, error;
    EXPECT_EQ(c.result, pm::feedback::loadAttachmentFile(path, &a, &content, &error)) << c.name;
    EXPECT_EQ(c.error, error) << c.name;
    if (c.result == 1) {
      EXPECT_EQ(c.name, a.name);
      EXPECT_EQ(c.mime, a.mime);
      EXPECT_EQ(c.size, a.data.size());
    }
    // The bytes come back for result 0 too, where the caller needs them for the next step.
    if (c.result >= 0) {
      EXPECT_EQ(c.size, content.size()) << c.name;
    }
  }
  std::string error;
  EXPECT_EQ(-1, pm::feedback::loadAttachmentFile(dir + "/missing.png", nullptr, nullptr, &error));
  EXPECT_EQ("could not be read", error);
}

// The hook is a plain function without captures, so its count has to live outside the test.
int readsSeen = 0;
int countReads(pm::InputFileStep step, const std::string&, size_t*) {
  if (step == pm::InputFileStep::Read) ++readsSeen;
  return 0;
}

TEST(FeedbackAttachments, AFileOverTheMessageLimitIsRefusedUnread) {
  const std::string path = pm::test::makeTempDir("huge") + "/capture.mov";
  const int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(0, ::ftruncate(fd, off_t(200) << 20)); // sparse: 200 MiB of nothing
  ::close(fd);
  // The counter outlives a single run of the test, so it starts again from zero.
  readsSeen = 0;
  pm::setInputFileFaultHook(countReads);
  std::string error;
  EXPECT_EQ(-1, pm::feedback::loadAttachmentFile(path, nullptr, nullptr, &error));
  // The hook is taken out before the results are checked. The call above uses EXPECT, which does
  // not leave the test on failure, so this line is still reached.
  pm::setInputFileFaultHook(nullptr);
  EXPECT_EQ(0, readsSeen);
  // 200 MiB are 209715200 bytes, shown as 209.7 MB; the size alone is enough to refuse the file.
  EXPECT_EQ("the attachments together are 209.7 MB, over the 104.9 MB the server accepts per message", error);
}

class FeedbackAttachmentsPng : public testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    dir_ = pm::test::makeTempDir("png");
  }
  // The output path goes last, and ImageMagick picks the format from its extension, so scan.tif
  // becomes a TIFF. The path is returned even when convert failed.
  std::string make(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir_ + "/" + name);
    std::string out;
    EXPECT_EQ(0, pm::test::run(argv, &out)) << out;
    return dir_ + "/" + name;
  }
  std::string dir_;
};

TEST_F(FeedbackAttachmentsPng, NoiseIsHalvedUntilItFits) {
  // Random colour noise does not compress: 1600 × 1200 at 8 bits is about 5.8 MB as PNG, over the limit.
  const std::string path =
      make("noise.png", {"-size", "1600x1200", "xc:", "+noise", "Random", "-depth", "8"});
  // The premise of the test: a file already within the limit would not need to be made smaller.
  ASSERT_GT(pm::test::readFile(path).size(), pm::feedback::kPictureLimit);
  std::string png, error;
  ASSERT_TRUE(pm::feedback::fileToPng(path, pm::feedback::kPictureLimit, &png, &error)) << error;
  EXPECT_LE(png.size(), pm::feedback::kPictureLimit);
  // One halving is enough, since a quarter of the pixels brings noise of about 5.8 MB down to
  // roughly 1.5 MB.
  EXPECT_EQ(std::make_pair(800, 600), pngSize(png));
  // Even a sixteenth (100 × 75) is larger than 2000 bytes.
  png = "left over";
  // png holds old text before this call, so the next check shows that a failure clears the output.
  EXPECT_FALSE(pm::feedback::fileToPng(path, 2000, &png, &error));
  EXPECT_EQ("", png);
  EXPECT_EQ("could not be converted to a PNG small enough to send", error);
}

TEST_F(FeedbackAttachmentsPng, TinyAndUnreadablePictures) {
  // The tries are the full size, then a half, a quarter, an eighth and a sixteenth. Each side is
  // rounded down but never below 1: a height of 3 gives 1 at the half, and 3 / 4 is raised from 0
  // to 1.
  const auto sizes = pm::feedback::pngTrySizes(1, 3);
  const std::vector<std::pair<int, int>> expected{{1, 3}, {1, 1}, {1, 1}, {1, 1}, {1, 1}};
  EXPECT_EQ(expected, sizes);
  const std::string tiny = make("tiny.png", {"-size", "1x3", "xc:red"});
  std::string png, error;
  ASSERT_TRUE(pm::feedback::fileToPng(tiny, pm::feedback::kPictureLimit, &png, &error)) << error;
  EXPECT_EQ(std::make_pair(1, 3), pngSize(png));
  const std::string tiff = make("scan.tif", {"-size", "64x48", "gradient:red-blue"});
  ASSERT_TRUE(pm::feedback::fileToPng(tiff, pm::feedback::kPictureLimit, &png, &error)) << error;
  EXPECT_EQ(std::make_pair(64, 48), pngSize(png));
  const std::string pdf = dir_ + "/notes.pdf";
  ASSERT_TRUE(pm::test::writeFile(pdf, "%PDF-1.4\n% not a picture\n"));
  EXPECT_FALSE(pm::feedback::fileToPng(pdf, pm::feedback::kPictureLimit, &png, &error));
  EXPECT_EQ("is not an image Plovermark can open", error);
}

TEST(FeedbackAttachments, PackingAFileReadsBackWithZipfile) {
  const std::string dir = pm::test::makeTempDir("zip");
  const std::string pdf = "%PDF-1.4\n" + sized(2000000, 'a'); // compresses well
  Attachment a;
  std::string note, error;
  ASSERT_TRUE(pm::feedback::zipAttachment("report.pdf", pdf, &a, &note, &error)) << error;
  EXPECT_EQ("report.pdf.zip", a.name);
  // The archive carries a picture type, which isAllowedMime accepts; only the name tells that it
  // is a ZIP.
  EXPECT_EQ("image/png", a.mime);
  EXPECT_EQ("original sent zipped as \xE2\x80\x9Creport.pdf.zip\xE2\x80\x9D (" +
                pm::feedback::sizeText(a.data.size()) + ")",
            note);
  ASSERT_TRUE(pm::test::writeFile(dir + "/a.zip", a.data));
  std::string out;
  // Python's zipfile serves as an independent reader: testzip checks the stored checksum and
  // returns None when the entry is intact.
  ASSERT_EQ(0, pm::test::run({"python3", "-c",
                              "import sys, zipfile\n"
                              "z = zipfile.ZipFile(sys.argv[1])\n"
                              "assert z.testzip() is None\n"
                              "for i in z.infolist(): print(i.filename, i.file_size, i.compress_type)\n"
                              "sys.stdout.write(str(z.read('report.pdf')[:9]))\n",
                              dir + "/a.zip"},
                             &out))
      << out;
  // The 9 bytes of the first line and 2000000 letters make 2000009, and method 8 is deflate. The
  // content prints in the b'…' form because str() is applied to bytes.
  EXPECT_EQ("report.pdf 2000009 8\nb'%PDF-1.4\\n'", out);
  // Incompressible bytes stay over the limit once packed.
  EXPECT_FALSE(pm::feedback::zipAttachment("dump.bin", noise(6000000), &a, &note, &error));
  // Position 0 means that the message begins with this text; what follows it is left open.
  EXPECT_EQ(0u, error.find("zipped it is 6 MB (from 6 MB), over the 5.2 MB per-attachment limit"));
}

TEST(FeedbackAttachments, ListChecks) {
  // All copies share the name "a", so the accepted lists also show that repeated names are
  // allowed.
  auto many = [](size_t n, const char* mime, size_t bytes) {
    return std::vector<Attachment>(n, Attachment{"a", mime, sized(bytes)});
  };
  // Limits apply to the number of pictures, to each file by its kind, and to the sum. The sum
  // counts four bytes for every three, as base64 does: five videos of 20971520 bytes are 104857600
  // raw, exactly the limit, but 139.8 MB encoded. A type beginning with video/ gets the 20 MB
  // wording even when it is unknown; application/pdf gets the 5 MB one.
  const struct {
    std::vector<Attachment> list;
    bool ok;
    const char* error;
  } cases[] = {
      {{}, true, ""},
      {many(6, "image/png", 5242880), true, ""},
      {many(7, "image/png", 10), false, "Up to 6 screenshots per report \xE2\x80\x94 nothing was added."},
      {many(1, "image/png", 5242881), false, "attachment rejected: unsupported type or over 5 MB"},
      {many(1, "application/pdf", 10), false, "attachment rejected: unsupported type or over 5 MB"},
      {many(1, "video/mp4", 20971520), true, ""},
      {many(1, "Video/MP4", 20971521), false, "attachment rejected: unsupported type or over 20 MB"},
      {many(1, "video/x-unknown", 10), false, "attachment rejected: unsupported type or over 20 MB"},
      {many(5, "video/webm", 20971520), false,
       "the attachments together are 139.8 MB, over the 104.9 MB the server accepts per message"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_EQ(c.ok, pm::feedback::validateAttachments(c.list, &error)) << c.error;
    EXPECT_EQ(c.error, error);
  }
}

} // namespace
