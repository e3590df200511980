// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW settings clipboard, copying from a photo's sidecar and the batch paste.
#include "editor/settings_clipboard.h"

#include "editor/develop_batches.h"

#include "editor/controller_services.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"
#include "xmp/sidecar_edits.h"

#include <memory>

namespace pm::editor {

// One clipboard for the process, made on first use. The functions below use it without a lock, and
// a paste reads it by reference until it ends, so a copy must not run meanwhile.
SettingsClipboard& settingsClipboard() {
  static SettingsClipboard clipboard;
  return clipboard;
}

namespace {

ns::Dict developOfSidecar(const std::string& path) {
  detail::ControllerServices& s = detail::controllerServices();
  return s.developFromSidecar(s.readSidecarText(path), path);
}

} // namespace

bool copySettingsFromFile(const std::string& path) {
  // A path that cannot be opened leaves the previous copy in place.
  if (!canOpen(path)) return false;
  SettingsClipboard& clipboard = settingsClipboard();
  clipboard.develop = developOfSidecar(path);
  clipboard.source = pm::path::lastComponent(path);
  // The paste tests this flag rather than the develop, so the settings of an unedited photo can be
  // pasted too.
  clipboard.full = true;
  pm::log::write("app", "RAW settings copied from " + clipboard.source);
  return true;
}

int32_t pasteSettingsOnto(const std::vector<std::string>& paths, const PasteMerge& merge) {
  const SettingsClipboard& clipboard = settingsClipboard();
  if (!clipboard.full || paths.empty()) return 0;
  detail::ControllerServices& s = detail::controllerServices();
  int32_t written = 0;
  auto writeAll = [&] {
    // Holds pointers into the caller's list, which outlives the writes. The errors come back by
    // the same index, an empty string meaning success.
    std::vector<const std::string*> todo;
    for (const std::string& path : paths)
      if (canOpen(path) && !s.isReadOnlyPath(path)) todo.push_back(&path);
    const std::vector<std::string> errors = writeEachBesideTheOthers(todo, [&](const std::string& path) {
      // The photo's develop is read under its sidecar's lock, so an edit made meanwhile stays.
      return s.updateDevelopInSidecar(
          path,
          [&](const ns::Dict& current) {
            // Captured inside the update, before the new develop is returned for writing, so the
            // undo holds the sidecar's earlier state.
            pm::xmp::captureBeforeWrite(path);
            // Without a merge function the copied develop replaces the photo's own entirely.
            return merge ? merge(current, clipboard.develop) : clipboard.develop;
          },
          nullptr);
    });
    for (size_t i = 0; i < todo.size(); ++i) {
      if (!errors[i].empty()) {
        pm::log::write("app",
                       "PASTE RAW: " + pm::path::lastComponent(*todo[i]) + " not written: " + errors[i]);
        continue;
      }
      // Only photos that were written are announced and counted.
      s.developChanged(*todo[i]);
      ++written;
    }
  };
  const std::shared_ptr<pm::xmp::SidecarUndoTransaction> capture =
      pm::xmp::beginUndoTransaction(pm::l10n::tr(std::string("Paste Settings")));
  if (capture) {
    // The capture belongs to the calling thread. The earlier one is put back before the commit, so
    // later writes on this thread do not join this undo step.
    pm::xmp::SidecarUndoTransaction* previous = pm::xmp::setThreadUndoCapture(capture.get());
    writeAll();
    pm::xmp::restoreThreadUndoCapture(previous);
    capture->commit();
  } else {
    // With no transaction the paste still runs, outside any undo step begun here.
    writeAll();
  }
  // The total includes skipped paths: five photos with one read-only log at best "4 of 5".
  pm::log::write("app", "PASTE RAW: " + std::to_string(written) + " of " + std::to_string(paths.size()) +
                            " photo(s) from " + clipboard.source);
  return written;
}

// The browser's photos in its own order, without folders, media files and vector documents; empty
// when no browser is running.
std::vector<std::string> browserPhotoPaths() {
  detail::ControllerServices& s = detail::controllerServices();
  std::vector<std::string> photos;
  if (!s.browserRunning()) return photos;
  for (const detail::BrowserEntry& entry : s.browserItems()) {
    if (entry.isFolder || pm::filetypes::isMediaFile(entry.path) ||
        pm::filetypes::isVectorDocument(entry.path))
      continue;
    photos.push_back(entry.path);
  }
  return photos;
}

} // namespace pm::editor
