// SPDX-License-Identifier: GPL-3.0-or-later
// The update hub over the updater interface; the default updater is empty (no key, no feed).
#include "win/window/update_hub.h"

#include "foundation/log.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/shell.h"
#include "win/shell/shell_utils.h"

namespace pm::update {
namespace {

// Keeps one updater for the process and puts every update entry point through it. This class is
// the stand-by that has no key and no feed, so updatesEnabled turns the start-up, manual and
// automatic checks away before they reach it. When updates are on, each check first calls
// ensureHub, which installs the hooks, and only then calls the updater.
class EmptyUpdater final : public Updater {
public:
  bool hasPublicKey() override { return false; }
  std::string feedAddress() override { return {}; }
  void installHooks(std::function<bool()>, std::function<std::string()>, std::function<void()>) override {}
  void startUp(void*) override {}
  void checkNow(void*) override {}
  bool runHelper(int, char**, int&) override { return false; }
  void stop() override {}
};

struct Hub {
  // Never null: setUpdater puts an EmptyUpdater in place of null, so the callers dereference it
  // without a test.
  std::unique_ptr<Updater> updater = std::make_unique<EmptyUpdater>();
  bool made = false;
  bool startupChecked = false;
};

Hub& hub() {
  static Hub* h = new Hub; // lives for the process
  return *h;
}

void* mainWindow() {
  pm::app::Shell* shell = pm::app::shell();
  return shell ? shell->nativeWindow() : nullptr;
}

} // namespace

void setUpdater(std::unique_ptr<Updater> updater) {
  hub().updater = updater ? std::move(updater) : std::make_unique<EmptyUpdater>();
  // The new updater has no hooks yet, so the next ensureHub has to install them.
  hub().made = false;
}

bool updatesEnabled(std::string* reason) {
  Updater& u = *hub().updater;
  std::string why;
  if (!u.hasPublicKey())
    why = pm::l10n::tr("This build has no update key: updates are disabled.");
  else if (u.feedAddress().empty())
    why = pm::l10n::tr("This build has no update feed: updates are disabled.");
  // Written on success too, as an empty string, so an old reason does not linger.
  if (reason) *reason = why;
  return why.empty();
}

void ensureHub() {
  Hub& h = hub();
  if (h.made) return;
  // Set before the call, so an ensureHub reached from inside installHooks returns at once.
  h.made = true;
  h.updater->installHooks(
      [] {
        // True lets the install go ahead; during an export the user is told to try again later.
        if (!pm::exportsvc::isExportRunning()) return true;
        pm::ui::inform(pm::l10n::tr("An export is still running. Install the update when it has finished: "
                                    "choose Help \xE2\x96\xB8 Check for Updates\xE2\x80\xA6 again."),
                       {});
        return false;
      },
      [] { return std::string(); },
      [] {
        if (pm::app::Shell* shell = pm::app::shell()) shell->quit();
      });
}

void startupCheck() {
  Hub& h = hub();
  if (h.startupChecked) return;
  // Set before the test, so a build without updates logs its reason once.
  h.startupChecked = true;
  std::string reason;
  if (updatesEnabled(&reason)) {
    ensureHub();
    h.updater->startUp(mainWindow());
  } else {
    pm::log::write("app", "updater: off \xE2\x80\x94 " + reason);
  }
}

void checkNow() {
  std::string reason;
  if (!updatesEnabled(&reason)) {
    if (!reason.empty()) pm::app::showNote(reason, 0);
    return;
  }
  ensureHub();
  hub().updater->checkNow(mainWindow());
}

void automaticCheck() {
  if (!updatesEnabled(nullptr)) return;
  ensureHub();
  hub().updater->automaticCheck(mainWindow());
}

bool runHelperMode(int argc, char** argv, int& exitCode) {
  // Works without ensureHub, so a helper run installs no hooks.
  return hub().updater->runHelper(argc, argv, exitCode);
}

void stop() {
  if (hub().made) hub().updater->stop();
}

void resetForTesting() {
  hub().made = false;
  hub().startupChecked = false;
}

} // namespace pm::update
