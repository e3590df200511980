// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool's refusals and failures as a script sees them: each on standard error (nothing of it on
// standard output), with its exit status and its message, and what it was refused leaves the files
// as they were: an export of a FIFO, settings keys and values that are not UTF-8, a key absent, an
// edit of a photo that is not there, a full disk under standard output, and a plug-in that hangs in
// its description.
#include "foundation/imageio/image_encoder.h"
#include "foundation/settings_file.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace pmtool_refusals_test {

namespace fs = std::filesystem;

struct Case {
  const char* what;
  std::function<std::vector<std::string>(const std::string& dir)> args; // after "pmtool"
  int status;
  std::function<std::string(const std::string& dir)> err; // the whole of standard error
  const char* out;                                        // what standard output holds; null: nothing
  // What the refusal must have left as it was; empty when nothing.
  std::function<void(const std::string& dir)> unchanged;
};

const char* kSettings = "{\"kept\":1}";

void settingsUnchanged(const std::string&) {
  EXPECT_EQ(pm::test::readFile(pm::SettingsFile::path()), kSettings);
}

// A plug-in bundle in the sandbox's user plug-in folder.
void layBundle(const std::string& name, const std::string& binary) {
  const fs::path folder = fs::path(std::getenv("XDG_DATA_HOME")) / "OFX" / "Plugins" /
                          (name + ".ofx.bundle") / "Contents" / "Linux-x86-64";
  fs::create_directories(folder);
  fs::copy_file(binary, folder / (name + ".ofx"), fs::copy_options::overwrite_existing);
}

std::string fourPixelPng(const std::string& dir) {
  const std::string path = dir + "/in.png";
  const std::vector<uint8_t> pixels(2 * 2 * 4, 128);
  vxlib::imageio::PixelView view;
  view.data = pixels.data();
  view.rowBytes = 8;
  view.width = view.height = 2;
  view.pixelFormat = vxlib::imageio::PixelFormat::rgba8;
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  std::string error;
  EXPECT_TRUE(vxlib::imageio::encodeToFile(path, view, options, &error)) << error;
  return path;
}

TEST(PmtoolRefusals, EachIsOnStandardErrorWithItsStatusAndLeavesTheFilesAsTheyWere) {
  const std::string pmtool = pm::test::binPath("pmtool");
  const auto noSettingsChange = settingsUnchanged;
  std::vector<Case> cases = {
      {"an export of a FIFO",
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         return std::vector<std::string>{"export", "--format", "png", dir + "/fifo.jpg"};
       },
       1, [](const std::string&) { return "pmtool: export: failed: fifo.jpg (not a regular file)\n"; },
       nullptr,
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::isOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{"fifo.jpg"});
       }},
      {"a JSON export of a FIFO",
       [](const std::string& dir) {
         EXPECT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, dir + "/fifo.jpg"));
         return std::vector<std::string>{"export", "--json", dir + "/fifo.jpg"};
       },
       1,
       [](const std::string&) { return "pmtool: export: failed: fifo.jpg (not a regular file)\n"; },
       "\"failed\":[\"fifo.jpg (not a regular file)\"]",
       {}},
      {"a settings key of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"settings", "set", "KQ\xff\xfe", "1"};
       },
       1,
       [](const std::string&) {
         return "pmtool: settings: the key is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a settings value of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"settings", "set", "KQName", "\"F\xf6to\""};
       },
       1,
       [](const std::string&) {
         return "pmtool: settings: the value is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a preference key of bytes that are not UTF-8",
       [](const std::string&) {
         return std::vector<std::string>{"defaults", "set", "K\xc3", "true"};
       },
       2,
       [](const std::string&) {
         return "pmtool: defaults: the KEY is not valid UTF-8; the settings file is left as it is\n";
       },
       nullptr, noSettingsChange},
      {"a preference that is not there",
       [](const std::string&) {
         return std::vector<std::string>{"defaults", "get", "absent"};
       },
       1, [](const std::string&) { return "pmtool: defaults: no key \"absent\"\n"; }, nullptr,
       noSettingsChange},
      {"a rating of a photo that is not there",
       [](const std::string& dir) {
         return std::vector<std::string>{"xmp", "set-rating", dir + "/typo.jpg", "3"};
       },
       1, [](const std::string& dir) { return "pmtool: no such photo: " + dir + "/typo.jpg\n"; }, nullptr,
       [](const std::string& dir) { EXPECT_EQ(pm::test::namesIn(dir), std::vector<std::string>{}); }},
      {"standard output on a full disk",
       [pmtool](const std::string&) {
         return std::vector<std::string>{"sh", "-c", "exec \"$0\" settings path >/dev/full", pmtool};
       },
       1,
       [](const std::string&) {
         return "pmtool: standard output could not be written: No space left on device\n";
       },
       nullptr,
       {}},
#ifdef PM_OFX_HANG_DESCRIBE
      // The describe screen gives the plug-in the time limit (6 s: long enough for the screen's child
      // under a loaded sanitizer build) before the render, whose own limit is then the render's.
      {"a render through a plug-in that hangs in its description",
       [](const std::string& dir) {
         layBundle("hang_describe", PM_OFX_HANG_DESCRIBE);
         EXPECT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), "{\"OFXPluginTimeLimit\":6}"));
         return std::vector<std::string>{"ofx", "render", "org.plovermark.test.hang-describe",
                                         fourPixelPng(dir), dir + "/out.tif"};
       },
       1,
       [](const std::string&) {
         return "pmtool: plug-in 'org.plovermark.test.hang-describe' is refused: it did not answer in "
                "OfxActionDescribe within 6 s\n";
       },
       nullptr, [](const std::string& dir) { EXPECT_FALSE(fs::exists(dir + "/out.tif")); }},
#endif
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = pm::test::makeTempDir("refusal");
    fs::create_directories(fs::path(pm::SettingsFile::path()).parent_path());
    ASSERT_TRUE(pm::test::writeFile(pm::SettingsFile::path(), kSettings));
    std::vector<std::string> argv = c.args(dir);
    if (argv.front() != "sh") argv.insert(argv.begin(), pmtool);
    std::string out, err;
    EXPECT_EQ(pm::test::run(argv, &out, {}, &err), c.status) << out << err;
    EXPECT_EQ(err, c.err(dir));
    if (c.out)
      EXPECT_NE(out.find(c.out), std::string::npos) << out;
    else
      EXPECT_EQ(out, "");
    if (c.unchanged) c.unchanged(dir);
  }
}

} // namespace pmtool_refusals_test
