// SPDX-License-Identifier: GPL-3.0-or-later
// A small program that installs crash reporting, then crashes in the way its argument names, or
// delivers the previous crash to the feedback service and prints the sender's result. It answers
// the crash symboliser's option, as the program does.
//   pm_crash_test_host null | generated | abort | throw | overflow | two-threads | after-exiting | none
//   pm_crash_test_host deliver [--answered] [--no-logs]
// "deliver" prints "queued" or "not queued", then (when queued) the result's kind number.
#include "foundation/settings_file.h"
#include "foundation/signal_stack.h"
#include "win/feedback/crash_capture.h"
#include "win/feedback/crash_symbols.h"
#include "win/feedback/hub.h"
#include "win/feedback/report_context.h"
#include "win/feedback/sender.h"
#include "win/shell/preferences.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

std::atomic<int> firstCrashWriting{0};

// Holds the first crash inside its writer, so that a second thread crashes meanwhile.
void holdFirstCrash() {
  firstCrashWriting.store(1);
  for (;;) {
    timespec wait{0, 10 * 1000 * 1000};
    ::nanosleep(&wait, nullptr);
  }
}

// A store to an address that holds nothing (not null itself, which the sanitizers would report
// as undefined behaviour before the fault).
__attribute__((noinline)) void writeThroughNull() {
  volatile uintptr_t address = 16;
  *reinterpret_cast<volatile int*>(address) = 1;
}

// Code made at run time, as a JIT makes it (no module holds it, no unwind information describes
// it), that stores to address 16; called from a function of the host.
__attribute__((noinline)) void callGeneratedCode() {
  // mov dword ptr [16], 1; ret
  static const unsigned char code[] = {0xC7, 0x04, 0x25, 0x10, 0x00, 0x00,
                                       0x00, 0x01, 0x00, 0x00, 0x00, 0xC3};
  void* page = ::mmap(nullptr, 4096, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (page == MAP_FAILED) return;
  std::memcpy(page, code, sizeof code);
  if (::mprotect(page, 4096, PROT_READ | PROT_EXEC) != 0) return;
  reinterpret_cast<void (*)()>(page)();
  std::printf("returned\n"); // keeps the call from being the function's last
}

__attribute__((noinline)) int recurse(int depth) {
  volatile char frame[2048];
  frame[0] = char(depth);
  frame[sizeof frame - 1] = char(depth);
  return recurse(depth + 1) + frame[0] + frame[sizeof frame - 1];
}

int deliver(bool answered, bool noLogs) {
  if (answered) pm::prefs::setBool(pm::prefs::kConsentAnsweredKey, true);
  if (noLogs) pm::prefs::setBool("QWYNSendDiagnosticLogs", false);
  pm::SettingsFile::instance().flush();
  std::mutex lock;
  std::condition_variable changed;
  bool got = false;
  pm::feedback::SenderResult result;
  const bool running =
      pm::feedback::startSender(pm::feedback::sender(), [&](uint32_t sequence, pm::feedback::ResultKind) {
        std::lock_guard<std::mutex> hold(lock);
        if (pm::feedback::takeResult(pm::feedback::sender(), sequence, &result)) got = true;
        changed.notify_all();
      });
  const bool queued = pm::feedback::deliverPendingCrashReport(pm::feedback::takeTimestamp);
  std::printf("%s\n", queued ? "queued" : "not queued");
  if (queued && running) {
    std::unique_lock<std::mutex> hold(lock);
    changed.wait_for(hold, std::chrono::seconds(60), [&] { return got; });
    if (got) std::printf("result %d %s\n", int(result.kind), result.message.c_str());
  }
  std::fflush(stdout);
  pm::feedback::stopSender(pm::feedback::sender());
  return 0;
}

} // namespace

int main(int argc, char** argv) {
  if (int code = 0; pm::feedback::runCrashSymbolizerMode(argc, argv, &code)) return code;
  const char* mode = argc > 1 ? argv[1] : "none";
  pm::feedback::installCrashReporting();
  pm::feedback::enableCrashSymbolizer();
  if (!std::strcmp(mode, "deliver")) {
    bool answered = false, noLogs = false;
    for (int i = 2; i < argc; ++i) {
      if (!std::strcmp(argv[i], "--answered")) answered = true;
      if (!std::strcmp(argv[i], "--no-logs")) noLogs = true;
    }
    return deliver(answered, noLogs);
  }
  if (!std::strcmp(mode, "null")) writeThroughNull();
  if (!std::strcmp(mode, "generated")) callGeneratedCode();
  if (!std::strcmp(mode, "abort")) std::abort();
  if (!std::strcmp(mode, "throw")) throw std::runtime_error("uncaught on purpose");
  if (!std::strcmp(mode, "overflow")) {
    // A worker as the program makes them: with its own alternate signal stack (outside the
    // sanitizers nothing else gives a thread one, and an overflow could not be reported).
    std::thread worker([] {
      pm::ensureAlternateSignalStack();
      std::printf("%d\n", recurse(0));
    });
    worker.join();
  }
  if (!std::strcmp(mode, "two-threads")) {
    pm::feedback::setCrashWriteHook(holdFirstCrash);
    std::thread second([] {
      while (!firstCrashWriting.load()) std::this_thread::yield();
      writeThroughNull();
    });
    writeThroughNull();
    second.join();
  }
  if (!std::strcmp(mode, "after-exiting")) {
    pm::feedback::markCrashExiting();
    writeThroughNull();
  }
  return 0;
}
