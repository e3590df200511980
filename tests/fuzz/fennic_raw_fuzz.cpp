// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of RAW files through the bridge library's calls as its RAW helper runs them, in
// this process: the bytes become a file that is opened as a mosaic, decoded at half size
// (demosaic, levels, colour, orientation), described for colour and searched for its preview. Any
// refusal is fine; what a call hands back must agree with its own description. LibRaw runs here
// too (the program keeps it in the helper, where a file that faults it only fails its call), so
// its own faults are told apart by where they happen: each input first runs in a forked child,
// which reports whether it ended in a fault whose crash site lies in LibRaw's code. Such an input
// is passed over and kept out of the corpus; any other runs again in this process, where a fault
// of the bridge is a finding as ever. The corpus keeps a few known LibRaw faults
// (libraw_fault_*) that show the probe at work in the replay.
#include "fennic_ffi/decode_core.h"
#include "fennic_ffi/fennic_ffi.h"
#include "fennic_ffi/local_calls.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// The sanitizers' report and death hooks, when the target is built with them.
extern "C" {
__attribute__((weak)) void __asan_set_error_report_callback(void (*callback)(const char*));
__attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));
__attribute__((weak)) void __sanitizer_set_report_fd(void* fd);
}

namespace {

// Small files only: the point is the parsing and the stages on small pictures, and a decode of
// a large mosaic under the sanitizers takes longer than the fuzzer's time-out.
constexpr size_t kMaxInputBytes = 256 << 10;

// How the probe child ended.
constexpr int kChildDone = 0;
constexpr int kChildLibRawFault = 86;
constexpr int kChildOtherFault = 87;
// A probe that runs this long has hung: it ends by the alarm and counts as no LibRaw fault.
constexpr unsigned kChildSeconds = 60;

// The address ranges of LibRaw's loaded segments, found once.
std::vector<std::pair<uintptr_t, uintptr_t>>& libRawRanges() {
  static std::vector<std::pair<uintptr_t, uintptr_t>> ranges = [] {
    std::vector<std::pair<uintptr_t, uintptr_t>> found;
    dl_iterate_phdr(
        [](dl_phdr_info* info, size_t, void* out) {
          const char* name = info->dlpi_name ? info->dlpi_name : "";
          const char* slash = std::strrchr(name, '/');
          const std::string_view base = slash ? slash + 1 : name;
          if (base.rfind("libraw.so", 0) != 0 && base.rfind("libraw_r.so", 0) != 0) return 0;
          auto& list = *static_cast<std::vector<std::pair<uintptr_t, uintptr_t>>*>(out);
          for (int i = 0; i < info->dlpi_phnum; ++i) {
            const ElfW(Phdr)& ph = info->dlpi_phdr[i];
            if (ph.p_type != PT_LOAD) continue;
            const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
            list.emplace_back(start, start + ph.p_memsz);
          }
          return 0;
        },
        &found);
    return found;
  }();
  return ranges;
}

bool inLibRaw(uintptr_t pc) {
  for (const auto& [start, end] : libRawRanges())
    if (pc >= start && pc < end) return true;
  return false;
}

// A fault signal in the child: the faulting instruction's module decides.
void onChildFault(int, siginfo_t*, void* context) {
  uintptr_t pc = 0;
#if defined(__x86_64__)
  pc = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#elif defined(__aarch64__)
  pc = uintptr_t(static_cast<ucontext_t*>(context)->uc_mcontext.pc);
#endif
  _exit(inLibRaw(pc) ? kChildLibRawFault : kChildOtherFault);
}

// A sanitizer report in the child (a bad access that LibRaw makes through an intercepted call):
// the first frame of the report that is not the sanitizer's own decides.
bool reportSiteInLibRaw = false;

void onChildReport(const char* report) {
  std::string_view text(report ? report : "");
  size_t at = 0;
  while ((at = text.find("    #", at)) != std::string_view::npos) {
    const size_t end = std::min(text.find('\n', at), text.size());
    const std::string_view frame = text.substr(at, end - at);
    at = end;
    const size_t address = frame.find(" 0x");
    if (address == std::string_view::npos) continue;
    const size_t in = frame.find(" in ");
    const bool runtime = (in != std::string_view::npos && frame.compare(in + 4, 2, "__") == 0) ||
                         frame.find("/libasan.so") != std::string_view::npos ||
                         frame.find("/libubsan.so") != std::string_view::npos;
    if (runtime) continue;
    reportSiteInLibRaw = inLibRaw(uintptr_t(std::strtoull(frame.data() + address + 1, nullptr, 16)));
    return;
  }
}

void onChildDeath() {
  _exit(reportSiteInLibRaw ? kChildLibRawFault : kChildOtherFault);
}

void exercise(const std::string& path, size_t size);

// Runs the input in a forked child first: true when it ended in a fault inside LibRaw.
bool faultsInLibRaw(const std::string& path, size_t size) {
  libRawRanges(); // found before the fork, not in a child that may be about to fault
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    signal(SIGALRM, SIG_DFL);
    alarm(kChildSeconds);
    // The child's reports are not findings: the run of the input in the parent shows ours.
    const int quiet = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (quiet >= 0) {
      if (__sanitizer_set_report_fd) __sanitizer_set_report_fd(reinterpret_cast<void*>(intptr_t(quiet)));
      dup2(quiet, 1);
      dup2(quiet, 2);
    }
    if (__asan_set_error_report_callback) __asan_set_error_report_callback(onChildReport);
    if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(onChildDeath);
    struct sigaction action {};
    action.sa_sigaction = onChildFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL}) sigaction(sig, &action, nullptr);
    exercise(path, size);
    _exit(kChildDone);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == kChildLibRawFault;
}

const std::string& fuzzPath() {
  static const std::string path = [] {
    const char* dir = std::getenv("TMPDIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/fennic_raw_fuzz." + std::to_string(getpid()) + ".dng";
  }();
  return path;
}

void checkText(const char (&text)[64]) {
  if (std::memchr(text, '\0', sizeof text) == nullptr) std::abort();
}

// The bridge's calls on the file, with the checks of what they hand back.
void exercise(const std::string& path, size_t size) {
  FennicMosaicInfo info;
  int32_t error = -1;
  if (FennicMosaic* mosaic = fennic::local::mosaicOpen(path.c_str(), &info, &error)) {
    if (error != 0 || info.width <= 0 || info.height <= 0) std::abort();
    for (int32_t c : info.cfa)
      if (c < 0 || c > 2) std::abort();
    checkText(info.make);
    checkText(info.model);
    const float* samples = fennic_mosaic_pixels(mosaic);
    if (!samples) std::abort();
    volatile float sink = 0;
    const size_t count = size_t(info.width) * size_t(info.height);
    for (size_t i = 0; i < count; ++i) sink = samples[i];
    (void)sink;
    fennic_mosaic_free(mosaic);
  } else if (error < 1 || error > 3) {
    std::abort();
  }

  FennicHotPixelStats stats{};
  if (const auto picture = fennic::decodeCore(path, true, true, 7.0f, stats)) {
    if (picture->width <= 0 || picture->height <= 0 || !picture->pixels.data()) std::abort();
    // The file's code: 1 when it has none, a code above 8 kept as it is (the pixels then as decoded).
    if (picture->orientation < 1 || picture->orientation > 65535) std::abort();
    const size_t count = size_t(picture->width) * size_t(picture->height) * 3;
    if (picture->pixels.size() != count) std::abort();
    for (size_t i = 0; i < count; ++i)
      if (!(picture->pixels.data()[i] <= 64.0f)) std::abort(); // NaN included
  }

  FennicCameraColor colour;
  fennic::local::cameraColor(path.c_str(), &colour);
  if (colour.count < 0 || colour.count > 2) std::abort();
  checkText(colour.make);
  checkText(colour.model);

  size_t length = 0;
  if (uint8_t* jpeg = fennic_thumbnail_jpeg(path.c_str(), &length)) {
    if (length < 4 || length > size || jpeg[0] != 0xFF || jpeg[1] != 0xD8) std::abort();
    fennic_free_bytes(jpeg);
  }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string& path = fuzzPath();
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return 0;
  const bool written = size == 0 || std::fwrite(data, 1, size, file) == size;
  std::fclose(file);
  if (!written) return 0;
  if (faultsInLibRaw(path, size)) return -1; // LibRaw's own fault: not a finding, not kept
  exercise(path, size);
  return 0;
}
