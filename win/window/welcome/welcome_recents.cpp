// SPDX-License-Identifier: GPL-3.0-or-later
#include "win/window/welcome/welcome_recents.h"

#include "browser/controllers/browser_services.h"
#include "browser/services/browser_services.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "model/folder_manager.h"

#include <sys/stat.h>

namespace pm::welcome::recents {

namespace {
// Keeps the recent-folder list in the settings file by reading it whole, changing a copy and
// writing it back. start seeds an empty list once and then registers a browser observer, which
// passes the current folder to remember at each folder scan. entries gives the window the same
// list with a fresh existence check. This flag is the only state held here.
bool started = false;

// The folder model's "a folder scan started or the volumes changed" notice.
constexpr pm::browser::Change kFolderScanStarted = 4;
} // namespace

// Accepts a bare string as well as an object with "path", so both forms load; save writes only
// objects.
std::string pathOf(const vxjson::JsonValue& element) {
  if (element.kind == vxjson::JsonValue::Kind::String) return element.string;
  if (element.kind == vxjson::JsonValue::Kind::Object)
    if (const vxjson::JsonValue* p = element.find("path"); p && p->kind == vxjson::JsonValue::Kind::String)
      return p->string;
  return {};
}

bool samePath(const std::string& a, const std::string& b) {
  return a == b;
}

bool isFolder(const std::string& path) {
  struct stat st{};
  return !path.empty() && ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::vector<std::string> load() {
  std::vector<std::string> out;
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(kRecentFoldersKey, &value) || value.kind != vxjson::JsonValue::Kind::Array)
    return out;
  for (const vxjson::JsonValue& element : value.elements) {
    std::string path = pathOf(element);
    if (!path.empty()) out.push_back(std::move(path));
  }
  return out;
}

void save(const std::vector<std::string>& paths) {
  vxjson::JsonValue array = vxjson::JsonValue::array();
  for (const std::string& path : paths) {
    vxjson::JsonValue entry = vxjson::JsonValue::object();
    entry.set("path", vxjson::JsonValue::fromString(path));
    array.push(std::move(entry));
  }
  pm::SettingsFile::set(kRecentFoldersKey, array);
}

void remember(const std::string& path) {
  if (path.empty() || !isFolder(path)) return;
  const std::vector<std::string> old = load();
  // Browsing within the folder already in front causes no write.
  if (!old.empty() && samePath(old.front(), path)) return;
  std::vector<std::string> next{path};
  for (const std::string& entry : old) {
    // The new path counts towards the limit: with 20 other entries stored, it is followed by the
    // first 19 and the oldest drops out. Remembering C in A, B, C gives C, A, B.
    if (next.size() >= kMaxEntries) break;
    if (!samePath(entry, path)) next.push_back(entry);
  }
  save(next);
}

std::vector<Entry> entries() {
  std::vector<Entry> out;
  for (std::string& path : load()) {
    const bool exists = isFolder(path);
    out.push_back({std::move(path), exists});
  }
  return out;
}

void seedFromLastDirectory() {
  if (!load().empty()) return;
  vxjson::JsonValue stored;
  if (!pm::SettingsFile::get(pm::model::kLastDirectoryKey, &stored)) return;
  // A plain string is in the folder model's stored form and needs its decoder; any other kind goes
  // through pathOf, which yields empty for what it cannot read.
  const std::string path = stored.kind == vxjson::JsonValue::Kind::String
                               ? pm::model::pathFromStoredFolder(stored.string)
                               : pathOf(stored);
  if (!path.empty() && isFolder(path)) save({path});
}

void start() {
  if (started) return;
  // The observer is not removed again, so a second pass would register it twice.
  started = true;
  seedFromLastDirectory();
  pm::browser::addObserver([](pm::browser::Change change) {
    // The services are touched only while the browser runs; a notice may come when it does not.
    if (change != kFolderScanStarted || !pm::browser::detail::isRunning()) return;
    pm::model::FolderManager* model = pm::browser::services().folderManager;
    if (model && model->currentFolder()) remember(*model->currentFolder());
  });
}

} // namespace pm::welcome::recents
