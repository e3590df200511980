// SPDX-License-Identifier: GPL-3.0-or-later
// The ICC profile list: folder scans, naming, order, the default and legacy names, and the
// registry's kept list for name resolution.
#include "foundation/folders.h"
#include "raw/icc_profile_list.h"
#include "tests/raw/icc_test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

using icc_test::Kind;
using icc_test::makeProfile;
using pm::model::IccProfileEntry;

// The folder provider is process-wide state, so each test starts and ends with an empty one and no
// folder leaks into the next. Tests write profiles into fresh temporary folders, install those
// with provide(), then compare the offered list with what names and paths resolve to. Installing a
// provider also drops the list kept for name resolution, so the order of writing and providing
// matters.
class IccProfileList : public ::testing::Test {
protected:
  void SetUp() override { pm::model::setIccProfileFolderProvider({}); }
  void TearDown() override { pm::model::setIccProfileFolderProvider({}); }

  static void provide(std::vector<std::string> folders) {
    // The lambda holds its own copy of the folders, since it is called after this function has
    // returned.
    pm::model::setIccProfileFolderProvider([folders] { return folders; });
  }
  static std::string write(const std::string& folder, const std::string& name, const std::string& bytes) {
    const std::string path = folder + "/" + name;
    // A failed write marks the test failed but does not stop it; the path is returned either way.
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  static std::vector<std::string> names(const std::vector<IccProfileEntry>& list) {
    std::vector<std::string> out;
    for (const auto& e : list) out.push_back(e.name);
    return out;
  }
};

TEST_F(IccProfileList, NoProviderGivesTheDefaultOnly) {
  EXPECT_EQ(pm::model::availableIccProfiles(), (std::vector<IccProfileEntry>{{"sRGB (default)", ""}}));
  EXPECT_EQ(pm::model::iccProfilePathForName("Anything"), std::nullopt);
}

TEST_F(IccProfileList, OnlyRgbProfilesWithIccExtensionsAreOffered) {
  const std::string dir = pm::test::makeTempDir("icc");
  // The upper-case extension must be accepted. With no description given, the profile keeps the
  // one Little CMS writes.
  const std::string a = write(dir, "a.ICM", makeProfile(Kind::srgb, 2.1, nullptr));
  // "RGB " at byte 16 without a description: named by its stem
  std::string bare(132, '\0');
  bare.replace(16, 4, "RGB ");
  const std::string b = write(dir, "b.icc", bare);
  // This file and the next three each break one rule: wrong extension, hidden name, grey colour
  // space, too short to hold a header.
  write(dir, "c.txt", makeProfile(Kind::srgb, 2.1, "C text"));
  write(dir, ".hidden.icc", makeProfile(Kind::srgb, 2.1, "Hidden"));
  write(dir, "grey.icc", makeProfile(Kind::gray, 4.3, "Grey"));
  write(dir, "short.icc", "RGB ");
  provide({dir + "/"}); // a trailing "/" gets no second separator
  const auto list = pm::model::availableIccProfiles();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (IccProfileEntry{"sRGB (default)", ""}));
  // Little CMS names its built-in sRGB itself; the bare file is named by its stem.
  EXPECT_EQ(list[1].name, "b");
  EXPECT_EQ(list[1].path, b);
  // The default entry stays first and the rest follow by display name, not by file name: a.ICM
  // comes after b.icc because "sRGB built-in" sorts after "b".
  EXPECT_EQ(list[2].name, "sRGB built-in");
  EXPECT_EQ(list[2].path, a);
}

TEST_F(IccProfileList, NamesAreSortedNaturallyAndKeptOnce) {
  const std::string first = pm::test::makeTempDir("first"), second = pm::test::makeTempDir("second");
  write(first, "p10.icc", makeProfile(Kind::srgb, 4.3, "Profile 10"));
  write(first, "p9.icc", makeProfile(Kind::srgb, 4.3, "Profile 9"));
  // Both folders hold a "Same" profile with different contents. The name alone decides, so the one
  // from the first folder stays and the second is dropped.
  const std::string dupFirst = write(first, "dup.icc", makeProfile(Kind::srgb, 2.1, "Same"));
  write(second, "dup.icc", makeProfile(Kind::displayP3, 4.3, "Same"));
  write(second, "case.icc", makeProfile(Kind::srgb, 4.3, "same"));
  // A file that carries the default entry's own name must not appear as a second default.
  write(second, "default.icc", makeProfile(Kind::srgb, 4.3, "sRGB (default)"));
  // The legacy name is left out of the list, yet it still resolves, to the path of the profile
  // listed as "Film Tungsten".
  write(second, "legacy.icc", makeProfile(Kind::srgb, 4.3, "Panavision Genesis Tungsten Log (by Adobe)"));
  const std::string film = write(second, "film.icc", makeProfile(Kind::srgb, 4.3, "Film Tungsten"));
  // A folder that does not exist adds nothing and does not stop the scan of the others.
  provide({first, second, "/nonexistent/folder"});
  const auto list = pm::model::availableIccProfiles();
  // Digits compare as numbers, so 9 comes before 10, where a plain text comparison would put
  // "Profile 10" first.
  const std::vector<std::string> expected = {"sRGB (default)", "Film Tungsten", "Profile 9",
                                             "Profile 10",     "Same",          "same"};
  const std::vector<std::string> got = names(list);
  // "Same" and "same" compare equal: their relative order is the scan order, first folder first.
  EXPECT_EQ(got, expected);
  EXPECT_EQ(list[4].path, dupFirst);
  EXPECT_EQ(pm::model::iccProfilePathForName("Panavision Genesis Tungsten Log (by Adobe)"), film);
  EXPECT_EQ(pm::model::iccProfilePathForName("Film Tungsten"), film);
  // The path is normalised before it is matched, so the extra "/./" makes no difference. The
  // legacy file below is not in the list and therefore has no name.
  EXPECT_EQ(pm::model::iccProfileNameForPath(second + "/./film.icc"), "Film Tungsten");
  EXPECT_EQ(pm::model::iccProfileNameForPath(second + "/legacy.icc"), std::nullopt);
}

// The provider counts its calls. A missing, empty or default name must be answered without
// touching the disk, so the count stays 0.
TEST_F(IccProfileList, DefaultNamesNeverScan) {
  std::atomic<int> calls{0};
  pm::model::setIccProfileFolderProvider([&calls] {
    ++calls;
    return std::vector<std::string>{};
  });
  for (const std::optional<std::string>& name :
       {std::optional<std::string>{}, std::optional<std::string>{""},
        std::optional<std::string>{"sRGB (default)"}, std::optional<std::string>{"sRGB (predefinito)"},
        std::optional<std::string>{"Embedded"}}) {
    EXPECT_TRUE(pm::model::isDefaultIccProfileName(name));
    EXPECT_EQ(pm::model::iccProfilePathForName(name), std::nullopt);
  }
  EXPECT_EQ(calls.load(), 0);
  // The match is on the whole name: "sRGB" alone could be a real profile and is not taken for the
  // default.
  EXPECT_FALSE(pm::model::isDefaultIccProfileName("sRGB"));
}

TEST_F(IccProfileList, ResolutionKeepsItsListUntilTheProviderIsInstalledAgain) {
  const std::string dir = pm::test::makeTempDir("kept");
  const std::string one = write(dir, "one.icc", makeProfile(Kind::srgb, 4.3, "One"));
  provide({dir});
  EXPECT_EQ(pm::model::iccProfilePathForName("One"), one);
  // Written after the first resolution has already built the kept list. Listing scans again and
  // sees the file, but does not refresh the kept list, so resolving "Two" fails until a provider
  // is installed, even one with the same folders.
  const std::string two = write(dir, "two.icc", makeProfile(Kind::srgb, 4.3, "Two"));
  EXPECT_EQ(names(pm::model::availableIccProfiles()),
            (std::vector<std::string>{"sRGB (default)", "One", "Two"}));
  EXPECT_EQ(pm::model::iccProfilePathForName("Two"), std::nullopt);
  provide({dir});
  EXPECT_EQ(pm::model::iccProfilePathForName("Two"), two);
}

TEST_F(IccProfileList, LinuxFolderOrder) {
  const std::string dataHome = pm::folders::baseFolder(pm::folders::Base::localData);
  const char* home = std::getenv("HOME");
  std::vector<std::string> expected = {"/usr/share/color/icc", "/usr/share/color/icc/colord",
                                       "/usr/local/share/color/icc", dataHome + "/icc"};
  // Only an absolute HOME counts. The test for '/' also proves the string is not empty, which
  // back() needs.
  if (home && *home == '/')
    expected.push_back(std::string(home) + (std::string(home).back() == '/' ? "" : "/") + ".color/icc");
  // The program's own profiles come last, so under the first-folder-wins rule a system or user
  // profile of the same name takes their place.
  expected.push_back(pm::folders::resources("profiles"));
  EXPECT_EQ(pm::model::linuxIccProfileFolders(), expected);
}

} // namespace
