// SPDX-License-Identifier: GPL-3.0-or-later
// Fuzz target of the Feedback window's stored chat history: the bytes are the history text as the
// preference holds it. What the parser takes, the writer stores and the parser takes again the
// same (the newest 50 of it; a stamp beyond the double range comes back as 0), and every entry's
// lines for the History field can be made.
#include "tests/fuzz/fuzz_require.h"
#include "win/feedback/chat_history.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

constexpr size_t kMaxInputBytes = 256u << 10;

using fuzz_support::require;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxInputBytes) return 0;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  std::vector<pm::feedback::ChatEntry> entries;
  if (!pm::feedback::parseChatHistory(text, entries)) {
    require(entries.empty());
    return 0;
  }
  const std::string stored = pm::feedback::serializeChatHistory(entries);
  std::vector<pm::feedback::ChatEntry> again;
  require(pm::feedback::parseChatHistory(stored, again));
  const size_t kept = std::min(entries.size(), pm::feedback::kMaxChatEntries);
  require(again.size() == kept);
  // A stamp beyond the double range reads as infinity, which the JSON writer writes as 0.
  for (size_t i = 0; i < kept; ++i) {
    pm::feedback::ChatEntry expected = entries[entries.size() - kept + i];
    if (!std::isfinite(expected.ts)) expected.ts = 0;
    require(again[i] == expected);
  }
  require(pm::feedback::serializeChatHistory(again) == stored);

  for (const pm::feedback::ChatEntry& entry : again) {
    const std::string line = pm::feedback::chatStatusLine(entry, pm::feedback::formatChatTime(entry.ts));
    const std::string crlf = pm::feedback::toCrLf(entry.text + "\n" + line);
    for (size_t at = 0; (at = crlf.find('\n', at)) != std::string::npos; ++at)
      require(at > 0 && crlf[at - 1] == '\r');
  }
  return 0;
}
