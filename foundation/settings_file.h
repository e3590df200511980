// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences: one JSON object in memory, mirrored to settings.json.
//
// The file is $XDG_CONFIG_HOME/plovermark/settings.json, written compact with sorted keys,
// whole after every change and always atomically; with write-behind on, the rewrite runs on the
// store's own serial queue so that the caller never waits for the disk (later changes made while
// a rewrite is queued join it), and flush() waits for it. A file that cannot be read as a JSON object
// makes the store read-only for the process (changes stay in memory, the file is never
// touched). Any thread may call in; each operation holds the store's lock throughout.
#pragma once

#include "foundation/dispatch.h"
#include "foundation/json.h"

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace pm {

// A settings store over one file. The program uses the one of SettingsFile::instance(); tests
// make their own over a path of their choosing.
class SettingsStore {
public:
  // pathOf gives the file's path, asked anew for loading and for each save; an empty path
  // keeps the store in memory only.
  explicit SettingsStore(std::function<std::string()> pathOf);
  // Waits for a queued rewrite.
  ~SettingsStore();
  SettingsStore(const SettingsStore&) = delete;
  SettingsStore& operator=(const SettingsStore&) = delete;

  // True when the key is present; the value is copied into out when out is given.
  bool get(std::string_view key, vxjson::JsonValue* out = nullptr);
  // Stores a copy under the key (a present key keeps its place) and rewrites the file. A key
  // that is not valid UTF-8 would make a file no JSON reader takes: it is refused (logged),
  // nothing changes, and the result is false. Values are kept byte for byte (a folder's name
  // may be any bytes).
  bool set(std::string_view key, const vxjson::JsonValue& value);
  // Removes the key; the file is rewritten only when a member was removed.
  void remove(std::string_view key);

  // False once the file turned out unreadable, or when there is no path (loads first).
  bool writable();
  // Why the file does not hold the changes made so far: the failure of the last save that ran,
  // as a short English text ("cannot write settings.json: No space left on device"), or "" when
  // it was written or no save has failed. A failed save leaves the file as it was and keeps the
  // change in memory; the next change saves again. With write-behind on, call flush() first to
  // know about every change made so far.
  std::string saveFailure();

  // Rewrites behind the caller's back from now on (off: each change writes before returning).
  // Turning it off flushes.
  void setWriteBehind(bool on);
  // Returns once every change made so far is in the file (or its write has failed).
  void flush();

private:
  void loadLocked();
  void saveLocked();
  // "" or the failure's text.
  static std::string writeText(const std::string& path, const std::string& text);
  void writeQueued();

  std::mutex lock_;
  bool loaded_ = false;
  bool writable_ = true;
  std::string saveFailure_;
  vxjson::JsonValue root_;
  std::function<std::string()> pathOf_;
  bool writeBehind_ = false;
  bool writeQueued_ = false;
  vxdispatch::dispatch_queue_t queue_; // the write-behind queue, made when first turned on
};

class SettingsFile {
public:
  // The process-wide store over path(), created on first call and never destroyed.
  static SettingsStore& instance();

  static bool get(std::string_view key, vxjson::JsonValue* out = nullptr) { return instance().get(key, out); }
  static bool set(std::string_view key, const vxjson::JsonValue& value) { return instance().set(key, value); }
  static void remove(std::string_view key) { instance().remove(key); }

  // The settings file's path; empty when the per-user configuration folder is unavailable.
  static std::string path();
  // The same path (paths are UTF-8 throughout).
  static std::string pathUtf8() { return path(); }
};

} // namespace pm
