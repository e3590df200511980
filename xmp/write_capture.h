// SPDX-License-Identifier: GPL-3.0-or-later
// The switchboard through which every sidecar writer announces a photo before changing its
// sidecars, so that the browser's undo can keep their earlier bytes.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::xmp {

// An undo transaction, implemented by the undo store's recorder. capture may be called from
// several threads at once; only the first commit has an effect.
class SidecarUndoTransaction {
public:
  virtual ~SidecarUndoTransaction() = default;
  virtual void capture(const std::string& photoPath) = 0;
  virtual void commit() = 0;
};

using UndoTransactionOpener =
    std::function<std::shared_ptr<SidecarUndoTransaction>(const std::string& title)>;
using ImplicitCaptureHook = std::function<void(const std::string& photoPath)>;

// Installed by the browser services; an empty function uninstalls.
void setUndoTransactionOpener(UndoTransactionOpener opener);
void setImplicitCaptureHook(ImplicitCaptureHook hook);

// A transaction for a gesture title, or null when no opener is installed.
std::shared_ptr<SidecarUndoTransaction> beginUndoTransaction(const std::string& title);

// The calling thread's current transaction (not owned). Returns the previous one.
SidecarUndoTransaction* setThreadUndoCapture(SidecarUndoTransaction* transaction);
void restoreThreadUndoCapture(SidecarUndoTransaction* previous);

// Announces a photo before its sidecars change: to the thread's transaction, else to the
// implicit-capture hook, else nothing.
void captureBeforeWrite(const std::string& photoPath);

// The sidecar paths a capture covers: the write path, the new-sidecar path when it differs,
// and the ".acr" twin of the new-sidecar path.
std::vector<std::string> captureSetFor(const std::string& photoPath);
std::string acrTwinPath(const std::string& path);

} // namespace pm::xmp
