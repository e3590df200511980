// SPDX-License-Identifier: GPL-3.0-or-later
// The history of the messages sent from the Feedback window, each with its outcome: kept in the
// hub's state, stored as one string preference (the history's compact JSON text inside a JSON
// string) and shown as one text in the window's History field.
//
// UI thread only (the parsers and formatters work on values and may run anywhere).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::feedback {

struct ChatEntry {
  std::string text;
  int32_t imageCount = 0;
  int32_t ok = -1; // 1 delivered, 0 failed, -1 not known yet
  double ts = 0;   // milliseconds since 1970 UTC; the entry's key
  std::string err;
  bool queued = false;
  bool operator==(const ChatEntry&) const = default;
};

inline constexpr const char* kChatHistoryKey = "QWYNFeedbackChatHistory";
// The newest this many are kept.
inline constexpr size_t kMaxChatEntries = 50;

// Reads the stored history once per process; raises the hub's last stamp to the greatest stored.
void loadChatHistory();
// Keeps the newest 50, stores them, counts a revision and refreshes an open Feedback window.
void saveChatHistory();
// The entries, after loadChatHistory.
const std::vector<ChatEntry>& chatHistory();
int32_t chatHistoryRevision();

// The text of a string preference; empty when absent or not a JSON string.
std::string readStringPreference(std::string_view key);
// Lenient: elements without a string "text" and a numeric "ts" are skipped, members of another
// type keep their defaults. False (entries empty) for an empty text, bad JSON or a root that is
// not an array.
bool parseChatHistory(std::string_view text, std::vector<ChatEntry>& entries);
// Compact JSON of the newest 50: "ok" only when known, "err" only when not empty, "queued" only
// as true.
std::string serializeChatHistory(const std::vector<ChatEntry>& entries);
// "<date in the translated picture MMM d, yyyy>, <the locale's short time>"; empty on failure.
std::string formatChatTime(double ts);
std::string chatStatusLine(const ChatEntry& entry, const std::string& timeText);
// The History field's text, lines ending in CR LF.
std::string chatHistoryText();
// Every LF not already after a CR becomes CR LF.
std::string toCrLf(std::string_view text);

} // namespace pm::feedback
