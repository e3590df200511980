// SPDX-License-Identifier: GPL-3.0-or-later
// Atomic file replacement: modes, links, read-only targets, failures at each step, stale temporaries.
#include "foundation/atomic_write.h"
#include "tests/foundation/folder_listing.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using pm::AtomicWriteFailure;
using pm::AtomicWriteStep;
using pm::test::listFolder;

namespace {

unsigned modeOf(const std::string& path) {
  struct stat st {};
  return stat(path.c_str(), &st) == 0 ? unsigned(st.st_mode & 07777) : 0u;
}

bool isLink(const std::string& path) {
  struct stat st {};
  return lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// Creates a file with the given permission bits without chmod (the umask is cleared for it).
void createFile(const std::string& path, const std::string& bytes, mode_t mode) {
  mode_t saved = umask(0);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, mode);
  umask(saved);
  ASSERT_GE(fd, 0) << path;
  ASSERT_EQ(ssize_t(bytes.size()), write(fd, bytes.data(), bytes.size()));
  close(fd);
}

// The hook's plan: fail the given step (the nth time it is reached) with an errno, or cap
// every write at a few bytes.
AtomicWriteStep gFailStep = AtomicWriteStep::Write;
int gFailOn = 0; // 1-based count of the step; 0 never fails
int gFailErrno = 0;
int gSeen = 0;
size_t gWriteCap = 0;

int plannedFault(AtomicWriteStep step, size_t* length) {
  if (step == AtomicWriteStep::Write && gWriteCap && length) *length = std::min(*length, gWriteCap);
  if (step == gFailStep && ++gSeen == gFailOn) return gFailErrno;
  return 0;
}

struct HookGuard {
  HookGuard(AtomicWriteStep step, int on, int err, size_t cap = 0) {
    gFailStep = step;
    gFailOn = on;
    gFailErrno = err;
    gSeen = 0;
    gWriteCap = cap;
    pm::setAtomicWriteFaultHook(plannedFault);
  }
  ~HookGuard() { pm::setAtomicWriteFaultHook(nullptr); }
};

} // namespace

TEST(AtomicWrite, CreatesAndReplacesKeepingTheMode) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/doc.json";
  mode_t saved = umask(027);
  auto created = pm::atomicWriteFile(path, "first");
  umask(saved);
  ASSERT_TRUE(created.ok) << created.error;
  EXPECT_EQ("first", pm::test::readFile(path));
  EXPECT_EQ(0640u, modeOf(path)); // 0666 less the umask in force

  const std::string other = dir + "/kept.bin";
  createFile(other, "old contents, longer than the new", 0604);
  const std::string bytes("new\0bytes", 9);
  auto replaced = pm::atomicWriteFile(other, bytes);
  ASSERT_TRUE(replaced.ok) << replaced.error;
  EXPECT_EQ(bytes, pm::test::readFile(other));
  EXPECT_EQ(0604u, modeOf(other));

  ASSERT_TRUE(pm::atomicWriteFile(other, "").ok);
  EXPECT_EQ("", pm::test::readFile(other));
  EXPECT_EQ((std::vector<std::string>{"doc.json", "kept.bin"}), listFolder(dir)); // no temporaries left
}

TEST(AtomicWrite, WritesThroughSymbolicLinks) {
  const std::string dir = pm::test::makeTempDir();
  ASSERT_EQ(0, mkdir((dir + "/real").c_str(), 0700));
  createFile(dir + "/real/file", "old", 0644);
  ASSERT_EQ(0, symlink("real/file", (dir + "/relative").c_str()));
  ASSERT_EQ(0, symlink((dir + "/relative").c_str(), (dir + "/chain").c_str()));
  ASSERT_EQ(0, symlink("real/absent", (dir + "/dangling").c_str()));
  ASSERT_EQ(0, symlink("loop", (dir + "/loop").c_str()));

  ASSERT_TRUE(pm::atomicWriteFile(dir + "/chain", "through two links").ok);
  EXPECT_TRUE(isLink(dir + "/chain"));
  EXPECT_TRUE(isLink(dir + "/relative"));
  EXPECT_EQ("through two links", pm::test::readFile(dir + "/real/file"));

  ASSERT_TRUE(pm::atomicWriteFile(dir + "/dangling", "made").ok);
  EXPECT_TRUE(isLink(dir + "/dangling"));
  EXPECT_EQ("made", pm::test::readFile(dir + "/real/absent"));

  auto looped = pm::atomicWriteFile(dir + "/loop", "x");
  EXPECT_FALSE(looped.ok);
  EXPECT_EQ(AtomicWriteFailure::InvalidPath, looped.failure);
  EXPECT_TRUE(isLink(dir + "/loop"));
  EXPECT_EQ((std::vector<std::string>{"absent", "file"}), listFolder(dir + "/real"));
}

TEST(AtomicWrite, RefusesTargetsItMustNotReplace) {
  const std::string dir = pm::test::makeTempDir();
  createFile(dir + "/readonly", "keep me", 0444);
  createFile(dir + "/group-writable-only", "keep me too", 0464);
  ASSERT_EQ(0, mkdir((dir + "/folder").c_str(), 0700));
  const struct {
    std::string path;
    AtomicWriteFailure failure;
  } cases[] = {
      {dir + "/readonly", AtomicWriteFailure::ReadOnly},
      {dir + "/group-writable-only", AtomicWriteFailure::ReadOnly},
      {dir + "/folder", AtomicWriteFailure::InvalidPath},
      {dir + "/", AtomicWriteFailure::InvalidPath},
      {dir + "/missing-folder/file", AtomicWriteFailure::CreateTemp},
  };
  for (const auto& c : cases) {
    auto r = pm::atomicWriteFile(c.path, "new");
    EXPECT_FALSE(r.ok) << c.path;
    EXPECT_EQ(c.failure, r.failure) << c.path << ": " << r.error;
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ("keep me", pm::test::readFile(dir + "/readonly"));
  EXPECT_EQ("keep me too", pm::test::readFile(dir + "/group-writable-only"));
  EXPECT_EQ((std::vector<std::string>{"folder", "group-writable-only", "readonly"}), listFolder(dir));
}

TEST(AtomicWrite, FailureAtAnyStepKeepsTheOldFileAndNoTemporary) {
  const struct {
    AtomicWriteStep step;
    int on;
    int err;
    AtomicWriteFailure failure;
  } cases[] = {
      {AtomicWriteStep::CreateTemp, 1, EACCES, AtomicWriteFailure::CreateTemp},
      {AtomicWriteStep::Write, 1, ENOSPC, AtomicWriteFailure::Write},
      {AtomicWriteStep::Write, 3, EIO, AtomicWriteFailure::Write}, // after two short writes landed
      {AtomicWriteStep::Sync, 1, EIO, AtomicWriteFailure::Sync},
      {AtomicWriteStep::Rename, 1, EXDEV, AtomicWriteFailure::Rename},
  };
  for (const auto& c : cases) {
    const std::string dir = pm::test::makeTempDir();
    const std::string path = dir + "/settings.json";
    createFile(path, "{\"old\":true}", 0600);
    pm::AtomicWriteResult r;
    {
      HookGuard hook(c.step, c.on, c.err, /*cap=*/4);
      r = pm::atomicWriteFile(path, "{\"new\":\"a longer text than four bytes\"}");
    }
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(c.failure, r.failure) << r.error;
    EXPECT_EQ(c.err, r.errorNumber) << r.error;
    EXPECT_NE(std::string::npos, r.error.find("settings.json")) << r.error;
    EXPECT_EQ("{\"old\":true}", pm::test::readFile(path));
    EXPECT_EQ((std::vector<std::string>{"settings.json"}), listFolder(dir)) << r.error;
  }
}

TEST(AtomicWrite, ShortWritesAreContinued) {
  const std::string dir = pm::test::makeTempDir();
  std::string bytes;
  for (int i = 0; i < 1000; ++i) bytes += char(i * 7);
  HookGuard hook(AtomicWriteStep::Write, 0, 0, /*cap=*/3);
  ASSERT_TRUE(pm::atomicWriteFile(dir + "/f", bytes).ok);
  EXPECT_EQ(bytes, pm::test::readFile(dir + "/f"));
}

TEST(AtomicWrite, RemovesStaleTemporariesButNotLiveOnes) {
  const std::string dir = pm::test::makeTempDir();
  createFile(dir + "/settings.json.plovermark-tmp.AAAAAA", "{\"trunc", 0600);
  createFile(dir + "/settings.json.plovermark-tmp.BBBBBB", "", 0600);
  createFile(dir + "/settings.json.plovermark-tmp.LIVE01", "being written", 0600);
  createFile(dir + "/other.json.plovermark-tmp.CCCCCC", "not ours", 0600);
  // A live writer holds the lock on its temporary.
  int live = open((dir + "/settings.json.plovermark-tmp.LIVE01").c_str(), O_RDONLY);
  ASSERT_GE(live, 0);
  ASSERT_EQ(0, flock(live, LOCK_EX));

  ASSERT_TRUE(pm::atomicWriteFile(dir + "/settings.json", "{}").ok);
  EXPECT_EQ((std::vector<std::string>{"other.json.plovermark-tmp.CCCCCC", "settings.json",
                                      "settings.json.plovermark-tmp.LIVE01"}),
            listFolder(dir));
  close(live);
  ASSERT_TRUE(pm::atomicWriteFile(dir + "/settings.json", "{\"a\":1}").ok);
  EXPECT_EQ((std::vector<std::string>{"other.json.plovermark-tmp.CCCCCC", "settings.json"}), listFolder(dir));
  EXPECT_EQ("{\"a\":1}", pm::test::readFile(dir + "/settings.json"));
}

TEST(AtomicWrite, CallersOwnTemporaryName) {
  const std::string dir = pm::test::makeTempDir();
  createFile(dir + "/.cache.bin.tmp-0011", "stale", 0600);
  pm::AtomicWriteOptions options;
  options.tempName = ".cache.bin.tmp-9f3a";
  options.staleTempPrefix = ".cache.bin.tmp-";
  ASSERT_TRUE(pm::atomicWriteFile(dir + "/cache.bin", "data", options).ok);
  EXPECT_EQ("data", pm::test::readFile(dir + "/cache.bin"));
  EXPECT_EQ((std::vector<std::string>{"cache.bin"}), listFolder(dir));

  // The name is created exclusively: an existing file of that name is never written into.
  createFile(dir + "/.cache.bin.tmp-9f3a", "someone else's", 0600);
  options.staleTempPrefix = {};
  auto r = pm::atomicWriteFile(dir + "/cache.bin", "other", options);
  EXPECT_EQ(AtomicWriteFailure::CreateTemp, r.failure);
  EXPECT_EQ("someone else's", pm::test::readFile(dir + "/.cache.bin.tmp-9f3a"));
  EXPECT_EQ("data", pm::test::readFile(dir + "/cache.bin"));
}
