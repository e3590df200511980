// SPDX-License-Identifier: GPL-3.0-or-later
// Child processes, socket clients and line reading for the MCP tests.
#include "tests/mcp/mcp_test_support.h"

#include "browser/services/browser_service_objects.h"
#include "browser/services/browser_services.h"
#include "cache/multi_resolution_cache.h"
#include "mcp/confinement.h"
#include "model/folder_manager.h"
#include "platform/volume_source.h"

#include "tests/support/main_context.h"
#include "tests/support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <glib.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pm::mcp::test {

namespace {

using Clock = std::chrono::steady_clock;

double secondsLeft(Clock::time_point deadline) {
  return std::chrono::duration<double>(deadline - Clock::now()).count();
}

// Waits up to the time for fd to be readable, running the main context when asked; true when
// readable (or closed).
bool waitReadable(int fd, double seconds, bool pumpUi) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    if (pumpUi)
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
    const double left = secondsLeft(deadline);
    if (left <= 0) return false;
    pollfd p{fd, POLLIN, 0};
    int ms = pumpUi ? std::min(5, int(left * 1000) + 1) : int(left * 1000) + 1;
    int n = ::poll(&p, 1, ms);
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) return false;
  }
}

} // namespace

void useTemporaryFolderAsLibrary() {
  pm::mcp::setLibraryRootsSource([] {
    const char* t = std::getenv("TMPDIR");
    const std::string folder = t && *t ? t : "/tmp";
    pm::mcp::LibraryRoots roots;
    roots.folders = {folder};
    roots.destinations = {folder};
    return roots;
  });
}

namespace {
[[maybe_unused]] const bool kTemporaryLibrary = (useTemporaryFolderAsLibrary(), true);
} // namespace

std::optional<std::string> LineReader::readLine(double seconds, bool pumpUi) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    size_t lf = buffer_.find('\n');
    if (lf != std::string::npos) {
      std::string line = buffer_.substr(0, lf);
      buffer_.erase(0, lf + 1);
      return line;
    }
    const double left = secondsLeft(deadline);
    if (left <= 0 || !waitReadable(fd_, left, pumpUi)) return std::nullopt;
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return std::nullopt;
    buffer_.append(chunk, size_t(n));
  }
}

bool LineReader::closedWithin(double seconds, bool pumpUi) {
  const auto deadline =
      Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds));
  for (;;) {
    const double left = secondsLeft(deadline);
    if (left <= 0 || !waitReadable(fd_, left, pumpUi)) return false;
    char chunk[65536];
    ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    buffer_.append(chunk, size_t(n));
  }
}

bool Child::writeLine(const std::string& line) const {
  std::string bytes = line + "\n";
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(in, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

void Child::closeInput() {
  if (in >= 0) ::close(in);
  in = -1;
}

void Child::kill(int signal) const {
  if (pid > 0) ::kill(pid, signal);
}

int Child::wait(double seconds) {
  if (pid <= 0) return -1;
  int status = 0;
  const bool ended = pm::test::eventually(
      [&] { return ::waitpid(pid, &status, WNOHANG) == pid; }, std::chrono::milliseconds(10),
      std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(seconds)));
  if (!ended) return -1;
  pid = -1;
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

Child::~Child() {
  closeInput();
  if (pid > 0) {
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
  if (out >= 0) ::close(out);
}

bool spawn(Child& child, const std::vector<std::string>& argv) {
  int inPipe[2], outPipe[2];
  if (::pipe2(inPipe, O_CLOEXEC) != 0) return false;
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  std::vector<char*> args;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = -1;
  int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(inPipe[0]);
  ::close(outPipe[1]);
  if (rc != 0) {
    ::close(inPipe[1]);
    ::close(outPipe[0]);
    return false;
  }
  child.pid = pid;
  child.in = inPipe[1];
  child.out = outPipe[0];
  child.reader.reset(child.out);
  return true;
}

std::optional<std::string> startHost(Child& host, const std::vector<std::string>& extraArgs) {
  std::vector<std::string> argv = {pm::test::binPath("mcp_test_host")};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  if (!spawn(host, argv)) return std::nullopt;
  std::optional<std::string> line = host.readLine(kAnswerCeiling);
  if (!line || line->rfind("ready ", 0) != 0) return std::nullopt;
  return line->substr(6);
}

SocketClient::~SocketClient() {
  close();
}

bool SocketClient::connect(const std::string& path) {
  close();
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  if (path.size() >= sizeof addr.sun_path) return false;
  std::memcpy(addr.sun_path, path.c_str(), path.size() + 1);
  fd_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) return false;
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close();
    return false;
  }
  reader_.reset(fd_);
  return true;
}

bool SocketClient::send(const std::string& bytes) const {
  size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

std::optional<vxjson::JsonValue> SocketClient::readJson(double seconds, bool pumpUi) {
  std::optional<std::string> line = readLine(seconds, pumpUi);
  if (!line) return std::nullopt;
  return parseJson(*line);
}

void SocketClient::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

vxjson::JsonValue parseJson(const std::string& text) {
  vxjson::JsonValue v;
  if (!vxjson::parse(text, &v)) return vxjson::JsonValue::fromString("(not JSON) " + text);
  return v;
}

void pumpUi(double seconds) {
  pm::test::iterateUntilTimer(nullptr,
                              std::chrono::milliseconds(static_cast<int64_t>(std::ceil(seconds * 1000))));
}

bool pumpUiUntil(const std::function<bool()>& done, double seconds) {
  return pm::test::eventually(
      [&] {
        g_main_context_iteration(nullptr, FALSE);
        return done();
      },
      std::chrono::milliseconds(1),
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(
          std::chrono::duration<double>(seconds)));
}

void startBrowserServices() {
  pm::platform::FixtureVolumeSource::Options volumes;
  volumes.mountinfo = "27 1 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n";
  volumes.devices["/dev/sda1"] = {true, false, true, "3f0e5a2c-1b2d-4c3e-9f40-5a6b7c8d9e0f", "root", ""};
  pm::platform::setVolumeSource(std::make_shared<pm::platform::FixtureVolumeSource>(std::move(volumes)));
  pm::browser::BrowserSlots slots;
  slots.releaseGpuContext = [] {};
  slots.setOrientationProvider = [](int (*)(const char*)) {};
  pm::browser::installBrowserSlots(std::move(slots));
  pm::browser::installServiceObjects();
  pm::browser::detail::start();
}

void stopBrowserServices() {
  pm::browser::detail::stop();
  pm::browser::Services& s = pm::browser::services();
  if (s.folderManager) s.folderManager->waitForQueues();
  // Work the scheduler still hands the cache after the stop is dropped; what runs is joined.
  if (s.cache) s.cache->stopWorkers();
}

} // namespace pm::mcp::test
