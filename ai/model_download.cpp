// SPDX-License-Identifier: GPL-3.0-or-later
// The model download: the user's question, the download thread, the fetch and the transfer.
#include "ai/model_download.h"

#include "ai/ai_progress.h"
#include "ai/model_runtime.h"
#include "foundation/atomic_write.h"
#include "foundation/crypto.h"
#include "foundation/dispatch.h"
#include "foundation/http_client.h"
#include "foundation/write_behind.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "win/shell/ui_thread.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace pm::ai::models {

namespace model_download_detail {

constexpr const char* kUserAgent = "Plovermark (models)";
// Resolving and connecting, then the longest a send or a receive may move no byte.
constexpr long kConnectMs = 15000;
constexpr long kSendIdleMs = 30000;
constexpr long kReceiveIdleMs = 60000;

// printf into the 2048-byte buffer the download's texts are made in (longer ones are cut).
std::string formatted(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string formatted(const char* format, ...) {
  char text[2048];
  va_list args;
  va_start(args, format);
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return text;
}

// The text of a transfer that ended without a whole answer (the caller says that the download
// failed, so this says only how).
std::string transferFailure(const pm::net::Response& r) {
  using pm::net::Failure;
  switch (r.failure) {
  case Failure::switchedOff:
    return pm::net::kSwitchedOffText;
  case Failure::cancelled:
    return "cancelled";
  case Failure::address:
  case Failure::setup:
    return formatted("the request could not be made (curl %d: %s)", r.curlCode, r.error.c_str());
  case Failure::connect:
  case Failure::noAnswer:
    return formatted("no connection (curl %d: %s); this computer may be offline", r.curlCode,
                     r.error.c_str());
  case Failure::interrupted:
  case Failure::none:
    break;
  }
  return formatted("the transfer broke off (curl %d: %s)", r.curlCode, r.error.c_str());
}

// The partial file, open for writing while the transfer runs and locked against another process
// writing the same name. A name that is a link, a folder or anything but a regular file is refused.
int openPartial(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return -1;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    why = " (another download writes it)";
    ::close(fd);
    return -1;
  }
  // Truncated only once the lock is ours, so a file another process writes is never cut.
  if (::ftruncate(fd, 0) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

} // namespace model_download_detail

using namespace model_download_detail;

bool download(const ModelInfo& row, const std::string& partPath, std::string& digest, std::string& message,
              const std::atomic<bool>* cancel, const ProgressFunction& progress) {
  digest.clear();
  const std::optional<pm::net::UrlParts> parts = pm::net::parseUrl(row.url);
  if (!parts) {
    message = std::string("not a URL: ") + row.url;
    return false;
  }
  int fd = -1;
  long status = 0;
  std::string openWhy;
  bool openFailed = false, writeFailed = false, tooLong = false, cancelled = false;
  int64_t total = 0;
  // The disk takes each chunk as it arrives, so the sync before the rename waits only for the
  // last of the file rather than for all of it.
  std::optional<pm::WriteBehind> out;
  double lastReported = -1;
  pm::crypto::Sha256 hash;

  pm::net::Request request;
  request.url = row.url;
  request.userAgent = kUserAgent;
  request.connectTimeoutMs = kConnectMs;
  request.sendIdleMs = kSendIdleMs;
  request.receiveIdleMs = kReceiveIdleMs;
  request.cancel = cancel;
  request.onHead = [&](const pm::net::Head& head) {
    status = head.status;
    if (status != 200) return false;
    fd = openPartial(partPath, openWhy);
    openFailed = fd < 0;
    if (!openFailed) out.emplace(fd);
    return !openFailed;
  };
  request.sink = [&](const char* data, size_t size) {
    if (cancel && cancel->load()) {
      cancelled = true;
      return false;
    }
    total += int64_t(size);
    // An answer longer than the file would otherwise fill the disk.
    if (row.sizeBytes >= 1 && total > row.sizeBytes) {
      tooLong = true;
      return false;
    }
    int err = 0;
    if (!out || !out->write(std::string_view(data, size), err)) {
      writeFailed = true;
      return false;
    }
    hash.update(data, size);
    const double fraction = row.sizeBytes < 1 ? -1 : double(total) / double(row.sizeBytes);
    if (fraction >= 0 && fraction >= lastReported + 0.01) {
      if (progress) progress(std::min(1.0, fraction));
      const int percent = int(fraction * 100);
      if (percent % 10 == 0)
        logTagged("ai", "%s: downloading %.0f%% (%s)", row.displayName, double(percent),
                  sizeText(total).c_str());
      lastReported = fraction;
    }
    return true;
  };

  const pm::net::Response response = pm::net::perform(request);
  bool ok = !response.failed && !response.stopped;
  if (fd >= 0) {
    if (ok && ::fsync(fd) != 0) {
      writeFailed = true;
      ok = false;
    }
    ::close(fd);
  }
  if (response.failed) {
    message = transferFailure(response);
  } else if (status != 200) {
    message = formatted("HTTP %ld from %s", status, parts->host.c_str());
    ok = false;
  } else if (openFailed) {
    message = "the model's file cannot be written: " + partPath + openWhy;
  } else if (cancelled) {
    message = "cancelled";
  } else if (writeFailed) {
    message = "the model's file cannot be written: the disk refused it";
  } else if (tooLong || (ok && total != row.sizeBytes)) {
    message = formatted("%lld bytes arrived, %lld expected", (long long)total, (long long)row.sizeBytes);
    ok = false;
  } else if (!ok) {
    message = "the download stopped";
  }
  if (ok) digest = hash.finishHex();
  return ok;
}

namespace model_download_detail {

// fetch for a published model, with what failed said without the model's name in front.
bool fetchPublished(Model model, std::string& path, std::string& reason, const std::atomic<bool>* cancel,
                    const ProgressFunction& progress) {
  const ModelInfo& row = info(model);
  std::lock_guard<std::mutex> lock(lockFor(model));
  if (std::string found = installedPath(model); !found.empty()) {
    path = found;
    return true;
  }
  const std::string where = folder();
  if (where.empty()) {
    reason = "no folder for the models ($XDG_DATA_HOME)";
    return false;
  }
  const std::string finalPath = where + "/" + row.file;
  const std::string partPath = finalPath + ".part";
  logTagged("ai", "%s: not on this PC: downloading %s from %s (%s; SHA-256 %s) into %s", row.displayName,
            sizeText(row.sizeBytes).c_str(), row.url, row.licence, row.sha256, where.c_str());
  const auto start = std::chrono::steady_clock::now();
  std::string digest, why;
  if (!download(row, partPath, digest, why, cancel, progress)) {
    ::unlink(partPath.c_str());
    reason = "the download failed: " + why;
    logTagged("ai", "%s: %s", row.displayName, reason.c_str());
    return false;
  }
  if (digest.empty() || digest != row.sha256) {
    ::unlink(partPath.c_str());
    reason = formatted("the file downloaded is not the one expected (SHA-256 %s, expected %s): not kept",
                       digest.c_str(), row.sha256);
    logTagged("ai", "%s: %s", row.displayName, reason.c_str());
    return false;
  }
  if (!pm::renameOver(partPath, finalPath)) {
    ::unlink(partPath.c_str());
    reason = "the model could not be kept in " + where;
    return false;
  }
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  logTagged("ai", "%s: downloaded in %.1f s, SHA-256 checked: %s", row.displayName, seconds,
            finalPath.c_str());
  path = finalPath;
  return true;
}

} // namespace model_download_detail

bool fetch(Model model, std::string& path, std::string& message, const std::atomic<bool>* cancel,
           const ProgressFunction& progress) {
  if (std::string found = installedPath(model); !found.empty()) {
    path = found;
    return true;
  }
  if (!isPublished(model)) {
    message = unpublishedMessage(model);
    return false;
  }
  std::string reason;
  if (fetchPublished(model, path, reason, cancel, progress)) return true;
  message = std::string(info(model).displayName) + ": " + reason;
  return false;
}

namespace model_download_detail {

// What failed, as a sentence.
std::string sentence(const std::string& reason) {
  std::string said = reason;
  if (!said.empty() && said[0] >= 'a' && said[0] <= 'z') said[0] = char(said[0] - 'a' + 'A');
  if (!said.empty() && said.back() != '.') said += '.';
  return said;
}

// A download the user agreed to did not install the model: said once, where it was asked, with
// what failed and how to put a copy in place.
void sayFailure(Model model, const std::string& reason) {
  pm::ui::inform(pm::l10n::format("The %s model was not installed.", info(model).displayName),
                 sentence(reason) + "\n\n" + byHandText(model, folder()));
}

// The model's file is there but is not the one published (or cannot be read): said in the same
// window as a failed download, with what to do in the folder the file is in.
void sayWrongCopy(Model model, const std::string& path, const std::string& problem) {
  logTagged("ai", "%s: %s", info(model).displayName, problem.c_str());
  const size_t slash = path.rfind('/');
  const std::string where = slash == std::string::npos ? folder() : path.substr(0, slash);
  pm::ui::inform(
      pm::l10n::format("The %s model could not be used.", info(model).displayName),
      sentence(problem) + "\n\n" + byHandText(model, where) + " " +
          pm::l10n::tr("Or remove that file, and the model is downloaded the next time it is needed."));
}

// The file's check reads the whole model (up to a few hundred MB): on a queue of its own, never
// on the UI thread.
const dispatch_queue_t& checkQueue() {
  static const dispatch_queue_t* queue =
      new dispatch_queue_t(dispatch_queue_create("plovermark.ai.model-check"));
  return *queue; // lives for the process: a check may still run while it ends
}

// A model whose file is in place: ready once the file is found to be the table's, else the
// window says what is wrong and ready gets false with no message.
void readyOnceChecked(Model model, ReadyCallback ready) {
  const std::string path = installedPath(model);
  std::string problem;
  if (const std::optional<bool> known = checkedBefore(model, path, &problem)) {
    if (!*known) sayWrongCopy(model, path, problem);
    ready(*known, std::string());
    return;
  }
  dispatch_async(checkQueue(), [model, path, ready]() mutable {
    std::string found;
    const bool good = checkInstalledFile(model, path, nullptr, &found);
    // The callback goes back to the UI thread with the answer, so it is released there.
    pm::runOnUiThread([model, path, good, found, ready = std::move(ready)] {
      if (!good) sayWrongCopy(model, path, found);
      ready(good, std::string());
    });
  });
}

} // namespace model_download_detail

void ensureReady(Model model, const std::string& purpose, ReadyCallback ready) {
  if (!ready) ready = [](bool, const std::string&) {};
  const ModelInfo& row = info(model);
  std::string why;
  if (!pm::ai::runtimeLibrariesPresent(&why)) {
    ready(false, pm::l10n::format("%s needs the on-device AI runtime: %s.", purpose.c_str(), why.c_str()));
    return;
  }
  if (isPresent(model)) {
    readyOnceChecked(model, std::move(ready));
    return;
  }
  if (!isPublished(model)) {
    ready(false, unpublishedMessage(model));
    return;
  }
  if (isDownloading()) {
    ready(false, pm::l10n::tr("Another model is being downloaded. Try again when it has finished."));
    return;
  }
  const std::string question = pm::l10n::format("%s needs the %s model, which is not on this PC yet.",
                                                purpose.c_str(), row.displayName);
  const std::string detail = pm::l10n::format("Download %s from %s (revision %s).\nLicence: %s — "
                                              "%s.\nSHA-256 %s.\nIt is kept in %s and downloaded only once.",
                                              sizeText(row.sizeBytes).c_str(), row.source, row.revision,
                                              row.licence, row.attribution, row.sha256, folder().c_str());
  if (!pm::ui::confirm(question, detail, pm::l10n::tr("Download Model"))) {
    ready(false, std::string());
    return;
  }
  if (!setDownloading(true)) {
    ready(false, pm::l10n::tr("Another model is being downloaded. Try again when it has finished."));
    return;
  }
  auto cancel = std::make_shared<std::atomic<bool>>(false);
  progress::Window window = progress::show(purpose, pm::l10n::format("Downloading %s…", row.displayName),
                                           [cancel] { cancel->store(true); });
  const int64_t size = row.sizeBytes;
  // Everything the thread needs is in its job; the window and the callback go back to the UI
  // thread with the completion, so they are released there.
  auto job = [model, cancel, size, window, ready]() mutable {
    std::string path, reason;
    bool ok = false;
    {
      const ProgressFunction step = [window, size](double fraction) {
        const auto done = int64_t(fraction * double(size));
        pm::runOnUiThread([window, fraction, text = sizeText(done) + " / " + sizeText(size)] {
          progress::update(window, fraction, text);
        });
      };
      ok = fetchPublished(model, path, reason, cancel.get(), step);
    }
    pm::runOnUiThread([model, ok, reason, cancel, window = std::move(window), ready = std::move(ready)] {
      progress::close(window);
      setDownloading(false);
      if (!ok && !cancel->load()) sayFailure(model, reason);
      ready(ok, std::string());
    });
  };
  try {
    std::thread(std::move(job)).detach(); // ends with the process, which does not wait for it
  } catch (const std::system_error& e) {
    progress::close(window);
    setDownloading(false);
    sayFailure(model, std::string("the download could not start: ") + e.what());
    ready(false, std::string());
  }
}

} // namespace pm::ai::models
