// SPDX-License-Identifier: GPL-3.0-or-later
// File-manager operations: read and write errors, atomic writes under kills, folders, removal
// of trees and resource listings.
#include "foundation/atomic_write.h"
#include "foundation/file_ops.h"
#include "foundation/folders.h"
#include "tests/foundation/folder_listing.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <random>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// Runs the ns:: file calls on real files and folders and checks results, error texts and what is
// left on disk. Failures come from three sources: the state of the disk, fault hooks that hand
// back an errno, and SIGKILL sent to a separate pmtool process. A hook stays in force across
// calls, so a test that sets one must reset it to nullptr before it ends. The walk hook takes its
// aim from the gFail globals, which have to be set before the call under test.
extern char** environ;

namespace {

ns::Bytes nsBytesOf(const std::string& s) {
  return ns::Bytes(s.begin(), s.end());
}

// Creates a file with the given permission bits without chmod.
void writeTestFile(const std::string& path, const std::string& bytes, mode_t mode = 0644) {
  // The process umask would take bits out of mode, for example 0644 under 077 would become 0600.
  // It is put back at once because it applies to the whole process.
  mode_t saved = umask(0);
  // The mode counts only when the file is created; an existing file is truncated and keeps its
  // bits. A new 0444 file can still be filled through this descriptor, since the bits bind later
  // opens.
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  umask(saved);
  // A failed ASSERT returns from this helper only, and the calling test goes on.
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
  close(fd);
}

TEST(FileOps, ReadReportsOpenAndReadFailuresByName) {
  const std::string dir = pm::test::makeTempDir();
  writeTestFile(dir + "/empty", "");
  writeTestFile(dir + "/data.bin", std::string("a\0b\xff", 4));
  ASSERT_EQ(0, mkdir((dir + "/folder.d").c_str(), 0755));
  const struct {
    std::string path;
    bool ok;
    // What the caller's buffer holds afterwards: still "stale" if the open failed, but empty if
    // the file opened and the read failed, as with a folder.
    std::string bytes;
    std::string message;
  } cases[] = {
      // A file that cannot be opened leaves the caller's bytes alone.
      {dir + "/missing.bin", false, "stale", "The file \u201cmissing.bin\u201d could not be opened."},
      {dir + "/empty", true, "", ""},
      {dir + "/data.bin", true, std::string("a\0b\xff", 4), ""},
      {dir + "/folder.d", false, "", "The file \u201cfolder.d\u201d could not be read."},
      {dir + "/data.bin/inside", false, "stale", "The file \u201cinside\u201d could not be opened."},
  };
  for (const auto& c : cases) {
    ns::Bytes bytes = nsBytesOf("stale");
    // Filled beforehand so that both outcomes show: success must leave the error alone, and
    // failure must replace the text and also clear the code and the detail.
    ns::Error error{"previous", 7, "detail"};
    EXPECT_EQ(c.ok, ns::readFile(c.path, bytes, &error)) << c.path;
    EXPECT_EQ(nsBytesOf(c.bytes), bytes) << c.path;
    EXPECT_EQ(c.ok ? "previous" : c.message, error.message) << c.path;
    if (!c.ok) {
      EXPECT_EQ(0, error.code);
      EXPECT_EQ("", error.detail);
    }
    // The overload that returns the bytes has no earlier buffer to keep, so a failure here gives
    // an empty result, not "stale".
    EXPECT_EQ(nsBytesOf(c.ok ? c.bytes : ""), ns::readFile(c.path));
    // The data.bin row must come back whole although it has a zero byte and 0xff, which never
    // occurs in UTF-8.
    EXPECT_EQ(c.ok ? c.bytes : "", ns::readFileText(c.path, 4, nullptr));
  }
}

TEST(FileOps, WriteCreatesReplacesAndRefusesWithTheSavedMessage) {
  const std::string dir = pm::test::makeTempDir();
  const std::string target = dir + "/out.bin";
  // The second pass starts on the empty out.bin that the first pass left behind.
  for (bool atomically : {true, false}) {
    SCOPED_TRACE(atomically ? "atomic" : "in place");
    ASSERT_TRUE(ns::writeToFile(nsBytesOf("first, longer"), target, atomically));
    // Shorter than the first text on purpose: without truncation the file would read "second
    // longer".
    ASSERT_TRUE(ns::writeToFile(nsBytesOf("second"), target, atomically, nullptr));
    EXPECT_EQ("second", pm::test::readFile(target));
    ASSERT_TRUE(ns::writeToFile({}, target, atomically));
    EXPECT_EQ("", pm::test::readFile(target));
    EXPECT_EQ((std::vector<std::string>{"out.bin"}), pm::test::listFolder(dir)); // no temporary left behind

    ns::Error error;
    EXPECT_FALSE(ns::writeToFile(nsBytesOf("x"), dir + "/no/such/x.bin", atomically, &error));
    EXPECT_EQ("The file \u201cx.bin\u201d could not be saved.", error.message);
    // A failed save must not have created the missing parent folders either.
    EXPECT_FALSE(std::filesystem::exists(dir + "/no"));

    writeTestFile(dir + "/locked.txt", "keep", 0444); // owner-write bit clear: read-only, also for root
    error = {};
    // Renaming over a file needs write permission on its folder, not on the file, so an atomic
    // save could replace this one. The refusal therefore has to come from looking at the file's
    // mode.
    EXPECT_FALSE(ns::writeToFile(nsBytesOf("x"), dir + "/locked.txt", atomically, &error));
    EXPECT_EQ("The file \u201clocked.txt\u201d could not be saved.", error.message);
    EXPECT_EQ("keep", pm::test::readFile(dir + "/locked.txt"));
    // The next pass must create the file anew, since opening an existing 0444 file for writing
    // fails for an ordinary user.
    unlink((dir + "/locked.txt").c_str());
  }
}

// A nonzero return makes the step fail with that errno, and 0 lets it go ahead. Only Write fails,
// so steps that come before it really happen and leave something to clean up.
int failWrites(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write ? EIO : 0;
}

TEST(FileOps, FailedAtomicWriteKeepsTheOldFileAndNoTemporary) {
  const std::string dir = pm::test::makeTempDir();
  const std::string target = dir + "/keep.bin";
  writeTestFile(target, "old");
  pm::setAtomicWriteFaultHook(failWrites);
  ns::Error error;
  // Both results are stored so that the hook is off again before anything is checked.
  bool atomicOk = ns::writeToFile(nsBytesOf("new"), target, true, &error);
  bool inPlaceOk = ns::writeToFile(nsBytesOf("new"), dir + "/other.bin", false);
  pm::setAtomicWriteFaultHook(nullptr);
  EXPECT_FALSE(atomicOk);
  EXPECT_FALSE(inPlaceOk);
  EXPECT_EQ("The file \u201ckeep.bin\u201d could not be saved.", error.message);
  EXPECT_EQ("old", pm::test::readFile(target));
  // The failed write in place leaves other.bin behind, because the file was created before the
  // write failed. The atomic one must leave nothing beside keep.bin.
  EXPECT_EQ((std::vector<std::string>{"keep.bin", "other.bin"}), pm::test::listFolder(dir));
}

// Starts pmtool write-atomic with stdin from a file; returns its pid.
pid_t startWriter(const std::string& target, const std::string& input) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // These opens take place in the child, so the parent's own standard streams stay as they are.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, input.c_str(), O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  // The path needs a named string, because argv points into it until the spawn has returned.
  const std::string tool = pm::test::binPath("pmtool");
  std::vector<char*> argv = {const_cast<char*>(tool.c_str()), const_cast<char*>("write-atomic"),
                             const_cast<char*>(target.c_str()), nullptr};
  pid_t pid = -1;
  // posix_spawn returns the error number, and pid is not reliable after a failure, so it is set
  // back to -1. Callers test for a pid above 0.
  if (posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Each round starts a writer, kills it at some moment and requires the target to hold exactly the
// old or the new content. A normal write then follows in this process, which must succeed, remove
// leftovers and set the old content for the next round.
TEST(FileOps, AtomicWriteKilledAtRandomMomentsLeavesOldOrNewContent) {
  constexpr int kKills = 50;
  constexpr size_t kSize = 2u << 20; // large enough that kills land inside the write
  const std::string dir = pm::test::makeTempDir("kill");
  const std::string target = dir + "/photo.xmp";
  // The input has a folder of its own, so that an extra entry in dir can only come from a writer.
  const std::string input = pm::test::makeTempDir("input") + "/next.bin";

  // The length grows with the round and the fill byte changes too, so content from different
  // rounds cannot be confused. Round 1 writes 2097153 bytes of 'B' and afterwards as many of 'b'.
  auto contentFor = [](int round, char fill) { return std::string(kSize + size_t(round), fill); };
  std::string current = contentFor(0, '0');
  ASSERT_TRUE(ns::writeToFile(nsBytesOf(current), target, true));

  // How long one whole run takes, so that the kill moments spread over start-up and writing.
  ASSERT_TRUE(pm::test::writeFile(input, contentFor(0, '1')));
  auto t0 = std::chrono::steady_clock::now();
  pid_t probe = startWriter(target, input);
  ASSERT_GT(probe, 0);
  int status = 0;
  ASSERT_EQ(probe, waitpid(probe, &status, 0));
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const auto runTime = std::chrono::steady_clock::now() - t0;
  // The undisturbed run has replaced the first content, so this is now what a killed writer must
  // preserve.
  current = contentFor(0, '1');
  ASSERT_EQ(current, pm::test::readFile(target));

  std::mt19937 random(20240611); // fixed seed: the same kill moments on every run
  int killedWithTemporary = 0;
  for (int round = 1; round <= kKills; ++round) {
    const std::string next = contentFor(round, char('A' + round % 26));
    ASSERT_TRUE(pm::test::writeFile(input, next));
    pid_t pid = startWriter(target, input);
    ASSERT_GT(pid, 0);
    // The + 1 below lets the full run time be drawn and avoids a remainder by zero: a span of 5000
    // gives waits from 0 to 5000 microseconds.
    auto span = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();
    std::this_thread::sleep_for(std::chrono::microseconds(random() % uint64_t(span + 1))); // a random moment
    // The writer may have finished already. Its pid still belongs to it until waitpid collects it,
    // so the signal cannot reach another process, and the exit status is left unchecked because
    // both endings are fine.
    kill(pid, SIGKILL);
    ASSERT_EQ(pid, waitpid(pid, &status, 0));

    std::string after = pm::test::readFile(target);
    // Compared inside ASSERT_TRUE so that a failure prints a size and not two megabytes of text.
    ASSERT_TRUE(after == current || after == next)
        << "round " << round << ": the target holds " << after.size() << " bytes of a mix";
    // A second entry is the temporary of a writer killed in mid-write. Timing decides how often
    // that happens, so the count is only recorded in the test report and not checked.
    if (pm::test::listFolder(dir).size() > 1) ++killedWithTemporary;

    // The next write after a kill succeeds and clears what the killed writer left.
    current = contentFor(round, char('a' + round % 26));
    ns::Error error;
    ASSERT_TRUE(ns::writeToFile(nsBytesOf(current), target, true, &error))
        << "round " << round << ": " << error.message;
    ASSERT_EQ(current, pm::test::readFile(target));
    ASSERT_EQ((std::vector<std::string>{"photo.xmp"}), pm::test::listFolder(dir)) << "round " << round;
  }
  RecordProperty("killedWithTemporary", killedWithTemporary);
}

TEST(FileOps, ExistenceSizeAndModificationTime) {
  const std::string dir = pm::test::makeTempDir();
  writeTestFile(dir + "/five", "12345");
  ASSERT_EQ(0, symlink((dir + "/five").c_str(), (dir + "/link").c_str()));
  // 2001-01-01T00:00:10.5Z is 10.5 seconds on the 2001 clock.
  timespec times[2] = {{978307210, 500000000}, {978307210, 500000000}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, (dir + "/five").c_str(), times, 0));
  EXPECT_TRUE(ns::fileExists(dir + "/five"));
  EXPECT_TRUE(ns::fileExists(dir + "/link"));
  EXPECT_TRUE(ns::fileExists(dir));
  EXPECT_FALSE(ns::fileExists(dir + "/none"));
  EXPECT_FALSE(ns::fileExists(""));
  // The link is followed: 5 is the length of the file it points to, while the link itself is as
  // long as the path stored in it.
  EXPECT_EQ(5u, ns::fileSize(dir + "/link"));
  // A folder counts as 0, whatever size the file system reports for it.
  EXPECT_EQ(0u, ns::fileSize(dir));
  EXPECT_EQ(0u, ns::fileSize(dir + "/none"));
  // The 2001 clock starts at Unix time 978307200, and 978307210.5 less that is 10.5. The link's
  // own time would be the moment it was made.
  EXPECT_DOUBLE_EQ(10.5, ns::fileModificationTime(dir + "/link"));
  // 0 is also a real time, the start of 2001, so this value alone does not tell a missing file
  // from an old one.
  EXPECT_EQ(0.0, ns::fileModificationTime(dir + "/none"));
}

TEST(FileOps, CreateDirectoryWithAndWithoutIntermediates) {
  const std::string dir = pm::test::makeTempDir();
  writeTestFile(dir + "/plain", "");
  ns::Error error;
  // Without intermediates a missing parent is an error. The message is the system's text for
  // ENOENT, yet the code stays 0.
  EXPECT_FALSE(ns::createDirectory(dir + "/a/b/c", false, ns::Any(), &error));
  EXPECT_EQ(std::generic_category().message(ENOENT), error.message);
  EXPECT_EQ(0, error.code);
  EXPECT_TRUE(ns::createDirectory(dir + "/a/b/c", true, ns::Any(), &error));
  EXPECT_TRUE(ns::createDirectory(dir + "/a/b/c", true, ns::Any(), nullptr));  // exists: fine
  EXPECT_TRUE(ns::createDirectory(dir + "/a/b/c", false, ns::Any(), nullptr)); // likewise
  EXPECT_TRUE(std::filesystem::is_directory(dir + "/a/b/c"));
  // An existing folder counts as success, but a file of that name does not, nor does a file in
  // place of a parent, with or without intermediates.
  EXPECT_FALSE(ns::createDirectory(dir + "/plain", false, ns::Any(), nullptr));
  EXPECT_FALSE(ns::createDirectory(dir + "/plain", true, ns::Any(), nullptr));
  EXPECT_FALSE(ns::createDirectory(dir + "/plain/sub", true, ns::Any(), nullptr));
}

// The aim of failWalk: the folder, the errno to report and the entry at which to fail. Entry -1
// stands for opening the folder, and 0 and up for reading its entries.
std::string gFailFolder;
int gFileOpsFailErrno = 0;
int gFailAtEntry = -1;
// The folder must match as exact text, so walks of other folders, including those below it, go on
// undisturbed.
int failWalk(const std::string& folder, int entry) {
  return folder == gFailFolder && entry == gFailAtEntry ? gFileOpsFailErrno : 0;
}

TEST(FileOps, RemoveItemRemovesTreesButNotWhatLinksPointTo) {
  const std::string dir = pm::test::makeTempDir();
  const std::string outside = dir + "/outside";
  ASSERT_EQ(0, mkdir(outside.c_str(), 0755));
  writeTestFile(outside + "/precious", "keep");
  const std::string tree = dir + "/tree";
  // Parents come before children because mkdir makes one level at a time; the empty name makes the
  // tree's root.
  for (const char* sub : {"", "/l1", "/l1/l2", "/l1/l2/l3", "/other"})
    ASSERT_EQ(0, mkdir((tree + sub).c_str(), 0755)) << sub;
  for (const char* file : {"/a", "/l1/b", "/l1/l2/c", "/l1/l2/l3/d", "/other/e"})
    writeTestFile(tree + file, "x");
  ASSERT_EQ(0, symlink(outside.c_str(), (tree + "/l1/link-to-outside").c_str()));

  ns::Error error;
  EXPECT_TRUE(ns::removeItem(tree, &error)) << error.message;
  // symlink_status does not follow links, so even a dangling link left under this name would count
  // as existing.
  EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(tree)));
  EXPECT_EQ("keep", pm::test::readFile(outside + "/precious"));

  // Removing something that does not exist is a success.
  EXPECT_TRUE(ns::removeItem(dir + "/never-was", nullptr));
  writeTestFile(dir + "/single", "x");
  EXPECT_TRUE(ns::removeItem(dir + "/single", nullptr));
  EXPECT_EQ((std::vector<std::string>{"outside"}), pm::test::listFolder(dir));

  // A folder whose listing fails with a real error reports it and keeps what it holds.
  const std::string stuck = dir + "/stuck";
  ASSERT_EQ(0, mkdir(stuck.c_str(), 0755));
  writeTestFile(stuck + "/f", "x");
  gFailFolder = stuck;
  gFileOpsFailErrno = EIO;
  gFailAtEntry = -1;
  ns::setFolderWalkFaultHook(failWalk);
  // The listing fails at the opening of the folder, so nothing inside may have been touched. The
  // hook comes off before the checks.
  bool removed = ns::removeItem(stuck, &error);
  ns::setFolderWalkFaultHook(nullptr);
  EXPECT_FALSE(removed);
  EXPECT_EQ(std::generic_category().message(EIO), error.message);
  EXPECT_TRUE(std::filesystem::exists(stuck + "/f"));
}

// Gives each test a folder under Resources with names that should and should not match "xml". The
// tests add to it through sub, the name passed to resourcePaths, and folder, the full path
// expected in the results.
class ResourceListing : public ::testing::Test {
protected:
  void SetUp() override {
    exe = pm::folders::executableFolder();
    ASSERT_FALSE(exe.empty());
    ASSERT_TRUE(std::filesystem::is_directory(exe + "/Resources"));
    // A name of this process's own, since the build's Resources folder is shared by all tests.
    sub = "listing-test-" + std::to_string(getpid());
    folder = exe + "/Resources/" + sub;
    ASSERT_EQ(0, mkdir(folder.c_str(), 0755));
    // Near misses stand beside the matches: ".xml" is a bare name without an extension, "name."
    // has an empty one and "z.xmlx" merely begins alike.
    for (const char* name : {"b.xml", "a.XML", ".xml", "c.txt", "name.", "z.xmlx", "target.bin"})
      writeTestFile(folder + "/" + name, "x");
    ASSERT_EQ(0, mkdir((folder + "/d.xml").c_str(), 0755));
    // A link to a file is listed, while the dangling f.xml and the folder d.xml are not. The
    // relative target is resolved from the link's own folder.
    ASSERT_EQ(0, symlink("target.bin", (folder + "/e.xml").c_str()));
    ASSERT_EQ(0, symlink("absent", (folder + "/f.xml").c_str()));
  }
  // GoogleTest calls this even after a failed assertion in SetUp. The error_code overloads keep a
  // failed removal from throwing.
  void TearDown() override {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
    if (!fallback.empty()) std::filesystem::remove_all(fallback, ec);
  }
  std::string exe, sub, folder, fallback;
};

TEST_F(ResourceListing, FindsMatchingFilesIgnoringCaseSorted) {
  const std::vector<std::string> expected = {folder + "/a.XML", folder + "/b.xml", folder + "/e.xml"};
  EXPECT_EQ(expected, ns::resourcePaths("xml", sub));
  EXPECT_EQ(expected, ns::resourcePaths("XmL", sub));
  EXPECT_EQ((std::vector<std::string>{folder + "/c.txt"}), ns::resourcePaths("txt", sub));
  // An empty extension matches nothing, not even "name.".
  EXPECT_TRUE(ns::resourcePaths("", sub).empty());
  EXPECT_TRUE(ns::resourcePaths("xml", sub + "-absent").empty());

  // Without the folder under Resources, the one beside the executable is listed.
  fallback = exe + "/" + sub + "-beside";
  // The path is stored in the fixture before the folder is made, so TearDown removes it even if
  // the test stops here.
  ASSERT_EQ(0, mkdir(fallback.c_str(), 0755));
  writeTestFile(fallback + "/only.xml", "x");
  EXPECT_EQ((std::vector<std::string>{fallback + "/only.xml"}), ns::resourcePaths("xml", sub + "-beside"));
}

TEST_F(ResourceListing, AListingThatFailsEndsWithWhatWasFound) {
  const std::vector<std::string> all = ns::resourcePaths("xml", sub);
  ASSERT_EQ(3u, all.size());
  gFailFolder = folder;
  gFileOpsFailErrno = EIO;
  ns::setFolderWalkFaultHook(failWalk);
  // The order in which a folder's entries are read is not fixed, so for most positions the test
  // cannot say which files were found, only that they are a sorted part of the full list.
  for (int failAt = -1; failAt <= 11; ++failAt) {
    gFailAtEntry = failAt;
    std::vector<std::string> found = ns::resourcePaths("xml", sub);
    EXPECT_TRUE(std::is_sorted(found.begin(), found.end())) << failAt;
    // std::includes needs both ranges sorted, which is why the order is checked first.
    EXPECT_TRUE(std::includes(all.begin(), all.end(), found.begin(), found.end())) << failAt;
    if (failAt == -1) {
      EXPECT_TRUE(found.empty()); // the folder cannot be opened at all
    } else if (failAt >= 11) {
      EXPECT_EQ(all, found); // the failure comes after the last entry
    }
  }
  ns::setFolderWalkFaultHook(nullptr);
}

} // namespace
