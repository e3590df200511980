// SPDX-License-Identifier: GPL-3.0-or-later
// The windows and desktop services the Convert command reaches above its layer: the options
// dialog, the progress window, the two message boxes, the long-operation activity and showing a
// file in the file manager. The program fills the record at start-up (the windows from
// export/ui); tests fill it with scripted hosts. An empty slot stands in: it logs "stand-in:
// <function>" once and answers no (the options dialog answers false, so nothing is exported).
//
// The record is filled before first use and read from then on. postProgress, postProgressClose,
// updateActivity and endActivity may be called from any thread; everything else belongs to the
// UI thread.
#pragma once

#include "export/export_formats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pm::exportsvc {

// What the options dialog fills: the settings of the run and where the files go.
struct ConvertChoices {
  ExportFormatRow format; // the zero row until the dialog fills it
  double quality = 0.85;
  int32_t longEdge = 0;
  int32_t colorSpace = 0;
  bool keepMetadata = true;
  bool nextToOriginals = false;

  ConvertSettings settings() const { return {format, quality, longEdge, colorSpace, keepMetadata}; }
};

// A progress window while it is open: a number that its posts name (0 names none). Posts to a
// window that has closed are ignored.
using ProgressWindow = uint64_t;
// Called once by runWithProgress on the UI thread with the window and its stop flag; it starts
// the work and returns at once. The work posts progress, reads the flag before each file and
// posts the close as its last use of either.
using ProgressBody = std::function<void(ProgressWindow window, const std::atomic<bool>* stopRequested)>;
// A long-operation activity, opaque to the export (the program's long operations hold it).
using ExportActivity = std::shared_ptr<void>;

struct ExportDialogs {
  // The options dialog over the main window: true with out filled when the user chose Export;
  // false, out untouched, when cancelled or when there is nothing to choose from.
  std::function<bool(const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out)>
      askExportOptions;
  // Shows the progress window (title, the number of files), calls the body and returns once the
  // close was posted. A window that cannot be made is logged and the body is not called.
  std::function<void(const std::string& title, int32_t total, const ProgressBody& body)> runWithProgress;
  std::function<void(ProgressWindow window, int32_t done, int32_t total)> postProgress;
  std::function<void(ProgressWindow window)> postProgressClose;
  // The information box: a title and a text, one OK.
  std::function<void(const std::string& title, const std::string& text)> showInformation;
  // The result box: true exactly when the user chose "Show in File Manager" (offered only with
  // offerReveal); warning gives it the warning look.
  std::function<bool(const std::string& title, const std::string& text, bool warning, bool offerReveal)>
      showExportResult;
  // The long-operation activity of a run (kind as pm::longop's: 0 export).
  std::function<ExportActivity(const std::string& title, int32_t kind, int32_t total)> beginActivity;
  std::function<void(const ExportActivity& activity, int32_t done, int32_t total, int32_t failed,
                     const std::string& detail)>
      updateActivity;
  std::function<void(const ExportActivity& activity, const std::string& message, int32_t failed)> endActivity;
  // Shows a file in the desktop's file manager, selected in its folder.
  std::function<void(const std::string& path)> reveal;
};

// The record in use (the stand-ins until filled).
const ExportDialogs& exportDialogs();
// Replaces every slot that is set in dialogs; empty ones keep what is there.
void installExportDialogs(ExportDialogs dialogs);
// Puts every stand-in back (tests).
void resetExportDialogs();

// The slots, called through the record.
bool askExportOptions(const std::vector<std::string>& paths, ExportKind kind, ConvertChoices& out);
void runWithProgress(const std::string& title, int32_t total, const ProgressBody& body);
void postProgress(ProgressWindow window, int32_t done, int32_t total);
void postProgressClose(ProgressWindow window);
void showInformation(const std::string& title, const std::string& text);
bool showExportResult(const std::string& title, const std::string& text, bool warning, bool offerReveal);

} // namespace pm::exportsvc
