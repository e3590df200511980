// SPDX-License-Identifier: GPL-3.0-or-later
// Nothing a folder or a plug-in holds takes the real program down for good: a 64-byte DNG that
// crashes LibRaw costs only its own picture, at this start and the next; a plug-in that hangs in
// Render costs its photos' step, and the program still quits within 5 s of SIGTERM; one that
// crashes in Describe is refused; one that crashes in Render ends the run, and the next start
// opens the folder with that plug-in turned off and says so, until `pmtool ofx enable` turns it
// on again.
#include "tests/app/app_harness.h"
#include "tests/support/test_support.h"
#include "tests/window/test_display.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace robustness_end_to_end_test {

using namespace std::chrono_literals;
using pm::test::app::AppRun;
namespace fs = std::filesystem;

// The 64-byte DNG of the fuzz corpus whose directory sends LibRaw 0.20's TIFF parser into
// unmapped memory, copied into the folder as crash.dng.
std::string crashingDng(const std::string& dir) {
  std::string corpus = pm::test::dataPath("");
  corpus =
      corpus.substr(0, corpus.rfind("/data")) + "/fuzz/corpus/fennic_raw/libraw_fault_parse_tiff_ifd.dng";
  const std::string path = dir + "/crash.dng";
  pm::test::writeFile(path, pm::test::readFile(corpus));
  return path;
}

// A JPEG and its sidecar, whose develop names the plug-in.
void writePhotoNaming(const std::string& folder, const std::string& name, const std::string& plugin) {
  const std::string jpeg = folder + "/" + name + ".jpg";
  ASSERT_EQ(pm::test::run({"convert", "-seed", "3", "-size", "640x480", "plasma:fractal", jpeg}), 0);
  const std::string xmp =
      "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
      "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
      "<rdf:Description rdf:about=\"\" xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" "
      "crs:HasSettings=\"True\" crs:Exposure2012=\"+0.50\" crs:JWOFXPlugin=\"" +
      plugin + "\"/></rdf:RDF></x:xmpmeta>\n";
  ASSERT_TRUE(pm::test::writeFile(folder + "/" + name + ".xmp", xmp));
}

// A folder of XDG folders whose user plug-in folder holds the test plug-ins, with a develop time
// limit of 8 s for a plug-in's render.
std::string rootWithPlugins(const std::vector<std::pair<std::string, std::string>>& plugins) {
  const std::string root = pm::test::makeTempDir("robust");
  for (const char* sub : {"data", "config", "cache", "run"}) {
    fs::create_directories(root + "/" + sub);
    chmod((root + "/" + sub).c_str(), 0700);
  }
  for (const auto& [name, binary] : plugins) {
    const fs::path dir =
        fs::path(root) / "data" / "OFX" / "Plugins" / (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
    fs::create_directories(dir);
    fs::copy_file(binary, dir / (name + ".ofx"), fs::copy_options::overwrite_existing);
  }
  fs::create_directories(root + "/config/plovermark");
  EXPECT_TRUE(pm::test::writeFile(root + "/config/plovermark/settings.json", "{\"OFXPluginTimeLimit\":8}\n"));
  return root;
}

// pmtool with the run's per-user folders.
int pmtool(const std::string& root, const std::vector<std::string>& args, std::string* output) {
  std::vector<std::string> argv = {"env", "XDG_DATA_HOME=" + root + "/data",
                                   "XDG_CONFIG_HOME=" + root + "/config", "XDG_CACHE_HOME=" + root + "/cache",
                                   pm::test::binPath("pmtool")};
  argv.insert(argv.end(), args.begin(), args.end());
  return pm::test::run(argv, output);
}

class RobustnessEndToEnd : public ::testing::Test {
protected:
  void SetUp() override {
    if (const std::string missing = pm::test::app::missingTools(); !missing.empty())
      GTEST_SKIP() << "missing: " << missing;
    display_ = std::make_unique<pm::test::TestDisplay>(1920, 1080, true);
    ASSERT_TRUE(display_->ok()) << display_->error();
  }
  std::unique_ptr<pm::test::TestDisplay> display_;
};

TEST_F(RobustnessEndToEnd, AFileThatCrashesLibRawCostsOnlyItsOwnPicture) {
  const std::string folder = pm::test::makeTempDir("damaged") + "/photos";
  fs::create_directories(folder);
  ASSERT_EQ(pm::test::readFile(crashingDng(folder)).size(), 64u);
  ASSERT_EQ(pm::test::run({"convert", "-size", "320x240", "plasma:fractal", folder + "/good.jpg"}), 0);
  const std::string root = pm::test::makeTempDir("damaged-run");
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start == 0 ? "first start" : "the start after");
    AppRun app({folder}, {}, root);
    ASSERT_TRUE(app.started());
    EXPECT_FALSE(app.windowId().empty()) << app.output();
    EXPECT_TRUE(app.waitForCacheIdle("photos", 300s)) << app.output();
    EXPECT_TRUE(app.running()) << app.output();
    EXPECT_EQ(app.stop(), 0) << app.output();
  }
}

TEST_F(RobustnessEndToEnd, APluginThatHangsCostsItsStepAndOneThatCrashesInDescribeIsRefused) {
  const std::string root =
      rootWithPlugins({{"hang_render", PM_OFX_HANG_RENDER}, {"crash_describe", PM_OFX_CRASH_DESCRIBE}});
  const std::string folder = root + "/photos";
  fs::create_directories(folder);
  writePhotoNaming(folder, "hangs", "org.plovermark.test.hang-render");
  writePhotoNaming(folder, "describes", "org.plovermark.test.crash-describe");
  AppRun app({folder}, {}, root);
  ASSERT_TRUE(app.started());
  EXPECT_FALSE(app.windowId().empty()) << app.output();
  EXPECT_TRUE(app.waitForLog(
      [](const std::string& m) {
        return m.find("plug-in 'org.plovermark.test.hang-render' did not answer within 8 s") !=
               std::string::npos;
      },
      240s))
      << app.output();
  EXPECT_TRUE(app.waitForCacheIdle("photos", 300s)) << app.output();
  EXPECT_TRUE(app.running()) << app.output();
  // The plug-in is still in its Render, which never returns: SIGTERM ends the program all the
  // same, without waiting for the call (else the stop's limit would kill it and answer -1).
  EXPECT_EQ(app.stop(30s), 0) << app.output();
  std::string output;
  ASSERT_EQ(pmtool(root, {"ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr(
                          "org.plovermark.test.crash-describe\tRefused: it crashed in OfxActionDescribe"));
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.hang-render\thang_render\n"))
      << "a plug-in that only stopped answering is set aside for that run alone";
}

TEST_F(RobustnessEndToEnd, APluginThatCrashesInRenderIsTurnedOffAtTheNextStartUntilEnabled) {
  const std::string root =
      rootWithPlugins({{"crash_render", PM_OFX_CRASH_RENDER}, {"crash_describe", PM_OFX_CRASH_DESCRIBE}});
  const std::string folder = root + "/photos";
  fs::create_directories(folder);
  writePhotoNaming(folder, "crashes", "org.plovermark.test.crash-render");
  {
    AppRun crashing({folder}, {}, root);
    ASSERT_TRUE(crashing.started());
    ASSERT_TRUE(pm::test::eventually([&] { return !crashing.running(); }, pm::test::app::kLookInterval, 300s))
        << "the plug-in crashes the run that calls it";
    EXPECT_THAT(crashing.output(),
                testing::HasSubstr("[OFX] plug-in 'org.plovermark.test.crash-render' crashed in "
                                   "OfxImageEffectActionRender"));
  }
  AppRun next({folder}, {}, root);
  ASSERT_TRUE(next.started());
  EXPECT_FALSE(next.windowId().empty()) << next.output();
  EXPECT_TRUE(next.waitForLogPrefix("[app] notice: Plovermark stopped while the OpenFX plug-in", 120s))
      << next.output();
  EXPECT_TRUE(next.waitForCacheIdle("photos", 300s)) << next.output();
  EXPECT_TRUE(next.running()) << next.output();
  std::string output;
  ASSERT_EQ(pmtool(root, {"ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output,
              testing::HasSubstr("org.plovermark.test.crash-render\tTurned off after it stopped Plovermark "
                                 "(it crashed in OfxImageEffectActionRender)"));
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.crash-describe\tRefused: "));
  EXPECT_EQ(next.stop(), 0) << next.output();
  ASSERT_EQ(pmtool(root, {"ofx", "enable", "org.plovermark.test.crash-render"}, &output), 0) << output;
  ASSERT_EQ(pmtool(root, {"ofx", "list"}, &output), 0) << output;
  EXPECT_THAT(output, testing::HasSubstr("org.plovermark.test.crash-render\tcrash_render\n"));
}

} // namespace robustness_end_to_end_test
