// SPDX-License-Identifier: GPL-3.0-or-later
// Per-user folders under the XDG roots, resources beside the executable, system fonts.
#include "foundation/folders.h"

#include "foundation/build_info.h"
#include "tests/support/test_support.h"

#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Compares the paths from pm::folders with ones built from the environment and checks with stat
// that the folders were really created. Some tests change variables or put a file where the
// product folder belongs and do not undo it, so each test needs fresh roots of its own. Others
// cover resources beside the program, and the last compares the program's printed report with the
// same paths.
bool isDir(const std::string& p) {
  struct stat st {};
  return stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// The variable must be set: getenv gives null for a missing one, and a std::string cannot be made
// from null.
std::string env(const char* name) {
  return std::getenv(name);
}

TEST(Folders, PerUserFoldersFollowTheXdgRootsAndAreCreated) {
  const std::string data = env("XDG_DATA_HOME") + "/plovermark";
  const std::string config = env("XDG_CONFIG_HOME") + "/plovermark";
  const std::string cacheRoot = env("XDG_CACHE_HOME") + "/plovermark";
  // Slashes at either end of a name are dropped and those inside are kept, so "a//b/" ends in
  // "/a//b", and "/" alone gives the root itself.
  const std::vector<std::pair<std::function<std::string()>, std::string>> cases = {
      {pm::folders::localDataRoot, data},
      {pm::folders::noiseProfiles, data + "/NoiseProfiles"},
      {[] { return pm::folders::localData("a//b/"); }, data + "/a//b"},
      {[] { return pm::folders::localData("/Catalog/"); }, data + "/Catalog"},
      {pm::folders::roamingDataRoot, config},
      {pm::folders::presets, config + "/Presets"},
      {[] { return pm::folders::roamingData("/"); }, config},
      {pm::folders::cache, cacheRoot},
      {pm::folders::rawDecodeCache, cacheRoot + "/RawDecode"},
      {[] { return pm::folders::cacheData("Thumbs/x"); }, cacheRoot + "/Thumbs/x"},
  };
  for (const auto& [fn, expected] : cases) {
    // This call comes first because it is what creates the folder that the next line looks for.
    EXPECT_EQ(expected, fn());
    EXPECT_TRUE(isDir(expected)) << expected;
  }
  struct stat st {};
  ASSERT_EQ(0, stat(data.c_str(), &st));
  // The product folder is open to its owner only; the mask removes the file type bits from
  // st_mode.
  EXPECT_EQ(0700u, st.st_mode & 0777u);
  EXPECT_EQ(config + "/settings.json", pm::folders::settingsFilePath());
}

TEST(Folders, DefaultsComeFromHomeAndRelativeValuesAreIgnored) {
  const std::string home = env("HOME");
  // Three ways to have no usable value, one for each variable: a relative path, no variable and an
  // empty one. They must all lead to the default below HOME.
  setenv("XDG_DATA_HOME", "relative/path", 1);
  unsetenv("XDG_CONFIG_HOME");
  setenv("XDG_CACHE_HOME", "", 1);
  EXPECT_EQ(home + "/.local/share", pm::folders::baseFolder(pm::folders::Base::localData));
  EXPECT_EQ(home + "/.config", pm::folders::baseFolder(pm::folders::Base::roamingData));
  EXPECT_EQ(home + "/.cache/plovermark/RawDecode", pm::folders::rawDecodeCache());
  EXPECT_TRUE(isDir(home + "/.cache/plovermark/RawDecode"));
}

TEST(Folders, AFileInPlaceOfTheProductFolderGivesEmptyResults) {
  // A plain file under the product's name keeps the folder from being created.
  for (const char* var : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
    ASSERT_TRUE(pm::test::writeFile(env(var) + "/plovermark", "file"));
  }
  // The answer must then be an empty string and not a path that cannot be used. This includes
  // settingsFilePath, although it names a file and not a folder.
  for (const auto& fn : std::vector<std::function<std::string()>>{
           pm::folders::localDataRoot, pm::folders::cache, pm::folders::rawDecodeCache,
           pm::folders::noiseProfiles, pm::folders::roamingDataRoot, pm::folders::presets,
           pm::folders::settingsFilePath, [] { return pm::folders::localData("x"); },
           [] { return pm::folders::roamingData("x"); }}) {
    EXPECT_EQ("", fn());
  }
}

TEST(Folders, ResourcesBesideTheExecutable) {
  const std::string exeDir = pm::folders::executableFolder();
  EXPECT_EQ(std::string(PM_BIN_DIR), exeDir); // the test binary lives in <build>/bin
  ASSERT_TRUE(isDir(exeDir + "/Resources"));
  EXPECT_EQ(exeDir + "/Resources/icons", pm::folders::resources("icons"));
  // Slashes around the name make no difference, and an empty name gives the Resources folder
  // without a trailing slash.
  EXPECT_EQ(exeDir + "/Resources/icons", pm::folders::resourcePath("/icons/"));
  EXPECT_EQ(exeDir + "/Resources", pm::folders::resources(""));
  EXPECT_EQ(exeDir + "/Resources/fonts", pm::folders::appFonts());
}

TEST(Folders, ResourcesFallBackToTheExecutableFolder) {
  // A copy of pmtool in a folder without Resources reports its own folder.
  const std::string dir = pm::test::makeTempDir("bare");
  const std::string tool = dir + "/pmtool";
  // It has to be a real copy, because the answer depends on where the running program file lies.
  ASSERT_EQ(0, pm::test::run({"cp", pm::test::binPath("pmtool"), tool}));
  std::string out;
  ASSERT_EQ(0, pm::test::run({tool, "folders"}, &out)) << out;
  // The line break is part of the search, so a path that goes on with "/Resources" would not
  // match.
  EXPECT_NE(std::string::npos, out.find("resources: " + dir + "\n")) << out;
}

TEST(Folders, SystemFontFilesComeFromFontconfig) {
  // These fonts need not be installed; another font may answer for them. So the test asks only
  // that both files are readable and differ.
  const std::string sans = pm::folders::systemFontFile("segoeui.ttf");
  const std::string mono = pm::folders::systemFontFile("consola.ttf");
  // With no font at all there is nothing to test, but once a sans font is found, a missing mono
  // font is a failure.
  if (sans.empty()) GTEST_SKIP() << "no fonts installed";
  EXPECT_EQ(0, access(sans.c_str(), R_OK)) << sans;
  ASSERT_FALSE(mono.empty());
  EXPECT_EQ(0, access(mono.c_str(), R_OK)) << mono;
  EXPECT_NE(sans, mono);
  // A file name that is installed is found by its name; an unknown one is not replaced by
  // some other font.
  const std::string base = sans.substr(sans.rfind('/') + 1);
  EXPECT_EQ(sans, pm::folders::systemFontFile(base));
  EXPECT_EQ("", pm::folders::systemFontFile("no-such-font-family-here.ttf"));
  EXPECT_EQ("", pm::folders::systemFontFile(""));
}

} // namespace

namespace {

TEST(Folders, TheProgramReportsItsVersionAndFolders) {
  const std::string data = env("XDG_DATA_HOME") + "/plovermark";
  const std::string config = env("XDG_CONFIG_HOME") + "/plovermark";
  const std::string cacheRoot = env("XDG_CACHE_HOME") + "/plovermark";
  const std::string bin = PM_BIN_DIR;
  // The folder report is compared as a whole, so a new, missing or reordered line fails the test.
  const std::string expected = "data: " + data + "\nconfig: " + config + "\ncache: " + cacheRoot +
                               "\nraw-decode-cache: " + cacheRoot + "/RawDecode\npresets: " + config +
                               "/Presets\nlog: " + data + "/Logs/plovermark.log\nsettings: " + config +
                               "/settings.json\nexecutable: " + bin + "\nresources: " + bin +
                               "/Resources\nfonts: " + bin + "/Resources/fonts\n";
  for (const std::vector<std::string>& argv :
       {std::vector<std::string>{pm::test::binPath("plovermark"), "--version"}}) {
    std::string out;
    ASSERT_EQ(0, pm::test::run(argv, &out)) << out;
    // With start position 0, rfind can match only at the very beginning, so this tests how the
    // output starts.
    ASSERT_EQ(0u, out.rfind("Plovermark " + pm::versionText() + "\n", 0)) << out;
    // Cuts off the version line just checked and leaves the folder report.
    EXPECT_EQ(expected, out.substr(out.find('\n') + 1));
  }
}

} // namespace
