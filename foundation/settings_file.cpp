// SPDX-License-Identifier: GPL-3.0-or-later
// The user's preferences: one JSON object in memory, mirrored to settings.json.
#include "foundation/settings_file.h"

#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/log.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <unistd.h>
#include <vector>

namespace pm {

namespace {

// The file is read in pieces of this size until a read returns nothing.
constexpr size_t kReadChunk = 65536;
// Appended to the file's name (with a unique suffix) for the temporary twin of a save.
constexpr std::string_view kTempSuffix = ".plovermark-tmp";

enum class ReadOutcome { Read, Absent, Failed };

ReadOutcome readWholeFile(const std::string& path, std::string& text, int& err) {
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return err == ENOENT ? ReadOutcome::Absent : ReadOutcome::Failed;
  }
  std::vector<char> buf(kReadChunk);
  for (;;) {
    ssize_t n = read(fd, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      err = errno;
      close(fd);
      return ReadOutcome::Failed;
    }
    if (n == 0) break;
    text.append(buf.data(), size_t(n));
  }
  close(fd);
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

bool SettingsStore::get(std::string_view key, vxjson::JsonValue* out) {
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  const vxjson::JsonValue* found = root_.find(key);
  if (found && out) *out = *found;
  return found != nullptr;
}

void SettingsStore::set(std::string_view key, const vxjson::JsonValue& value) {
  std::lock_guard<std::mutex> guard(lock_);
  loadLocked();
  root_.set(key, value);
  saveLocked();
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
  int err = 0;
  switch (readWholeFile(path, text, err)) {
  case ReadOutcome::Absent:
    return; // the first change creates the file
  case ReadOutcome::Failed:
    // A file that exists but cannot be read must not be replaced by a store that never saw
    // its contents.
    writable_ = false;
    logUnreadable(strerrordesc_np(err) ? strerrordesc_np(err) : "read error");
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
  const std::string path = pathOf_ ? pathOf_() : std::string();
  if (path.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(path).parent_path(), ec); // errors show below

  AtomicWriteOptions options;
  options.tempSuffix = kTempSuffix;
  const AtomicWriteResult r = atomicWriteFile(path, vxjson::serialize(root_, true), options);
  // A temporary that cannot be created leaves the file as it was and is not worth a line;
  // every later failure is. Either way the change stays in memory and the next save retries.
  if (!r.ok && r.failure != AtomicWriteFailure::CreateTemp)
    pm::log::write("settings", "settings.json non scritto");
}

SettingsStore& SettingsFile::instance() {
  static SettingsStore* store = new SettingsStore(&SettingsFile::path); // usable during exit
  return *store;
}

std::string SettingsFile::path() {
  return pm::folders::settingsFilePath();
}

} // namespace pm
