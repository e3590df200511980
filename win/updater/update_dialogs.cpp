// SPDX-License-Identifier: GPL-3.0-or-later
// The updater's dialogs and download window.
#include "win/updater/update_dialogs.h"

#include "foundation/build_info.h"
#include "win/shell/l10n.h"
#include "win/updater/portable_install.h"
#include "win/updater/update_folders.h"

#include <gtk/gtk.h>

#include <cstdio>

namespace vxupdate {

namespace {

constexpr const char* kTitle = "Plovermark";

// The web site's domain named in the package text: the download page's host.
std::string siteDomain() {
  std::string page = pm::downloadPageUrl();
  if (const size_t scheme = page.find("://"); scheme != std::string::npos) page = page.substr(scheme + 3);
  if (const size_t slash = page.find('/'); slash != std::string::npos) page = page.substr(0, slash);
  return page;
}

std::string megabytes(uint64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f", double(bytes) / 1000000.0);
  return text;
}

} // namespace

bool ask(void* owner, const std::string& title, const std::string& message, const std::string& informative,
         const std::string& okTitle, const std::string& cancelTitle) {
  pm::ui::DialogSpec spec;
  spec.title = title;
  spec.message = message;
  spec.informative = informative;
  spec.okTitle = okTitle.empty() ? pm::l10n::tr("OK") : okTitle;
  spec.cancelTitle = cancelTitle;
  return run_dialog(owner, spec);
}

void message_box(void* owner, const std::string& text, bool isError) {
  pm::ui::DialogSpec spec;
  const size_t blank = text.size() >= 2 ? text.find("\n\n") : std::string::npos;
  if (blank != std::string::npos) {
    spec.message = text.substr(0, blank);
    spec.informative = text.substr(blank + 2);
  } else {
    spec.message = text;
  }
  spec.title = kTitle;
  if (isError) {
    spec.symbol = "exclamationmark.triangle.fill";
    spec.symbolColor = pm::ui::warningColor();
  } else {
    spec.symbol = "info.circle";
  }
  spec.okTitle = pm::l10n::tr("OK");
  run_dialog(owner, spec);
}

std::string available_text(const AppcastItem& item) {
  std::string v = version_display(item);
  std::string c = pm::shortVersion();
  if (v == pm::shortVersion() && !item.version.empty() && item.version != v) {
    v = pm::l10n::format("%s (build %s)", v.c_str(), item.version.c_str());
    c = pm::l10n::format("%s (build %s)", pm::shortVersion(), pm::buildNumber());
  }
  std::string text =
      pm::l10n::format("Plovermark %s is now available \xE2\x80\x94 you have %s.", v.c_str(), c.c_str());
  if (item.length != 0) text += " " + pm::l10n::format("Download size: %s.", size_text(item.length).c_str());
  return text;
}

bool ask_install_now(void* owner, const AppcastItem& item) {
  return ask(owner, kTitle, pm::l10n::tr("A new version of Plovermark is available!"),
             available_text(item) + "\n" + pm::l10n::tr("Would you like to install it now?"),
             pm::l10n::tr("Install Update"), pm::l10n::tr("Later"));
}

void ask_install_ready(void* owner, const StageResult& result) {
  const std::string informative = pm::l10n::format("Plovermark %s has been downloaded and verified. "
                                                   "Plovermark will quit and relaunch with the new version.",
                                                   version_display(result.item).c_str());
  if (!ask(owner, kTitle, pm::l10n::tr("Ready to Install"), informative, pm::l10n::tr("Install and Relaunch"),
           pm::l10n::tr("Later"))) {
    updater_log("install postponed by the user (Later)");
    return;
  }
  install_portable(owner, result);
}

void show_check_error(void* owner, const std::string& error) {
  std::string text =
      pm::l10n::tr("Update Error!") + std::string("\n\n") +
      pm::l10n::tr("An error occurred while retrieving update information. Please try again later.");
  if (!error.empty()) text += "\n\n(" + error + ")";
  message_box(owner, text, true);
}

void show_updates_disabled(void* owner, const AppcastItem& item, const std::string& reason) {
  message_box(owner,
              pm::l10n::tr("A new version of Plovermark is available!") + std::string("\n\n") +
                  available_text(item) + "\n\n" + pm::l10n::tr(reason),
              false);
}

void show_app_package_notice(void* owner, const AppcastItem& item, bool fromStore) {
  const std::string note =
      fromStore
          ? std::string(pm::l10n::tr("This copy of Plovermark was installed by the system's package manager, "
                                     "which installs the new version."))
          : pm::l10n::tr("This copy of Plovermark was installed as a package, and the new version is not "
                         "published in that form yet. You can download it from ") +
                siteDomain() + ".";
  message_box(owner,
              pm::l10n::tr("A new version of Plovermark is available!") + std::string("\n\n") +
                  available_text(item) + "\n\n" + note,
              false);
}

void show_up_to_date(void* owner) {
  message_box(
      owner,
      pm::l10n::tr("You're up to date!") + std::string("\n\n") +
          pm::l10n::format("Plovermark %s is currently the newest version available.", pm::shortVersion()),
      false);
}

void show_staging_failure(void* owner, const StageResult& result) {
  std::string text = result.message;
  if (!result.detail.empty()) text += "\n\n(" + result.detail + ")";
  // No package kind here leads to the download page (bundles are never offered), so a failure is
  // always the plain error message.
  message_box(owner, text, true);
}

void progress_show(void* owner) {
  State& s = state();
  if (s.progress) {
    // The open window comes forward; a second one is never made.
    if (void* window = s.progress->hwnd()) gtk_window_present(GTK_WINDOW(window));
    return;
  }
  s.progress =
      show_progress_panel(owner, pm::l10n::tr("Plovermark Update"),
                          pm::l10n::tr("Downloading update\xE2\x80\xA6"), pm::l10n::tr("Cancel"), [] {
                            state().cancelRequested = true;
                            progress_refresh();
                          });
  progress_refresh();
}

void progress_refresh() {
  State& s = state();
  if (!s.progress) return;
  const int32_t phase = s.phase;
  const uint64_t done = s.bytesDone, total = s.bytesTotal;
  if (phase != 0) {
    s.progress->setMessage(phase == 1 ? pm::l10n::tr("Verifying update\xE2\x80\xA6")
                                      : pm::l10n::tr("Extracting update\xE2\x80\xA6"));
    s.progress->setProgress(1.0, {});
    s.progress->setCancelEnabled(false);
    return;
  }
  const bool cancelling = s.cancelRequested;
  s.progress->setMessage(cancelling ? pm::l10n::tr("Cancelling\xE2\x80\xA6")
                                    : pm::l10n::tr("Downloading update\xE2\x80\xA6"));
  s.progress->setProgress(total != 0 ? double(done) / double(total) : -1.0, progress_size_text(done, total));
  s.progress->setCancelEnabled(!cancelling);
}

std::string progress_size_text(uint64_t done, uint64_t total) {
  if (total == 0) return megabytes(done) + " MB";
  return pm::l10n::format("%s MB of %s MB", megabytes(done).c_str(), megabytes(total).c_str());
}

} // namespace vxupdate
