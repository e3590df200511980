// SPDX-License-Identifier: GPL-3.0-or-later
// The sidecar operations' handler and the in-memory log behind the XMP Ops tab.
#include "browser/inspector/xmp_operations_log.h"

#include "browser/inspector/inspector_workers.h"
#include "foundation/log.h"
#include "xmp/sidecar_edits.h"

#include <cstdio>
#include <ctime>
#include <utility>

namespace pm::browser::inspector {

namespace {

// The local wall-clock time, "hh:mm:ss.mmm"; zeros when the clock cannot be read.
std::string localClockText() {
  struct timespec now {};
  struct tm local {};
  if (clock_gettime(CLOCK_REALTIME, &now) != 0 || !localtime_r(&now.tv_sec, &local)) return "00:00:00.000";
  char text[32];
  std::snprintf(text, sizeof text, "%02u:%02u:%02u.%03u", unsigned(local.tm_hour), unsigned(local.tm_min),
                unsigned(local.tm_sec), unsigned(now.tv_nsec / 1000000));
  return text;
}

void appendRecord(XMPOperationRecord record) {
  XMPOperationLog& log = xmpOperationLog();
  log.entries.push_back(std::move(record));
  if (log.entries.size() > kMaxXMPOperations)
    log.entries.erase(log.entries.begin(), log.entries.end() - std::ptrdiff_t(kMaxXMPOperations));
  if (log.listener) log.listener();
}

} // namespace

std::string XMPOperationRecord::text() const {
  std::string out = "[" + time + "] " + operation + ": " + path;
  if (!detail.empty()) out += " - " + detail;
  return out;
}

XMPOperationLog& xmpOperationLog() {
  static XMPOperationLog* log = new XMPOperationLog; // lives to the end of the process
  return *log;
}

void xmpOperationsInstall() {
  (void)xmpOperationLog();
  // Taken here, on the UI thread: the handler runs on the threads that write sidecars.
  std::function<void(std::function<void()>)> post = uiThreadPost();
  pm::xmp::setOperationListener(
      [post](const std::string& operation, const std::string& path, const std::string& detail) {
        std::string line = operation + " " + path;
        if (!detail.empty()) line += " \xE2\x80\x94 " + detail;
        pm::log::write("xmp", line);
        XMPOperationRecord record{localClockText(), operation, path, detail};
        if (post) post([record = std::move(record)]() mutable { appendRecord(std::move(record)); });
      });
}

void xmpOperationsClear() {
  std::function<void(std::function<void()>)> post = uiThreadPost();
  if (!post) return;
  post([] {
    XMPOperationLog& log = xmpOperationLog();
    log.entries.clear();
    if (log.listener) log.listener();
  });
}

void setXmpOperationsListener(std::function<void()> listener) {
  xmpOperationLog().listener = std::move(listener);
}

} // namespace pm::browser::inspector
