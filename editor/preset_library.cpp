// SPDX-License-Identifier: GPL-3.0-or-later
// Preset files: naming, listing, reading, writing and deleting, with the list and develop
// caches in front of the folder, and the preset preferences.
#include "editor/preset_library.h"

#include "editor/develop_sidecar.h"
#include "foundation/atomic_write.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"
#include "xmp/sidecar_lookup.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <sys/stat.h>

namespace pm::editor {

namespace {

// Seconds from 1601-01-01 to 1970-01-01, the epoch of the stored modification times.
constexpr double kPresetEpochOffset = 11644473600.0;

// Two caches in front of the presets folder. The separate flag lets an empty list count as a valid
// answer. Develops are keyed by the path text as given, and only successful reads are stored. A
// hit does not look at the disk, so code that changes a preset file has to call presetFilesChanged
// afterwards.
struct PresetCaches {
  bool listValid = false;
  std::vector<PresetInfo> list;
  std::map<std::string, ns::Dict> develops;
};

PresetCaches& presetCaches() {
  static PresetCaches caches;
  return caches;
}

// The list is rebuilt as a whole on the next listPresets, because a new name or time can change
// its order; of the develops only this path is dropped.
void presetFilesChanged(const std::string& path) {
  PresetCaches& caches = presetCaches();
  caches.listValid = false;
  caches.develops.erase(path);
}

// A file stamped 1000 seconds after 1970 gives 11644474600. A failed stat gives 0, which sorts the
// preset last in the newest-first list.
double presetModified(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return 0;
  return std::floor(static_cast<double>(st.st_mtim.tv_sec) + kPresetEpochOffset);
}

} // namespace

namespace detail {
void forgetPresetCaches() {
  PresetCaches& caches = presetCaches();
  caches.listValid = false;
  caches.list.clear();
  caches.develops.clear();
}
} // namespace detail

std::string presetsFolder() {
  const std::string folder = pm::folders::presets();
  std::error_code ignored;
  // A failed creation is not reported here; the path is returned anyway and the caller meets the
  // failure when it lists or writes.
  std::filesystem::create_directories(folder, ignored);
  return folder;
}

// Only reading the file is done here; the contents are judged by parsePresetText. On failure *name
// is left untouched.
std::optional<ns::Dict> readPresetFile(const std::string& path, std::string* name, std::string* refusal) {
  std::string text, error;
  pm::InputFileFailure failure = pm::InputFileFailure::None;
  if (!pm::readInputFile(path, text, &error, kMaxPresetFileBytes, &failure)) {
    if (refusal)
      *refusal = failure == pm::InputFileFailure::TooLarge ? "it is larger than a preset (" + error + ")"
                                                           : "it cannot be read (" + error + ")";
    return std::nullopt;
  }
  return parsePresetText(text, name, refusal);
}

// The checks run from the outside in, encoding, then JSON, then the two members, and the first
// failure decides the refusal text. Members other than "name" and "develop" are ignored.
std::optional<ns::Dict> parsePresetText(std::string_view text, std::string* name, std::string* refusal) {
  const auto refuse = [&](std::string why) -> std::optional<ns::Dict> {
    if (refusal) *refusal = std::move(why);
    return std::nullopt;
  };
  if (!pm::text::isValidUtf8(text)) return refuse("it is not UTF-8 text");
  // JSON has no byte-order mark in its grammar, so one written by a text editor is cut off before
  // parsing.
  if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
  vxjson::JsonValue root;
  std::string error;
  if (!vxjson::parse(text, &root, &error)) return refuse("it is not JSON (" + error + ")");
  const vxjson::JsonValue* nameValue = root.find("name");
  const vxjson::JsonValue* develop = root.find("develop");
  if (root.kind != vxjson::JsonValue::Kind::Object || !nameValue ||
      nameValue->kind != vxjson::JsonValue::Kind::String || !develop ||
      develop->kind != vxjson::JsonValue::Kind::Object)
    return refuse("it has no \"name\" text and \"develop\" object");
  // Written only after all checks above have passed. An empty name is accepted here; listPresets
  // is what rejects it.
  if (name) *name = nameValue->string;
  // The develop object is turned back into text because developFromJSON, the reader shared with
  // the sidecars, takes text.
  return developFromJSON(vxjson::serialize(*develop, true));
}

std::vector<PresetInfo> listPresets() {
  PresetCaches& caches = presetCaches();
  if (caches.listValid) return caches.list;
  const std::string folder = presetsFolder();
  std::vector<std::string> names;
  // A folder that could not be listed gives an empty result but leaves the cache invalid, so the
  // next call tries again.
  if (!pm::xmp::listFileNames(folder, names)) return {};
  std::vector<PresetInfo> list;
  for (const std::string& entry : names) {
    // The extension is compared in lower case, so "Look.JSON" is listed too; thumbnails and other
    // files are skipped without a log line.
    if (pm::path::lowercaseExtension(entry) != "json") continue;
    const std::string path = pm::path::join(folder, entry);
    std::string name, refusal;
    if (!readPresetFile(path, &name, &refusal) || name.empty()) {
      if (refusal.empty()) refusal = "its name is empty";
      pm::log::write("app", "PRESET: " + entry + " not listed: " + refusal);
      continue;
    }
    list.push_back(PresetInfo{name, path, entry, presetModified(path)});
  }
  // Times are whole seconds, so ties are likely when several presets are written together; the
  // stable sort leaves those in the order the folder was listed.
  std::stable_sort(list.begin(), list.end(),
                   [](const PresetInfo& a, const PresetInfo& b) { return a.modified > b.modified; });
  caches.list = list;
  caches.listValid = true;
  return list;
}

// Turns a preset name into a file name without path separators or characters Windows forbids.
// "a/b: c." becomes "a-b- c", and a name of only dots and spaces becomes "Preset". Different names
// can give the same stem, which writePresetFile settles with a number. Bytes of non-ASCII letters
// pass unchanged.
std::string presetFileStem(const std::string& name) {
  std::string stem;
  for (char c : name) {
    switch (c) {
    case '/':
    case '\\':
    case ':':
    case '*':
    case '?':
    case '"':
    case '<':
    case '>':
    case '|':
    case '\0': // a NUL ends a file name on this system
      stem += '-';
      break;
    default:
      stem += c;
    }
  }
  // Trimming follows the replacement and works on both ends; a leading dot would make the file
  // hidden on Unix systems.
  size_t begin = 0;
  while (begin < stem.size() && (stem[begin] == ' ' || stem[begin] == '.')) ++begin;
  size_t end = stem.size();
  while (end > begin && (stem[end - 1] == ' ' || stem[end - 1] == '.')) --end;
  stem = stem.substr(begin, end - begin);
  return stem.empty() ? std::string("Preset") : stem;
}

// "Look.json" gives "Look.png" in the same folder, so preset and thumbnail share a stem and can be
// removed together.
std::string presetThumbnailPath(const std::string& presetPath) {
  const size_t dot = presetPath.rfind('.');
  if (dot == std::string::npos) return presetPath + ".png";
  return presetPath.substr(0, dot) + ".png";
}

// The name inside the file is what identifies a preset, so an existing one is searched by name
// first and a file name is made up only for a new one.
std::string writePresetFile(const std::string& name, const ns::Dict& develop) {
  const std::string folder = presetsFolder();
  const std::string lowered = pm::text::lowercase(name);
  std::string target;
  for (const PresetInfo& preset : listPresets())
    if (pm::text::lowercase(preset.name) == lowered) target = preset.path;
  if (target.empty()) {
    const std::string stem = presetFileStem(name);
    target = pm::path::join(folder, stem + ".json");
    // The stem can be taken although no listed preset has this name, for example by a file that
    // was refused. Numbers are tried from 2 on: "Look.json", "Look-2.json", "Look-3.json".
    for (int number = 2; pm::path::exists(target); ++number)
      target = pm::path::join(folder, stem + "-" + std::to_string(number) + ".json");
  }

  // Keys that belong to the photo itself are dropped, so applying the preset elsewhere does not
  // carry them along.
  ns::Dict kept;
  for (const auto& [key, value] : develop)
    if (isTransferableKey(key)) kept.set(key, value);
  vxjson::JsonValue developValue;
  vxjson::parse(developToJSON(kept), &developValue);
  vxjson::JsonValue root = vxjson::JsonValue::object();
  root.set("develop", developValue);
  // The name is stored exactly as typed, since the file stem may have lost characters.
  root.set("name", vxjson::JsonValue::makeString(name));
  // Atomic, so that a failed update keeps the old preset instead of a truncated file.
  if (!pm::atomicWriteFile(target, vxjson::serialize(root, true))) return {};

  std::error_code ignored;
  // The old thumbnail shows the previous settings. It is removed only after the new file is in
  // place, so a failed write keeps preset and thumbnail together; a missing thumbnail is no error.
  std::filesystem::remove(presetThumbnailPath(target), ignored);
  presetFilesChanged(target);
  return target;
}

bool deletePresetFile(const std::string& path) {
  // Compares the parent folder by path key, so paths in subfolders or elsewhere are refused before
  // anything is touched.
  if (pm::path::key(pm::path::parent(path)) != pm::path::key(presetsFolder())) return false;
  std::error_code error;
  // remove also returns false when the file was already gone. The thumbnail and the cache entries
  // are dropped in either case.
  const bool removed = std::filesystem::remove(path, error) && !error;
  std::error_code ignored;
  std::filesystem::remove(presetThumbnailPath(path), ignored);
  presetFilesChanged(path);
  return removed;
}

std::optional<ns::Dict> presetDevelop(const std::string& path) {
  PresetCaches& caches = presetCaches();
  if (auto found = caches.develops.find(path); found != caches.develops.end()) return found->second;
  std::optional<ns::Dict> develop = readPresetFile(path);
  // A failed read is not cached, so a file that becomes readable later is picked up on the next
  // call.
  if (develop) caches.develops[path] = *develop;
  return develop;
}

// Ignores letter case, like the lookup in writePresetFile. The list is newest first, so among
// presets of one name the newest is returned.
std::optional<PresetInfo> findPresetNamed(const std::string& name) {
  const std::string lowered = pm::text::lowercase(name);
  for (const PresetInfo& preset : listPresets())
    if (pm::text::lowercase(preset.name) == lowered) return preset;
  return std::nullopt;
}

// The path has to match the listed text exactly; no folding of case or separators is done.
std::optional<PresetInfo> findPresetAt(const std::string& path) {
  for (const PresetInfo& preset : listPresets())
    if (preset.path == path) return preset;
  return std::nullopt;
}

bool confirmReplacePreset(const std::string& name) {
  return pm::ui::confirm(pm::l10n::format("A preset named “%s” already exists.", name.c_str()),
                         pm::l10n::tr(std::string("Replace it?")), pm::l10n::tr(std::string("Replace")));
}

// A missing value or one that is not a number means 100. Numbers are limited to the range 0 to
// 100: 250 gives 100 and -5 gives 0.
double presetAmount() {
  const ns::Any value = ns::defaults::objectForKey("NanoEditorPresetAmount");
  double amount = 100;
  switch (value.kind) {
  case ns::Any::Kind::Bool:
  case ns::Any::Kind::Int:
  case ns::Any::Kind::UInt:
  case ns::Any::Kind::Double:
    amount = value.doubleValue();
    break;
  default:
    break;
  }
  // fmax drops a NaN in favour of 0.
  return std::fmin(std::fmax(amount, 0.0), 100.0);
}

// A section without an entry counts as open, so only closed ones need storing. Real numbers are
// compared directly, which makes 0.5 open.
bool isPresetSectionOpen(const std::string& sectionId) {
  const ns::Dict sections = ns::defaults::dictionaryForKey("NanoEditorPresetSectionsOpen");
  const ns::Any* entry = sections.find(sectionId);
  if (!entry) return true;
  if (entry->kind == ns::Any::Kind::Double) return entry->real != 0.0; // NaN counts as not 0
  return entry->integerValue() != 0;
}

// Elements that are not strings are skipped, so the result can be shorter than the stored array,
// and writing it back drops them.
std::vector<std::string> readStringListPref(const std::string& key) {
  std::vector<std::string> values;
  for (const ns::Any& element : ns::defaults::arrayForKey(key))
    if (element.kind == ns::Any::Kind::String) values.push_back(element.text);
  return values;
}

void writeStringListPref(const std::string& key, const std::vector<std::string>& values) {
  std::vector<ns::Any> elements;
  for (const std::string& value : values) elements.emplace_back(value);
  ns::defaults::setObjectForKey(ns::Any(std::move(elements)), key);
}

void noteRecentPreset(const std::string& fileName) {
  std::vector<std::string> recent = readStringListPref("NanoEditorRecentPresets");
  // Removing the name before inserting it prevents duplicates: using b with a, b, c stored gives
  // b, a, c.
  recent.erase(std::remove(recent.begin(), recent.end(), fileName), recent.end());
  recent.insert(recent.begin(), fileName);
  // With five names stored, a new one makes six and the oldest falls off the end.
  if (recent.size() >= 6) recent.resize(5);
  writeStringListPref("NanoEditorRecentPresets", recent);
}

// Removes every occurrence when the file is already a favourite, otherwise appends it, so
// favourites keep the order in which they were added.
void toggleFavoritePreset(const std::string& fileName) {
  std::vector<std::string> favorites = readStringListPref("NanoEditorPresetFavorites");
  if (auto found = std::find(favorites.begin(), favorites.end(), fileName); found != favorites.end())
    favorites.erase(std::remove(favorites.begin(), favorites.end(), fileName), favorites.end());
  else
    favorites.push_back(fileName);
  writeStringListPref("NanoEditorPresetFavorites", favorites);
}

} // namespace pm::editor
