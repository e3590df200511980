// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences: one JSON object in memory, mirrored to settings.json.
#include "foundation/settings_file.h"

#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/log.h"
#include "foundation/text.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace pm {

namespace {

// Appended to the file's name (with a unique suffix) for the temporary twin of a save.
constexpr std::string_view kTempSuffix = ".plovermark-tmp";

enum class ReadOutcome { Read, Absent, Failed };

// reason receives the text of a failure: the system's, or "not a regular file" for a folder,
// FIFO, socket or device (which is refused at once, never waited on).
ReadOutcome readWholeFile(const std::string& path, std::string& text, std::string& reason) {
  InputFile file = InputFile::open(path);
  if (file.failure() == InputFileFailure::NotRegular) {
    reason = "not a regular file";
    return ReadOutcome::Failed;
  }
  if (!file.valid()) {
    const int err = file.openErrno();
    if (err == ENOENT) return ReadOutcome::Absent;
    reason = strerrordesc_np(err) ? strerrordesc_np(err) : "read error";
    return ReadOutcome::Failed;
  }
  if (!file.readAll(text, &reason)) return ReadOutcome::Failed;
  return ReadOutcome::Read;
}

void logUnreadable(std::string_view reason) {
  std::string line = "settings.json non leggibile (";
  line += reason;
  line += "): le impostazioni restano in memoria e il file non si tocca";
  pm::log::write("settings", line);
}

} // namespace

SettingsStore::SettingsStore(std::function<std::string()> pathOf) : pathOf_(std::move(pathOf)) {}

SettingsStore::~SettingsStore() {
  flush();
}

bool SettingsStore::get(std::string_view key, vxjson::JsonValue* out) {
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  const vxjson::JsonValue* found = root_.find(key);
  if (found && out) *out = *found;
  return found != nullptr;
}

bool SettingsStore::set(std::string_view key, const vxjson::JsonValue& value) {
  if (!pm::text::isValidUtf8(key)) {
    pm::log::write("settings", "a key that is not valid UTF-8 is refused: settings.json is left as it is");
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  root_.set(key, value);
  saveLocked();
  return true;
}

void SettingsStore::remove(std::string_view key) {
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  auto& members = root_.members;
  const size_t before = members.size();
  std::erase_if(members, [&](const vxjson::JsonMember& m) { return std::string_view(m.key) == key; });
  if (members.size() != before) saveLocked();
}

bool SettingsStore::writable() {
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  return writable_;
}

std::string SettingsStore::saveFailure() {
  std::lock_guard<std::mutex> guard(lock_);
  return saveFailure_;
}

void SettingsStore::loadLocked() {
  if (loaded_) return;
  loaded_ = true;
  root_ = vxjson::JsonValue::object();
  const std::string path = pathOf_ ? pathOf_() : std::string();
  if (path.empty()) {
    writable_ = false; // no folder: the store lives in memory only, silently
    return;
  }
  std::string text;
  std::string reason;
  switch (readWholeFile(path, text, reason)) {
  case ReadOutcome::Absent:
    return; // the first change creates the file
  case ReadOutcome::Failed:
    // A file that exists but cannot be read must not be replaced by a store that never saw
    // its contents.
    writable_ = false;
    logUnreadable(reason);
    return;
  case ReadOutcome::Read:
    break;
  }
  vxjson::JsonValue parsed;
  std::string error;
  if (vxjson::parse(text, &parsed, &error) && parsed.kind == vxjson::JsonValue::Kind::Object) {
    root_ = std::move(parsed);
    return;
  }
  writable_ = false;
  logUnreadable(error);
}

void SettingsStore::saveLocked() {
  if (!writable_) return;
  if (writeBehind_) {
    if (writeQueued_) return; // the queued rewrite serializes the store when it runs
    writeQueued_ = true;
    vxdispatch::dispatch_async(queue_, [this] { writeQueued(); });
    return;
  }
  const std::string path = pathOf_ ? pathOf_() : std::string();
  if (path.empty()) return;
  saveFailure_ = writeText(path, vxjson::serialize(root_, true));
}

void SettingsStore::writeQueued() {
  std::string path, text;
  {
    std::lock_guard<std::mutex> guard(lock_);
    writeQueued_ = false;
    path = pathOf_ ? pathOf_() : std::string();
    if (path.empty()) return;
    text = vxjson::serialize(root_, true);
  }
  // Outside the lock: the store's readers and writers never wait for the disk. The queue is
  // serial, so a later snapshot is always written (and its outcome kept) after an earlier one.
  std::string failure = writeText(path, text);
  std::lock_guard<std::mutex> guard(lock_);
  saveFailure_ = std::move(failure);
}

void SettingsStore::setWriteBehind(bool on) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (on && !queue_) queue_ = vxdispatch::dispatch_queue_create("plovermark.settings.write");
    writeBehind_ = on;
  }
  if (!on) flush();
}

void SettingsStore::flush() {
  vxdispatch::dispatch_queue_t queue;
  {
    std::lock_guard<std::mutex> guard(lock_);
    queue = queue_;
  }
  if (queue) vxdispatch::dispatch_sync(queue, [] {});
}

std::string SettingsStore::writeText(const std::string& path, const std::string& text) {
  const std::filesystem::path folder = std::filesystem::path(path).parent_path();
  std::error_code ec;
  if (!std::filesystem::create_directories(folder, ec) && ec && !std::filesystem::is_directory(folder))
    return "cannot create the folder " + folder.string() + ": " + ec.message();

  AtomicWriteOptions options;
  options.tempSuffix = kTempSuffix;
  const AtomicWriteResult r = atomicWriteFile(path, text, options);
  // A temporary that cannot be created leaves the file as it was and is not worth a line;
  // every later failure is. Either way the change stays in memory and the next save retries.
  if (!r.ok && r.failure != AtomicWriteFailure::CreateTemp)
    pm::log::write("settings", "settings.json non scritto");
  return r.ok ? std::string() : r.error;
}

SettingsStore& SettingsFile::instance() {
  static SettingsStore* store = new SettingsStore(&SettingsFile::path); // usable during exit
  return *store;
}

std::string SettingsFile::path() {
  return pm::folders::settingsFilePath();
}

} // namespace pm
