// SPDX-License-Identifier: GPL-3.0-or-later
// The search index's file rows: discoveries, a complete walk with its tolerance and volumes, an
// opened folder, library roots and volumes switched off and on, renames, resets and the wipe.
#include "search/search_index.h"
#include "tests/search/search_test_support.h"

#include <gtest/gtest.h>

namespace pm::search::testing {
namespace {

// Files below /media/<name>/ lie on that volume; the rest on the system volume.
std::string mountOf(const std::string& path) {
  // With a start position of 0, rfind can match only at the very beginning, so this is a prefix
  // test and "/home/media/x" does not pass it.
  if (path.rfind("/media/", 0) != 0) return {};
  // The search starts at 7, just past "/media/". For "/media/card/gone.jpg" it finds the slash at
  // 11, and the first 11 characters give "/media/card". A path without a further slash is returned
  // whole.
  const size_t end = path.find('/', 7);
  return end == std::string::npos ? path : path.substr(0, end);
}

// The fixture opens the index with mountOf, so the volume stored for a row follows from its path
// alone and no real mount is needed.
class WritesTest : public IndexTest {
protected:
  void SetUp() override { open(mountOf); }
  // A row with metadata and a vision result (and two tags).
  void indexFully(const std::string& path) {
    SearchMetaRecord m;
    m.width = 10;
    // Time and size equal those that the walk and opened-folder tests insert with, so the stored
    // version stays 1000 and 10 whichever call wrote it last.
    m.fileMtime = 1000;
    m.fileSize = 10;
    writeMeta(path, m);
    SearchVisionRecord v;
    v.parts = 7;
    v.ocrText = "text";
    v.faceCount = 1;
    v.visionText = "sky";
    // Both labels become tags, the weak one at 0.2 included, which is why an untouched row counts
    // 2 in tagsOf.
    v.labels = {{"sky", 0.9}, {"sea", 0.2}};
    v.featurePrint = {1, 0};
    index->writeVisionResults({{path, v}});
  }
  // Counts through the join on images, so a path without a row also gives 0. The callers therefore
  // check the row itself as well.
  int64_t tagsOf(const std::string& path) {
    RawDb raw(dbPath);
    return raw.number("SELECT COUNT(*) FROM tags JOIN images ON images.id = tags.image_id WHERE path = '" +
                      path + "'");
  }
};

TEST_F(WritesTest, DiscoveriesAddOnlyNewPaths) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/known.jpg", 5, 3, "/p")}), 1);
  // The row is off before it is discovered again, so the check below would also notice a discovery
  // that switched it back on.
  ASSERT_EQ(index->applyLibraryRoots({"/q"}), 1); // switched off
  EXPECT_EQ(index->insertDiscovered({stub("/p/known.jpg", 99, 99), stub("/p/IMG_1.CR3", 7, 4, "/p")}), 1);
  EXPECT_EQ(rowOf("/p/known.jpg", "available, file_mtime, file_size"), "0|5.0|3")
      << "a known row is untouched";
  // The extension is stored in lower case while name and stem keep their spelling. A new row
  // starts switched on, at stage 0 and with indexed_at 0.
  EXPECT_EQ(rowOf("/p/IMG_1.CR3", "root_path, mount_point, available, name, stem, ext, kind, file_mtime, "
                                  "file_size, stages, indexed_at"),
            "/p||1|IMG_1.CR3|IMG_1|cr3|raw|7.0|4|0|0.0");
  EXPECT_EQ(index->insertDiscovered({}), 0);
}

TEST_F(WritesTest, AWalkRestagesAFileOnlyWhenItsTimeMovedTwoMillisecondsOrMore) {
  const struct {
    double seenAt;
    int64_t size;
    const char* row; // stages, vision_version, face_count, tags, vision_at > 0, file_mtime, file_size
  } cases[] = {
      {1000.001, 10, "7|7|1|2|1|1000.0|10"},   // the same version: nothing written
      {1000.002, 10, "0|0|0|0|0|1000.002|10"}, // a new version: back to stage 0, vision gone
      {999.998, 10, "0|0|0|0|0|999.998|10"},   // earlier counts as well
      {1000.0, 0, "7|7|1|2|1|1000.0|10"},      // a walk without a size keeps the stored one
      {1000.0, 20, "7|7|1|2|1|1000.0|20"},     // a new size is stored, the stages stay
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.row);
    // Each case needs the stored version back at 1000 and 10, because the case before may have
    // moved it or dropped the tags.
    index->wipeAll();
    ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg", 1000, 10)}), 1);
    indexFully("/p/a.jpg");
    index->reconcile({stub("/p/a.jpg", c.seenAt, c.size)}, {""}, {"/p"});
    EXPECT_EQ(rowOf("/p/a.jpg",
                    "stages || '|' || vision_version || '|' || face_count || '|' || (SELECT COUNT(*) "
                    "FROM tags) || '|' || (vision_at > 0) || '|' || file_mtime || '|' || file_size"),
              c.row);
  }
}

TEST_F(WritesTest, AWalkDeletesUnseenRowsOfItsVolumesAndSwitchesOffTheRest) {
  // The apostrophe in o'brien ends an SQL string literal early if a path or mount is pasted in
  // unescaped; the log check in the loop would show the resulting error.
  ASSERT_EQ(
      index->insertDiscovered({stub("/lib/seen.jpg"), stub("/lib/gone.jpg"), stub("/media/card/gone.jpg"),
                               stub("/media/o'brien/gone.jpg"), stub("/other/outside.jpg")}),
      5);
  const struct {
    std::vector<std::string> mounts;
    std::vector<std::string> left; // path and available
  } cases[] = {
      {{""},
       {"/lib/seen.jpg|1", "/media/card/gone.jpg|0", "/media/o'brien/gone.jpg|0", "/other/outside.jpg|0"}},
      {{"", "/media/o'brien"}, {"/lib/seen.jpg|1", "/media/card/gone.jpg|0", "/other/outside.jpg|0"}},
  };
  for (const auto& c : cases) {
    // A row is deleted only if its volume was walked and a live root covers it. So /lib/gone.jpg
    // goes in both cases and o'brien's row only in the second. The card's row is merely switched
    // off because its volume was not walked, and /other/outside.jpg because no root covers it.
    SCOPED_TRACE(c.mounts.size());
    // Both volumes' roots are live; /other is not a root.
    index->reconcile({stub("/lib/seen.jpg")}, c.mounts, {"/lib", "/media/card/", "/media/o'brien"});
    RawDb raw(dbPath);
    EXPECT_EQ(raw.rows("SELECT path || '|' || available FROM images ORDER BY path"), c.left);
    // The streamed part runs only when the check fails, so front() is not called on an empty list.
    EXPECT_TRUE(log.containing("SQL error").empty()) << log.containing("SQL error").front();
    // The next case starts from the same rows.
    index->wipeAll();
    index->insertDiscovered({stub("/lib/seen.jpg"), stub("/lib/gone.jpg"), stub("/media/card/gone.jpg"),
                             stub("/media/o'brien/gone.jpg"), stub("/other/outside.jpg")});
  }
  // The last round of the loop inserted the rows again after its wipe, so this one exists here.
  EXPECT_EQ(rowOf("/media/card/gone.jpg", "mount_point"), "/media/card");
}

TEST_F(WritesTest, AWalkOverAnUnchangedLibraryWritesNoRow) {
  ASSERT_EQ(index->insertDiscovered({stub("/lib/a.jpg", 5, 1, "/lib"), stub("/lib/b.jpg", 5, 1, "/lib")}), 2);
  RawDb raw(dbPath);
  // SQLite fires this trigger once for each updated row even if the new values equal the old ones,
  // so a needless rewrite is counted too.
  raw.exec(
      "CREATE TABLE writes (n INTEGER); CREATE TRIGGER count_writes AFTER UPDATE ON images BEGIN INSERT INTO "
      "writes VALUES (1); END");
  // The second file is seen 1 ms later and without a size; both differences are within the
  // tolerance and must not cause an update.
  index->reconcile({stub("/lib/a.jpg", 5, 1, "/lib"), stub("/lib/b.jpg", 5.001, 0, "/lib")}, {""}, {"/lib"});
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM writes"), 0);
  index->reconcile({stub("/lib/a.jpg", 5, 1, "/lib"), stub("/lib/b.jpg", 5, 1, "/other")}, {""}, {"/lib"});
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM writes"), 1) << "a new root is written";
}

TEST_F(WritesTest, AnOpenedFolderIsAddedAndSwitchedOnWithoutMovingItsRows) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg", 1000, 10, "/p"), stub("/p/b.jpg", 1000, 10, "/p")}), 2);
  indexFully("/p/a.jpg");
  indexFully("/p/b.jpg");
  index->setRootAvailable("/p", false);
  // The three stubs cover a file within the time tolerance, a changed one and a new one. The first
  // two name another root, which must not replace the stored /p.
  index->upsertPrioritized({stub("/p/a.jpg", 1000.001, 0, "/elsewhere"),
                            stub("/p/b.jpg", 2000, 30, "/elsewhere"), stub("/p/c.jpg", 5, 1, "/p")});
  EXPECT_EQ(rowOf("/p/a.jpg", "available, stages, root_path, file_size, vision_version"), "1|7|/p|10|7");
  EXPECT_EQ(rowOf("/p/b.jpg", "available, stages, root_path, file_size, vision_version, file_mtime"),
            "1|0|/p|30|0|2000.0");
  EXPECT_EQ(tagsOf("/p/a.jpg"), 2);
  EXPECT_EQ(tagsOf("/p/b.jpg"), 0);
  EXPECT_EQ(rowOf("/p/c.jpg", "available, stages"), "1|0");
}

TEST_F(WritesTest, LibraryRootsSwitchOffWhatLiesOutside) {
  // /photos2 begins with the same characters as /photos, so a comparison without the separating
  // slash would wrongly keep it on.
  ASSERT_EQ(
      index->insertDiscovered({stub("/photos/x.jpg"), stub("/photos2/x.jpg"), stub("/photos/deep/y.jpg")}),
      3);
  // The result counts rows that changed, not rows that match, which is why the repeated call below
  // returns 0.
  EXPECT_EQ(index->applyLibraryRoots({"/photos"}), 1);
  RawDb raw(dbPath);
  EXPECT_EQ(raw.rows("SELECT path || '|' || available FROM images ORDER BY path"),
            (std::vector<std::string>{"/photos/deep/y.jpg|1", "/photos/x.jpg|1", "/photos2/x.jpg|0"}));
  EXPECT_EQ(index->applyLibraryRoots({"/photos"}), 0);
  EXPECT_EQ(index->applyLibraryRoots({}), 2) << "no root: every row is off";
}

TEST_F(WritesTest, ARootIsTheSameWithOrWithoutItsTrailingSlash) {
  ASSERT_EQ(index->insertDiscovered(
                {stub("/photos/trip/a.jpg"), stub("/photos/trip/sub/b.jpg"), stub("/photos/trip2/c.jpg")}),
            3);
  EXPECT_EQ(index->setRootAvailable("/photos/trip/", false), 2);
  EXPECT_EQ(index->setRootAvailable("/photos/trip", false), 0) << "a second identical call changes nothing";
  EXPECT_EQ(index->setRootAvailable("/photos/trip", true), 2);
  EXPECT_EQ(index->setRootAvailable("", false), 0);
  // All three rows are on again at this point: two were just switched back and trip2 was never
  // touched.
  EXPECT_EQ(index->setRootAvailable("/", false), 3);

  ASSERT_EQ(index->insertDiscovered({stub("/media/card/d.jpg")}), 1);
  index->setVolumeAvailable("/media/card", false);
  EXPECT_EQ(rowOf("/media/card/d.jpg", "available"), "0");
  index->setVolumeAvailable("/media/card", true);
  EXPECT_EQ(rowOf("/media/card/d.jpg", "available"), "1");
}

TEST_F(WritesTest, ARenameMovesTheRowUnlessTheTargetIsIndexed) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/a.jpg"), stub("/p/b.jpg")}), 2);
  indexFully("/p/a.jpg");
  // The target already has a row, so neither row changes: a.jpg keeps its stages 7 and b.jpg its
  // 0.
  index->rename("/p/a.jpg", "/p/b.jpg");
  EXPECT_EQ(rowOf("/p/a.jpg", "stages"), "7");
  EXPECT_EQ(rowOf("/p/b.jpg", "stages"), "0");
  // The columns derived from the path are worked out again for the new one, while stages and tags
  // stay, so the photo needs no new analysis.
  index->rename("/p/a.jpg", "/media/card/Shot.PNG");
  EXPECT_EQ(rowOf("/media/card/Shot.PNG", "name, stem, ext, kind, mount_point, stages"),
            "Shot.PNG|Shot|png|png|/media/card|7");
  EXPECT_EQ(tagsOf("/media/card/Shot.PNG"), 2);
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_stem WHERE fts_stem MATCH 'Shot'"), 1);
}

TEST_F(WritesTest, ResetsSendRowsBackThroughTheIndexer) {
  ASSERT_EQ(index->insertDiscovered({stub("/p/IMG_1.CR3"), stub("/p/IMG_1.JPG"), stub("/p/IMG_10.JPG"),
                                     stub("/p/IMG_1.xmp"), stub("/p/other.jpg")}),
            5);
  for (const char* path : {"/p/IMG_1.CR3", "/p/IMG_1.JPG", "/p/IMG_10.JPG", "/p/IMG_1.xmp", "/p/other.jpg"})
    indexFully(path);
  // A stored error on one sibling lets the comparison below show that the reset clears it.
  index->setError("/p/IMG_1.JPG", "old error");
  // Siblings share folder and full stem, so IMG_10 is left alone. Only the metadata bit, 1, is
  // cleared: stages go from 7 to 6 and the vision results stay.
  index->resetStemSiblings("/p/IMG_1.xmp");
  RawDb raw(dbPath);
  EXPECT_EQ(
      raw.rows("SELECT path || '|' || stages || '|' || vision_version || '|' || IFNULL(error, '-') FROM "
               "images ORDER BY path"),
      (std::vector<std::string>{"/p/IMG_1.CR3|6|7|-", "/p/IMG_1.JPG|6|7|-", "/p/IMG_1.xmp|6|7|-",
                                "/p/IMG_10.JPG|7|7|-", "/p/other.jpg|7|7|-"}));
  // The only dot belongs to the folder, so looking for the last dot in the whole path would find a
  // false extension.
  index->resetStemSiblings("/p.d/noext"); // no extension in the name: nothing
  EXPECT_EQ(rowOf("/p/other.jpg", "stages"), "7");

  // The flag decides how far the reset goes: false clears just the metadata bit, true also drops
  // the vision results and tags and returns the row to stage 0.
  index->resetFile("/p/other.jpg", false);
  EXPECT_EQ(rowOf("/p/other.jpg", "stages, vision_version"), "6|7");
  EXPECT_EQ(tagsOf("/p/other.jpg"), 2);
  index->resetFile("/p/other.jpg", true);
  EXPECT_EQ(rowOf("/p/other.jpg",
                  "stages, vision_version, ocr_text, face_count, vision_text, feature_print IS "
                  "NULL"),
            "0|0||0||1");
  EXPECT_EQ(tagsOf("/p/other.jpg"), 0);
}

TEST_F(WritesTest, WipingEverythingKeepsTheMetaTable) {
  // Many rows with long names make the file large enough for the page comparison at the end to
  // mean something.
  std::vector<SearchFileStub> many;
  for (int i = 0; i < 2000; ++i)
    many.push_back(stub("/p/photo_with_a_long_name_" + std::to_string(i) + ".jpg"));
  ASSERT_EQ(index->insertDiscovered(many), 2000);
  index->setMetaValue("labels_state", "v3|it");
  const auto pages = [this] {
    RawDb raw(dbPath);
    return raw.number("PRAGMA page_count");
  };
  const int64_t before = pages();
  index->wipeAll();
  RawDb raw(dbPath);
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM images"), 0);
  // SQLite's full-text tables keep one docsize row per indexed document, so a sum of 0 shows that
  // both text indexes were emptied along with images.
  EXPECT_EQ(raw.number("SELECT COUNT(*) FROM fts_docsize") +
                raw.number("SELECT COUNT(*) FROM fts_stem_docsize"),
            0);
  EXPECT_EQ(index->metaValue("labels_state"), "v3|it");
  // Deleting rows alone normally leaves the freed pages in the file, so the page count falls this
  // far only if the file is rebuilt.
  EXPECT_LT(pages(), before / 4) << "the file is compacted";
  EXPECT_TRUE(log.containing("SQL error").empty());
}

} // namespace
} // namespace pm::search::testing
