// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the LUT library: lookup keys, the two folders, the order, the 5-second rescan on a
// fake clock, the resolver's precedence, the process-wide slot and "pmtool lut".
#include "decode/lut_library.h"
#include "foundation/folders.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sys/stat.h>
#include <unistd.h>

namespace {

using pm::decode::LutLibrary;

TEST(LutKey, TrimsDropsTheExtensionAndLowerCases) {
  const struct {
    std::string text;
    std::string key;
  } cases[] = {
      {"Teal Orange.CUBE ", "teal orange"},
      {" \t\r\nFilm.cube\n", "film"},
      {"Film.Cube", "film"},
      {"Film", "film"},
      {".cube", ".cube"}, // exactly the extension: kept
      {"x.cube", "x"},    // six bytes: the extension goes
      {"a.cube.cube", "a.cube"},
      {"Film.cubes", "film.cubes"},
      {"\xC3\x89T\xC3\x89.cube", "\xC3\xA9t\xC3\xA9"}, // ÉTÉ -> été
      {"\xC3\x89.cube", "\xC3\xA9"},
      {"A\xFF.cube", "a\xFF"},  // not UTF-8: ASCII lower-cased, other bytes kept
      {" \u3000x ", "\u3000x"}, // only space, tab, CR and LF are trimmed
      {"", ""},
      {"   ", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::lutKey(c.text), c.key) << "text: " << c.text;
  // Two different non-UTF-8 names never share a key.
  EXPECT_NE(pm::decode::lutKey("a\xFE"), pm::decode::lutKey("a\xFF"));
}

// A library over two temporary folders with a clock the test moves.
class LutLibraryTest : public ::testing::Test {
protected:
  void SetUp() override {
    user_ = pm::test::makeTempDir("user");
    base_ = pm::test::makeTempDir("base");
    library_ = std::make_unique<LutLibrary>(
        LutLibrary::Sources{[this] { return user_; }, [this] { return base_; }, [this] { return now_; }});
  }
  void add(const std::string& folder, const std::string& name) {
    ASSERT_TRUE(pm::test::writeFile(folder + "/" + name, "LUT_3D_SIZE 2\n"));
  }
  std::vector<std::string> names() {
    std::vector<std::string> out;
    for (const auto& e : library_->list()) out.push_back(e.name);
    return out;
  }

  std::string user_;
  std::string base_;
  std::chrono::steady_clock::time_point now_ =
      std::chrono::steady_clock::time_point{} + std::chrono::seconds(1000);
  std::unique_ptr<LutLibrary> library_;
};

TEST_F(LutLibraryTest, FindsATrimmedUpperCaseNameInTheUserFolder) {
  add(user_, "teal orange.cube");
  EXPECT_EQ(library_->resolve("Teal Orange.CUBE ", ""), user_ + "/teal orange.cube");
  EXPECT_EQ(library_->resolve("TEAL ORANGE", ""), user_ + "/teal orange.cube");
  EXPECT_EQ(library_->resolve("teal", ""), "");
}

TEST_F(LutLibraryTest, TheUserFolderWinsOverBaseLuts) {
  add(user_, "Film.cube");
  add(base_, "Film.cube");
  add(base_, "Base Only.cube");
  const auto entries = library_->list();
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_EQ(entries[0].name, "Base Only");
  EXPECT_EQ(entries[0].path, base_ + "/Base Only.cube");
  EXPECT_EQ(entries[1].name, "Film");
  EXPECT_EQ(entries[1].path, user_ + "/Film.cube");
  EXPECT_EQ(library_->resolve("film", ""), user_ + "/Film.cube");
}

TEST_F(LutLibraryTest, ListsOnlyCubeFilesOfTheFolderInLowerCasedOrder) {
  for (const char* name :
       {"gamma.CUBE", "beta.cube", "Alpha.cube", "notes.txt", "x.cube.bak", ".cube", "cube"})
    add(user_, name);
  ASSERT_EQ(mkdir((user_ + "/sub").c_str(), 0755), 0);
  add(user_ + "/sub", "inner.cube");
  ASSERT_EQ(mkdir((user_ + "/folder.cube").c_str(), 0755), 0);
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::fifo, user_ + "/pipe.cube"));
  ASSERT_TRUE(pm::test::makeOddFile(pm::test::OddFile::devNull, user_ + "/null.cube"));
  EXPECT_EQ(names(), (std::vector<std::string>{"Alpha", "beta", "gamma"}));
}

TEST_F(LutLibraryTest, ALinkToALutFileIsALut) {
  const std::string elsewhere = pm::test::makeTempDir("elsewhere");
  add(elsewhere, "Real.cube");
  ASSERT_EQ(symlink((elsewhere + "/Real.cube").c_str(), (user_ + "/Linked.cube").c_str()), 0);
  ASSERT_EQ(symlink((elsewhere + "/none.cube").c_str(), (user_ + "/Dangling.cube").c_str()), 0);
  EXPECT_EQ(names(), (std::vector<std::string>{"Linked"}));
  EXPECT_EQ(library_->resolve("linked", ""), user_ + "/Linked.cube");
}

TEST_F(LutLibraryTest, WithinOneFolderTheFirstNameInByteOrderWins) {
  add(user_, "film.CUBE");
  add(user_, "Film.cube");
  const auto entries = library_->list();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].path, user_ + "/Film.cube");
}

TEST_F(LutLibraryTest, AFileAddedIsSeenOnlyFiveSecondsAfterTheLastScan) {
  EXPECT_EQ(library_->resolve("New", ""), ""); // first scan at 1000 s
  add(user_, "New.cube");
  now_ += std::chrono::milliseconds(4999);
  EXPECT_EQ(library_->resolve("New", ""), "");
  EXPECT_TRUE(library_->list().empty());
  now_ += std::chrono::milliseconds(1);
  EXPECT_EQ(library_->resolve("New", ""), user_ + "/New.cube");

  // Removal and renaming are seen the same way; the rescan counts from when the scan began.
  ASSERT_EQ(rename((user_ + "/New.cube").c_str(), (user_ + "/Renamed.cube").c_str()), 0);
  now_ += std::chrono::seconds(3);
  EXPECT_EQ(library_->resolve("New", ""), user_ + "/New.cube");
  now_ += std::chrono::seconds(2);
  EXPECT_EQ(library_->resolve("New", ""), "");
  EXPECT_EQ(library_->resolve("Renamed", ""), user_ + "/Renamed.cube");
}

TEST_F(LutLibraryTest, EmptyNameAndPathStillRunADueRefresh) {
  add(user_, "A.cube");
  EXPECT_EQ(library_->resolve("", ""), "");
  ASSERT_EQ(unlink((user_ + "/A.cube").c_str()), 0);
  EXPECT_EQ(library_->resolve("A", ""), user_ + "/A.cube"); // scanned by the empty call, not rescanned
}

TEST_F(LutLibraryTest, ResolvesNamesAndPathsInTheirOrderOfPrecedence) {
  add(user_, "Film.cube");
  const std::string elsewhere = pm::test::makeTempDir("elsewhere");
  add(elsewhere, "Other.cube");
  add(elsewhere, "Film.cube");
  const std::string film = user_ + "/Film.cube";
  const std::string other = elsewhere + "/Other.cube";
  const struct {
    std::string name;
    std::string path;
    std::string expected;
  } cases[] = {
      {"", "", ""},
      {"Missing", "", ""},
      {"Missing", other, other}, // an existing file outside the folders, unchanged
      {"Film", other, film},     // a library name beats an existing path
      {"", elsewhere + "/Film.cube", elsewhere + "/Film.cube"}, // an existing file beats a match by its name
      {"", "/gone/Film.cube", film},                            // a moved file is found again by its name
      {"", "/gone/film", film},                                 // with or without its ".cube"
      {"", "C:\\LUTs\\Film.cube", film},                        // a path written on Windows
      {"Missing", "/gone/Unknown.cube", ""},
      {"", elsewhere, ""},     // a folder is looked up by its last component
      {"", user_ + "/", ""},   // nothing after the last separator
      {"", "Film.CUBE", film}, // a bare relative name that does not exist here
  };
  for (const auto& c : cases)
    EXPECT_EQ(library_->resolve(c.name, c.path), c.expected)
        << "name \"" << c.name << "\" path \"" << c.path << "\"";

  // A folder named like a LUT is found by that name.
  ASSERT_EQ(mkdir((elsewhere + "/Film").c_str(), 0755), 0);
  EXPECT_EQ(library_->resolve("", elsewhere + "/Film"), film);
}

TEST_F(LutLibraryTest, APathIsOpenedOnlyWhenItNamesALutFile) {
  add(user_, "Film.cube");
  const std::string elsewhere = pm::test::makeTempDir("elsewhere");
  ASSERT_EQ(symlink("/dev/zero", (elsewhere + "/Film.cube").c_str()), 0);
  ASSERT_EQ(mkfifo((elsewhere + "/Pipe.cube").c_str(), 0644), 0);
  ASSERT_TRUE(pm::test::writeFile(elsewhere + "/shadow", "secret\n"));
  const struct {
    std::string path;
    std::string expected;
  } cases[] = {
      {elsewhere + "/Film.cube", user_ + "/Film.cube"}, // into /dev: found again by its name only
      {elsewhere + "/Pipe.cube", ""},
      {elsewhere + "/shadow", ""},
      {"/etc/shadow", ""},
      {"../../../../etc/shadow", ""},
      {"Film.cube", user_ + "/Film.cube"}, // relative: by its name, never from the current folder
  };
  for (const auto& c : cases) EXPECT_EQ(library_->resolve("", c.path), c.expected) << c.path;
}

TEST(LutPathForPhoto, RelativePathsAreThePhotosFolders) {
  const struct {
    std::string lut, photo, expected;
  } cases[] = {
      {"Warm.cube", "/p/IMG.CR2", "/p/Warm.cube"},
      {"../luts/Warm.cube", "/p/day/IMG.CR2", "/p/luts/Warm.cube"},
      {"/abs/Warm.cube", "/p/IMG.CR2", "/abs/Warm.cube"},
      {"Warm.cube", "", "Warm.cube"},
      {"C:\\LUTs\\Warm.cube", "/p/IMG.CR2", "C:\\LUTs\\Warm.cube"},
      {"", "/p/IMG.CR2", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::lutPathForPhoto(c.lut, c.photo), c.expected) << c.lut;
}

TEST_F(LutLibraryTest, MissingFoldersGiveAnEmptyLibrary) {
  library_ = std::make_unique<LutLibrary>(
      LutLibrary::Sources{[] { return std::string(); }, [] { return std::string("/nonexistent/BaseLUTs"); },
                          [this] { return now_; }});
  EXPECT_TRUE(library_->list().empty());
  EXPECT_EQ(library_->resolve("Film", "/nonexistent/Film.cube"), "");
}

TEST(LutResolver, TheSlotResolvesFromTheUsersLutFolder) {
  const std::string folder = pm::decode::userLutFolder();
  ASSERT_FALSE(folder.empty());
  EXPECT_EQ(folder, pm::test::sandbox() + "/config/plovermark/LUTs");
  struct stat st {};
  ASSERT_EQ(stat(folder.c_str(), &st), 0);
  ASSERT_TRUE(pm::test::writeFile(folder + "/Warm.cube", "LUT_3D_SIZE 2\n"));

  EXPECT_FALSE(pm::decode::lutResolverSlot());
  pm::decode::installLUTResolver();
  ASSERT_TRUE(pm::decode::lutResolverSlot());
  EXPECT_EQ(pm::decode::lutResolverSlot()("warm", ""), folder + "/Warm.cube");
  EXPECT_EQ(pm::decode::resolveLut("Warm.cube", ""), folder + "/Warm.cube");
  // The built-in BaseLUTs beside the test binary may list more.
  const auto entries = pm::decode::listLuts();
  EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                          [&](const auto& e) { return e.name == "Warm" && e.path == folder + "/Warm.cube"; }),
            1);
}

TEST(PmtoolLut, ResolvesListsAndRefuses) {
  const std::string folder = pm::folders::roamingData("LUTs");
  ASSERT_TRUE(pm::test::writeFile(folder + "/Teal Orange.cube", "LUT_3D_SIZE 2\n"));
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string out;
  ASSERT_EQ(pm::test::run({pmtool, "lut", "teal orange.CUBE"}, &out), 0) << out;
  EXPECT_EQ(out, folder + "/Teal Orange.cube\n");
  ASSERT_EQ(pm::test::run({pmtool, "lut", "", "/gone/Teal Orange.cube"}, &out), 0) << out;
  EXPECT_EQ(out, folder + "/Teal Orange.cube\n");
  ASSERT_EQ(pm::test::run({pmtool, "lut", "--list"}, &out), 0) << out;
  EXPECT_NE(out.find("Teal Orange\t" + folder + "/Teal Orange.cube\n"), std::string::npos) << out;
  EXPECT_EQ(pm::test::run({pmtool, "lut", "Missing"}, &out), 1);
  EXPECT_EQ(pm::test::run({pmtool, "lut"}, &out), 2);
  EXPECT_EQ(pm::test::run({pmtool, "lut", "a", "b", "c"}, &out), 2);
}

} // namespace
