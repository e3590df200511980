// SPDX-License-Identifier: GPL-3.0-or-later
// The chat history: its stored form, loading and saving, and its texts.
#include "win/feedback/chat_history.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "win/feedback/feedback_window.h"
#include "win/feedback/hub.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <cmath>

namespace pm::feedback {

// Keeps the chat entries in the hub's state and turns them into JSON for the settings and into
// text for display. loadChatHistory fills the state once, setting its flag before it reads, so
// absent or damaged text is not tried again. saveChatHistory writes whatever the state holds
// without loading first, so a load has to come before a save, or the stored history is replaced.
// Reading through chatHistory loads on demand, and chatHistoryText builds the display from it.
void loadChatHistory() {
  HubState& hub = hubState();
  if (hub.loaded) return;
  hub.loaded = true;
  const std::string text = readStringPreference(kChatHistoryKey);
  if (!text.empty()) parseChatHistory(text, hub.entries);
  for (const ChatEntry& e : hub.entries) hub.lastTimestamp = std::max(hub.lastTimestamp, e.ts);
}

void saveChatHistory() {
  HubState& hub = hubState();
  // The newest entries sit at the back, so the surplus is cut from the front: of 53 entries the
  // first 3 are erased.
  if (hub.entries.size() > kMaxChatEntries)
    hub.entries.erase(hub.entries.begin(), hub.entries.end() - ptrdiff_t(kMaxChatEntries));
  pm::SettingsFile::set(kChatHistoryKey, vxjson::JsonValue::fromString(serializeChatHistory(hub.entries)));
  // Raised before the refresh, so code run by the refresh already sees the new number.
  ++hub.revision;
  detail::refreshIfOpen();
}

// The reference points into the hub's state. A save may erase entries there, so keep no iterator
// or element reference across one.
const std::vector<ChatEntry>& chatHistory() {
  loadChatHistory();
  return hubState().entries;
}

// Does not load the history, and loading does not change the number; saveChatHistory raises it.
int32_t chatHistoryRevision() {
  return hubState().revision;
}

// An absent key, a value of another kind and a stored empty string all look the same to the
// caller.
std::string readStringPreference(std::string_view key) {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(key, &value) || value.kind != vxjson::JsonValue::Kind::String) return {};
  return value.string;
}

bool parseChatHistory(std::string_view text, std::vector<ChatEntry>& entries) {
  using Kind = vxjson::JsonValue::Kind;
  entries.clear();
  if (text.empty()) return false;
  vxjson::JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != Kind::Array) return false;
  for (const vxjson::JsonValue& element : root.elements) {
    if (element.kind != Kind::Object) continue;
    const vxjson::JsonValue* t = element.find("text");
    const vxjson::JsonValue* ts = element.find("ts");
    if (!t || t->kind != Kind::String || !ts || ts->kind != Kind::Number) continue;
    ChatEntry entry;
    entry.text = t->string;
    entry.ts = ts->number;
    // The finite test and the clamp come before the cast, which is undefined for values outside
    // int32_t: 2.9 becomes 2 and 3000000000 becomes 2147483647.
    if (const auto* v = element.find("imageCount"); v && v->kind == Kind::Number && std::isfinite(v->number))
      entry.imageCount = int32_t(std::clamp(std::trunc(v->number), -2147483648.0, 2147483647.0));
    // Without a boolean here ok keeps its -1.
    if (const auto* v = element.find("ok"); v && v->kind == Kind::Bool) entry.ok = v->boolean ? 1 : 0;
    if (const auto* v = element.find("err"); v && v->kind == Kind::String) entry.err = v->string;
    if (const auto* v = element.find("queued"); v && v->kind == Kind::Bool) entry.queued = v->boolean;
    entries.push_back(std::move(entry));
  }
  // True even when elements were skipped, so success can come with an empty list.
  return true;
}

std::string serializeChatHistory(const std::vector<ChatEntry>& entries) {
  vxjson::JsonValue root = vxjson::JsonValue::array();
  // Cuts a long list without changing the caller's: with 53 entries writing starts at index 3.
  const size_t first = entries.size() > kMaxChatEntries ? entries.size() - kMaxChatEntries : 0;
  for (size_t i = first; i < entries.size(); ++i) {
    const ChatEntry& e = entries[i];
    vxjson::JsonValue o = vxjson::JsonValue::object();
    o.appendMember("text", vxjson::JsonValue::fromString(e.text));
    o.appendMember("imageCount", vxjson::JsonValue::fromNumber(e.imageCount));
    // Another value is left out, and parsing then gives -1 again.
    if (e.ok == 1 || e.ok == 0) o.appendMember("ok", vxjson::JsonValue::fromBool(e.ok == 1));
    o.appendMember("ts", vxjson::JsonValue::fromNumber(e.ts));
    if (!e.err.empty()) o.appendMember("err", vxjson::JsonValue::fromString(e.err));
    if (e.queued) o.appendMember("queued", vxjson::JsonValue::fromBool(true));
    root.push(std::move(o));
  }
  return vxjson::serialize(root);
}

std::string formatChatTime(double ts) {
  if (!std::isfinite(ts)) return {};
  // Drops the fraction of a millisecond, then converts to seconds: 1500.7 becomes 1.5.
  const double seconds = std::trunc(ts) / 1000.0;
  const std::string date = pm::l10n::formatDate(seconds);
  const std::string time = pm::l10n::formatShortTime(seconds);
  if (date.empty() || time.empty()) return {};
  return date + ", " + time;
}

std::string chatStatusLine(const ChatEntry& entry, const std::string& timeText) {
  std::string line;
  if (entry.imageCount > 0) line += "\xF0\x9F\x93\x8E" + std::to_string(entry.imageCount) + "  ";
  line += timeText;
  line += "  ";
  // A known outcome wins over queued, which shows only while ok is neither 1 nor 0.
  if (entry.ok == 1)
    line += pm::l10n::tr(std::string("\xE2\x9C\x93 sent"));
  else if (entry.ok == 0)
    line += pm::l10n::tr(std::string("\xE2\x9C\x97 failed"));
  else if (entry.queued)
    line += pm::l10n::tr(std::string("\xE2\x8F\xB3 queued"));
  else
    line += "\xE2\x80\xA6";
  return line;
}

std::string chatHistoryText() {
  const std::vector<ChatEntry>& entries = chatHistory();
  if (entries.empty()) return toCrLf(pm::l10n::tr(std::string("No messages yet.")));
  std::string text;
  for (const ChatEntry& e : entries) {
    if (!text.empty()) text += "\n\n";
    text += e.text.empty() ? pm::l10n::tr(std::string("(no text)")) : e.text;
    text += "\n    " + chatStatusLine(e, formatChatTime(e.ts));
    // An error text on an entry not marked as failed stays hidden.
    if (e.ok == 0 && !e.err.empty()) text += "\n    " + e.err;
  }
  // Converted once at the end, so line breaks inside the entries are covered along with those
  // added here.
  return toCrLf(text);
}

std::string toCrLf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (size_t i = 0; i < text.size(); ++i) {
    // Looks back in the input, so an existing CR LF is kept and a second pass changes nothing. An
    // LF at the very start has no predecessor and gets its CR.
    if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
    out += text[i];
  }
  return out;
}

} // namespace pm::feedback
