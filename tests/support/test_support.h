// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test binaries: the per-test sandbox, running tools, reading files.
#pragma once

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace pm::test {

// The fresh folder this test process runs in (holds the XDG folders and TMPDIR).
const std::string& sandbox();

// A new empty folder below the sandbox's TMPDIR.
std::string makeTempDir(const std::string& name = "t");

// Runs argv (no shell), returns the exit status (-1 on spawn failure; 128+signal when killed)
// and fills output with standard output and standard error when given; with errors given,
// standard error goes there instead, apart from standard output.
int run(const std::vector<std::string>& argv, std::string* output = nullptr, const std::string& input = {},
        std::string* errors = nullptr);

// Whether a program is on PATH.
bool haveProgram(const std::string& name);

// Path of an executable built beside the tests (<build>/bin/name).
std::string binPath(const std::string& name);

// Path below tests/data.
std::string dataPath(const std::string& rel);

std::string readFile(const std::string& path);
bool writeFile(const std::string& path, const std::string& bytes);
// A fixture folder made once per build tree and copied for every test that asks for it: the first
// call with a key (from any test process; others wait for it) runs make on an empty folder kept
// under the build tree; every call then copies that folder's files into `into` with their times.
// The key names the recipe (callers put in it whatever the files depend on, such as their recipe's
// source text, so a changed recipe makes its files again). False, with why, when make fails.
bool copyKeptFixture(const std::string& key, const std::string& into,
                     const std::function<bool(const std::string& folder)>& make, std::string* why);
// A short hexadecimal digest of text (not cryptographic), for fixture keys.
std::string textDigest(const std::string& text);

// A sidecar description's crop attributes (HasCrop and the four edges, fractions of the frame),
// with no space around them.
std::string cropAttributes(double top, double left, double bottom, double right);

// The names in a folder (not "." and ".."), sorted by bytes; empty when it cannot be read.
std::vector<std::string> namesIn(const std::string& dir);
// Two bytes, most significant first.
inline std::string be16(unsigned v) {
  return {char(v >> 8), char(v)};
}
// Four bytes, most significant first.
inline std::string be32(uint32_t v) {
  return {char(v >> 24), char(v >> 16), char(v >> 8), char(v)};
}

// Things that are no regular file but may sit under a photo's or a sidecar's name.
enum class OddFile { fifo, devNull, devZero, folder, socket };
inline constexpr OddFile kOddFiles[] = {OddFile::fifo, OddFile::devNull, OddFile::devZero, OddFile::folder,
                                        OddFile::socket};
// "FIFO", "link to /dev/null", ... for test messages.
const char* oddFileName(OddFile kind);
// Makes path (which must not exist) a FIFO, a symbolic link to /dev/null or /dev/zero, a folder,
// or a bound Unix socket. False when it could not.
bool makeOddFile(OddFile kind, const std::string& path);
// Whether path (not followed) is still what makeOddFile made.
bool isOddFile(OddFile kind, const std::string& path);

// Mounts a file-system image (a vfat card) at mountPoint with the kernel's loop driver, else through
// FUSE (fusefat); returns the command that unmounts it, or empty with why set when neither works.
std::vector<std::string> mountImage(const std::string& image, const std::string& mountPoint,
                                    std::string& why);

// The one wait of the tests for state nothing signals to them (a worker's counter, a file that
// appears, a window another program shows): polls condition every `pause` until it holds; true
// then, for ASSERT_TRUE at the call. The condition may do the polling's work itself (run a queue,
// pump a main context). It has no deadline of its own, so a loaded or sanitized run only waits
// longer: a condition that never holds is a hang, which the test's own timeout ends. A pause
// longer than the millisecond suits a condition that costs (a program run for each look).
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds pause = std::chrono::milliseconds(1)) {
  while (!condition()) std::this_thread::sleep_for(pause);
  return true;
}

// The same for a look that may rightly come to nothing (a program that ended, a tool this machine
// lacks): gives up once `limit` has passed, with the condition's last answer.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds pause,
                std::chrono::steady_clock::duration limit) {
  const auto end = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() >= end) return condition();
    std::this_thread::sleep_for(pause);
  }
  return true;
}

// Runs fn on its own thread and returns its result, for a call that could hang (a read of a FIFO,
// a stop that waits on a worker). Once the call has run for `note`, the process says on standard
// error which call it is waiting for, and goes on waiting: a slow machine or a sanitizer only makes
// the wait longer, and a real hang is ended by the test's own timeout with that line in its output.
template <class Fn>
auto withinTime(const std::string& what, Fn fn, std::chrono::seconds note = std::chrono::seconds(5)) {
  auto result = std::async(std::launch::async, std::move(fn));
  if (result.wait_for(note) != std::future_status::ready) {
    std::fprintf(stderr, "watchdog: %s still running after %lld s, waiting on\n", what.c_str(),
                 static_cast<long long>(note.count()));
    std::fflush(stderr);
    result.wait();
  }
  return result.get();
}

} // namespace pm::test
