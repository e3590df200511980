// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the crash files the next start reads back: the pending crash text, taken from
// the crash folder, summarised and symbolised with the dump it names, and the crash log's last
// block rewritten with the names. The input is the pending text and the dump, separated by the
// first NUL byte. In the text "@DUMP@" stands for the dump's path and "@PC@" for an address in
// this program; in the dump "@SELF@" stands for this program's module record (load base, end,
// build id and path), so that the seeds reach the symbol lookup whatever the build. The text
// taken is the file's bytes, and symbolising only appends to frame lines: every line of the
// text begins the line of the result in its place.
#include "tests/fuzz/fuzz_require.h"
#include "tests/fuzz/fuzz_scratch.h"
#include "win/feedback/crash_capture.h"
#include "win/feedback/crash_symbols.h"
#include "win/feedback/report.h"

#include <elf.h>
#include <link.h>
#include <sys/stat.h>

#include <cinttypes>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;

using fuzz_support::require;

void replaceAll(std::string& text, std::string_view from, const std::string& to) {
  for (size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
    text.replace(at, from.size(), to);
}

// "0x<base> 0x<end> <build id or -> <path>" of the running program, as the crash dump lists it.
std::string selfModule() {
  struct Found {
    uintptr_t base = 0, end = 0;
    std::string id = "-";
  } found;
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* out) {
        Found& f = *static_cast<Found*>(out);
        uintptr_t low = UINTPTR_MAX;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const ElfW(Phdr)& ph = info->dlpi_phdr[i];
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (ph.p_type == PT_LOAD) {
            low = std::min(low, start & ~uintptr_t(0xfff));
            f.end = std::max(f.end, start + ph.p_memsz);
          } else if (ph.p_type == PT_NOTE) {
            for (size_t at = 0; at + sizeof(ElfW(Nhdr)) <= ph.p_memsz;) {
              const auto* note = reinterpret_cast<const ElfW(Nhdr)*>(start + at);
              const size_t name = (note->n_namesz + 3) & ~size_t(3), desc = (note->n_descsz + 3) & ~size_t(3);
              const auto* bytes = reinterpret_cast<const unsigned char*>(note + 1);
              if (note->n_type == NT_GNU_BUILD_ID && note->n_namesz == 4 &&
                  std::memcmp(bytes, "GNU", 4) == 0) {
                f.id.clear();
                for (size_t b = 0; b < note->n_descsz; ++b) {
                  char hex[3];
                  std::snprintf(hex, sizeof hex, "%02x", bytes[name + b]);
                  f.id += hex;
                }
              }
              at += sizeof(ElfW(Nhdr)) + name + desc;
            }
          }
        }
        f.base = low;
        return 1; // the program itself comes first
      },
      &found);
  char head[64];
  std::snprintf(head, sizeof head, "0x%" PRIxPTR " 0x%" PRIxPTR " ", found.base, found.end);
  return head + found.id + " /proc/self/exe";
}

bool exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  static const std::string self = selfModule();
  static const std::string pc = [] {
    char text[32];
    std::snprintf(text, sizeof text, "%" PRIxPTR, reinterpret_cast<uintptr_t>(&LLVMFuzzerTestOneInput));
    return std::string(text);
  }();
  const std::string& folder = fuzz_scratch::folder("crash_report_fuzz");
  fuzz_scratch::empty(folder);
  const auto [textPart, dumpPart] =
      fuzz_scratch::splitAtNul(std::string_view(reinterpret_cast<const char*>(data), size));
  const std::string dumpPath = folder + "/plovermark-crash-1.dmp";
  std::string text(textPart), dump(dumpPart);
  replaceAll(text, "@DUMP@", dumpPath);
  replaceAll(text, "@PC@", pc);
  replaceAll(dump, "@SELF@", self);
  if (!fuzz_scratch::writeFile(dumpPath, dump)) return 0;

  // The start's road: the pending file is taken when it bears the crash mark, and only then.
  const std::string pendingPath = pm::feedback::joinPath(folder, pm::feedback::kPendingCrashName);
  if (!fuzz_scratch::writeFile(pendingPath, text)) return 0;
  std::string taken;
  const bool pending = pm::feedback::readPendingCrash(folder, &taken);
  require(!exists(pendingPath) || (!pending && !text.empty()));
  if (pending) require(taken == text);
  const std::string summary = pm::feedback::firstNonBlankLine(text);
  require(!summary.empty() && summary.size() <= text.size() + 12);

  const std::string named = pm::feedback::symbolizeCrashText(text);
  size_t in = 0, out = 0;
  while (in <= text.size() && out <= named.size()) {
    size_t inEnd = text.find('\n', in), outEnd = named.find('\n', out);
    if (inEnd == std::string::npos) inEnd = text.size();
    if (outEnd == std::string::npos) outEnd = named.size();
    require(std::string_view(named)
                .substr(out, outEnd - out)
                .starts_with(std::string_view(text).substr(in, inEnd - in)));
    in = inEnd + 1;
    out = outEnd + 1;
  }
  require((in > text.size()) == (out > named.size()));

  // The symboliser's own run over both files: the log's last block follows the pending text.
  const std::string logPath = pm::feedback::joinPath(folder, pm::feedback::kCrashLogName);
  const std::string logHead = "--------\nan earlier crash\n--------\n";
  if (!fuzz_scratch::writeFile(pendingPath, text) || !fuzz_scratch::writeFile(logPath, logHead + text))
    return 0;
  const bool rewritten = pm::feedback::symbolizeCrashFiles(pendingPath, logPath);
  require(rewritten == (!text.empty() && named != text));
  require(fuzz_scratch::readFile(pendingPath) == (rewritten ? named : text));
  require(fuzz_scratch::readFile(logPath) == logHead + (rewritten ? named : text));
  return 0;
}
