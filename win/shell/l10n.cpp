// SPDX-License-Identifier: GPL-3.0-or-later
// Localisation: language choice, translation tables and lookups.
#include "win/shell/l10n.h"

#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/settings_file.h"
#include "foundation/text.h"
#include "win/shell/l10n_internal.h"
#include "win/shell/shell_utils.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <mutex>
#include <set>
#include <unordered_map>

namespace pm::l10n {
namespace {

using Table = std::unordered_map<std::string, std::string>;

// Translation files are read in pieces of this size.
constexpr size_t kReadChunk = 16384;

struct State {
  std::mutex lock; // language, table cache, change of the current table, wide cache
  std::string language = "en";
  std::map<std::string, Table*> tables; // never freed: lookups hold pointers into them
  std::atomic<const Table*> current{nullptr};
  std::vector<std::function<void()>> listeners;
  std::map<std::string, std::map<std::u16string, std::u16string>> wide;
  std::string folder;
  std::mutex onceLock;
  std::set<std::string> logged;
};

State& state() {
  static State* s = new State; // lives for the whole process
  return *s;
}

bool equalsIgnoringCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

std::string catalogFolder() {
  State& s = state();
  return s.folder.empty() ? pm::app::executableFolder() + "l10n/" : s.folder;
}

Table* loadTable(const std::string& code) {
  Table* table = new Table;
  const std::string path = catalogFolder() + code + ".json";
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    pm::log::write("app", "l10n: no catalog for " + code + " (" + path + "): the interface stays in English");
    return table;
  }
  std::string bytes;
  char buffer[kReadChunk];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) bytes.append(buffer, got);
  std::fclose(file);

  std::string error;
  vxjson::JsonValue root;
  const bool parsed = vxjson::parse(bytes, &root, &error);
  if (!parsed || root.kind != vxjson::JsonValue::Kind::Object) {
    if (parsed) error.clear();
    pm::log::write("app",
                   "l10n: " + path + " is not valid JSON (" + error + "): the interface stays in English");
    return table;
  }
  const vxjson::JsonValue* strings = root.find("strings");
  if (!strings || strings->kind != vxjson::JsonValue::Kind::Object) return table;
  for (const auto& [key, value] : strings->members) {
    if (value.kind == vxjson::JsonValue::Kind::String) {
      (*table)[key] = value.string;
    } else if (value.kind == vxjson::JsonValue::Kind::Object) {
      for (const auto& [form, text] : value.members)
        if (text.kind == vxjson::JsonValue::Kind::String) (*table)[key + "#" + form] = text.string;
    }
  }
  pm::log::write("app", "l10n: " + code + ", " + std::to_string(table->size()) + " strings");
  return table;
}

} // namespace

namespace detail {

const std::string* lookup(std::string_view key) {
  const Table* table = state().current.load();
  if (!table || key.empty()) return nullptr;
  auto it = table->find(std::string(key));
  if (it == table->end() || it->second.empty()) return nullptr;
  return &it->second;
}

const std::string* pluralLookup(const char* pluralFormat, int category) {
  if (!state().current.load() || !pluralFormat) return nullptr;
  static const char* const kForms[] = {"#one", "#few", "#many", "#other"};
  const std::string base = pluralFormat;
  if (const std::string* hit = lookup(base + kForms[category & 3])) return hit;
  if (category != 3)
    if (const std::string* hit = lookup(base + "#other")) return hit;
  return lookup(base);
}

void logOnce(const std::string& key, const std::string& line) {
  State& s = state();
  {
    std::lock_guard<std::mutex> hold(s.onceLock);
    if (!s.logged.insert(key).second) return;
  }
  pm::log::write("app", line);
}

} // namespace detail

const std::vector<Language>& languages() {
  static const std::vector<Language> table = {{"en", "en-US"},    {"de", "de-DE"},      {"es", "es-ES"},
                                              {"fr", "fr-FR"},    {"it", "it-IT"},      {"nl", "nl-NL"},
                                              {"pt-BR", "pt-BR"}, {"ru", "ru-RU"},      {"ja", "ja-JP"},
                                              {"ko", "ko-KR"},    {"zh-Hans", "zh-CN"}, {"zh-Hant", "zh-TW"}};
  return table;
}

std::string matchLanguage(std::string_view tag) {
  if (tag.empty()) return {};
  for (const Language& l : languages())
    if (equalsIgnoringCase(tag, l.code)) return l.code;
  const size_t dash = tag.find('-');
  const std::string_view primary = tag.substr(0, dash);
  if (equalsIgnoringCase(primary, "zh")) {
    if (dash == std::string_view::npos) return {};
    std::string_view next = tag.substr(dash + 1);
    next = next.substr(0, next.find('-'));
    for (const char* s : {"Hans", "CN", "SG"})
      if (equalsIgnoringCase(next, s)) return "zh-Hans";
    for (const char* s : {"Hant", "TW", "HK", "MO"})
      if (equalsIgnoringCase(next, s)) return "zh-Hant";
    return {};
  }
  if (equalsIgnoringCase(primary, "pt")) return "pt-BR";
  if (dash != std::string_view::npos)
    for (const Language& l : languages())
      if (equalsIgnoringCase(primary, l.code)) return l.code;
  return {};
}


std::string systemLanguage() {
  if (const char* list = std::getenv("LANGUAGE")) {
    std::string_view rest = list;
    while (!rest.empty()) {
      const size_t colon = rest.find(':');
      const std::string code = matchLanguage(tagFromPosixLocale(rest.substr(0, colon)));
      if (!code.empty()) return code;
      rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
    }
  }
  // The locale in force for messages is the first of these that is set and not empty.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return matchLanguage(tagFromPosixLocale(value));
  }
  return {};
}

std::string initLanguage() {
  std::string preference;
  vxjson::JsonValue value;
  if (pm::SettingsFile::get("pm_ui_language", &value) && value.kind == vxjson::JsonValue::Kind::String)
    preference = value.string;
  std::string code = matchLanguage(preference);
  if (code.empty()) code = systemLanguage();
  if (code.empty()) code = "en";
  setLanguage(code);
  return language();
}

void setLanguage(std::string_view requested) {
  std::string code = matchLanguage(requested);
  if (code.empty()) code = "en";
  State& s = state();
  {
    std::lock_guard<std::mutex> hold(s.lock);
    if (code == s.language) return;
    s.language = code;
    if (code == "en") {
      s.current.store(nullptr);
    } else {
      auto it = s.tables.find(code);
      if (it == s.tables.end()) it = s.tables.emplace(code, loadTable(code)).first;
      s.current.store(it->second);
    }
  }
  const std::vector<std::function<void()>> listeners = s.listeners;
  for (const auto& listener : listeners) listener();
}

std::string language() {
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  return s.language;
}

std::string localeName() {
  const std::string code = language();
  for (const Language& l : languages())
    if (code == l.code) return l.locale;
  return "en-US";
}

void onLanguageChanged(std::function<void()> callback) {
  if (callback) state().listeners.push_back(std::move(callback));
}

void setCatalogFolder(std::string folder) {
  if (!folder.empty() && folder.back() != '/') folder += '/';
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  s.folder = std::move(folder);
}

const char* tr(const char* english) {
  if (!english) return english;
  const std::string* hit = detail::lookup(english);
  return hit ? hit->c_str() : english;
}

const std::string& tr(const std::string& english) {
  const std::string* hit = detail::lookup(english);
  return hit ? *hit : english;
}

const char16_t* trWide(const char16_t* english) {
  if (!english || !*english || !state().current.load()) return english;
  const std::u16string key = english;
  const std::string* hit = detail::lookup(pm::text::wideToUtf8(key));
  if (!hit) return english;
  State& s = state();
  std::lock_guard<std::mutex> hold(s.lock);
  auto& cache = s.wide[s.language];
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, pm::text::utf8ToWide(*hit)).first;
  return it->second.c_str();
}

int pluralCategory(std::string_view code, int64_t count) {
  const uint64_t n = count < 0 ? 0 - static_cast<uint64_t>(count) : static_cast<uint64_t>(count);
  if (code == "ja" || code == "ko" || code == "zh-Hans" || code == "zh-Hant") return 3;
  if (code == "ru") {
    const uint64_t m10 = n % 10, m100 = n % 100;
    if (m10 == 1 && m100 != 11) return 0;
    if (m10 >= 2 && m10 <= 4 && !(m100 >= 12 && m100 <= 14)) return 1;
    return 2;
  }
  if (code == "fr" || code == "pt-BR") return n <= 1 ? 0 : 3;
  return n == 1 ? 0 : 3;
}

} // namespace pm::l10n
