// SPDX-License-Identifier: GPL-3.0-or-later
// The export's file services: free names, creation, whole-file reads and writes, partial-file
// removal, folder write access, work threads and the run counter.
#include "export/export_files.h"

#include "foundation/atomic_write.h"
#include "foundation/dispatch.h"
#include "tests/export/export_test_support.h"

#include <thread>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

#include <atomic>
#include <future>
#include <memory>
#include <stdexcept>

#include <pthread.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace pm::exportsvc;
using pm::test::namesIn;
using pm::test::readFile;
using pm::test::writeFile;

// Runs the export's file helpers against a fresh temporary folder and makes system calls appear to
// fail through two fault hooks. The hooks answer with the errno values held in the atomics below:
// a test sets one, calls a helper, then compares the error text and the names left in the folder.
// The fixture installs both hooks before a test and afterwards removes them and zeroes these
// values, so a forced failure does not reach the next test. Work threads, the run counter and the
// error texts need no folder, and the tests outside the fixture run without hooks.
std::atomic<int> gCreateErrno{0};
std::atomic<int> gCreateCalls{0};
std::atomic<int> gRemoveErrno{0};
std::atomic<int> gAccessErrno{0};
std::atomic<int> gSyncErrno{0};

// Answers with the errno a step should fail with, where 0 lets the real step go ahead. Claim is
// never failed here; claimFault takes over that step for the test that needs it.
int fileFault(ExportFileStep step, const std::string&) {
  switch (step) {
  case ExportFileStep::Create:
    ++gCreateCalls;
    return gCreateErrno.load();
  case ExportFileStep::Remove:
    return gRemoveErrno.load();
  case ExportFileStep::FolderAccess:
    return gAccessErrno.load();
  case ExportFileStep::Claim:
    return 0;
  case ExportFileStep::Sync:
    return gSyncErrno.load();
  }
  return 0;
}

std::atomic<int> gWriteErrno{0};
// Fails the Write step alone, so an atomic write gets as far as its data and then has to clean up
// after itself.
int writeFault(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::Write ? gWriteErrno.load() : 0;
}

// The hooks and errno values are globals that outlive the fixture object, so TearDown must undo
// whatever a test has set, also when an ASSERT left the test early.
class ExportFilesTest : public ::testing::Test {
protected:
  void SetUp() override {
    dir = pm::test::makeTempDir("export");
    setExportFileFaultHook(fileFault);
    pm::setAtomicWriteFaultHook(writeFault);
  }
  void TearDown() override {
    setExportFileFaultHook(nullptr);
    pm::setAtomicWriteFaultHook(nullptr);
    // Assigning to an atomic returns the plain int and not the atomic, which lets the 0 pass
    // through the chain from right to left.
    gCreateErrno = gCreateCalls = gRemoveErrno = gAccessErrno = gWriteErrno = gSyncErrno = 0;
  }
  std::string at(const std::string& name) const { return dir + "/" + name; }
  std::string dir;
};

// The part file's writer: the picture's bytes, or a failure with a reason.
std::function<bool(const std::string&, std::string*)> writing(const std::string& bytes) {
  // The bytes are captured by value: the parameter is a reference, and the returned function may
  // be called after the argument has gone.
  return
      [bytes](const std::string& part, std::string* reason) { return writeWholeFile(part, bytes, reason); };
}

TEST_F(ExportFilesTest, FreeNamesSkipTheSourceAndTakenNamesAndHoldOnlyWholePictures) {
  ASSERT_TRUE(writeFile(at("IMG_0001.jpg"), "source"));
  std::string error;
  auto first =
      writeUnderFreeName(dir, "IMG_0001", "jpg", " ", at("IMG_0001.jpg"), false, writing("one"), &error);
  ASSERT_TRUE(first) << error;
  // The source already holds "IMG_0001.jpg", so numbering starts at 2: stem, separator " ",
  // number, extension. The next call finds 2 taken as well and gets 3.
  EXPECT_EQ(*first, at("IMG_0001 2.jpg"));
  EXPECT_EQ(readFile(*first), "one");
  auto second =
      writeUnderFreeName(dir, "IMG_0001", "jpg", " ", at("IMG_0001.jpg"), false, writing("two"), &error);
  ASSERT_TRUE(second) << error;
  EXPECT_EQ(*second, at("IMG_0001 3.jpg"));
  // Into another format the source's own stem is free; quick export numbers with "-".
  auto png = writeUnderFreeName(dir, "IMG_0001", "png", "-", at("IMG_0001.jpg"), false, writing("p"), &error);
  ASSERT_TRUE(png) << error;
  EXPECT_EQ(*png, at("IMG_0001.png"));
  auto png2 =
      writeUnderFreeName(dir, "IMG_0001", "png", "-", at("IMG_0001.jpg"), false, writing("q"), &error);
  ASSERT_TRUE(png2) << error;
  EXPECT_EQ(*png2, at("IMG_0001-2.png"));
  EXPECT_EQ(readFile(at("IMG_0001.jpg")), "source");
  // Nothing but the pictures: no part file stays behind.
  EXPECT_EQ(namesIn(dir).size(), size_t(5));
}

std::atomic<int> gClaimErrno{0};
std::atomic<int> gClaimCalls{0};
// Counts the claims and fails them with gClaimErrno; other steps go on to fileFault, so the create
// and sync values keep working while this hook is installed.
int claimFault(ExportFileStep step, const std::string& path) {
  if (step == ExportFileStep::Claim) {
    ++gClaimCalls;
    return gClaimErrno.load();
  }
  return fileFault(step, path);
}

TEST_F(ExportFilesTest, AFailureAtAnyStepLeavesNothingUnderAFinalName) {
  // Replaces the hook set by SetUp; TearDown clears whichever one is installed.
  setExportFileFaultHook(claimFault);
  // A row fails one step and leaves the others at 0. The claims column shows how far the call got:
  // 0 when the part file itself failed, 1 when a claim failed for a reason another name would not
  // cure, and 99999 when EEXIST made it go on to the next name.
  const struct {
    const char* name;
    int createErrno, writeErrno, syncErrno, claimErrno;
    const char* error;
    int claims; // names tried
  } cases[] = {
      {"part file refused", EACCES, 0, 0, 0,
       "the destination file could not be created (error 13: Permission denied)", 0},
      {"picture not written", 0, ENOSPC, 0, 0,
       "the destination file could not be written (error 28: No space left on device)", 0},
      // The disk refused the bytes: no name is tried, as none may point at bytes a power cut loses.
      {"picture not synced", 0, 0, EIO, 0,
       "the converted file could not be written to the disk (error 5: Input/output error)", 0},
      // Every name taken by another writer between the look and the claim: all 99999 tried.
      {"no free name", 0, 0, 0, EEXIST, "no free file name was found in the destination folder", 99999},
      {"name refused", 0, 0, 0, EIO,
       "the converted file could not be given its name (error 5: Input/output error)", 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The four values are set anew for each row, otherwise the failure of the row before would
    // strike first.
    gCreateErrno = c.createErrno;
    gWriteErrno = c.writeErrno;
    gSyncErrno = c.syncErrno;
    gClaimErrno = c.claimErrno;
    gClaimCalls = 0;
    std::string error;
    EXPECT_FALSE(writeUnderFreeName(dir, "a", "jpg", " ", at("a.png"), false, writing("bytes"), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(gClaimCalls.load(), c.claims);
    // The part file must be gone too, not only the final name. The message is built only on
    // failure, so front() is not called on an empty list.
    EXPECT_TRUE(namesIn(dir).empty()) << namesIn(dir).front();
  }
  // TearDown does not reset this value, so the test does it itself.
  gClaimErrno = 0;
}

TEST_F(ExportFilesTest, PartFilesOfEndedProcessesAreRemovedByTheNextExport) {
  // A process that has ended, for the id a killed export's part file would carry.
  const pid_t child = fork();
  // The child leaves through _exit, which skips exit handlers and does not flush the output
  // buffers copied from the test process.
  if (child == 0) _exit(0);
  ASSERT_GT(child, 0);
  int status = 0;
  // An ended child keeps its process id until it is waited for, so its id counts as free only
  // after this call.
  ASSERT_EQ(waitpid(child, &status, 0), child);
  const std::string dead = std::to_string(child);
  const std::string mine = std::to_string(getpid());
  // Both leftovers carry the ended id: the part file itself, and the temporary of an atomic write
  // to that part file.
  const std::vector<std::string> stale = {".IMG_7.plovermark-part-" + dead + "-0badcafe.jpg",
                                          ".IMG_7.plovermark-part-" + dead +
                                              "-0badcafe.jpg.plovermark-tmp.Ab12Cd"};
  // A name here misses one condition for removal: the process still lives, the last field is not
  // hexadecimal, or the leading dot is absent.
  const std::vector<std::string> kept = {".IMG_7.plovermark-part-" + mine + "-12345678.jpg", // being written
                                         ".IMG_7.plovermark-part-1-12345678.jpg", // init never ends
                                         ".IMG_7.plovermark-part-" + dead +
                                             "-nothex!!.jpg", // not a part file
                                         "IMG_7.plovermark-part-" + dead + "-0badcafe.jpg"}; // not hidden
  for (const auto& name : stale) ASSERT_TRUE(writeFile(at(name), "half"));
  for (const auto& name : kept) ASSERT_TRUE(writeFile(at(name), "half"));
  std::string error;
  // The stem differs from that of the leftovers, which shows that the clean-up looks at the whole
  // folder and not just at the names of the picture being exported.
  ASSERT_TRUE(writeUnderFreeName(dir, "IMG_8", "jpg", " ", at("IMG_8.png"), false, writing("x"), &error))
      << error;
  for (const auto& name : stale) EXPECT_NE(::access(at(name).c_str(), F_OK), 0) << name;
  for (const auto& name : kept) EXPECT_EQ(::access(at(name).c_str(), F_OK), 0) << name;
}

TEST_F(ExportFilesTest, CreateNewFileNeverOpensAnExistingName) {
  ASSERT_TRUE(writeFile(at("taken.jpg"), "keep"));
  // A link to nowhere looks missing to a check that follows links, yet its name is taken. Creating
  // through it would make a file at the link's target.
  ASSERT_EQ(symlink("nowhere", at("dangling.jpg").c_str()), 0);
  for (const char* name : {"taken.jpg", "dangling.jpg"}) {
    bool existed = false;
    std::string error;
    EXPECT_FALSE(createNewFile(at(name), false, &existed, &error)) << name;
    EXPECT_TRUE(existed) << name;
    // A taken name is an ordinary answer, told by existed alone; the error text is kept for real
    // failures.
    EXPECT_TRUE(error.empty()) << error;
  }
  EXPECT_EQ(readFile(at("taken.jpg")), "keep");
  // Starts as true so that the call has to clear it; the loop above starts from false for the
  // opposite reason.
  bool existed = true;
  EXPECT_TRUE(createNewFile(at(".hidden.quickexport-0000abcd.jpg"), true, &existed));
  EXPECT_FALSE(existed);
  std::string error;
  EXPECT_FALSE(createNewFile(at("missing/x.jpg"), false, &existed, &error));
  // With existed false and an error text, a caller can tell a folder that is missing from a name
  // that is taken, and does not go on trying names.
  EXPECT_FALSE(existed);
  EXPECT_EQ(error, "the destination file could not be created (error 2: No such file or directory)");
}

TEST_F(ExportFilesTest, WholeFileWritesReadsAndRemovals) {
  // Taken before the first call, so the comparison near the end sees the log lines of this test
  // only.
  const auto mark = pm::exportsvc::testing::logMark();
  ASSERT_TRUE(writeFile(at("zero.jpg"), "old"));
  std::string error;
  EXPECT_TRUE(writeWholeFile(at("zero.jpg"), "", &error)) << error;
  EXPECT_EQ(readFile(at("zero.jpg")), "");

  ASSERT_TRUE(writeFile(at("full.jpg"), ""));
  EXPECT_TRUE(writeWholeFile(at("full.jpg"), "picture", &error)) << error;
  EXPECT_EQ(readFile(at("full.jpg")), "picture");

  // The write expects a file that was created beforehand. Without one it fails at the open and
  // does not create the name.
  EXPECT_FALSE(writeWholeFile(at("gone.jpg"), "picture", &error));
  EXPECT_EQ(error, "the destination file could not be opened (error 2: No such file or directory)");
  EXPECT_FALSE(pathExists(at("gone.jpg")));

  ASSERT_TRUE(writeFile(at("reserved.jpg"), ""));
  gWriteErrno = ENOSPC;
  EXPECT_FALSE(writeWholeFile(at("reserved.jpg"), "picture", &error));
  gWriteErrno = 0;
  EXPECT_EQ(error, "the destination file could not be written (error 28: No space left on device)");
  EXPECT_TRUE(pathExists(at("reserved.jpg"))); // the reservation stays for the caller to remove
  // The failed write left the reserved file as empty as it was, with no part of the picture in it.
  EXPECT_EQ(readFile(at("reserved.jpg")), "");

  // Starts with old text to show that a failed read empties the output instead of leaving earlier
  // bytes there.
  std::string out = "stale";
  // The limit is inclusive: "picture" has 7 bytes, so a limit of 6 refuses the file and 7 reads
  // it.
  EXPECT_FALSE(readWholeFile(at("full.jpg"), out, 6));
  EXPECT_TRUE(out.empty());
  EXPECT_TRUE(readWholeFile(at("full.jpg"), out, 7));
  EXPECT_EQ(out, "picture");
  EXPECT_FALSE(readWholeFile(at("missing.jpg"), out, 100));
  EXPECT_TRUE(out.empty());

  // A partial file goes even when it became read-only; a folder and a missing path stay silent.
  ASSERT_EQ(chmod(at("full.jpg").c_str(), 0444), 0);
  removePartialFile(at("full.jpg"));
  EXPECT_FALSE(pathExists(at("full.jpg")));
  ASSERT_EQ(mkdir(at("folder.jpg").c_str(), 0755), 0);
  removePartialFile(at("folder.jpg"));
  removePartialFile(at("missing.jpg"));
  EXPECT_TRUE(isDirectory(at("folder.jpg")));
  // A real failure to remove leaves the file and writes one log line. The exact list compared
  // below also proves that the folder and the missing path logged nothing.
  gRemoveErrno = EBUSY;
  removePartialFile(at("zero.jpg"));
  EXPECT_TRUE(pathExists(at("zero.jpg")));
  EXPECT_EQ(pm::exportsvc::testing::linesSince(mark),
            std::vector<std::string>{"export: the partial file could not be removed: " + at("zero.jpg") +
                                     " (error 16: Device or resource busy)"});
  // No temporary of a failed write is left behind.
  EXPECT_EQ(namesIn(dir), (std::vector<std::string>{"folder.jpg", "reserved.jpg", "zero.jpg"}));
}

TEST_F(ExportFilesTest, FolderWriteAccess) {
  ASSERT_TRUE(writeFile(at("file"), "x"));
  ASSERT_EQ(mkdir(at("open").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(at("readonly").c_str(), 0555), 0);
  ASSERT_EQ(mkdir(at("refused").c_str(), 0755), 0);
  // The refuse column separates two causes: "readonly" is refused by its mode bits, "refused" has
  // open mode bits and is turned down by the hook.
  const struct {
    const char* name;
    bool refuse;
    bool writable;
  } cases[] = {
      {"open", false, true},      {"file", false, false},   {"missing", false, false},
      {"readonly", false, false}, {"refused", true, false},
  };
  for (const auto& c : cases) {
    gAccessErrno = c.refuse ? EACCES : 0;
    EXPECT_EQ(canWriteFolder(at(c.name)), c.writable) << c.name;
  }
  // Asking must change nothing: the missing folder is not created and the plain file stays a file.
  EXPECT_FALSE(pathExists(at("missing")));
  EXPECT_TRUE(pathExists(at("file")));
  EXPECT_FALSE(isDirectory(at("file")));
}

TEST_F(ExportFilesTest, WorkThreadsHaveTheirStackAndPriorityAndAFailedStartDropsTheWork) {
  // The tests may run under nice: a low-priority thread goes down to 5, never up.
  errno = 0;
  // Linux keeps the nice value per thread, and 0 names the calling thread, so this is the value a
  // new thread inherits.
  const int own = getpriority(PRIO_PROCESS, 0);
  for (bool low : {false, true}) {
    SCOPED_TRACE(low ? "low priority" : "normal priority");
    // The starting values cannot pass the checks below: no stack is 0 bytes, and -100 lies outside
    // the nice range of -20 to 19.
    struct Seen {
      size_t stack = 0;
      int nice = -100;
    };
    std::promise<Seen> seen;
    auto future = seen.get_future();
    ASSERT_TRUE(startWorkThread(
        [&seen] {
          Seen s;
          pthread_attr_t attributes;
          // Reads the attributes of the running thread. The call initialises the structure, so it
          // is destroyed only when the call succeeded.
          if (pthread_getattr_np(pthread_self(), &attributes) == 0) {
            pthread_attr_getstacksize(&attributes, &s.stack);
            pthread_attr_destroy(&attributes);
          }
          errno = 0;
          // The kernel's thread id is needed here, since the process id would give the priority of
          // the main thread.
          s.nice = getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
          seen.set_value(s);
        },
        low));
    const Seen s = pm::test::withinTime("the work thread", [&future] { return future.get(); });
    EXPECT_GE(s.stack, size_t(16777216));
    // With an own value of 0 the low thread runs at 5; with 10 it stays at 10, because max keeps
    // the weaker priority.
    EXPECT_EQ(s.nice, low ? std::max(5, own) : own);
  }
  EXPECT_EQ(getpriority(PRIO_PROCESS, 0), own); // the caller's own priority is untouched

  vxdispatch::failNextThreadStarts(1);
  // The closure holds a copy of this pointer, so a count back at 1 proves that the closure and its
  // copies were destroyed after the failed start.
  auto token = std::make_shared<int>(0);
  bool ran = false;
  EXPECT_FALSE(startWorkThread([token, &ran] { ran = true; }, false));
  EXPECT_EQ(token.use_count(), 1); // the work is gone
  EXPECT_FALSE(ran);
}

// pmtool exits as soon as its export is done: each work thread must have ended by then, its
// per-thread cleanup included, or that cleanup runs beside the process's exit handlers.
TEST(ExportRuns, WaitingForWorkThreadsWaitsForTheirPerThreadCleanup) {
  // Static, because the member functions of a local struct cannot use the automatic variables of
  // the enclosing function.
  static std::atomic<int> cleaned{0};
  struct Cleanup {
    ~Cleanup() {
      // The yields stretch the destructor, so a wait that ended with the work function and not
      // with the thread would probably read less than 4.
      for (int i = 0; i < 10000; ++i) std::this_thread::yield();
      cleaned.fetch_add(1);
    }
  };
  for (int i = 0; i < 4; ++i)
    ASSERT_TRUE(startWorkThread(
        [] {
          // Built when the thread first passes here and destroyed as the thread exits, after the
          // work function has returned.
          thread_local Cleanup cleanup;
          (void)cleanup;
        },
        false));
  waitForWorkThreads();
  EXPECT_EQ(cleaned.load(), 4);
}

TEST(ExportRuns, TheCounterIsRestoredWhenARunThrows) {
  EXPECT_EQ(exportsRunning().load(), 0);
  try {
    ExportRunScope run;
    ExportRunScope second;
    EXPECT_EQ(exportsRunning().load(), 2);
    // Unwinding destroys both scopes before the handler is entered, so the counter falls from 2 to
    // 0.
    throw std::runtime_error("a step failed");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(exportsRunning().load(), 0);
}

TEST(ExportErrors, SystemErrorTexts) {
  EXPECT_EQ(systemErrorText("the destination file could not be written", ENOSPC),
            "the destination file could not be written (error 28: No space left on device)");
  // Code 0 gets no special treatment: the system's text for it is appended like that of an error.
  EXPECT_EQ(systemErrorText("x", 0), "x (error 0: Success)");
}

} // namespace
