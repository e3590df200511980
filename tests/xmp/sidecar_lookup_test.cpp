// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of sidecar lookup: pairs, whole-name and copy-suffix sidecars, letter case, the write
// journal, hooks and the file-system functions.
#include "xmp/sidecar_lookup.h"

#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using namespace pm::xmp;

// Makes a new folder holding the named files, each with the content "x". The static counter gives
// each call its own folder prefix, so the tests do not share listings. Failures are reported with
// EXPECT because ASSERT cannot be used in a function that returns a value.
std::string makeFolder(const std::vector<std::string>& files) {
  static int n = 0;
  std::string dir = pm::test::makeTempDir("lookup" + std::to_string(n++));
  for (const auto& f : files) EXPECT_TRUE(pm::test::writeFile(dir + "/" + f, "x")) << f;
  return dir;
}

TEST(SidecarLookup, FindsTheSidecarOfEachPhoto) {
  struct Case {
    const char* what;
    std::vector<std::string> files;
    std::string photo;
    // None means that findSidecar must return nothing. The field below has no such state, because
    // sidecarPathForWriting names a target even when no sidecar exists yet.
    std::optional<std::string> found; // file name, or none
    std::string forWriting;           // file name
  };
  // A stem sidecar beside both a RAW and a JPEG belongs to the RAW. So IMG_1.JPG finds nothing
  // although IMG_1.xmp is there, and a write for it goes to IMG_1.JPG.xmp, which leaves the RAW's
  // record alone. Where a sidecar with a copy suffix or an unusual extension case exists, the
  // write goes to that same file and does not create a second one.
  const Case cases[] = {
      {"plain pair", {"IMG_0.CR2", "IMG_0.xmp"}, "IMG_0.CR2", "IMG_0.xmp", "IMG_0.xmp"},
      {"JPEG beside a RAW gets a whole-name sidecar",
       {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"},
       "IMG_1.JPG",
       std::nullopt,
       "IMG_1.JPG.xmp"},
      {"the RAW keeps the stem sidecar",
       {"IMG_1.JPG", "IMG_1.CR2", "IMG_1.xmp"},
       "IMG_1.CR2",
       "IMG_1.xmp",
       "IMG_1.xmp"},
      {"lone JPEG with whole-name sidecar",
       {"IMG_2.JPG", "IMG_2.JPG.xmp", "IMG_2.xmp"},
       "IMG_2.JPG",
       "IMG_2.JPG.xmp",
       "IMG_2.JPG.xmp"},
      {"RAW prefers the stem sidecar",
       {"IMG_3.CR2", "IMG_3.xmp", "IMG_3.CR2.xmp"},
       "IMG_3.CR2",
       "IMG_3.xmp",
       "IMG_3.xmp"},
      {"copy-suffix sidecar", {"IMG_4.CR2", "IMG_4 (1).xmp"}, "IMG_4.CR2", "IMG_4 (1).xmp", "IMG_4 (1).xmp"},
      {"upper-case extension", {"IMG_5.CR2", "IMG_5.XMP"}, "IMG_5.CR2", "IMG_5.XMP", "IMG_5.XMP"},
      {"mixed-case extension through the index",
       {"IMG_7.NEF", "IMG_7.Xmp"},
       "IMG_7.NEF",
       "IMG_7.Xmp",
       "IMG_7.Xmp"},
      {"upper-case whole-name sidecar",
       {"IMG_8.JPG", "IMG_8.JPG.XMP"},
       "IMG_8.JPG",
       "IMG_8.JPG.XMP",
       "IMG_8.JPG.XMP"},
      {"acr alone is read but never written",
       {"IMG_6.CR2", "IMG_6.acr"},
       "IMG_6.CR2",
       "IMG_6.acr",
       "IMG_6.xmp"},
      {"case matters for the stem", {"img_9.CR2", "IMG_9.xmp"}, "img_9.CR2", std::nullopt, "img_9.xmp"},
      {"nothing", {"IMG_10.CR2"}, "IMG_10.CR2", std::nullopt, "IMG_10.xmp"},
  };
  for (const auto& c : cases) {
    std::string dir = makeFolder(c.files);
    std::string photo = dir + "/" + c.photo;
    auto found = findSidecar(photo);
    EXPECT_EQ(found, c.found ? std::optional<std::string>(dir + "/" + *c.found) : std::nullopt) << c.what;
    EXPECT_EQ(sidecarPathForWriting(photo), dir + "/" + c.forWriting) << c.what;
  }
}

TEST(SidecarLookup, CopySuffixKeysAndFirstListedWins) {
  // The keys start with the full name. Then, for each opening parenthesis from the left, come the
  // text before it without its trailing space and the same text with the space kept. "a (1) (2)"
  // is therefore cut first to "a" and "a ", then to "a (1)" and "a (1) ". "x)" has no opening
  // parenthesis and yields just itself.
  EXPECT_EQ(sidecarKeysOf("IMG_1 (2)"), (std::vector<std::string>{"IMG_1 (2)", "IMG_1", "IMG_1 "}));
  EXPECT_EQ(sidecarKeysOf("a (1) (2)"),
            (std::vector<std::string>{"a (1) (2)", "a", "a ", "a (1)", "a (1) "}));
  EXPECT_EQ(sidecarKeysOf("plain"), std::vector<std::string>{"plain"});
  EXPECT_EQ(sidecarKeysOf("x)"), std::vector<std::string>{"x)"});
  EXPECT_TRUE(matchesWithCopySuffix("IMG_1 (2)", "IMG_1"));
  EXPECT_TRUE(matchesWithCopySuffix("IMG_1(2)", "IMG_1"));
  EXPECT_TRUE(matchesWithCopySuffix("IMG_1", "IMG_1"));
  // What follows the base name must be a parenthesised suffix, with or without a space before it.
  // The extra "x" here and the bare digit in "IMG_12" both break that, so photos with similar
  // names do not take each other's sidecars.
  EXPECT_FALSE(matchesWithCopySuffix("IMG_1 x(2)", "IMG_1"));
  EXPECT_FALSE(matchesWithCopySuffix("IMG_12", "IMG_1"));

  std::string dir = makeFolder({"IMG_4.CR2", "IMG_4 (1).xmp", "IMG_4 (2).xmp"});
  auto found = findSidecar(dir + "/IMG_4.CR2");
  ASSERT_TRUE(found);
  // Both files reduce to the key "IMG_4" and the first one listed wins. The order of a folder
  // listing is not fixed, so either answer is right.
  EXPECT_TRUE(*found == dir + "/IMG_4 (1).xmp" || *found == dir + "/IMG_4 (2).xmp");
}

TEST(SidecarLookup, SidecarFilesAndPhotoOfABaseName) {
  std::string dir =
      makeFolder({"A.CR2", "A.xmp", "A.acr", "B.JPG", "B.JPG.xmp", "C.jpg", "D.png", "D.png.xmp"});
  // The order is part of the check: the .xmp comes before the .acr.
  EXPECT_EQ(sidecarFilesOf(dir + "/A.CR2"), (std::vector<std::string>{dir + "/A.xmp", dir + "/A.acr"}));
  EXPECT_EQ(sidecarFilesOf(dir + "/B.JPG"), std::vector<std::string>{dir + "/B.JPG.xmp"});
  // The base name may be a stem, as with "A", or a whole file name, as with "B.JPG".
  EXPECT_EQ(photoForBaseName(dir, "A"), dir + "/A.CR2");
  EXPECT_EQ(photoForBaseName(dir, "B.JPG"), dir + "/B.JPG");
  EXPECT_EQ(photoForBaseName(dir, "C"), dir + "/C.jpg");
  EXPECT_EQ(photoForBaseName(dir, "D"), std::nullopt); // D.png has its own whole-name sidecar
  EXPECT_EQ(photoForBaseName(dir, "E"), std::nullopt);
}

TEST(SidecarLookup, OverrideAnswersAlone) {
  std::string dir = makeFolder({"P.CR2", "P.xmp", "elsewhere.xmp"});
  setSidecarLocationOverride([&](const std::string& photo) -> std::optional<std::string> {
    // P.xmp exists beside the photo, but the override names a file that does not. The lookup must
    // then find nothing and must not fall back to P.xmp, while sidecarPathFor still returns the
    // named path without asking whether it exists.
    if (photo.ends_with("P.CR2")) return dir + "/missing.xmp";
    if (photo.ends_with("Q.CR2")) return dir + "/elsewhere.xmp";
    return std::nullopt;
  });
  EXPECT_EQ(findSidecar(dir + "/P.CR2"), std::nullopt);
  EXPECT_EQ(sidecarPathFor(dir + "/P.CR2"), dir + "/missing.xmp");
  EXPECT_EQ(findSidecar(dir + "/Q.CR2"), dir + "/elsewhere.xmp");
  EXPECT_TRUE(sidecarFilesOf(dir + "/P.CR2").empty());
  // The override outlives this test unless it is cleared, and its lambda refers to the local dir,
  // which would be gone by the next lookup.
  setSidecarLocationOverride(nullptr);
  EXPECT_EQ(findSidecar(dir + "/P.CR2"), dir + "/P.xmp");
}

TEST(SidecarLookup, WriteJournalKeepsTheIndexCurrent) {
  std::string dir = makeFolder({"J.CR2"});
  // This lookup runs before any sidecar exists. The index kept on the next line therefore has no
  // entry for "J", which lets the test check later that a commit leaves an index already handed
  // out as it was.
  EXPECT_EQ(findSidecar(dir + "/J (1).CR2"), std::nullopt);
  auto first = siblingIndexFor(dir);
  EXPECT_EQ(detail::cachedFolderCount() > 0, true);
  // A sidecar written through a scope shows in the index without a new listing.
  {
    SidecarWriteScope scope(dir + "/J (3).xmp", dir + "/.J (3).xmp.tmp");
    EXPECT_TRUE(folderChangeExplained(dir, 1, 2)); // a write is under way
    ASSERT_TRUE(pm::test::writeFile(dir + "/J (3).xmp", "x"));
    scope.commit();
  }
  // "J (3)" yields the key "J" once its copy suffix is cut, which is how J.CR2 finds this sidecar.
  EXPECT_EQ(findSidecar(dir + "/J.CR2"), dir + "/J (3).xmp");
  EXPECT_EQ(first->sidecarByKey.count("J"), 0u); // published indexes never change
  // An outside change moves the stamp without a journal record: rebuilt from a listing.
  std::filesystem::remove(dir + "/J (3).xmp");
  ASSERT_TRUE(pm::test::writeFile(dir + "/J.xmp", "x"));
  // Neither the removal nor the new file went through a write scope, so the test reports the
  // change itself.
  noteFolderChanged(dir);
  EXPECT_EQ(findSidecar(dir + "/J.CR2"), dir + "/J.xmp");
}

TEST(SidecarLookup, JournalCoverage) {
  const std::string key = "/journal-coverage-test";
  detail::journalForTesting(key, "a.xmp", 10, 20);
  detail::journalForTesting(key, "b.xmp", 20, 30);
  // Coverage needs an unbroken chain of records from the older stamp to the newer one: 10 to 20,
  // then 20 to 30. Equal stamps need no record, a backward span is refused, and a start at 5 fails
  // because no record begins there.
  EXPECT_TRUE(detail::journalCovers(key, 10, 30));
  EXPECT_FALSE(detail::journalCovers(key, 30, 10));
  EXPECT_TRUE(detail::journalCovers(key, 10, 10));
  EXPECT_FALSE(detail::journalCovers(key, 5, 30));
  const std::string gap = "/journal-gap-test";
  detail::journalForTesting(gap, "a.xmp", 10, 20);
  // The first record ends at 20 and this one begins at 21, so some change between them has no
  // record and the span from 10 to 30 is not covered.
  detail::journalForTesting(gap, "b.xmp", 21, 30);
  EXPECT_FALSE(detail::journalCovers(gap, 10, 30));
  EXPECT_FALSE(detail::journalCovers("/no-journal", 1, 2));
  // A full journal is halved when the next write commits.
  const std::string full = "/journal-full-test";
  for (int i = 0; i < 8192; ++i) detail::journalForTesting(full, "x.xmp", i, i + 1);
  EXPECT_EQ(detail::journalSize(full), 8192u);
  // Halving 8192 records leaves 4096, and the new one makes 4097.
  detail::journalForTesting(full, "x.xmp", 9000, 9001);
  EXPECT_EQ(detail::journalSize(full), 4097u);
}

TEST(SidecarLookup, IndexCacheIsBounded) {
  // The cache is shared by the whole process, so folders left by earlier tests would spoil the
  // exact counts below.
  forgetAllFolderIndexes();
  std::string root = pm::test::makeTempDir("many");
  for (int i = 0; i < 513; ++i) {
    std::filesystem::create_directory(root + "/" + std::to_string(i));
    siblingIndexFor(root + "/" + std::to_string(i));
  }
  EXPECT_EQ(detail::cachedFolderCount(), 513u);
  siblingIndexFor(root); // the 514th folder empties the cache before storing itself
  EXPECT_EQ(detail::cachedFolderCount(), 1u);
  // A folder whose time stamp cannot be read is never cached.
  siblingIndexFor(root + "/missing");
  EXPECT_EQ(detail::cachedFolderCount(), 1u);
}

TEST(SidecarLookup, OwnChangeHooksSeeEveryScope) {
  std::vector<std::string> events;
  setOwnChangeHooks(
      [&](const std::string& path, const std::optional<std::string>& second) {
        events.push_back("begin " + pm::path::lastComponent(path) + " " + second.value_or("-"));
        // The token is the number of events so far. The first scope gets 1, its end is the second
        // event, and the next begin is the third, so the abandoned scope ends with token 3.
        return uint64_t(events.size());
      },
      [&](uint64_t token, bool changed) {
        events.push_back("end " + std::to_string(token) + (changed ? " 1" : " 0"));
      });
  std::string dir = makeFolder({});
  {
    SidecarWriteScope committed(dir + "/a.xmp", "t1");
    committed.commit();
  }
  { SidecarWriteScope abandoned(dir + "/b.xmp", "t2"); }
  // The hooks write to the local events vector, so they must be removed before it goes out of
  // scope.
  setOwnChangeHooks(nullptr, nullptr);
  EXPECT_EQ(events, (std::vector<std::string>{"begin a.xmp t1", "end 1 1", "begin b.xmp t2", "end 3 0"}));
}

TEST(SidecarFiles, ReadsListsAndStamps) {
  std::string dir = makeFolder({"a.txt", ".hidden"});
  ASSERT_TRUE(pm::test::writeFile(dir + "/three", "abc"));
  std::string bytes;
  EXPECT_TRUE(readFileBytes(dir + "/three", bytes, 10));
  EXPECT_EQ(bytes, "abc");
  // The last argument limits the bytes read, and a longer file is cut there without counting as a
  // failure. A limit of 0 means no limit, as the read of the 200000-byte file below shows.
  EXPECT_TRUE(readFileBytes(dir + "/three", bytes, 2));
  EXPECT_EQ(bytes, "ab");
  EXPECT_FALSE(readFileBytes(dir + "/missing", bytes, 0));
  EXPECT_FALSE(readFileBytes(dir, bytes, 0));
  std::string big(200000, 'z');
  ASSERT_TRUE(pm::test::writeFile(dir + "/big", big));
  EXPECT_TRUE(readFileBytes(dir + "/big", bytes, 0));
  EXPECT_EQ(bytes, big);
  // The byte C3 starts a two-byte UTF-8 sequence, and the file ends before the second byte, so the
  // text is not valid UTF-8.
  ASSERT_TRUE(pm::test::writeFile(dir + "/bad", "ok\xC3"));
  EXPECT_FALSE(readUtf8File(dir + "/bad"));
  EXPECT_EQ(readUtf8File(dir + "/three"), "abc");
  // A size limit takes a file of that size and refuses a larger one without reading it.
  EXPECT_EQ(readUtf8File(dir + "/three", 3), "abc");
  EXPECT_FALSE(readUtf8File(dir + "/three", 2));
  EXPECT_EQ(readUtf8File(dir + "/big", 200000), big);
  EXPECT_FALSE(readUtf8File(dir + "/big", 199999));

  // The old entry shows that the listing replaces what the vector held and does not add to it. The
  // expected names also leave out .hidden.
  std::vector<std::string> names{"stale"};
  EXPECT_TRUE(listFileNames(dir, names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.txt", "bad", "big", "three"}));
  EXPECT_FALSE(listFileNames(dir + "/missing", names));

  auto stamp = fileStamp(dir + "/three");
  ASSERT_TRUE(stamp);
  EXPECT_EQ(stamp->size, 3);
  EXPECT_EQ(fileTime(dir + "/three"), stamp->modifiedNs);
  EXPECT_FALSE(fileStamp(dir + "/missing"));
  // The link's target does not exist. fileExists still counts the link itself as present, while
  // fileTime has no time to give for it.
  std::filesystem::create_symlink(dir + "/nowhere", dir + "/dangling");
  EXPECT_TRUE(fileExists(dir + "/dangling"));
  EXPECT_FALSE(fileTime(dir + "/dangling"));
}

} // namespace
