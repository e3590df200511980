// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers of the shell tests: pumping the GLib main context, reading the log.
#include "tests/shell/shell_test_support.h"

#include "tests/support/main_context.h"
#include "tests/support/test_support.h"

#include <glib.h>

#include "foundation/log.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <sstream>
#include <thread>

// Pumps the calling thread's GLib context until a condition or a timer is met, runs child
// processes and reads back the log. The pump functions take a reference to the thread-default
// context and drop it before returning. A pid from spawnIn goes to waitFor, which collects the
// child. The environment is declared here because POSIX leaves that to the program, and children
// inherit it.
extern char** environ;

namespace pm::test {

namespace {

// What is ready on the context, until done() holds; done() then.
bool iterateWhileReady(GMainContext* context, const std::function<bool()>& done) {
  // The condition is tested before each dispatch, so work behind the event that fulfils it stays
  // queued. FALSE keeps the iteration from blocking when nothing is ready. The condition runs many
  // times and must be repeatable.
  while (!done() && g_main_context_iteration(context, FALSE)) {
  }
  return done();
}

} // namespace

bool pumpUntil(const std::function<bool()>& done) {
  GMainContext* context = g_main_context_ref_thread_default();
  pm::test::eventually([&] { return iterateWhileReady(context, done); });
  g_main_context_unref(context);
  return true;
}

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  GMainContext* context = g_main_context_ref_thread_default();
  const bool held = pm::test::eventually([&] { return iterateWhileReady(context, done); },
                                         std::chrono::milliseconds(1), limit);
  g_main_context_unref(context);
  return held;
}

void pumpFor(std::chrono::milliseconds time) {
  GMainContext* context = g_main_context_ref_thread_default();
  iterateUntilTimer(context, time);
  g_main_context_unref(context);
}

std::vector<std::string> logMessages(const std::string& logFile) {
  std::vector<std::string> out;
  std::istringstream in(readFile(logFile));
  std::string line;
  while (std::getline(in, line)) {
    // Only the first space splits the line, so spaces within the message survive. A line without a
    // space is kept whole.
    const auto space = line.find(' ');
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

int spawnIn(const std::vector<std::string>& argv, const std::string& cwd, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the order they are added, so a relative output path is resolved inside
  // cwd.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  const std::string out = outputFile.empty() ? "/dev/null" : outputFile;
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Duplicating descriptor 1 after it is opened lets both streams share one file offset, so
  // neither overwrites the other.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  // There is no PATH search, so argv must begin with a path to the program. Failure comes back as
  // an error number, and pid is then not used.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

int waitFor(int pid, std::chrono::milliseconds limit) {
  int status = 0;
  pid_t done = 0;
  // With WNOHANG the result is 0 while the child runs, so both its end and an error stop the wait.
  pm::test::eventually([&] { return (done = waitpid(pid, &status, WNOHANG)) != 0; },
                       std::chrono::milliseconds(5), limit);
  if (done < 0) return -1;
  if (done == 0) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // For example, a child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

bool logHas(const std::string& line) {
  const auto lines = logMessages(pm::log::filePath());
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}

} // namespace pm::test
