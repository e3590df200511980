// SPDX-License-Identifier: GPL-3.0-or-later
// The MCP pane: the server switch and state, its clients, the shim's command line, and
// registering the server with the Claude Code command-line client by running that client's own
// commands (argument vectors, never a shell).
#include "foundation/json.h"
#include "foundation/log.h"
#include "mcp/protocol.h"
#include "mcp/server.h"
#include "win/native/ui_services.h"
#include "win/native/ui_theme.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/ui_thread.h"
#include "win/window/settings/settings_panes.h"
#include "win/window/settings/settings_window.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

// Draws the MCP settings pane and runs the claude command-line client on its behalf. Drawing reads
// a process-wide state that the UI thread owns; a detached worker thread does the slow runs and
// posts its results back to the UI thread. The busy flag lets one check or run go at a time, and a
// finished run starts a new check, so the registered state comes from the client itself. The
// runner captures the output and puts a time limit on the child's whole process group.
extern char** environ;

namespace pm::settings::detail {
namespace {

using pm::ui::Form;

constexpr const char* kServerName = "plovermark";
// What a command's output may grow to before further reads are dropped.
constexpr size_t kOutputCap = 65536;
constexpr size_t kChunk = 4096;

// Atomic because worker threads read it when a run starts. The default is 30000 ms, that is 30
// seconds.
std::atomic<int64_t>& timeLimitMs() {
  static std::atomic<int64_t> limit{30000};
  return limit;
}

// readlink writes no terminating zero, so the string is built from the returned length. A failure
// gives an empty path.
std::string ownExecutable() {
  char buffer[PATH_MAX + 1];
  const ssize_t n = readlink("/proc/self/exe", buffer, PATH_MAX);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The argument after "--" belongs to the command being registered, not to claude. The path needs
// no quotes here, since no shell splits it. Keep this in step with claudeAddCommand, the same
// command as text to paste.
std::vector<std::string> addCommand() {
  return {"claude", "mcp", "add", "--scope", "user", kServerName, "--", ownExecutable(), "--mcp-stdio"};
}
std::vector<std::string> removeCommand() {
  return {"claude", "mcp", "remove", "--scope", "user", kServerName};
}

// For the log: arguments are not quoted, so the result need not be a runnable command line.
std::string joined(const std::vector<std::string>& argv) {
  std::string out;
  for (const std::string& a : argv) out += (out.empty() ? "" : " ") + a;
  return out;
}

void trimEnd(std::string& s) {
  while (!s.empty() && (s.back() == '\n' || s.back() == '\r' || s.back() == ' ')) s.pop_back();
}

} // namespace

McpPaneState& mcpPaneState() {
  static McpPaneState* s = new McpPaneState; // lives for the process
  return *s;
}

void setCommandTimeLimitForTesting(std::chrono::milliseconds limit) {
  timeLimitMs() = limit.count();
}

// Puts a backslash before the characters that keep a meaning inside double quotes: /opt/a$b
// becomes /opt/a\$b. The caller adds the quotes themselves.
std::string shellQuoted(const std::string& path) {
  std::string out;
  for (char c : path) {
    if (c == '"' || c == '\\' || c == '$' || c == '`') out += '\\';
    out += c;
  }
  return out;
}

std::string mcpShimCommand() {
  return "\"" + shellQuoted(ownExecutable()) + "\" --mcp-stdio";
}

std::string claudeAddCommand() {
  return std::string("claude mcp add --scope user ") + kServerName + " -- " + mcpShimCommand();
}

std::string mcpStateText() {
  if (pm::mcp::server::isRunning()) {
    char text[4200];
    std::snprintf(text, sizeof text, "Listening on %s (PID %d)", pm::mcp::server::pipeName().c_str(),
                  int(getpid()));
    return text;
  }
  // A setting that was never stored counts as on, as it does for the pane's switch.
  return pm::prefs::boolForKey("McpServer", true) ? tr("Not listening: the log says why ([mcp])") : tr("Off");
}

std::string mcpClientsText() {
  if (!pm::mcp::server::isRunning()) return tr("None");
  return clientsTextOf(pm::mcp::protocol::clientsJson());
}

// Names the clients in array order and falls back to the id when a name is missing or empty. A
// client named "a" of version "1" and a nameless one with id 7 give "2 connected: a 1, client 7";
// without a numeric id it says "client 0".
std::string clientsTextOf(const vxjson::JsonValue& clients) {
  if (clients.kind != vxjson::JsonValue::Kind::Array || clients.elements.empty()) return tr("None connected");
  std::string list;
  for (const vxjson::JsonValue& c : clients.elements) {
    std::string text;
    const vxjson::JsonValue* name = c.find("name");
    const vxjson::JsonValue* version = c.find("version");
    if (name && name->kind == vxjson::JsonValue::Kind::String && !name->string.empty()) {
      text = name->string;
      if (version && version->kind == vxjson::JsonValue::Kind::String && !version->string.empty())
        text += " " + version->string;
    } else {
      const vxjson::JsonValue* id = c.find("id");
      const long long n = id && id->kind == vxjson::JsonValue::Kind::Number ? (long long)id->number : 0;
      text = "client " + std::to_string(n);
    }
    list += (list.empty() ? "" : ", ") + text;
  }
  return std::to_string(clients.elements.size()) + " connected: " + list;
}

std::string whereClaude() {
  const char* path = std::getenv("PATH");
  if (!path) return {};
  const std::string all = path;
  size_t start = 0;
  // The "<=" lets an empty last part count too. For "/bin:" the second round starts at 5, the
  // length, and looks in ".", because an empty PATH part means the current directory.
  while (start <= all.size()) {
    size_t end = all.find(':', start);
    if (end == std::string::npos) end = all.size();
    const std::string dir = end > start ? all.substr(start, end - start) : ".";
    const std::string candidate = dir + "/claude";
    struct stat st;
    // A directory can pass the X_OK test as well, so the regular-file test is needed. stat follows
    // symbolic links, so a linked claude is found.
    if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
      return candidate;
    start = end + 1;
  }
  return {};
}

// Runs a command to its end and blocks the caller for up to the time limit, so the pane calls it
// from worker threads. Standard output and error arrive mixed in one text.
CommandResult runCommand(const std::vector<std::string>& argv) {
  CommandResult result;
  if (argv.empty()) return result;
  int fds[2];
  // Close-on-exec keeps the pipe's original ends out of the child; the copies made below as 1 and
  // 2 stay open there.
  if (pipe2(fds, O_CLOEXEC) != 0) return {false, "the pipe could not be made"};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A command that asks a question reads end of file instead of waiting for an answer.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 2);
  if (const char* home = std::getenv("HOME"); home && *home)
    posix_spawn_file_actions_addchdir_np(&actions, home);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  // A child inherits the signal mask and ignored signals of its parent; these settings give it an
  // empty mask and default handling.
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setsigdefault(&attr, &all);
  // Group 0 makes the child the leader of a new group whose id is its pid. That is why kill(-pid)
  // reaches its descendants in the group and not this program.
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::vector<char*> args;
  // posix_spawnp takes non-const pointers but does not change the strings, and argv outlives the
  // call.
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  const int failed = posix_spawnp(&pid, args[0], &actions, &attr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  // While the parent keeps a write end open, read would never report end of file.
  close(fds[1]);
  // posix_spawnp returns the error number itself and does not report through errno.
  if (failed != 0) {
    close(fds[0]);
    return {false, "claude could not be started (error " + std::to_string(failed) + ")"};
  }

  // The watchdog ends the whole group at the limit; the reading stops then too, so a grandchild
  // that keeps the pipe open cannot hold the run.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeLimitMs().load());
  std::mutex lock;
  std::condition_variable finished;
  bool done = false;
  std::atomic<bool> timedOut{false};
  std::thread watchdog([&] {
    std::unique_lock<std::mutex> hold(lock);
    // wait_until gives false only when the deadline has passed with done still unset.
    if (!finished.wait_until(hold, deadline, [&] { return done; })) {
      timedOut = true;
      kill(-pid, SIGKILL);
    }
  });
  char buffer[kChunk];
  while (!timedOut) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now())
            .count();
    if (left <= 0) break;
    pollfd p{fds[0], POLLIN, 0};
    // Waits at most a second at a time, so the loop looks at timedOut and the time left again even
    // when no output comes.
    const int ready = poll(&p, 1, int(std::min<int64_t>(left, 1000)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    // Reading goes on after the cap, or the child would block on a full pipe. The test comes
    // before the append, so the text can reach 65535 + 4096 = 69631 bytes.
    if (result.output.size() < kOutputCap) result.output.append(buffer, size_t(n));
  }
  close(fds[0]);
  if (std::chrono::steady_clock::now() >= deadline && !timedOut) {
    // The reading ran out of time before the watchdog woke: end the group here.
    timedOut = true;
    kill(-pid, SIGKILL);
  }
  int status = 0;
  // Collects the child's status and leaves no zombie. A child that closed its output but runs on
  // is still ended by the watchdog.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  {
    // Setting done under the lock keeps the watchdog from missing the wake-up between its test and
    // its wait.
    std::lock_guard<std::mutex> hold(lock);
    done = true;
  }
  finished.notify_all();
  // The watchdog uses this function's locals, so it must have ended before they go.
  watchdog.join();
  // Success needs a normal exit with code 0 in time; an end by a signal is a failure.
  result.ok = !timedOut && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  trimEnd(result.output);
  return result;
}

// Finds out on a worker thread whether claude exists and knows the server. It leaves the status
// text alone when claude is found, so the message of a run that just ended stays visible.
void checkClaude() {
  McpPaneState& s = mcpPaneState();
  if (s.busy) return;
  s.busy = true;
  std::thread([] {
    const bool found = !whereClaude().empty();
    // With no claude on the PATH nothing is started and registered becomes false.
    const bool registered = found && runCommand({"claude", "mcp", "get", kServerName}).ok;
    pm::runOnUiThread([found, registered] {
      McpPaneState& st = mcpPaneState();
      st.busy = false;
      st.found = found ? 1 : 0;
      st.registered = registered;
      if (!found) st.status = tr("claude not found: copy the command and run it in a terminal.");
      redraw();
    });
  }).detach();
}

// Starts a register or remove run and returns at once. The thread is detached, so it captures the
// command by value. A call while busy is ignored.
void runClaude(const std::vector<std::string>& command, bool registering) {
  McpPaneState& s = mcpPaneState();
  if (s.busy) return;
  s.busy = true;
  s.status = registering ? tr("Registering…") : tr("Removing…");
  pm::log::write("app", std::string("[mcp] Settings > MCP: ") +
                            (registering ? "Register in" : "Remove from") +
                            " Claude Code: " + joined(command));
  std::thread([command, registering] {
    CommandResult result = runCommand(command);
    pm::runOnUiThread([result = std::move(result), registering] { finishClaudeRun(result, registering); });
  }).detach();
  redraw();
}

void finishClaudeRun(CommandResult result, bool registering) {
  McpPaneState& s = mcpPaneState();
  // Must be cleared before checkClaude below, which returns at once while busy is set.
  s.busy = false;
  const std::string detail = result.output.empty() ? "claude failed" : result.output;
  if (registering)
    s.status =
        result.ok
            ? tr("Registered in Claude Code (user scope): a new claude session sees Plovermark's tools.")
            : "Not registered: " + detail;
  else
    s.status = result.ok ? tr("Removed from Claude Code.") : "Not removed: " + detail;
  pm::log::write("app", std::string("[mcp] Settings > MCP: ") +
                            (registering ? "Register in" : "Remove from") +
                            " Claude Code: " + (result.ok ? "done" : "failed: " + result.output));
  checkClaude();
  redraw();
}

// Puts the pane back to "looking" (-1; then 0 for not found, 1 for found). If a check or run is
// still going, checkClaude does nothing here and the end of that work leads to the new value.
void prepareMcpPane() {
  McpPaneState& s = mcpPaneState();
  s.found = -1;
  s.status.clear();
  checkClaude();
}

void drawMcp(Form& form) {
  McpPaneState& s = mcpPaneState();
  form.section(tr("Server"));
  form.toggle(tr("MCP server"), tr("An AI client reads and edits your photos in Plovermark through it."),
              pm::prefs::boolForKey("McpServer", true), true, [](bool on) {
                pm::prefs::setBool("McpServer", on);
                redraw();
              });
  form.valueRow(tr("State"), "", mcpStateText(), false);
  form.valueRow(tr("Clients"), "", mcpClientsText(), false);
  form.section(tr("Connecting a Client"));
  form.valueRow(
      tr("Shim"), tr("What an MCP client launches (stdio)."), mcpShimCommand(), true,
      [] {
        pm::ui::copyToClipboard(windowHandle(), mcpShimCommand());
        mcpPaneState().status = tr("Copied the shim's command.");
        redraw();
      },
      tr("Copy"));
  form.valueRow(
      tr("Command"), tr("For every project of yours (user scope)."), claudeAddCommand(), true,
      [] {
        pm::ui::copyToClipboard(windowHandle(), claudeAddCommand());
        mcpPaneState().status = tr("Copied the command.");
        redraw();
      },
      tr("Copy"));
  // The registered state means nothing until the first check is back, so -1 is tested first.
  form.valueRow(tr("Claude Code"),
                s.found == -1  ? tr("Looking for claude…")
                : s.registered ? tr("plovermark is registered.")
                               : tr("plovermark is not registered."),
                s.status, false);
  std::vector<pm::ui::FormButton> buttons;
  if (s.registered)
    buttons.push_back(
        {tr("Remove from Claude Code"), !s.busy, [] { runClaude(removeCommand(), false); }, false});
  // Unlike the remove button, which appears only when registered, this one is always shown and is
  // grayed until claude has been found and no work is running.
  buttons.push_back(
      {tr("Register in Claude Code"), !s.busy && s.found == 1, [] { runClaude(addCommand(), true); }, false});
  form.buttons(buttons, s.busy ? tr("Working…") : "");
  form.note(
      tr("The MCP server lets an AI client (Claude Code, an assistant that speaks MCP) browse your folders, "
         "look at the photos and develop them with Plovermark's own commands, each edit one undo step, the "
         "edits in the XMP sidecars as always. Only your own user's processes can connect. The client "
         "launches the shim, which finds the running app."),
      secondary());
}

} // namespace pm::settings::detail
