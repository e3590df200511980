// SPDX-License-Identifier: GPL-3.0-or-later
// Report context, the start-up log tail and the previous crash's delivery.
#include "win/feedback/report_context.h"

#include "foundation/log.h"
#include "win/feedback/crash_capture.h"
#include "win/feedback/crash_symbols.h"
#include "win/feedback/sender.h"
#include "win/feedback/transport.h"
#include "win/shell/preferences.h"
#include "xmp/sidecar_lookup.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <mutex>

namespace pm::feedback {

namespace {

// Written once before any reader runs.
char startupTail[kLogTailBytes + 1];

// The report stack's limit, as the report JSON cuts it.
constexpr size_t kCrashStackBytes = 50000;
// The cut is made before "CRASH: " goes in front, so the message handed to makeErrorReport has at
// most 187 bytes.
constexpr size_t kSummaryBytes = 180;

struct SnapshotSource {
  std::mutex lock;
  std::function<BrowserSnapshot()> source;
};
// Allocated once and never freed, so a thread that still builds a report while the process exits
// finds a live lock.
SnapshotSource& snapshotSource() {
  static auto* s = new SnapshotSource;
  return *s;
}

void logApp(const std::string& line) {
  pm::log::write("app", line);
}

} // namespace

// Measures the open descriptor and reads from size - k: with 5000 bytes and n = 2000 the read
// starts at offset 3000. A missing, empty or unreadable file gives an empty text.
std::string readFileTail(const std::string& path, size_t n) {
  if (path.empty()) return {};
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return {};
  std::string text;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && st.st_size > 0) {
    const size_t size = size_t(st.st_size);
    const size_t k = std::min(n, size);
    text.resize(k);
    const ssize_t got = ::pread(fd, text.data(), k, off_t(size - k));
    text.resize(got > 0 ? size_t(got) : 0);
  }
  ::close(fd);
  // Bytes of the form 10xxxxxx continue a character. If the cut leaves 82 AC of E2 82 AC, both are
  // dropped; the bound of 4 keeps malformed data from being eaten whole.
  size_t skip = 0;
  while (skip < 4 && skip < text.size() && (static_cast<unsigned char>(text[skip]) & 0xC0) == 0x80) ++skip;
  return text.substr(skip);
}

// "/a/b/" gives "b", a name without a slash comes back as it is, and "/" gives an empty text.
std::string baseName(const std::string& path) {
  std::string trimmed = path;
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  const size_t slash = trimmed.rfind('/');
  return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

void installCrashReporting() {
  const std::string tail = readFileTail(pm::log::filePathUtf8(), kLogTailBytes);
  const size_t n = std::min(tail.size(), kLogTailBytes);
  tail.copy(startupTail, n);
  // std::string::copy writes no terminator; the array has one byte more than kLogTailBytes for it.
  startupTail[n] = '\0';
  installCrashHandlers();
}

std::string startupLogTail() {
  return startupTail;
}

void setBrowserSnapshotSource(std::function<BrowserSnapshot()> source) {
  std::lock_guard<std::mutex> hold(snapshotSource().lock);
  snapshotSource().source = std::move(source);
}

void addBrowserFacts(ReportContext& context) {
  std::function<BrowserSnapshot()> source;
  {
    std::lock_guard<std::mutex> hold(snapshotSource().lock);
    // The source is called from this copy after the lock is released, so a slow one blocks nobody
    // and may itself install another source.
    source = snapshotSource().source;
  }
  if (!source) return;
  const BrowserSnapshot snapshot = source();
  if (!snapshot.running || !snapshot.hasModel) return;
  context.hasBrowserFacts = true;
  context.items = snapshot.items;
  context.subfolders = snapshot.subfolders;
  const double size = pm::prefs::doubleForKey("thumbnailSize", 280);
  // Converting a NaN or an out-of-range double to int32_t is undefined, so such a setting is
  // reported as 0.
  context.thumbnail_size = std::isfinite(size) && std::fabs(size) < 2e9 ? static_cast<int32_t>(size) : 0;
  if (!snapshot.folder.empty()) context.folder = baseName(snapshot.folder);
  if (snapshot.selectedPath.empty()) return;
  context.selectedName = baseName(snapshot.selectedPath);
  if (const size_t dot = context.selectedName.rfind('.'); dot != std::string::npos)
    context.selectedExt = context.selectedName.substr(dot + 1);
  struct stat st {};
  if (::stat(snapshot.selectedPath.c_str(), &st) == 0) context.selectedSize = int64_t(st.st_size);
  context.selectedXmp = !pm::xmp::sidecarFilesOf(snapshot.selectedPath).empty();
}

ReportContext makeContext(const std::string& source) {
  ReportContext context = collectHostFacts(source);
  addBrowserFacts(context);
  context.log_tail = readFileTail(pm::log::filePathUtf8(), kLogTailBytes);
  return context;
}

std::string pendingCrashPath(const std::string& folder) {
  return joinPath(folder, kPendingCrashName);
}

// The order of the checks decides what happens to the crash file: the first three return before it
// is read and so leave it in place for a later call.
bool deliverPendingCrashReport(const std::function<double()>& nextStamp) {
  const std::string folder = crashFolder();
  std::string reason;
  if (!transportAvailable(&reason)) {
    struct stat st {};
    if (::stat(pendingCrashPath(folder).c_str(), &st) == 0)
      logApp("crash: the report of the previous session stays in " + folder +
             " (feedback transport off: " + reason + ")");
    return false;
  }
  if (!isSenderRunning(sender())) {
    logApp("crash: deliverPending before pm::feedback::start(): the report stays where it is");
    return false;
  }
  // Nothing leaves the machine before the first-run answer; the crash waits for it on disk.
  if (!pm::prefs::consentAnswered()) {
    struct stat st {};
    if (::stat(pendingCrashPath(folder).c_str(), &st) == 0)
      logApp("crash: the report of the previous session waits for the first-run answer");
    return false;
  }
  std::string text;
  // Reading also removes the file, so a check that must keep the crash on disk belongs above this
  // line.
  if (!readPendingCrash(folder, &text)) return false;
  if (!diagnosticLogsAllowed()) {
    logApp("crash: the report of the previous session is not sent (QWYNSendDiagnosticLogs is off)");
    return false;
  }
  const std::string summary = firstNonBlankLine(text);
  Report report = makeErrorReport("CRASH: " + truncateUtf8(summary, kSummaryBytes), {}, "native-crash");
  // Symbols are resolved before the cut, so the limit holds for the text with the symbols in it.
  report.stack = truncateUtf8(symbolizeCrashText(text), kCrashStackBytes);
  report.context = makeContext("crash");
  report.context.channel = "native-crash";
  // makeContext read the log as it is now, with this run's lines in it; the tail kept at start-up
  // still shows the end of the earlier run.
  report.context.log_tail = startupLogTail();
  const double id = nextStamp();
  const std::string payload = buildReport(report);
  if (queueReport(sender(), id, payload)) {
    logApp("crash: the report of the previous session is queued for the tracker: " + summary);
    return true;
  }
  logApp("crash: the report of the previous session could not be queued (the sender is not running)");
  return false;
}

} // namespace pm::feedback
