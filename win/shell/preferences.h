// SPDX-License-Identifier: GPL-3.0-or-later
// Typed preferences over the settings file, and the catalogue of every known key with its default.
//
// Every preference is one member of the settings file's root object. The getters never fail and
// never write: a value that is absent, of another JSON type or not a finite number gives way to
// the catalogue's default for the key, and a key the catalogue does not know (or knows under
// another kind) gives way to the caller's fallback. The setters write through at once and never
// consult the catalogue. Any thread may call in; keys compare byte for byte.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::prefs {

enum class Kind : int32_t { Bool = 0, Integer = 1, Double = 2, String = 3, Json = 4 };

// One catalogue row. Only key, kind and defaultText are read by the program; the rest documents.
struct Entry {
  const char* key;
  Kind kind;
  // "true"/"false", a decimal number or the text itself; empty when the key has none (always for Json).
  const char* defaultText;
  // The Settings pane that edits the key, empty when none does.
  const char* pane;
  int32_t mark;
  const char* phase;
  const char* note;
};

// Whether the user has answered the first-run question about what may leave the machine. While
// it is false nothing is sent: no automatic update check, crash report, feedback or health ping.
inline constexpr const char* kConsentAnsweredKey = "PMConsentAnswered";

// Every known key in a fixed order, built on first use and never changed.
const std::vector<Entry>& catalogue();
// The row of the key, or null.
const Entry* find(const std::string& key);

bool boolForKey(const std::string& key, bool fallback);
double doubleForKey(const std::string& key, double fallback);
// A stored number rounded half away from zero; 0 outside the 32-bit range.
int32_t integerForKey(const std::string& key, int32_t fallback);
// A String row's default wins over the fallback, also when it is empty.
std::string stringForKey(const std::string& key, const std::string& fallback);

void setBool(const std::string& key, bool value);
void setDouble(const std::string& key, double value);
// Stored as a JSON number, so doubleForKey reads it too.
void setInteger(const std::string& key, int32_t value);
void setString(const std::string& key, const std::string& value);
// The file is rewritten only when the key was stored.
void removeObjectForKey(const std::string& key);

// boolForKey of kConsentAnsweredKey.
bool consentAnswered();

} // namespace pm::prefs
