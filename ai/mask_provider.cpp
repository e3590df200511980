// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask provider, its hooks into the browser and the develop side, and the model offer.
#include "ai/mask_provider.h"

#include "ai/ai_service.h"
#include "ai/compute_scope.h"
#include "ai/mask_frame.h"
#include "ai/mask_queue.h"
#include "ai/model_download.h"
#include "ai/model_runtime.h"
#include "browser/services/browser_services.h"
#include "cache/governor.h"
#include "cache/multi_resolution_cache.h"
#include "develop/mask_store.h"
#include "foundation/log.h"
#include "win/shell/l10n.h"
#include "win/shell/ui_thread.h"

#include <atomic>
#include <mutex>

namespace pm::ai {

namespace {

// Set by the exchange in installProvider and not cleared afterwards, so the provider stays
// installed for the life of the process.
std::atomic<bool> installed{false};

std::mutex& hooksLock() {
  static auto* m = new std::mutex(); // lives for the process
  return *m;
}
// Read and written only with hooksLock held; setAgentHooks and agentDrives both take it.
AgentHooks& agentHooks() {
  static AgentHooks hooks;
  return hooks;
}
std::function<void(const std::string&, const std::string&)>& invalidationForTesting() {
  static std::function<void(const std::string&, const std::string&)> f;
  return f;
}

// Copies the hooks under the lock and calls them after releasing it. The mutex is not recursive,
// so a hook that called setAgentHooks while it was still held would deadlock. A null hook counts
// as false.
bool agentDrives() {
  AgentHooks hooks;
  {
    std::lock_guard<std::mutex> guard(hooksLock());
    hooks = agentHooks();
  }
  return (hooks.isAgentActive && hooks.isAgentActive()) ||
         (hooks.isDrivingCommand && hooks.isDrivingCommand());
}

// What the editor's prompt names as needing the model.
std::string purposeOf(const std::string& kind) {
  models::Model model{};
  if (!modelForKind(kind, model)) return pm::l10n::tr("AI masks");
  switch (model) {
  case models::Model::modnet:
    return pm::l10n::tr("Select People");
  case models::Model::depthAnythingSmall:
    return pm::l10n::tr("Depth Range");
  case models::Model::detrPanoptic:
    return pm::l10n::tr("Select Sky");
  // The remaining models are told apart by the kind text: "objects" gets its own label, and
  // everything else, "background" included, reads as Select Subject.
  default:
    return pm::l10n::tr(normalizeMaskKind(kind) == "objects" ? "Select Objects" : "Select Subject");
  }
}

// The develop side's frame hooks.
bool frameForDevelop(const std::string& photoPath, const pm::develop::JWMaskRasterRequest& request,
                     float straightenAngle, JWMaskBitmap& frame, std::string& error) {
  return fullResolutionFrame(photoPath, request, straightenAngle, frame, error);
}

} // namespace

void setAgentHooks(const AgentHooks& hooks) {
  std::lock_guard<std::mutex> guard(hooksLock());
  agentHooks() = hooks;
}

MaskProvider& maskProvider() {
  static auto* provider = new MaskProvider(); // installed in the shell for the process
  return *provider;
}

// The runtime check comes before the flag is set, so a call that finds no libraries leaves the
// provider uninstalled and a later call can try again.
void MaskProvider::installProvider() {
  if (installed.load()) return;
  std::string why;
  if (!runtimeLibrariesPresent(&why)) {
    pm::log::write("app", "AI MASKS: not installed — " + why);
    return;
  }
  // The load above is only a quick exit; this exchange decides, so if two calls get this far just
  // one goes on to install the hooks.
  if (installed.exchange(true)) return;
  installService();
  installQueueHooks();
  pm::develop::JWMaskProvider hooks;
  hooks.prepare = frameForDevelop;
  hooks.begin = enterComputeScope;
  hooks.end = leaveComputeScope;
  pm::develop::JWSetMaskProvider(hooks);
  pm::log::write("app", "AI MASKS: provider installed (ONNX Runtime beside plovermark; models in " +
                            models::folder() + ")");
}

// Works in two steps: first whether the library files are present, then whether they load. Each
// failure has its own message, and the load error is inserted into the second.
std::string MaskProvider::runtimeAvailable() {
  if (!runtimeLibrariesPresent())
    return pm::l10n::tr("AI masks need ONNX Runtime (libonnxruntime.so.1), which is not next to plovermark.");
  std::string error;
  if (ensureRuntime(&error)) return {};
  return pm::l10n::format("AI masks need ONNX Runtime, which could not be loaded: %s.", error.c_str());
}

// Every path ends in done, with false and a message on failure. The checks run from runtime to
// kind to model, so no download is offered for a kind that has no model or on a machine that
// cannot run one.
void MaskProvider::prepareKind(const std::string& kind,
                               std::function<void(bool ready, const std::string& message)> done) {
  // Calling an empty std::function throws, so a missing callback becomes one that does nothing.
  if (!done) done = [](bool, const std::string&) {};
  const std::string unavailable = runtimeAvailable();
  if (!unavailable.empty()) {
    done(false, unavailable);
    return;
  }
  // Does nothing when already installed; it matters when the libraries were absent at an earlier
  // attempt.
  installProvider();
  models::Model model{};
  if (!modelForKind(kind, model)) {
    done(false, pm::l10n::tr("Unknown mask kind"));
    return;
  }
  models::ensureReady(model, purposeOf(kind), [done](bool ok, const std::string& message) {
    // Failed masks are forgotten before done runs, so whatever the callback requests starts from
    // the cleared record.
    if (ok) forgetFailedMasks();
    done(ok, message);
  });
}

void installQueueHooks() {
  QueueHooks hooks;
  // Both predicates answer false while the browser is not running, and test the service pointer
  // before using it.
  hooks.isInFocus = [](const std::string& path) {
    if (!pm::browser::isRunning()) return false;
    pm::cache::MultiResolutionCache* cache = pm::browser::services().cache;
    return cache && cache->isViewerOrCurrentFolderPath(path);
  };
  hooks.isUserBusy = [] {
    if (!pm::browser::isRunning()) return false;
    pm::cache::Governor* governor = pm::browser::services().governor;
    return governor && governor->isForegroundBusy();
  };
  hooks.masksLanded = [](const std::string& path) {
    // The path is captured by value because the queue's reference may be gone by the time the UI
    // thread runs this.
    pm::runOnUiThread([path] { invalidateThumbnails(path); });
  };
  hooks.modelMissing = [](models::Model model, const std::string&) {
    pm::runOnUiThread([model] { offerMissingModel(model); });
  };
  setQueueHooks(std::move(hooks));
}

// When the offer is suppressed, the waiting photos are not taken from their list, so they stay
// there for a later offer.
void offerMissingModel(models::Model model) {
  if (agentDrives() || models::isDownloading()) {
    pm::log::write("app", "AI MASKS: " + std::string(models::info(model).displayName) +
                              " is not on this PC and photos here need it: not offered now");
    return;
  }
  models::ensureReady(model, pm::l10n::tr("AI masks of the photos in this folder"),
                      [model](bool ok, const std::string&) {
                        // A refused or failed download also leaves the waiting list as it was.
                        if (!ok) return;
                        // Failures are cleared before any thumbnail is invalidated, so a rebuild
                        // triggered by the loop does not meet the old failure records.
                        forgetFailedMasks();
                        for (const std::string& photo : takeWaitingForModel(model))
                          invalidateThumbnails(photo);
                      });
}

void invalidateThumbnails(const std::string& photoPath) {
  static const std::string kReason = "AI mask bitmap landed";
  // Tested ahead of the browser check, so a replacement is called even when no browser runs.
  if (const auto& replacement = invalidationForTesting()) {
    replacement(photoPath, kReason);
    return;
  }
  if (!pm::browser::isRunning()) return;
  if (pm::cache::MultiResolutionCache* cache = pm::browser::services().cache)
    cache->invalidateCache(photoPath, false, false, kReason);
}

bool providerInstalledForTesting() {
  return installed.load();
}

// Storing an empty function makes the test in invalidateThumbnails fail, which brings back the
// real cache call.
void setThumbnailInvalidationForTesting(
    std::function<void(const std::string& path, const std::string& reason)> f) {
  invalidationForTesting() = std::move(f);
}

} // namespace pm::ai
