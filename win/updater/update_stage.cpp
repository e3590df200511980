// SPDX-License-Identifier: GPL-3.0-or-later
// The staging worker.
#include "win/updater/update_stage.h"

#include "win/shell/l10n.h"
#include "win/updater/update_folders.h"
#include "win/updater/update_http.h"
#include "win/updater/update_package.h"
#include "win/updater/update_signature.h"
#include "win/updater/update_trust.h"

#include <chrono>
#include <filesystem>
#include <system_error>

namespace vxupdate {

namespace fs = std::filesystem;

namespace {

// Runs one update from feed item to checked staging folder on the worker thread. stage_worker
// first tries a package already on disk, otherwise downloads one, and lets nothing be unpacked
// until verify_file has accepted it. It then extracts the zip, looks for the executable and
// compares its version. Every exit, cancel included, passes through postResult, so the owner gets
// one StageResult. Progress travels separately, through the shared state's atomics and
// kHubProgress notices.
int64_t steadyMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// The result is stored before staging is cleared and the notice posted, so whoever reacts to
// either finds it complete. The lock ends before the post, so a receiver taking the mutex need not
// wait for this thread.
void postResult(StageResult& result, void* owner) {
  {
    std::lock_guard<std::mutex> lock(state().mutex);
    state().stageResult = result;
  }
  state().staging = false;
  post_hub(owner, kHubStaged, 0);
}

// The failure step: the user text translated, the English text logged.
void failStage(StageResult& result, void* owner, const std::string& english, const std::string& detail,
               bool translated = false) {
  // With translated set, english already holds finished user text, which is shown and logged
  // unchanged.
  result.ok = false;
  result.message = translated ? english : pm::l10n::tr(english);
  result.detail = detail;
  updater_log("FAILED: " + english + (detail.empty() ? std::string() : " (" + detail + ")"));
  postResult(result, owner);
}

void setPhase(void* owner, int32_t phase) {
  state().phase = phase;
  post_hub(owner, kHubProgress, 0);
}

// Follows symbolic links and accepts whatever exists and is not a folder; a failed status query
// counts as no file.
bool isFile(const std::string& path) {
  std::error_code ec;
  const fs::file_status status = fs::status(path, ec);
  return !ec && fs::exists(status) && !fs::is_directory(status);
}

void removeFile(const std::string& path) {
  std::error_code ec;
  fs::remove(path, ec);
}

} // namespace

// The token drops characters, so different versions can share a name: "1.0+2" and "1.02" both give
// "update-1.02.zip". A file found under this name must therefore be verified again before use.
std::string package_file_name(const std::string& version, bool bundle) {
  return "update-" + safe_token(version) + (bundle ? ".msixbundle" : ".zip");
}

std::string staging_dir_name(const std::string& version) {
  return "staging-" + safe_token(version);
}

bool download_progress(void* owner, uint64_t done, uint64_t total, int64_t& lastNoticeMs) {
  State& s = state();
  s.bytesDone = done;
  // A total of 0 means unknown and keeps the length the feed announced.
  if (total != 0) s.bytesTotal = total;
  const int64_t now = steadyMs();
  // A negative lastNoticeMs makes the first call post at once. After a notice at 1000, calls at
  // 1050 and 1100 only store counts; one at 1101 posts again.
  if (lastNoticeMs < 0 || now - lastNoticeMs > kProgressNoticeMs) {
    lastNoticeMs = now;
    post_hub(owner, kHubProgress, 0);
  }
  return !s.cancelRequested;
}

void stage_worker(void* owner, AppcastItem item) {
  StageResult result;
  result.item = item;
  const std::string folder = updates_dir();
  if (folder.empty()) return failStage(result, owner, "The update folder could not be created.", {});
  {
    std::error_code ec;
    if (!fs::is_directory(folder, ec)) {
      fs::create_directories(folder, ec);
      // The folder's presence decides, not the outcome of create_directories, so a folder made
      // meanwhile by another process is accepted.
      if (!fs::is_directory(folder, ec))
        return failStage(result, owner, "The update folder could not be created.", folder);
    }
  }
  result.bundle = item_is_bundle(item);
  result.package = folder + "/" + package_file_name(item.version, result.bundle);
  if (!result.bundle) result.staging = folder + "/" + staging_dir_name(item.version);
  const std::string key = update_public_key();
  updater_log("update " + version_display(item) + " (build " + item.version + ") from " + item.url +
              (result.bundle ? " [app package bundle]" : ""));

  bool reused = false;
  if (isFile(result.package)) {
    // Judged against the current item's length, signature and key, so a partial file or one from
    // another release fails here and is downloaded afresh.
    const VerifyResult check = verify_file(result.package, item.length, item.edSignature, key);
    if (check.code == VerifyCode::ok) {
      updater_log("reusing the verified package already downloaded");
      reused = true;
    } else {
      updater_log("discarding the stale package: " + check.detail);
      removeFile(result.package);
    }
  }
  if (!reused) {
    State& s = state();
    // Clears the counts of an earlier run; no notice is needed, since the first progress call
    // posts one.
    s.phase = 0;
    s.bytesDone = 0;
    s.bytesTotal = item.length;
    int64_t lastNotice = -1;
    const DownloadResult download = http_download(
        item.url, result.package, kDownloadTimeoutMs,
        [owner, &lastNotice](uint64_t done, uint64_t total) {
          return download_progress(owner, done, total, lastNotice);
        },
        &s.cancelRequested, item.length);
    if (!download.succeeded) {
      removeFile(result.package);
      // A cancel is tested before the general failure, so it is reported without an error message.
      if (download.cancelled) {
        result.cancelled = true;
        updater_log("download cancelled by the user");
        return postResult(result, owner);
      }
      return failStage(result, owner,
                       "An error occurred while downloading the update. Please try again later.",
                       download.error);
    }
    updater_log("downloaded " + std::to_string(download.bytesWritten) + " bytes");
    setPhase(owner, 1);
    const VerifyResult check = verify_file(result.package, item.length, item.edSignature, key);
    if (check.code != VerifyCode::ok) {
      removeFile(result.package);
      return failStage(result, owner, verify_message(check.code), check.detail);
    }
    updater_log("signature OK (Ed25519, " + std::to_string(download.bytesWritten) + " bytes)");
  }

  // A bundle has an empty result.staging, so this branch must return before the remove_tree and
  // extraction below.
  if (result.bundle) {
    // No installed copy takes app packages here: a bundle is refused once its signature held.
    setPhase(owner, 1);
    removeFile(result.package);
    return failStage(result, owner, "The update package could not be read and will not be installed.",
                     "app package bundles are not installed on this system");
  }

  setPhase(owner, 2);
  // Leftovers of an earlier run would otherwise mix with the new files, and an old executable
  // could satisfy the check below.
  remove_tree(result.staging);
  ExtractReport report;
  if (!extract_zip(result.package, result.staging, &report)) {
    // extract_zip leaves already written files behind when it fails. The verified zip is kept
    // here, so a later run can reuse it.
    remove_tree(result.staging);
    return failStage(result, owner, "The update could not be extracted and will not be installed.",
                     report.error);
  }
  updater_log("extracted " + std::to_string(report.files) + " files" +
              (report.root.empty() ? std::string() : " from " + report.root));
  // Extraction strips a top folder shared by every entry, so the executable is expected directly
  // under staging.
  const std::string executable = result.staging + "/" + kExecutableName;
  if (!isFile(executable)) {
    remove_tree(result.staging);
    return failStage(result, owner,
                     "The update package does not contain plovermark and will not be installed.", {});
  }
  std::string found;
  // A valid signature does not prove that the feed item describes this package, so the
  // executable's own version must match too.
  if (!version_matches(file_version(executable), item, &found)) {
    remove_tree(result.staging);
    const std::string text = pm::l10n::format(
        "The downloaded update reports version %s, not %s (build %s), and will not be installed.",
        found.c_str(), version_display(item).c_str(), item.version.c_str());
    return failStage(result, owner, text, "version note mismatch", true);
  }
  result.ok = true;
  updater_log("ready to install: " + result.staging);
  postResult(result, owner);
}

} // namespace vxupdate
