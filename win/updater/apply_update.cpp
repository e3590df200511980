// SPDX-License-Identifier: GPL-3.0-or-later
// The apply-update helper run and its file swap.
#include "win/updater/apply_update.h"

#include "win/shell/l10n.h"
#include "win/updater/portable_install.h"
#include "win/updater/update_folders.h"

#include <poll.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace vxupdate {

namespace fs = std::filesystem;

namespace {

// Installs a staged update into the application folder, as a run of its own beside the
// application. run_apply_update recognises the command line and apply_update waits for the old
// process to end; swap_in_staged_files then sets each old file aside as .bak, copies the new one
// in, and finally deletes the backups or puts them back. The application is relaunched after a
// swap, successful or not, but not when the old process is still running. The hooks and the wait
// limit held here are shared by the whole process and guarded by the mutex.
struct HelperSeams {
  std::mutex mutex;
  std::function<void(const std::string&, const std::string&, bool)> box;
  std::function<bool(const std::string&)> walkFault;
  std::function<int(const std::string&, const std::string&)> renameFault;
  int waitMs = kAppExitWaitMs;
};

HelperSeams& helperSeams() {
  // Never deleted, so the mutex stays valid even for code that runs during static destruction.
  static HelperSeams* s = new HelperSeams; // lives for the process
  return *s;
}

void helperBox(const std::string& text, bool warning) {
  std::function<void(const std::string&, const std::string&, bool)> box;
  {
    // The hook is copied under the lock and called after its release, so a box that stays open
    // does not hold up the setters.
    std::lock_guard<std::mutex> lock(helperSeams().mutex);
    box = helperSeams().box;
  }
  const std::string title = pm::l10n::tr("Plovermark Update");
  if (box)
    box(title, text, warning);
  else
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
}

// One rename; the fault hook may fail it.
bool renameOnce(const std::string& from, const std::string& to, int& error) {
  {
    // The rename hook runs with the mutex held, and the mutex is not recursive: a hook must not
    // call the setters below. Its nonzero result takes the place of errno.
    std::lock_guard<std::mutex> lock(helperSeams().mutex);
    if (helperSeams().renameFault)
      if (const int fault = helperSeams().renameFault(from, to); fault != 0) {
        error = fault;
        return false;
      }
  }
  if (std::rename(from.c_str(), to.c_str()) == 0) return true;
  error = errno;
  return false;
}

// error holds the code of the last failed attempt and may be set even when a later attempt
// succeeds, so read it only after false.
bool renameWithRetry(const std::string& from, const std::string& to, int& error) {
  for (int attempt = 0; attempt < kRetryAttempts; ++attempt) {
    if (renameOnce(from, to, error)) return true;
    retry_pause();
  }
  return false;
}

// Whether something is at path (a file, folder or link); an unreadable status counts as nothing.
bool somethingAt(const std::string& path) {
  std::error_code ec;
  // The status of the link itself is asked for, so a link whose target is gone still counts and
  // gets set aside.
  const fs::file_status status = fs::symlink_status(path, ec);
  return !ec && status.type() != fs::file_type::not_found && status.type() != fs::file_type::none;
}

// Waits for the process to end; false when it still runs after the limit. A process that cannot
// be opened has ended.
bool waitForExit(uint32_t pid, int limitMs) {
  // The descriptor stays tied to this process, so a later process that reuses the number cannot be
  // mistaken for it.
  const long fd = ::syscall(SYS_pidfd_open, pid_t(pid), 0);
  if (fd < 0) return true;
  struct pollfd entry {
    int(fd), POLLIN, 0
  };
  int ready;
  // A pidfd becomes readable when its process ends: poll then returns 1, or 0 once the limit
  // passes. A signal only interrupts the wait, so the call is repeated.
  do ready = ::poll(&entry, 1, limitMs);
  while (ready < 0 && errno == EINTR);
  ::close(int(fd));
  return ready > 0;
}

} // namespace

void set_helper_message_box(std::function<void(const std::string&, const std::string&, bool)> box) {
  std::lock_guard<std::mutex> lock(helperSeams().mutex);
  helperSeams().box = std::move(box);
}

void set_walk_fault_for_testing(std::function<bool(const std::string&)> fault) {
  std::lock_guard<std::mutex> lock(helperSeams().mutex);
  helperSeams().walkFault = std::move(fault);
}

void set_rename_fault_for_testing(std::function<int(const std::string&, const std::string&)> fault) {
  std::lock_guard<std::mutex> lock(helperSeams().mutex);
  helperSeams().renameFault = std::move(fault);
}

void set_exit_wait_for_testing(int milliseconds) {
  std::lock_guard<std::mutex> lock(helperSeams().mutex);
  // Zero or a negative value brings the default limit back.
  helperSeams().waitMs = milliseconds > 0 ? milliseconds : kAppExitWaitMs;
}

// Takes the values that follow the first "--apply-update": staging folder, process id, application
// folder and an optional document. args is written only on success.
bool parse_apply_args(int argc, char** argv, ApplyArgs& args) {
  if (!argv) return false;
  int k = -1;
  for (int i = 1; i < argc; ++i) {
    if (argv[i] && std::strcmp(argv[i], "--apply-update") == 0) {
      k = i;
      break;
    }
  }
  // Three values must follow the flag: with the flag at index 1, argc has to be at least 5.
  if (k < 0 || k + 3 >= argc) return false;
  ApplyArgs parsed;
  parsed.staging = argv[k + 1] ? argv[k + 1] : "";
  // Text that does not start with a number gives 0, which apply_update takes as no process to wait
  // for.
  parsed.processId = argv[k + 2] ? uint32_t(std::strtoul(argv[k + 2], nullptr, 10)) : 0;
  parsed.appFolder = argv[k + 3] ? argv[k + 3] : "";
  if (k + 4 < argc && argv[k + 4]) parsed.document = argv[k + 4];
  if (parsed.staging.empty() || parsed.appFolder.empty()) return false;
  args = std::move(parsed);
  return true;
}

// False means the command line is not a usable helper call; exitCode is then left untouched.
bool run_apply_update(int argc, char** argv, int& exitCode) {
  ApplyArgs args;
  if (!parse_apply_args(argc, argv, args)) return false;
  exitCode = apply_update(args);
  return true;
}

// Returns sorted paths relative to staging. A missing folder, or a link in its place, gives an
// empty list; nullopt means the walk failed, so the list would be incomplete.
std::optional<std::vector<std::string>> list_staged_files(const std::string& staging) {
  std::vector<std::string> files;
  std::error_code ec;
  const fs::file_status status = fs::symlink_status(staging, ec);
  if (ec || status.type() != fs::file_type::directory) return files;
  std::function<bool(const std::string&)> fault;
  {
    std::lock_guard<std::mutex> lock(helperSeams().mutex);
    fault = helperSeams().walkFault;
  }
  // The root is resolved like the entries below, because lexically_relative compares text only and
  // a link in one of the two paths would spoil the result.
  const fs::path root = fs::weakly_canonical(staging, ec);
  if (ec) return std::nullopt;
  fs::recursive_directory_iterator it(staging, ec), end;
  if (ec) return std::nullopt;
  for (; it != end; it.increment(ec)) {
    if (ec) return std::nullopt;
    const std::string path = it->path().string();
    if (fault && fault(path)) return std::nullopt;
    std::error_code typeError;
    // Links, folders and special files are left out, so an empty staged folder is not recreated in
    // the application folder.
    if (it->symlink_status(typeError).type() != fs::file_type::regular) continue;
    const fs::path canonical = fs::weakly_canonical(it->path(), typeError);
    if (typeError) continue;
    const std::string relative = canonical.lexically_relative(root).generic_string();
    if (!relative.empty()) files.push_back(relative);
  }
  // A failed increment turns the iterator into the end iterator, so the loop stops as if finished;
  // this check tells a broken walk from a complete one.
  if (ec) return std::nullopt;
  std::sort(files.begin(), files.end());
  return files;
}

// Application files with no staged counterpart are left alone. On failure error gives the cause,
// and notRestoredOut names the first old file that could not be put back, or is empty.
bool swap_in_staged_files(const std::string& staging, const std::string& appFolder,
                          const SwapOptions& options, std::string& error, std::string* notRestoredOut) {
  if (notRestoredOut) notRestoredOut->clear();
  auto log = [&options](const std::string& line) {
    if (options.log) options.log(line);
  };
  const std::optional<std::vector<std::string>> listed = list_staged_files(staging);
  if (!listed) {
    error = "the staging folder could not be read";
    return false;
  }
  // Without this, an empty list would pass through the loop and be reported as an installed
  // update.
  if (listed->empty()) {
    error = "the staging folder is empty";
    return false;
  }
  // setAside holds targets whose old file now lies at .bak, written those whose copy succeeded. A
  // replaced file is in both, a new one only in written.
  std::vector<std::string> setAside, written;
  std::vector<std::string> setAsideNames;
  std::string failure;
  for (const std::string& r : *listed) {
    const std::string source = staging + "/" + r, target = appFolder + "/" + r, backup = target + ".bak";
    std::error_code ec;
    // The result is not checked here; if the folder is missing, the copy into it reports the
    // failure.
    fs::create_directories(fs::path(target).parent_path(), ec);
    if (somethingAt(target)) {
      // Clears a backup left by an earlier run. The new one lies beside its target, so setting
      // aside and restoring are renames within one folder.
      fs::remove(backup, ec);
      int code = 0;
      if (!renameWithRetry(target, backup, code)) {
        failure = "could not set aside " + r + ": " + std::strerror(code);
        break;
      }
      // Recorded only after the rename succeeded, so the rollback never removes a target that has
      // no backup.
      setAside.push_back(target);
      setAsideNames.push_back(r);
    }
    std::string copyError;
    const bool copied =
        options.copy ? options.copy(source, target, copyError) : copy_with_retry(source, target, &copyError);
    if (!copied) {
      failure = "could not copy " + r + (copyError.empty() ? std::string() : ": " + copyError);
      break;
    }
    written.push_back(target);
    log("replaced " + r);
  }
  if (failure.empty()) {
    std::error_code ec;
    // Backups go only after the last file is in place; until then any failure can still be rolled
    // back from them.
    for (const std::string& target : setAside) fs::remove(target + ".bak", ec);
    log("done: " + std::to_string(listed->size()) + " files");
    error.clear();
    return true;
  }
  log("FAILED: " + failure + " \xE2\x80\x94 restoring the previous version");
  std::error_code ec;
  // Also takes away files the update added, which have no backup to return.
  for (const std::string& target : written) fs::remove(target, ec);
  std::string notRestored;
  for (size_t i = 0; i < setAside.size(); ++i) {
    // The file whose copy failed is not in written, so whatever the copy left at its path is
    // removed here before the rename.
    fs::remove(setAside[i], ec);
    int code = 0;
    // One failed restore does not stop the others. Each is logged, but only the first name reaches
    // the caller.
    if (!renameWithRetry(setAside[i] + ".bak", setAside[i], code)) {
      log("could not restore " + setAsideNames[i]);
      if (notRestored.empty()) notRestored = setAsideNames[i];
    }
  }
  error = failure;
  if (notRestoredOut) *notRestoredOut = notRestored;
  return false;
}

// Returns the exit code: 0 when the files were swapped, 1 when the wait or the swap failed.
int apply_update(const ApplyArgs& args) {
  apply_log("apply-update: staging=" + args.staging + " pid=" + std::to_string(args.processId) +
            " appdir=" + args.appFolder + (args.document.empty() ? std::string() : " doc=" + args.document));
  int waitMs;
  {
    std::lock_guard<std::mutex> lock(helperSeams().mutex);
    waitMs = helperSeams().waitMs;
  }
  // Runs before any file is touched, so giving up here leaves the installation as it was.
  if (args.processId != 0 && !waitForExit(args.processId, waitMs)) {
    apply_log("the app did not exit within 60 s: giving up");
    pm::l10n::initLanguage();
    helperBox(
        pm::l10n::tr("Plovermark is still running, so the update was not installed. Quit Plovermark and "
                     "check for updates again."),
        true);
    return 1;
  }
  SwapOptions options;
  options.log = apply_log;
  std::string error, notRestored;
  if (swap_in_staged_files(args.staging, args.appFolder, options, error, &notRestored)) {
    // Only a successful swap removes the staged files; after a failure they stay.
    remove_tree(args.staging);
    const size_t slash = args.staging.rfind('/');
    const std::string last = slash == std::string::npos ? args.staging : args.staging.substr(slash + 1);
    // The package name is derived from the folder name: "staging-2041" leads to "update-2041.zip"
    // beside it, 8 being the length of "staging-". Other folder names leave the parent folder
    // alone.
    if (last.rfind("staging-", 0) == 0) {
      std::error_code ec;
      fs::remove(parent_dir(args.staging) + "/update-" + last.substr(8) + ".zip", ec);
    }
    apply_log("installed; relaunching " + args.appFolder + "/" + kExecutableName);
    relaunch_app(args.appFolder, args.document);
    return 0;
  }
  // The language is set up only on the paths that show a message, and before the first text is
  // looked up.
  pm::l10n::initLanguage();
  const std::string text =
      notRestored.empty()
          ? pm::l10n::format(
                "The update could not be installed: %s\n\nThe previous version has been restored.",
                error.c_str())
          : pm::l10n::format(
                "The update could not be installed: %s\n\nThe previous version could not be restored "
                "completely: %s was not put back.",
                error.c_str(), notRestored.c_str());
  helperBox(text, false);
  // The old process has ended by now, so the application is started again after a failed update
  // too.
  relaunch_app(args.appFolder, args.document);
  return 1;
}

} // namespace vxupdate
