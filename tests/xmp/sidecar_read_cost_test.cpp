// SPDX-License-Identifier: GPL-3.0-or-later
// What reading a large sidecar costs in memory: "pmtool xmp read" of a 50 MB sidecar peaks at
// most about twice the sidecar's size above the same run on a small one, also when the record
// keeps its one large property. The peak is the
// process's own high-water mark (VmHWM), a bound that does not depend on the machine's speed.
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

extern char** environ;

namespace sidecar_read_cost_test {

constexpr size_t kSidecarBytes = 50u << 20;

// The Description's start tag without its closing ">", so that a shape may add attributes.
const std::string kHeadOpen =
    "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
    "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">"
    "<rdf:Description rdf:about=\"\" xmlns:xmp=\"http://ns.adobe.com/xap/1.0/\" "
    "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" xmlns:xmpMM=\"http://ns.adobe.com/xap/1.0/mm/\" "
    "xmlns:dc=\"http://purl.org/dc/elements/1.1/\" "
    "xmlns:crs=\"http://ns.adobe.com/camera-raw-settings/1.0/\" xmp:Rating=\"4\" crs:Exposure2012=\"+0.50\"";
const std::string kHead = kHeadOpen + ">";
const std::string kTail = "</rdf:Description></rdf:RDF></x:xmpmeta>\n";

// The peak resident size in bytes of one "pmtool xmp read PHOTO" run: its own VmHWM, read while
// the kernel holds it at its exit (ptrace), when its memory is still there. (The rusage of a
// spawned child is no use: it counts the spawning test process's peak, whose memory the child
// shared until it started pmtool.) The sanitizer's quarantine, which keeps freed memory resident
// to catch late uses, is switched off for the run, and so is its leak check, which traces the
// process itself. -1 when the run fails, -2 when this system does not let us trace.
long peakOfRead(const std::string& photo, std::string* output) {
  const std::string dir = pm::test::makeTempDir("run");
  const std::string outPath = dir + "/out";
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e)
    if (std::strncmp(*e, "ASAN_OPTIONS=", 13) != 0) env.emplace_back(*e);
  const char* asan = std::getenv("ASAN_OPTIONS");
  env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") +
                ":detect_leaks=0:quarantine_size_mb=0:thread_local_quarantine_size_kb=0");
  std::vector<char*> envp;
  for (std::string& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::string tool = pm::test::binPath("pmtool");
  std::vector<std::string> args = {tool, "xmp", "read", photo};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  const int out = open(outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (out < 0) return -1;
  const pid_t pid = fork();
  if (pid == 0) { // only async-signal-safe calls until the exec
    dup2(out, STDOUT_FILENO);
    if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) _exit(126);
    execve(tool.c_str(), argv.data(), envp.data());
    _exit(127);
  }
  close(out);
  if (pid < 0) return -1;
  int status = 0;
  // First stop: the exec. Then run to the exit, where the memory is still mapped.
  if (waitpid(pid, &status, 0) != pid) return -1;
  if (WIFEXITED(status)) return WEXITSTATUS(status) == 126 ? -2 : -1;
  ptrace(PTRACE_SETOPTIONS, pid, nullptr, reinterpret_cast<void*>(PTRACE_O_TRACEEXIT | PTRACE_O_EXITKILL));
  long peak = -1;
  ptrace(PTRACE_CONT, pid, nullptr, nullptr);
  while (waitpid(pid, &status, 0) == pid) {
    if (WIFEXITED(status) || WIFSIGNALED(status)) break;
    if (WIFSTOPPED(status) && (status >> 8) == (SIGTRAP | (PTRACE_EVENT_EXIT << 8))) {
      const std::string proc = pm::test::readFile("/proc/" + std::to_string(pid) + "/status");
      const size_t at = proc.find("VmHWM:");
      if (at != std::string::npos) peak = std::atol(proc.c_str() + at + 6) * 1024L;
      ptrace(PTRACE_CONT, pid, nullptr, nullptr);
      continue;
    }
    // Any other stop (a signal): hand the signal on.
    ptrace(PTRACE_CONT, pid, nullptr,
           reinterpret_cast<void*>(long(WIFSTOPPED(status) ? WSTOPSIG(status) : 0)));
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  if (output) *output = pm::test::readFile(outPath);
  return peak;
}

struct Shape {
  const char* name;
  std::function<std::string()> body; // about kSidecarBytes between the head and the tail
  std::function<std::string()> attributes = [] { return std::string(); }; // in the start tag
};

const Shape kShapes[] = {
    // The ancestors list some editors let grow without end: a million short items.
    {"a long list of another tool",
     [] {
       std::string body = "<photoshop:DocumentAncestors><rdf:Bag>\n";
       char item[80];
       for (size_t i = 0; body.size() < kSidecarBytes; ++i) {
         std::snprintf(item, sizeof item, "<rdf:li>xmp.did:%032zx</rdf:li>\n", i);
         body += item;
       }
       return body + "</rdf:Bag></photoshop:DocumentAncestors>";
     }},
    // One huge property of a namespace the reader does not know.
    {"one large property of another tool",
     [] { return "<xmpMM:Blob>" + std::string(kSidecarBytes, 'Q') + "</xmpMM:Blob>"; }},
    // One huge property that the record keeps, as an element, in a language alternative and as
    // an attribute of the Description. (The tool prints none of them, so this is the reading's
    // cost alone.)
    {"one large kept property",
     [] { return "<dc:title>" + std::string(kSidecarBytes, 'Q') + "</dc:title>"; }},
    {"one large kept language alternative",
     [] {
       return "<dc:description><rdf:Alt><rdf:li xml:lang=\"x-default\">" + std::string(kSidecarBytes, 'Q') +
              "</rdf:li></rdf:Alt></dc:description>";
     }},
    {"one large kept attribute", [] { return std::string(); },
     [] { return " photoshop:Credit=\"" + std::string(kSidecarBytes, 'Q') + "\""; }},
};

TEST(SidecarReadCost, ReadingASidecarCostsAboutTwiceItsSize) {
  const std::string dir = pm::test::makeTempDir();
  const std::string jpeg("\xFF\xD8\xFF\xD9", 4);
  ASSERT_TRUE(pm::test::writeFile(dir + "/small.jpg", jpeg));
  ASSERT_TRUE(pm::test::writeFile(dir + "/small.xmp", kHead + kTail));
  const long baseline = peakOfRead(dir + "/small.jpg", nullptr);
  if (baseline == -2) GTEST_SKIP() << "this system does not let a test trace its child";
  ASSERT_GT(baseline, 0);
  for (const Shape& shape : kShapes) {
    SCOPED_TRACE(shape.name);
    const std::string text = kHeadOpen + shape.attributes() + ">" + shape.body() + kTail;
    ASSERT_TRUE(pm::test::writeFile(dir + "/large.jpg", jpeg));
    ASSERT_TRUE(pm::test::writeFile(dir + "/large.xmp", text));
    std::string out;
    const long peak = peakOfRead(dir + "/large.jpg", &out);
    ASSERT_GT(peak, 0);
    EXPECT_NE(out.find("\"rating\":4"), std::string::npos) << out.substr(0, 400); // it was read
    // Twice the size, and a tenth more for the allocator's and the sanitizer's own books.
    EXPECT_LE(double(peak - baseline), 2.2 * double(text.size()))
        << "peak " << peak / 1048576 << " MB, small run " << baseline / 1048576 << " MB, sidecar "
        << text.size() / 1048576 << " MB";
    std::remove((dir + "/large.xmp").c_str());
  }
}

} // namespace sidecar_read_cost_test
