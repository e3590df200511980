// SPDX-License-Identifier: GPL-3.0-or-later
// The recent folders over real folders and the real settings file: remembering, the cut to 20,
// skipped elements, the seed from the last directory, vanished folders and letter case.
#include "win/window/welcome/welcome_recents.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "model/folder_manager.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

namespace {

namespace r = pm::welcome::recents;

// Exercises the recent folders list with real directories under a temporary root and real values
// in the settings file. Set-up and teardown both remove the list and the last directory, so a test
// starts with neither stored. Tests write through save and remember, or through storeRaw for data
// those would not produce, and read back with load and entries or as JSON text with storedText.
struct Recents : ::testing::Test {
  std::string root;
  void SetUp() override {
    root = pm::test::makeTempDir("recents");
    pm::SettingsFile::remove(r::kRecentFoldersKey);
    pm::SettingsFile::remove(pm::model::kLastDirectoryKey);
  }
  void TearDown() override {
    pm::SettingsFile::remove(r::kRecentFoldersKey);
    pm::SettingsFile::remove(pm::model::kLastDirectoryKey);
  }
  // A real folder under the test root.
  std::string folder(const std::string& name) {
    // The result of mkdir is not looked at, so asking for a folder that is already there just
    // gives its path. The table tests rely on this when row after row asks for f0, f1 and so on.
    const std::string path = root + "/" + name;
    ::mkdir(path.c_str(), 0755);
    return path;
  }
  std::vector<std::string> folders(int n, const std::string& prefix = "f") {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) out.push_back(folder(prefix + std::to_string(i)));
    return out;
  }
  void storeRaw(const std::string& json) {
    vxjson::JsonValue v;
    ASSERT_TRUE(vxjson::parse(json, &v)) << json;
    pm::SettingsFile::set(r::kRecentFoldersKey, v);
  }
  // Tells a key that was never written from one that holds an empty list, which load() cannot: it
  // gives an empty list for both.
  std::string storedText() {
    vxjson::JsonValue v;
    return pm::SettingsFile::get(r::kRecentFoldersKey, &v) ? vxjson::serialize(v) : "absent";
  }
};

TEST_F(Recents, RememberingKeepsTheMostRecentFirstAndAtMostTwenty) {
  struct Case {
    const char* what;
    int stored;     // folders f0… stored first, in that order
    int remembered; // index of the folder remembered then (-1: a new folder "n")
    std::function<std::vector<int>()> expected; // indexes, -1 for "n"
  };
  const std::vector<Case> cases = {
      {"the fifth goes to the front", 6, 4, [] { return std::vector<int>{4, 0, 1, 2, 3, 5}; }},
      {"a new folder onto 20 drops the last", 20, -1,
       [] {
         // The new folder and f0 to f18 make 20, so f19 is the one that drops out.
         std::vector<int> v{-1};
         for (int i = 0; i < 19; ++i) v.push_back(i);
         return v;
       }},
      {"25 stored are cut to 20 by the next remember", 25, -1,
       [] {
         // Here f19 to f24 are lost, six at once, since one place of the 20 goes to the new
         // folder.
         std::vector<int> v{-1};
         for (int i = 0; i < 19; ++i) v.push_back(i);
         return v;
       }},
      {"the last of 25 comes to the front, the rest cut to 20", 25, 24,
       [] {
         // f24 would have been cut by its place, but remembering moves it to the front first; f19
         // to f23 go instead.
         std::vector<int> v{24};
         for (int i = 0; i < 19; ++i) v.push_back(i);
         return v;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::vector<std::string> f = folders(c.stored);
    const std::string fresh = folder("n");
    r::save(f);
    // Neither save nor load cuts the list; that happens in remember, so all 25 must still be here.
    EXPECT_EQ(r::load().size(), size_t(c.stored)) << "a long stored list is read whole";
    r::remember(c.remembered < 0 ? fresh : f[size_t(c.remembered)]);
    std::vector<std::string> want;
    for (int i : c.expected()) want.push_back(i < 0 ? fresh : f[size_t(i)]);
    EXPECT_EQ(r::load(), want);
  }
}

TEST_F(Recents, TheSameFolderTwiceWritesNothingTheSecondTime) {
  const std::string a = folder("a"), b = folder("b");
  r::remember(b);
  r::remember(a);
  // Puts the two changes on disk now, so that no write still pending from them can land after the
  // old time is set below.
  pm::SettingsFile::instance().flush();
  // An old time on the file: a rewrite, however soon after, would give it a new one.
  const timespec old[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, pm::SettingsFile::path().c_str(), old, 0), 0);
  struct stat before{}, after{};
  ASSERT_EQ(::stat(pm::SettingsFile::path().c_str(), &before), 0);
  r::remember(a);
  pm::SettingsFile::instance().flush();
  ASSERT_EQ(::stat(pm::SettingsFile::path().c_str(), &after), 0);
  // The inode gives away a file replaced by a new one, the time a file rewritten in place; both
  // must be unchanged.
  EXPECT_EQ(before.st_ino, after.st_ino);
  EXPECT_EQ(before.st_mtim.tv_sec, after.st_mtim.tv_sec);
  EXPECT_EQ(before.st_mtim.tv_nsec, after.st_mtim.tv_nsec);
  EXPECT_EQ(r::load(), (std::vector<std::string>{a, b}));
}

TEST_F(Recents, OddElementsAreSkippedAndGoneAfterTheNextSave) {
  const std::string a = folder("a"), b = folder("b"), c = folder("c");
  // Two forms are read, a bare path string and an object with a path. The number, the object
  // without a path, the numeric path, the empty path and the null are passed over.
  storeRaw("[12,{\"name\":\"x\"},{\"path\":7},\"" + a + "\",{\"path\":\"\"},{\"path\":\"" + b + "\"},null]");
  EXPECT_EQ(r::load(), (std::vector<std::string>{a, b}));
  r::remember(c);
  // The bare string for a comes back as an object: a save writes one form, whichever was read.
  EXPECT_EQ(storedText(), "[{\"path\":\"" + c + "\"},{\"path\":\"" + a + "\"},{\"path\":\"" + b + "\"}]");
  // Not an array at all reads as empty, and the next remember writes a well-formed list.
  storeRaw("{\"path\":\"" + a + "\"}");
  EXPECT_TRUE(r::load().empty());
  r::remember(b);
  EXPECT_EQ(storedText(), "[{\"path\":\"" + b + "\"}]");
}

TEST_F(Recents, NothingButExistingFoldersIsRemembered) {
  const std::string file = root + "/file.txt";
  ASSERT_TRUE(pm::test::writeFile(file, "x"));
  // An empty path, a path with nothing there, and a plain file, which exists but is no folder.
  for (const std::string& path : {std::string(), root + "/missing", file}) {
    r::remember(path);
    EXPECT_EQ(storedText(), "absent") << path;
  }
}

TEST_F(Recents, SeedFromTheLastDirectory) {
  const std::string a = folder("a");
  struct Case {
    const char* what;
    std::string stored; // the last-directory value as JSON text; empty: absent
    std::vector<std::string> expected;
  };
  // The second row is escaped twice: its JSON value is a string whose text is itself an object
  // with a path.
  const std::vector<Case> cases = {
      {"a plain path", "\"" + a + "\"", {a}},
      {"a path object in a string", "\"{\\\"path\\\":\\\"" + a + "\\\"}\"", {a}},
      {"a path object", "{\"path\":\"" + a + "\"}", {a}},
      {"a missing folder", "\"" + root + "/gone\"", {}},
      {"a number", "5", {}},
      {"no last directory", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    pm::SettingsFile::remove(r::kRecentFoldersKey);
    pm::SettingsFile::remove(pm::model::kLastDirectoryKey);
    if (!c.stored.empty()) {
      vxjson::JsonValue v;
      ASSERT_TRUE(vxjson::parse(c.stored, &v));
      pm::SettingsFile::set(pm::model::kLastDirectoryKey, v);
    }
    r::seedFromLastDirectory();
    EXPECT_EQ(r::load(), c.expected);
    // Seeding with nothing usable must leave the key out, not store an empty list.
    if (c.expected.empty()) EXPECT_EQ(storedText(), "absent");
  }
  // A list that is not empty is never seeded.
  const std::string b = folder("b");
  r::save({b});
  pm::SettingsFile::set(pm::model::kLastDirectoryKey, vxjson::JsonValue::fromString(a));
  r::seedFromLastDirectory();
  EXPECT_EQ(r::load(), (std::vector<std::string>{b}));
}

TEST_F(Recents, VanishedFoldersStayAndLetterCaseNamesAnotherFolder) {
  const std::string upper = folder("IMG"), lower = folder("img"), away = folder("away");
  r::remember(away);
  // Removed only after it was remembered, because remember turns down a folder that does not
  // exist.
  ASSERT_EQ(::rmdir(away.c_str()), 0); // its disk went away
  r::remember(upper);
  r::remember(lower);
  const std::vector<r::Entry> list = r::entries();
  // Three entries: the vanished folder keeps its place, and IMG and img do not merge into one.
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].path, lower);
  EXPECT_TRUE(list[0].exists);
  EXPECT_EQ(list[1].path, upper);
  EXPECT_TRUE(list[1].exists);
  EXPECT_EQ(list[2].path, away);
  EXPECT_FALSE(list[2].exists);
  EXPECT_FALSE(r::samePath(upper, lower));
}

} // namespace
