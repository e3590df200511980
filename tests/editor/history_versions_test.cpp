// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of history versions: folder names, file names and bytes, pruning, listing, reverting,
// writing onto another photo and following a rename.
#include "editor/history_versions.h"

#include "editor/develop_sidecar.h"
#include "foundation/atomic_write.h"
#include "foundation/path.h"
#include "tests/editor/editor_files_test_support.h"
#include "xmp/sidecar_manager.h"

#include <cerrno>
#include <filesystem>
#include <gtest/gtest.h>

namespace pm::editor {
namespace {

namespace fs = std::filesystem;
using files_test::LogTail;
using files_test::OpenEditor;
using files_test::UndoRecorder;

// 1700000000.2331 s reads as the millisecond 0x18bcfe568e9.
constexpr double kClock = 1700000000.2331;

// Gives a test its own temporary directory and a stopped clock. Version files are named after the
// clock's millisecond, so with the clock fixed the tests can state file names and bytes in full.
struct HistoryTest : ::testing::Test {
  std::string dir = pm::test::makeTempDir("history");
  void SetUp() override {
    detail::setDevelopClock([] { return kClock; });
  }
  void TearDown() override {
    // The clock and the fault hook outlive the fixture object. TearDown also runs after an ASSERT
    // has ended a test body early, so neither replacement reaches the next test.
    detail::setDevelopClock(nullptr);
    pm::setAtomicWriteFaultHook(nullptr);
  }
  // Creates a one-byte photo and, when text is given, its sidecar beside it with the extension
  // replaced: uuid.jpg gets uuid.xmp. The checks are EXPECT because ASSERT cannot be used in a
  // function that returns a value.
  std::string photo(const std::string& name, const std::string& sidecar = {}) {
    const std::string path = dir + "/" + name;
    EXPECT_TRUE(pm::test::writeFile(path, "x"));
    if (!sidecar.empty())
      EXPECT_TRUE(pm::test::writeFile(pm::path::parent(path) + "/" + pm::path::stem(path) + ".xmp", sidecar));
    return path;
  }
};

// The identifier goes into the attribute unescaped, so it must not hold a quote, an ampersand or a
// less-than sign.
std::string sidecarWithAssetId(const std::string& id) {
  return "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
         "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
         "<rdf:Description rdf:about=\"\" xmlns:kq=\"http://ns.plovermark.org/kq/1.0/\" kq:AssetID=\"" +
         id + "\"/></rdf:RDF></x:xmpmeta>";
}

TEST_F(HistoryTest, KeysAndFolderNames) {
  // Worked by hand: FNV-1a over "/a" from the start value 0x14650fb0739d0383.
  EXPECT_EQ(historyKey("/a"), "9af44a00c5bee5df");
  // A doubled slash and a "." component are removed before hashing, so two spellings of one path
  // share a history.
  EXPECT_EQ(historyKey("/x//y/./IMG.CR2"), historyKey("/x/y/IMG.CR2"));
  EXPECT_NE(historyKey("/x/y/IMG.CR2"), historyKey("/x/y/img.cr2")); // keys are byte-exact

  struct Case {
    const char* name;
    std::string id;       // empty: no sidecar
    std::string expected; // empty: the history key
  };
  // A usable identifier names the folder in upper case. A space or underscore in it, blanks alone,
  // or no sidecar at all falls back to the key of the path.
  const Case cases[] = {
      {"uuid.jpg", "3f2a9c1e-7b4d-4e8a-9c0f-1a2b3c4d5e6f", "3F2A9C1E-7B4D-4E8A-9C0F-1A2B3C4D5E6F"},
      {"spaced.jpg", "ab cd", ""},
      {"under.jpg", "ab_cd", ""},
      {"blank.jpg", "   ", ""},
      {"none.jpg", "", ""},
  };
  for (const Case& c : cases) {
    const std::string path = photo(c.name, c.id.empty() ? std::string() : sidecarWithAssetId(c.id));
    EXPECT_EQ(historyFolderName(path), c.expected.empty() ? historyKey(path) : c.expected) << c.name;
  }
  EXPECT_EQ(historyFolder("/a"), pm::path::join(historyRoot(), "9af44a00c5bee5df"));
  EXPECT_EQ(pm::path::lastComponent(historyRoot()), "EditHistory");
}

TEST_F(HistoryTest, AVersionHasExactBytesAndTakesTheNextFreeMillisecond) {
  const std::string p = photo("p.jpg");
  const std::string folder = historyFolder(p);
  fs::create_directories(folder);
  // Occupies the very millisecond the stopped clock gives, so the recording below has to move on
  // to the next name, ending in 8ea.
  ASSERT_TRUE(pm::test::writeFile(folder + "/0000018bcfe568e9.json", "{\"develop\":{}}"));
  LogTail log;
  ASSERT_TRUE(recordHistoryVersion(p, ns::Dict{{"cr.b", true},
                                               {"cr.a", std::string("x\"y")},
                                               {"cr.d", 0.1},
                                               {"pm.chain", "[]"},
                                               {"cr.data", std::vector<uint8_t>{1}}}));
  // The name moved on by one, but savedAt still carries the clock's .233. Keys are written sorted,
  // true becomes 1, and the byte vector under cr.data is left out.
  EXPECT_EQ(pm::test::readFile(folder + "/0000018bcfe568ea.json"),
            "{\"develop\":{\"cr.a\":\"x\\\"y\",\"cr.b\":1,\"cr.d\":0.1,\"pm.chain\":\"[]\"},"
            "\"savedAt\":\"2023-11-14T22:13:20.233Z\"}");
  EXPECT_NE(log.text().find("HISTORY: version recorded for p.jpg"), std::string::npos);
  const std::vector<HistoryVersion> versions = detail::historyVersions(p);
  ASSERT_EQ(versions.size(), 2u);
  // The list runs from the newest name to the oldest, so the new file precedes the one planted
  // above.
  EXPECT_EQ(versions[0].key, folder + "/0000018bcfe568ea.json");
  EXPECT_EQ(versions[0].label, "2023-11-14 22:13"); // TZ=UTC in tests
  // What is read back is not quite what was recorded: the boolean returns as the number 1.0 and
  // cr.data is gone.
  EXPECT_EQ(readHistoryVersion(versions[0].key),
            (ns::Dict{{"cr.a", std::string("x\"y")}, {"cr.b", 1.0}, {"cr.d", 0.1}, {"pm.chain", "[]"}}));
}

TEST_F(HistoryTest, RecordingPrunesToTwentyAndListsEveryJsonFile) {
  const std::string p = photo("p.jpg");
  const std::string folder = historyFolder(p);
  fs::create_directories(folder);
  char name[40];
  for (int i = 0; i < 24; ++i) {
    // Sixteen zero-padded hex digits make the byte order of the names the order of their numbers.
    // The loop covers 0x1000 to 0x1017.
    std::snprintf(name, sizeof name, "%016x.json", 0x1000 + i);
    ASSERT_TRUE(pm::test::writeFile(folder + "/" + name, "{\"develop\":{}}"));
  }
  // Not a .json file, so pruning neither counts nor removes it.
  ASSERT_TRUE(pm::test::writeFile(folder + "/notes.txt", "kept"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/Zeta.JSON", "{\"develop\":{}}")); // sorts after the digits
  // With this version there are 24 + 1 + 1 = 26 JSON files. Six must go, and the lowest names are
  // 0x1000 to 0x1005, which leaves 0x1006 as the first.
  ASSERT_TRUE(recordHistoryVersion(p, {}));
  std::vector<std::string> names = pm::test::namesIn(folder);
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), 21u); // 20 versions and notes.txt
  EXPECT_EQ(names.front(), "0000000000001006.json");
  EXPECT_EQ(names.back(), "notes.txt");
  const std::vector<HistoryVersion> versions = detail::historyVersions(p);
  ASSERT_EQ(versions.size(), 20u);
  // The list is ordered by name and not by the number read from it, so this file comes first
  // although its label is the oldest possible.
  EXPECT_EQ(versions[0].label, "1970-01-01 00:00"); // "Zeta" reads as number 0
  EXPECT_EQ(versions[1].key, folder + "/0000018bcfe568e9.json");
  EXPECT_TRUE(detail::historyVersions(photo("other.jpg")).empty());
}

TEST_F(HistoryTest, AFailedWriteLeavesNoVersion) {
  const std::string p = photo("p.jpg");
  // Fails the write at its sync step with EIO; returning 0 lets the other steps proceed.
  pm::setAtomicWriteFaultHook(
      [](pm::AtomicWriteStep step, size_t*) { return step == pm::AtomicWriteStep::Sync ? EIO : 0; });
  EXPECT_FALSE(recordHistoryVersion(p, ns::Dict{{"cr.a", 1.0}}));
  pm::setAtomicWriteFaultHook(nullptr);
  // The folder itself is looked at too, since a leftover without the .json extension would not
  // show up in the version list.
  EXPECT_TRUE(pm::test::namesIn(historyFolder(p)).empty());
  EXPECT_TRUE(detail::historyVersions(p).empty());
}

TEST_F(HistoryTest, Reverting) {
  const std::string p = photo("p.jpg");
  // Starts from the develop that an absent sidecar gives. The same dictionary is then written to
  // the sidecar and recorded, so the current state and the version agree for the first case.
  ns::Dict older = developFromSidecar(std::nullopt);
  older.set("cr.look", std::string("bw"));
  ASSERT_EQ(writeDevelopToSidecar(p, older), "");
  ASSERT_TRUE(recordHistoryVersion(p, older));
  // at() throws on an empty list, which fails the test instead of reading past the end.
  const HistoryVersion version = detail::historyVersions(p).at(0);

  // Equal to the current develop: true, nothing written, recorded or captured.
  {
    // The recorder lives in a scope of its own, so the transactions of this revert are not mixed
    // with those of the next.
    UndoRecorder undo;
    const std::string before = pm::test::readFile(dir + "/p.xmp");
    EXPECT_TRUE(detail::revertToVersion(p, version));
    EXPECT_EQ(pm::test::readFile(dir + "/p.xmp"), before);
    EXPECT_EQ(detail::historyVersions(p).size(), 1u);
    EXPECT_TRUE(undo.transactions.empty());
  }
  // A current develop found in no version is recorded first, then the version is written as one step.
  ns::Dict newer = older;
  // Now the sidecar differs from the version in both directions: one key is missing and another is
  // new. The new value is a string that itself holds JSON, so its quotes must survive recording.
  newer.erase("cr.look");
  newer.set("cr.negative", std::string("{\"a\":1}"));
  ASSERT_EQ(writeDevelopToSidecar(p, newer), "");
  // Recorded five seconds after the first version, the newer develop gets a higher name and so
  // becomes versions[0] below.
  detail::setDevelopClock([] { return kClock + 5; });
  {
    UndoRecorder undo;
    EXPECT_TRUE(detail::revertToVersion(p, version));
    // Saving the current develop as a version adds no undo step of its own: there is one
    // transaction, capturing the photo once and committed once.
    ASSERT_EQ(undo.transactions.size(), 1u);
    EXPECT_EQ(undo.transactions[0]->title, "Revert to Version");
    EXPECT_EQ(undo.transactions[0]->captured, std::vector<std::string>{p});
    EXPECT_EQ(undo.transactions[0]->commits, 1);
  }
  EXPECT_EQ(developFromSidecar(readSidecarText(p)).get("cr.look").stringValue(), "bw");
  const std::vector<HistoryVersion> versions = detail::historyVersions(p);
  // The second version is the replaced develop. The version reverted to is not recorded again.
  ASSERT_EQ(versions.size(), 2u);
  EXPECT_EQ(readHistoryVersion(versions[0].key)->get("cr.negative").stringValue(), "{\"a\":1}");

  // The photo open in the editor is the editor's to write.
  OpenEditor editor;
  // The doubled slash differs from the spelling in p, so the open photo has to be recognised by
  // its normalised path.
  editor.path = dir + "//p.jpg";
  const std::string before = pm::test::readFile(dir + "/p.xmp");
  // versions[0] holds the newer develop, which differs from the sidecar. The shortcut for equal
  // develops, which returns true, therefore cannot hide a missing refusal.
  EXPECT_FALSE(detail::revertToVersion(p, versions[0]));
  EXPECT_EQ(pm::test::readFile(dir + "/p.xmp"), before);
  // Unusable versions.
  ASSERT_TRUE(pm::test::writeFile(dir + "/bad.json", "{\"develop\":[]}"));
  // With no photo open any more, the two refusals below come from the version files: one whose
  // develop is an array, and one that does not exist.
  editor.path.clear();
  EXPECT_FALSE(detail::revertToVersion(p, HistoryVersion{dir + "/bad.json", ""}));
  EXPECT_FALSE(detail::revertToVersion(p, HistoryVersion{dir + "/missing.json", ""}));
}

TEST_F(HistoryTest, AVersionWrittenOntoANewPhotoIsRecordedThere) {
  const std::string p = photo("p.jpg");
  ASSERT_TRUE(recordHistoryVersion(p, ns::Dict{{"cr.look", std::string("bw")}}));
  const std::string copy = photo("copy.jpg");
  // The copy has neither sidecar nor history beforehand, so the one version found there afterwards
  // comes from this call.
  EXPECT_TRUE(detail::applyVersionToPhoto(detail::historyVersions(p).at(0).key, copy));
  EXPECT_EQ(developFromSidecar(readSidecarText(copy)).get("cr.look").stringValue(), "bw");
  EXPECT_EQ(detail::historyVersions(copy).size(), 1u);
  // Puts the whole test directory under a read-only folder, so writing onto ro.jpg has to be
  // refused.
  pm::xmp::setReadOnlySharedFolders({dir}, {});
  EXPECT_FALSE(detail::applyVersionToPhoto(detail::historyVersions(p).at(0).key, photo("ro.jpg")));
  // TearDown does not reset this list. An ASSERT added between the two calls could leave the
  // directory read-only for later tests.
  pm::xmp::setReadOnlySharedFolders({}, {});
}

TEST_F(HistoryTest, FollowingARename) {
  const std::string old = photo("old.jpg");
  ASSERT_TRUE(recordHistoryVersion(old, {}));
  const std::string oldFolder = historyFolder(old);

  // A path-keyed history moves to the new path's key.
  const std::string renamed = photo("new.jpg");
  // No photo is moved here; both files simply exist. The function works from the two paths and
  // moves the history folder alone.
  detail::followHistoryRename(old, renamed);
  EXPECT_FALSE(fs::exists(oldFolder));
  EXPECT_EQ(detail::historyVersions(renamed).size(), 1u);

  // To the asset identifier when the moved sidecar carries one.
  const std::string tagged = photo("tagged.jpg", sidecarWithAssetId("abc-1"));
  // The old path still leads to a path-keyed folder, while the new sidecar carries "abc-1", so the
  // folder is renamed to that identifier in upper case.
  detail::followHistoryRename(renamed, tagged);
  EXPECT_TRUE(fs::is_directory(historyRoot() + "/ABC-1"));

  // An identifier-named history has no path-keyed folder: nothing moves.
  const std::string again = photo("again.jpg", sidecarWithAssetId("abc-1"));
  detail::followHistoryRename(tagged, again);
  EXPECT_TRUE(fs::is_directory(historyRoot() + "/ABC-1"));

  // Onto a photo that has a history: both stay, one line names both.
  const std::string first = photo("first.jpg");
  const std::string second = photo("second.jpg");
  ASSERT_TRUE(recordHistoryVersion(first, {}));
  ASSERT_TRUE(recordHistoryVersion(second, {}));
  // Started after both recordings, so the log text holds what the rename writes and not their
  // "version recorded" lines.
  LogTail log;
  detail::followHistoryRename(first, second);
  EXPECT_TRUE(fs::exists(historyFolder(first)));
  EXPECT_NE(
      log.text().find("HISTORY: second.jpg already has a history — the one of first.jpg stays where it was"),
      std::string::npos)
      << log.text();
}

} // namespace
} // namespace pm::editor
