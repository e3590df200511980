// SPDX-License-Identifier: GPL-3.0-or-later
// The preferences catalogue and the typed getters and setters over the settings file.
#include "win/shell/preferences.h"

#include "foundation/json.h"
#include "foundation/settings_file.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

namespace pm::prefs {
namespace {

using vxjson::JsonValue;

// Answers typed preference reads from three sources in turn: the settings file, the default in a
// built-in table, and the caller's fallback. Each getter fetches the raw JSON value through
// stored, takes it only if its type suits, and otherwise looks up the row with find and reads the
// default text. The setters write to the settings file without looking at the table, so a value of
// an unsuitable type can sit in the file while the getter goes on giving the default. The table is
// the only state kept here.
constexpr const char* kNone = "";
// Fills the phase column of rows that belong to no phase; none of the getters read it.
constexpr const char* kNoPhase = "\u2014";

// Columns follow the member order of Entry. Keys must be unique, because find returns the first
// match and a later duplicate would never be seen. The kind decides which getter honours the
// default, and changing a default changes the answer for everyone who has no stored value.
std::vector<Entry> buildCatalogue() {
  const Kind B = Kind::Bool, I = Kind::Integer, D = Kind::Double, S = Kind::String, J = Kind::Json;
  return {
      {"SettingsWindowSelectedPane", S, "iCloud", kNone, 0, "P1b",
       "A pane that the Settings window does not have, this default included, selects its first pane."},
      {"ShowWelcomeAtLaunch", B, "true", kNone, 0, "P1b", ""},
      {"PMWelcomeRecentFolders", J, kNone, kNone, 0, "P1b", "An array of {path} objects."},
      {"NanoUILeftColumnWidth", D, "0", kNone, 0, "P1", "0 stands for unset, which lays out 300."},
      {"inspectorWidth", D, "0", kNone, 0, "P1", "0 stands for unset, which lays out 300."},
      {"thumbnailSize", D, "280", kNone, 1, "P3", "50 to 1024 in steps of 10."},
      {"selectedLogTab", I, "0", kNone, 1, "P3", ""},
      {"sidebar.splitPosition", D, "0.6", kNone, 0, "P1", ""},
      {"sidebar.deviceFavorites.collapsed", S, kNone, kNone, 1, kNoPhase,
       "Reserved name; nothing is stored."},
      {"VorskSidebarCollapsedRows", J, kNone, kNone, 1, kNoPhase, "Its sidebar node is not built."},
      {"filterPanel.isCatalogExpanded", B, "true", kNone, 0, "P3", ""},
      {"filterPanel.isCatalogSectionOpen", B, "true", kNone, 0, "P3", ""},
      {"filterPanel.isFilterSectionOpen", B, "true", kNone, 0, "P3", ""},
      {"filterPanel.isPeopleExpanded", B, "true", kNone, 1, "P5", ""},
      {"filterPanel.peopleHeight", D, "400", kNone, 1, "P5", "66 to 1200."},
      {"spaceMapOverview", B, "true", kNone, 1, "P3", ""},
      {"spaceMapPhotosOnly", B, "true", kNone, 1, "P3", ""},
      {"ViewerVideoAudioOn", B, "false", kNone, 1, "P3", ""},
      {"JWPasteSpecialFamilies", J, kNone, kNone, 1, "P4", "Unset pastes every family."},
      {"com.jadewick.preset.skipBulkConfirm", B, "false", kNone, 1, "P4", ""},
      {"com.jadewick.pasteDevelop.skipBulkConfirm", B, "false", kNone, 1, "P4", ""},
      {"JWPaletteVisible.Tools", B, "true", kNone, 1, "P4", ""},
      {"QuillEditorDownloadURL", S, kNone, kNone, 1, "P3", "Unset uses the built-in download page."},
      {"KQShowSubfolders", B, "false", kNone, 1, "P2", "The toolbar's Show Subfolders switch."},
      {"com.jadewick.lastDirectory", J, kNone, "Folders", 1, "P2", "A {path} object."},
      {"com.jadewick.mappedFolders", J, kNone, "Folders", 1, "P2", ""},
      {"KQOpenWith.images", S, kNone, "Open With", 1, "P6", "Unset uses the built-in choice."},
      {"KQOpenWith.raw", S, kNone, "Open With", 1, "P6", ""},
      {"KQOpenWith.vector", S, kNone, "Open With", 1, "P6", ""},
      {"KQOpenWith.pdf", S, kNone, "Open With", 1, "P6", ""},
      {"KQOpenWith.indesign", S, kNone, "Open With", 1, "P6", ""},
      {"KQOpenWith.layered", S, kNone, "Open With", 1, "P6", "PSD and PSB documents."},
      {"com.jadewick.quickExport.format", S, "jpg", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.quality", D, "0.85", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.longEdge", I, "2048", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.colorSpace", S, "srgb", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.keepMetadata", B, "true", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.saveInto", S, "originals", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.subfolder", S, "Export", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.folder", J, kNone, "Quick Export", 0, "P6",
       "A {path} object or a plain path."},
      {"com.jadewick.quickExport.suffix", S, "_export", "Quick Export", 0, "P6", ""},
      {"com.jadewick.quickExport.overwrite", B, "false", "Quick Export", 0, "P6", ""},
      {"com.jadewick.convert.format", S, kNone, kNone, 0, "P6", "Unset is the first format, JPEG."},
      {"com.jadewick.convert.quality", D, "0.85", kNone, 0, "P6", ""},
      {"com.jadewick.convert.longEdge", I, "0", kNone, 0, "P6", "0 keeps the full size."},
      {"com.jadewick.convert.keepMetadata", B, "true", kNone, 0, "P6", ""},
      {"com.jadewick.convert.saveInto", S, "folder", kNone, 0, "P6", "\"folder\" or \"originals\"."},
      {"com.jadewick.convert.lastFolder", S, kNone, kNone, 0, "P6", ""},
      {"com.jadewick.convert.colorSpace", S, "own", kNone, 0, "P6",
       "\"hdr\" is not offered and reads as \"own\"."},
      {"KQSearchIndexingEnabled", B, "true", "Search", 1, "P5", ""},
      {"KQSearchVisionEnabled", B, "true", "Search", 1, "P5", "Text recognition and content labels."},
      {"KQSearchPeopleEnabled", B, "true", "Search", 1, "P5",
       "Only whether people are shown; nobody is named."},
      {"KQSearchModelInterpretation", B, "true", "Search", 1, "P5", ""},
      {"KQSearchLanguages", J, kNone, "Search", 1, "P5", "An array of strings."},
      {"KQCacheMinBytes", I, "204800", "Cache", 1, "P2", ""},
      {"ViewerContinueToNextFolder", B, "true", "Display", 1, "P3", ""},
      {"RawPreviewColorDepth", S, "auto", "Display", 1, "P4", ""},
      {"RawPreviewEDR", B, "true", "Display", 1, "P8", ""},
      {"RawDecoderEngine", S, "fennic", "Editor", 1, "P2",
       "\"fennic\" or \"classic\"; a stored \"apple\" reads as \"fennic\"."},
      {"AutoRotateOnThumbnails", B, "true", "Editor", 1, "P5", ""},
      {"AutoRotateConfidenceThreshold", D, "0.90", "Editor", 1, "P5", ""},
      {"RawCMYKBlackStart", D, "0.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKBlackGamma", D, "1.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKBlackMax", D, "1.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKInkCyan", D, "1.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKInkMagenta", D, "1.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKInkYellow", D, "1.0", "Print simulation", 1, "P4", ""},
      {"RawCMYKInkBlack", D, "1.0", "Print simulation", 1, "P4", ""},
      {"McpServer", B, "true", "MCP", 1, "P7", ""},
      {"NanoUIViewerHUD", B, "true", "Debug", 1, "P3",
       "The viewer's head-up display is always our own; no switch is shown."},
      {"PMHdrDisplayOutput", B, "false", "Display", 0, "R5",
       "The HDR on-screen view: experimental, off by default, applies at the next start."},
      {"pm_ui_language", S, kNone, kNone, 0, "P1", "The interface language; empty follows the system's."},
      {"PMSettingsWindowOrigin", S, kNone, kNone, 0, "P1b",
       "The Settings window's position as \"x,y\" in screen pixels."},
      {kConsentAnsweredKey, B, "false", kNone, 0, "P1b",
       "Set once the first-run question is answered; until then nothing leaves the machine."},
  };
}

// The stored value when the key is present.
bool stored(const std::string& key, JsonValue& out) {
  // The callers look at out only after a true result.
  return pm::SettingsFile::get(key, &out);
}

bool isNumberKind(const Entry* e) {
  // Accepts null, so the result of find can be passed straight in. A numeric row with an empty
  // default text counts as having none; without that test it would read as 0 and hide the caller's
  // fallback.
  return e && (e->kind == Kind::Integer || e->kind == Kind::Double) && e->defaultText[0] != '\0';
}

// The leading decimal number of a default text (anything after it is ignored); 0 when none.
double leadingDouble(const char* text) {
  const char* end = text + std::strlen(text);
  // from_chars accepts a leading minus but not a plus, so the plus is skipped by hand.
  if (*text == '+') ++text;
  // from_chars leaves this untouched when it finds no number or one out of range, which is how 0
  // becomes the answer.
  double value = 0;
  // Parsing does not depend on the C locale, so "0.85" reads the same where the decimal sign is a
  // comma.
  std::from_chars(text, end, value, std::chars_format::general);
  return value;
}

// The leading sign and digits of a default text, so "0.6" reads 0.
int32_t leadingInteger(const char* text) {
  const char* end = text + std::strlen(text);
  if (*text == '+') ++text;
  int32_t value = 0;
  // Stops at the first character that is not a digit: "2048" gives 2048 and "0.85" gives 0. A
  // number too large for 32 bits leaves the 0 in place.
  std::from_chars(text, end, value);
  return value;
}

} // namespace

const std::vector<Entry>& catalogue() {
  // find returns pointers into this vector, so it must not grow or be reordered once built.
  static const std::vector<Entry> rows = buildCatalogue();
  return rows;
}

const Entry* find(const std::string& key) {
  for (const Entry& e : catalogue()) {
    const size_t length = std::strlen(e.key);
    // Equal lengths are required first, which keeps memcmp inside both strings and stops a key
    // with an embedded NUL from matching a shorter row.
    if (length == key.size() && std::memcmp(e.key, key.data(), length) == 0) return &e;
  }
  return nullptr;
}

bool boolForKey(const std::string& key, bool fallback) {
  JsonValue value;
  if (stored(key, value)) {
    if (value.kind == JsonValue::Kind::Bool) return value.boolean;
    // Zero is false and any other number true, 0.5 and -1 included.
    if (value.kind == JsonValue::Kind::Number) return value.number != 0; // NaN counts as true
  }
  const Entry* e = find(key);
  // A Bool row settles the answer even when its default is false: "ViewerVideoAudioOn", when not
  // stored, reads false although the caller passes true.
  if (e && e->kind == Kind::Bool) return std::strcmp(e->defaultText, "true") == 0;
  return fallback;
}

double doubleForKey(const std::string& key, double fallback) {
  JsonValue value;
  if (stored(key, value) && value.kind == JsonValue::Kind::Number && std::isfinite(value.number))
    return value.number;
  const Entry* e = find(key);
  // Integer rows serve here too: "KQCacheMinBytes", when not stored, reads 204800.0.
  return isNumberKind(e) ? leadingDouble(e->defaultText) : fallback;
}

int32_t integerForKey(const std::string& key, int32_t fallback) {
  JsonValue value;
  if (stored(key, value) && value.kind == JsonValue::Kind::Number && std::isfinite(value.number)) {
    // Rounding comes before the range test, so 2147483647.4 is still accepted as 2147483647, while
    // 2147483647.5 becomes 2147483648 and is refused.
    const double rounded = std::round(value.number);
    // Converting a double outside the int32_t range is undefined behaviour, so this test must stay
    // ahead of the cast. Such a value gives 0, not the row's default or the fallback.
    if (rounded < double(std::numeric_limits<int32_t>::min()) ||
        rounded > double(std::numeric_limits<int32_t>::max()))
      return 0;
    return static_cast<int32_t>(rounded);
  }
  const Entry* e = find(key);
  // A default is cut off where a stored value is rounded: for "sidebar.splitPosition" the default
  // "0.6" gives 0, but a stored 0.6 gives 1.
  return isNumberKind(e) ? leadingInteger(e->defaultText) : fallback;
}

std::string stringForKey(const std::string& key, const std::string& fallback) {
  JsonValue value;
  // Stored numbers and booleans are not turned into text; they count as absent here.
  if (stored(key, value) && value.kind == JsonValue::Kind::String) return value.string;
  const Entry* e = find(key);
  return e && e->kind == Kind::String ? std::string(e->defaultText) : fallback;
}

void setBool(const std::string& key, bool value) {
  pm::SettingsFile::set(key, JsonValue::makeBool(value));
}
void setDouble(const std::string& key, double value) {
  pm::SettingsFile::set(key, JsonValue::makeNumber(value));
}
void setInteger(const std::string& key, int32_t value) {
  // A double holds every int32_t exactly, so integerForKey reads back the same value.
  pm::SettingsFile::set(key, JsonValue::makeNumber(static_cast<double>(value)));
}
void setString(const std::string& key, const std::string& value) {
  pm::SettingsFile::set(key, JsonValue::makeString(value));
}
void removeObjectForKey(const std::string& key) {
  // Later reads of the key fall back to the catalogue's default or the caller's fallback.
  pm::SettingsFile::remove(key);
}

bool consentAnswered() {
  // The catalogue's "false" for this key decides when nothing is stored, and the fallback agrees
  // with it, so a new settings file counts as unanswered even if the row were removed.
  return boolForKey(kConsentAnsweredKey, false);
}

} // namespace pm::prefs
