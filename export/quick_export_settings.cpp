// SPDX-License-Identifier: GPL-3.0-or-later
// Quick export's preferences, read and written.
#include "export/quick_export_settings.h"

#include "export/export_formats.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "win/shell/preferences.h"

namespace pm::exportsvc {

namespace {

constexpr const char* kFormatKey = "com.jadewick.quickExport.format";
constexpr const char* kQualityKey = "com.jadewick.quickExport.quality";
constexpr const char* kLongEdgeKey = "com.jadewick.quickExport.longEdge";
constexpr const char* kColorSpaceKey = "com.jadewick.quickExport.colorSpace";
constexpr const char* kKeepMetadataKey = "com.jadewick.quickExport.keepMetadata";
constexpr const char* kSaveIntoKey = "com.jadewick.quickExport.saveInto";
constexpr const char* kSubfolderKey = "com.jadewick.quickExport.subfolder";
constexpr const char* kFolderKey = "com.jadewick.quickExport.folder";
constexpr const char* kSuffixKey = "com.jadewick.quickExport.suffix";
constexpr const char* kOverwriteKey = "com.jadewick.quickExport.overwrite";

int32_t colorSpaceOfKey(const std::string& key) {
  return colorSpaceFromKey(key).value_or(int32_t(ColorSpace::srgb));
}

int32_t destinationOfWord(const std::string& word) {
  if (word == "subfolder") return int32_t(DestinationMode::subfolder);
  if (word == "folder") return int32_t(DestinationMode::folder);
  return int32_t(DestinationMode::originals);
}

const char* wordOfDestination(int32_t destination) {
  switch (DestinationMode(destination)) {
  case DestinationMode::subfolder:
    return "subfolder";
  case DestinationMode::folder:
    return "folder";
  default:
    return "originals";
  }
}

// The folder key holds a path text, or an object whose member "path" holds it.
std::string storedFolder() {
  vxjson::JsonValue value;
  if (!pm::SettingsFile::get(kFolderKey, &value)) return {};
  if (value.kind == vxjson::JsonValue::Kind::String) return value.string;
  const vxjson::JsonValue* path = value.find("path");
  return path && path->kind == vxjson::JsonValue::Kind::String ? path->string : std::string();
}

// The ten preferences as stored, each through its typed getter with its default as the fall-back.
QuickExportSettings storedSettings() {
  QuickExportSettings s;
  s.format = pm::prefs::stringForKey(kFormatKey, "jpg");
  s.quality = pm::prefs::doubleForKey(kQualityKey, 0.85);
  s.longEdge = pm::prefs::integerForKey(kLongEdgeKey, 2048);
  s.colorSpace = pm::prefs::stringForKey(kColorSpaceKey, "srgb");
  s.keepMetadata = pm::prefs::boolForKey(kKeepMetadataKey, true);
  s.saveInto = pm::prefs::stringForKey(kSaveIntoKey, "originals");
  s.subfolder = pm::prefs::stringForKey(kSubfolderKey, "Export");
  s.suffix = pm::prefs::stringForKey(kSuffixKey, "_export");
  s.overwrite = pm::prefs::boolForKey(kOverwriteKey, false);
  s.folder = storedFolder();
  return s;
}

} // namespace

Values readQuickExportValues() {
  return quickExportValuesOf(storedSettings());
}

QuickExportSettings loadQuickExportSettings() {
  // The two words pass through their numbers, so only valid ones come back.
  QuickExportSettings s = storedSettings();
  const Values v = quickExportValuesOf(s);
  s.colorSpace = colorSpaceKey(v.colorSpace);
  s.saveInto = wordOfDestination(v.destination);
  return s;
}

void saveQuickExportSettings(const QuickExportSettings& s) {
  pm::prefs::setString(kFormatKey, s.format);
  pm::prefs::setDouble(kQualityKey, s.quality);
  pm::prefs::setInteger(kLongEdgeKey, s.longEdge);
  pm::prefs::setString(kColorSpaceKey, s.colorSpace);
  pm::prefs::setBool(kKeepMetadataKey, s.keepMetadata);
  pm::prefs::setString(kSaveIntoKey, s.saveInto);
  pm::prefs::setString(kSubfolderKey, s.subfolder);
  pm::prefs::setString(kSuffixKey, s.suffix);
  pm::prefs::setBool(kOverwriteKey, s.overwrite);
  if (s.folder.empty())
    pm::prefs::removeObjectForKey(kFolderKey);
  else
    pm::prefs::setString(kFolderKey, s.folder);
}

Values quickExportValuesOf(const QuickExportSettings& s) {
  Values v;
  v.format = s.format;
  v.quality = s.quality;
  v.longEdge = s.longEdge;
  v.colorSpace = colorSpaceOfKey(s.colorSpace);
  v.keepMetadata = s.keepMetadata;
  v.destination = destinationOfWord(s.saveInto);
  v.subfolder = s.subfolder;
  v.suffix = s.suffix;
  v.overwrite = s.overwrite;
  v.folder = s.folder;
  return v;
}

} // namespace pm::exportsvc
