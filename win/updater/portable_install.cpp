// SPDX-License-Identifier: GPL-3.0-or-later
// The portable install, its Downloads fall-back, and the process starts of the updater.
#include "win/updater/portable_install.h"

#include "win/shell/l10n.h"
#include "win/updater/update_dialogs.h"
#include "win/updater/update_folders.h"

#include <fcntl.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <spawn.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

extern char** environ;

namespace vxupdate {

namespace fs = std::filesystem;

namespace {

struct InstallSeams {
  std::mutex mutex;
  std::function<bool(const std::string&)> probeFault;
  std::function<std::string()> downloads;
};

InstallSeams& installSeams() {
  static InstallSeams* s = new InstallSeams; // lives for the process
  return *s;
}

bool isRegularFile(const std::string& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

} // namespace

std::string parent_dir(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string(".") : path.substr(0, slash);
}

void set_write_probe_fault_for_testing(std::function<bool(const std::string&)> fault) {
  std::lock_guard<std::mutex> lock(installSeams().mutex);
  installSeams().probeFault = std::move(fault);
}

void set_downloads_dir_for_testing(std::function<std::string()> folder) {
  std::lock_guard<std::mutex> lock(installSeams().mutex);
  installSeams().downloads = std::move(folder);
}

bool dir_is_writable(const std::string& folder) {
  {
    std::lock_guard<std::mutex> lock(installSeams().mutex);
    if (installSeams().probeFault && installSeams().probeFault(folder)) return false;
  }
  const std::string probe = folder + "/" + kWriteProbeName;
  const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

std::string downloads_dir() {
  {
    std::lock_guard<std::mutex> lock(installSeams().mutex);
    if (installSeams().downloads) return installSeams().downloads();
  }
  const char* folder = g_get_user_special_dir(G_USER_DIRECTORY_DOWNLOAD);
  return folder ? std::string(folder) : std::string();
}

pid_t spawn_program(const std::string& program, const std::vector<std::string>& arguments,
                    const std::string& folder, std::string* error) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  pid_t pid = -1;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) {
    if (error) *error = std::strerror(failed);
    return -1;
  }
  return pid;
}

void relaunch_app(const std::string& appFolder, const std::string& document) {
  const std::string program = appFolder + "/" + kExecutableName;
  std::vector<std::string> arguments{program};
  if (!document.empty()) arguments.push_back(document);
  spawn_program(program, arguments, appFolder);
}

void install_portable(void* owner, const StageResult& staged) {
  const InstallHooks& hooks = state().hooks;
  if (hooks.can_install && !hooks.can_install()) {
    updater_log("install postponed: unsaved document");
    return;
  }
  const std::string appFolder = parent_dir(exe_path());
  if (!dir_is_writable(appFolder)) return offer_downloads_copy(owner, staged, appFolder);
  const std::string folder = updates_dir();
  const std::string helper = folder + "/" + kHelperName;
  std::error_code ec;
  fs::remove(helper, ec);
  std::string error;
  if (!copy_with_retry(staged.staging + "/" + kExecutableName, helper, &error)) {
    updater_log("could not copy the helper: " + error);
    message_box(owner, pm::l10n::tr("The update helper could not be prepared. The update was not installed."),
                true);
    return;
  }
  for (const char* library : kHelperLibraries) {
    const std::string source = staged.staging + "/" + library;
    if (!isRegularFile(source)) continue;
    if (!copy_with_retry(source, folder + "/" + library, &error)) {
      updater_log(std::string("could not copy ") + library + " next to the helper: " + error);
      message_box(owner,
                  pm::l10n::tr("The update helper could not be prepared. The update was not installed."),
                  true);
      return;
    }
  }
  const std::string document = hooks.document_to_reopen ? hooks.document_to_reopen() : std::string();
  std::vector<std::string> arguments{helper, "--apply-update", staged.staging, std::to_string(getpid()),
                                     appFolder};
  if (!document.empty()) arguments.push_back(document);
  const pid_t pid = spawn_program(helper, arguments, folder, &error);
  if (pid < 0) {
    updater_log("could not start the helper: " + error);
    message_box(owner, pm::l10n::tr("The update helper could not be started. The update was not installed."),
                true);
    return;
  }
  updater_log("helper started (pid " + std::to_string(pid) + "); quitting for the update");
  if (hooks.quit)
    hooks.quit();
  else if (owner && GTK_IS_WIDGET(owner))
    gtk_widget_destroy(GTK_WIDGET(owner));
}

void offer_downloads_copy(void* owner, const StageResult& staged, const std::string& appFolder) {
  const std::string downloads = downloads_dir();
  const std::string name = url_file_name(staged.item.url);
  std::string target;
  bool copied = false;
  if (!downloads.empty()) {
    target = downloads + "/" + name;
    copied = copy_with_retry(staged.package, target);
  }
  updater_log("app folder not writable: " + appFolder +
              (copied ? "; verified package copied to " + target
                      : std::string("; could not copy the package to Downloads")));
  std::string body =
      pm::l10n::format(
          "The folder %s isn\xE2\x80\x99t writable, so the update can\xE2\x80\x99t replace the app in place.",
          appFolder.c_str()) +
      "\n\n";
  if (copied)
    body += pm::l10n::format(
        "The verified update package has been copied to your Downloads folder as %s: unzip it "
        "over this copy, or move Plovermark to a folder you can write to.",
        name.c_str());
  else
    body += pm::l10n::tr("Move Plovermark to a folder you can write to and check for updates again.");
  const bool primary =
      ask(owner, "Plovermark", pm::l10n::tr("Plovermark can\xE2\x80\x99t update itself here."), body,
          copied ? pm::l10n::tr("Open Downloads Folder") : pm::l10n::tr("OK"), pm::l10n::tr("Later"));
  if (primary && copied) show_in_file_manager(target);
}

} // namespace vxupdate
