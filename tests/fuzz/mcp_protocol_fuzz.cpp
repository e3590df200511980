// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the MCP server's input side: a client's bytes arrive in reads of a size the
// first byte picks, are cut into lines as the reader thread cuts them and each line goes
// through the protocol's dispatch (no tool provider is registered, so calls are answered
// with their errors at once). The lines must not depend on how the stream was split.
#include "mcp/protocol.h"
#include "mcp/server.h"

#include <stdlib.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// An unfinished line past this drops the client, as the server's limit does (kept small here
// so a long input does not just pile up).
constexpr size_t kFuzzLineLimit = 1 << 16;

// The log goes nowhere: its folder would be a file, so it cannot be made (and no run writes
// into the real home folder).
void keepLogOut() {
  static const bool done = [] {
    std::string folder =
        std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/mcp_fuzz.XXXXXX";
    if (!mkdtemp(folder.data())) std::abort();
    if (FILE* blocker = std::fopen((folder + "/plovermark").c_str(), "w")) std::fclose(blocker);
    setenv("XDG_DATA_HOME", folder.c_str(), 1);
    return true;
  }();
  (void)done;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  keepLogOut();
  if (size == 0) return 0;
  const size_t chunk = 1 + data[0] % 97;
  const std::string stream(reinterpret_cast<const char*>(data) + 1, size - 1);

  std::string whole = stream;
  const std::vector<std::string> expected = pm::mcp::server::takeLines(whole);

  std::vector<std::string> lines;
  std::string pending;
  bool dropped = false;
  for (size_t at = 0; at < stream.size() && !dropped; at += chunk) {
    pending.append(stream, at, chunk);
    for (std::string& line : pm::mcp::server::takeLines(pending)) {
      if (line.empty() || line.find('\n') != std::string::npos) std::abort();
      lines.push_back(line);
      pm::mcp::protocol::handleLine(1, std::move(line));
    }
    if (pending.find('\n') != std::string::npos) std::abort();
    dropped = pending.size() > kFuzzLineLimit;
  }
  if (!dropped && (lines != expected || pending != whole)) std::abort();
  pm::mcp::protocol::handleLine(1, std::nullopt);
  if (!pm::mcp::protocol::state().clients.empty() || !pm::mcp::protocol::state().queue.empty()) std::abort();
  pm::mcp::protocol::reset();
  return 0;
}
