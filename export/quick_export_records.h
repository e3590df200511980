// SPDX-License-Identifier: GPL-3.0-or-later
// The quick export's records: the plan a run is made from, the outcome it reports, the record
// handed to callers without a window, and the flag that tells the application's shutdown that a
// file is being written.
#pragma once

#include "export/export_formats.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace pm::exportsvc {

// The result handed to the callers of the headless quick export and conversion.
struct HeadlessOutcome {
  std::vector<std::string> exported;
  std::vector<std::string> failed;
  std::vector<std::string> skipped;
  std::vector<std::string> notes;
  std::string destinationText;
  std::string summary;
};

namespace detail {

// What the start of a run plans and shares with the worker.
struct Plan {
  std::vector<std::string> paths; // without video, audio and vector documents
  ExportFormatRow format;
  double quality = 0.85;
  int32_t longEdge = 0;   // below 1: full size
  int32_t colorSpace = 0; // 0: the photo's own
  bool keepMetadata = true;
  std::optional<std::string> folder;    // present only when saving into a folder
  std::optional<std::string> subfolder; // present only when saving into a subfolder beside each photo
  std::string suffix;
  bool overwrite = false;
  std::set<std::string> sourceKeys;  // path keys of paths
  std::vector<std::string> exported; // the outcome's starting lists
  std::vector<std::string> failed;
  std::vector<std::string> skipped; // names of the photos left out
  std::string destinationText;
  std::string summary;
  double seconds = 0;
  std::vector<std::string> notes; // warnings made while planning
  // Raised by the caller (an assistant that cancelled its call): no photo is begun after it, and
  // the one being written is removed rather than given its name. Any thread may raise it.
  std::shared_ptr<const std::atomic<bool>> stop;
  bool stopped() const { return stop && stop->load(); }
};

// The result of one run: made from the plan by the worker, completed as it writes.
struct Outcome {
  std::vector<std::string> exported;
  std::vector<std::string> failed; // "<name> (<reason>)", or the name alone when there is none
  std::vector<std::string> skipped;
  std::string destinationText;
  std::string summary;
  double seconds = 0; // run time
  std::vector<std::string> notes;
};

} // namespace detail

// 1 while the worker writes one file, 0 otherwise. Written by the worker, read by the shutdown.
extern std::atomic<int32_t> quickExportWriting;

// Ends one file step of the worker: clears the writing flag however the step is left, so that the
// shutdown's wait is never kept waiting for a file nobody writes.
struct WritingGuard {
  WritingGuard() = default;
  WritingGuard(const WritingGuard&) = delete;
  WritingGuard& operator=(const WritingGuard&) = delete;
  ~WritingGuard();
};

// The completion the headless quick export hands to a run: turns the run's outcome into the
// headless record and passes it to the caller's done (nothing when done is empty).
struct HeadlessCompletion {
  std::function<void(const HeadlessOutcome&)> done;
  void forwardHeadlessOutcome(const detail::Outcome& outcome) const;
  void operator()(const detail::Outcome& outcome) const { forwardHeadlessOutcome(outcome); }
};

} // namespace pm::exportsvc
