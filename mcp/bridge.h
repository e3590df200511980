// SPDX-License-Identifier: GPL-3.0-or-later
// The stdio bridge: `plovermark --mcp-stdio` relays an MCP client's standard input and output to
// the socket of a running instance, answers by itself while none runs, and reconnects.
//
// Threads: the main thread reads standard input; one reconnecting thread; one socket-reading
// thread per connection. pipeLock guards the connection, the remembered handshake and the
// pending ids; stdoutLock keeps every line written to standard output whole.
#pragma once

#include "foundation/json.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace pm::mcp {

// One connection to an instance; the socket closes with the last reference.
struct BridgeConnection {
  int fd = -1;
  ~BridgeConnection();
};

struct BridgeState {
  int stdinFd = 0;
  int stdoutFd = 1;
  std::timed_mutex stdoutLock;
  bool outputClosed = false; // under stdoutLock: the bridge is ending and writes no more lines
  std::mutex pipeLock;
  std::shared_ptr<BridgeConnection> pipe; // null while not connected
  int stopFd = -1;                        // eventfd, signalled once when the bridge ends
  std::string initializeLine;
  bool sawInitialized = false;
  std::set<std::string> pending; // ids forwarded and not answered, as compact JSON
  bool inputEnded = false;       // the client closed standard input: its session is over
  int32_t writingAnswers = 0;     // answers taken off pending and not yet written out
  std::condition_variable answersSignal; // with pipeLock: pending or writingAnswers went down
  std::atomic<bool> quitting{false};
  std::string pipeName; // the socket to use; empty: choose from the discovery files
  int32_t pid = 0;      // the instance to prefer; 0: the newest

  bool connect();
  void onPipeLost(const std::shared_ptr<BridgeConnection>& connection);
  // The client closed standard input: the instance is told the session ended (the socket's
  // sending side is shut, so it cancels the client's calls as a closed client's), the answers it
  // made before still come, and no new connection is made.
  void endInput();
  void notifyToolsChanged();
  void writeClient(const std::string& line);
  // Lets the line being written finish (waiting at most kBridgeFinishLineMillis), then drops
  // every later one: at its end the bridge leaves no cut line on standard output.
  void closeOutput();
  // Counts down writingAnswers once an answer taken off pending has been written.
  void answerWritten();
  // Waits until no forwarded request is owed an answer, at most seconds.
  void drainAnswers(double seconds);
  void sendResult(const vxjson::JsonValue& id, vxjson::JsonValue result);
  void sendError(const vxjson::JsonValue& id, int32_t code, const std::string& message);
};

struct InstanceInfo {
  int32_t pid = 0;
  int64_t started = 0;
  std::string pipe;
  std::string executable;
  std::string version;
};

// True when the arguments ask for the bridge (`--mcp-stdio`, any case); then runs it and stores
// its exit code.
bool stdioBridgeRequested(int argc, char** argv, int* exitCode);
// 0 after --list or at the end of standard input; 2 when standard output (or, when relaying,
// standard input) is not available.
int runBridge(int argc, char** argv);

void bridgeClientLine(BridgeState& bridge, const std::string& line);
bool writePipeLine(int fd, int stopFd, std::string line);
void pipeReader(BridgeState* bridge, std::shared_ptr<BridgeConnection> connection, std::string leftover);
void reconnectLoop(BridgeState* bridge);

// The discovery folder the bridge reads ($XDG_DATA_HOME/plovermark/mcp; not created).
std::string discoveryFolderPath();
std::vector<InstanceInfo> listInstances();
void answerOffline(BridgeState& bridge, const vxjson::JsonValue& message);

// How long a bridge whose standard input has ended still waits for the answers owed to the
// client (a request sent just before the end is answered whole, not cut off).
constexpr double kBridgeDrainSeconds = 5.0;
// How long the ending bridge waits for a line being written to standard output.
constexpr int kBridgeFinishLineMillis = 2'000;
// Seconds between two connection attempts.
constexpr double kBridgeRetrySeconds = 2.0;
// How long a new connection may take to answer the bridge's first ping before the attempt counts
// as failed.
constexpr int kBridgeProbeMillis = 10'000;

} // namespace pm::mcp
