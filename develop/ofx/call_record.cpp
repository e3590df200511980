// SPDX-License-Identifier: GPL-3.0-or-later
// The lock-free record of calls into plug-ins and the crash handler that reads it.
//
// The record is a fixed table of slots in static storage, every field an atomic, so that the
// signal handler and the watcher read it without locks and without touching freed memory. A slot
// is claimed by compare-and-swap, filled, then published with the call's serial number; a reader
// copies the fields and keeps them only when the serial did not change meanwhile.
#include "develop/ofx/call_record.h"

#include "foundation/in_flight.h"
#include "foundation/log.h"
#include "foundation/signal_stack.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace jwofx {

namespace {

// Calls in progress at once: nesting (a plug-in's change handler calling back into the host,
// which calls the plug-in again) is bounded by the change-notification depth of 32, three actions
// each at most.
constexpr int kCallSlots = 128;
constexpr size_t kCallTextBytes = 128;
constexpr uint64_t kFree = 0;
constexpr uint64_t kClaimed = ~uint64_t{0};
// Plug-ins a crash record names at most: the crashing one and others in flight with it.
constexpr int kMaxPluginsNamed = 16;

struct CallSlot {
  std::atomic<uint64_t> serial{kFree};
  std::atomic<int64_t> startNs{0};
  std::atomic<pid_t> thread{0};
  std::atomic<char> plugin[kCallTextBytes];
  std::atomic<char> action[kCallTextBytes];
};

static_assert(std::atomic<uint64_t>::is_always_lock_free && std::atomic<int64_t>::is_always_lock_free &&
                  std::atomic<pid_t>::is_always_lock_free && std::atomic<char>::is_always_lock_free,
              "the crash handler reads the record");

CallSlot callSlots[kCallSlots];
std::atomic<uint64_t> nextSerial{1};
std::atomic<void (*)()> callEndWake{nullptr};
std::atomic<int> reportedCalls{0};

int64_t monotonicNs() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return int64_t(ts.tv_sec) * 1000000000 + ts.tv_nsec;
}

pid_t threadId() {
  thread_local pid_t id = gettid();
  return id;
}

void putText(std::atomic<char>* out, const char* text) {
  size_t i = 0;
  if (text)
    for (; i + 1 < kCallTextBytes && text[i]; ++i) out[i].store(text[i], std::memory_order_relaxed);
  out[i].store('\0', std::memory_order_relaxed);
}

// Copies a slot's text into out (kCallTextBytes bytes, always terminated). Signal-safe.
void takeText(const std::atomic<char>* in, char* out) {
  for (size_t i = 0; i < kCallTextBytes; ++i) out[i] = in[i].load(std::memory_order_relaxed);
  out[kCallTextBytes - 1] = '\0';
}

struct SlotCopy {
  uint64_t serial = 0;
  int64_t startNs = 0;
  pid_t thread = 0;
  char plugin[kCallTextBytes];
  char action[kCallTextBytes];
};

// A consistent copy of slot i, or false when it is free or changed while being read. Signal-safe.
bool copySlot(int i, SlotCopy& copy) {
  const CallSlot& slot = callSlots[i];
  const uint64_t serial = slot.serial.load(std::memory_order_acquire);
  if (serial == kFree || serial == kClaimed) return false;
  copy.startNs = slot.startNs.load(std::memory_order_relaxed);
  copy.thread = slot.thread.load(std::memory_order_relaxed);
  takeText(slot.plugin, copy.plugin);
  takeText(slot.action, copy.action);
  std::atomic_thread_fence(std::memory_order_acquire);
  if (slot.serial.load(std::memory_order_relaxed) != serial) return false;
  copy.serial = serial;
  return true;
}

// ---- The crash handler: async-signal-safe code only below this line (no allocation, no stdio,
// no locks).

constexpr int kFatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT};
struct sigaction previousActions[NSIG];
char crashLogPath[PATH_MAX];
std::atomic<bool> crashLineWritten{false};

struct LineBuffer {
  char text[768];
  size_t length = 0;
  void add(const char* s) {
    while (*s && length + 1 < sizeof text) text[length++] = *s++;
  }
  void addNumber(long long value, int width = 0) {
    char digits[24];
    int n = 0;
    const bool negative = value < 0;
    unsigned long long v =
        negative ? 0ull - static_cast<unsigned long long>(value) : static_cast<unsigned long long>(value);
    do {
      digits[n++] = char('0' + v % 10);
      v /= 10;
    } while (v && n < int(sizeof digits));
    while (n < width && n < int(sizeof digits)) digits[n++] = '0';
    if (negative && length + 1 < sizeof text) text[length++] = '-';
    while (n > 0 && length + 1 < sizeof text) text[length++] = digits[--n];
  }
};

// "YYYY-MM-DDThh:mm:ss.mmmZ", the log's time stamp, from the real-time clock.
void addTimeStamp(LineBuffer& line) {
  timespec ts{};
  clock_gettime(CLOCK_REALTIME, &ts);
  const long long seconds = ts.tv_sec;
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Civil date from days since 1970-01-01 (the proleptic Gregorian calendar).
  const long long z = days + 719468;
  const long long era = (z >= 0 ? z : z - 146096) / 146097;
  const long long doe = z - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const long long mp = (5 * doy + 2) / 153;
  const long long day = doy - (153 * mp + 2) / 5 + 1;
  const long long month = mp < 10 ? mp + 3 : mp - 9;
  const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  line.addNumber(year, 4);
  line.add("-");
  line.addNumber(month, 2);
  line.add("-");
  line.addNumber(day, 2);
  line.add("T");
  line.addNumber(rest / 3600, 2);
  line.add(":");
  line.addNumber(rest / 60 % 60, 2);
  line.add(":");
  line.addNumber(rest % 60, 2);
  line.add(".");
  line.addNumber(ts.tv_nsec / 1000000, 3);
  line.add("Z");
}

void writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::write(fd, data, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      return;
    }
    data += n;
    size -= size_t(n);
  }
}

void writeCrashLine(int signal) {
  // The interrupted call: the innermost one of this thread, else the latest of any thread (a
  // plug-in's own threads crash during its call as well).
  const pid_t self = gettid();
  SlotCopy best{};
  bool found = false, bestIsOwn = false;
  for (int i = 0; i < kCallSlots; ++i) {
    SlotCopy copy;
    if (!copySlot(i, copy)) continue;
    const bool own = copy.thread == self;
    if (!found || (own && !bestIsOwn) || (own == bestIsOwn && copy.serial > best.serial)) {
      best = copy;
      found = true;
      bestIsOwn = own;
    }
  }
  if (!found || crashLineWritten.exchange(true)) return;
  // The next start reads this and sets aside the plug-in, and every other plug-in in flight with
  // it (any of them may have caused the crash, and each would cost another one). Static: only the
  // one thread past the exchange above gets here.
  static SlotCopy inFlight[kMaxPluginsNamed];
  static const char* plugins[kMaxPluginsNamed];
  static const char* actions[kMaxPluginsNamed];
  int named = 0;
  inFlight[named++] = best;
  for (int i = 0; i < kCallSlots && named < kMaxPluginsNamed; ++i) {
    SlotCopy& copy = inFlight[named];
    if (!copySlot(i, copy)) continue;
    bool seen = false;
    for (int k = 0; k < named && !seen; ++k) seen = std::strcmp(inFlight[k].plugin, copy.plugin) == 0;
    if (!seen) ++named;
  }
  for (int k = 0; k < named; ++k) {
    plugins[k] = inFlight[k].plugin;
    actions[k] = inFlight[k].action;
  }
  pm::inflight::writePluginCrashes(signal, plugins, actions, named);
  LineBuffer message;
  message.add("[OFX] plug-in '");
  message.add(best.plugin);
  message.add("' crashed in ");
  message.add(best.action);
  message.add(" (signal ");
  message.addNumber(signal);
  message.add(")");
  message.text[message.length] = '\0';

  LineBuffer err;
  err.add(message.text);
  err.add("\n");
  writeAll(STDERR_FILENO, err.text, err.length);

  if (crashLogPath[0]) {
    LineBuffer line;
    addTimeStamp(line);
    line.add(" [ofx] ");
    line.add(message.text);
    line.add("\n");
    const int fd = ::open(crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) {
      writeAll(fd, line.text, line.length);
      ::close(fd);
    }
  }
}

void onFatalSignal(int signal, siginfo_t* info, void* context) {
  const int savedErrno = errno;
  writeCrashLine(signal);
  pm::inflight::passToPrevious(signal, info, context, previousActions[signal]);
  errno = savedErrno;
}

} // namespace

PluginCallRecord::PluginCallRecord(const char* plugin, const char* action) {
  // Plug-in code that overflows its stack is still reported.
  pm::ensureAlternateSignalStack();
  for (int i = 0; i < kCallSlots; ++i) {
    uint64_t expected = kFree;
    if (!callSlots[i].serial.compare_exchange_strong(expected, kClaimed, std::memory_order_acquire)) continue;
    // The claim is visible before any field changes: a reader that sees a new field also sees the
    // serial changed and drops its copy.
    std::atomic_thread_fence(std::memory_order_release);
    CallSlot& slot = callSlots[i];
    slot.startNs.store(monotonicNs(), std::memory_order_relaxed);
    slot.thread.store(threadId(), std::memory_order_relaxed);
    putText(slot.plugin, plugin ? plugin : "?");
    putText(slot.action, action ? action : "?");
    slot.serial.store(nextSerial.fetch_add(1, std::memory_order_relaxed), std::memory_order_release);
    slot_ = i;
    break;
  }
}

PluginCallRecord::~PluginCallRecord() {
  if (slot_ < 0) return;
  callSlots[slot_].serial.store(kFree, std::memory_order_release);
  if (reportedCalls.load(std::memory_order_relaxed) > 0)
    if (void (*wake)() = callEndWake.load(std::memory_order_acquire)) wake();
}

std::vector<RunningCall> runningCalls() {
  std::vector<RunningCall> calls;
  const int64_t now = monotonicNs();
  for (int i = 0; i < kCallSlots; ++i) {
    SlotCopy copy;
    if (!copySlot(i, copy)) continue;
    calls.push_back({copy.serial, copy.plugin, copy.action, double(now - copy.startNs) / 1e9});
  }
  std::sort(calls.begin(), calls.end(),
            [](const RunningCall& a, const RunningCall& b) { return a.serial < b.serial; });
  return calls;
}

std::string runningAction(const std::string& plugin) {
  std::string action;
  for (const RunningCall& call : runningCalls())
    if (call.plugin == plugin) action = call.action;
  return action;
}

void installCrashHandler() {
  static std::once_flag once;
  std::call_once(once, [] {
    const std::string path = pm::log::filePath();
    if (path.size() < sizeof crashLogPath) std::memcpy(crashLogPath, path.c_str(), path.size() + 1);
    struct sigaction ours {};
    ours.sa_sigaction = onFatalSignal;
    ours.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&ours.sa_mask);
    for (int signal : kFatalSignals) sigaction(signal, &ours, &previousActions[signal]);
  });
}

void setCallEndWake(void (*wake)()) {
  callEndWake.store(wake, std::memory_order_release);
}

void noteReportedCalls(int delta) {
  reportedCalls.fetch_add(delta, std::memory_order_relaxed);
}

} // namespace jwofx
