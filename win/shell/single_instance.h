// SPDX-License-Identifier: GPL-3.0-or-later
// One ordinary instance per user: a lock file and a Unix-domain socket in the runtime folder.
//
// The first start holds an exclusive flock on "instance.lock" and listens on "instance.sock"
// from the first moment of start-up. A later start sends its arguments (relative paths made
// absolute) and working directory there and exits once the first instance acknowledges them.
// Both ends check the peer's user with SO_PEERCRED. Hand-overs that arrive before the program
// is ready are kept and delivered, in order, once it is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::app {

// How long a second start waits for the running instance to take its arguments.
constexpr int kHandOverTimeoutMs = 3000;

// $XDG_RUNTIME_DIR/plovermark (mode 0700), else /tmp/plovermark-<uid> when it is a folder of
// ours with mode 0700; created on demand. Empty when neither can be used.
std::string runtimeFolder();

struct HandOver {
  std::vector<std::string> args; // the command line, program path first
  std::string cwd;               // the sender's working directory
};

// The hand-over of this process: arguments that name existing files or folders relative to the
// working directory become absolute (lexically normalised); the others stay as typed.
HandOver makeHandOver(int argc, char** argv);
std::string encodeHandOver(const HandOver& handOver);
bool decodeHandOver(std::string_view bytes, HandOver& out);

// A hand-over travels as an 8-byte header ("PMW1", then the body's size, little-endian) and
// the encoded body; the receiver answers one byte.
constexpr size_t kHandOverHeaderBytes = 8;
std::string handOverHeader(size_t bodySize);
// The body size a received header announces; none when it is not a hand-over header or the
// body would be larger than a hand-over may be.
std::optional<uint32_t> handOverBodySize(std::string_view header);

enum class InstanceRole {
  first,       // this process is the instance; second launches come to it
  forwarded,   // the running instance took this command line: exit 0
  notAnswered, // the running instance did not acknowledge in time: exit non-zero
  separate,    // PM_DEV_SEPARATE_INSTANCE=1: no check at all
  unavailable, // no runtime folder or socket: run without the check
};

// The single-instance check, first thing at start-up.
InstanceRole claimSingleInstance(int argc, char** argv);

// Hands queued and later second launches to the UI thread (call once the UI thread runs).
void secondLaunchesReady();

// A second launch on the UI thread: logs "second launch: " and the command line, brings the
// window to the front and opens the first existing path.
void receiveSecondLaunch(const HandOver& handOver);

// Stops listening, removes the socket and releases the lock (orderly shutdown).
void releaseSingleInstance();

// Opens the first argument after the program path that names an existing file or folder
// (relative ones against the working directory). True when a path was handed to the browser.
bool openPathFromCommandLine(const std::vector<std::string>& args);

} // namespace pm::app
