// SPDX-License-Identifier: GPL-3.0-or-later
// The helper pool with the test helper: answers, reuse of a helper, one that crashes, overruns
// its time or is killed mid-request replaced by a new one for the next request, shared memory
// that comes back mapped (and memory that is not sealed refused), the caller's growable memfd a
// helper writes into, a helper that cannot start, many callers on few helpers.
#include "foundation/helper_process/helper_pool.h"
#include "foundation/helper_process/shared_memory.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <future>
#include <thread>
#include <vector>

namespace helper_pool_test {

using namespace std::chrono_literals;
using pm::helper::HelperMessage;
using pm::helper::HelperOutcome;
using pm::helper::HelperPool;

enum Kind : uint32_t { kEcho = 1, kCrash = 2, kHang = 3, kShared = 4, kAllocate = 5, kPid = 6 };

pm::helper::HelperPoolOptions options(unsigned helpers = 2) {
  pm::helper::HelperPoolOptions o;
  o.executable = pm::test::binPath("pm_test_helper");
  o.maxHelpers = helpers;
  o.timeLimit = 20s;
  return o;
}

HelperMessage request(uint32_t kind, uint64_t n = 0) {
  HelperMessage m;
  m.kind = kind;
  m.bytes.resize(sizeof n);
  std::memcpy(m.bytes.data(), &n, sizeof n);
  return m;
}

// The pid of the helper that answers, or -1.
pid_t helperPid(HelperPool& pool) {
  HelperMessage reply;
  if (pool.call(request(kPid), reply) != HelperOutcome::answered || reply.bytes.size() != sizeof(pid_t))
    return -1;
  pid_t pid;
  std::memcpy(&pid, reply.bytes.data(), sizeof pid);
  return pid;
}

bool processGone(pid_t pid) {
  return kill(pid, 0) != 0 && errno == ESRCH;
}

// Whether the process has ended: reaped, or a zombie its parent has not waited for yet.
bool processEnded(pid_t pid) {
  const std::string stat = pm::test::readFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  return stat.empty() || (close != std::string::npos && stat.compare(close, 3, ") Z") == 0);
}

TEST(HelperPool, AHelperAnswersAndServesTheNextRequestToo) {
  HelperPool pool(options());
  HelperMessage reply;
  HelperMessage echo = request(kEcho, 0x1122334455667788ull);
  ASSERT_EQ(pool.call(echo, reply), HelperOutcome::answered);
  EXPECT_EQ(reply.kind, uint32_t(kEcho));
  EXPECT_EQ(reply.bytes, echo.bytes);
  const pid_t first = helperPid(pool);
  EXPECT_GT(first, 0);
  EXPECT_EQ(helperPid(pool), first) << "an idle helper is used again";
  EXPECT_EQ(pool.startedForTesting(), 1u);
}

// A helper that ends inside a request answers it as failed, and is replaced by a new one that
// answers the next request.
TEST(HelperPool, AHelperThatCrashesOverrunsOrIsKilledIsReplaced) {
  struct Case {
    const char* what;
    uint32_t kind;
    HelperOutcome outcome;
  };
  for (const Case& c :
       {Case{"crash", kCrash, HelperOutcome::died}, Case{"hang", kHang, HelperOutcome::timedOut},
        Case{"killed", kEcho, HelperOutcome::died}}) {
    SCOPED_TRACE(c.what);
    HelperPool pool(options(1));
    const pid_t before = helperPid(pool);
    ASSERT_GT(before, 0);
    if (c.kind == kHang) pool.setTimeLimitForTesting(300ms);
    std::future<HelperOutcome> call;
    if (std::string(c.what) == "killed") {
      // Killed while it works on the request (it pauses before answering).
      pool.pauseRequestsForTesting(10s);
      call = std::async(std::launch::async, [&pool] {
        HelperMessage reply;
        return pool.call(request(kEcho), reply);
      });
      ASSERT_TRUE(pm::test::eventually([&pool] { return !pool.busyHelpersForTesting().empty(); }, 5ms));
      ASSERT_EQ(pool.busyHelpersForTesting(), std::vector<int>{before});
      kill(before, SIGKILL);
    } else {
      call = std::async(std::launch::async, [&pool, &c] {
        HelperMessage reply;
        return pool.call(request(c.kind), reply);
      });
    }
    EXPECT_EQ(call.get(), c.outcome);
    EXPECT_TRUE(processGone(before)) << "the helper was ended and reaped";
    pool.setTimeLimitForTesting(0ms);
    pool.pauseRequestsForTesting(0ms);
    const pid_t after = helperPid(pool);
    EXPECT_GT(after, 0);
    EXPECT_NE(after, before);
    EXPECT_EQ(pool.startedForTesting(), 2u);
  }
}

TEST(HelperPool, AnIdleHelperThatEndedIsReplacedBeforeItIsAsked) {
  HelperPool pool(options(1));
  const pid_t first = helperPid(pool);
  ASSERT_GT(first, 0);
  kill(first, SIGKILL);
  ASSERT_TRUE(pm::test::eventually([&] { return processEnded(first); }));
  HelperMessage reply;
  EXPECT_EQ(pool.call(request(kEcho, 7), reply), HelperOutcome::answered) << "no request is lost to it";
  EXPECT_EQ(pool.startedForTesting(), 2u);
}

TEST(HelperPool, SharedMemoryComesBackMappedAndOnlySealedMemfdsAreMapped) {
  HelperPool pool(options());
  constexpr uint64_t kBytes = 3 * 4096 + 17;
  HelperMessage reply;
  ASSERT_EQ(pool.call(request(kShared, kBytes), reply), HelperOutcome::answered);
  ASSERT_TRUE(reply.fd.valid());
  uint8_t* data = pm::helper::mapSharedMemory(reply.fd.get(), kBytes);
  ASSERT_NE(data, nullptr);
  for (uint64_t i = 0; i < kBytes; ++i) ASSERT_EQ(data[i], uint8_t(i % 251)) << i;
  EXPECT_EQ(pm::helper::mapSharedMemory(reply.fd.get(), kBytes + 4096), nullptr) << "larger than the memfd";
  pm::helper::releaseMapping(data, kBytes);

  // A memfd whose size may still change, or any other file, is not mapped.
  pm::helper::UniqueFd unsealed(memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_EQ(ftruncate(unsealed.get(), 4096), 0);
  EXPECT_EQ(pm::helper::mapSharedMemory(unsealed.get(), 4096), nullptr);
  pm::helper::SharedMemory own = pm::helper::SharedMemory::create(8192, "own");
  ASSERT_NE(own.data(), nullptr);
  EXPECT_TRUE(own.shrink(5000));
  EXPECT_EQ(own.size(), 5000u);
  pm::helper::UniqueFd shared = own.share();
  EXPECT_NE(pm::helper::mapSharedMemory(shared.get(), 5000), nullptr);
  EXPECT_FALSE(own.shrink(100)) << "sealed once shared";
}

// The caller's growable memfd, which a helper maps and writes a picture into: it only grows,
// what was written stays through a growth and another mapping sees it; a memfd that may still
// shrink is adopted by no one.
TEST(HelperPool, AGrowableMemfdIsAdoptedGrownNeverShrunk) {
  pm::helper::UniqueFd memory = pm::helper::createGrowableMemory("raster");
  ASSERT_TRUE(memory.valid());
  EXPECT_EQ(pm::helper::sealedMemorySize(memory.get()), 0);
  EXPECT_EQ(ftruncate(memory.get(), 4096), 0) << "it grows";
  EXPECT_NE(ftruncate(memory.get(), 100), 0) << "sealed against shrinking";
  {
    pm::helper::SharedMemory first =
        pm::helper::SharedMemory::adopt(pm::helper::UniqueFd(dup(memory.get())), 3 * 4096);
    ASSERT_NE(first.data(), nullptr);
    std::memset(first.data(), 0x5a, 3 * 4096);
  }
  EXPECT_EQ(pm::helper::sealedMemorySize(memory.get()), 3 * 4096);
  pm::helper::SharedMemory grown =
      pm::helper::SharedMemory::adopt(pm::helper::UniqueFd(dup(memory.get())), 5 * 4096 + 1);
  ASSERT_NE(grown.data(), nullptr);
  EXPECT_EQ(pm::helper::sealedMemorySize(memory.get()), 5 * 4096 + 1);
  EXPECT_EQ(grown.data()[3 * 4096 - 1], 0x5a) << "the pages written before stay";
  EXPECT_EQ(grown.data()[3 * 4096], 0) << "the grown part starts zeroed";
  uint8_t* caller = pm::helper::mapSharedMemory(memory.get(), 3 * 4096);
  ASSERT_NE(caller, nullptr);
  EXPECT_EQ(caller[0], 0x5a);
  pm::helper::releaseMapping(caller, 3 * 4096);
  EXPECT_FALSE(grown.shrink(4096)) << "no one shrinks it";

  pm::helper::UniqueFd unsealed(memfd_create("unsealed", MFD_CLOEXEC | MFD_ALLOW_SEALING));
  ASSERT_TRUE(unsealed.valid());
  EXPECT_EQ(pm::helper::SharedMemory::adopt(std::move(unsealed), 4096).data(), nullptr);
  EXPECT_EQ(pm::helper::sealedMemorySize(-1), -1);
}

TEST(HelperPool, AHelperThatCannotStartLeavesTheCallUnanswered) {
  pm::helper::HelperPoolOptions o = options();
  o.executable = pm::test::makeTempDir("no-helper") + "/missing_helper";
  HelperPool pool(o);
  HelperMessage reply;
  EXPECT_EQ(pool.call(request(kEcho), reply), HelperOutcome::unavailable);
  EXPECT_EQ(pool.call(request(kEcho), reply), HelperOutcome::unavailable) << "and again, without waiting";
}

#ifndef PM_HELPER_SANITIZED // a sanitizer build sets no address-space limit
TEST(HelperPool, TheHelpersAddressSpaceIsLimited) {
  pm::helper::HelperPoolOptions o = options();
  o.memoryLimitBytes = uint64_t(512) << 20;
  HelperPool pool(o);
  HelperMessage reply;
  ASSERT_EQ(pool.call(request(kAllocate, uint64_t(64) << 20), reply), HelperOutcome::answered);
  EXPECT_EQ(reply.status, 0u);
  ASSERT_EQ(pool.call(request(kAllocate, uint64_t(1) << 30), reply), HelperOutcome::answered);
  EXPECT_EQ(reply.status, 1u) << "a gigabyte does not fit in 512 MB";
}
#endif

TEST(HelperPool, AHugePageHeapAddsTheTunableUnlessTheUserSetIt) {
  const std::string added = "GLIBC_TUNABLES=glibc.malloc.hugetlb=1";
  const struct {
    std::vector<const char*> environment;
    bool hugePages;
    std::vector<std::string> expected;
  } cases[] = {
      {{"HOME=/h", nullptr}, false, {"HOME=/h"}},
      {{"HOME=/h", nullptr}, true, {"HOME=/h", added}},
      {{"GLIBC_TUNABLES=glibc.malloc.arena_max=2", nullptr},
       true,
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=1"}},
      {{"GLIBC_TUNABLES=", nullptr}, true, {added}},
      {{"GLIBC_TUNABLES=glibc.malloc.hugetlb=0", nullptr}, true, {"GLIBC_TUNABLES=glibc.malloc.hugetlb=0"}},
      {{"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2", nullptr},
       true,
       {"GLIBC_TUNABLES=glibc.malloc.arena_max=2:glibc.malloc.hugetlb=2"}},
      // A tunable whose name only begins alike is another one.
      {{"GLIBC_TUNABLES=glibc.malloc.hugetlbx=1", nullptr},
       true,
       {"GLIBC_TUNABLES=glibc.malloc.hugetlbx=1:glibc.malloc.hugetlb=1"}},
      {{"GLIBC_TUNABLESX=1", nullptr}, true, {"GLIBC_TUNABLESX=1", added}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(pm::helper::helperEnvironment(c.environment.data(), c.hugePages), c.expected)
        << c.environment.front();

  // The helper started with it has it in its environment.
  pm::helper::HelperPoolOptions o = options(1);
  o.hugePageHeap = true;
  HelperPool pool(o);
  const pid_t pid = helperPid(pool);
  ASSERT_GT(pid, 0);
  const std::string environment = pm::test::readFile("/proc/" + std::to_string(pid) + "/environ");
  EXPECT_NE(environment.find("glibc.malloc.hugetlb="), std::string::npos);
}

TEST(HelperPool, ManyCallersShareFewHelpers) {
  HelperPool pool(options(2));
  std::vector<std::future<bool>> calls;
  for (int t = 0; t < 8; ++t)
    calls.push_back(std::async(std::launch::async, [&pool, t] {
      for (int i = 0; i < 10; ++i) {
        HelperMessage reply;
        HelperMessage echo = request(kEcho, uint64_t(t * 100 + i));
        if (pool.call(echo, reply) != HelperOutcome::answered || reply.bytes != echo.bytes) return false;
      }
      return true;
    }));
  for (auto& c : calls) EXPECT_TRUE(c.get());
  EXPECT_LE(pool.startedForTesting(), 2u);
}

// The helper's pid and the nice value it runs at, asked from a thread lowered by `steps` nice
// steps (0: this thread as it is).
std::pair<pid_t, int> helperAtPriority(HelperPool& pool, int steps) {
  return std::async(std::launch::async,
                    [&pool, steps] {
                      if (steps > 0)
                        setpriority(PRIO_PROCESS, id_t(gettid()),
                                    getpriority(PRIO_PROCESS, id_t(gettid())) + steps);
                      const pid_t pid = helperPid(pool);
                      return std::make_pair(pid, pid > 0 ? getpriority(PRIO_PROCESS, id_t(pid)) : -100);
                    })
      .get();
}

// A helper started for background work runs at its caller's lower priority and never serves a
// caller at normal priority: that caller gets a helper of its own, and where the pool is full the
// low idle helper makes room for it. A background caller may use a normal one.
TEST(HelperPool, AHelperStartedForBackgroundWorkServesNoCallerOfHigherPriority) {
  const int normal = getpriority(PRIO_PROCESS, id_t(gettid()));
  if (normal > 14) GTEST_SKIP() << "the test runs too low already";
  for (unsigned helpers : {2u, 1u}) {
    SCOPED_TRACE(helpers);
    HelperPool pool(options(helpers));
    const auto [low, lowNice] = helperAtPriority(pool, 5);
    ASSERT_GT(low, 0);
    EXPECT_EQ(lowNice, normal + 5);
    const auto [high, highNice] = helperAtPriority(pool, 0);
    ASSERT_GT(high, 0);
    EXPECT_NE(high, low);
    EXPECT_EQ(highNice, normal);
    if (helpers == 1) EXPECT_TRUE(processGone(low)) << "the low helper made room";
    EXPECT_EQ(helperAtPriority(pool, 5).first, high) << "a background caller uses the idle normal helper";
    EXPECT_EQ(pool.startedForTesting(), 2u);
  }
}

} // namespace helper_pool_test

namespace helper_pool_test {

HelperPool* gPoolEndedAtExit = nullptr; // reachable, so the child's leak check passes it over

// A process whose pool ends its idle helpers at exit leaves none behind: each is ended and
// waited for before the process is gone (so its processor time is the process's children's).
TEST(HelperPool, IdleHelpersEndWithTheProcessThatExits) {
  int pipeFds[2];
  ASSERT_EQ(pipe(pipeFds), 0);
  const pid_t child = fork();
  if (child == 0) {
    gPoolEndedAtExit = new HelperPool(options());
    gPoolEndedAtExit->endIdleHelpersAtExit();
    const pid_t helper = helperPid(*gPoolEndedAtExit);
    (void)!write(pipeFds[1], &helper, sizeof helper);
    std::exit(0);
  }
  ASSERT_GT(child, 0);
  close(pipeFds[1]);
  pid_t helper = -1;
  ASSERT_EQ(read(pipeFds[0], &helper, sizeof helper), ssize_t(sizeof helper));
  close(pipeFds[0]);
  ASSERT_GT(helper, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(processGone(helper)) << "the helper outlived the process that started it";
}

} // namespace helper_pool_test
