// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of atomic file replacement and the file helpers beside it.
#include "xmp/sidecar_lookup.h"

#include "foundation/atomic_write.h"

#include "tests/support/test_support.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <regex>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <ctime>

namespace pm::xmp {
namespace {

namespace fs = std::filesystem;

using pm::test::namesIn;

// The mask drops the file type and keeps the permission, setuid, setgid and sticky bits. stat
// follows links, and a path it cannot read gives 0 because the struct starts zeroed.
mode_t modeOf(const std::string& path) {
  struct stat st {};
  ::stat(path.c_str(), &st);
  return st.st_mode & 07777;
}

TEST(AtomicReplace, TemporaryNameSitsBesideTheDestination) {
  const std::string temp = temporaryPathFor("/photos/IMG_0001.xmp");
  EXPECT_TRUE(std::regex_match(temp, std::regex("/photos/\\.IMG_0001\\.xmp\\.[0-9A-F]{8}\\.tmp"))) << temp;
  // Two calls for one destination must differ, so that two writers of the same file do not share a
  // temporary.
  EXPECT_NE(temp, temporaryPathFor("/photos/IMG_0001.xmp"));
  EXPECT_EQ(temporaryPathFor(""), "");
  EXPECT_EQ(temporaryPathFor("/photos/"), "");
}

TEST(AtomicReplace, ReplacesKeepingModeAndWritingThroughLinks) {
  const std::string dir = test::makeTempDir("ar");
  struct Case {
    const char* what;
    std::string oldBytes; // empty optional-like: "-" means no file before
    std::string newBytes;
    // Set on the old file before the write and expected after it; 0 means there is no old file and
    // the mode is not checked.
    mode_t mode;
  } cases[] = {
      {"new file", "-", "<x/>", 0},
      {"existing file, mode kept", "old", "new content", 0640},
      {"zero bytes", "old", "", 0600},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = dir + "/f" + std::to_string(n++) + ".xmp";
    if (c.oldBytes != "-") {
      ASSERT_TRUE(test::writeFile(path, c.oldBytes));
      fs::permissions(path, static_cast<fs::perms>(c.mode));
    }
    // A successful write must leave the caller's error string alone, which an initially empty
    // string could not show.
    std::string error = "untouched";
    EXPECT_TRUE(writeFileAtomically(path, c.newBytes, &error)) << c.what << ": " << error;
    EXPECT_EQ(error, "untouched") << c.what;
    EXPECT_EQ(test::readFile(path), c.newBytes) << c.what;
    if (c.mode) EXPECT_EQ(modeOf(path), c.mode) << c.what;
  }

  // A sidecar that is a symbolic link: the link stays, its target gets the bytes.
  const std::string other = test::makeTempDir("target");
  ASSERT_TRUE(test::writeFile(other + "/real.xmp", "old"));
  fs::create_symlink(other + "/real.xmp", dir + "/link.xmp");
  EXPECT_TRUE(writeFileAtomically(dir + "/link.xmp", "through", nullptr));
  EXPECT_TRUE(fs::is_symlink(dir + "/link.xmp"));
  EXPECT_EQ(test::readFile(other + "/real.xmp"), "through");
  // Nothing but the target may remain in its folder, so a temporary made there has to be gone as
  // well.
  EXPECT_EQ(namesIn(other), std::vector<std::string>{"real.xmp"});
}

TEST(AtomicReplace, RefusesAndKeepsBytes) {
  const std::string dir = test::makeTempDir("ro");
  ASSERT_TRUE(test::writeFile(dir + "/ro.xmp", "keep me"));
  // The folder stays writable, and rename checks only the folder's permissions, not those of the
  // file it replaces. The refusal therefore has to come from the writer itself looking at the
  // destination.
  fs::permissions(dir + "/ro.xmp", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  struct Case {
    std::string destination;
    std::string expectedError;
  } cases[] = {
      {dir + "/ro.xmp", "could not replace the destination file: Permission denied"},
      {dir + "/", "the destination path is empty"},
      {"", "the destination path is empty"},
      {dir + "/missing-folder/x.xmp", "could not create a temporary file next to the destination"},
  };
  for (const auto& c : cases) {
    std::string error;
    EXPECT_FALSE(writeFileAtomically(c.destination, "new", &error)) << c.destination;
    EXPECT_EQ(error, c.expectedError) << c.destination;
    // The error pointer is optional on the failing paths too.
    EXPECT_FALSE(writeFileAtomically(c.destination, "new", nullptr));
  }
  EXPECT_EQ(test::readFile(dir + "/ro.xmp"), "keep me");
  EXPECT_EQ(modeOf(dir + "/ro.xmp"), 0444u);
  EXPECT_EQ(namesIn(dir), std::vector<std::string>{"ro.xmp"}); // no temporary left behind
}

TEST(AtomicReplace, FailedStepsLeaveTheOldFile) {
  const std::string dir = test::makeTempDir("fault");
  ASSERT_TRUE(test::writeFile(dir + "/a.xmp", "old"));
  // Static, so the hook's lambda can read it without a capture.
  static AtomicWriteStep failing;
  const struct {
    AtomicWriteStep step;
    const char* expectedError;
  } cases[] = {
      {AtomicWriteStep::CreateTemp, "could not create a temporary file next to the destination"},
      {AtomicWriteStep::Write, "could not write the temporary file"},
      {AtomicWriteStep::Sync, "could not write the temporary file"},
      {AtomicWriteStep::Rename, "could not replace the destination file: Input/output error"},
  };
  for (const auto& c : cases) {
    failing = c.step;
    // A non-zero return makes that step fail with the given errno, and 0 lets it go ahead. With
    // Rename chosen, the earlier steps really run, and EIO becomes the "Input/output error" text
    // of the message.
    setAtomicWriteFaultHook([](AtomicWriteStep step, std::size_t*) { return step == failing ? EIO : 0; });
    std::string error;
    EXPECT_FALSE(writeFileAtomically(dir + "/a.xmp", "new", &error));
    // The hook is global, so it is taken off at once; left in place it would fail the writes of
    // later tests.
    setAtomicWriteFaultHook(nullptr);
    EXPECT_EQ(error, c.expectedError);
    EXPECT_EQ(test::readFile(dir + "/a.xmp"), "old");
    // For the steps after CreateTemp a temporary already exists when the failure comes, and the
    // writer has to remove it.
    EXPECT_EQ(namesIn(dir), std::vector<std::string>{"a.xmp"});
  }
}

TEST(AtomicReplace, SidecarTemporaryNames) {
  // Accepted names have a leading dot, a non-empty base, .xmp or .acr, a dot, exactly eight
  // upper-case hex digits and .tmp. The rejected ones each break one part of this, such as seven
  // digits or a dash before them. A looser match would let the sweep delete files that are not its
  // own.
  const struct {
    const char* name;
    bool temporary;
  } cases[] = {
      {".IMG_1.xmp.0A1B2C3D.tmp", true},      {".IMG_1.XMP.FFFFFFFF.tmp", true},
      {".IMG_1.acr.00000000.tmp", true},      {".a.xmp.0a1b2c3d.tmp", false}, // lower-case hex is not ours
      {".IMG_1.jpg.0A1B2C3D.tmp", false},     {"IMG_1.xmp.0A1B2C3D.tmp", false},
      {".IMG_1.xmp.0A1B2C3.tmp", false},      {".IMG_1.xmp.0A1B2C3D.temp", false},
      {".xmp.0A1B2C3D.tmp", false},           {".IMG_1.xmp-0A1B2C3D.tmp", false},
      {".settings.json.0A1B2C3D.tmp", false},
  };
  for (const auto& c : cases) EXPECT_EQ(isSidecarTemporaryName(c.name), c.temporary) << c.name;
  // Ties the two functions together: if the naming changed in one alone, the sweep would no longer
  // recognise the temporaries that writes leave.
  const std::string made = fs::path(temporaryPathFor("/p/IMG_1.xmp")).filename().string();
  EXPECT_TRUE(isSidecarTemporaryName(made)) << made;
}

// Writers killed in the middle of a sidecar write: the next write into the folder takes away the
// temporaries they left, once they are old enough to be sure no writer is at them.
TEST(AtomicReplace, TemporariesOfKilledWritersGoWithTheNextWrite) {
  const std::string dir = pm::test::makeTempDir("killed");
  constexpr int kPhotos = 200; // one each: a write clears the temporaries of its own file itself
  for (int i = 0; i < kPhotos; ++i)
    ASSERT_TRUE(pm::test::writeFile(dir + "/p" + std::to_string(i) + ".jpg", "x"));
  // 200 writers, each killed as it writes its temporary (as kill -9 would: nothing runs after).
  for (int kill = 0; kill < 200; ++kill) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      pm::setAtomicWriteFaultHook([](AtomicWriteStep step, size_t*) -> int {
        // By this step the temporary has been created, and _exit skips destructors and exit
        // handlers, so nothing removes it. Status 0 thus means the child died at the write, and 1
        // that the write returned.
        if (step == AtomicWriteStep::Write) _exit(0);
        return 0;
      });
      // With as many photos as writers each child gets its own sidecar. If two shared one, the
      // later write would clear the earlier temporary and fewer than 200 would be left.
      const std::string sidecar = dir + "/p" + std::to_string(kill % kPhotos) + ".xmp";
      writeFileAtomically(sidecar, "<x:xmpmeta/>", nullptr);
      _exit(1); // not reached: the write is killed
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  std::vector<std::string> left;
  for (const std::string& name : namesIn(dir))
    if (isSidecarTemporaryName(name)) left.push_back(name);
  ASSERT_EQ(left.size(), 200u);
  // They were left eleven minutes ago; a fresh one of a live writer (locked) and a young one stay.
  const struct timespec old[2] = {{time(nullptr) - 11 * 60, 0}, {time(nullptr) - 11 * 60, 0}};
  for (const std::string& name : left) ASSERT_EQ(utimensat(AT_FDCWD, (dir + "/" + name).c_str(), old, 0), 0);
  const std::string live = dir + "/.live.xmp.0A0A0A0A.tmp", young = dir + "/.young.xmp.0B0B0B0B.tmp";
  ASSERT_TRUE(pm::test::writeFile(live, "partial"));
  ASSERT_TRUE(pm::test::writeFile(young, "partial"));
  // Made as old as the others, so only the lock below can keep it from being removed.
  ASSERT_EQ(utimensat(AT_FDCWD, live.c_str(), old, 0), 0);
  const int held = open(live.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  // A flock belongs to the open file, so a second open of the same file conflicts with it even
  // within this process. It holds until the descriptor is closed.
  ASSERT_EQ(flock(held, LOCK_EX), 0);

  std::string error;
  // A different sidecar from all those left behind, so their removal comes from the sweep of the
  // folder and not from a write tidying up after its own file.
  ASSERT_TRUE(writeFileAtomically(dir + "/other.xmp", "<x:xmpmeta/>", &error)) << error;
  std::vector<std::string> after;
  for (const std::string& name : namesIn(dir))
    if (isSidecarTemporaryName(name)) after.push_back(name);
  EXPECT_EQ(after, (std::vector<std::string>{".live.xmp.0A0A0A0A.tmp", ".young.xmp.0B0B0B0B.tmp"}));
  // Releases the lock, which leaves the old .live temporary free to be swept.
  close(held);
  // A folder is looked through once a minute at most; asked again at once it is left alone.
  ASSERT_EQ(utimensat(AT_FDCWD, young.c_str(), old, 0), 0);
  // The write above has just swept this folder, so the call returns 0 although both files are now
  // old and unlocked. Passing true skips the once-a-minute limit, and both go.
  EXPECT_EQ(sweepStaleSidecarTemporaries(dir), 0u);
  EXPECT_EQ(sweepStaleSidecarTemporaries(dir, true), 2u);
}

TEST(AtomicReplace, FolderAndDeleteHelpers) {
  const std::string dir = test::makeTempDir("helpers");
  ASSERT_TRUE(test::writeFile(dir + "/file", "x"));
  std::string error;
  EXPECT_TRUE(ensureFolder(dir + "/a/b/c", &error));
  // Asking for a folder that already exists counts as success and writes no error.
  EXPECT_TRUE(ensureFolder(dir + "/a/b/c", &error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(ensureFolder(dir + "/file", &error));
  EXPECT_TRUE(error.starts_with("could not create the folder: ")) << error;
  EXPECT_FALSE(deleteFile(dir + "/nothing", &error));
  EXPECT_EQ(error, "the file does not exist");
  // This folder still holds b/c, so the delete must fail and not take the tree with it.
  EXPECT_FALSE(deleteFile(dir + "/a", &error));
  EXPECT_TRUE(error.starts_with("could not delete the file: ")) << error;
  EXPECT_TRUE(deleteFile(dir + "/file", &error));
  EXPECT_FALSE(fs::exists(dir + "/file"));
}

} // namespace
} // namespace pm::xmp
