// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the GPU develop's start-up on this build (the development switch, the status line),
// shading to half-float bytes on the GPU queue, the shader text and the orientation hook.
#include "develop/develop_gpu_device.h"

#include "develop/develop_cpu_twin.h"
#include "develop/develop_preparation.h"
#include "foundation/dispatch.h"
#include "foundation/log.h"
#include "tests/develop/develop_gpu_test_device.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

namespace pm::develop::develop_gpu_device_test {

using pm::develop::gpu_test_device::TestDevice;
using pm::develop::gpu_test_device::TestDeviceOptions;

// Counts whole messages over the entire log, earlier tests included, so callers need a text of
// their own or a count taken before. The newline at the end keeps "x" from matching inside "x
// again".
int gpuLogCount(const std::string& message) {
  const std::string log = pm::test::readFile(pm::log::filePath());
  const std::string text = "[gpu] " + message + "\n";
  int n = 0;
  for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size())) ++n;
  return n;
}

// Sets PM_DEV_SKIA_CPU (or removes it) for the scope, putting back what was there.
class ScopedCpuSwitch {
public:
  explicit ScopedCpuSwitch(const char* value) {
    // The old value is copied at once, because the pointer from getenv may no longer hold it after
    // setenv or unsetenv.
    if (const char* old = std::getenv("PM_DEV_SKIA_CPU")) old_ = std::string(old);
    if (value)
      setenv("PM_DEV_SKIA_CPU", value, 1);
    else
      unsetenv("PM_DEV_SKIA_CPU");
  }
  ~ScopedCpuSwitch() {
    if (old_)
      setenv("PM_DEV_SKIA_CPU", old_->c_str(), 1);
    else
      unsetenv("PM_DEV_SKIA_CPU");
  }

private:
  // Empty when the variable was not set, which the destructor must tell apart from a variable set
  // to an empty string.
  std::optional<std::string> old_;
};

// The device, its status and the installed binders belong to the process, so each test starts and
// ends with them reset. A test that wants a device installs its provider after SetUp.
class DevelopGPUDevice : public ::testing::Test {
protected:
  void SetUp() override {
    JWDevelopGPUResetForTest();
    JWInstallDevelopGPUContextProvider({});
    gpu_test_device::installRestBinders();
  }
  void TearDown() override {
    JWInstallDevelopGPUContextProvider({});
    JWInstallDevelopBinders({});
    JWDevelopGPUResetForTest();
  }
  DevelopShader restShader(int32_t w, int32_t h) {
    return JWDevelopShaderFor(gpu_test_device::ramp(w, h), JWAdjustValues(), false);
  }
};

// A value turns the switch on here when it starts with 1 and is short: "1xxxxx7" with seven
// characters does, "12345678" with eight does not. In every other case the reason is the missing
// back end. Both ways the context is null and the status line carries the same reason.
TEST_F(DevelopGPUDevice, TheDevelopmentSwitchOrThisBuildGiveTheReason) {
  struct Case {
    const char* value; // null: unset
    const char* reason;
  };
  const Case cases[] = {
      {"1", kDevelopCPUSwitchReason},
      {"10", kDevelopCPUSwitchReason},
      {"1xxxxx7", kDevelopCPUSwitchReason},
      {"0", kDevelopNoGPUBackEndReason},
      {"yes", kDevelopNoGPUBackEndReason},
      {"", kDevelopNoGPUBackEndReason},
      {"1234567890", kDevelopNoGPUBackEndReason},
      {"12345678", kDevelopNoGPUBackEndReason},
      {nullptr, kDevelopNoGPUBackEndReason},
  };
  for (const Case& c : cases) {
    ScopedCpuSwitch env(c.value);
    // Old text in the string shows that the call replaces the reason and does not append to it.
    std::string reason = "stale";
    EXPECT_EQ(JWDevelopMakeD3D12Context(&reason), nullptr) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(reason, c.reason) << (c.value ? c.value : "(unset)");
    EXPECT_EQ(JWDevelopGPUStatus(), std::string("CPU (") + c.reason + ")");
    EXPECT_EQ(JWDevelopMakeD3D12Context(nullptr), nullptr); // nothing written through a null pointer
  }
}

TEST_F(DevelopGPUDevice, AStatusLineIsLoggedOnlyWhenItChanges) {
  const std::string first = "CPU (status test " + std::to_string(std::rand()) + ")";
  const std::string second = first + " again";
  JWDevelopGPUSetStatus(first);
  JWDevelopGPUSetStatus(first);
  EXPECT_EQ(gpuLogCount(first), 1);
  JWDevelopGPUSetStatus(second);
  // Only the latest status is compared, so going back to the first one is a change and logs it a
  // second time: first, first, second, first gives two lines of the first and one of the second.
  JWDevelopGPUSetStatus(first);
  EXPECT_EQ(gpuLogCount(first), 2);
  EXPECT_EQ(gpuLogCount(second), 1);

  ScopedCpuSwitch env(nullptr);
  const std::string line = std::string("CPU (") + kDevelopNoGPUBackEndReason + ")";
  JWDevelopMakeD3D12Context(nullptr);
  // The count is taken after one start-up, which may or may not have logged, depending on the
  // status before it. From then on the status is this line, so a second start-up must add nothing.
  const int before = gpuLogCount(line);
  JWDevelopMakeD3D12Context(nullptr);
  EXPECT_EQ(gpuLogCount(line), before);
}

TEST_F(DevelopGPUDevice, TheDevelopsOwnContextComesFromTheStartUp) {
  // With the switch set, the reason can only have come through the start-up function, which shows
  // that the develop's own context takes that path when no provider is installed.
  ScopedCpuSwitch env("1");
  std::string reason;
  EXPECT_EQ(JWDevelopD3D12Context(&reason), nullptr);
  EXPECT_EQ(reason, kDevelopCPUSwitchReason);
}

TEST_F(DevelopGPUDevice, ShadingMatchesTheCpuDrawOnATestDevice) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  const DevelopShader shader = restShader(21, 13);
  // Two stale bytes check that the output is resized to the picture and not appended to: 21 x 13
  // pixels of 8 bytes make 2184.
  std::vector<uint8_t> bytes = {9, 9};
  ASSERT_TRUE(JWShadeF16GPU(shader, 21, 13, bytes));
  std::vector<uint16_t> cpu(size_t(21) * 13 * 4);
  JWDrawDevelopShaderF16(*shader, 21, 13, cpu.data(), 21 * 8);
  ASSERT_EQ(bytes.size(), cpu.size() * 2);
  EXPECT_EQ(std::memcmp(bytes.data(), cpu.data(), bytes.size()), 0);

  // From a job already on the GPU queue, the nested shading runs in place.
  bool nested = false;
  // The queue is serial, so a nested call that queued its work and waited would wait for the very
  // job it runs in and never return. It has to notice that it is on the queue and shade directly.
  vxdispatch::dispatch_sync(JWDevelopGPUQueue().queue, [&] {
    std::vector<uint8_t> inner;
    nested = JWShadeF16GPU(shader, 21, 13, inner) && inner == bytes;
  });
  EXPECT_TRUE(nested);
}

// Callers tell failure from success by the answer and must not find old pixels in the vector, so
// each case starts with three bytes that have to be gone. The 20000 width is above the 16384 limit
// set here.
TEST_F(DevelopGPUDevice, EveryRefusalAnswersFalseWithAnEmptyVector) {
  TestDevice::Counters counters;
  TestDeviceOptions small;
  small.maxTexture = 16384;
  small.maxTarget = 16384;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(small, &counters));
  const DevelopShader shader = restShader(8, 8);
  struct Case {
    const char* what;
    DevelopShader shader;
    int32_t w, h;
  };
  const Case cases[] = {
      {"no shader", nullptr, 8, 8},
      {"width 0", shader, 0, 8},
      {"height -1", shader, 8, -1},
      {"above the texture limit", shader, 20000, 10},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = {1, 2, 3};
    EXPECT_FALSE(JWShadeF16GPU(c.shader, c.w, c.h, bytes)) << c.what;
    EXPECT_TRUE(bytes.empty()) << c.what;
  }
}

TEST_F(DevelopGPUDevice, WithoutAContextTheJobAnswersFalse) {
  ScopedCpuSwitch env(nullptr);
  std::vector<uint8_t> bytes = {1};
  EXPECT_FALSE(JWShadeF16GPU(restShader(8, 4), 8, 4, bytes));
  EXPECT_TRUE(bytes.empty());
  // The capacity must be 0 as well: the memory is given back, not just marked unused, before a
  // caller goes on without the GPU.
  EXPECT_EQ(bytes.capacity(), 0u);
}

TEST_F(DevelopGPUDevice, BadSizesAndQuiesceAnswerWithoutTheQueue) {
  TestDevice::Counters counters;
  JWInstallDevelopGPUContextProvider(gpu_test_device::provider(TestDeviceOptions{}, &counters));
  const DevelopShader shader = restShader(8, 8);
  // Hold the queue: an answer that needed it would never come back before the release.
  auto release = std::make_shared<vxdispatch::Semaphore>(0);
  auto started = std::make_shared<vxdispatch::Semaphore>(0);
  vxdispatch::dispatch_async(JWDevelopGPUQueue().queue, [release, started] {
    started->signal();
    release->wait(vxdispatch::monotonicNowNs() + 10'000'000'000ull);
  });
  // Going on only once the job has started makes sure that the queue is really occupied during the
  // two calls below.
  started->wait(vxdispatch::monotonicNowNs() + 10'000'000'000ull);
  std::vector<uint8_t> bytes = {1};
  EXPECT_FALSE(JWShadeF16GPU(shader, 0, 8, bytes));
  EXPECT_FALSE(JWShadeF16GPU(shader, 8, -1, bytes));
  EXPECT_TRUE(bytes.empty());
  // The queue is let go before the quiesce, so that nothing there can be left waiting for the held
  // job.
  release->signal();

  JWDevelopGPUQuiesce();
  EXPECT_TRUE(JWDevelopGPUQuiescing());
  bytes = {1};
  EXPECT_FALSE(JWShadeF16GPU(shader, 8, 8, bytes));
  EXPECT_TRUE(bytes.empty());
  // Neither the bad sizes nor the call after the quiesce got as far as the provider, although one
  // was installed throughout.
  EXPECT_EQ(counters.provided.load(), 0); // no context was ever asked for
}

TEST_F(DevelopGPUDevice, TheShaderTextIsEmptyAndTheSame) {
  EXPECT_TRUE(JWDevelopSkSLText().empty());
  // Both calls return a reference to one string, so a caller may keep the reference.
  EXPECT_EQ(&JWDevelopSkSLText(), &JWDevelopSkSLText());
}

// The hook is a plain function pointer and cannot capture, so its answer and what it saw live at
// namespace scope.
std::atomic<int> hookCalls{0};
std::string hookPath;
int hookAnswer = 1;
int testOrientationHook(const char* path) {
  ++hookCalls;
  hookPath = path;
  return hookAnswer;
}

TEST(DevelopOrientationHook, AnswersOneUnlessTheHookGivesAnOrientation) {
  JWSetOrientationHook(nullptr);
  EXPECT_EQ(JWOrientationFor("/photos/a.nef"), 1);
  JWSetOrientationHook(&testOrientationHook);
  struct Case {
    int answer, want;
  };
  // Orientations run from 1 to 8. The hook's 0, 9 and -3 lie outside and become 1, while 1, 6 and
  // 8 pass through unchanged.
  for (const Case c : {Case{0, 1}, Case{9, 1}, Case{-3, 1}, Case{6, 6}, Case{1, 1}, Case{8, 8}}) {
    hookAnswer = c.answer;
    EXPECT_EQ(JWOrientationFor("/photos/b.nef"), c.want) << c.answer;
  }
  EXPECT_EQ(hookPath, "/photos/b.nef");
  const int calls = hookCalls.load();
  EXPECT_EQ(JWOrientationFor(nullptr), 1);
  EXPECT_EQ(hookCalls.load(), calls); // a null path never reaches the hook
  // The hook is process-wide and this test has no fixture to reset it, so it is removed here.
  JWSetOrientationHook(nullptr);
}

} // namespace pm::develop::develop_gpu_device_test
