// SPDX-License-Identifier: GPL-3.0-or-later
// Helpers shared by the test binaries.
#include "tests/support/test_support.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace pm::test {

std::string& sandboxStorage() {
  static std::string s;
  return s;
}

const std::string& sandbox() {
  return sandboxStorage();
}

std::string makeTempDir(const std::string& name) {
  const char* t = std::getenv("TMPDIR");
  std::string tmpl = std::string(t && *t ? t : "/tmp") + "/" + name + ".XXXXXX";
  if (!mkdtemp(tmpl.data())) return {};
  return tmpl;
}

int run(const std::vector<std::string>& argv, std::string* output, const std::string& input,
        std::string* errors) {
  if (argv.empty()) return -1;
  int outPipe[2], inPipe[2], errPipe[2] = {-1, -1};
  if (pipe2(outPipe, O_CLOEXEC) != 0) return -1;
  if (pipe2(inPipe, O_CLOEXEC) != 0) {
    close(outPipe[0]);
    close(outPipe[1]);
    return -1;
  }
  if (errors && pipe2(errPipe, O_CLOEXEC) != 0) {
    for (int fd : {outPipe[0], outPipe[1], inPipe[0], inPipe[1]}) close(fd);
    return -1;
  }
  // Our end of the input pipe must not block: a child that fills its output pipe before it
  // has read all its input would otherwise wait for us while we wait for it.
  fcntl(inPipe[1], F_SETFL, fcntl(inPipe[1], F_GETFL) | O_NONBLOCK);
  posix_spawn_file_actions_t fa;
  posix_spawn_file_actions_init(&fa);
  posix_spawn_file_actions_adddup2(&fa, inPipe[0], 0);
  posix_spawn_file_actions_adddup2(&fa, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&fa, errors ? errPipe[1] : outPipe[1], 2);
  std::vector<char*> args;
  for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, args[0], &fa, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&fa);
  close(inPipe[0]);
  close(outPipe[1]);
  if (errors) close(errPipe[1]);
  if (rc != 0) {
    for (int fd : {inPipe[1], outPipe[0], errPipe[0]})
      if (fd >= 0) close(fd);
    return -1;
  }
  // Feed input and drain both outputs together so no side blocks on a full pipe.
  size_t written = 0;
  if (input.empty()) {
    close(inPipe[1]);
    inPipe[1] = -1;
  }
  std::string out, err;
  int reading[2] = {outPipe[0], errPipe[0]};
  std::string* into[2] = {&out, &err};
  char buf[65536];
  while (reading[0] >= 0 || reading[1] >= 0) {
    pollfd fds[3];
    int n = 0, which[3];
    for (int k = 0; k < 2; ++k)
      if (reading[k] >= 0) {
        which[n] = k;
        fds[n++] = {reading[k], POLLIN, 0};
      }
    const int feeding = inPipe[1] >= 0 ? n : -1;
    if (feeding >= 0) fds[n++] = {inPipe[1], POLLOUT, 0};
    if (poll(fds, nfds_t(n), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (feeding >= 0 && (fds[feeding].revents & (POLLOUT | POLLERR | POLLHUP))) {
      ssize_t w = write(inPipe[1], input.data() + written, input.size() - written);
      if (w > 0) written += size_t(w);
      if ((w < 0 && errno != EAGAIN && errno != EINTR) || written == input.size()) {
        close(inPipe[1]);
        inPipe[1] = -1;
      }
    }
    for (int i = 0; i < (feeding >= 0 ? feeding : n); ++i) {
      if (!(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
      const int k = which[i];
      ssize_t r = read(reading[k], buf, sizeof buf);
      if (r > 0) {
        into[k]->append(buf, size_t(r));
      } else if (r == 0 || errno != EINTR) {
        close(reading[k]);
        reading[k] = -1;
      }
    }
  }
  for (int fd : {inPipe[1], reading[0], reading[1]})
    if (fd >= 0) close(fd);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (output) *output = std::move(out);
  if (errors) *errors = std::move(err);
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

std::vector<std::string> mountImage(const std::string& image, const std::string& mountPoint,
                                    std::string& why) {
  std::string output;
  if (run({"mount", "-o", "loop", image, mountPoint}, &output) == 0) return {"umount", mountPoint};
  why = "mount: " + output;
  if (haveProgram("fusefat") && run({"fusefat", "-o", "rw+", image, mountPoint}, &output) == 0 &&
      run({"mountpoint", "-q", mountPoint}) == 0)
    return {"fusermount", "-u", mountPoint};
  why += "; fusefat: " + output;
  return {};
}

bool haveProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  std::stringstream ss(path);
  std::string dir;
  while (std::getline(ss, dir, ':')) {
    if (!dir.empty() && access((dir + "/" + name).c_str(), X_OK) == 0) return true;
  }
  return false;
}

std::string binPath(const std::string& name) {
  return std::string(PM_BIN_DIR) + "/" + name;
}

std::string dataPath(const std::string& rel) {
  return std::string(PM_SOURCE_DIR) + "/tests/data/" + rel;
}

std::string readFile(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::stringstream ss;
  ss << f.rdbuf();
  return ss.str();
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(bytes.data(), std::streamsize(bytes.size()));
  return bool(f);
}

const char* oddFileName(OddFile kind) {
  switch (kind) {
  case OddFile::fifo:
    return "FIFO";
  case OddFile::devNull:
    return "link to /dev/null";
  case OddFile::devZero:
    return "link to /dev/zero";
  case OddFile::folder:
    return "folder";
  case OddFile::socket:
    return "Unix socket";
  }
  return "?";
}

bool makeOddFile(OddFile kind, const std::string& path) {
  switch (kind) {
  case OddFile::fifo:
    return mkfifo(path.c_str(), 0644) == 0;
  case OddFile::devNull:
    return symlink("/dev/null", path.c_str()) == 0;
  case OddFile::devZero:
    return symlink("/dev/zero", path.c_str()) == 0;
  case OddFile::folder:
    return mkdir(path.c_str(), 0755) == 0;
  case OddFile::socket: {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path) return false;
    path.copy(address.sun_path, path.size());
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    // The socket's name stays in the folder after the descriptor is closed.
    const bool bound = bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return bound;
  }
  }
  return false;
}

bool isOddFile(OddFile kind, const std::string& path) {
  struct stat st {};
  if (lstat(path.c_str(), &st) != 0) return false;
  switch (kind) {
  case OddFile::fifo:
    return S_ISFIFO(st.st_mode);
  case OddFile::devNull:
  case OddFile::devZero: {
    if (!S_ISLNK(st.st_mode)) return false;
    char target[64] = {};
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    return n > 0 && std::string(target, size_t(n)) == (kind == OddFile::devNull ? "/dev/null" : "/dev/zero");
  }
  case OddFile::folder:
    return S_ISDIR(st.st_mode);
  case OddFile::socket:
    return S_ISSOCK(st.st_mode);
  }
  return false;
}

std::vector<std::string> namesIn(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& e : std::filesystem::directory_iterator(dir, ec))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::string textDigest(const std::string& text) {
  uint64_t hash = 1469598103934665603ull; // FNV-1a
  for (unsigned char c : text) hash = (hash ^ c) * 1099511628211ull;
  char out[17];
  std::snprintf(out, sizeof out, "%016llx", static_cast<unsigned long long>(hash));
  return out;
}

std::string cropAttributes(double top, double left, double bottom, double right) {
  char text[200];
  std::snprintf(
      text, sizeof text,
      R"(crs:HasCrop="True" crs:CropTop="%g" crs:CropLeft="%g" crs:CropBottom="%g" crs:CropRight="%g")", top,
      left, bottom, right);
  return text;
}

bool copyKeptFixture(const std::string& key, const std::string& into,
                     const std::function<bool(const std::string& folder)>& make, std::string* why) {
  namespace fs = std::filesystem;
  const fs::path root = fs::path(PM_BINARY_DIR) / "test-fixtures";
  std::error_code error;
  fs::create_directories(root, error);
  const fs::path kept = root / key;
  const std::string lockPath = (root / (key + ".lock")).string();
  const int lock = open(lockPath.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
  if (lock < 0 || flock(lock, LOCK_EX) != 0) {
    if (lock >= 0) close(lock);
    if (why) *why = "could not lock " + lockPath;
    return false;
  }
  bool ok = true;
  if (!fs::is_directory(kept)) {
    const fs::path making = root / (key + ".making");
    fs::remove_all(making, error);
    ok = fs::create_directories(making, error) && make(making.string());
    if (ok) fs::rename(making, kept, error);
    if (!ok || error) {
      fs::remove_all(making, error);
      if (ok && why) *why = "could not keep " + kept.string();
      ok = false;
    }
  }
  if (ok) {
    fs::create_directories(into, error);
    for (const fs::directory_entry& entry : fs::directory_iterator(kept, error)) {
      const fs::path target = fs::path(into) / entry.path().filename();
      fs::copy(entry.path(), target, fs::copy_options::recursive | fs::copy_options::overwrite_existing,
               error);
      if (!error) fs::last_write_time(target, fs::last_write_time(entry.path(), error), error);
      if (error) {
        if (why) *why = "could not copy " + entry.path().string() + ": " + error.message();
        ok = false;
        break;
      }
    }
  }
  flock(lock, LOCK_UN);
  close(lock);
  return ok;
}

} // namespace pm::test
