// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the sidecar lock across processes: two pmtool edits started together both land, a
// writer that cannot get the lock in time fails and leaves the sidecar as it was, and the lock
// files live in the runtime folder only while held.
#include "foundation/file_lock.h"
#include "foundation/log.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/sidecar_writer.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace sidecar_lock_test {

using namespace std::chrono_literals;

const std::string kJpeg("\xFF\xD8\xFF\xD9", 4);

std::string runtimeLockFolder() {
  return std::string(std::getenv("XDG_RUNTIME_DIR")) + "/plovermark/sidecar-locks";
}

// Starts pmtool with args, its output to outFile; returns the process id (-1 on failure).
pid_t startPmtool(const std::vector<std::string>& args, const std::string& outFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, STDOUT_FILENO, STDERR_FILENO);
  const std::string tool = pm::test::binPath("pmtool");
  std::vector<char*> argv = {const_cast<char*>(tool.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, tool.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return spawned == 0 ? pid : -1;
}

int exitStatusOf(pid_t pid) {
  int status = 0;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The folder's names other than the photo and its sidecar (temporaries, lock files).
std::vector<std::string> strayNames(const std::string& dir) {
  std::vector<std::string> stray;
  for (const std::string& name : pm::test::namesIn(dir))
    if (name != "x.jpg" && name != "x.xmp") stray.push_back(name);
  return stray;
}

TEST(SidecarLock, TwoPmtoolEditsStartedTogetherBothLand) {
  constexpr int kPairs = 50;
  for (int pair = 0; pair < kPairs; ++pair) {
    SCOPED_TRACE("pair " + std::to_string(pair));
    const std::string dir = pm::test::makeTempDir("pair");
    const std::string photo = dir + "/x.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
    // Alternate which edit starts first; after the first pair the sidecar exists, so both the
    // create and the patch paths race.
    std::vector<std::string> rating{"xmp", "set-rating", photo, "4"};
    std::vector<std::string> label{"xmp", "set-label", photo, "Blue"};
    if (pair % 2) std::swap(rating, label);
    if (pair >= kPairs / 2)
      ASSERT_TRUE(pm::test::writeFile(dir + "/x.xmp", pm::xmp::fillSidecarTemplate({"xmp:Rating=\"1\""})));
    const pid_t first = startPmtool(rating, dir + "/first.out");
    const pid_t second = startPmtool(label, dir + "/second.out");
    ASSERT_GT(first, 0);
    ASSERT_GT(second, 0);
    EXPECT_EQ(exitStatusOf(first), 0) << pm::test::readFile(dir + "/first.out");
    EXPECT_EQ(exitStatusOf(second), 0) << pm::test::readFile(dir + "/second.out");
    const std::string text = pm::test::readFile(dir + "/x.xmp");
    EXPECT_NE(text.find("xmp:Rating=\"4\""), std::string::npos) << text;
    EXPECT_NE(text.find("xmp:Label=\"Blue\""), std::string::npos) << text;
    for (const std::string& name : pm::test::namesIn(dir))
      EXPECT_TRUE(name == "x.jpg" || name == "x.xmp" || name == "first.out" || name == "second.out") << name;
  }
  EXPECT_EQ(pm::test::namesIn(runtimeLockFolder()), std::vector<std::string>{}); // removed after use
}

// pmtool's develop write reads the record only once it holds the lock: a rating written by
// another process while this one waited for the lock (played by this test, which holds it)
// survives the develop write that follows.
TEST(SidecarLock, ADevelopWriteKeepsARatingSetWhileItWaitedForTheLock) {
  const std::string dir = pm::test::makeTempDir();
  const std::string photo = dir + "/x.jpg";
  const std::string sidecar = dir + "/x.xmp";
  ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
  ASSERT_TRUE(pm::test::writeFile(sidecar, pm::xmp::fillSidecarTemplate({"xmp:Rating=\"2\""})));
  pm::ExclusiveFileLock held =
      pm::ExclusiveFileLock::acquire(pm::xmp::sidecarLockFilePath(sidecar), std::chrono::steady_clock::now());
  ASSERT_TRUE(held);
  const size_t logBefore = pm::test::readFile(pm::log::filePath()).size();
  const pid_t develop = startPmtool({"xmp", "set-develop", photo, "Exposure2012=1.5"}, dir + "/develop.out");
  ASSERT_GT(develop, 0);
  // The tool logs when its edit begins to wait for the lock; were it to read the record before
  // the lock, it would have read the old rating by then. (One that never waits ends instead.)
  const std::string waits = "[xmp] an edit of " + sidecar + " waits for another program's edit of it";
  int status = 0;
  bool ended = false;
  ASSERT_TRUE(pm::test::eventually([&] {
    ended = ended || waitpid(develop, &status, WNOHANG) == develop;
    return ended || pm::test::readFile(pm::log::filePath()).find(waits, logBefore) != std::string::npos;
  }));
  EXPECT_FALSE(ended) << "the tool did not wait for the lock";
  ASSERT_TRUE(pm::test::writeFile(sidecar, pm::xmp::fillSidecarTemplate({"xmp:Rating=\"4\""})));
  held.release();
  if (!ended) EXPECT_EQ(exitStatusOf(develop), 0) << pm::test::readFile(dir + "/develop.out");
  const std::string text = pm::test::readFile(sidecar);
  EXPECT_NE(text.find("xmp:Rating=\"4\""), std::string::npos) << text;
  EXPECT_NE(text.find("crs:Exposure2012=\"1.50\""), std::string::npos) << text;
}

// A whole record written with the record it was made from: what the writer left as it was takes
// the sidecar's newer value; what the writer changed wins.
TEST(SidecarLock, AWholeRecordWriteKeepsWhatAnotherProcessChangedSinceItsRead) {
  struct Case {
    const char* what;
    std::vector<std::string> otherProcess;          // the pmtool edit after the writer's read
    std::function<void(pm::xmp::XMPMetadata&)> own; // the writer's change
    std::vector<std::string> wanted, unwanted;      // property texts in the final sidecar
  };
  const Case cases[] = {
      {"rating by another, develop by the writer",
       {"set-rating", "", "4"},
       [](pm::xmp::XMPMetadata& r) { r.cameraRaw->exposure2012 = -1.0; },
       {"xmp:Rating=\"4\"", "crs:Exposure2012=\"-1\"", "xmp:Label=\"Green\""},
       {"xmp:Rating=\"2\""}},
      {"label removed by another, rating by the writer",
       {"set-label", ""},
       [](pm::xmp::XMPMetadata& r) { r.basic->rating = 5; },
       {"xmp:Rating=\"5\"", "crs:Exposure2012=\"+0.50\""},
       {"xmp:Label="}},
      {"develop by another, label by the writer",
       {"set-develop", "", "Exposure2012=2"},
       [](pm::xmp::XMPMetadata& r) { r.basic->label = "Red"; },
       {"crs:Exposure2012=\"2\"", "xmp:Label=\"Red\"", "xmp:Rating=\"2\""},
       {"+0.50"}},
      {"both change the rating: the writer's wins",
       {"set-rating", "", "1"},
       [](pm::xmp::XMPMetadata& r) { r.basic->rating = 3; },
       {"xmp:Rating=\"3\""},
       {"xmp:Rating=\"1\""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const std::string dir = pm::test::makeTempDir();
    const std::string photo = dir + "/x.jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
    ASSERT_TRUE(pm::test::writeFile(dir + "/x.xmp",
                                    pm::xmp::fillSidecarTemplate({"xmp:Rating=\"2\"", "xmp:Label=\"Green\"",
                                                                  "crs:Exposure2012=\"+0.50\""})));
    const auto before = pm::xmp::sharedSidecarManager().metadataCopy(photo, std::nullopt);
    ASSERT_TRUE(before && before->basic && before->cameraRaw);
    std::vector<std::string> args{"xmp"};
    for (const std::string& a : c.otherProcess) args.push_back(a.empty() ? photo : a);
    std::string out;
    ASSERT_EQ(pm::test::run(
                  [&] {
                    std::vector<std::string> argv{pm::test::binPath("pmtool")};
                    argv.insert(argv.end(), args.begin(), args.end());
                    return argv;
                  }(),
                  &out),
              0)
        << out;
    pm::xmp::XMPMetadata record = *before;
    c.own(record);
    const pm::xmp::SidecarWriteResult result = pm::xmp::writeMetadata(record, photo, &*before);
    ASSERT_EQ(result.status, pm::xmp::kWriteOk) << result.message;
    const std::string text = pm::test::readFile(dir + "/x.xmp");
    for (const std::string& w : c.wanted) EXPECT_NE(text.find(w), std::string::npos) << w << "\n" << text;
    for (const std::string& u : c.unwanted) EXPECT_EQ(text.find(u), std::string::npos) << u << "\n" << text;
  }
}

// Each edit, tried while another process (played by this test) holds the sidecar's lock.
struct BlockedEdit {
  const char* name;
  std::function<std::string(const std::string& photo)> run; // the message; empty on success
};

std::string messageOf(const pm::xmp::SidecarWriteResult& r) {
  return r.status == pm::xmp::kWriteOk ? std::string() : r.message;
}

const BlockedEdit kBlockedEdits[] = {
    {"rating",
     [](const std::string& p) {
       return messageOf(pm::xmp::writeSidecarRating(pm::xmp::sharedSidecarManager(), 5, p));
     }},
    {"label",
     [](const std::string& p) {
       return messageOf(pm::xmp::writeSidecarLabel(pm::xmp::sharedSidecarManager(), "Red", p));
     }},
    {"orientation", [](const std::string& p) { return messageOf(pm::xmp::writeOrientation(6, p)); }},
    {"metadata",
     [](const std::string& p) {
       pm::xmp::XMPMetadata record;
       record.cameraRaw.emplace().exposure2012 = 1.5;
       return messageOf(pm::xmp::writeMetadata(record, p));
     }},
    {"text", [](const std::string& p) { return messageOf(pm::xmp::writeTextForPhoto("<x/>", p)); }},
    {"delete", [](const std::string& p) { return pm::xmp::deleteSidecars(p).error; }},
};

TEST(SidecarLock, AWriterThatCannotGetTheLockInTimeFailsAndChangesNothing) {
  pm::xmp::setSidecarLockWait(150ms);
  const std::string dir = pm::test::makeTempDir();
  const std::string photo = dir + "/x.jpg";
  const std::string sidecar = dir + "/x.xmp";
  ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
  const std::string before = pm::xmp::fillSidecarTemplate({"xmp:Rating=\"2\"", "xmp:Label=\"Green\""});
  ASSERT_TRUE(pm::test::writeFile(sidecar, before));
  const std::string lockFile = pm::xmp::sidecarLockFilePath(sidecar);
  ASSERT_EQ(lockFile.rfind(runtimeLockFolder() + "/", 0), 0u) << lockFile;
  {
    // An open file description of its own, as another process would have.
    const int other = open(lockFile.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(other, 0);
    ASSERT_EQ(flock(other, LOCK_EX), 0);
    for (const BlockedEdit& edit : kBlockedEdits) {
      SCOPED_TRACE(edit.name);
      const std::string message = edit.run(photo);
      const std::string wanted = std::string(edit.name) == "delete" ? "Could not delete x.xmp: "
                                                                    : "Could not write the sidecar x.xmp: ";
      EXPECT_EQ(message,
                wanted + "another edit of it did not finish within 0.15 s (nothing was changed; try again)");
      EXPECT_EQ(pm::test::readFile(sidecar), before);
      EXPECT_EQ(strayNames(dir), std::vector<std::string>{});
    }
    close(other);
  }
  // Once the holder has gone, the same edits go through.
  EXPECT_EQ(kBlockedEdits[0].run(photo), "");
  EXPECT_NE(pm::test::readFile(sidecar).find("xmp:Rating=\"5\""), std::string::npos);
  pm::xmp::setSidecarLockWait(0ms);
}

TEST(SidecarLock, PmtoolBlockedPastTheWaitSaysSoAndLeavesTheSidecar) {
  const std::string dir = pm::test::makeTempDir();
  const std::string photo = dir + "/x.jpg";
  const std::string sidecar = dir + "/x.xmp";
  ASSERT_TRUE(pm::test::writeFile(photo, kJpeg));
  const std::string before = pm::xmp::fillSidecarTemplate({"xmp:Rating=\"2\""});
  ASSERT_TRUE(pm::test::writeFile(sidecar, before));
  pm::ExclusiveFileLock held =
      pm::ExclusiveFileLock::acquire(pm::xmp::sidecarLockFilePath(sidecar), std::chrono::steady_clock::now());
  ASSERT_TRUE(held);
  std::string out;
  EXPECT_EQ(pm::test::run({pm::test::binPath("pmtool"), "xmp", "set-rating", photo, "4"}, &out), 1);
  EXPECT_EQ(out, "pmtool: Could not write the sidecar x.xmp: another edit of it did not finish within 5 s "
                 "(nothing was changed; try again)\n");
  EXPECT_EQ(pm::test::readFile(sidecar), before);
  EXPECT_EQ(strayNames(dir), std::vector<std::string>{});
}

TEST(SidecarLock, SpellingsOfOneSidecarShareOneLockFileNamedByItsDigest) {
  const std::string dir = pm::test::makeTempDir();
  ASSERT_EQ(mkdir((dir + "/photos").c_str(), 0700), 0);
  ASSERT_EQ(symlink((dir + "/photos").c_str(), (dir + "/link").c_str()), 0);
  const std::string lock = pm::xmp::sidecarLockFilePath(dir + "/photos/x.xmp");
  const std::string name = lock.substr(lock.find_last_of('/') + 1);
  EXPECT_EQ(name.size(), 64u + 5u) << name;
  EXPECT_EQ(name.substr(64), ".lock");
  EXPECT_EQ(name.find_first_not_of("0123456789abcdef"), 64u);
  EXPECT_EQ(pm::xmp::sidecarLockFilePath(dir + "/photos/./x.xmp"), lock);
  EXPECT_EQ(pm::xmp::sidecarLockFilePath(dir + "/link/x.xmp"), lock);
  EXPECT_EQ(pm::xmp::sidecarLockFilePath(dir + "/photos/../photos/x.xmp"), lock);
  EXPECT_NE(pm::xmp::sidecarLockFilePath(dir + "/photos/y.xmp"), lock);
  const std::string here = std::string(getenv("PWD") ? getenv("PWD") : "");
  ASSERT_EQ(chdir(dir.c_str()), 0);
  EXPECT_EQ(pm::xmp::sidecarLockFilePath("photos/x.xmp"), lock);
  if (!here.empty()) EXPECT_EQ(chdir(here.c_str()), 0);

  // Held in one thread, the same thread may take it again at once; the file goes with the last hold.
  {
    pm::xmp::SidecarPathLock outer(dir + "/photos/x.xmp");
    ASSERT_TRUE(outer);
    {
      pm::xmp::SidecarPathLock inner(dir + "/link/x.xmp");
      EXPECT_TRUE(inner);
    }
    struct stat st {};
    EXPECT_EQ(lstat(lock.c_str(), &st), 0);
  }
  struct stat st {};
  EXPECT_NE(lstat(lock.c_str(), &st), 0);
  EXPECT_EQ(pm::test::namesIn(dir + "/photos"), std::vector<std::string>{});
}

// Many holders that each open the file themselves (as processes do), each adding one to a count
// kept in a file: a lost update means two held the lock at once, which the removal of the lock
// file by each holder must never allow.
TEST(ExclusiveFileLock, HoldersThatRemoveTheFileStillExcludeEachOther) {
  const std::string dir = pm::test::makeTempDir();
  const std::string lockPath = dir + "/count.lock";
  const std::string countPath = dir + "/count";
  ASSERT_TRUE(pm::test::writeFile(countPath, "0"));
  constexpr int kThreads = 6, kRounds = 150;
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < kRounds; ++i) {
        pm::ExclusiveFileLock lock =
            pm::ExclusiveFileLock::acquire(lockPath, std::chrono::steady_clock::now() + 60s);
        if (!lock) {
          ++failures;
          continue;
        }
        const int fd = open(countPath.c_str(), O_RDWR);
        char text[16] = {};
        const ssize_t n = pread(fd, text, sizeof text - 1, 0);
        const std::string next = std::to_string(std::atoi(text) + 1);
        if (n < 1 || ftruncate(fd, 0) != 0 || pwrite(fd, next.data(), next.size(), 0) != ssize_t(next.size()))
          ++failures;
        close(fd);
      }
    });
  }
  for (auto& t : threads) t.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(pm::test::readFile(countPath), std::to_string(kThreads * kRounds));
  struct stat st {};
  EXPECT_NE(lstat(lockPath.c_str(), &st), 0); // no lock file left behind
}

TEST(ExclusiveFileLock, TimesOutWhileHeldAndIsFreeOnceTheHolderHasGone) {
  const std::string dir = pm::test::makeTempDir();
  const std::string path = dir + "/a.lock";
  pm::ExclusiveFileLock first = pm::ExclusiveFileLock::acquire(path, std::chrono::steady_clock::now());
  ASSERT_TRUE(first);
  pm::ExclusiveFileLock second =
      pm::ExclusiveFileLock::acquire(path, std::chrono::steady_clock::now() + 50ms);
  EXPECT_FALSE(second);
  EXPECT_EQ(second.failure(), pm::FileLockFailure::TimedOut);
  first.release();
  pm::ExclusiveFileLock third = pm::ExclusiveFileLock::acquire(path, std::chrono::steady_clock::now());
  EXPECT_TRUE(third);

  // A killed holder's lock dies with it.
  third.release();
  const std::string script = "exec 9>" + path + " && flock 9 && kill -9 $$";
  if (pm::test::haveProgram("flock")) {
    pm::test::run({"sh", "-c", script});
    pm::ExclusiveFileLock after = pm::ExclusiveFileLock::acquire(path, std::chrono::steady_clock::now());
    EXPECT_TRUE(after);
  }

  // A link under the lock's name is not followed.
  const std::string link = dir + "/b.lock";
  ASSERT_EQ(symlink((dir + "/elsewhere").c_str(), link.c_str()), 0);
  pm::ExclusiveFileLock linked = pm::ExclusiveFileLock::acquire(link, std::chrono::steady_clock::now());
  EXPECT_FALSE(linked);
  EXPECT_EQ(linked.failure(), pm::FileLockFailure::Open);
  struct stat st {};
  EXPECT_NE(lstat((dir + "/elsewhere").c_str(), &st), 0);
}

} // namespace sidecar_lock_test
