// SPDX-License-Identifier: GPL-3.0-or-later
// The switchboard through which every sidecar writer announces a photo before changing its
// sidecars, so that the browser's undo can keep their earlier bytes.
#include "xmp/write_capture.h"

#include "foundation/path.h"
#include "xmp/sidecar_lookup.h"

#include <mutex>

namespace pm::xmp {
namespace {

// Sends the announcement of a photo to one of two receivers: the transaction set for the calling
// thread or, without one, a process-wide hook. The installed functions share one struct behind a
// mutex, while the current transaction is a thread-local pointer that needs no lock.
// setThreadUndoCapture hands back the pointer it replaces, and passing that to
// restoreThreadUndoCapture afterwards lets captures nest.
struct CaptureHooks {
  std::mutex lock;
  UndoTransactionOpener opener;
  ImplicitCaptureHook implicitCapture;
};

CaptureHooks& captureHooks() {
  static auto* hooks = new CaptureHooks; // lives to the end of the process
  return *hooks;
}

thread_local SidecarUndoTransaction* currentTransaction = nullptr;

} // namespace

void setUndoTransactionOpener(UndoTransactionOpener opener) {
  auto& hooks = captureHooks();
  std::lock_guard guard(hooks.lock);
  hooks.opener = std::move(opener);
}

void setImplicitCaptureHook(ImplicitCaptureHook hook) {
  auto& hooks = captureHooks();
  std::lock_guard guard(hooks.lock);
  hooks.implicitCapture = std::move(hook);
}

std::shared_ptr<SidecarUndoTransaction> beginUndoTransaction(const std::string& title) {
  // Copied under the lock but called after its release: an opener that installs hooks would
  // otherwise deadlock on the non-recursive mutex, and a slow one would hold up other threads.
  UndoTransactionOpener opener;
  {
    auto& hooks = captureHooks();
    std::lock_guard guard(hooks.lock);
    opener = hooks.opener;
  }
  if (!opener) return nullptr;
  return opener(title);
}

SidecarUndoTransaction* setThreadUndoCapture(SidecarUndoTransaction* transaction) {
  SidecarUndoTransaction* previous = currentTransaction;
  currentTransaction = transaction;
  return previous;
}

void restoreThreadUndoCapture(SidecarUndoTransaction* previous) {
  currentTransaction = previous;
}

void captureBeforeWrite(const std::string& photoPath) {
  // The transaction must stay alive until another pointer replaces it here, as nothing in this
  // file keeps it alive.
  if (currentTransaction) {
    currentTransaction->capture(photoPath);
    return;
  }
  ImplicitCaptureHook hook;
  {
    auto& hooks = captureHooks();
    std::lock_guard guard(hooks.lock);
    hook = hooks.implicitCapture;
  }
  if (hook) hook(photoPath);
}

std::string acrTwinPath(const std::string& path) {
  const auto slash = path.find_last_of("\\/");
  const auto dot = path.rfind('.');
  const std::size_t componentStart = slash == std::string::npos ? 0 : slash + 1;
  std::string stem = path;
  // The dot has to lie past the first character of the file name: "d/p.xmp" gives "d/p.acr", but
  // "a.b/p" gives "a.b/p.acr" and ".xmp" gives ".xmp.acr".
  if (dot != std::string::npos && dot > componentStart) stem = path.substr(0, dot);
  return stem + ".acr";
}

std::vector<std::string> captureSetFor(const std::string& photoPath) {
  const std::string a = pm::path::normalized(sidecarPathForWriting(photoPath));
  const std::string b = pm::path::normalized(sidecarPathFor(photoPath));
  std::vector<std::string> paths{a};
  // Two paths result when both lookups agree, three when they differ.
  if (!pm::path::samePath(a, b)) paths.push_back(b);
  paths.push_back(acrTwinPath(b));
  return paths;
}

} // namespace pm::xmp
