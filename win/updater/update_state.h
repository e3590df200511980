// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's process-wide state and the records the check, the staging run, the dialogs and
// the installs share, with the seams through which the program and tests reach the UI thread.
//
// Threads: the UI thread decides and shows; one worker thread at a time fetches the feed or
// stages a package and talks back only by storing its result under the mutex and posting a hub
// message. The atomics are sequentially consistent.
#pragma once

#include "win/native/dialog.h"
#include "win/native/progress_panel.h"
#include "win/updater/appcast.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vxupdate {

struct FeedResult {
  bool ok = false;   // fetched with status 200 and holding at least one item
  std::string error; // when not ok
  std::vector<AppcastItem> items;
};

struct StageResult {
  bool ok = false;        // staged and ready to install
  bool cancelled = false; // the user cancelled the download: nothing is shown
  std::string message;    // the failure's user text, translated
  std::string detail;     // its technical detail, possibly empty
  std::string package;    // the package file in the updates folder
  std::string staging;    // the staging folder of a zip package
  bool bundle = false;
  AppcastItem item;
};

// The application's part in an install; each may be empty.
struct InstallHooks {
  std::function<bool()> can_install;               // false postpones the install (it told the user)
  std::function<std::string()> document_to_reopen; // the document the relaunched program opens
  std::function<void()> quit;                      // the application's orderly quit
};

// Hub message kinds (the second argument of hub_message).
enum HubKind : int32_t { kHubAutoCheck = 0, kHubFeed = 1, kHubProgress = 2, kHubStaged = 3 };

struct State {
  std::thread worker;
  std::atomic<void*> hubWindow{nullptr}; // registered by the hub; nothing is posted before
  std::mutex mutex;                      // guards feedResult and stageResult
  FeedResult feedResult;
  StageResult stageResult;
  std::atomic<bool> fetching{false};
  std::atomic<bool> staging{false};
  std::atomic<bool> cancelRequested{false};
  std::atomic<int32_t> phase{0}; // 0 downloading, 1 verifying, 2 extracting
  std::atomic<uint64_t> bytesDone{0};
  std::atomic<uint64_t> bytesTotal{0};
  std::shared_ptr<pm::ui::ProgressPanel> progress; // UI thread only
  InstallHooks hooks;
};

State& state();

// Posts hub_message(owner, kind, lParam) to the UI thread when a hub window is registered;
// nothing otherwise. Any thread.
void post_hub(void* owner, int32_t kind, intptr_t lParam);

// Seams, each restored to the program's own by an empty function.
// How hub messages reach the UI thread (default pm::runOnUiThread).
void set_poster(std::function<void(std::function<void()>)> poster);
// The current Unix time in seconds (default the system clock).
void set_clock(std::function<int64_t()> clock);
int64_t unix_now();
// Fault hook for the worker's start: true makes the start fail as a thread that cannot be made.
void set_thread_start_fault(std::function<bool()> fault);
bool thread_start_faulted();
// The dialog runner (default pm::ui::runDialog).
void set_dialog_runner(std::function<bool(void* owner, pm::ui::DialogSpec& spec)> runner);
bool run_dialog(void* owner, pm::ui::DialogSpec& spec);
// The download window (default pm::ui::ProgressPanel::show, modeless).
using ProgressShow = std::function<std::shared_ptr<pm::ui::ProgressPanel>(
    void* owner, const std::string& title, const std::string& message, const std::string& cancelTitle,
    std::function<void()> onCancel)>;
void set_progress_show(ProgressShow show);
std::shared_ptr<pm::ui::ProgressPanel> show_progress_panel(void* owner, const std::string& title,
                                                           const std::string& message,
                                                           const std::string& cancelTitle,
                                                           std::function<void()> onCancel);
// Opens a path or address for the user: the file manager with the file selected, the browser.
void set_show_in_file_manager(std::function<void(const std::string& path)> show);
void show_in_file_manager(const std::string& path);
void set_open_address(std::function<void(const std::string& address)> open);
void open_address(const std::string& address);
// Whether the system's package manager installs this copy's updates (the build's setting; tests
// may set 0 or 1, and -1 restores the build's).
bool package_managed();
void set_package_managed_for_testing(int managed);

} // namespace vxupdate
