// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ofx: the scan report as the host writes it, and a TIFF from ImageMagick rendered through
// the invert plug-in, checked against ImageMagick's own negation of the same file.
#include "develop/ofx/call_guard.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/set_aside.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/develop/ofx/ofx_bundles.h"
#include "tests/support/image_stats.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace ofx_pmtool_test {

using namespace ofxtest;

// pmtool scans the real system folder: so does the report it is compared with.
class PmtoolOfxTest : public OfxSandboxTest {
protected:
  void SetUp() override {
    OfxSandboxTest::SetUp();
    jwofx::detail::setSystemPluginFolderForTesting({});
    layBundle("invert", PM_OFX_INVERT);
  }
};

using pm::test::channels16;

TEST_F(PmtoolOfxTest, ScanPrintsTheReport) {
  std::string output;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "ofx", "scan"}, &output), 0);
  const std::string report = jwofx::scanPlugins();
  EXPECT_EQ(output, report + (report.empty() || report.back() != '\n' ? "\n" : ""));
  EXPECT_THAT(output, testing::HasSubstr("• org.plovermark.test.invert  v1.0\n  «Invert»  —  Test\n"));
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "ofx", "list"}, &output), 0);
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.invert\tInvert\n"));
  ASSERT_EQ(
      pm::test::run({pm::test::binPath("pmtool"), "ofx", "describe", "org.plovermark.test.invert"}, &output),
      0);
  EXPECT_THAT(output, testing::HasSubstr(R"("default":[1])"));
  EXPECT_THAT(output, testing::HasSubstr(R"("name":"amount")"));
}

TEST_F(PmtoolOfxTest, RenderWithInvertEqualsImageMagicksNegation) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  const std::string dir = pm::test::makeTempDir("ofx-render");
  const std::string in = dir + "/in.tif";
  ASSERT_EQ(pm::test::run({"convert", "-size", "9x7", "gradient:#204080-#f0c010", "-depth", "16", in}), 0);
  ASSERT_EQ(pm::test::run({"convert", in, "-negate", dir + "/negated.tif"}), 0);
  std::string output;
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "ofx", "render", "org.plovermark.test.invert", in,
                           dir + "/out.tif", "--params", "amount=1"},
                          &output),
            0)
      << output;
  const std::vector<uint16_t> ours = channels16(dir + "/out.tif");
  const std::vector<uint16_t> theirs = channels16(dir + "/negated.tif");
  ASSERT_EQ(ours.size(), theirs.size());
  ASSERT_EQ(ours.size(), 9u * 7u * 4u);
  for (size_t i = 0; i < ours.size(); ++i) ASSERT_LE(std::abs(int(ours[i]) - int(theirs[i])), 1) << i;
  // At amount 0 the picture comes back as it was.
  ASSERT_EQ(pm::test::run({pm::test::binPath("pmtool"), "ofx", "render", "org.plovermark.test.invert", in,
                           dir + "/same.png", "--params", "amount=0"}),
            0);
  const std::vector<uint16_t> same = channels16(dir + "/same.png");
  const std::vector<uint16_t> original = channels16(in);
  for (size_t i = 0; i < same.size(); ++i) ASSERT_LE(std::abs(int(same[i]) - int(original[i])), 1) << i;
  EXPECT_NE(pm::test::run({pm::test::binPath("pmtool"), "ofx", "render", "org.absent", in, dir + "/x.tif"}),
            0);
}

// The scan and the list describe every plug-in in a child first: one that crashes or hangs there is
// listed as refused with the reason, and pmtool goes on. A plug-in turned off after it stopped the
// program is listed as such until `pmtool ofx enable` turns it on again.
TEST_F(PmtoolOfxTest, PluginsThatCrashOrHangInDescribeAreRefusedAndTurnedOffOnesCanBeEnabled) {
  layBundle("crash_describe", PM_OFX_CRASH_DESCRIBE);
  const std::string hanging = layBundle("hang_describe", PM_OFX_HANG_DESCRIBE);
  // Long enough for a child under a loaded sanitizer build, short enough for the one that hangs.
  ns::defaults::setDoubleForKey(6, jwofx::kPluginTimeLimitKey);
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string output;
  ASSERT_EQ(pm::test::run({pmtool, "ofx", "scan"}, &output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("• org.plovermark.test.crash-describe  v1.0\n"
                                         "  Refused: it crashed in OfxActionDescribe"));
  EXPECT_THAT(output, testing::HasSubstr("• org.plovermark.test.hang-describe  v1.0\n"
                                         "  Refused: it did not answer in OfxActionDescribe within 6 s\n\n"));
  EXPECT_THAT(output, testing::HasSubstr("• org.plovermark.test.invert  v1.0\n  «Invert»  —  Test\n"));
  ASSERT_EQ(pm::test::run({pmtool, "ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.invert\tInvert\n"));
  EXPECT_THAT(output, testing::HasSubstr(
                          "org.plovermark.test.crash-describe\tRefused: it crashed in OfxActionDescribe"));
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.hang-describe\tRefused: it did not answer"));
  // Every scan waits out the hanging one's time limit again; the turning off and on below needs
  // only the plug-in that answers.
  std::error_code removed;
  std::filesystem::remove_all(std::filesystem::path(hanging).parent_path().parent_path().parent_path(), removed);
  ASSERT_FALSE(removed) << removed.message();

  ASSERT_TRUE(jwofx::turnOffPlugin("org.plovermark.test.invert", kOfxImageEffectActionRender, "Invert"));
  ASSERT_EQ(pm::test::run({pmtool, "ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output,
              testing::HasSubstr("org.plovermark.test.invert\tTurned off after it stopped Plovermark (it "
                                 "crashed in OfxImageEffectActionRender) — pmtool ofx enable "
                                 "org.plovermark.test.invert\n"));
  EXPECT_THAT(output, testing::Not(testing::HasSubstr("org.plovermark.test.invert\tInvert\n")));
  ASSERT_EQ(pm::test::run({pmtool, "ofx", "enable", "org.plovermark.test.invert"}, &output), 0) << output;
  ASSERT_EQ(pm::test::run({pmtool, "ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.invert\tInvert\n"));
  EXPECT_EQ(pm::test::run({pmtool, "ofx", "enable", "org.plovermark.test.invert"}, &output), 1);
  EXPECT_THAT(output, testing::HasSubstr("is not turned off"));
}

// A render whose plug-in crashes or hangs ends pmtool with the plug-in and its action named, never
// with the plug-in's signal or a wait without end: a crash turns the plug-in off through the
// program's crash-in-flight record, a hang is given up after the host's time limit, a crash in
// the description is the screen's refusal.
TEST_F(PmtoolOfxTest, ARenderThatCrashesOrHangsNamesThePluginAndItsAction) {
  if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick's convert is missing";
  layBundle("crash_render", PM_OFX_CRASH_RENDER);
  layBundle("hang_render", PM_OFX_HANG_RENDER);
  layBundle("crash_describe", PM_OFX_CRASH_DESCRIBE);
  // Long enough for a child under a loaded sanitizer build, short enough for the one that hangs.
  ns::defaults::setDoubleForKey(6, jwofx::kPluginTimeLimitKey);
  const std::string dir = pm::test::makeTempDir("ofx-hostile");
  const std::string in = dir + "/in.tif";
  ASSERT_EQ(pm::test::run({"convert", "-size", "9x7", "xc:gray", "-depth", "16", in}), 0);
  struct Case {
    const char* plugin;
    const char* says;
  } cases[] = {
      {"org.plovermark.test.crash-render",
       "pmtool: ofx render: plug-in 'org.plovermark.test.crash-render' crashed in OfxImageEffectActionRender "
       "(signal 11): it is turned off until pmtool ofx enable org.plovermark.test.crash-render\n"},
      // Turned off now: refused at once.
      {"org.plovermark.test.crash-render", "Turned off after it stopped Plovermark"},
      {"org.plovermark.test.hang-render",
       "pmtool: ofx render: plug-in 'org.plovermark.test.hang-render' did not "
       "answer in OfxImageEffectActionRender within 6 s: given up\n"},
      {"org.plovermark.test.crash-describe",
       "plug-in 'org.plovermark.test.crash-describe' is refused: it crashed in OfxActionDescribe"},
  };
  for (const Case& c : cases) {
    std::string output;
    EXPECT_EQ(1, pm::test::run({pm::test::binPath("pmtool"), "ofx", "render", c.plugin, in, dir + "/out.tif"},
                               &output))
        << c.plugin << "\n"
        << output;
    EXPECT_THAT(output, testing::HasSubstr(c.says)) << c.plugin;
  }
  const auto entry = jwofx::setAsideEntry("org.plovermark.test.crash-render");
  ASSERT_TRUE(entry);
  EXPECT_TRUE(entry->turnedOff);
  EXPECT_EQ(kOfxImageEffectActionRender, entry->action);
  EXPECT_FALSE(std::filesystem::exists(dir + "/out.tif"));
}

} // namespace ofx_pmtool_test
