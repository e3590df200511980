// SPDX-License-Identifier: GPL-3.0-or-later
// The report record, its builders and its JSON, the host facts' texts and the pending crash file.
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"
#include "win/feedback/report.h"
#include "win/feedback/report_context.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace fs = std::filesystem;

namespace {

// Fixes the host facts and the clock, so that whole JSON texts can be compared on any machine at
// any time. The overrides live outside the fixture, so TearDown has to take them back before tests
// without this fixture run in the same process.
class FeedbackReport : public testing::Test {
protected:
  void SetUp() override {
    pm::feedback::setHostFactsForTesting(pm::feedback::HostFactsOverride{
        "Debian GNU/Linux 12 (bookworm) 6.1.0 x64", "studio", "de-DE", "de", "1920x1080@1x"});
    // The clock counts in milliseconds. Its value appears unchanged as "ts" in the JSON expected
    // below.
    pm::feedback::setClockForTesting([] { return int64_t(1700000000123); });
  }
  void TearDown() override {
    pm::feedback::setHostFactsForTesting(std::nullopt);
    pm::feedback::setClockForTesting(nullptr);
  }
  // Built while the fixture is constructed, before SetUp. The pair occurs twice in each full
  // report, once at the top level and once inside the context, and is joined in so that the
  // identifier is not spelled out here.
  const std::string bundle = "\"bundle\":\"" + pm::feedback::bundleIdentifier() + "\"";
};

// Comparing the complete text also pins the order of the members, the escaping of quotes and the
// absence of unused members, which searches for single members would miss.
TEST_F(FeedbackReport, AFeedbackReportsJsonByteForByte) {
  // The length is given because the first byte is zero: without it the string would end there and
  // be empty. The bytes 00 01 encode to "AAE=" in Base64.
  const pm::feedback::Report report = pm::feedback::makeFeedbackReport(
      "The grid \"flickers\"", {{"a.png", "image/png", std::string("\x00\x01", 2)}}, "palette", "");
  EXPECT_EQ(
      "{\"type\":\"feedback\",\"app\":\"Plovermark Win\"," + bundle +
          ",\"version\":\"27.0 build 5\",\"os\":\"Debian GNU/Linux 12 (bookworm) 6.1.0 x64\","
          "\"message\":\"The grid \\\"flickers\\\"\",\"ts\":1700000000123,\"build_type\":\"direct\","
          "\"repo\":\"plovermark-win\",\"context\":{\"source\":\"palette\",\"host\":\"studio\","
          "\"repo\":\"plovermark-win\",\"build_type\":\"direct\",\"version\":\"27.0 build 5\","
          "\"engine\":\"cameraraw\",\"locale\":\"de-DE\",\"keyboard\":\"de\",\"screen\":\"1920x1080@1x\","
          "\"appName\":\"Plovermark Win\"," +
          bundle + "},\"images\":[{\"name\":\"a.png\",\"mime\":\"image/png\",\"dataB64\":\"AAE=\"}]}",
      pm::feedback::buildReport(report));
}

TEST_F(FeedbackReport, AnErrorReportWithBrowserFactsAndAStack) {
  pm::feedback::Report report = pm::feedback::makeErrorReport("CRASH: x", "#0 main", "native-crash");
  // This flag goes with the "browser" object in the expected text. The feedback report above
  // leaves it alone, and its JSON has no such object.
  report.context.hasBrowserFacts = true;
  report.context.items = 12;
  report.context.subfolders = true;
  report.context.thumbnail_size = 280;
  report.context.folder = "Trip";
  report.context.selectedName = "IMG_0001.CR3";
  report.context.selectedExt = "CR3";
  // Larger than 4294967295, the highest 32-bit value, so a narrower field or a number printed with
  // an exponent would show up in the comparison.
  report.context.selectedSize = 5000000000;
  report.context.log_tail = "last line\n";
  // Only the six strings makeErrorReport fills, then the browser, the log tail and the names.
  EXPECT_EQ("{\"type\":\"error\",\"app\":\"Plovermark Win\"," + bundle +
                ",\"version\":\"27.0 build 5\",\"os\":\"Debian GNU/Linux 12 (bookworm) 6.1.0 x64\","
                "\"message\":\"CRASH: "
                "x\",\"ts\":1700000000123,\"build_type\":\"direct\",\"repo\":\"plovermark-win\","
                "\"context\":{\"host\":\"studio\",\"repo\":\"plovermark-win\",\"build_type\":\"direct\","
                "\"channel\":\"native-crash\",\"version\":\"27.0 build 5\",\"engine\":\"cameraraw\","
                "\"browser\":{\"items\":12,\"subfolders\":true,\"thumbnail_size\":280,\"folder\":\"Trip\","
                "\"selected\":{\"name\":\"IMG_0001.CR3\",\"ext\":\"CR3\",\"size\":5000000000,\"xmp\":false}},"
                "\"log_tail\":\"last line\\n\",\"appName\":\"Plovermark Win\"," +
                bundle + "},\"stack\":\"#0 main\"}",
            pm::feedback::buildReport(report));
}

TEST_F(FeedbackReport, MessagesAndLimits) {
  // A 3-byte character at bytes 1999 to 2001 of a 2002-byte message: the first 1999 bytes stay.
  const std::string longMessage = std::string(1999, 'a') + "\xE2\x82\xAC";
  // The three-byte character goes as a whole. Keeping only its first bytes would leave invalid
  // UTF-8 at the end of the message.
  EXPECT_EQ(std::string(1999, 'a'), pm::feedback::makeErrorReport(longMessage, {}, "c").message);
  // With images but no text, a fixed text takes the place of the message. With neither, as in the
  // next report, the message stays empty.
  EXPECT_EQ("(attachment only)",
            pm::feedback::makeFeedbackReport("", {{"a", "b", "c"}, {"d", "e", "f"}}, "palette", "").message);
  const std::string json = pm::feedback::buildReport(pm::feedback::makeFeedbackReport("", {}, "palette", ""));
  EXPECT_NE(std::string::npos, json.find("\"message\":\"\""));
  // Unused optional members are left out altogether, while "message" is written even when it is
  // empty.
  EXPECT_EQ(std::string::npos, json.find("\"url\""));
  EXPECT_EQ(std::string::npos, json.find("\"stack\""));
  EXPECT_EQ(std::string::npos, json.find("\"images\""));
  EXPECT_NE(std::string::npos, json.find("\"repo\":\"plovermark-win\""));
  // The stamps grow strictly within one millisecond.
  EXPECT_EQ(1700000000123.0, pm::feedback::nextTimestamp(0));
  EXPECT_DOUBLE_EQ(1700000000123.001, pm::feedback::nextTimestamp(1700000000123.0));
}

TEST(FeedbackReportTexts, TruncationLinesAndHostTexts) {
  // The limit counts bytes, not characters. In the third case a cut at 2 would fall between the
  // two bytes of the last character, so only "a" remains. Four continuation bytes with no lead
  // byte give an empty text: stepping back must stop at the start. The four-byte character fits
  // its limit of 4 exactly and stays.
  const struct {
    std::string text;
    size_t limit;
    std::string expected;
  } cuts[] = {{"abc", 3, "abc"},
              {"abcd", 3, "abc"},
              {"a\xC3\xA9", 2, "a"},
              {"\x80\x80\x80\x80", 2, ""},
              {"\xF0\x9F\x93\xB7x", 4, "\xF0\x9F\x93\xB7"},
              {"", 0, ""}};
  for (const auto& c : cuts) EXPECT_EQ(c.expected, pm::feedback::truncateUtf8(c.text, c.limit)) << c.text;

  // Blank lines are skipped and white space is trimmed at both ends, including the carriage return
  // of a Windows line end. A text with nothing but white space gives the fixed words "native
  // crash", so a report never gets an empty heading from here.
  const struct {
    const char* text;
    const char* expected;
  } lines[] = {{"\n  \t\r\n  Plovermark (Linux) - CRASH x \r\nnext", "Plovermark (Linux) - CRASH x"},
               {"", "native crash"},
               {" \n\t\n", "native crash"},
               {"one", "one"}};
  for (const auto& c : lines) EXPECT_EQ(c.expected, pm::feedback::firstNonBlankLine(c.text)) << c.text;

  // An empty system name becomes "Linux". The machine names x86_64, aarch64 and i686 turn into
  // x64, ARM64 and x86; one without a mapping, such as riscv64, is left out together with its
  // space.
  const struct {
    const char *pretty, *release, *machine, *expected;
  } systems[] = {{"Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64", "x86_64",
                  "Debian GNU/Linux 12 (bookworm) 6.1.0-18-amd64 x64"},
                 {"", "6.1.0", "aarch64", "Linux 6.1.0 ARM64"},
                 {"Ubuntu 24.04 LTS", "6.8.0", "i686", "Ubuntu 24.04 LTS 6.8.0 x86"},
                 {"Fedora", "6.9", "riscv64", "Fedora 6.9"}};
  for (const auto& c : systems) EXPECT_EQ(c.expected, pm::feedback::osText(c.pretty, c.release, c.machine));

  // The scale is rounded to a whole number with halves going up: 1.25 gives 1x and 2.5 gives 3x. A
  // scale of 0 still gives 1x. A width or height of zero or less gives an empty text.
  const struct {
    int width, height;
    double scale;
    const char* expected;
  } screens[] = {{1920, 1080, 1.0, "1920x1080@1x"},
                 {2560, 1440, 1.25, "2560x1440@1x"},
                 {3840, 2160, 2.0, "3840x2160@2x"},
                 {3840, 2160, 2.5, "3840x2160@3x"},
                 {0, 1080, 1.0, ""},
                 {1920, -1, 1.0, ""},
                 {800, 600, 0.0, "800x600@1x"}};
  for (const auto& c : screens) EXPECT_EQ(c.expected, pm::feedback::screenText(c.width, c.height, c.scale));

  EXPECT_EQ("/a/b", pm::feedback::joinPath("/a", "b"));
  EXPECT_EQ("/a/b", pm::feedback::joinPath("/a/", "b"));
  // An empty folder adds no slash, since "/b" would be an absolute path to something else.
  EXPECT_EQ("b", pm::feedback::joinPath("", "b"));
  EXPECT_EQ("27.0 build 5", pm::feedback::appVersion());
}

TEST(FeedbackReportTexts, TheDiagnosticLogsPreference) {
  // Starts from a missing key, which counts as allowed, so a value left by something else cannot
  // decide the first check.
  pm::SettingsFile::remove(pm::feedback::kDiagnosticLogsKey);
  EXPECT_TRUE(pm::feedback::diagnosticLogsAllowed());
  // The text "false" is not the boolean false and does not switch the logs off. Only the boolean
  // further down does.
  pm::SettingsFile::set(pm::feedback::kDiagnosticLogsKey, vxjson::JsonValue::makeString("false"));
  EXPECT_TRUE(pm::feedback::diagnosticLogsAllowed());
  pm::SettingsFile::set(pm::feedback::kDiagnosticLogsKey, vxjson::JsonValue::makeBool(false));
  EXPECT_FALSE(pm::feedback::diagnosticLogsAllowed());
  pm::SettingsFile::remove(pm::feedback::kDiagnosticLogsKey);
}

TEST(FeedbackReportPendingCrash, WhichFilesAreTakenAndWhichStay) {
  // A crash text is taken when its first non-blank line starts like a crash heading, and its file
  // is then gone. An empty file is removed without being taken. A file with only white space or
  // with foreign text stays, even if a later line looks like a heading. The name pending_crash.txt
  // is accepted as well.
  const struct {
    const char* name;
    std::string content;
    bool taken;
    bool stays;
  } cases[] = {
      {"plovermark-pending-crash.txt", "\n\nPlovermark (Linux) - CRASH  2026-01-01\ncausa: x\n", true, false},
      {"plovermark-pending-crash.txt", "", false, false},
      {"plovermark-pending-crash.txt", " \n\t\n", false, true},
      {"plovermark-pending-crash.txt", "some other text\nPlovermark (Linux)\n", false, true},
      {"pending_crash.txt", "Plovermark (Linux) - CRASH  old name\n", true, false},
  };
  for (const auto& c : cases) {
    // A new folder for each case, because files that stay would otherwise be found by the next
    // one.
    const std::string folder = pm::test::makeTempDir("pending");
    const std::string path = folder + "/" + c.name;
    ASSERT_TRUE(pm::test::writeFile(path, c.content));
    std::string text;
    EXPECT_EQ(c.taken, pm::feedback::readPendingCrash(folder, &text)) << c.content;
    EXPECT_EQ(c.stays, fs::exists(path)) << c.content;
    if (c.taken) {
      // The text comes back whole, including the blank lines in front of the heading.
      EXPECT_EQ(c.content, text);
    }
  }
}

TEST(FeedbackReportContext, FileTailsAndBaseNames) {
  const std::string folder = pm::test::makeTempDir("tail");
  ASSERT_TRUE(pm::test::writeFile(folder + "/short.log", std::string(100, 'x')));
  // A file shorter than the limit is returned complete.
  EXPECT_EQ(std::string(100, 'x'), pm::feedback::readFileTail(folder + "/short.log", 2000));
  // Byte 3000 of 5000 is the second byte of a two-byte character: it is dropped.
  std::string log = std::string(2999, 'a') + "\xC3\xA9" + std::string(1999, 'b');
  // 2999 + 2 + 1999 bytes. The check keeps the offsets in the comment above true if one of the
  // parts is changed.
  ASSERT_EQ(5000u, log.size());
  ASSERT_TRUE(pm::test::writeFile(folder + "/long.log", log));
  // The last 2000 bytes begin with the stray second byte, so 1999 remain.
  EXPECT_EQ(std::string(1999, 'b'), pm::feedback::readFileTail(folder + "/long.log", 2000));
  // A missing file and an empty path both give an empty text, not an error.
  EXPECT_EQ("", pm::feedback::readFileTail(folder + "/missing.log", 2000));
  EXPECT_EQ("", pm::feedback::readFileTail("", 2000));

  // Slashes at the end do not count, so a folder has the same name with and without one. A path of
  // nothing but slashes has no name.
  const struct {
    const char *path, *expected;
  } names[] = {
      {"/photos/Trip/", "Trip"}, {"/photos/Trip", "Trip"}, {"IMG_0001.CR3", "IMG_0001.CR3"}, {"///", ""}};
  for (const auto& c : names) EXPECT_EQ(c.expected, pm::feedback::baseName(c.path)) << c.path;
}

TEST(FeedbackReportContext, BrowserFactsTakeOnlyNames) {
  const std::string folder = pm::test::makeTempDir("Trip");
  ASSERT_TRUE(pm::test::writeFile(folder + "/IMG_0001.CR3", std::string(1234, 'r')));
  ASSERT_TRUE(pm::test::writeFile(folder + "/IMG_0001.xmp", "<x/>"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/notes", "n"));
  struct Case {
    pm::feedback::BrowserSnapshot snapshot;
    bool facts;
    const char *name, *ext;
    int64_t size;
    bool xmp;
  };
  // Both leading flags must be true before any facts are added. The third case has a folder with a
  // slash at its end and an .xmp file beside the photo. The last selects a file without an
  // extension or such a neighbour. The sizes 1234 and 1 are those of the files written above.
  const Case cases[] = {
      {{false, false, 0, false, {}, {}}, false, "", "", 0, false},
      {{true, false, 0, false, {}, {}}, false, "", "", 0, false},
      {{true, true, 3, true, folder + "/", folder + "/IMG_0001.CR3"},
       true,
       "IMG_0001.CR3",
       "CR3",
       1234,
       true},
      {{true, true, 1, false, folder, folder + "/notes"}, true, "notes", "", 1, false},
  };
  for (const Case& c : cases) {
    // The source holds a reference to the current case, so it must be cleared before the array
    // goes out of scope, as the last line of the test does.
    pm::feedback::setBrowserSnapshotSource([&c] { return c.snapshot; });
    // A new context for each case, so that the facts of an earlier one cannot satisfy the checks.
    pm::feedback::ReportContext context;
    pm::feedback::addBrowserFacts(context);
    EXPECT_EQ(c.facts, context.hasBrowserFacts);
    if (c.facts) {
      EXPECT_EQ(c.snapshot.items, context.items);
      EXPECT_EQ(c.snapshot.subfolders, context.subfolders);
      // The cases give no thumbnail size, so 280 has to come from the code under test.
      EXPECT_EQ(280, context.thumbnail_size);
      EXPECT_EQ(fs::path(folder).filename().string(), context.folder);
    }
    EXPECT_EQ(c.name, context.selectedName);
    EXPECT_EQ(c.ext, context.selectedExt);
    EXPECT_EQ(c.size, context.selectedSize);
    EXPECT_EQ(c.xmp, context.selectedXmp);
  }
  pm::feedback::setBrowserSnapshotSource(nullptr);
}

} // namespace
