// SPDX-License-Identifier: GPL-3.0-or-later
// The log of sidecar operations the XMP Ops tab lists: every change the sidecar layer announces
// (a rating, a label, a rotation ...) is written to the log file and kept in memory, the newest
// 500 of the run. Nothing is saved.
//
// The announcement handler runs on whatever thread changed the sidecar; the entries and the
// listener are read and changed on the UI thread only, so they need no lock.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace pm::browser::inspector {

struct XMPOperationRecord {
  std::string time; // local "hh:mm:ss.mmm" of the announcement
  std::string operation;
  std::string path;
  std::string detail; // may be empty

  // "[" time "] " operation ": " path, then " - " detail when there is one.
  std::string text() const;
};

// At most this many entries are kept; the 501st announcement drops the oldest.
inline constexpr size_t kMaxXMPOperations = 500;

struct XMPOperationLog {
  std::vector<XMPOperationRecord> entries; // oldest first
  std::function<void()> listener;          // called after every change of entries; may be empty
};

// Puts the handler in place as the sidecar layer's operation listener (replacing any other); the
// records reach the log through the UI-thread post of the panels' services as it is now. Called
// once, just before the inspector's controller is made. UI thread.
void xmpOperationsInstall();
// The process-wide log. UI thread.
XMPOperationLog& xmpOperationLog();
// Empties the log on a later turn of the UI thread, then calls the listener when there is one.
void xmpOperationsClear();
// Replaces the log's listener; empty removes it. UI thread.
void setXmpOperationsListener(std::function<void()> listener);

} // namespace pm::browser::inspector
