// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the real program from a benchmark: an Xvfb of its own with a window manager, the
// program under dbus-run-session with fresh XDG folders, its log read back with the lines'
// stamps, xdotool on that display, and an MCP client on `plovermark --mcp-stdio`.
#pragma once

#include "bench/bench_spawn.h"

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pm::bench::real {

namespace fs = std::filesystem;

// Seconds since 1970, as the log's stamps count.
inline double wallSeconds() {
  using namespace std::chrono;
  return duration<double>(system_clock::now().time_since_epoch()).count();
}

inline void sleepMs(double ms) {
  std::this_thread::sleep_for(std::chrono::microseconds(int64_t(ms * 1000)));
}

inline std::string readText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

struct Child {
  pid_t pid = -1;
};

// Starts args[0] from PATH with extra environment entries ("NAME=value", replacing the same
// name); standard output and error go to outFile; keepFd, when given, becomes its fd 3.
inline Child start(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                   const std::string& outFile, int keepFd = -1, int stdinFd = -1, int stdoutFd = -1) {
  std::vector<char*> argv = argvOf(args);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) {
    const std::string entry = *e;
    const std::string name = entry.substr(0, entry.find('='));
    bool replaced = false;
    for (const auto& x : extraEnv)
      if (x.substr(0, x.find('=')) == name) replaced = true;
    if (!replaced) env.push_back(entry);
  }
  for (const auto& x : extraEnv) env.push_back(x);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (stdinFd >= 0) posix_spawn_file_actions_adddup2(&actions, stdinFd, 0);
  if (stdoutFd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, stdoutFd, 1);
    posix_spawn_file_actions_addopen(&actions, 2, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  }
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
  Child child;
  if (posix_spawnp(&child.pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) child.pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return child;
}

// Ends a child we started: TERM, then KILL after the grace time; reaps it.
inline void finish(Child& child, double graceSeconds = 30) {
  if (child.pid <= 0) return;
  kill(child.pid, SIGTERM);
  const double until = wallSeconds() + graceSeconds;
  int status = 0;
  while (waitpid(child.pid, &status, WNOHANG) == 0) {
    if (wallSeconds() > until) {
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      break;
    }
    sleepMs(50);
  }
  child.pid = -1;
}

inline bool alive(pid_t pid) {
  return pid > 0 && fs::exists("/proc/" + std::to_string(pid) + "/exe");
}

// An Xvfb of its own (it picks a free display) with a window manager.
struct Display {
  Child server, windowManager;
  std::string name; // ":N"
};

inline bool startDisplay(Display& d, const std::string& logFile, const char* screen = "1920x1080x24") {
  int fds[2];
  if (pipe(fds) != 0) return false;
  d.server =
      start({"Xvfb", "-displayfd", "3", "-screen", "0", screen, "-nolisten", "tcp"}, {}, logFile, fds[1]);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (d.server.pid <= 0 || number.empty()) return false;
  d.name = ":" + number;
  d.windowManager = start({"openbox"}, {"DISPLAY=" + d.name}, logFile);
  sleepMs(500);
  return true;
}

inline void stopDisplay(Display& d) {
  finish(d.windowManager, 5);
  finish(d.server, 5);
}

// xdotool on the display with these arguments; its standard output into outFile.
inline int xdotool(const Display& d, std::vector<std::string> args, const char* outFile = "/dev/null") {
  args.insert(args.begin(), {"env", "DISPLAY=" + d.name, "xdotool"});
  return spawn(args, outFile, true);
}

// The program under dbus-run-session with XDG folders below xdg (data, config, cache, run).
struct Program {
  Child session;
  pid_t pid = -1;
  std::string xdg, logPath;
  std::vector<std::string> env;
};

inline std::vector<std::string> xdgEnvironment(const std::string& xdg, const Display& display) {
  return {"DISPLAY=" + display.name, "XDG_DATA_HOME=" + xdg + "/data", "XDG_CONFIG_HOME=" + xdg + "/config",
          "XDG_CACHE_HOME=" + xdg + "/cache", "XDG_RUNTIME_DIR=" + xdg + "/run", "GSETTINGS_BACKEND=memory",
          "LC_ALL=C.UTF-8", "TZ=UTC",
          // No accessibility bus: its daemons would outlive each run.
          "NO_AT_BRIDGE=1",
          // Fresh folders would show the Welcome window over the grid, which takes the keys sent.
          "PM_DEV_NO_WELCOME=1"};
}

// The children of a process, from /proc.
inline std::vector<pid_t> childrenOf(pid_t pid) {
  std::vector<pid_t> out;
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  for (pid_t c; in >> c;) out.push_back(c);
  return out;
}

inline bool startProgram(Program& p, const std::string& exe, const std::string& xdg,
                         const std::string& folder, const Display& display,
                         const std::vector<std::string>& moreEnv) {
  for (const char* sub : {"data", "config", "cache", "run"}) fs::create_directories(xdg + "/" + sub);
  fs::permissions(xdg + "/run", fs::perms::owner_all);
  p.xdg = xdg;
  p.logPath = xdg + "/data/plovermark/Logs/plovermark.log";
  p.env = xdgEnvironment(xdg, display);
  p.env.insert(p.env.end(), moreEnv.begin(), moreEnv.end());
  p.session = start({"dbus-run-session", "--", exe, folder}, p.env, xdg + "/stdout.log");
  if (p.session.pid <= 0) return false;
  std::error_code ec;
  const std::string exeName = fs::canonical(exe, ec).string();
  for (int i = 0; i < 200 && p.pid <= 0; ++i) {
    for (pid_t c : childrenOf(p.session.pid)) {
      const fs::path linked = fs::read_symlink("/proc/" + std::to_string(c) + "/exe", ec);
      if (!ec && linked.string() == exeName) p.pid = c;
    }
    sleepMs(50);
  }
  return p.pid > 0;
}

// Asks the program to quit and waits until it and its session bus are gone.
inline void stopProgram(Program& p) {
  if (p.pid > 0) kill(p.pid, SIGTERM);
  const double until = wallSeconds() + 60;
  while (alive(p.pid) && wallSeconds() < until) sleepMs(50);
  if (alive(p.pid)) kill(p.pid, SIGKILL);
  while (alive(p.pid)) sleepMs(50);
  const double sessionUntil = wallSeconds() + 10;
  int status = 0;
  while (p.session.pid > 0 && waitpid(p.session.pid, &status, WNOHANG) == 0 && wallSeconds() < sessionUntil)
    sleepMs(50);
  if (p.session.pid > 0 && kill(p.session.pid, 0) == 0) finish(p.session, 10);
  p.session.pid = -1;
  p.pid = -1;
}

// The program's log lines.
inline std::vector<std::string> logLines(const Program& p) {
  std::ifstream in(p.logPath, std::ios::binary);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Seconds since 1970 of a log line ("2026-12-28T02:57:21.896Z ..."); 0 when it has no stamp.
inline double stampOf(const std::string& line) {
  std::tm t{};
  int ms = 0;
  if (std::sscanf(line.c_str(), "%d-%d-%dT%d:%d:%d.%dZ", &t.tm_year, &t.tm_mon, &t.tm_mday, &t.tm_hour,
                  &t.tm_min, &t.tm_sec, &ms) != 7)
    return 0;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return double(timegm(&t)) + ms / 1000.0;
}

// User + system CPU seconds of a process so far; -1 when unreadable.
inline double cpuSeconds(pid_t pid) {
  const std::string stat = readText("/proc/" + std::to_string(pid) + "/stat");
  const size_t close = stat.rfind(')');
  unsigned long long utime = 0, stime = 0;
  if (close == std::string::npos ||
      std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu", &utime,
                  &stime) != 2)
    return -1;
  return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
}

// An MCP client on `plovermark --mcp-stdio` started in the program's environment: one JSON-RPC
// line out, the answer with the same id back.
class McpClient {
public:
  bool start(const std::string& exe, const Program& p) {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    child_ = pm::bench::real::start({exe, "--mcp-stdio"}, p.env, p.xdg + "/mcp-stdio.log", -1, toChild[0],
                                    fromChild[1]);
    close(toChild[0]);
    close(fromChild[1]);
    out_ = toChild[1];
    in_ = fromChild[0];
    if (child_.pid <= 0) return false;
    if (request("initialize", R"({"protocolVersion":"2024-11-05","capabilities":{},)"
                              R"("clientInfo":{"name":"bench","version":"1"}})")
            .empty())
      return false;
    return send(R"({"jsonrpc":"2.0","method":"notifications/initialized"})");
  }
  ~McpClient() {
    if (out_ >= 0) close(out_);
    if (in_ >= 0) close(in_);
    finish(child_, 5);
  }
  // tools/call of name with a JSON object of arguments: the answer's line, empty on a timeout.
  std::string call(const std::string& name, const std::string& arguments, double timeoutSeconds = 120) {
    return request("tools/call", R"({"name":")" + name + R"(","arguments":)" + arguments + "}",
                   timeoutSeconds);
  }

private:
  bool send(const std::string& line) {
    const std::string text = line + "\n";
    return write(out_, text.data(), text.size()) == ssize_t(text.size());
  }
  std::string request(const std::string& method, const std::string& params, double timeoutSeconds = 60) {
    const int id = ++lastId_;
    if (!send(R"({"jsonrpc":"2.0","id":)" + std::to_string(id) + R"(,"method":")" + method +
              R"(","params":)" + params + "}"))
      return {};
    const std::string tag = "\"id\":" + std::to_string(id) + ",";
    const double until = wallSeconds() + timeoutSeconds;
    while (wallSeconds() < until) {
      for (size_t nl; (nl = buffer_.find('\n')) != std::string::npos;) {
        std::string line = buffer_.substr(0, nl);
        buffer_.erase(0, nl + 1);
        if (line.find(tag) != std::string::npos) return line;
      }
      pollfd fd{in_, POLLIN, 0};
      if (poll(&fd, 1, 200) <= 0) continue;
      char chunk[65536];
      const ssize_t n = read(in_, chunk, sizeof chunk);
      if (n <= 0) return {};
      buffer_.append(chunk, size_t(n));
    }
    return {};
  }
  Child child_;
  int out_ = -1, in_ = -1, lastId_ = 0;
  std::string buffer_;
};

} // namespace pm::bench::real
