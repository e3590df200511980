// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the OpenFX trace: the switch, the lines in the log and the per-plug-in files.
#include "develop/ofx/trace.h"

#include "develop/ofx/property_set.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <regex>

namespace {

using ofxtest::logText;
using testing::HasSubstr;

// The folder is derived from the current log path, so the files are looked for beside whatever log
// this process writes.
std::string traceFolder() {
  return (std::filesystem::path(pm::log::filePath()).parent_path() / "ofx").string();
}

// A newline at the end of the file gives no extra empty entry, so the number of entries is the
// number of lines written; the exact size checks below count on that.
std::vector<std::string> fileLines(const std::string& path) {
  std::vector<std::string> lines;
  std::istringstream in(pm::test::readFile(path));
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(OfxTrace, TheEnvironmentDecidesUnlessItIsZeroEmptyOrTooLong) {
  struct Case {
    const char* environment;
    bool preference;
    bool on;
  };
  // nullptr stands for an unset variable. Pairing a text with both preferences shows who decides:
  // "0" gives off and on, so the preference does, while "1" gives on against a preference of off.
  // Only the single character "0" is passed over; "00" switches the trace on like any other short
  // text.
  const Case cases[] = {
      {nullptr, false, false},
      {nullptr, true, true},
      {"", false, false},
      {"", true, true},
      {"1", false, true},
      {"0", false, false},
      {"0", true, true}, // "0" leaves it to the preference
      {"00", false, true},
      {"yes", false, true},
      {"123456789012345", false, true},   // 15 characters
      {"1234567890123456", false, false}, // 16: the preference decides
      {"1234567890123456", true, true},
      {"12345678901234567890", false, false},
  };
  // The failure message replaces a null environment with a word, because a null char pointer must
  // not be streamed.
  for (const Case& c : cases)
    EXPECT_EQ(jwofx::traceSwitchFrom(c.environment, c.preference), c.on)
        << (c.environment ? c.environment : "(unset)") << " / " << c.preference;
}

TEST(OfxTrace, TheSwitchIsDecidedOnceFromEnvironmentAndPreference) {
  // With "0" the environment abstains, so the true stored on the next line is what has to switch
  // the trace on. Both values must be in place before the switch is read.
  setenv("QWYN_OFX_TRACE", "0", 1);
  ns::defaults::setBoolForKey(true, "JWOFXTrace");
  jwofx::readTraceSwitch();
  EXPECT_TRUE(jwofx::traceOn);
  // Now both sources would give off. A second reading that decided afresh would clear traceOn, so
  // its staying true shows that the first decision is kept.
  ns::defaults::setBoolForKey(false, "JWOFXTrace");
  setenv("QWYN_OFX_TRACE", "0", 1);
  jwofx::readTraceSwitch();
  EXPECT_TRUE(jwofx::traceOn) << "decided for the process";
}

TEST(OfxTrace, StatusNames) {
  // The position in the array is the status number, so the order matters: 0 is OK, 9 is
  // ErrBadHandle and 14 is ReplyDefault.
  const char* const names[] = {
      "OK",        "Failed",    "ErrFatal",    "ErrUnknown",   "ErrMissingHostFeature", "ErrUnsupported",
      "ErrExists", "ErrFormat", "ErrMemory",   "ErrBadHandle", "ErrBadIndex",           "ErrValue",
      "ReplyYes",  "ReplyNo",   "ReplyDefault"};
  for (int status = 0; status < 15; ++status)
    EXPECT_STREQ(jwofx::statusName(status), names[status]) << status;
  // 15 and -1 lie just outside the two ends of the table and must both give the fallback text.
  EXPECT_STREQ(jwofx::statusName(15), "Stat?");
  EXPECT_STREQ(jwofx::statusName(-1), "Stat?");
}

TEST(OfxTrace, FileNamesReplaceSlashesColonsAndBackslashes) {
  // The doubled backslash is one character in the identifier, so three characters are replaced,
  // each by one underscore, and the dots stay.
  EXPECT_EQ(jwofx::traceFileName("com.example/film:grain\\v2"), "com.example_film_grain_v2.log");
  EXPECT_EQ(jwofx::traceFileName("org.plain.id"), "org.plain.id.log");
  // An empty identifier means that no plug-in is current, which is how lines traced outside a
  // scope end up in host.log.
  EXPECT_EQ(jwofx::traceFileName(""), "host.log");
}

TEST(OfxTrace, EachPluginWritesItsOwnFileAndTheHostItsOwn) {
  jwofx::traceOn = true;
  jwofx::trace("before any call");
  {
    // The inner braces end the scope before the next trace, so the current plug-in has to fall
    // back to none each time.
    jwofx::PluginScope one("org.test/one:a");
    jwofx::trace("from one %d", 1);
  }
  {
    jwofx::PluginScope two("org.test.two");
    jwofx::trace("from two");
  }
  jwofx::trace("after the calls");

  // Both host messages must share one file, hence three names for four messages. The dot sorts
  // before the underscore, which puts org.test.two.log ahead of org.test_one_a.log.
  EXPECT_EQ(pm::test::namesIn(traceFolder()),
            (std::vector<std::string>{"host.log", "org.test.two.log", "org.test_one_a.log"}));
  const std::regex header(
      "# OFX trace — pm_ofx_tests — plugin (.*) — \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\dZ");
  // The time has a single digit before the point, as in "    0.012  from two", so the pattern fits
  // lines traced within ten seconds of the first.
  const std::regex event(" {4}\\d\\.\\d{3}  (.*)");
  struct Expected {
    const char* file;
    const char* plugin;
    std::vector<std::string> events;
  };
  const Expected expected[] = {
      {"host.log", "(host)", {"before any call", "after the calls"}},
      {"org.test_one_a.log", "org.test/one:a", {"from one 1"}},
      {"org.test.two.log", "org.test.two", {"from two"}},
  };
  for (const Expected& e : expected) {
    const std::vector<std::string> lines = fileLines(traceFolder() + "/" + e.file);
    // Three header lines come before the events. The assertion stops the test on a short file,
    // before the indexing below could run past the end.
    ASSERT_EQ(lines.size(), 3 + e.events.size()) << e.file;
    std::smatch m;
    ASSERT_TRUE(std::regex_match(lines[0], m, header)) << lines[0];
    // The header carries the identifier as given, with its slash and colon; the replaced
    // characters belong to the file name alone.
    EXPECT_EQ(m[1], e.plugin);
    EXPECT_EQ(lines[1], "# columns: <seconds since the first traced line>  <what happened>");
    EXPECT_EQ(lines[2], "# MISS lines are written once per property name; everything else every time.");
    for (size_t i = 0; i < e.events.size(); ++i) {
      ASSERT_TRUE(std::regex_match(lines[3 + i], m, event)) << lines[3 + i];
      EXPECT_EQ(m[1], e.events[i]);
    }
  }
  const std::string log = logText();
  EXPECT_THAT(log, HasSubstr("[ofx] [OFXTRACE host] before any call\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFXTRACE org.test/one:a] from one 1\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFXTRACE org.test.two] from two\n"));
  EXPECT_THAT(log, HasSubstr("[ofx] [OFXTRACE host] after the calls\n"));
}

TEST(OfxTrace, LongMessagesAreCutTo2047BytesInLogAndFile) {
  jwofx::traceOn = true;
  jwofx::trace("%s", std::string(3000, 'x').c_str());
  const std::string cut(2047, 'x');
  // The tag in front and the newline behind pin both ends of the run, so 2046 or 2048 characters
  // would fail.
  EXPECT_THAT(logText(), HasSubstr("[OFXTRACE host] " + cut + "\n"));
  const std::vector<std::string> lines = fileLines(traceFolder() + "/host.log");
  ASSERT_EQ(lines.size(), 4u);
  // 2049 is the 2047 characters plus the two spaces that part them from the time; the spaces show
  // that no further x comes before the run.
  EXPECT_EQ(lines[3].substr(lines[3].size() - 2049), "  " + cut);
}

TEST(OfxTrace, ClipImageLines) {
  jwofx::traceOn = true;
  jwofx::Clip source;
  source.props.storeString(kOfxPropName, 0, "Source");
  source.props.storeString(kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  source.props.storeString(kOfxImageEffectPropSupportedComponents, 1, kOfxImageComponentAlpha);
  source.props.storeString(kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  source.width = 1920;
  source.height = 1080;
  jwofx::Clip mask;
  mask.props.storeString(kOfxPropName, 0, "Mask");
  jwofx::Clip unnamed;
  // 0.25 lies exactly between two one-decimal values and is expected as 0.2 in the log, while 20
  // is expected as 20.0.
  const OfxRectD region{0, 0.25, 10.5, 20};

  // A null region is written as full frame. The last argument selects the line: true gives the
  // image line, false the failure line.
  jwofx::traceClipImage(source, nullptr, true);
  jwofx::traceClipImage(mask, &region, true);
  jwofx::traceClipImage(mask, nullptr, false);
  jwofx::traceClipImage(unnamed, &region, false);
  const std::string log = logText();
  // 30720 row bytes are 1920 pixels of four 4-byte floats.
  EXPECT_THAT(
      log, HasSubstr("clip image  'Source' region full frame — asked: "
                     "components[OfxImageComponentRGBA,OfxImageComponentAlpha] depths[OfxBitDepthFloat] · "
                     "given: OfxImageComponentRGBA OfxBitDepthFloat bounds[0 0 1920 1080] rowBytes 30720\n"));
  // A clip without declared components gets a placeholder, but missing depths leave the brackets
  // empty. No size was set on this clip, so the bounds and row bytes are 0.
  EXPECT_THAT(
      log,
      HasSubstr("clip image  'Mask' region [0.0 0.2 10.5 20.0] — asked: components[(none declared)] "
                "depths[] · given: OfxImageComponentRGBA OfxBitDepthFloat bounds[0 0 0 0] rowBytes 0\n"));
  EXPECT_THAT(
      log, HasSubstr("clip FAIL   clipGetImage('Mask') region full frame → NO IMAGE (kOfxStatFailed) — this "
                     "host feeds Source and Output only\n"));
  EXPECT_THAT(log, HasSubstr("clip FAIL   clipGetImage('?') region [0.0 0.2 10.5 20.0] → NO IMAGE"));
}

TEST(OfxTrace, ScopesLeaveTheTracesPluginAloneWhileTracingIsOff) {
  // Call sites test the switch; a scope opened while it is off leaves the trace's plug-in alone.
  jwofx::PluginScope scope("org.test.quiet");
  // The scope itself still works with tracing off; only the trace's own record of the plug-in
  // stays empty. The test does not set traceOn and relies on it being off.
  EXPECT_EQ(jwofx::currentPlugin(), "org.test.quiet");
  std::lock_guard<std::recursive_mutex> lock(jwofx::traceLock());
  EXPECT_EQ(jwofx::traceCurrentPlugin(), "");
}

} // namespace
