// SPDX-License-Identifier: GPL-3.0-or-later
// The crash handlers and the writer of the crash text and the dump.
//
// Index: folder and install (top), the process map (modules, build ids), the text writer, the
// dump, the handlers.
#include "win/feedback/crash_capture.h"

#include "foundation/folders.h"
#include "foundation/signal_stack.h"
#include "win/feedback/crash_text.h"

#define UNW_LOCAL_ONLY
#include <libunwind.h>

#include <dirent.h>
#include <dlfcn.h>
#include <elf.h>
#include <fcntl.h>
#include <limits.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <time.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <mutex>
#include <new>

namespace pm::feedback {

namespace {

using crashtext::Line;
using crashtext::writeAll;

// Frames written at most, as deep crashes (a stack overflow) would otherwise fill the file.
constexpr int kMaxFrames = 96;
// Stack bytes kept in the dump, from the stack pointer up.
constexpr size_t kDumpStackBytes = 64 * 1024;
// Dumps that take part in pruning; further ones are left alone.
constexpr int kPruneListed = 64;
// The process map read at a crash: large enough for a sanitizer build's map.
constexpr size_t kMapsBytes = 2u << 20;
constexpr int kMaxMappings = 8192;

// The separators: the crash log's opening line (a line feed, 64 "=", a line feed) and the closing
// one of both files (64 "=", a line feed).
constexpr char kOpening[] = "\n================================================================\n";
constexpr char kClosing[] = "================================================================\n";
static_assert(sizeof kOpening - 1 == 66 && sizeof kClosing - 1 == 65);

// The runtime failures' code and name: a fatal error of the program, not a signal.
constexpr unsigned long kFatalAppExit = 0x40000015;

struct CrashState {
  std::atomic<int> guard{0};
  std::atomic<int> exiting{0};
  pid_t mainThread = 0;
  char folder[PATH_MAX] = {};
  char exe[PATH_MAX] = {};
  long localOffset = 0; // seconds east of UTC at installation
  std::atomic<CrashWriteHook> hook{nullptr};
  std::atomic<bool> symbolize{false};
  // libunwind, loaded privately so that its exception-unwinding symbols never replace the C++
  // runtime's.
  int (*initLocal)(unw_cursor_t*, unw_context_t*) = nullptr;
  int (*initLocal2)(unw_cursor_t*, unw_context_t*, int) = nullptr;
  int (*step)(unw_cursor_t*) = nullptr;
  int (*getReg)(unw_cursor_t*, unw_regnum_t, unw_word_t*) = nullptr;
};
CrashState state;

// Static so that the crash path keeps its stack small.
struct Mapping {
  uintptr_t start, end, offset;
  bool readable, executable;
  const char* path; // into mapsText, or null
};
char mapsText[kMapsBytes];
size_t mapsUsed = 0;
Mapping mappings[kMaxMappings];
int mappingCount = 0;
char crashLogPath[PATH_MAX + 64];
char pendingPath[PATH_MAX + 64];
char dumpPath[PATH_MAX + 64];
struct DumpEntry {
  int64_t mtime;
  char name[256];
};
DumpEntry dumpList[kPruneListed];

pid_t threadId() {
  return pid_t(syscall(SYS_gettid));
}

void joinInto(char* out, size_t capacity, const char* folder, const char* name) {
  size_t n = crashtext::copyText(out, capacity, folder);
  if (n + 1 < capacity) out[n++] = '/';
  crashtext::copyText(out + n, capacity - n, name);
}

bool isDirectory(const char* path) {
  struct stat st {};
  return ::stat(path, &st) == 0 && S_ISDIR(st.st_mode);
}

void stripTrailingSlashes(char* path) {
  size_t n = std::strlen(path);
  while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
}

void resolveFolder() {
  const char* env = std::getenv("PM_CRASH_DIR");
  if (env && *env && std::strlen(env) < PATH_MAX && isDirectory(env)) {
    crashtext::copyText(state.folder, sizeof state.folder, env);
    stripTrailingSlashes(state.folder);
    return;
  }
  const std::string local = pm::folders::localDataRoot();
  if (!local.empty() && local.size() < PATH_MAX) {
    if (!isDirectory(local.c_str())) ::mkdir(local.c_str(), 0700); // one level only
    if (isDirectory(local.c_str())) {
      crashtext::copyText(state.folder, sizeof state.folder, local.c_str());
      stripTrailingSlashes(state.folder);
      return;
    }
  }
  const char* tmp = std::getenv("TMPDIR");
  if (tmp && *tmp && std::strlen(tmp) < PATH_MAX && isDirectory(tmp)) {
    crashtext::copyText(state.folder, sizeof state.folder, tmp);
    stripTrailingSlashes(state.folder);
    return;
  }
  crashtext::copyText(state.folder, sizeof state.folder, ".");
}

std::once_flag folderOnce;

void ensureFolder() {
  std::call_once(folderOnce, resolveFolder);
}

void loadUnwinder() {
  void* lib = ::dlopen("libunwind.so.8", RTLD_NOW | RTLD_LOCAL);
  if (!lib) return;
  state.initLocal = reinterpret_cast<decltype(state.initLocal)>(::dlsym(lib, "_ULx86_64_init_local"));
  state.initLocal2 = reinterpret_cast<decltype(state.initLocal2)>(::dlsym(lib, "_ULx86_64_init_local2"));
  state.step = reinterpret_cast<decltype(state.step)>(::dlsym(lib, "_ULx86_64_step"));
  state.getReg = reinterpret_cast<decltype(state.getReg)>(::dlsym(lib, "_ULx86_64_get_reg"));
  // No cache: the global one takes a lock, which a crash inside the unwinder would hold.
  using SetPolicy = int (*)(unw_addr_space_t, unw_caching_policy_t);
  auto setPolicy = reinterpret_cast<SetPolicy>(::dlsym(lib, "_ULx86_64_set_caching_policy"));
  auto* space = static_cast<unw_addr_space_t*>(::dlsym(lib, "_ULx86_64_local_addr_space"));
  if (setPolicy && space) setPolicy(*space, UNW_CACHE_NONE);
  if (!state.initLocal || !state.initLocal2 || !state.step || !state.getReg) state.step = nullptr;
}

// ---- The process map ----

uintptr_t parseHex(const char*& p) {
  uintptr_t v = 0;
  for (;; ++p) {
    const char c = *p;
    if (c >= '0' && c <= '9')
      v = v * 16 + uintptr_t(c - '0');
    else if (c >= 'a' && c <= 'f')
      v = v * 16 + uintptr_t(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F')
      v = v * 16 + uintptr_t(c - 'A' + 10);
    else
      return v;
  }
}

// Reads /proc/self/maps into the static table; the texts stay in mapsText (each line's end
// becomes a zero byte, so a copy of the raw text is taken first by the dump).
void readMaps() {
  mapsUsed = 0;
  mappingCount = 0;
  const int fd = ::open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  while (mapsUsed < sizeof mapsText - 1) {
    const ssize_t n = ::read(fd, mapsText + mapsUsed, sizeof mapsText - 1 - mapsUsed);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    mapsUsed += size_t(n);
  }
  ::close(fd);
  mapsText[mapsUsed] = '\0';
}

void parseMaps() {
  char* p = mapsText;
  char* const end = mapsText + mapsUsed;
  while (p < end && mappingCount < kMaxMappings) {
    char* lineEnd = p;
    while (lineEnd < end && *lineEnd != '\n') ++lineEnd;
    *lineEnd = '\0';
    const char* q = p;
    Mapping m{};
    m.start = parseHex(q);
    if (*q == '-') ++q;
    m.end = parseHex(q);
    while (*q == ' ') ++q;
    m.readable = *q == 'r';
    m.executable = q[0] && q[1] && q[2] == 'x';
    while (*q && *q != ' ') ++q;
    while (*q == ' ') ++q;
    m.offset = parseHex(q);
    // Device and inode, then the path.
    for (int field = 0; field < 2; ++field) {
      while (*q == ' ') ++q;
      while (*q && *q != ' ') ++q;
    }
    while (*q == ' ') ++q;
    m.path = *q == '/' ? q : nullptr;
    mappings[mappingCount++] = m;
    p = lineEnd + 1;
  }
}

const Mapping* mappingOf(uintptr_t address) {
  for (int i = 0; i < mappingCount; ++i)
    if (address >= mappings[i].start && address < mappings[i].end) return &mappings[i];
  return nullptr;
}

bool readableRange(uintptr_t address, size_t size) {
  const Mapping* m = mappingOf(address);
  return m && m->readable && address + size <= m->end && address + size >= address;
}

const char* fileNameOf(const char* path) {
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '/') name = p + 1;
  return name;
}

// The module holding an address: its path and load base; false when no file is mapped there.
bool moduleOf(uintptr_t address, const char** path, uintptr_t* base) {
  const Mapping* m = mappingOf(address);
  if (!m || !m->path) return false;
  *path = m->path;
  *base = m->start - m->offset;
  return true;
}

// The GNU build id of the module mapped at base (its ELF header in memory), as lower-case hex;
// false when it has none or its headers are not readable.
bool buildIdOf(uintptr_t base, char* out, size_t capacity) {
  if (!readableRange(base, sizeof(Elf64_Ehdr))) return false;
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(base);
  if (std::memcmp(eh->e_ident, ELFMAG, SELFMAG) != 0 || eh->e_ident[EI_CLASS] != ELFCLASS64) return false;
  const uintptr_t phdrs = base + eh->e_phoff;
  if (eh->e_phentsize != sizeof(Elf64_Phdr) ||
      !readableRange(phdrs, size_t(eh->e_phnum) * sizeof(Elf64_Phdr)))
    return false;
  const auto* ph = reinterpret_cast<const Elf64_Phdr*>(phdrs);
  // The load bias: where the lowest loaded segment's page landed.
  uintptr_t lowest = UINTPTR_MAX;
  for (int i = 0; i < eh->e_phnum; ++i)
    if (ph[i].p_type == PT_LOAD && ph[i].p_vaddr < lowest) lowest = ph[i].p_vaddr;
  if (lowest == UINTPTR_MAX) return false;
  const uintptr_t bias = base - (lowest & ~uintptr_t(0xfff));
  for (int i = 0; i < eh->e_phnum; ++i) {
    if (ph[i].p_type != PT_NOTE) continue;
    const uintptr_t notes = bias + ph[i].p_vaddr;
    if (!readableRange(notes, ph[i].p_memsz)) continue;
    size_t at = 0;
    while (at + sizeof(Elf64_Nhdr) <= ph[i].p_memsz) {
      const auto* nh = reinterpret_cast<const Elf64_Nhdr*>(notes + at);
      const size_t nameSize = (nh->n_namesz + 3) & ~size_t(3);
      const size_t descSize = (nh->n_descsz + 3) & ~size_t(3);
      const char* name = reinterpret_cast<const char*>(nh + 1);
      const auto* desc = reinterpret_cast<const unsigned char*>(name + nameSize);
      if (at + sizeof(Elf64_Nhdr) + nameSize + nh->n_descsz > ph[i].p_memsz) break;
      if (nh->n_type == NT_GNU_BUILD_ID && nh->n_namesz == 4 && std::memcmp(name, "GNU", 4) == 0 &&
          nh->n_descsz * 2 + 1 <= capacity) {
        static const char digits[] = "0123456789abcdef";
        for (size_t k = 0; k < nh->n_descsz; ++k) {
          out[2 * k] = digits[desc[k] >> 4];
          out[2 * k + 1] = digits[desc[k] & 15];
        }
        out[2 * nh->n_descsz] = '\0';
        return true;
      }
      at += sizeof(Elf64_Nhdr) + nameSize + descSize;
    }
  }
  return false;
}

// ---- The text ----

struct Files {
  int log = -1;
  int pending = -1;
  void put(const Line& line) const {
    writeAll(log, line.data(), line.size());
    writeAll(pending, line.data(), line.size());
  }
  void put(const char* text) const {
    const size_t n = std::strlen(text);
    writeAll(log, text, n);
    writeAll(pending, text, n);
  }
  void close() {
    if (log >= 0) ::close(log);
    if (pending >= 0) ::close(pending);
    log = pending = -1;
  }
};

// What ended the process.
struct Fault {
  bool runtime = false; // a fatal runtime failure (no signal record)
  int signal = 0;
  int code = 0;          // si_code
  uintptr_t address = 0; // si_addr
};

const char* signalName(int signal) {
  switch (signal) {
  case SIGSEGV:
    return "SIGSEGV";
  case SIGBUS:
    return "SIGBUS";
  case SIGFPE:
    return "SIGFPE";
  case SIGILL:
    return "SIGILL";
  case SIGTRAP:
    return "SIGTRAP";
  case SIGABRT:
    return "SIGABRT";
  default:
    return "sconosciuta";
  }
}

uint64_t reg(const ucontext_t* uc, int r) {
  return uint64_t(uc->uc_mcontext.gregs[r]);
}

// Whether the bytes before address end a call instruction: a direct call (E8 and its 32-bit
// displacement) or an indirect one (FF with the ModRM's register field 2, in its two- to
// seven-byte forms, a REX prefix included).
bool followsCall(uintptr_t address) {
  if (!readableRange(address - 7, 7)) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(address);
  if (b[-5] == 0xE8) return true;
  for (int length = 2; length <= 7; ++length)
    if (b[-length] == 0xFF && (b[-length + 1] & 0x38) == 0x10) return true;
  return false;
}

// For a frame in code outside every module (a JIT's, such as the shaders a GL driver compiles into
// anonymous memory): the slot of the first word above sp that is a return address into a module's
// code (it follows a call there), which it stores in *returnAddress; 0 when none lies within the
// stack's mapping and the dump's reach.
uintptr_t returnSlotAbove(uintptr_t sp, uintptr_t* returnAddress) {
  const Mapping* stack = mappingOf(sp);
  if (!stack || !stack->readable) return 0;
  const uintptr_t end = std::min<uintptr_t>(stack->end, sp + kDumpStackBytes);
  for (uintptr_t slot = (sp + 7) & ~uintptr_t(7); slot + sizeof(uintptr_t) <= end;
       slot += sizeof(uintptr_t)) {
    const uintptr_t word = *reinterpret_cast<const uintptr_t*>(slot);
    const Mapping* code = mappingOf(word);
    if (!code || !code->executable || !code->path || !followsCall(word)) continue;
    *returnAddress = word;
    return slot;
  }
  return 0;
}

// The context the walk takes up again from: the crash's registers, with the return address found
// as the program counter and the stack pointer just above its slot. Static, as the crash path's
// other buffers.
ucontext_t resumed;

void writeFrames(const Files& files, ucontext_t* uc, bool signalFrame) {
  Line line;
  const char* path = nullptr;
  uintptr_t base = 0;
  const uintptr_t rip = uintptr_t(reg(uc, REG_RIP));
  files.put(moduleOf(rip, &path, &base) ? "stack:\n" : "stack (pila dal PC):\n");
  auto frame = [&](int index, uintptr_t pc) {
    line.clear();
    Line number;
    number.dec(uint64_t(index));
    line.text("  #").left(number.data(), 2).text(" ");
    if (moduleOf(pc, &path, &base)) {
      line.text(fileNameOf(path)).text("+0x").hex(pc - base, 0, false);
      line.text("  [0x").hex(pc).text("]\n");
    } else {
      line.text("?+0x0").text("  (pc=0x").hex(pc).text(", nessun modulo)\n");
    }
    files.put(line);
  };
  if (!state.step) {
    frame(0, rip);
    return;
  }
  unw_cursor_t cursor;
  const int init =
      signalFrame ? state.initLocal2(&cursor, uc, UNW_INIT_SIGNAL_FRAME) : state.initLocal(&cursor, uc);
  if (init < 0) {
    frame(0, rip);
    return;
  }
  // Code outside every module has no unwind information; the unwinder's guess there (a frame
  // pointer's chain) skips the frame that called into it. Once, the walk takes up again from the
  // first return address above the stack pointer instead.
  bool scanned = false;
  for (int index = 0; index < kMaxFrames; ++index) {
    unw_word_t pc = 0, sp = 0;
    if (state.getReg(&cursor, UNW_REG_IP, &pc) < 0 || pc == 0) break;
    frame(index, uintptr_t(pc));
    uintptr_t returnAddress = 0, slot = 0;
    if (!scanned && !moduleOf(uintptr_t(pc), &path, &base) && state.getReg(&cursor, UNW_REG_SP, &sp) >= 0 &&
        (slot = returnSlotAbove(uintptr_t(sp), &returnAddress)) != 0) {
      scanned = true;
      std::memcpy(&resumed, uc, sizeof resumed);
      resumed.uc_mcontext.gregs[REG_RIP] = greg_t(returnAddress);
      resumed.uc_mcontext.gregs[REG_RSP] = greg_t(slot + sizeof(uintptr_t));
      if (state.initLocal2(&cursor, &resumed, 0) < 0) break;
      continue;
    }
    if (state.step(&cursor) <= 0) break;
  }
}

// The dump: registers, the modules with their build ids, the process map, and the stack from
// the stack pointer up (at most 64 KiB, within its mapping).
bool writeDump(int fd, const Fault& fault, const ucontext_t* uc, char* rawMaps, size_t rawSize) {
  Line line;
  bool ok = true;
  auto put = [&] {
    ok = writeAll(fd, line.data(), line.size()) && ok;
    line.clear();
  };
  line.text("plovermark dump 1\n");
  put();
  line.text("pid=").dec(uint64_t(::getpid())).text(" tid=").dec(uint64_t(threadId())).text(" signal=");
  line.dec(uint64_t(fault.signal)).text(" runtime=").dec(fault.runtime ? 1 : 0).text("\n");
  put();
  static const struct {
    const char* name;
    int index;
  } registers[] = {{"rip", REG_RIP}, {"rsp", REG_RSP}, {"rbp", REG_RBP},   {"rax", REG_RAX}, {"rbx", REG_RBX},
                   {"rcx", REG_RCX}, {"rdx", REG_RDX}, {"rsi", REG_RSI},   {"rdi", REG_RDI}, {"r8", REG_R8},
                   {"r9", REG_R9},   {"r10", REG_R10}, {"r11", REG_R11},   {"r12", REG_R12}, {"r13", REG_R13},
                   {"r14", REG_R14}, {"r15", REG_R15}, {"eflags", REG_EFL}};
  for (const auto& r : registers) {
    line.text("reg ").text(r.name).text(" 0x").hex(reg(uc, r.index), 16).text("\n");
    put();
  }
  // One line per module (the mapping at its file offset 0): load base, end of its last mapping,
  // build id ("-" when none) and path.
  for (int i = 0; i < mappingCount; ++i) {
    const Mapping& m = mappings[i];
    if (!m.path || m.offset != 0) continue;
    uintptr_t end = m.end;
    for (int j = i + 1; j < mappingCount && mappings[j].path && !std::strcmp(mappings[j].path, m.path); ++j)
      end = mappings[j].end;
    char id[130];
    if (!buildIdOf(m.start, id, sizeof id)) crashtext::copyText(id, sizeof id, "-");
    line.text("module 0x").hex(m.start, 0, false).text(" 0x").hex(end, 0, false).text(" ").text(id).text(" ");
    ok = writeAll(fd, line.data(), line.size()) && ok;
    line.clear();
    ok = writeAll(fd, m.path, std::strlen(m.path)) && ok;
    ok = writeAll(fd, "\n", 1) && ok;
  }
  line.text("maps ").dec(rawSize).text("\n");
  put();
  ok = writeAll(fd, rawMaps, rawSize) && ok;
  const uintptr_t sp = uintptr_t(reg(uc, REG_RSP));
  size_t stackBytes = 0;
  if (const Mapping* m = mappingOf(sp); m && m->readable)
    stackBytes = std::min<size_t>(kDumpStackBytes, m->end - sp);
  line.text("stack 0x").hex(sp, 0, false).text(" ").dec(stackBytes).text("\n");
  put();
  if (stackBytes) ok = writeAll(fd, reinterpret_cast<const char*>(sp), stackBytes) && ok;
  return ok;
}

// The raw map text, kept for the dump before parsing cuts it into lines.
char rawMapsCopy[kMapsBytes];

// Runs the executable again as the symboliser of the files just written and waits for it (at
// most kSymbolizerWaitMilliseconds; then it is killed, and the files it had not replaced yet stay
// as they are, since it replaces them atomically). The child is forked by the raw system call so
// that no fork handler of a library runs in a crashed process, and it executes at once.
void runSymbolizer() {
  if (!state.symbolize.load() || !state.exe[0]) return;
  char* argv[] = {state.exe, const_cast<char*>(kSymbolizeCrashOption), pendingPath, crashLogPath, nullptr};
  const long child = ::syscall(SYS_clone, long(SIGCHLD), 0L, 0L, 0L, 0L);
  if (child < 0) return;
  if (child == 0) {
    // The handler blocks the crash's signal; the helper starts with none blocked.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    ::execve(state.exe, argv, environ);
    ::_exit(127);
  }
  for (int waited = 0;; waited += 10) {
    int status = 0;
    const pid_t done = ::waitpid(pid_t(child), &status, WNOHANG);
    if (done == pid_t(child) || (done < 0 && errno != EINTR)) return;
    if (waited >= kSymbolizerWaitMilliseconds) {
      ::kill(pid_t(child), SIGKILL);
      ::waitpid(pid_t(child), &status, 0);
      return;
    }
    timespec pause{0, 10 * 1000 * 1000};
    ::nanosleep(&pause, nullptr);
  }
}

void writeCrashReport(const Fault& fault, ucontext_t* uc, const char* cause) {
  // The time, once.
  timespec now{};
  ::clock_gettime(CLOCK_REALTIME, &now);
  const crashtext::CivilTime t = crashtext::civilFromSeconds(int64_t(now.tv_sec) + state.localOffset);
  Line stamp;
  stamp.dec(uint64_t(t.year), 4).dec(uint64_t(t.month), 2).dec(uint64_t(t.day), 2).text("-");
  stamp.dec(uint64_t(t.hour), 2).dec(uint64_t(t.minute), 2).dec(uint64_t(t.second), 2);

  // The files.
  Files files;
  joinInto(crashLogPath, sizeof crashLogPath, state.folder, kCrashLogName);
  joinInto(pendingPath, sizeof pendingPath, state.folder, kPendingCrashName);
  files.log = ::open(crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  writeAll(files.log, kOpening, sizeof kOpening - 1);
  files.pending = ::open(pendingPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);

  // Header, cause, program, thread.
  Line line;
  line.text(kCrashMark).text(" - CRASH  ").dec(uint64_t(t.year), 4).text("-").dec(uint64_t(t.month), 2);
  line.text("-")
      .dec(uint64_t(t.day), 2)
      .text(" ")
      .dec(uint64_t(t.hour), 2)
      .text(":")
      .dec(uint64_t(t.minute), 2);
  line.text(":").dec(uint64_t(t.second), 2).text("  pid=").dec(uint64_t(::getpid()));
  line.text(" tid=").dec(uint64_t(threadId())).text("\n");
  files.put(line);
  if (CrashWriteHook hook = state.hook.load()) hook();
  line.clear();
  files.put(line.text("causa: ").text(cause).text("\n"));
  line.clear();
  files.put(line.text("exe: ").text(state.exe).text("\n"));
  const pid_t self = threadId();
  line.clear();
  line.text("thread del crash: ").dec(uint64_t(self)).text(" (principale: ");
  line.text(state.mainThread == 0 ? "non so" : self == state.mainThread ? "si'" : "no").text(")\n");
  files.put(line);

  readMaps();
  const size_t rawSize = mapsUsed;
  std::memcpy(rawMapsCopy, mapsText, rawSize);
  parseMaps();

  // What happened.
  line.clear();
  if (fault.runtime) {
    line.text("eccezione: 0x").hex(kFatalAppExit, 8).text(" (FATAL_APP_EXIT)  a 0x0\n");
    files.put(line);
  } else {
    line.text("eccezione: 0x").hex(uint64_t(fault.signal), 8).text(" (").text(signalName(fault.signal));
    line.text(")  a 0x").hex(uc ? reg(uc, REG_RIP) : 0).text("\n");
    files.put(line);
    // The access, for a fault the kernel raised (not one sent by another process).
    if (fault.signal == SIGSEGV && fault.code > 0 && uc) {
      const uint64_t error = reg(uc, REG_ERR);
      const char* kind = (error & 0x10) ? "ESECUZIONE (DEP)" : (error & 0x2) ? "SCRITTURA" : "LETTURA";
      line.clear();
      files.put(line.text("  ").text(kind).text(" all'indirizzo 0x").hex(fault.address).text("\n"));
    }
  }
  // Nothing records window messages; the heading stays for the readers of the text.
  files.put("ultimi messaggi (dal piu' vecchio):\n");

  // Registers and stack.
  if (uc) {
    files.put("registri:\n");
    line.clear();
    line.text("  Rip=0x").hex(reg(uc, REG_RIP), 16).text("  Rsp=0x").hex(reg(uc, REG_RSP), 16);
    files.put(line.text("  Rbp=0x").hex(reg(uc, REG_RBP), 16).text("\n"));
    line.clear();
    line.text("  Rax=0x").hex(reg(uc, REG_RAX), 16).text("  Rcx=0x").hex(reg(uc, REG_RCX), 16);
    files.put(line.text("  Rdx=0x").hex(reg(uc, REG_RDX), 16).text("\n"));
    line.clear();
    files.put(
        line.text("  R8 =0x").hex(reg(uc, REG_R8), 16).text("  R9 =0x").hex(reg(uc, REG_R9), 16).text("\n"));
    writeFrames(files, uc, !fault.runtime);
  } else {
    files.put("stack: (nessun contesto)\n");
  }

  // The text is on disk before the dump is tried.
  files.close();

  // The dump.
  pruneDumps(kDumpsKeptBeforeNew);
  Line name;
  name.text("plovermark-").dec(uint64_t(::getpid())).text("-").text(stamp.data(), stamp.size()).text(".dmp");
  joinInto(dumpPath, sizeof dumpPath, state.folder, name.data());
  const char* failedStep = nullptr;
  int error = 0;
  uint64_t dumpSize = 0;
  const int dump = ::open(dumpPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (dump < 0) {
    failedStep = "open";
    error = errno;
  } else {
    if (!uc || !writeDump(dump, fault, uc, rawMapsCopy, rawSize)) {
      failedStep = "write";
      error = uc ? errno : EINVAL;
    } else {
      struct stat st {};
      if (::fstat(dump, &st) == 0) dumpSize = uint64_t(st.st_size);
    }
    ::close(dump);
  }

  // The dump's line and the closing separator.
  files.log = ::open(crashLogPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  files.pending = ::open(pendingPath, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  line.clear();
  if (!failedStep) {
    line.text("dump: ").text(dumpPath).text(" (").dec(dumpSize).text(" byte)\n");
  } else {
    line.text("dump FALLITO: ").text(failedStep).text(" err=").dec(uint64_t(error)).text("  (");
    line.text(dumpPath).text(")\n");
  }
  files.put(line);
  files.put(kClosing);
  files.close();

  // Function names and lines, by a helper process.
  runSymbolizer();
}

// ---- The handlers ----

constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP};

bool claim() {
  int expected = 0;
  return state.guard.compare_exchange_strong(expected, 1);
}

void onFaultSignal(int signal, siginfo_t* info, void* context) {
  if (!claim()) ::_exit(kExitSecondCrash);
  if (state.exiting.load()) ::_exit(0);
  auto* uc = static_cast<ucontext_t*>(context);
  Fault fault;
  fault.signal = signal;
  if (!info || !uc) {
    writeCrashReport(fault, nullptr, "eccezione non gestita");
    ::_exit(kExitNoRecord);
  }
  fault.code = info->si_code;
  fault.address = reinterpret_cast<uintptr_t>(info->si_addr);
  writeCrashReport(fault, uc, "eccezione non gestita");
  // The default action and the signal again: the parent sees what ended the process.
  struct sigaction fallback {};
  fallback.sa_handler = SIG_DFL;
  sigemptyset(&fallback.sa_mask);
  ::sigaction(signal, &fallback, nullptr);
  ::raise(signal);
}

[[noreturn]] void crashFromRuntime(const char* cause) {
  if (!claim()) ::_exit(kExitSecondCrash);
  static ucontext_t context;
  ::getcontext(&context);
  Fault fault;
  fault.runtime = true;
  writeCrashReport(fault, &context, cause);
  ::_exit(kExitRuntimeFailure);
}

void onAbortSignal(int, siginfo_t*, void*) {
  crashFromRuntime("SIGABRT");
}

[[noreturn]] void onTerminate() {
  crashFromRuntime("std::terminate (eccezione C++ non catturata)");
}

void onOutOfMemory() {
  crashFromRuntime("operator new: memoria esaurita");
}

} // namespace

std::string crashFolder() {
  ensureFolder();
  return state.folder;
}

void installCrashHandlers() {
  static std::once_flag once;
  std::call_once(once, [] {
    ensureFolder();
    state.mainThread = threadId();
    const ssize_t n = ::readlink("/proc/self/exe", state.exe, sizeof state.exe - 1);
    state.exe[n > 0 ? size_t(n) : 0] = '\0';
    const time_t now = ::time(nullptr);
    struct tm local {};
    if (::localtime_r(&now, &local)) state.localOffset = local.tm_gmtoff;
    loadUnwinder();
    pm::ensureAlternateSignalStack();
    struct sigaction fault {};
    fault.sa_sigaction = onFaultSignal;
    fault.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&fault.sa_mask);
    for (int signal : kFaultSignals) ::sigaction(signal, &fault, nullptr);
    struct sigaction abortAction {};
    abortAction.sa_sigaction = onAbortSignal;
    abortAction.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&abortAction.sa_mask);
    ::sigaction(SIGABRT, &abortAction, nullptr);
    std::set_terminate(onTerminate);
    std::set_new_handler(onOutOfMemory);
  });
}

void enableCrashSymbolizer() {
  state.symbolize.store(true);
}

void markCrashExiting() {
  state.exiting.exchange(1);
}

void setCrashWriteHook(CrashWriteHook hook) {
  state.hook.store(hook);
}

void pruneDumps(int keep) {
  const int dir = ::open(state.folder[0] ? state.folder : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  int listed = 0;
  alignas(8) static char entries[16384];
  bool full = false;
  while (!full) {
    const long n = ::syscall(SYS_getdents64, dir, entries, sizeof entries);
    if (n <= 0) break;
    for (long at = 0; at < n;) {
      struct Entry64 {
        uint64_t ino;
        int64_t off;
        unsigned short reclen;
        unsigned char type;
        char name[1];
      };
      const auto* e = reinterpret_cast<const Entry64*>(entries + at);
      at += e->reclen;
      const size_t length = std::strlen(e->name);
      if (length < 15 || std::strncmp(e->name, "plovermark-", 11) != 0 ||
          std::strcmp(e->name + length - 4, ".dmp") != 0 || length >= sizeof dumpList[0].name)
        continue;
      struct stat st {};
      if (::fstatat(dir, e->name, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISDIR(st.st_mode)) continue;
      if (listed == kPruneListed) {
        full = true;
        break;
      }
      dumpList[listed].mtime = int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
      crashtext::copyText(dumpList[listed].name, sizeof dumpList[listed].name, e->name);
      ++listed;
    }
  }
  while (listed > keep && listed > 0) {
    int oldest = 0;
    for (int i = 1; i < listed; ++i)
      if (dumpList[i].mtime < dumpList[oldest].mtime) oldest = i;
    ::unlinkat(dir, dumpList[oldest].name, 0);
    for (int i = oldest; i + 1 < listed; ++i) dumpList[i] = dumpList[i + 1];
    --listed;
  }
  ::close(dir);
}

} // namespace pm::feedback
