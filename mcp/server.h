// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP transport: a Unix-domain socket "mcp.<pid>" in the runtime folder, newline-delimited
// messages, a discovery file per running instance.
//
// start, stop and the accessors run on the UI thread; send may be called from any thread. Each
// client has one reader and one writer thread; received lines reach the protocol layer only
// through pm::runOnUiThread, in the order they were cut. Only peers of this user are served.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::mcp::server {

struct Limits {
  size_t maxClients = 8;           // clients served at once; one more is accepted and closed
  size_t maxLineBytes = 64u << 20; // an unfinished line longer than this drops its client
  size_t readChunk = 64u << 10;    // bytes asked for by one read
  size_t writeChunk = 1u << 20;    // bytes handed to one write
};
// Process-wide; tests lower them before start.
Limits& limits();

// Cuts the finished lines out of what a client sent so far: each ends at a line feed (a
// carriage return before it is dropped), empty lines are skipped, and the unfinished rest stays
// in pending for the next read.
std::vector<std::string> takeLines(std::string& pending);

// Empty on success or when already running, else why nothing listens.
std::string start();
void stop(std::string_view reason);
// Queues one message (without line feed) for the client; dropped when it has gone or is closing.
void send(int32_t client, std::string text);
bool isRunning();
// The socket path of the last start attempt (empty before the first).
std::string pipeName();
std::string discoveryFilePath();
std::vector<int32_t> connectedClientIds();

// $XDG_DATA_HOME/plovermark/mcp, created when missing; empty when it cannot be made.
std::string discoveryFolder();
// The private folder for sockets ($XDG_RUNTIME_DIR/plovermark, else /tmp/plovermark-<uid>),
// mode 0700 and owned by this user; empty when no such folder can be had.
std::string runtimeFolder();
// Deletes "<pid>.json" files of processes that no longer run (never the own one).
void removeStaleDiscoveryFiles(const std::string& folder);
// The same rule for the sockets: deletes "mcp.<pid>" sockets of processes that no longer run
// (a killed program leaves its socket behind). Other files under such names are left alone.
void removeStaleSockets(const std::string& folder);
// Whether a process with that id runs (one of another user counts as running).
bool processAlive(int pid);

// The check every connection's peer must pass; the default compares SO_PEERCRED's uid with
// this process's effective uid. Tests install a fake; an empty function restores the default.
using PeerCheck = std::function<bool(int fd)>;
void setPeerCheck(PeerCheck check);
bool samePeerUser(int fd);

// Waits until every client's reader and writer thread has ended; false on time-out.
bool waitForClientThreads(double seconds);

} // namespace pm::mcp::server
