// SPDX-License-Identifier: GPL-3.0-or-later
// The headless quick export and conversion, and the readers of their format and colour words.
#include "export/headless_export.h"

#include "browser/services/browser_services.h"
#include "export/convert_file.h"
#include "export/export_dialogs.h"
#include "export/export_files.h"
#include "export/part_file_claims.h"
#include "export/quick_export.h"
#include "export/vector_pdf.h"
#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace pm::exportsvc {

// A named room of its own: the Convert command's job is a different record of the same name.
namespace headless {
namespace {

void logHeadless(const std::string& text) {
  pm::log::write("app", text);
}

std::string lowerAscii(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

// One headless conversion, shared by the entry point and its threads; once started only the run's
// workers and the claims of their files touch it, and only to read it.
struct Job {
  std::vector<std::string> paths;
  ExportKind kind = ExportKind::photo;
  ConvertSettings settings;
  std::optional<std::string> folder; // none: next to each source
  HeadlessStop stop;                  // raised: no file begun after it, the one being written removed
  bool stopped() const { return stop && stop->load(); }
};

// Converts the job's file at index into a free name: the final path, or the failure's text;
// neither when the job was stopped before the file was done.
struct FileResult {
  std::optional<std::string> target;
  std::string failure;
};

// Converts the job's file at path into a part file on this thread, and hands its claim to claims;
// finished receives the result there once the file has its name (or has failed), or here at once
// when the conversion failed.
void convertJobFile(const Job& job, const std::string& path, PartFileClaims& claims,
                    std::function<void(FileResult)> finished) {
  const std::string name = pm::path::lastComponent(path);
  const std::string folder = job.folder ? *job.folder : pm::path::parent(path);
  // Set by the writing, on this thread, before the claim is handed over.
  auto conversionFailed = std::make_shared<bool>(false);
  writeUnderFreeName(
      folder, pm::path::stem(path), job.settings.format.extension, " ", path, job.kind == ExportKind::photo,
      [&](const std::string& part, std::string* reason) {
        *conversionFailed = !convertFile(path, part, job.kind, &job.settings, false, reason);
        // A job stopped meanwhile leaves no file of this one: the part file is removed.
        return !*conversionFailed && !job.stopped();
      },
      claims,
      [&job, name, conversionFailed, finished = std::move(finished)](std::optional<std::string> target,
                                                                     const std::string& error) {
        FileResult result;
        if (target) {
          result.target = std::move(target);
        } else if (!job.stopped()) {
          // A failed conversion has logged its own line.
          if (!*conversionFailed) logHeadless("convert (MCP): " + name + " not converted — " + error);
          result.failure = error.empty() ? name : name + " (" + error + ")";
        }
        finished(std::move(result));
      },
      [&job] { return !job.stopped(); }, job.stop.get());
}

// The files of a job converted side by side: each worker takes the next file not yet begun, so
// the processors stay busy with decoding, developing and encoding at once (each of which runs on
// one thread for most formats); the results keep the order of the files. A worker hands each
// written file's sync and claim over and goes on to its next file while the disk takes it.
class ParallelConversion {
public:
  ParallelConversion(std::shared_ptr<Job> job, const ExportActivity& activity)
      : job_(std::move(job)), activity_(activity), results_(job_->paths.size()) {}

  void run(size_t workers) {
    workers = std::max<size_t>(1, std::min(workers, job_->paths.size()));
    running_ = workers;
    // Two files a worker with the disk: one being synced while the next is written.
    PartFileClaims claims(2 * workers);
    claims_ = &claims;
    // The calling thread is one of the workers; a worker that cannot start leaves its share to
    // the others.
    for (size_t i = 1; i < workers; ++i)
      if (!startWorkThread([this] { work(); }, false)) finishWorker();
    work();
    {
      std::unique_lock<std::mutex> lock(mutex_);
      allDone_.wait(lock, [this] { return running_ == 0; });
    }
    claims.waitForAll();
    claims_ = nullptr;
  }

  std::vector<FileResult>& results() { return results_; }

private:
  void work() {
    for (size_t index; !job_->stopped() && (index = next_.fetch_add(1)) < job_->paths.size();) {
      const std::string& path = job_->paths[index];
      convertJobFile(*job_, path, *claims_,
                     [this, index](FileResult result) { record(index, std::move(result)); });
    }
    finishWorker();
  }

  // On the thread that ended the file's claim (or its conversion).
  void record(size_t index, FileResult result) {
    std::lock_guard<std::mutex> lock(mutex_);
    results_[index] = std::move(result);
    ++handled_;
    if (!results_[index].target) ++failed_;
    exportDialogs().updateActivity(activity_, handled_, int32_t(job_->paths.size()), failed_,
                                   pm::path::lastComponent(job_->paths[index]));
  }

  void finishWorker() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (--running_ == 0) allDone_.notify_all();
  }

  const std::shared_ptr<Job> job_;
  const ExportActivity activity_;
  std::vector<FileResult> results_;  // each written once, under mutex_, when its file has ended
  PartFileClaims* claims_ = nullptr; // the run's, while it runs
  std::atomic<size_t> next_{0};
  std::mutex mutex_;
  std::condition_variable allDone_;
  size_t running_ = 0;
  int32_t handled_ = 0, failed_ = 0;
};

void runConvertJob(const std::shared_ptr<Job>& job, const ExportActivity& activity,
                   const std::function<void(const HeadlessOutcome&)>& done) {
  auto outcome = std::make_shared<HeadlessOutcome>();
  const ExportDialogs& dialogs = exportDialogs();
  {
    ParallelConversion conversion(job, activity);
    // As many at once as quick export renders ahead: each holds its picture in memory.
    conversion.run(detail::rendersAheadHere(detail::largestHeldBytes(job->paths, job->settings)));
    for (FileResult& result : conversion.results()) {
      if (result.target) {
        outcome->exported.push_back(std::move(*result.target));
      } else if (!result.failure.empty()) {
        outcome->failed.push_back(std::move(result.failure));
      }
    }
  }
  std::string line = "convert (MCP): " + std::to_string(outcome->exported.size()) + " file(s) written";
  if (job->stopped())
    line = "convert (MCP): stopped when asked — " + std::to_string(outcome->exported.size()) + " file(s) written, " +
           std::to_string(job->paths.size() - outcome->exported.size() - outcome->failed.size()) +
           " not converted";
  if (!outcome->failed.empty()) line += ", " + std::to_string(outcome->failed.size()) + " failed";
  logHeadless(line);
  dialogs.endActivity(activity,
                      pm::l10n::format("%d exported as %s", int(outcome->exported.size()),
                                       pm::l10n::tr(job->settings.format.name).c_str()),
                      int32_t(outcome->failed.size()));
  exportsRunning().fetch_sub(1);
  pm::runOnUiThread([outcome, done] {
    if (!outcome->exported.empty() && pm::browser::isRunning())
      if (pm::model::FolderManager* model = pm::browser::services().folderManager) model->rescanNow();
    done(*outcome);
  });
}

} // namespace
} // namespace headless

std::string quickExportHeadless(const std::vector<std::string>& paths, const QuickExportSettings& settings,
                                std::function<void(const HeadlessOutcome&)> done, HeadlessStop stop) {
  if (paths.empty()) return "no photo to export.";
  HeadlessCompletion completion{std::move(done)};
  return detail::startQuickExport(
      paths, quickExportValuesOf(settings), [completion](const detail::Outcome& outcome) { completion(outcome); },
      std::move(stop));
}

std::string convertHeadless(const std::vector<std::string>& paths, const std::string& format, double quality,
                            int32_t longEdge, const std::string& colorSpaceKeyText, bool keepMetadata,
                            const std::optional<std::string>& destination, std::vector<std::string>* notes,
                            std::string* formatName, std::function<void(const HeadlessOutcome&)> done,
                            HeadlessStop stop) {
  using headless::Job;
  using headless::logHeadless;
  std::vector<std::string> rest;
  size_t media = 0;
  for (const std::string& path : paths) {
    if (pm::filetypes::isMediaFile(path)) {
      ++media;
    } else {
      rest.push_back(path);
    }
  }
  if (media > 0) logHeadless("convert (MCP): " + std::to_string(media) + " video / audio file(s) skipped");
  if (rest.empty()) return media > 0 ? "Videos and audio files are not converted." : "No file to convert.";

  std::vector<std::string> documents, photos;
  for (const std::string& path : rest)
    (pm::filetypes::isVectorDocument(path) ? documents : photos).push_back(path);
  if (!documents.empty() && !photos.empty())
    return "Convert photos and vector documents separately: the selection has " +
           std::to_string(photos.size()) + " photos and " + std::to_string(documents.size()) +
           " vector documents. A photo converts into another photo format and a vector document into another "
           "vector format — there is no destination that would be right for both.";
  const bool vectorRun = !documents.empty();
  std::vector<std::string> kept = photos;
  if (vectorRun) {
    kept.clear();
    for (const std::string& path : documents)
      if (pm::path::lowercaseExtension(path) != "pdf") kept.push_back(path);
    if (kept.empty())
      return "These documents are already PDF: PDF is the only vector format Plovermark can write — SVG and "
             "Illustrator convert into it, and it converts into nothing else.";
    for (const std::string& path : kept)
      if (!canWriteVectorPdf(path))
        return pm::path::lastComponent(path) +
               " cannot be converted to PDF on Linux (no renderer for this document).";
  }

  const std::string key = formatKeyFromArgument(format);
  if (key.empty())
    return "format «" + format +
           "»: one of jpeg, png, tiff, heic, avif, jp2, gif, bmp, tga, psd (photos) or pdf (vector "
           "documents).";
  const std::vector<ExportFormatRow> rows = vectorRun ? vectorFormats() : detail::quickExportFormatRows();
  const ExportFormatRow* row = nullptr;
  for (const ExportFormatRow& r : rows)
    if (r.extension == key) {
      row = &r;
      break;
    }
  if (!row) {
    if (vectorRun)
      return "Vector documents convert only into PDF: PDF is the only vector format Plovermark can write (a "
             "drawing turned into " +
             format + " would be a photograph of it).";
    if (key == "pdf")
      return "Photos do not convert into PDF: it would be a photo inside a vector envelope, the change of "
             "family "
             "Convert never makes.";
    return "Plovermark for Linux cannot write " + format + ": the sheet does not offer it here.";
  }
  if (row->unwritableReason)
    return row->name + " is not available in Plovermark for Linux: " + pm::l10n::tr(*row->unwritableReason);
  if (!detail::isQualityChoice(quality))
    return "quality: one of 1 (Maximum), 0.85 (High), 0.6 (Medium), 0.4 (Low).";
  if (!detail::isLongEdgeChoice(longEdge)) return "long_edge: full, 4096, 2048 or 1024.";
  const std::optional<int32_t> colorSpace = colorSpaceFromKey(colorSpaceKeyText);
  if (!colorSpace) return "color_space is own, srgb, p3, rec2020 or hdr.";
  int32_t space = *colorSpace;
  if (!vectorRun) {
    if (const char* problem = colorSpaceProblem(space, *row)) return pm::l10n::tr(problem);
    if (!row->lossy && std::fabs(quality - 0.85) > 0.001)
      notes->push_back(row->name + " is lossless: quality does not apply (the sheet greys it out).");
    if (keepMetadata && !wicWritesMetadata(formatIdOf(*row)))
      notes->push_back(row->name +
                       " does not carry EXIF / IPTC / GPS on Linux: the file is written without them.");
  } else if (longEdge != 0 || space != 0) {
    notes->push_back("A vector document keeps its geometry: long_edge and color_space do not apply.");
    space = 0;
  }
  if (destination && !isDirectory(*destination)) return "destination " + *destination + ": no such folder.";
  if (destination && !canWriteFolder(*destination)) return "destination " + *destination + ": not writable.";

  auto job = std::make_shared<Job>();
  job->paths = kept;
  job->kind = vectorRun ? ExportKind::vector : ExportKind::photo;
  job->settings = ConvertSettings{*row, quality, vectorRun ? 0 : longEdge, space, keepMetadata};
  job->folder = destination;
  job->stop = std::move(stop);
  *formatName = row->name;

  std::string line = "convert (MCP): " + std::to_string(kept.size()) + " file(s) → " + row->name;
  line += job->settings.longEdge < 1 ? std::string(" (full size)")
                                     : " @" + std::to_string(job->settings.longEdge) + "px";
  if (space != 0) line += std::string(" → ") + colorSpaceKey(space);
  line +=
      destination ? " in " + pm::path::lastComponent(*destination) : std::string(" next to the originals");
  logHeadless(line);

  exportsRunning().fetch_add(1);
  const ExportDialogs& dialogs = exportDialogs();
  const int32_t count = int32_t(kept.size());
  ExportActivity activity = dialogs.beginActivity(pm::l10n::tr("Exporting…"), 0, count);
  if (startWorkThread([job, activity, done] { headless::runConvertJob(job, activity, done); }, false))
    return {};
  dialogs.endActivity(activity, pm::l10n::tr("The export could not be started"), count);
  exportsRunning().fetch_sub(1);
  return "the work thread could not be started.";
}

std::string formatKeyFromArgument(const std::string& text) {
  static const std::pair<const char*, const char*> kAliases[] = {
      {"jpeg", "jpg"},  {"jpg", "jpg"},   {"png", "png"}, {"tiff", "tif"},     {"tif", "tif"},
      {"heic", "heic"}, {"avif", "avif"}, {"jp2", "jp2"}, {"jpeg2000", "jp2"}, {"gif", "gif"},
      {"bmp", "bmp"},   {"tga", "tga"},   {"psd", "psd"}, {"pdf", "pdf"}};
  const std::string word = headless::lowerAscii(text);
  for (const auto& [argument, key] : kAliases)
    if (word == argument) return key;
  return {};
}

std::optional<std::string> colorSpaceKeyFromArgument(const std::string& text) {
  const std::string word = headless::lowerAscii(text);
  if (word == "own" || word == "srgb" || word == "rec2020" || word == "hdr") return word;
  if (word == "p3" || word == "displayp3") return std::string("displayP3");
  return std::nullopt;
}

} // namespace pm::exportsvc
