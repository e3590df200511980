// SPDX-License-Identifier: GPL-3.0-or-later
// Symbolising the frames of a crash text with the modules its dump lists.
#include "win/feedback/crash_symbols.h"

#include "foundation/atomic_write.h"
#include "win/feedback/crash_capture.h"

#include <cxxabi.h>
#include <elfutils/libdwfl.h>
#include <fcntl.h>
#include <gelf.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <vector>

namespace pm::feedback {

namespace {

// Adds function names and source lines to the frame addresses of a crash text. The text names its
// dump, the dump lists the modules with their address ranges and build ids, and each frame's
// address is matched to a module and looked up through libdwfl. A text that gains nothing comes
// back unchanged, and the file-level step takes that equality as its sign to write nothing. The
// helper mode at the end is a thin command-line wrapper around that step.
struct ModuleRecord {
  uint64_t base = 0;
  uint64_t end = 0;
  std::string buildId;
  std::string path;
};

// The dump's module lines: "module 0x<base> 0x<end> <build id or -> <path>".
std::vector<ModuleRecord> modulesOfDump(const std::string& dumpPath) {
  std::vector<ModuleRecord> modules;
  std::ifstream in(dumpPath, std::ios::binary);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("maps ", 0) == 0) break; // the raw map and the stack follow
    if (line.rfind("module 0x", 0) != 0) continue;
    ModuleRecord m;
    // One byte more than the %159s below can store, for the terminator.
    char id[160] = {};
    // %n does not count in sscanf's result, so a value still at 0 shows that the scan stopped
    // before the path.
    int consumed = 0;
    if (std::sscanf(line.c_str(), "module 0x%" SCNx64 " 0x%" SCNx64 " %159s %n", &m.base, &m.end, id,
                    &consumed) < 3 ||
        consumed <= 0)
      continue;
    m.buildId = id;
    // Taken as the rest of the line rather than scanned with %s, so a path with spaces stays
    // whole.
    m.path = line.substr(size_t(consumed));
    modules.push_back(std::move(m));
  }
  return modules;
}

std::string hexOf(const unsigned char* bytes, int n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (int i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}

// The load bias of a file mapped at base: base minus the page of its lowest loaded segment.
bool biasOf(const std::string& path, uint64_t base, uint64_t* bias) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  // libelf requires this call before elf_begin.
  elf_version(EV_CURRENT);
  Elf* elf = elf_begin(fd, ELF_C_READ, nullptr);
  bool ok = false;
  if (elf) {
    size_t count = 0;
    uint64_t lowest = UINT64_MAX;
    if (elf_getphdrnum(elf, &count) == 0) {
      for (size_t i = 0; i < count; ++i) {
        GElf_Phdr ph;
        if (gelf_getphdr(elf, int(i), &ph) && ph.p_type == PT_LOAD && ph.p_vaddr < lowest)
          lowest = ph.p_vaddr;
      }
    }
    // Still UINT64_MAX when the file has no loadable segment or could not be read as ELF; the bias
    // is then left unset. With a base of 0x7f0000001000 and a lowest segment at 0x0 the bias is
    // the base itself.
    if (lowest != UINT64_MAX) {
      *bias = base - (lowest & ~uint64_t(0xfff));
      ok = true;
    }
    elf_end(elf);
  }
  ::close(fd);
  return ok;
}

struct DwflCloser {
  void operator()(Dwfl* d) const { dwfl_end(d); }
};

std::string demangled(const char* name) {
  // A name that is not a mangled C++ one, such as main, gives a nonzero status and is returned as
  // it stands. The demangled buffer comes from malloc, hence std::free.
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> text(abi::__cxa_demangle(name, nullptr, nullptr, &status),
                                              std::free);
  return status == 0 && text ? std::string(text.get()) : std::string(name);
}

// The dump path the text names: "dump: <path> (<n> byte)".
std::string dumpPathOf(const std::string& text) {
  // The leading newline ties the match to the start of a line; the 7 added below is the length of
  // this pattern.
  const size_t at = text.find("\ndump: ");
  if (at == std::string::npos) return {};
  const size_t start = at + 7;
  const size_t end = text.find(" (", start);
  const size_t lineEnd = text.find('\n', start);
  if (end == std::string::npos || (lineEnd != std::string::npos && end > lineEnd)) return {};
  return text.substr(start, end - start);
}

} // namespace

std::string symbolizeCrashText(const std::string& text) {
  const std::string dumpPath = dumpPathOf(text);
  if (dumpPath.empty()) return text;
  const std::vector<ModuleRecord> modules = modulesOfDump(dumpPath);
  if (modules.empty()) return text;

  // find_elf may stay null because modules are reported by file path, which opens the ELF
  // directly.
  static const Dwfl_Callbacks callbacks = {
      .find_elf = nullptr,
      .find_debuginfo = dwfl_standard_find_debuginfo,
      .section_address = dwfl_offline_section_address,
      .debuginfo_path = nullptr,
  };
  std::unique_ptr<Dwfl, DwflCloser> dwfl(dwfl_begin(&callbacks));
  if (!dwfl) return text;
  // Modules are reported as they are first needed; a build id that differs keeps them out.
  std::map<size_t, Dwfl_Module*> reported;
  // Finds the module whose half-open range [base, end) holds pc and reports it to libdwfl once.
  // Failures are cached as null too, so a missing or mismatched file is not opened again for each
  // frame.
  auto moduleFor = [&](uint64_t pc) -> Dwfl_Module* {
    for (size_t i = 0; i < modules.size(); ++i) {
      const ModuleRecord& m = modules[i];
      if (pc < m.base || pc >= m.end) continue;
      if (auto it = reported.find(i); it != reported.end()) return it->second;
      Dwfl_Module* mod = nullptr;
      uint64_t bias = 0;
      if (m.buildId != "-" && biasOf(m.path, m.base, &bias)) {
        // The _add form keeps the modules reported for earlier frames; a plain begin would drop
        // them and leave the cached pointers dangling.
        dwfl_report_begin_add(dwfl.get());
        mod = dwfl_report_elf(dwfl.get(), m.path.c_str(), m.path.c_str(), -1, bias, false);
        dwfl_report_end(dwfl.get(), nullptr, nullptr);
        const unsigned char* bits = nullptr;
        GElf_Addr vaddr = 0;
        const int n = mod ? dwfl_module_build_id(mod, &bits, &vaddr) : -1;
        // A file replaced since the crash would give plausible but wrong names, so no names are
        // better.
        if (n <= 0 || hexOf(bits, n) != m.buildId) mod = nullptr;
      }
      reported[i] = mod;
      return mod;
    }
    return nullptr;
  };

  std::istringstream in(text);
  std::string out;
  std::string line;
  bool any = false;
  while (std::getline(in, line)) {
    int index = -1;
    // The last match counts, since the address closes the line and a module path before it may
    // hold brackets. Skipping lines already named makes a second run over the same text harmless.
    const size_t open = line.rfind("  [0x");
    const size_t close = open == std::string::npos ? open : line.find(']', open);
    // A frame line as the handler wrote it ends with its address; one with more is done.
    const bool named = close == std::string::npos || close + 1 != line.size();
    if (line.rfind("  #", 0) == 0 && !named && std::sscanf(line.c_str(), "  #%d", &index) == 1) {
      // The 5 skips two spaces, the bracket and "0x"; strtoull stops at the closing bracket.
      const uint64_t pc = std::strtoull(line.c_str() + open + 5, nullptr, 16);
      // Return addresses point after their call: look up the call itself.
      const uint64_t address = index > 0 && pc > 0 ? pc - 1 : pc;
      if (Dwfl_Module* mod = pc ? moduleFor(pc) : nullptr) {
        // The offset belongs to the address looked up, not to the printed one: in frame 2 a pc of
        // 0x1010 in a function starting at 0x1000 prints +0xf.
        GElf_Off offset = 0;
        GElf_Sym sym;
        if (const char* name = dwfl_module_addrinfo(mod, address, &offset, &sym, nullptr, nullptr, nullptr)) {
          char piece[64];
          std::snprintf(piece, sizeof piece, " +0x%" PRIx64, uint64_t(offset));
          line += "  " + demangled(name) + piece;
          any = true;
        }
        if (Dwfl_Line* source = dwfl_module_getsrc(mod, address)) {
          int lineNumber = 0;
          const char* file = dwfl_lineinfo(source, nullptr, &lineNumber, nullptr, nullptr, nullptr);
          line += "  [" + std::string(file ? file : "?") + ":" + std::to_string(lineNumber) + "]";
          any = true;
        }
      }
    }
    out += line;
    out += '\n';
  }
  if (!any) return text;
  // The loop ends every line with a newline, so a text that lacked the last one must lose it
  // again.
  if (!text.empty() && text.back() != '\n') out.pop_back();
  return out;
}

namespace {

bool readWhole(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  // An empty file yields an empty text and still true; the caller tests for emptiness itself.
  bytes << in.rdbuf();
  *text = bytes.str();
  return !in.bad();
}

} // namespace

// Replaces the pending text first, then the same block at the end of the log. True means that the
// pending file was rewritten; the log's outcome does not change the result.
bool symbolizeCrashFiles(const std::string& pendingPath, const std::string& logPath) {
  std::string pending;
  if (!readWhole(pendingPath, &pending) || pending.empty()) return false;
  const std::string named = symbolizeCrashText(pending);
  if (named == pending) return false;
  pm::AtomicWriteOptions options;
  options.newFileMode = 0600;
  if (!pm::atomicWriteFile(pendingPath, named, options)) return false;
  // The log's last block is the pending text after its opening separator.
  std::string log;
  // The size test keeps the subtraction from wrapping. With a 900-byte log and a 300-byte pending
  // text, bytes 600 to 899 must match exactly; if something else was appended since, the log stays
  // as it is.
  if (readWhole(logPath, &log) && log.size() >= pending.size() &&
      log.compare(log.size() - pending.size(), pending.size(), pending) == 0) {
    log.replace(log.size() - pending.size(), pending.size(), named);
    pm::atomicWriteFile(logPath, log, options);
  }
  return true;
}

// Returns whether the arguments asked for this mode, not whether it worked. When false, exitCode
// is untouched and the program should start normally; otherwise it is 0 if names were written and
// 1 if not, which includes a text with nothing to add.
bool runCrashSymbolizerMode(int argc, char** argv, int* exitCode) {
  if (argc != 4 || std::strcmp(argv[1], kSymbolizeCrashOption) != 0) return false;
  *exitCode = symbolizeCrashFiles(argv[2], argv[3]) ? 0 : 1;
  return true;
}

} // namespace pm::feedback
