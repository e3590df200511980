// SPDX-License-Identifier: GPL-3.0-or-later
// The multi-thread suite: a fork-and-join of the host's own and recursive mutexes for plug-ins.
//
// Workers live for one multiThread call. They run below normal priority and leave two hardware
// threads free, so the interface stays responsive while a plug-in renders. A worker counts as its
// caller for the question which plug-in is calling.
#include "develop/ofx/call_record.h"
#include "develop/ofx/suites.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"
#include "foundation/signal_stack.h"
#include "platform/system_state.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace jwofx {

namespace {

// Hardware threads left to the rest of the program while a plug-in renders.
constexpr unsigned kThreadsKeptFree = 2;

std::atomic<unsigned> hardwareThreadsOverride{0};
std::atomic<void (*)()> mutexWaitHook{nullptr};
std::atomic<int> failingWorkerStarts{0};

// The calling thread's place in a multiThread call: its index (0 outside any) and whether the
// call started it.
thread_local unsigned threadIndex = 0;
thread_local bool spawnedThread = false;

void runIndex(OfxThreadFunctionV1* func, unsigned index, unsigned count, void* customArg) {
  try {
    func(index, count, customArg);
  } catch (...) {
    try {
      pm::log::writef("ofx", "[OFX] plug-in '%s': an exception left its thread function (index %u of %u)",
                      currentPlugin().c_str(), index, count);
    } catch (...) { // no memory even for the line: nothing leaves the thread
    }
  }
}

// Runs one index on the calling thread, which answers that index meanwhile.
void runOnCaller(OfxThreadFunctionV1* func, unsigned index, unsigned count, void* customArg) {
  const unsigned saved = std::exchange(threadIndex, index);
  runIndex(func, index, count, customArg);
  threadIndex = saved;
}

bool takeFailingStart() {
  int left = failingWorkerStarts.load();
  while (left > 0)
    if (failingWorkerStarts.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

// A recursive mutex that knows its holder, so that an unlock by another thread is refused.
struct HostMutex {
  static constexpr uint32_t kTag = 0x6a774d58; // "jwMX"
  uint32_t tag = kTag;                         // first: a handle that is no mutex of ours is refused
  std::mutex lock;
  std::condition_variable freed;
  std::thread::id holder;
  unsigned depth = 0;
};

// The mutex of a handle; null for a null handle or one that is no mutex of ours.
HostMutex* mutexFrom(OfxMutexHandle handle) {
  auto* m = reinterpret_cast<HostMutex*>(handle);
  return m && m->tag == HostMutex::kTag ? m : nullptr;
}

OfxStatus multiThreadNumCPUs(unsigned int* nCPUs) {
  if (nCPUs) *nCPUs = hardwareThreads();
  return kOfxStatOK;
}

OfxStatus multiThreadIndex(unsigned int* index) {
  if (index) *index = threadIndex;
  return kOfxStatOK;
}

int multiThreadIsSpawnedThread() {
  return spawnedThread ? 1 : 0;
}

OfxStatus mutexCreate(OfxMutexHandle* mutex, int) {
  if (!mutex) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    *mutex = reinterpret_cast<OfxMutexHandle>(new HostMutex);
    return kOfxStatOK;
  });
}

OfxStatus mutexDestroy(const OfxMutexHandle mutex) {
  HostMutex* m = mutexFrom(mutex);
  if (!m) return kOfxStatErrBadHandle;
  delete m;
  return kOfxStatOK;
}

// std::mutex reports a system refusal by an exception, which guardSuite turns into a status.
OfxStatus mutexLock(const OfxMutexHandle mutex) {
  HostMutex* m = mutexFrom(mutex);
  if (!m) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    const auto self = std::this_thread::get_id();
    std::unique_lock<std::mutex> lock(m->lock);
    if (m->depth > 0 && m->holder == self) {
      ++m->depth;
      return kOfxStatOK;
    }
    if (m->depth > 0)
      if (void (*hook)() = mutexWaitHook.load()) hook();
    m->freed.wait(lock, [&] { return m->depth == 0; });
    m->holder = self;
    m->depth = 1;
    return kOfxStatOK;
  });
}

OfxStatus mutexUnLock(const OfxMutexHandle mutex) {
  HostMutex* m = mutexFrom(mutex);
  if (!m) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    std::unique_lock<std::mutex> lock(m->lock);
    if (m->depth == 0 || m->holder != std::this_thread::get_id()) return kOfxStatFailed;
    if (--m->depth == 0) {
      m->holder = std::thread::id();
      lock.unlock();
      m->freed.notify_one();
    }
    return kOfxStatOK;
  });
}

OfxStatus mutexTryLock(const OfxMutexHandle mutex) {
  HostMutex* m = mutexFrom(mutex);
  if (!m) return kOfxStatErrBadHandle;
  return detail::guardSuite([&] {
    const auto self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(m->lock);
    if (m->depth > 0 && m->holder != self) return kOfxStatFailed;
    m->holder = self;
    ++m->depth;
    return kOfxStatOK;
  });
}

OfxStatus multiThreadEntry(OfxThreadFunctionV1* func, unsigned int nThreads, void* customArg) {
  return detail::guardSuite([&] { return multiThread(func, nThreads, customArg); });
}

} // namespace

unsigned int hardwareThreads() {
  const unsigned fixed = hardwareThreadsOverride.load(std::memory_order_relaxed);
  return fixed ? fixed : std::max(1u, ns::processorCount());
}

OfxStatus multiThread(OfxThreadFunctionV1* func, unsigned int nThreads, void* customArg) {
  if (!func) return kOfxStatErrBadHandle;
  const unsigned hardware = hardwareThreads();
  const unsigned limit = hardware >= 4 ? hardware - kThreadsKeptFree : 1;
  const unsigned count = std::max(1u, std::min(nThreads, limit));
  if (count == 1) {
    runOnCaller(func, 0, 1, customArg);
    return kOfxStatOK;
  }
  const std::string caller = currentPlugin();
  std::vector<std::thread> workers;
  std::vector<unsigned> onCaller;
  workers.reserve(count - 1);
  onCaller.reserve(count - 1);
  for (unsigned index = 1; index < count; ++index) {
    if (takeFailingStart()) {
      onCaller.push_back(index);
      continue;
    }
    try {
      workers.emplace_back([=] {
        pm::platform::setWorkerPriority(1);
        pm::ensureAlternateSignalStack();
        try {
          detail::threadCurrentPlugin() = caller;
        } catch (...) { // no memory for the name: the worker counts as no plug-in's
        }
        spawnedThread = true;
        threadIndex = index;
        runIndex(func, index, count, customArg);
      });
    } catch (...) {
      onCaller.push_back(index); // no thread for this index: the caller runs it
    }
  }
  runOnCaller(func, 0, count, customArg);
  for (unsigned index : onCaller) runOnCaller(func, index, count, customArg);
  for (std::thread& worker : workers) worker.join();
  return kOfxStatOK;
}

namespace detail {

void setHardwareThreadsForTesting(unsigned int count) {
  hardwareThreadsOverride.store(count, std::memory_order_relaxed);
}

void failNextWorkerStarts(int count) {
  failingWorkerStarts.store(count);
}

void setMutexWaitHookForTesting(void (*hook)()) {
  mutexWaitHook.store(hook);
}

} // namespace detail

constinit const OfxMultiThreadSuiteV1 multiThreadSuite = {
    multiThreadEntry, multiThreadNumCPUs, multiThreadIndex, multiThreadIsSpawnedThread,
    mutexCreate,      mutexDestroy,       mutexLock,        mutexUnLock,
    mutexTryLock,
};

} // namespace jwofx
