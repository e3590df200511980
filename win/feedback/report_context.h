// SPDX-License-Identifier: GPL-3.0-or-later
// What surrounds a report (host facts, the browser's state, the log's end) and the delivery of
// the previous run's crash at the next start.
//
// installCrashReporting runs first at start-up, before other threads of feedback exist: it keeps
// the last 2000 bytes of the log (the end of the previous run's log, what led up to a crash) and
// installs the crash handlers. deliverPendingCrashReport runs on the UI thread once the hub has
// started: the pending crash becomes an error report handed to the sender, or stays where it is
// with a log line saying why.
#pragma once

#include "win/feedback/report.h"

#include <functional>
#include <optional>
#include <string>

namespace pm::feedback {

inline constexpr size_t kLogTailBytes = 2000;

void installCrashReporting();
// The start-up log tail (empty before installCrashReporting).
std::string startupLogTail();
// The last n bytes of a file, without the continuation bytes of a cut character at the start.
std::string readFileTail(const std::string& path, size_t n);
// The last component of a path, trailing "/" removed first.
std::string baseName(const std::string& path);

// What the browser shows, as the program's browser services know it.
struct BrowserSnapshot {
  bool running = false;  // the browser services run
  bool hasModel = false; // they have a folder model
  int32_t items = 0;
  bool subfolders = false;
  std::string folder;       // the open folder's path, empty when none
  std::string selectedPath; // the remembered image, empty when none
};
// Installed by the program; without it reports carry no browser facts.
void setBrowserSnapshotSource(std::function<BrowserSnapshot()> source);
void addBrowserFacts(ReportContext& context);
ReportContext makeContext(const std::string& source);
std::string pendingCrashPath(const std::string& folder);

// The previous run's crash: queued for the sender under a stamp from nextStamp, or left on disk
// (transport off, sender not running, no first-run answer yet), or dropped unsent (diagnostic
// logs switched off). Every step is logged. True when the report was queued.
bool deliverPendingCrashReport(const std::function<double()>& nextStamp);

} // namespace pm::feedback
