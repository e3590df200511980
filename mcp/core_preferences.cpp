// SPDX-License-Identifier: GPL-3.0-or-later
// The core tools settings_get and settings_set: the preferences an assistant may change, each
// checked against the choices the Settings window offers and stored the way its control does.
#include "foundation/compat/ns_strings.h"
#include "mcp/core_tools_internal.h"

#include "browser/controllers/grid_coordinator.h"
#include "browser/services/browser_services.h"
#include "browser/viewer/open_with.h"
#include "decode/raw_engine.h"
#include "foundation/settings_file.h"
#include "mcp/log_tail.h"
#include "mcp/registry.h"
#include "model/folder_manager.h"
#include "search/search_service.h"
#include "win/shell/preferences.h"
#include "win/shell/services.h"

#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace pm::mcp {

namespace {

enum class PreferenceKind : int32_t {
  boolean = 0,
  integerChoices = 1,
  range = 2,
  numberChoices = 3,
  stringChoices = 4,
  application = 5
};

struct PreferenceRow {
  std::string key;
  PreferenceKind kind;
  std::vector<double> numbers;
  std::vector<std::string> strings;
  std::string where;
  std::string notOnWindows;
};

constexpr const char* kApplicationWhere =
    " (system | plovermark | a desktop-file id, or the (absolute) path of an executable)";
constexpr const char* kApplicationHint =
    "system, or a desktop-file id, or the (absolute) path of an executable";

const std::vector<PreferenceRow>& mcpPreferences() {
  using K = PreferenceKind;
  static const std::vector<PreferenceRow> rows = [] {
    const std::string sync = "the iCloud library sync is not in Plovermark for Linux";
    const std::string rotate = "auto-rotate has no model on Linux yet";
    std::vector<PreferenceRow> r = {
        {"KQLibrarySyncEnabled",
         K::boolean,
         {},
         {},
         "Settings \u25b8 iCloud \u25b8 Sync library with iCloud",
         sync},
        {"KQLibrarySyncPaused", K::boolean, {}, {}, "Settings \u25b8 iCloud \u25b8 Pause uploads", sync},
        {"KQSearchIndexingEnabled",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Search \u25b8 Index photos in the background",
         ""},
        {"KQSearchVisionEnabled",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Search \u25b8 Analyze photo content (OCR, faces)",
         ""},
        {"KQSearchPeopleEnabled",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Search \u25b8 Recognize people",
         "people are not recognised by name in Plovermark for Linux (only \u00abwith people\u00bb)"},
        {"KQSearchModelInterpretation",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Search \u25b8 Interpret searches with Apple Intelligence",
         "Apple Intelligence is not on Linux: searches are read by the grammar only"},
        {"KQCacheMinBytes",
         K::integerChoices,
         {0, 51200, 102400, 204800, 512000, 1048576},
         {},
         "Settings \u25b8 Cache \u25b8 Don't cache files smaller than (bytes; 0 = off)",
         ""},
        {"ViewerContinueToNextFolder",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Display \u25b8 At the end of a folder, continue to the next folder",
         ""},
        {"RawPreviewColorDepth",
         K::stringChoices,
         {},
         {"auto", "8bit"},
         "Settings \u25b8 Editor \u25b8 Preview colour depth",
         ""},
        {"RawPreviewEDR",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Editor \u25b8 HDR highlights (EDR)",
         "HDR / EDR preview is not in Plovermark for Linux yet"},
        {"RawDecoderEngine",
         K::stringChoices,
         {},
         {"fennic", "classic"},
         "Settings \u25b8 Editor \u25b8 RAW engine",
         ""},
        {"AutoRotateOnThumbnails",
         K::boolean,
         {},
         {},
         "Settings \u25b8 Editor \u25b8 Auto-rotate scans with AI",
         rotate},
        {"AutoRotateConfidenceThreshold",
         K::numberChoices,
         {0.8, 0.85, 0.9, 0.95, 0.98},
         {},
         "Settings \u25b8 Editor \u25b8 Auto-rotate confidence",
         rotate},
        {"RawCMYKBlackStart",
         K::range,
         {0, 0.95},
         {},
         "Settings \u25b8 CMYK separation \u25b8 Black start",
         ""},
        {"RawCMYKBlackGamma",
         K::range,
         {0.2, 3},
         {},
         "Settings \u25b8 CMYK separation \u25b8 Black gamma",
         ""},
        {"RawCMYKBlackMax", K::range, {0, 1}, {}, "Settings \u25b8 CMYK separation \u25b8 Black max", ""},
        {"RawCMYKInkCyan", K::range, {0, 2}, {}, "Settings \u25b8 CMYK separation \u25b8 Cyan ink", ""},
        {"RawCMYKInkMagenta", K::range, {0, 2}, {}, "Settings \u25b8 CMYK separation \u25b8 Magenta ink", ""},
        {"RawCMYKInkYellow", K::range, {0, 2}, {}, "Settings \u25b8 CMYK separation \u25b8 Yellow ink", ""},
        {"RawCMYKInkBlack", K::range, {0, 2}, {}, "Settings \u25b8 CMYK separation \u25b8 Black ink", ""},
        {"ShowWelcomeAtLaunch",
         K::boolean,
         {},
         {},
         "Welcome \u25b8 Show this window when Plovermark starts",
         ""},
        {"thumbnailSize", K::range, {50, 1024}, {}, "The grid's thumbnail size (the toolbar's slider)", ""},
        {"KQShowSubfolders", K::boolean, {}, {}, "View \u25b8 Show Photos in Subfolders", ""},
    };
    const char* kinds[][2] = {{"images", "Images"}, {"raw", "RAW"},           {"vector", "Vector"},
                              {"pdf", "PDF"},       {"indesign", "InDesign"}, {"layered", "Layered"}};
    for (auto& k : kinds)
      r.push_back({std::string("KQOpenWith.") + k[0],
                   K::application,
                   {},
                   {},
                   std::string("Settings \u25b8 Open With \u25b8 ") + k[1] + kApplicationWhere,
                   ""});
    return r;
  }();
  return rows;
}

const PreferenceRow* findPreferenceRow(const std::string& key) {
  for (const PreferenceRow& row : mcpPreferences())
    if (row.key == key) return &row;
  return nullptr;
}

vxjson::JsonValue storedPreference(const std::string& key) {
  vxjson::JsonValue v;
  if (!pm::SettingsFile::get(key, &v)) return vxjson::JsonValue::null();
  return v;
}

std::string shortest(double x) {
  return vxjson::JsonValue::fromNumber(x).dumpSorted();
}

std::string preferenceChoicesText(const PreferenceRow& row) {
  std::string out;
  auto join = [&](const std::vector<std::string>& parts) {
    for (size_t i = 0; i < parts.size(); ++i) out += (i ? ", " : "") + parts[i];
  };
  std::vector<std::string> parts;
  switch (row.kind) {
  case PreferenceKind::boolean:
    return "true or false";
  case PreferenceKind::integerChoices:
    for (double n : row.numbers) parts.push_back(std::to_string(int64_t(n)));
    out = "one of ";
    join(parts);
    return out;
  case PreferenceKind::range:
    return "a number in " + shortest(row.numbers[0]) + "\u2026" + shortest(row.numbers[1]);
  case PreferenceKind::numberChoices:
    for (double n : row.numbers) {
      char buffer[32];
      std::snprintf(buffer, sizeof buffer, "%.2f", n);
      parts.push_back(buffer);
    }
    out = "one of ";
    join(parts);
    return out;
  case PreferenceKind::stringChoices:
    out = "one of ";
    join(row.strings);
    return out;
  case PreferenceKind::application:
    return "system, plovermark, or a desktop-file id, or the (absolute) path of an executable";
  }
  return {};
}

std::string preferenceValueText(const vxjson::JsonValue& v) {
  if (v.kind == vxjson::JsonValue::Kind::Null) return "unset";
  if (v.kind == vxjson::JsonValue::Kind::String) return v.string;
  return v.dumpSorted();
}

std::string catalogueDefault(const std::string& key) {
  const pm::prefs::Entry* e = pm::prefs::find(key);
  return e && e->defaultText ? std::string(e->defaultText) : std::string();
}

std::string trimBlanks(std::string_view text) {
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string_view::npos) return {};
  return std::string(text.substr(b, text.find_last_not_of(" \t") - b + 1));
}

// A number as JSON, or a text that reads whole as one (leading blanks allowed, nothing after).
bool numberOf(const vxjson::JsonValue& v, double* out) {
  if (v.kind == vxjson::JsonValue::Kind::Number) {
    *out = v.number;
    return std::isfinite(v.number);
  }
  if (v.kind != vxjson::JsonValue::Kind::String) return false;
  const std::string& s = v.string;
  if (s.empty() || s.back() == ' ' || s.back() == '\t') return false;
  const size_t b = s.find_first_not_of(" \t");
  if (b == std::string::npos) return false;
  char* end = nullptr;
  const std::string body = s.substr(b);
  const double x = std::strtod(body.c_str(), &end);
  if (end == body.c_str() || *end || !std::isfinite(x)) return false;
  *out = x;
  return true;
}

// Stores an Open With value; empty when stored, else the refusal.
std::string storeApplication(const PreferenceRow& row, const vxjson::JsonValue& value,
                             const std::string& refusal) {
  namespace ow = pm::browser::openwith;
  if (value.kind != vxjson::JsonValue::Kind::String) return refusal;
  const std::string text = trimBlanks(value.string);
  if (text.empty()) return refusal;
  int kind = -1;
  for (int k : ow::allKinds())
    if ("KQOpenWith." + ow::kindKey(k) == row.key) kind = k;
  if (kind < 0) return refusal;
  if (text == "system") {
    ow::setApplication(kind, 2, "");
    return {};
  }
  if (text == "plovermark") {
    if (!ow::programCanOpen(kind))
      return "settings_set refused (nothing written): " + row.key +
             ": Plovermark's editor opens only images and RAW files (" + kApplicationHint + ")";
    ow::setApplication(kind, 0, "");
    return {};
  }
  std::string application = text;
  if (text.find('/') != std::string::npos || text[0] == '~' || text.rfind("file:", 0) == 0) {
    const std::optional<std::string> path = resolvePath(text);
    application = path.value_or("");
  }
  if (application.empty() || !runnableApplication(application))
    return "settings_set refused (nothing written): " + row.key + ": no application at " + text + " (" +
           kApplicationHint + ")";
  ow::setApplication(kind, 1, application);
  return {};
}

} // namespace

bool runnableApplication(const std::string& text) {
  if (text.empty()) return false;
  const bool desktopId = text.size() > 8 && text.compare(text.size() - 8, 8, ".desktop") == 0 &&
                         text.find('/') == std::string::npos;
  if (desktopId) return pm::browser::openwith::applicationExists(text);
  if (text[0] != '/') return false;
  struct stat st {};
  if (::stat(text.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  return ::faccessat(AT_FDCWD, text.c_str(), X_OK, AT_EACCESS) == 0;
}

ToolResult settingsGet(const Args& args) {
  using vxjson::JsonValue;
  const std::string key = args.getString("key");
  if (key.empty()) {
    JsonValue list = JsonValue::array();
    for (const PreferenceRow& row : mcpPreferences()) {
      JsonValue o = JsonValue::object();
      o.set("key", JsonValue::fromString(row.key));
      o.set("value", storedPreference(row.key));
      o.set("takes", JsonValue::fromString(preferenceChoicesText(row)));
      o.set("where", JsonValue::fromString(row.where));
      if (!row.notOnWindows.empty()) o.set("notOnWindows", JsonValue::fromString(row.notOnWindows));
      const std::string def = catalogueDefault(row.key);
      if (!def.empty()) o.set("default", JsonValue::fromString(def));
      list.push(std::move(o));
    }
    ToolResult r;
    r.addText(
        "The " + std::to_string(mcpPreferences().size()) +
        " preferences settings_set knows (value null = never set: the app's default; notOnWindows = refused "
        "with that reason):");
    r.addJson(list);
    return r;
  }
  const PreferenceRow* row = findPreferenceRow(key);
  const JsonValue stored = storedPreference(key);
  if (stored.kind != JsonValue::Kind::Null || pm::SettingsFile::get(key)) {
    const std::string type = jsonTypeName(stored);
    ToolResult r;
    r.addText(key + " (" + type + ")" +
              (row ? ", settings_set may change it: " + preferenceChoicesText(*row)
                   : std::string(", read only here")) +
              ":");
    JsonValue o = JsonValue::object();
    o.set("key", JsonValue::fromString(key));
    o.set("value", stored);
    o.set("type", JsonValue::fromString(type));
    r.addJson(o);
    return r;
  }
  const std::string def = catalogueDefault(key);
  return textResult(key + ": not set" +
                    (def.empty() ? std::string(" (no value in the app's preferences)")
                                 : " (the app's default: " + def + ")") +
                    (row ? "; settings_set takes " + preferenceChoicesText(*row) : std::string()) + ".");
}

ToolResult settingsSet(const Args& args) {
  using vxjson::JsonValue;
  const std::string key = args.getString("key");
  const PreferenceRow* row = findPreferenceRow(key);
  if (!row)
    return errorResult(
        "settings_set refuses " + (key.empty() ? std::string("an empty key") : key) +
        ": only the keys settings_get lists without a key may be changed here. Use the menu or "
        "Settings for the rest.");
  if (!row->notOnWindows.empty())
    return errorResult("settings_set refused (nothing written): " + key + " \u2014 " + row->notOnWindows +
                       ".");
  const JsonValue* value = args.find("value");
  if (!value || value->kind == JsonValue::Kind::Null)
    return errorResult("settings_set needs a value (" + preferenceChoicesText(*row) + ")");
  const std::string refusal = "settings_set refused (nothing written): " + key + " takes " +
                              preferenceChoicesText(*row) + " \u2014 got " + preferenceValueText(*value);
  const JsonValue old = storedPreference(key);
  switch (row->kind) {
  case PreferenceKind::boolean: {
    bool on = false;
    if (value->kind == JsonValue::Kind::Bool)
      on = value->boolean;
    else if (value->kind == JsonValue::Kind::String && (pm::text::asciiLowercase(value->string) == "true" ||
                                                        pm::text::asciiLowercase(value->string) == "false"))
      on = pm::text::asciiLowercase(value->string) == "true";
    else
      return errorResult(refusal);
    pm::prefs::setBool(key, on);
    if (key == "KQShowSubfolders" && pm::browser::isRunning() && pm::browser::services().folderManager)
      pm::browser::services().folderManager->setShowSubfolders(on);
    if (key == "KQSearchIndexingEnabled" || key == "KQSearchVisionEnabled")
      if (pm::search::SearchIndexer* indexer = pm::search::service::indexer()) indexer->kick();
    break;
  }
  case PreferenceKind::integerChoices:
  case PreferenceKind::range:
  case PreferenceKind::numberChoices: {
    double x = 0;
    if (!numberOf(*value, &x)) return errorResult(refusal);
    if (row->kind == PreferenceKind::range) {
      if (x < row->numbers[0] || x > row->numbers[1]) return errorResult(refusal);
      pm::browser::GridCoordinator* grid = key == "thumbnailSize" && pm::browser::isRunning()
                                               ? pm::browser::GridCoordinator::shared()
                                               : nullptr;
      if (grid)
        grid->setThumbnailSize(x);
      else
        pm::prefs::setDouble(key, x);
      break;
    }
    std::optional<double> choice;
    for (double c : row->numbers)
      if (std::fabs(c - x) <= 1e-4) choice = c;
    if (!choice) return errorResult(refusal);
    if (row->kind == PreferenceKind::integerChoices)
      pm::prefs::setInteger(key, int32_t(*choice));
    else
      pm::prefs::setDouble(key, *choice);
    break;
  }
  case PreferenceKind::stringChoices: {
    if (value->kind != JsonValue::Kind::String ||
        std::find(row->strings.begin(), row->strings.end(), value->string) == row->strings.end())
      return errorResult(refusal);
    pm::prefs::setString(key, value->string);
    if (key == "RawDecoderEngine") pm::decode::applyEnginePreference(value->string, "MCP");
    break;
  }
  case PreferenceKind::application: {
    const std::string problem = storeApplication(*row, *value, refusal);
    if (!problem.empty()) return errorResult(problem);
    break;
  }
  }
  const JsonValue now = storedPreference(key);
  logMcp("settings_set " + key + ": " + preferenceValueText(old) + " \u2192 " + preferenceValueText(now));
  // The program writes its settings behind the caller's back: the answer waits for that write.
  pm::SettingsFile::instance().flush();
  if (const std::string failure = pm::SettingsFile::instance().saveFailure(); !failure.empty())
    return errorResult("settings_set: " + row->where + ": " + key + " " + preferenceValueText(old) +
                       " \u2192 " + preferenceValueText(now) +
                       " holds for this run only: settings.json could not be written (" + failure + ").");
  std::string text =
      row->where + ": " + key + " " + preferenceValueText(old) + " \u2192 " + preferenceValueText(now) + ".";
  if (!pm::SettingsFile::instance().writable())
    text += " (kept for this run only: settings.json is not being written)";
  return textResult(std::move(text));
}

} // namespace pm::mcp
