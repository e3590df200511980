// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's process-wide state and its seams.
#include "win/updater/update_state.h"

#include "win/shell/services.h"
#include "win/shell/ui_thread.h"
#include "win/updater/update_check.h"

#include <gio/gio.h>

#include "foundation/build_info.h"

#include <chrono>

namespace vxupdate {

namespace {

struct Seams {
  std::mutex mutex;
  std::function<void(std::function<void()>)> poster;
  std::function<int64_t()> clock;
  std::function<bool()> threadFault;
  std::function<bool(void*, pm::ui::DialogSpec&)> runner;
  ProgressShow progress;
  std::function<void(const std::string&)> fileManager;
  std::function<void(const std::string&)> address;
  int packageManaged = -1;
};

Seams& seams() {
  static Seams* s = new Seams; // lives for the process
  return *s;
}

template <class F> F copyOf(F Seams::*member) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  return seams().*member;
}

template <class F> void store(F Seams::*member, F value) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().*member = std::move(value);
}

} // namespace

State& state() {
  static State* s = new State; // lives for the process; its worker is joined by stop()
  return *s;
}

void post_hub(void* owner, int32_t kind, intptr_t lParam) {
  if (!state().hubWindow) return;
  std::function<void()> work = [owner, kind, lParam] { hub_message(owner, kind, lParam); };
  if (auto poster = copyOf(&Seams::poster))
    poster(std::move(work));
  else
    pm::runOnUiThread(std::move(work));
}

void set_poster(std::function<void(std::function<void()>)> poster) {
  store(&Seams::poster, std::move(poster));
}

void set_clock(std::function<int64_t()> clock) {
  store(&Seams::clock, std::move(clock));
}

int64_t unix_now() {
  if (auto clock = copyOf(&Seams::clock)) return clock();
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

void set_thread_start_fault(std::function<bool()> fault) {
  store(&Seams::threadFault, std::move(fault));
}

bool thread_start_faulted() {
  auto fault = copyOf(&Seams::threadFault);
  return fault && fault();
}

void set_dialog_runner(std::function<bool(void*, pm::ui::DialogSpec&)> runner) {
  store(&Seams::runner, std::move(runner));
}

bool run_dialog(void* owner, pm::ui::DialogSpec& spec) {
  if (auto runner = copyOf(&Seams::runner)) return runner(owner, spec);
  return pm::ui::runDialog(owner, spec);
}

void set_progress_show(ProgressShow show) {
  store(&Seams::progress, std::move(show));
}

std::shared_ptr<pm::ui::ProgressPanel> show_progress_panel(void* owner, const std::string& title,
                                                           const std::string& message,
                                                           const std::string& cancelTitle,
                                                           std::function<void()> onCancel) {
  if (auto show = copyOf(&Seams::progress))
    return show(owner, title, message, cancelTitle, std::move(onCancel));
  return pm::ui::ProgressPanel::show(owner, title, message, cancelTitle, false, std::move(onCancel));
}

void set_show_in_file_manager(std::function<void(const std::string&)> show) {
  store(&Seams::fileManager, std::move(show));
}

void show_in_file_manager(const std::string& path) {
  if (auto show = copyOf(&Seams::fileManager))
    show(path);
  else
    pm::ui::showInFileManager(path);
}

void set_open_address(std::function<void(const std::string&)> open) {
  store(&Seams::address, std::move(open));
}

void open_address(const std::string& address) {
  if (auto open = copyOf(&Seams::address)) {
    open(address);
    return;
  }
  g_app_info_launch_default_for_uri(address.c_str(), nullptr, nullptr);
}

bool package_managed() {
  std::lock_guard<std::mutex> lock(seams().mutex);
  return seams().packageManaged < 0 ? pm::packageManaged() : seams().packageManaged != 0;
}

void set_package_managed_for_testing(int managed) {
  std::lock_guard<std::mutex> lock(seams().mutex);
  seams().packageManaged = managed;
}

} // namespace vxupdate
