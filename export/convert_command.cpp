// SPDX-License-Identifier: GPL-3.0-or-later
// The Convert command and its job: the selection checked and split, the choices asked and
// remembered, the files converted on a work thread under the progress window, the result box.
#include "export/convert_command.h"

#include "browser/controllers/coordinator_services.h"
#include "browser/services/browser_services.h"
#include "export/convert_file.h"
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/vector_pdf.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/preferences.h"
#include "win/shell/shell.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>

namespace pm::exportsvc {

namespace {

// The result box names at most this many of the files that failed.
constexpr size_t kFailuresNamed = 5;

constexpr const char* kRunCouldNotStart = "The export could not be started";

bool convertBusy = false; // UI thread only

void logExport(const std::string& text) {
  pm::log::write("app", text);
}

// One run of the command: the files of one kind, converted in order into one format. Shared by
// the UI thread and the work thread; only the work thread writes the results while it runs, and
// the UI thread reads them once the progress window has closed.
struct Job {
  std::vector<std::string> paths;
  ExportKind kind = ExportKind::photo;
  ConvertSettings settings;
  std::optional<std::string> destinationFolder; // none: next to each original
  std::vector<std::string> written;             // full paths, in order
  std::vector<std::string> failed;              // file names of the sources, in order
  int32_t notProcessed = 0;                     // not attempted: cancelled or never started

  int32_t total() const { return int32_t(paths.size()); }

  bool convertOne(const std::string& path) {
    const std::string folder = destinationFolder ? *destinationFolder : pm::path::parent(path);
    std::string error;
    bool conversionFailed = false;
    const std::optional<std::string> destination = writeUnderFreeName(
        folder, pm::path::stem(path), settings.format.extension, " ", path, kind == ExportKind::photo,
        [&](const std::string& part, std::string* reason) {
          conversionFailed = !convertFile(path, part, kind, &settings, false, reason);
          return !conversionFailed;
        },
        &error);
    if (!destination) {
      // A failed conversion has logged its own line.
      if (!conversionFailed)
        logExport("export: " + pm::path::lastComponent(path) + " not converted — " + error);
      return false;
    }
    written.push_back(*destination);
    return true;
  }
};

std::string startLine(const Job& job) {
  std::string line = "export: " + std::to_string(job.total()) + " file(s) → " + job.settings.format.name;
  line += job.settings.longEdge < 1 ? std::string(" (full size)")
                                    : " @" + std::to_string(job.settings.longEdge) + "px";
  if (job.settings.colorSpace != 0) line += std::string(" → ") + colorSpaceKey(job.settings.colorSpace);
  line += job.destinationFolder ? " in " + pm::path::lastComponent(*job.destinationFolder)
                                : std::string(" next to the originals");
  return line;
}

std::string endLine(const Job& job) {
  std::string line = "export: " + std::to_string(job.written.size()) + " file(s) written";
  if (!job.failed.empty()) line += ", " + std::to_string(job.failed.size()) + " failed";
  if (job.notProcessed > 0) line += ", " + std::to_string(job.notProcessed) + " not processed (cancelled)";
  return line;
}

// The files of the job, one after the other, on the work thread; a stop request takes effect
// between files. The close is the last use of the window and of the flag.
void convertJobFiles(const std::shared_ptr<Job>& job, const ExportActivity& activity, ProgressWindow window,
                     const std::atomic<bool>* stopRequested) {
  const ExportDialogs& dialogs = exportDialogs();
  const int32_t total = job->total();
  for (int32_t i = 0;;) {
    if (i >= total || stopRequested->load()) {
      job->notProcessed = total - i;
      dialogs.endActivity(activity,
                          pm::l10n::format("%d exported as %s", int(job->written.size()),
                                           pm::l10n::tr(job->settings.format.name).c_str()),
                          int32_t(job->failed.size()));
      dialogs.postProgressClose(window);
      return;
    }
    const std::string& path = job->paths[size_t(i)];
    if (!job->convertOne(path)) job->failed.push_back(pm::path::lastComponent(path));
    ++i;
    dialogs.postProgress(window, i, total);
    dialogs.updateActivity(activity, i, total, int32_t(job->failed.size()), pm::path::lastComponent(path));
  }
}

void showJobSummary(const Job& job) {
  const std::string formatName = pm::l10n::tr(job.settings.format.name);
  const int32_t writtenCount = int32_t(job.written.size());
  const std::string title = pm::l10n::pluralFormat("1 file exported as %s", "%d files exported as %s",
                                                   writtenCount, writtenCount, formatName.c_str());
  std::vector<std::string> lines;
  if (job.destinationFolder) {
    lines.push_back(
        pm::l10n::format("They are in “%s”.", pm::path::lastComponent(*job.destinationFolder).c_str()));
  } else if (writtenCount > 0) {
    lines.push_back(pm::l10n::tr("They are next to the originals, which were not touched."));
  }
  if (!job.failed.empty()) {
    std::string named;
    for (size_t i = 0; i < job.failed.size() && i < kFailuresNamed; ++i)
      named += (i ? ", " : "") + job.failed[i];
    lines.push_back(pm::l10n::format("%d could not be exported and were left alone: %s",
                                     int(job.failed.size()), named.c_str()));
  }
  if (job.notProcessed > 0)
    lines.push_back(pm::l10n::format("Export stopped: %d of %d files were not processed.",
                                     int(job.notProcessed), int(job.total())));
  std::string text;
  for (const std::string& line : lines) text += (text.empty() ? "" : "\n") + line;
  if (showExportResult(title, text, !job.failed.empty(), writtenCount > 0) && writtenCount > 0)
    exportDialogs().reveal(job.written.front());
}

void performJob(const std::shared_ptr<Job>& job) {
  const ExportDialogs& dialogs = exportDialogs();
  const int32_t total = job->total();
  logExport(startLine(*job));
  const std::string title = pm::l10n::tr("Exporting…");
  ExportActivity activity = dialogs.beginActivity(title, 0, total);

  // The body runs inside runWithProgress; when the window cannot be made it never runs, and the
  // run is then ended here as one that could not start.
  auto bodyRan = std::make_shared<bool>(false);
  {
    ProgressBody body = [job, activity, bodyRan](ProgressWindow window,
                                                 const std::atomic<bool>* stopRequested) {
      *bodyRan = true;
      static const std::atomic<bool> neverStopped{false};
      const std::atomic<bool>* flag = stopRequested ? stopRequested : &neverStopped;
      if (startWorkThread([job, activity, window, flag] { convertJobFiles(job, activity, window, flag); },
                          false))
        return;
      const ExportDialogs& d = exportDialogs();
      d.endActivity(activity, pm::l10n::tr(kRunCouldNotStart), job->total());
      logExport("export: the work thread could not be started");
      job->notProcessed = job->total();
      d.postProgressClose(window);
    };
    runWithProgress(title, total, body);
  }
  if (!*bodyRan) {
    dialogs.endActivity(activity, pm::l10n::tr(kRunCouldNotStart), total);
    job->notProcessed = total;
  }

  logExport(endLine(*job));
  if (pm::model::FolderManager* model = pm::browser::services().folderManager) model->rescanNow();
  showJobSummary(*job);
}

bool anyPhotoFormatWritable() {
  const std::vector<ExportFormatRow>& rows = photoFormats();
  return std::any_of(rows.begin(), rows.end(), [](const ExportFormatRow& r) { return !r.unwritableReason; });
}

void rememberChoices(const ConvertChoices& choices, ExportKind kind) {
  pm::prefs::setString(kConvertFormatKey, choices.format.typeIdentifier);
  if (kind == ExportKind::photo) {
    pm::prefs::setDouble(kConvertQualityKey, choices.quality);
    pm::prefs::setInteger(kConvertLongEdgeKey, choices.longEdge);
    pm::prefs::setBool(kConvertKeepMetadataKey, choices.keepMetadata);
    pm::prefs::setString(kConvertColorSpaceKey, colorSpaceKey(choices.colorSpace));
  }
  pm::prefs::setString(kConvertSaveIntoKey, choices.nextToOriginals ? "originals" : "folder");
}

// The folder the files go into: asked with the folder picker, remembered at once and checked.
// None when the user cancelled or the folder cannot be written to (the box has said so).
std::optional<std::string> askDestinationFolder() {
  std::string start = pm::prefs::stringForKey(kConvertLastFolderKey, "");
  if (!isDirectory(start)) start.clear();
  std::string picked;
  pm::app::Shell* shell = pm::app::shell();
  if (!shell || !shell->pickFolder(start, picked) || picked.empty()) return std::nullopt;
  pm::prefs::setString(kConvertLastFolderKey, picked);
  if (!canWriteFolder(picked)) {
    showInformation(
        pm::l10n::tr("The folder cannot be written to"),
        pm::l10n::format("Plovermark cannot create files in “%s”. Nothing was exported.", picked.c_str()));
    return std::nullopt;
  }
  return picked;
}

void convertVectorDocuments(const std::vector<std::string>& documents, const SelectionSnapshot& snapshot) {
  std::vector<std::string> convertible;
  for (const std::string& path : documents)
    if (pm::path::lowercaseExtension(path) != "pdf") convertible.push_back(path);
  if (convertible.empty()) {
    showInformation(
        pm::l10n::tr("These documents are already PDF"),
        pm::l10n::tr("PDF is the only vector format Plovermark for Linux can write: SVG and "
                     "Illustrator files convert into it, and it converts into nothing else. Turning a "
                     "PDF back into an SVG or an Illustrator file would need a converter this app does "
                     "not have."));
    return;
  }
  if (std::any_of(convertible.begin(), convertible.end(),
                  [](const std::string& p) { return canWriteVectorPdf(p); })) {
    startConvert(convertible, ExportKind::vector, snapshot);
    return;
  }
  showInformation(
      pm::l10n::tr("These documents cannot be exported on Linux"),
      pm::l10n::tr("Plovermark for Linux writes a vector PDF from SVG files and from Illustrator files "
                   "saved with PDF compatibility. EPS, PostScript and IDML documents would need a "
                   "converter this app does not have, and they are never turned into a picture of a "
                   "drawing."));
}

} // namespace

bool convertCommandBusy() {
  return convertBusy;
}

void convertCommand(const std::vector<std::string>& selection) {
  if (convertBusy) return;
  convertBusy = true;
  ExportRunScope run;
  struct ClearBusy {
    ~ClearBusy() { convertBusy = false; }
  } clearBusy;

  std::vector<std::string> kept;
  size_t media = 0;
  for (const std::string& path : selection) {
    if (pm::filetypes::isMediaFile(path)) {
      ++media;
    } else {
      kept.push_back(path);
    }
  }
  if (media > 0) logExport("export: " + std::to_string(media) + " video / audio file(s) skipped");
  if (kept.empty()) {
    pm::browser::coordinatorServices().beep();
    return;
  }
  const SelectionSnapshot snapshot("Export", kept);
  if (!selectionStillValid(snapshot)) return;

  std::vector<std::string> documents, photos;
  for (const std::string& path : snapshot.paths)
    (pm::filetypes::isVectorDocument(path) ? documents : photos).push_back(path);
  if (documents.empty()) {
    startConvert(photos, ExportKind::photo, snapshot);
  } else if (photos.empty()) {
    convertVectorDocuments(documents, snapshot);
  } else {
    showInformation(
        pm::l10n::tr("Export photos and vector documents separately"),
        pm::l10n::format("The selection has %d photos and %d vector documents. A photo converts into "
                         "another photo format and a vector document into another vector format — "
                         "there is no destination that would be right for both. Select one kind at a "
                         "time.",
                         int(photos.size()), int(documents.size())));
  }
}

void startConvert(const std::vector<std::string>& paths, ExportKind kind, const SelectionSnapshot& snapshot) {
  if (kind == ExportKind::photo && !anyPhotoFormatWritable()) {
    showInformation(
        pm::l10n::tr("No destination format is available"),
        pm::l10n::tr("Plovermark cannot write any of the formats this command offers on this PC."));
    return;
  }
  ConvertChoices choices;
  if (!askExportOptions(paths, kind, choices)) return;
  rememberChoices(choices, kind);
  std::optional<std::string> destination;
  if (!choices.nextToOriginals) {
    destination = askDestinationFolder();
    if (!destination) return;
  }
  if (!selectionStillValid(snapshot)) return;

  auto job = std::make_shared<Job>();
  job->paths = paths;
  job->kind = kind;
  job->settings = choices.settings();
  job->destinationFolder = destination;
  performJob(job);
}

} // namespace pm::exportsvc
