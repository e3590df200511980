// SPDX-License-Identifier: GPL-3.0-or-later
// The updates folder, its logs and clean-up, and the file helpers of the updater.
#include "win/updater/update_folders.h"

#include "foundation/build_info.h"
#include "foundation/folders.h"
#include "win/updater/appcast.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

namespace vxupdate {

namespace fs = std::filesystem;

namespace {

// Locates the updates folder, logs into it, clears outdated leftovers from it and copies files
// with retries. An empty result from updates_dir makes log_line and cleanup_updates return without
// touching the disk. cleanup_updates lists the folder, lets entryToken turn names into versions
// and removes what is not newer than the running program. copy_with_retry repeats copyOnce with
// retry_pause after each failure. The state shared between calls is this struct of test hooks,
// read and set under its mutex.
struct FolderHooks {
  std::mutex mutex;
  std::function<void()> pause;
  std::function<int(const std::string&, const std::string&)> copyFault;
};

// Not deleting the object keeps the mutex usable for a thread that still copies or pauses while
// static objects are destroyed at exit.
FolderHooks& folderHooks() {
  static FolderHooks* hooks = new FolderHooks; // lives for the process
  return *hooks;
}

// Judges the entry itself: a symbolic link to a folder gives false, as does a path that cannot be
// read. log_line and cleanup_updates therefore do nothing when the updates folder is itself a
// link.
bool isDirectory(const std::string& path) {
  std::error_code ec;
  return fs::is_directory(fs::symlink_status(path, ec));
}

bool startsWith(const std::string& text, const char* head) {
  return text.rfind(head, 0) == 0;
}
bool endsWithName(const std::string& text, const char* tail) {
  const size_t n = std::strlen(tail);
  return text.size() >= n && text.compare(text.size() - n, n, tail) == 0;
}

// The version token of an updates-folder entry, or empty.
std::string entryToken(const std::string& name, bool directory) {
  if (directory) return startsWith(name, "staging-") ? name.substr(8) : std::string();
  // The prefix has 7 characters and ".zip" 4, so 12 is the shortest name with a token:
  // "update-1.4.0.zip" has 16, and 16 - 11 leaves the 5 of "1.4.0". The bundle case below counts 7
  // + 11 the same way.
  if (startsWith(name, "update-") && name.size() >= 12 && endsWithName(name, ".zip"))
    return name.substr(7, name.size() - 11);
  if (startsWith(name, "update-") && name.size() >= 19 && endsWithName(name, ".msixbundle"))
    return name.substr(7, name.size() - 18);
  return {};
}

// One copy: the target is written in place (so a link there is written through), with the
// source's permission bits.
bool copyOnce(const std::string& source, const std::string& target, int& error) {
  {
    // The fault function runs with this lock held, so it must not call the setters or retry_pause,
    // which take the same mutex.
    std::lock_guard<std::mutex> lock(folderHooks().mutex);
    if (folderHooks().copyFault)
      if (const int fault = folderHooks().copyFault(source, target); fault != 0) {
        error = fault;
        return false;
      }
  }
  const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) {
    error = errno;
    return false;
  }
  struct stat info {};
  if (::fstat(in, &info) != 0 || !S_ISREG(info.st_mode)) {
    error = S_ISREG(info.st_mode) ? errno : EINVAL;
    ::close(in);
    return false;
  }
  // Truncating on open lets a retry start from an empty file after an attempt that broke off half
  // way.
  const int out = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, info.st_mode & 07777);
  if (out < 0) {
    error = errno;
    ::close(in);
    return false;
  }
  bool ok = true;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(in, buffer, sizeof buffer);
    if (got == 0) break;
    if (got < 0) {
      if (errno == EINTR) continue;
      error = errno;
      ok = false;
      break;
    }
    for (ssize_t done = 0; done < got;) {
      const ssize_t put = ::write(out, buffer + done, size_t(got - done));
      if (put < 0) {
        if (errno == EINTR) continue;
        error = errno;
        ok = false;
        break;
      }
      done += put;
    }
    if (!ok) break;
  }
  // The mode given to open counts only for a new file and is reduced by the umask; setting it here
  // also covers a target that already existed.
  if (ok && ::fchmod(out, info.st_mode & 07777) != 0) {
    error = errno;
    ok = false;
  }
  // A delayed write error can surface at close, so a failure here fails the copy, unless an
  // earlier error is already recorded.
  if (::close(out) != 0 && ok) {
    error = errno;
    ok = false;
  }
  ::close(in);
  return ok;
}

} // namespace

std::string updates_dir() {
  const std::string base = pm::folders::baseFolder(pm::folders::Base::localData);
  if (base.empty()) return {};
  return base + "/plovermark/updates";
}

void log_line(const std::string& fileName, const std::string& message) {
  const std::string folder = updates_dir();
  if (folder.empty()) return;
  if (!isDirectory(folder)) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (!isDirectory(folder)) return;
  }
  std::ofstream file(folder + "/" + fileName, std::ios::app | std::ios::binary);
  if (!file.good()) return;
  const std::time_t now = std::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y-%m-%d %H:%M:%S", &local);
  file << stamp << "  " << message << '\n';
}

void updater_log(const std::string& message) {
  log_line("updater.log", message);
}

void apply_log(const std::string& message) {
  log_line("apply.log", message);
}

void cleanup_updates() {
  const std::string folder = updates_dir();
  if (folder.empty() || !isDirectory(folder)) return;
  std::error_code ec;
  fs::remove(folder + "/" + kHelperName, ec);
  for (const char* library : kHelperLibraries) fs::remove(folder + "/" + library, ec);
  // Names are gathered before anything is removed, because deleting during the walk could disturb
  // the iterator, and updater_log may add a file to this same folder.
  std::vector<std::pair<std::string, bool>> entries;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code typeError;
    const bool directory = it->symlink_status(typeError).type() == fs::file_type::directory;
    entries.emplace_back(it->path().filename().string(), directory);
  }
  for (const auto& [name, directory] : entries) {
    const std::string token = entryToken(name, directory);
    if (token.empty()) continue;
    AppcastItem item;
    // Only the version is filled in, so the comparison rests on the token from the name. An entry
    // equal to the running version is not newer and goes too.
    item.version = token;
    if (item_is_newer(item, std::string_view(pm::buildNumber()), std::string_view(pm::shortVersion())))
      continue;
    const std::string path = folder + "/" + name;
    if (directory)
      remove_tree(path);
    else
      fs::remove(path, ec);
    updater_log("cleaned up " + name);
  }
}

std::string exe_path() {
  std::error_code ec;
  // Linux appends " (deleted)" to this link's text once the running file has been unlinked, so
  // read the path before replacing the program.
  const fs::path path = fs::read_symlink("/proc/self/exe", ec);
  return ec ? std::string() : path.string();
}

void remove_tree(const std::string& path) {
  std::error_code ec;
  fs::remove_all(path, ec);
}

void set_retry_pause_for_testing(std::function<void()> pause) {
  std::lock_guard<std::mutex> lock(folderHooks().mutex);
  folderHooks().pause = std::move(pause);
}

void retry_pause() {
  std::function<void()> pause;
  {
    std::lock_guard<std::mutex> lock(folderHooks().mutex);
    // Copied out so that the hook, or the sleep, runs without the lock and does not hold up other
    // threads.
    pause = folderHooks().pause;
  }
  if (pause)
    pause();
  else
    std::this_thread::sleep_for(std::chrono::milliseconds(kRetryPauseMs));
}

void set_copy_fault_for_testing(std::function<int(const std::string&, const std::string&)> fault) {
  std::lock_guard<std::mutex> lock(folderHooks().mutex);
  folderHooks().copyFault = std::move(fault);
}

bool copy_with_retry(const std::string& source, const std::string& target, std::string* error) {
  int last = 0;
  // The pause follows the last failure too: 20 failed attempts wait 20 times 300 ms, 6 seconds in
  // all. The error text is that of the last attempt.
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    if (copyOnce(source, target, last)) return true;
    retry_pause();
  }
  if (error) *error = std::strerror(last);
  return false;
}

} // namespace vxupdate
