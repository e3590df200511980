// SPDX-License-Identifier: GPL-3.0-or-later
// The p95 round trip of a get_status tool call (socket, protocol, queue, core family, status
// record, answer) against the p95 of a ping through the same socket in the same run; the ratio
// is the tools' own share (goal: at most 3).
#include "mcp/launch.h"
#include "mcp/server.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "bench/bench_goal.h"

namespace {

constexpr int kCalls = 400; // of each kind, alternated so that both see the same machine

struct Client {
  int fd = -1;
  std::string buffer;
  bool connect(const std::string& path) {
    fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    if (fd < 0 || path.size() >= sizeof a.sun_path) return false;
    std::copy(path.begin(), path.end(), a.sun_path);
    return ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
  }
  bool send(const std::string& line) {
    const std::string bytes = line + "\n";
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
      if (n <= 0) return false;
      done += size_t(n);
    }
    return true;
  }
  bool readLine() {
    for (;;) {
      const size_t lf = buffer.find('\n');
      if (lf != std::string::npos) {
        buffer.erase(0, lf + 1);
        return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 20000) <= 0) return false;
      char chunk[65536];
      const ssize_t n = ::read(fd, chunk, sizeof chunk);
      if (n <= 0) return false;
      buffer.append(chunk, size_t(n));
    }
  }
};

double p95(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return ms[std::min(ms.size() - 1, size_t(ms.size() * 0.95))];
}

} // namespace

int main() {
  // Our own XDG folders, so that the bench never touches the real home folder.
  char root[] = "/tmp/pm-tool-call-bench.XXXXXX";
  if (!::mkdtemp(root)) return 1;
  for (const char* sub : {"data", "config", "cache", "run"}) {
    const std::string p = std::string(root) + "/" + sub;
    ::mkdir(p.c_str(), 0700);
  }
  ::setenv("XDG_DATA_HOME", (std::string(root) + "/data").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (std::string(root) + "/config").c_str(), 1);
  ::setenv("XDG_CACHE_HOME", (std::string(root) + "/cache").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (std::string(root) + "/run").c_str(), 1);
  if (!pm::installUiThread()) return 1;
  pm::mcp::launch();
  if (!pm::mcp::server::isRunning()) {
    std::fprintf(stderr, "the MCP server did not start\n");
    return 1;
  }
  std::vector<double> ping, status;
  std::atomic<bool> done{false};
  bool ok = true;
  std::thread client([&] {
    Client c;
    ok = c.connect(pm::mcp::server::pipeName());
    auto roundTrip = [&](const std::string& line) {
      const auto start = std::chrono::steady_clock::now();
      ok = ok && c.send(line) && c.readLine();
      return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    };
    for (int i = 0; ok && i < kCalls + 20; ++i) {
      const std::string id = std::to_string(i);
      const double a = roundTrip("{\"jsonrpc\":\"2.0\",\"id\":" + id + ",\"method\":\"ping\"}");
      const double b =
          roundTrip("{\"jsonrpc\":\"2.0\",\"id\":\"s" + id +
                    "\",\"method\":\"tools/call\",\"params\":{\"name\":\"get_status\",\"arguments\":{}}}");
      if (i >= 20) { // the first calls warm the catalogue and the caches
        ping.push_back(a);
        status.push_back(b);
      }
    }
    ::close(c.fd);
    done = true;
  });
  while (!done) g_main_context_iteration(nullptr, TRUE);
  client.join();
  pm::mcp::stopServerSide();
  pm::stopUiThread();
  std::filesystem::remove_all(root);
  if (!ok || ping.empty()) {
    std::fprintf(stderr, "a round trip failed\n");
    return 1;
  }
  const double p = p95(ping), s = p95(status);
  std::printf("%-28s %10s\n", "round trip (p95)", "ms");
  std::printf("%-28s %10.3f\n", "ping", p);
  std::printf("%-28s %10.3f\n", "get_status", s);
  pm::bench::goalAtMost("MCP get_status / ping, p95", s / p, 3);
  return 0;
}
