// SPDX-License-Identifier: GPL-3.0-or-later
// The browser's file operations on real files in the test's folders: Trash moves and restores
// checked with trash-cli, renames with their companions and name rules, aliases checked with
// getfattr, and faults injected at every step through the seam's hook.
#include "browser/controllers/file_operations.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <set>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/xattr.h>

namespace pm::test {
namespace {

namespace fileops = pm::browser::fileops;
using fileops::FileStep;

// Removes the hook whatever the test did.
struct FileOpsHookGuard {
  // An empty hook switches fault injection off. The hooks set below are lambdas that refer to a
  // test's own variables, so one left installed would be called by a later test after those
  // variables are gone. A destructor also runs when an ASSERT leaves the test early.
  ~FileOpsHookGuard() { fileops::setFaultHook({}); }
};

std::string join(const std::string& a, const std::string& b) {
  return a + "/" + b;
}

// A small JPEG made by ImageMagick, cached per process.
const std::string& jpegBytes() {
  // The static runs convert on the first call and hands back the same bytes afterwards. The check
  // is an EXPECT because an ASSERT returns void and cannot stand in a lambda that returns a
  // string.
  static std::string bytes = [] {
    const std::string dir = makeTempDir("jpeg");
    const std::string path = join(dir, "made.jpg");
    EXPECT_EQ(run({"convert", "-size", "8x8", "xc:red", path}), 0);
    return readFile(path);
  }();
  return bytes;
}

// A sidecar written by exiftool, cached per process.
const std::string& sidecarBytes() {
  static std::string bytes = [] {
    const std::string dir = makeTempDir("xmp");
    const std::string path = join(dir, "made.xmp");
    EXPECT_EQ(run({"exiftool", "-q", "-XMP-xmp:Rating=3", path}), 0);
    return readFile(path);
  }();
  return bytes;
}

// A set makes the comparison independent of the order in which the folder is listed.
std::set<std::string> folderNames(const std::string& dir) {
  std::vector<std::string> v = namesIn(dir);
  return {v.begin(), v.end()};
}

// Whether the folder's file system keeps user extended attributes.
bool userXattrsWork(const std::string& dir) {
  const std::string probe = join(dir, ".xattr-probe");
  writeFile(probe, "x");
  // The answer is kept before the probe is removed, because the alias tests compare the folder's
  // whole listing and a leftover probe would show up there.
  const bool ok = ::setxattr(probe.c_str(), "user.probe", "1", 1, 0) == 0;
  std::filesystem::remove(probe);
  return ok;
}

std::string getfattrValue(const std::string& path) {
  std::string out;
  if (run({"getfattr", "--only-values", "--absolute-names", "-n", fileops::kAliasStampAttribute, path},
          &out) != 0)
    return "<none>";
  return out;
}

// Counts the names of the file at the path itself without following a symbolic link. A path that
// cannot be examined gives 0, so a missing file never passes for one with a single link.
nlink_t linkCount(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 ? st.st_nlink : 0;
}

// ---------------------------------------------------------------- Trash

class TrashTest : public ::testing::Test {
protected:
  FileOpsHookGuard guard;
  // The initialisers run in the order of declaration, so dir has to stay above the two paths built
  // from it.
  std::string dir = makeTempDir("trash");
  std::string photo = join(dir, "IMG_7.jpg");
  std::string sidecar = join(dir, "IMG_7.xmp");
  // A skip or a failed ASSERT here keeps the test body from running, so the tests can count on
  // both files being present with known bytes.
  void SetUp() override {
    if (!haveProgram("trash-list") || !haveProgram("trash-put")) GTEST_SKIP() << "trash-cli is not installed";
    ASSERT_TRUE(writeFile(photo, jpegBytes()));
    ASSERT_TRUE(writeFile(sidecar, sidecarBytes()));
  }
  // The listing comes from trash-cli, which makes it an independent reading of what
  // moveToRecycleBin wrote.
  std::string trashList() {
    std::string out;
    run({"trash-list"}, &out);
    return out;
  }
  // In the freedesktop layout the info folder holds one .trashinfo record per item, while the
  // items lie in the neighbouring files folder. XDG_DATA_HOME has to be set before this is called,
  // as getenv otherwise returns null and no string can be made from that.
  std::string infoFolder() { return join(join(std::getenv("XDG_DATA_HOME"), "Trash"), "info"); }
};

TEST_F(TrashTest, PhotoAndSidecarGoToTheTrashAndComeBack) {
  const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({photo, sidecar});
  ASSERT_TRUE(outcome.succeeded) << outcome.message;
  EXPECT_EQ(outcome.message, "");
  ASSERT_EQ(outcome.items.size(), 2u);
  EXPECT_FALSE(pm::browser::fileExists(photo));
  EXPECT_FALSE(pm::browser::fileExists(sidecar));
  const std::string listed = trashList();
  EXPECT_NE(listed.find(photo), std::string::npos) << listed;
  EXPECT_NE(listed.find(sidecar), std::string::npos) << listed;
  for (const fileops::RecycledItem& item : outcome.items) {
    EXPECT_TRUE(item.location.ends_with(".trashinfo")) << item.location;
    std::string error;
    EXPECT_TRUE(fileops::restoreFromRecycleBin(item, error)) << error;
    EXPECT_FALSE(pm::browser::fileExists(item.location));
  }
  EXPECT_EQ(readFile(photo), jpegBytes());
  EXPECT_EQ(readFile(sidecar), sidecarBytes());
  EXPECT_EQ(trashList().find(photo), std::string::npos);
}

// Two files from the same path must lie in the Trash side by side. The second gets a record of its
// own, so its location leads back to "second photo" and not to the first JPEG.
TEST_F(TrashTest, TheSameNameTrashedTwiceIsFoundUnderItsTrashName) {
  const fileops::RecycleOutcome first = fileops::moveToRecycleBin({photo});
  ASSERT_TRUE(first.succeeded) << first.message;
  ASSERT_TRUE(writeFile(photo, "second photo"));
  const fileops::RecycleOutcome second = fileops::moveToRecycleBin({photo});
  ASSERT_TRUE(second.succeeded) << second.message;
  ASSERT_EQ(second.items.size(), 1u);
  EXPECT_NE(second.items[0].location, first.items.at(0).location);
  EXPECT_FALSE(second.items[0].location.empty());
  std::string error;
  ASSERT_TRUE(fileops::restoreFromRecycleBin(second.items[0], error)) << error;
  EXPECT_EQ(readFile(photo), "second photo");
  // The second photo now occupies the path, so the first one, still in the Trash, is refused
  // instead of replacing it.
  EXPECT_FALSE(fileops::restoreFromRecycleBin(first.items[0], error));
  EXPECT_EQ(error, "something is already at " + photo);
}

// The item is put together by hand from the original path and the record, which shows that a
// restore needs nothing that moveToRecycleBin alone would know.
TEST_F(TrashTest, RestoresAnItemThatTrashPutMade) {
  ASSERT_EQ(run({"trash-put", photo}), 0);
  ASSERT_FALSE(pm::browser::fileExists(photo));
  // The record bears the plain name as long as the Trash holds no other IMG_7.jpg; a second one
  // would be filed under a different name, as the test above shows for our own moves.
  const std::string info = join(infoFolder(), "IMG_7.jpg.trashinfo");
  ASSERT_TRUE(pm::browser::fileExists(info));
  std::string error;
  EXPECT_TRUE(fileops::restoreFromRecycleBin({photo, info}, error)) << error;
  EXPECT_EQ(readFile(photo), jpegBytes());
  EXPECT_FALSE(pm::browser::fileExists(info));
}

TEST_F(TrashTest, ATakenPathIsNotReplaced) {
  const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({photo});
  ASSERT_TRUE(outcome.succeeded) << outcome.message;
  ASSERT_TRUE(writeFile(photo, "newcomer"));
  std::string error;
  EXPECT_FALSE(fileops::restoreFromRecycleBin(outcome.items.at(0), error));
  EXPECT_EQ(error, "something is already at " + photo);
  EXPECT_EQ(readFile(photo), "newcomer");
  // A refused restore must leave the record in place, or the item could not be restored once the
  // path is free. The second half of this test relies on that.
  EXPECT_TRUE(pm::browser::fileExists(outcome.items.at(0).location));

  // The newcomer appears between the check and the move: still nothing is replaced.
  std::filesystem::remove(photo);
  // The hook is called just before the step it names. Here it writes a file at the destination and
  // returns 0, so the real move goes ahead and meets that file. The check made earlier has already
  // passed, so the move itself has to refuse to replace.
  fileops::setFaultHook([&](FileStep step, const std::string& path) {
    if (step == FileStep::Rename && path.find("/Trash/files/") != std::string::npos) writeFile(photo, "late");
    return 0;
  });
  EXPECT_FALSE(fileops::restoreFromRecycleBin(outcome.items.at(0), error));
  EXPECT_EQ(error, "something is already at " + photo);
  EXPECT_EQ(readFile(photo), "late");
}

// Runs the same two-file move against three failures. An error at the photo stops the run before
// the sidecar, whereas a missing photo is passed over and the sidecar is still taken; both are
// reported as not succeeded.
TEST_F(TrashTest, FailedMovesSayWhyAndDeleteNothing) {
  struct Case {
    const char* what;
    // Zero injects nothing: the case of the missing photo fails by itself.
    int faultErrno; // at the Trash step of the photo
    bool photoGone; // the photo is missing before the move
    // Null where the text contains the photo's full path, which is known only once the folder has
    // been made; that text is put together at the check.
    const char* message;
  };
  const Case cases[] = {
      {"no Trash on the file system", ENOTSUP, false,
       "The system cannot move “IMG_7.jpg” to the Trash (this drive has no Trash, or the item is too large "
       "for it). "
       "Nothing was deleted."},
      {"the file went away", 0, true, "“IMG_7.jpg” is no longer there."},
      {"another error", EIO, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(writeFile(photo, jpegBytes()));
    if (c.photoGone) std::filesystem::remove(photo);
    // The fault is tied to the photo's path. The sidecar's own Trash step would succeed, so
    // finding it untouched shows that the run ended at the photo.
    fileops::setFaultHook([&](FileStep step, const std::string& path) {
      return step == FileStep::Trash && path == photo ? c.faultErrno : 0;
    });
    // The photo comes first in the list; the checks on the sidecar depend on this order.
    const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({photo, sidecar});
    // Cleared before the checks, since the restore below has to run without faults.
    fileops::setFaultHook({});
    EXPECT_FALSE(outcome.succeeded);
    if (c.message)
      EXPECT_EQ(outcome.message, c.message);
    else
      EXPECT_EQ(outcome.message,
                "The system refused to move " + photo + " (Input/output error) to the Trash.");
    if (!c.photoGone) {
      EXPECT_EQ(readFile(photo), jpegBytes());
      // The move stopped at the photo: the sidecar after it stays too, and no record was made.
      EXPECT_TRUE(pm::browser::fileExists(sidecar));
      EXPECT_TRUE(folderNames(infoFolder()).empty());
      EXPECT_TRUE(outcome.items.empty());
    } else {
      // The sidecar was taken: the caller gets it to put it back.
      ASSERT_EQ(outcome.items.size(), 1u);
      // The restore also prepares the next case, which expects the sidecar in the folder and no
      // record left in the Trash.
      std::string error;
      EXPECT_TRUE(fileops::restoreFromRecycleBin(outcome.items[0], error)) << error;
    }
  }
}

// An empty location and a record that does not exist are told apart by their messages. The path
// ends in ".gone" so that nothing occupies it and neither failure can come from a taken path.
TEST_F(TrashTest, RestoreOfUnknownOrGoneItemsFails) {
  std::string error;
  EXPECT_FALSE(fileops::restoreFromRecycleBin({photo + ".gone", ""}, error));
  EXPECT_EQ(error, "the system did not say where the item went in the Trash");
  EXPECT_FALSE(
      fileops::restoreFromRecycleBin({photo + ".gone", join(infoFolder(), "nothing.jpg.trashinfo")}, error));
  EXPECT_EQ(error, "the item is no longer in the Trash");
}

// ---------------------------------------------------------------- rename

// IMG_1.CR2 with two sidecars, its mask, a sidecar of another name and another photo.
class RenameTest : public ::testing::Test {
protected:
  FileOpsHookGuard guard;
  std::string dir;
  std::string photo;
  // The bytes of each file by its original name. makeFolder refills it together with the folder,
  // and a test that removes a file from the folder takes it out here too.
  std::map<std::string, std::string> before;

  void SetUp() override { makeFolder(); }
  // Makes a new temporary folder on each call and points dir, photo and before at it, so a loop
  // can start every round from untouched files. Paths built from the earlier dir are stale
  // afterwards and must be built again.
  void makeFolder() {
    dir = makeTempDir("rename");
    photo = join(dir, "IMG_1.CR2");
    // The names differ in extension case, copy number and middle part to cover the matching rules.
    // IMG_1.old.xmp belongs to another stem and must stay. The added comment gives the numbered
    // sidecar bytes of its own, so two swapped sidecars would be noticed.
    before = {{"IMG_1.CR2", "raw bytes of IMG_1"},
              {"IMG_1.XMP", sidecarBytes()},
              {"IMG_1 (2).xmp", sidecarBytes() + "<!-- 2 -->"},
              {"IMG_1.mask.png", "mask"},
              {"IMG_1.old.xmp", "old"},
              {"other.CR2", "raw bytes of other"}};
    for (const auto& [name, bytes] : before) ASSERT_TRUE(writeFile(join(dir, name), bytes));
  }
  // The folder holds exactly these names with the bytes the fixture gave them (renamed ones
  // carried over by the map).
  void expectFolder(const std::map<std::string, std::string>& renames, const std::string& extraName = {}) {
    // Reading each file under its expected name proves that the right bytes moved there, and
    // comparing the full set proves that no temporary or old name is left. With an empty map every
    // file must be where makeFolder put it.
    std::set<std::string> expected;
    for (const auto& [name, bytes] : before) {
      const auto it = renames.find(name);
      const std::string now = it == renames.end() ? name : it->second;
      expected.insert(now);
      EXPECT_EQ(readFile(join(dir, now)), bytes) << now;
    }
    // Only the presence of the extra name is checked here; the caller looks at its bytes.
    if (!extraName.empty()) expected.insert(extraName);
    EXPECT_EQ(folderNames(dir), expected);
  }
  // What follows the stem is carried over unchanged, including the case of the extension: IMG_1
  // (2).xmp becomes Beach (2).xmp. IMG_1.old.xmp and other.CR2 are not listed, so expectFolder
  // demands them under their old names.
  const std::map<std::string, std::string> beachRenames = {{"IMG_1.CR2", "Beach.CR2"},
                                                           {"IMG_1.XMP", "Beach.XMP"},
                                                           {"IMG_1 (2).xmp", "Beach (2).xmp"},
                                                           {"IMG_1.mask.png", "Beach.mask.png"}};
};

TEST_F(RenameTest, MovesTheCompanionsAndLeavesOtherSidecars) {
  // The blanks around the name are trimmed and the photo keeps its own extension, which gives
  // Beach.CR2.
  const fileops::RenameResult r = fileops::renameFile(photo, "  Beach ");
  ASSERT_EQ(r.code, fileops::kRenamed) << r.message;
  EXPECT_EQ(r.message, "");
  EXPECT_EQ(r.newPath, join(dir, "Beach.CR2"));
  // The count includes the mask: two sidecars and one mask make 3.
  EXPECT_EQ(r.sidecarsMoved, 3);
  expectFolder(beachRenames);
}

// Each case runs in a folder of its own and compares the result code, the message where one is
// given, and the folder. A refused name must leave all files as they were.
TEST_F(RenameTest, NameRules) {
  struct Case {
    std::string name;
    int code;
    std::string message; // checked when not empty
    // The whole new name with its extension; empty for names that are refused.
    std::string renamedTo;
    bool photoAlone = false; // the photo's companions are removed first
  };
  const std::string forbidden = "A file name cannot contain \\ / : * ? \" < > |.";
  std::string accents;
  // The limit counts bytes, not characters. This letter takes two bytes in UTF-8, so 126 of them
  // make 252, and ".CR2" brings the name to 256, one more than the 255 a Linux file name may have.
  for (int i = 0; i < 126; ++i) accents += "é";
  // The long names sit on the edge: 251 letters plus ".CR2" are 255 bytes and fit, 252 give 256
  // and do not. With 251 letters " (2).xmp" reaches 259 and ".mask.png" 260, so the photo succeeds
  // only without companions. Names are trimmed before they are judged, which is why "com9 " is
  // reported as "com9". A change of case alone, as in img_1, counts as a real rename, while IMG_1
  // itself is unchanged.
  const Case cases[] = {
      {"other", fileops::kRenameNameTaken, "“other.CR2” already exists in this folder.", ""},
      {"con", fileops::kRenameNameNotAllowed, "“con” is a name reserved by Windows.", ""},
      {"CON.txt", fileops::kRenameNameNotAllowed, "", ""},
      {"lpt1", fileops::kRenameNameNotAllowed, "", ""},
      {"com9 ", fileops::kRenameNameNotAllowed, "“com9” is a name reserved by Windows.", ""},
      {"com0", fileops::kRenamed, "", "com0.CR2"},
      {"console", fileops::kRenamed, "", "console.CR2"},
      {std::string(252, 'a'), fileops::kRenameNameTooLong, "The name is too long.", ""},
      {accents, fileops::kRenameNameTooLong, "The name is too long.", ""},
      {std::string(251, 'a'), fileops::kRenamed, "", std::string(251, 'a') + ".CR2", true},
      // The photo's name fits but its mask's and copy sidecar's do not: nothing moves.
      {std::string(251, 'a'), fileops::kRenameSystemFailed, "", ""},
      {".hidden", fileops::kRenameNameNotAllowed, "A file name cannot contain ..", ""},
      {"..", fileops::kRenameNameNotAllowed, "A file name cannot contain ..", ""},
      {" \t\u00a0\u3000", fileops::kRenameEmptyName, "The name cannot be empty.", ""},
      {"a/b", fileops::kRenameNameNotAllowed, forbidden, ""},
      {"tab\there", fileops::kRenameNameNotAllowed, forbidden, ""},
      {"IMG_1", fileops::kRenameNameUnchanged, "The name has not changed.", ""},
      {"img_1", fileops::kRenamed, "", "img_1.CR2"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A successful case moves the files, so the next one needs a fresh folder; for the same reason
    // photo is read anew in each round.
    makeFolder();
    if (c.photoAlone) {
      for (const char* name : {"IMG_1.XMP", "IMG_1 (2).xmp", "IMG_1.mask.png"}) {
        std::filesystem::remove(join(dir, name));
        // Keeps the map in step with the folder, which no longer holds this file.
        before.erase(name);
      }
    }
    const fileops::RenameResult r = fileops::renameFile(photo, c.name);
    EXPECT_EQ(r.code, c.code) << r.message;
    if (!c.message.empty()) EXPECT_EQ(r.message, c.message);
    if (c.code != fileops::kRenamed) {
      expectFolder({});
      continue;
    }
    EXPECT_EQ(r.newPath, join(dir, c.renamedTo));
    EXPECT_TRUE(pm::browser::fileExists(r.newPath));
    // For img_1 this holds because the folder's file system tells upper and lower case apart.
    EXPECT_FALSE(pm::browser::fileExists(photo));
    EXPECT_EQ(r.sidecarsMoved, c.photoAlone ? 0 : 3);
  }
}

// The companions are still in the folder; the absence of the photo alone decides the result, and
// the message gives its name without the folder.
TEST_F(RenameTest, AGoneFileIsCodeSix) {
  std::filesystem::remove(photo);
  const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
  EXPECT_EQ(r.code, fileops::kRenameFileGone);
  EXPECT_EQ(r.message, "“IMG_1.CR2” is no longer there.");
}

// Every call of a clean rename, failed one at a time: either the rename reports a failure and
// every file is under its old name with its bytes (no temporary, no stray name), or a step that
// does not matter failed and the rename is complete.
TEST_F(RenameTest, AFaultAtAnyStepLeavesEveryFileUnderItsOldName) {
  // A first, faultless rename records each step in order. Its length sets how many rounds follow,
  // and its step names label them.
  std::vector<std::pair<FileStep, std::string>> calls;
  fileops::setFaultHook([&](FileStep step, const std::string& path) {
    calls.push_back({step, path});
    return 0;
  });
  ASSERT_EQ(fileops::renameFile(photo, "Beach").code, fileops::kRenamed);
  fileops::setFaultHook({});
  // A hook that was never called would leave the list empty and the loop below would pass without
  // testing anything.
  ASSERT_GT(calls.size(), 10u);
  int failures = 0;
  for (size_t k = 0; k < calls.size(); ++k) {
    makeFolder();
    SCOPED_TRACE(std::to_string(k) + ": " + fileops::fileStepName(calls[k].first));
    size_t n = 0;
    // The counter n goes up with each call and only the call numbered k fails. For k = 2, calls 0
    // and 1 pass, the third returns EIO and all later ones pass again, so the roll-back after the
    // failure runs undisturbed.
    fileops::setFaultHook([&](FileStep, const std::string&) { return n++ == k ? EIO : 0; });
    const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
    fileops::setFaultHook({});
    if (r.code == fileops::kRenamed) {
      expectFolder(beachRenames);
    } else {
      ++failures;
      expectFolder({});
      // "kept the name" appears when a file could not be put back. One single fault cannot break
      // both a move and its roll-back, so the phrase must not occur here.
      EXPECT_EQ(r.message.find("kept the name"), std::string::npos) << r.message;
    }
  }
  // Shows that the faults do reach steps that matter; otherwise a rename that ignored them all
  // would pass.
  EXPECT_GT(failures, 3);
}

// EINVAL is what renameat2 returns where the file system does not know the no-replace flag. With
// each Rename step refused in this way, the files still have to arrive under their new names.
TEST_F(RenameTest, RefusedReplaceFlagFallsBackToLinkAndUnlink) {
  fileops::setFaultHook(
      [&](FileStep step, const std::string&) { return step == FileStep::Rename ? EINVAL : 0; });
  const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
  ASSERT_EQ(r.code, fileops::kRenamed) << r.message;
  expectFolder(beachRenames);
  // A link gives the file a second name and the unlink takes the old one away; a count of 2 would
  // mean that the old name, or some other, still exists.
  EXPECT_EQ(linkCount(join(dir, "Beach.CR2")), 1u);
}

TEST_F(RenameTest, AFileThatAppearsAtATargetKeepsItsBytes) {
  struct Case {
    const char* movedName; // the file whose move finds the newcomer
    const char* targetName;
  };
  // The first case stops at the photo itself. In the second the photo has already moved when the
  // mask fails, so it has to be put back.
  for (const Case c : {Case{"IMG_1.CR2", "Beach.CR2"}, Case{"IMG_1.mask.png", "Beach.mask.png"}}) {
    SCOPED_TRACE(c.movedName);
    makeFolder();
    const std::string newcomer = join(dir, c.targetName);
    // The newcomer is written just before the move of the named file, and 0 lets the real move run
    // into it, which yields the genuine "File exists". The existence test keeps a further attempt
    // from writing it again.
    fileops::setFaultHook([&](FileStep step, const std::string& path) {
      if (step == FileStep::Rename && path == join(dir, c.movedName) && !pm::browser::fileExists(newcomer))
        writeFile(newcomer, "newcomer");
      return 0;
    });
    const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
    fileops::setFaultHook({});
    EXPECT_EQ(r.code, fileops::kRenameSystemFailed);
    EXPECT_EQ(r.message, std::string("“") + c.movedName + "” could not be renamed: File exists");
    EXPECT_EQ(readFile(newcomer), "newcomer");
    // The newcomer is the one name allowed besides the original files.
    expectFolder({}, c.targetName);
  }
}

TEST_F(RenameTest, AFailingRollBackSaysWhichFileKeptWhichName) {
  const std::string renamedPhoto = join(dir, "Beach.CR2");
  // The hook gets the path a file is moved from. Beach.CR2 is therefore a source only when the
  // photo is being put back, and the two returns hit the forward move of the mask and the
  // roll-back of the photo.
  fileops::setFaultHook([&](FileStep step, const std::string& path) {
    if (step != FileStep::Rename) return 0;
    if (path == join(dir, "IMG_1.mask.png")) return EIO; // a companion's move fails
    if (path == renamedPhoto) return EACCES;             // and so does putting the photo back
    return 0;
  });
  // Both errors end up in one message: first the reason the rename failed, then the file that
  // could not be put back with the name it now has.
  const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
  fileops::setFaultHook({});
  EXPECT_EQ(r.code, fileops::kRenameSystemFailed);
  EXPECT_EQ(
      r.message,
      "“IMG_1.mask.png” could not be renamed: Input/output error “IMG_1.CR2” kept the name “Beach.CR2”.");
  // Everything else is back under its old name; the photo is where the message says.
  expectFolder({{"IMG_1.CR2", "Beach.CR2"}});
}

// Without a listing the companions are unknown, and moving the photo alone could part it from its
// sidecars. The rename therefore stops before the first move and gives the listing's error.
TEST_F(RenameTest, AFolderThatCannotBeListedStopsTheRename) {
  fileops::setFaultHook([&](FileStep step, const std::string&) { return step == FileStep::List ? EIO : 0; });
  const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
  EXPECT_EQ(r.code, fileops::kRenameSystemFailed);
  EXPECT_EQ(r.message, "“IMG_1.CR2” could not be renamed: Input/output error");
  expectFolder({});
}

TEST_F(RenameTest, FollowersHearOfTheRename) {
  std::vector<std::string> heard;
  // The follower writes down one line for the photo, one per companion and one for the bases. The
  // old and new companions are matched by index, so both lists must have the same order and
  // length.
  fileops::setRenameFollower([&](const fileops::RenamedFiles& r) {
    heard.push_back(r.oldPath + " -> " + r.newPath + " with " + std::to_string(r.oldCompanions.size()));
    for (size_t i = 0; i < r.oldCompanions.size(); ++i)
      heard.push_back(pm::path::lastComponent(r.oldCompanions[i]) + " -> " +
                      pm::path::lastComponent(r.newCompanions[i]));
    heard.push_back("bases " + r.oldSidecarBase + " -> " + r.newSidecarBase);
  });
  ASSERT_EQ(fileops::renameFile(photo, "Beach").code, fileops::kRenamed);
  // other.CR2 exists, so this rename is refused. The count of 5 below, 1 + 3 + 1, shows that a
  // refused rename is not announced.
  ASSERT_NE(fileops::renameFile(join(dir, "Beach.CR2"), "other").code, fileops::kRenamed);
  // The guard clears only the fault hook. The follower refers to heard and has to be removed
  // before that variable goes away.
  fileops::setRenameFollower({});
  ASSERT_EQ(heard.size(), 5u);
  EXPECT_EQ(heard.front(), photo + " -> " + join(dir, "Beach.CR2") + " with 3");
  EXPECT_EQ(heard.back(), "bases IMG_1 -> Beach");
  // The companions come in listing order.
  std::sort(heard.begin() + 1, heard.end() - 1);
  // Only the middle three lines were sorted, so the photo stays in front and the bases at the end.
  // In byte order a space comes before a dot and "X" before "m", which gives the sequence expected
  // here.
  EXPECT_EQ(std::vector<std::string>(heard.begin() + 1, heard.end() - 1),
            (std::vector<std::string>{"IMG_1 (2).xmp -> Beach (2).xmp", "IMG_1.XMP -> Beach.XMP",
                                      "IMG_1.mask.png -> Beach.mask.png"}));
}

// ---------------------------------------------------------------- names

TEST(FileNameHelpers, SanitizeTrimAndReservedNames) {
  // Each forbidden character and the tab become one dash, and the outer blanks go. Neighbours are
  // not merged: the question mark and the quote after "d" give "d--e".
  EXPECT_EQ(fileops::sanitizeFileName(" a/b:c*d?\"e<f>g|h\\i\tj "), "a-b-c-d--e-f-g-h-i-j");
  EXPECT_EQ(fileops::trimFileNameSpace("\u3000\u00a0 x y \r\n"), "x y");
  // Trimming has to go by whole characters: this letter, like the no-break space above, takes two
  // bytes in UTF-8 and must come back intact.
  EXPECT_EQ(fileops::trimFileNameSpace("\u00e9"), "\u00e9");
  EXPECT_EQ(fileops::nameWithoutExtension("/p/IMG_1.CR2"), "IMG_1");
  // What counts is the part before the first dot, without trailing blanks and in any case, so
  // "nul.a.b" and "prn " are reserved. com and lpt need exactly one digit, and it must not be 0:
  // "lpt", "com0" and "com10" are allowed.
  const std::pair<const char*, bool> names[] = {
      {"con", true},   {"CON.txt", true},  {"Aux", true},  {"nul.a.b", true}, {"com9 ", true}, {"LPT3", true},
      {"com0", false}, {"console", false}, {"lpt", false}, {"com10", false},  {"prn ", true}};
  for (const auto& [name, reserved] : names) EXPECT_EQ(fileops::isReservedDeviceName(name), reserved) << name;
  EXPECT_TRUE(fileops::sameNameIgnoringCase("Été.JPG", "été.jpg"));
  EXPECT_FALSE(fileops::sameNameIgnoringCase("a.jpg", "b.jpg"));
  EXPECT_EQ(fileops::lastErrorText(ENOENT), "No such file or directory");
}

TEST(CompanionFiles, MatchSidecarsInAnyCaseAndTheMask) {
  FileOpsHookGuard guard;
  const std::string dir = makeTempDir("companions");
  // Near misses stand beside the matches: IMG_10.xmp shares only the beginning of the stem,
  // IMG_1.old.xmp has an extra part, and IMG_1.jpg has the stem but no sidecar extension.
  for (const char* name : {"IMG_1.CR2", "IMG_1.XMP", "img_1 (3).Xmp", "IMG_1.acr", "IMG_1.mask.png",
                           "IMG_1.old.xmp", "IMG_10.xmp", "other.mask.png", "IMG_1.jpg"})
    ASSERT_TRUE(writeFile(join(dir, name), "x"));
  // The name would match as a numbered sidecar, but a folder is no companion.
  std::filesystem::create_directory(join(dir, "IMG_1 (4).xmp"));
  std::set<std::string> found;
  // Each companion is written as name, middle and extension with bars between: "img_1 (3).Xmp" has
  // the middle " (3)" and the extension "Xmp". A mask leaves the last two empty, hence the three
  // bars before its mark.
  for (const fileops::Companion& c : fileops::companionFiles(join(dir, "IMG_1.CR2")))
    found.insert(c.name + "|" + c.middle + "|" + c.extension + (c.mask ? "|mask" : ""));
  EXPECT_EQ(found, (std::set<std::string>{"IMG_1.XMP||XMP", "img_1 (3).Xmp| (3)|Xmp", "IMG_1.acr||acr",
                                          "IMG_1.mask.png|||mask"}));
  const std::vector<std::string> paths = fileops::sidecarsOf(join(dir, "IMG_1.CR2"));
  EXPECT_EQ(paths.size(), 4u);
  fileops::setFaultHook(
      [](FileStep step, const std::string&) { return step == FileStep::List ? EACCES : 0; });
  // An unreadable folder gives an empty list without an error here, while renameFile reports the
  // same fault and stops.
  EXPECT_TRUE(fileops::companionFiles(join(dir, "IMG_1.CR2")).empty());
}

// ---------------------------------------------------------------- aliases

class AliasTest : public ::testing::Test {
protected:
  FileOpsHookGuard guard;
  std::string dir = makeTempDir("alias");
  std::string photo = join(dir, "a.jpg");
  // The file system is probed first, before the photo exists; the probe file is gone again when
  // the tests look at the folder.
  void SetUp() override {
    if (!userXattrsWork(dir))
      GTEST_SKIP() << "the test folder's file system keeps no user extended attributes";
    if (!haveProgram("getfattr")) GTEST_SKIP() << "getfattr (attr) is not installed";
    ASSERT_TRUE(writeFile(photo, jpegBytes()));
  }
};

TEST_F(AliasTest, HardLinkStampedOnBothNames) {
  // With the first choice taken, the alias has to move on to "a copy 2.jpg", and the existing file
  // is not touched.
  ASSERT_TRUE(writeFile(join(dir, "a copy.jpg"), "taken"));
  struct stat before {};
  // The times are kept to show that linking and stamping do not alter the photo's modification
  // time, down to the nanosecond.
  ASSERT_EQ(::stat(photo.c_str(), &before), 0);
  const fileops::AliasOutcome alias = fileops::makeAlias(photo);
  ASSERT_TRUE(alias.succeeded) << alias.error;
  EXPECT_EQ(alias.aliasPath, join(dir, "a copy 2.jpg"));
  EXPECT_TRUE(alias.hardLink);
  EXPECT_EQ(linkCount(photo), 2u);
  EXPECT_EQ(linkCount(alias.aliasPath), 2u);
  // Both names lead to the same file, so the attribute shows up on both. The stamp alone cannot
  // tell the original from its alias: aliasOriginOf gives an origin for the name that differs from
  // the stamp and none for a.jpg.
  EXPECT_EQ(getfattrValue(photo), "a.jpg");
  EXPECT_EQ(getfattrValue(alias.aliasPath), "a.jpg");
  EXPECT_EQ(fileops::aliasOriginOf(alias.aliasPath), "a.jpg");
  EXPECT_EQ(fileops::aliasOriginOf(photo), std::nullopt);
  struct stat after {};
  ASSERT_EQ(::stat(photo.c_str(), &after), 0);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

  // An alias of the alias names the first original.
  const fileops::AliasOutcome second = fileops::makeAlias(alias.aliasPath);
  ASSERT_TRUE(second.succeeded) << second.error;
  // The suffix is added to the alias's whole stem, but the stamp still says a.jpg and not "a copy
  // 2.jpg".
  EXPECT_EQ(second.aliasPath, join(dir, "a copy 2 copy.jpg"));
  EXPECT_EQ(fileops::aliasOriginOf(second.aliasPath), "a.jpg");
}

TEST_F(AliasTest, RefusedLinkGivesAStampedCopy) {
  ASSERT_TRUE(fileops::makeAlias(photo).succeeded); // "a copy.jpg", a link: the photo is stamped
  // Refusing each link forces makeAlias to copy the bytes instead.
  fileops::setFaultHook([](FileStep step, const std::string&) { return step == FileStep::Link ? EPERM : 0; });
  const fileops::AliasOutcome copy = fileops::makeAlias(join(dir, "a copy.jpg"));
  ASSERT_TRUE(copy.succeeded) << copy.error;
  EXPECT_FALSE(copy.hardLink);
  EXPECT_EQ(copy.aliasPath, join(dir, "a copy copy.jpg"));
  EXPECT_EQ(linkCount(copy.aliasPath), 1u);
  EXPECT_EQ(readFile(copy.aliasPath), jpegBytes());
  // The source is itself an alias that shares the photo's stamp, so the copy must name a.jpg and
  // not "a copy.jpg".
  EXPECT_EQ(getfattrValue(copy.aliasPath), "a.jpg");
  const std::set<std::string> names = {"a.jpg", "a copy.jpg", "a copy copy.jpg"};
  // The full listing also shows that no temporary file of the copy is left.
  EXPECT_EQ(folderNames(dir), names);
}

TEST_F(AliasTest, ACopyFailingAtAnyStepLeavesNothing) {
  for (FileStep failing :
       {FileStep::CopyRead, FileStep::CopyCreate, FileStep::CopyWrite, FileStep::CopySync}) {
    SCOPED_TRACE(fileops::fileStepName(failing));
    // EPERM at the link leads into the copy, where the chosen step then fails with EIO. The error
    // reported must be that of the copy, not the refused link.
    fileops::setFaultHook([&](FileStep step, const std::string&) {
      if (step == FileStep::Link) return EPERM;
      return step == failing ? EIO : 0;
    });
    const fileops::AliasOutcome alias = fileops::makeAlias(photo);
    EXPECT_FALSE(alias.succeeded);
    EXPECT_EQ(alias.error, "Input/output error");
    EXPECT_EQ(folderNames(dir), std::set<std::string>{"a.jpg"});
  }
  // With the hook off, the next two failures come from the paths themselves. A folder gets the
  // same answer as a missing file.
  fileops::setFaultHook({});
  EXPECT_EQ(fileops::makeAlias(join(dir, "gone.jpg")).error, "the file is no longer there");
  EXPECT_EQ(fileops::makeAlias(dir).error, "the file is no longer there");
}

TEST_F(AliasTest, AnUnstampableLinkIsReplacedByACopy) {
  // Stamping fails for the photo's own path only, so a separate copy can still be stamped. The
  // link has to go again, which the photo's link count of 1 shows, and the photo stays unstamped.
  fileops::setFaultHook([](FileStep step, const std::string& path) {
    return step == FileStep::WriteStamp && path.ends_with("/a.jpg") ? ENOTSUP : 0;
  });
  const fileops::AliasOutcome alias = fileops::makeAlias(photo);
  ASSERT_TRUE(alias.succeeded) << alias.error;
  EXPECT_FALSE(alias.hardLink);
  EXPECT_EQ(linkCount(photo), 1u);
  EXPECT_EQ(getfattrValue(alias.aliasPath), "a.jpg");
  EXPECT_EQ(getfattrValue(photo), "<none>");
}

TEST_F(AliasTest, RenamingTheOriginalRepointsItsAliases) {
  const fileops::AliasOutcome link = fileops::makeAlias(photo);
  ASSERT_TRUE(link.succeeded && link.hardLink);
  // The first alias is a link named "a copy.jpg"; with links refused the second becomes a copy, "a
  // copy 2.jpg". The rename then has one alias of each kind to deal with.
  fileops::setFaultHook([](FileStep step, const std::string&) { return step == FileStep::Link ? EPERM : 0; });
  const fileops::AliasOutcome copy = fileops::makeAlias(photo);
  fileops::setFaultHook({});
  ASSERT_TRUE(copy.succeeded && !copy.hardLink);
  const fileops::RenameResult r = fileops::renameFile(photo, "b");
  ASSERT_EQ(r.code, fileops::kRenamed) << r.message;
  // Counts the link and the copy but not the photo. The link shares its attribute with b.jpg,
  // whereas the copy is a separate file with a stamp of its own.
  EXPECT_EQ(r.aliasesRepointed, 2);
  for (const char* name : {"b.jpg", "a copy.jpg", "a copy 2.jpg"})
    EXPECT_EQ(getfattrValue(join(dir, name)), "b.jpg") << name;
  // The stamp now equals the photo's new name, so it still counts as an original.
  EXPECT_EQ(fileops::aliasOriginOf(join(dir, "b.jpg")), std::nullopt);
  EXPECT_EQ(fileops::aliasOriginOf(join(dir, "a copy 2.jpg")), "b.jpg");
}

// ---------------------------------------------------------------- a memory card (vfat)

// A vfat card: no hard links and no extended attributes, and a Trash of its own at its top.
TEST(FileOpsOnVfat, TrashAliasAndRenameOnACard) {
  if (!haveProgram("mkfs.vfat")) GTEST_SKIP() << "mkfs.vfat is not installed";
  const std::string dir = makeTempDir("vfat");
  const std::string image = dir + "/card.img";
  const std::string card = dir + "/CARD";
  std::filesystem::create_directory(card);
  std::string output;
  ASSERT_EQ(run({"truncate", "-s", "8M", image}), 0);
  ASSERT_EQ(run({"mkfs.vfat", "-n", "CARD", image}, &output), 0) << output;
  std::string why;
  // mountImage gives back the command that unmounts the card, or an empty one with the reason in
  // why.
  std::vector<std::string> unmount = mountImage(image, card, why);
  if (unmount.empty()) GTEST_SKIP() << "no vfat image can be mounted here: " << why;
  // Unmounts on each way out of the test, the early return and a failed ASSERT included. It refers
  // to unmount and is declared after it, so it runs while the command still exists.
  struct Unmounter {
    std::vector<std::string>& command;
    ~Unmounter() { run(command); }
  } unmounter{unmount};

  // Whether the card takes a move that cannot replace (a kernel driver does; some FUSE drivers
  // refuse the flag and links alike, and then every move is refused and nothing changes).
  ASSERT_TRUE(writeFile(card + "/probe", "p"));
  const bool movesWork = ::renameat2(AT_FDCWD, (card + "/probe").c_str(), AT_FDCWD,
                                     (card + "/probe2").c_str(), RENAME_NOREPLACE) == 0;
  // One of the two names exists, depending on whether the move worked; removing a missing file is
  // no error.
  std::filesystem::remove(card + "/probe");
  std::filesystem::remove(card + "/probe2");

  const std::string photo = card + "/IMG_1.JPG";
  ASSERT_TRUE(writeFile(photo, jpegBytes()));
  ASSERT_TRUE(writeFile(card + "/IMG_1.XMP", sidecarBytes()));
  // Taken before any operation, so that a refused one can be shown to leave neither a copy nor a
  // temporary.
  const std::set<std::string> before = folderNames(card);

  // The alias is a copy, without a stamp since the card keeps none.
  const fileops::AliasOutcome alias = fileops::makeAlias(photo);
  if (movesWork) {
    ASSERT_TRUE(alias.succeeded) << alias.error;
    EXPECT_FALSE(alias.hardLink);
    EXPECT_EQ(alias.aliasPath, card + "/IMG_1 copy.JPG");
    EXPECT_EQ(readFile(alias.aliasPath), jpegBytes());
    // Leaves the card with just the photo and its sidecar before the rename.
    std::filesystem::remove(alias.aliasPath);
  } else {
    EXPECT_FALSE(alias.succeeded);
    EXPECT_EQ(folderNames(card), before) << "no copy and no temporary left";
  }

  const fileops::RenameResult r = fileops::renameFile(photo, "Beach");
  if (movesWork) {
    ASSERT_EQ(r.code, fileops::kRenamed) << r.message;
    EXPECT_EQ(readFile(card + "/Beach.JPG"), jpegBytes());
    EXPECT_EQ(readFile(card + "/Beach.XMP"), sidecarBytes());
  } else {
    EXPECT_EQ(r.code, fileops::kRenameSystemFailed) << r.message;
    EXPECT_EQ(folderNames(card), before);
    EXPECT_EQ(readFile(photo), jpegBytes());
  }
  // The photo's present path, whichever way the rename went.
  const std::string moved = r.code == fileops::kRenamed ? r.newPath : photo;

  // The card's own Trash takes the photo; it comes back where moves work, else it stays there.
  const fileops::RecycleOutcome outcome = fileops::moveToRecycleBin({moved});
  // A refusal by the Trash is accepted here as long as the photo is still in place with its bytes.
  if (!outcome.succeeded) {
    EXPECT_EQ(readFile(moved), jpegBytes()) << outcome.message;
    return;
  }
  ASSERT_EQ(outcome.items.size(), 1u);
  // The freedesktop rules put a volume's own Trash in .Trash or .Trash-uid at its top; the prefix
  // covers both.
  EXPECT_TRUE(outcome.items[0].location.starts_with(card + "/.Trash")) << outcome.items[0].location;
  std::string error;
  // The expected result is movesWork itself: without a move that cannot replace, the restore has
  // to fail.
  EXPECT_EQ(fileops::restoreFromRecycleBin(outcome.items[0], error), movesWork) << error;
  if (movesWork) {
    EXPECT_EQ(readFile(moved), jpegBytes());
  } else {
    EXPECT_FALSE(pm::browser::fileExists(moved));
    EXPECT_TRUE(pm::browser::fileExists(outcome.items[0].location)) << "the entry stays in the Trash";
  }
}

} // namespace
} // namespace pm::test
