// SPDX-License-Identifier: GPL-3.0-or-later
// Running another program from a benchmark (no shell): the tools measured alongside ours, and
// the fixture makers.
#pragma once

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace pm::bench {

// A new folder `name`_<pid> under $TMPDIR (or /tmp) for the run's files, removed at exit. One
// per process.
inline std::string scratchFolder(const std::string& name) {
  static std::string folder;
  const char* tmp = std::getenv("TMPDIR");
  folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/" + name + "_" + std::to_string(getpid());
  std::filesystem::create_directories(folder);
  std::atexit([] {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
  });
  return folder;
}

// The folder of the running program (where the fixture makers and the bridge library are built).
inline std::string selfDir() {
  char buf[4096];
  const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string self(buf, size_t(n));
  return self.substr(0, self.find_last_of('/'));
}

// The null-terminated argument vector posix_spawn takes, pointing into args.
inline std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// Runs args[0] from PATH with its standard output sent to outFile (created or emptied), and its
// error output too when quietErrors; returns its exit status, -1 when it could not run.
inline int spawn(const std::vector<std::string>& args, const char* outFile = "/dev/null",
                 bool quietErrors = false) {
  std::vector<char*> argv = argvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (quietErrors) posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return -1;
  int status = 0;
  waitpid(pid, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One child's run as wait4 reports it.
struct ChildRun {
  int status = -1;         // exit status; -1 when it could not run or was killed
  double wallSeconds = 0;  // from the spawn to the child's end
  double cpuSeconds = 0;   // user + system time of the child
  double peakRssBytes = 0; // the child's peak resident size
};

// Runs args[0] from PATH like spawn (standard output to outFile; error output to errFile when
// given, else with it) and measures it with wait4. extraEnv entries ("NAME=value") are added to
// the environment.
inline ChildRun spawnMeasured(const std::vector<std::string>& args, const char* outFile = "/dev/null",
                              const char* errFile = nullptr, const std::vector<std::string>& extraEnv = {}) {
  std::vector<char*> argv = argvOf(args);
  std::vector<char*> envp;
  for (char** e = environ; *e; ++e) envp.push_back(*e);
  for (const auto& e : extraEnv) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (errFile) posix_spawn_file_actions_addopen(&actions, 2, errFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun run;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
                   (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
  run.peakRssBytes = double(usage.ru_maxrss) * 1024.0; // kilobytes on Linux
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

// The child's own peak resident size (VmHWM in /proc), 0 once it has gone. wait4's figure is
// not: a child started with posix_spawn counts the parent's resident size at the spawn.
inline double ownPeakRssBytes(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) * 1024.0; // kB
  return 0;
}

// spawnMeasured, but the peak resident size is the child's own, read every few milliseconds
// while it runs (the high-water mark only grows, so the last reading is within a few
// milliseconds of the end).
inline ChildRun spawnMeasuredOwnPeak(const std::vector<std::string>& args,
                                     const char* outFile = "/dev/null") {
  std::vector<char*> argv = argvOf(args);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, outFile, O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ChildRun run;
  pid_t pid = 0;
  const auto start = std::chrono::steady_clock::now();
  const int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return run;
  int status = 0;
  struct rusage usage {};
  double peak = 0;
  for (;;) {
    // Waits without reaping, so that the child's /proc entry is read while it still has memory.
    siginfo_t info{};
    if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) break;
    peak = std::max(peak, ownPeakRssBytes(pid));
    usleep(2000);
  }
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.wallSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.cpuSeconds = double(usage.ru_utime.tv_sec) + double(usage.ru_stime.tv_sec) +
                   (double(usage.ru_utime.tv_usec) + double(usage.ru_stime.tv_usec)) / 1e6;
  run.peakRssBytes = peak;
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

} // namespace pm::bench
