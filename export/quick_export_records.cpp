// SPDX-License-Identifier: GPL-3.0-or-later
// The quick export's writing flag and the hand-off of a run's outcome to headless callers.
#include "export/quick_export_records.h"

namespace pm::exportsvc {

std::atomic<int32_t> quickExportWriting{0};

WritingGuard::~WritingGuard() {
  quickExportWriting.exchange(0);
}

void HeadlessCompletion::forwardHeadlessOutcome(const detail::Outcome& outcome) const {
  HeadlessOutcome record;
  record.exported = outcome.exported;
  record.failed = outcome.failed;
  record.skipped = outcome.skipped;
  record.notes = outcome.notes;
  record.destinationText = outcome.destinationText;
  record.summary = outcome.summary;
  if (done) done(record);
}

} // namespace pm::exportsvc
