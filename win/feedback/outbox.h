// SPDX-License-Identifier: GPL-3.0-or-later
// The outbox: one file per report waiting for upload, in the program's local data folder
// ("feedback-outbox"). A report survives a failed upload, a missing network and a restart.
//
// Entry names: "%015lld-%.0f-%s.json" from the enqueue time (ms since 1970), the report id and an
// 8-digit upper-case hex tag, so names sort oldest first. Content, compact JSON:
//   {"id":<id>,"enqueuedAt":<ms>,"attempts":0,"payload":<the report JSON, verbatim>}
// Only the sender thread calls these, one at a time; they take no lock.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::feedback {

// The outbox folder; empty when no local data folder is known. Not created here.
std::string outboxFolder();
// Creates every missing folder of path; true when path then names a directory.
bool ensureFolder(const std::string& path);
std::string outboxFileName(int64_t enqueuedAt, double id, const std::string& tag);
// 8 upper-case hex digits from the system's random source (the clock's low bits without it).
std::string newReportTag();
// Writes one entry atomically (a temporary named after the entry plus ".tmp", renamed over it).
// A failed write leaves no temporary; temporaries a killed writer left are removed first.
bool enqueue(const std::string& folder, double id, int64_t enqueuedAt, const std::string& payload,
             const std::string& tag, std::string* outPath = nullptr);
// Full paths of the entries ("*.json" files, case-sensitive), sorted by name.
std::vector<std::string> listOutbox(const std::string& folder);
// Reads one entry: id (unchanged without a numeric "id") and the payload as compact JSON.
bool readOutboxEntry(const std::string& path, double* id, std::string* payload);
bool removeOutboxEntry(const std::string& path);

} // namespace pm::feedback
