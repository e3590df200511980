// SPDX-License-Identifier: GPL-3.0-or-later
// The update check driver and the automatic-check policy.
#include "win/updater/update_check.h"

#include "foundation/build_info.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/updater/update_dialogs.h"
#include "win/updater/update_folders.h"
#include "win/updater/update_http.h"
#include "win/updater/update_signature.h"
#include "win/updater/update_stage.h"

#include <cmath>
#include <cstdlib>
#include <system_error>

namespace vxupdate {

namespace {

bool noSplash() {
  const char* value = std::getenv("PM_NO_SPLASH");
  return value && *value && *value != '0';
}

// A start that failed leaves a failed fetch behind, as a fetch that could not reach the server.
void fetchNotStarted(void* owner, bool manual) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().feedResult = FeedResult{false, "the updater's worker could not be started", {}};
  }
  state().fetching = false;
  pm::log::write("app", "the updater's worker could not be started");
  updater_log("the updater's worker could not be started");
  if (manual) show_check_error(owner, "the updater's worker could not be started");
}

void startFetch(void* owner, bool manual) {
  if (!worker_start([owner, manual] { feed_worker(owner, manual); })) fetchNotStarted(owner, manual);
}

void startStaging(void* owner, const AppcastItem& best) {
  State& s = state();
  bool expected = false;
  if (!s.staging.compare_exchange_strong(expected, true)) return;
  s.cancelRequested = false;
  s.phase = 0;
  s.bytesDone = 0;
  s.bytesTotal = best.length;
  progress_show(owner);
  if (worker_start([owner, best] { stage_worker(owner, best); })) return;
  s.staging = false;
  progress_close();
  pm::log::write("app", "the updater's worker could not be started");
  updater_log("the updater's worker could not be started");
  StageResult failed;
  failed.item = best;
  failed.bundle = item_is_bundle(best);
  failed.message = pm::l10n::tr("An error occurred while downloading the update. Please try again later.");
  failed.detail = "the updater's worker could not be started";
  show_staging_failure(owner, failed);
}

void feedResultArrived(void* owner, bool manual) {
  FeedResult result;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    result = state().feedResult;
  }
  worker_reap();
  if (!result.ok) {
    if (manual) show_check_error(owner, result.error);
    return;
  }
  pref_set_string(kLastCheckKey, std::to_string(unix_now()));
  // No installed package carries an identity here: this copy is never an app package.
  const AppcastItem* best =
      appcast_pick(result.items, pm::buildNumber(), pm::shortVersion(), machine_arch(), false);
  if (!best) {
    if (manual) show_up_to_date(owner);
    return;
  }
  if (package_managed()) {
    updater_log("update available but this copy is managed by the system's package manager");
    show_app_package_notice(owner, *best, true);
    return;
  }
  std::string reason;
  if (!has_update_key(&reason)) {
    updater_log("update available but " + reason);
    show_updates_disabled(owner, *best, reason);
    return;
  }
  if (!ask_install_now(owner, *best)) {
    updater_log("update " + version_display(*best) + " offered; Later");
    return;
  }
  startStaging(owner, *best);
}

void stageResultArrived(void* owner) {
  StageResult result;
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    result = state().stageResult;
  }
  worker_reap();
  progress_close();
  if (result.cancelled) return;
  if (result.ok) {
    ask_install_ready(owner, result);
    return;
  }
  show_staging_failure(owner, result);
}

} // namespace

bool worker_start(std::function<void()> body) {
  State& s = state();
  if (s.worker.joinable()) s.worker.join();
  if (thread_start_faulted()) return false;
  try {
    s.worker = std::thread(std::move(body));
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void startup(void* owner) {
  cleanup_updates();
  if (!owner) return;
  if (noSplash()) return;
  post_hub(owner, kHubAutoCheck, 0);
}

void auto_check(void* owner) {
  if (!pm::prefs::consentAnswered()) {
    static std::once_flag once;
    std::call_once(once,
                   [] { pm::log::write("app", "updater: automatic checks wait for the first-run answer"); });
    return;
  }
  if (feed_url().empty()) {
    updater_log("automatic check skipped: this build has no update feed");
    return;
  }
  if (!pref_bool(kLaunchedBeforeKey, false)) {
    pref_set_bool(kLaunchedBeforeKey, true);
    return;
  }
  const double stored = pref_number(kAutomaticChecksKey, -1);
  const double x = std::isfinite(stored) ? std::trunc(stored) : -1;
  if (x < 0)
    pref_set_number(kAutomaticChecksKey, 1);
  else if (x != 1)
    return;
  std::string reason;
  if (!has_update_key(&reason)) {
    updater_log("automatic check skipped: " + reason);
    return;
  }
  const std::string lastText = pref_string(kLastCheckKey, "0");
  char* end = nullptr;
  long long last = std::strtoll(lastText.c_str(), &end, 10);
  if (end == lastText.c_str()) last = 0;
  if (unix_now() - last < kCheckInterval) return;
  State& s = state();
  if (s.staging) {
    progress_show(owner);
    return;
  }
  if (s.fetching.exchange(true)) return;
  startFetch(owner, false);
}

void check_start(void* owner, bool manual) {
  State& s = state();
  if (s.staging) {
    progress_show(owner);
    return;
  }
  if (s.fetching.exchange(true)) return;
  startFetch(owner, manual);
}

void feed_worker(void* owner, bool manual) {
  FeedResult result;
  const FetchResult fetched = http_fetch(feed_url(), kFeedTimeoutMs);
  if (fetched.networkFailed) {
    result.error = fetched.error;
  } else if (fetched.status == 200) {
    result.ok = appcast_parse(fetched.body, result.items);
    if (!result.ok) result.error = "the update feed could not be read";
  } else {
    result.error = "HTTP " + std::to_string(fetched.status);
  }
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().feedResult = std::move(result);
  }
  state().fetching = false;
  post_hub(owner, kHubFeed, manual ? 1 : 0);
}

void hub_message(void* owner, int32_t kind, intptr_t lParam) {
  switch (kind) {
  case kHubAutoCheck:
    auto_check(owner);
    break;
  case kHubProgress:
    progress_refresh();
    break;
  case kHubStaged:
    stageResultArrived(owner);
    break;
  default:
    feedResultArrived(owner, lParam != 0);
    break;
  }
}

void stop() {
  State& s = state();
  s.cancelRequested = true;
  if (s.worker.joinable()) s.worker.join();
  progress_close();
}

void hub_window_set(void* window) {
  state().hubWindow = window;
}

void hooks_install(std::function<bool()> can_install, std::function<std::string()> document_to_reopen,
                   std::function<void()> quit) {
  state().hooks = InstallHooks{std::move(can_install), std::move(document_to_reopen), std::move(quit)};
}

void worker_reap() {
  State& s = state();
  if (s.worker.joinable() && !s.fetching && !s.staging) s.worker.join();
}

void progress_close() {
  State& s = state();
  if (s.progress) {
    s.progress->close();
    s.progress.reset();
  }
}

bool pref_bool(const std::string& key, bool fallback) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value)) return fallback;
  if (value.kind == vxjson::JsonValue::Kind::Bool) return value.boolean;
  if (value.kind == vxjson::JsonValue::Kind::Number) return value.number != 0;
  return fallback;
}

double pref_number(const std::string& key, double fallback) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value)) return fallback;
  if (value.kind == vxjson::JsonValue::Kind::Number) return value.number;
  if (value.kind == vxjson::JsonValue::Kind::Bool) return value.boolean ? 1 : 0;
  return fallback;
}

std::string pref_string(const std::string& key, const std::string& fallback) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value)) return fallback;
  return value.kind == vxjson::JsonValue::Kind::String ? value.string : fallback;
}

void pref_set_bool(const std::string& key, bool value) {
  pm::SettingsFile::set(key, vxjson::JsonValue::makeBool(value));
}

void pref_set_number(const std::string& key, double value) {
  pm::SettingsFile::set(key, vxjson::JsonValue::makeNumber(value));
}

void pref_set_string(const std::string& key, const std::string& value) {
  pm::SettingsFile::set(key, vxjson::JsonValue::makeString(value));
}

void reset_for_testing() {
  State& s = state();
  if (s.worker.joinable()) s.worker.join();
  progress_close();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.feedResult = {};
  s.stageResult = {};
  s.fetching = false;
  s.staging = false;
  s.cancelRequested = false;
  s.phase = 0;
  s.bytesDone = 0;
  s.bytesTotal = 0;
  s.hooks = {};
  s.hubWindow = nullptr;
}

} // namespace vxupdate
