// SPDX-License-Identifier: GPL-3.0-or-later
// Downloading a model the user agreed to: one at a time in the process, on a detached thread,
// with a cancellable progress window, into the per-user models folder, kept only when its size
// and SHA-256 are the table's.
//
// Sizes are said in MB of 1,000,000 bytes everywhere: in the question, the progress and the log.
//
// The transfer goes through pm::net (https, every redirect checked, TLS verified; nothing under
// PM_NETWORK_OFF). The file is written as "<file>.part" beside its final name, hashed as it is
// written, synced and renamed into place; the partial file never survives a failure, and a stale
// one from an earlier run is overwritten, never resumed.
#pragma once

#include "ai/model_table.h"

#include <atomic>
#include <functional>
#include <string>

namespace pm::ai::models {

// Called once, on the UI thread: (true, "") the file is installed; (false, "") declined, cancelled,
// a download the user agreed to that failed or was refused, or a file in place that is not the
// published one (ensureReady has said so on screen itself, naming the file and the folder a copy
// can be put in); (false, text) a refusal before any question (no runtime, not published, another
// download running) for the caller to show.
using ReadyCallback = std::function<void(bool ok, const std::string& message)>;
using ProgressFunction = std::function<void(double fraction)>;

// UI thread. The model is made present, asking the user first: purpose names what needs it
// ("%s needs the %s model, which is not on this PC yet."); a file in place is checked against the
// table off the UI thread the first time. Returns at once; ready is called once, at once or when
// the check or the download has ended.
void ensureReady(Model model, const std::string& purpose, ReadyCallback ready);

// Download thread: makes the file present and gives its path. Holds the model's lock throughout.
// A failure's message is the model's name, ": " and what failed (for a model that is not
// published, unpublishedMessage).
bool fetch(Model model, std::string& path, std::string& message, const std::atomic<bool>* cancel,
           const ProgressFunction& progress);

// The transfer of row's url into partPath, its SHA-256 (64 lowercase hexadecimal digits) in digest.
// It stops with "%lld bytes arrived, %lld expected" as soon as more than the row's size arrives,
// and when fewer did at the end.
bool download(const ModelInfo& row, const std::string& partPath, std::string& digest, std::string& message,
              const std::atomic<bool>* cancel, const ProgressFunction& progress);

} // namespace pm::ai::models
