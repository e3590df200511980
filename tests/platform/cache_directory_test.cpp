// SPDX-License-Identifier: GPL-3.0-or-later
// The cache root's tag and the replacement of cache files, with retries driven by injected
// rename failures and a fake sleep.
#include "platform/cache_directory.h"
#include "tests/support/test_support.h"

#include "foundation/atomic_write.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <filesystem>
#include <mutex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Compared as a prefix of the tag, so the text after this line can change without breaking the
// test.
constexpr const char* kCacheTagSignatureLine = "Signature: 8a477f597d28d172789f06886806bc55";

// Fault injection shared with the hooks below (plain functions, as the hooks are).
std::atomic<int> gCacheRenameFailures{0};
std::atomic<int> gCacheRenameErrno{0};
// Unlike the rename failures this is not counted down: while it is nonzero, every creation of a
// temporary file fails.
std::atomic<int> gCacheCreateTempErrno{0};
std::mutex gCacheSleepsMutex;
std::vector<int> gCacheSleeps;

// Zero lets a step go ahead, and another value makes it fail with that errno. Each failed rename
// uses up one count, so with 3 set the fourth attempt goes through.
int cacheRenameFaultHook(pm::AtomicWriteStep step, size_t*) {
  if (step == pm::AtomicWriteStep::CreateTemp) return gCacheCreateTempErrno.load();
  if (step == pm::AtomicWriteStep::Rename && gCacheRenameFailures.load() > 0) {
    --gCacheRenameFailures;
    return gCacheRenameErrno.load();
  }
  return 0;
}

// Notes the wait instead of waiting, so the tests can compare the exact delays and lose no time.
void cacheFakeSleep(int milliseconds) {
  std::lock_guard lock(gCacheSleepsMutex);
  gCacheSleeps.push_back(milliseconds);
}

// The hooks are global to the process, so TearDown takes them out again. It leaves the counters
// alone; a test that arms a failure therefore sets the trigger back to 0 at its end.
class CacheDirectory : public ::testing::Test {
protected:
  void SetUp() override {
    pm::setAtomicWriteFaultHook(cacheRenameFaultHook);
    pm::platform::setCacheRetrySleepForTesting(cacheFakeSleep);
  }
  void TearDown() override {
    pm::setAtomicWriteFaultHook(nullptr);
    pm::platform::setCacheRetrySleepForTesting(nullptr);
  }
};

TEST_F(CacheDirectory, PrepareWritesTheTagOnce) {
  const std::string root = pm::test::makeTempDir("cache");
  std::string error;
  ASSERT_TRUE(pm::platform::prepareCacheDirectory(root, &error)) << error;
  const std::string tag = pm::test::readFile(root + "/CACHEDIR.TAG");
  EXPECT_EQ(tag.rfind(kCacheTagSignatureLine, 0), 0u) << tag;
  // A second call must not write: with every write failing it still succeeds.
  gCacheCreateTempErrno = EIO;
  // Also shows that a trailing slash on the root still finds the same tag.
  EXPECT_TRUE(pm::platform::prepareCacheDirectory(root + "/", &error)) << error;
  EXPECT_EQ(pm::test::readFile(root + "/CACHEDIR.TAG"), tag);
  // A tag without the signature is no tag, and the failure to replace it is reported.
  ASSERT_TRUE(pm::test::writeFile(root + "/CACHEDIR.TAG", "Signature: something else\n"));
  EXPECT_FALSE(pm::platform::prepareCacheDirectory(root, &error));
  EXPECT_EQ(error,
            pm::platform::cacheErrorText("could not mark the cache directory as not content indexed", EIO));
  // Spelled out in full because the check above builds its expectation with cacheErrorText itself
  // and would not notice a change in the wording.
  EXPECT_EQ(error, "could not mark the cache directory as not content indexed (errno 5: Input/output error)");
  gCacheCreateTempErrno = 0;
  // The fault is gone, so the foreign tag is now replaced, and by the same text as the first time.
  // A null error pointer is allowed.
  EXPECT_TRUE(pm::platform::prepareCacheDirectory(root, nullptr));
  EXPECT_EQ(pm::test::readFile(root + "/CACHEDIR.TAG"), tag);
}

TEST_F(CacheDirectory, PrepareRefusesWhatIsNoFolder) {
  const std::string root = pm::test::makeTempDir("cache");
  ASSERT_TRUE(pm::test::writeFile(root + "/file", "x"));
  std::string error;
  EXPECT_FALSE(pm::platform::prepareCacheDirectory(root + "/missing", &error));
  // A missing root is reported, not created.
  EXPECT_EQ(error, "the cache directory does not answer (errno 2: No such file or directory)");
  EXPECT_FALSE(pm::platform::prepareCacheDirectory(root + "/file", &error));
  EXPECT_EQ(error, "the cache root is not a directory");
  // Here the call fails with a null error pointer, so the failure path must not write through it.
  EXPECT_FALSE(pm::platform::prepareCacheDirectory(root + "/file/below", nullptr));
}

TEST_F(CacheDirectory, ReplaceRetriesBusyMovesAndGivesUpOnOthersAtOnce) {
  struct Case {
    const char* name;
    int failures;
    int err;
    bool ok;
    std::vector<int> sleeps;
  };
  // Each wait is 10 ms longer than the last, up to 60, or 210 ms in all. Six failures already mean
  // giving up: a seventh attempt would have passed the hook and succeeded. Errors other than EBUSY
  // get no retry, so their wait lists are empty.
  const Case cases[] = {
      {"at once", 0, 0, true, {}},
      {"busy three times", 3, EBUSY, true, {10, 20, 30}},
      {"busy six times: the sixth wait, then give up", 6, EBUSY, false, {10, 20, 30, 40, 50, 60}},
      {"busy seven times", 7, EBUSY, false, {10, 20, 30, 40, 50, 60}},
      {"no such folder: at once", 1, ENOENT, false, {}},
      {"read-only file system: at once", 1, EROFS, false, {}},
  };
  for (const Case& c : cases) {
    const std::string dir = pm::test::makeTempDir("replace");
    const std::string temp = dir + "/thumb.jxl.tmp";
    const std::string target = dir + "/thumb.jxl";
    ASSERT_TRUE(pm::test::writeFile(temp, "new"));
    ASSERT_TRUE(pm::test::writeFile(target, "old"));
    // Assigned afresh for each case because a case can leave a count over: of the seven failures
    // just six are used up.
    gCacheRenameFailures = c.failures;
    gCacheRenameErrno = c.err;
    {
      // The lock must be released before replaceCacheFile runs, since the fake sleep takes the
      // same mutex on this thread.
      std::lock_guard lock(gCacheSleepsMutex);
      gCacheSleeps.clear();
    }
    std::string error;
    EXPECT_EQ(pm::platform::replaceCacheFile(temp, target, &error), c.ok) << c.name;
    {
      std::lock_guard lock(gCacheSleepsMutex);
      EXPECT_EQ(gCacheSleeps, c.sleeps) << c.name;
    }
    if (c.ok) {
      EXPECT_TRUE(error.empty()) << c.name;
      EXPECT_EQ(pm::test::readFile(target), "new") << c.name;
      // The temporary was moved, not copied.
      EXPECT_FALSE(fs::exists(temp)) << c.name;
    } else {
      EXPECT_EQ(error,
                pm::platform::cacheErrorText("could not move the temporary file over the cache file", c.err))
          << c.name;
      // A failed replacement loses nothing: the old cache file is still whole, and the caller
      // still has the temporary to deal with.
      EXPECT_EQ(pm::test::readFile(target), "old") << c.name;
      EXPECT_EQ(pm::test::readFile(temp), "new") << c.name << ": the temporary stays";
    }
  }
  gCacheRenameFailures = 0;
}

TEST_F(CacheDirectory, ReplaceReportsTheSystemsOwnFailure) {
  const std::string dir = pm::test::makeTempDir("replace");
  std::string error;
  EXPECT_FALSE(pm::platform::replaceCacheFile(dir + "/no-temp", dir + "/target", &error));
  EXPECT_EQ(error,
            "could not move the temporary file over the cache file (errno 2: No such file or directory)");
  std::lock_guard lock(gCacheSleepsMutex);
  // The list is not cleared here. It is empty because the table test clears it before each case
  // and its last case does not wait; a waiting case put at the end of that table would break this
  // check.
  EXPECT_TRUE(gCacheSleeps.empty());
}

} // namespace
