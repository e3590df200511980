// SPDX-License-Identifier: GPL-3.0-or-later
// Start to first frame of the real program with crash reporting installed, divided by the same
// start without it (PM_DEV_NO_CRASH_CAPTURE=1). The two kinds of start alternate, each in fresh
// XDG folders on one Xvfb; the first frame is the log's "[app] stage: " line, written when the
// stage is attached after its first frame. Goal: the median ratio at most 1.02.
#include "bench/bench_goal.h"
#include "bench/bench_spawn.h"

#include <signal.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int kRounds = 9; // starts of each kind (the machine's noise is tens of ms)

pid_t spawnWith(const std::vector<std::string>& args, const std::vector<std::string>& extraEnv,
                const std::string& out, int keepFd = -1) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  for (const auto& x : extraEnv) env.push_back(x);
  std::vector<char*> envp;
  for (auto& e : env) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  if (keepFd >= 0) posix_spawn_file_actions_adddup2(&actions, keepFd, 3);
  pid_t pid = -1;
  if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

void end(pid_t pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  for (int i = 0; i < 600; ++i) {
    if (waitpid(pid, nullptr, WNOHANG) == pid) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  kill(pid, SIGKILL);
  waitpid(pid, nullptr, 0);
}

bool logHas(const std::string& path, const std::string& text) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str().find(text) != std::string::npos;
}

// Milliseconds from the spawn to the first frame; negative when it did not come.
double startOnce(const std::string& exe, const std::string& display, const std::string& root, int run,
                 bool capture, const std::string& photos) {
  const std::string xdg = root + "/run" + std::to_string(run);
  for (const char* sub : {"data", "config", "cache", "run", "crash"}) fs::create_directories(xdg + "/" + sub);
  fs::permissions(xdg + "/run", fs::perms::owner_all);
  std::vector<std::string> env = {"DISPLAY=" + display,
                                  "XDG_DATA_HOME=" + xdg + "/data",
                                  "XDG_CONFIG_HOME=" + xdg + "/config",
                                  "XDG_CACHE_HOME=" + xdg + "/cache",
                                  "XDG_RUNTIME_DIR=" + xdg + "/run",
                                  "PM_CRASH_DIR=" + xdg + "/crash",
                                  "GSETTINGS_BACKEND=memory",
                                  "NO_AT_BRIDGE=1",
                                  "LC_ALL=C.UTF-8"};
  if (!capture) env.push_back("PM_DEV_NO_CRASH_CAPTURE=1");
  const std::string log = xdg + "/data/plovermark/Logs/plovermark.log";
  const auto begin = Clock::now();
  const pid_t pid = spawnWith({exe, photos}, env, xdg + "/stdout.log");
  double ms = -1;
  int status = 0;
  bool ended = false;
  for (int i = 0; i < 24000 && pid > 0; ++i) {
    if (logHas(log, "[app] stage: ")) {
      ms = std::chrono::duration<double, std::milli>(Clock::now() - begin).count();
      break;
    }
    if (waitpid(pid, &status, WNOHANG) == pid) {
      ended = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (ms < 0) {
    // Why, while the run's folder is still there: how the program ended, and the end of what it
    // printed and logged.
    if (ended && WIFSIGNALED(status))
      std::fprintf(stderr, "run %d: the program ended on signal %d before its first frame\n", run,
                   WTERMSIG(status));
    else if (ended)
      std::fprintf(stderr, "run %d: the program exited with %d before its first frame\n", run,
                   WEXITSTATUS(status));
    else
      std::fprintf(stderr, "run %d: no first frame in 120 s\n", run);
    for (const std::string& file : {xdg + "/stdout.log", log}) {
      std::ifstream in(file);
      std::vector<std::string> lines;
      for (std::string line; std::getline(in, line);) lines.push_back(line);
      std::fprintf(stderr, "-- the last lines of %s:\n", file.c_str());
      for (size_t i = lines.size() > 20 ? lines.size() - 20 : 0; i < lines.size(); ++i)
        std::fprintf(stderr, "%s\n", lines[i].c_str());
    }
  }
  if (!ended) end(pid);
  return ms;
}

double median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

} // namespace

int main() {
  const std::string root = pm::bench::scratchFolder("crash_install_bench");
  const std::string exe = pm::bench::selfDir() + "/plovermark";
  const std::string photos = root + "/photos";
  fs::create_directories(photos);
  int fds[2];
  if (pipe(fds) != 0) return 1;
  const pid_t server =
      spawnWith({"Xvfb", "-displayfd", "3", "-screen", "0", "1600x1000x24", "-nolisten", "tcp"}, {},
                root + "/xvfb.log", fds[1]);
  close(fds[1]);
  std::string number;
  char c = 0;
  while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  close(fds[0]);
  if (server <= 0 || number.empty()) {
    std::fprintf(stderr, "Xvfb did not start\n");
    return 1;
  }
  const std::string display = ":" + number;
  std::vector<double> with, without;
  for (int round = 0; round < kRounds; ++round) {
    // The order alternates, so that a warming disk cache favours neither.
    for (int k = 0; k < 2; ++k) {
      const bool capture = (round + k) % 2 == 0;
      const double ms = startOnce(exe, display, root, round * 2 + k, capture, photos);
      if (ms < 0) {
        std::fprintf(stderr, "the program did not show its first frame\n");
        end(server);
        return 1;
      }
      (capture ? with : without).push_back(ms);
    }
  }
  end(server);
  const double ratio = median(with) / median(without);
  std::printf("start to first frame, median of %d: with crash reporting %.1f ms, without %.1f ms\n", kRounds,
              median(with), median(without));
  pm::bench::goalAtMost("first frame with / without crash reporting", ratio, 1.02);
  return 0;
}
