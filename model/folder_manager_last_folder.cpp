// SPDX-License-Identifier: GPL-3.0-or-later
// The folder reopened at start (only while it lies under a favourite), the stored form of a
// remembered folder, and the grid's scroll offset kept for the browser services.
#include "foundation/json.h"
#include "foundation/path.h"
#include "model/folder_manager.h"
#include "platform/volume.h"

#include <charconv>
#include <cmath>

namespace pm::model {

namespace folder_last_folder_detail {

// The number the text begins with (white space skipped; sign, digits, decimal point, exponent);
// 0 when it begins with none, none when it is out of range.
std::optional<double> leadingNumber(std::string_view text) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                             text[i] == '\f' || text[i] == '\v'))
    ++i;
  const size_t start = i;
  auto digits = [&] {
    const size_t from = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    return i - from;
  };
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  // Digits on both sides of the point are counted together, so ".5" and "5." are numbers, while
  // "-" or "." alone leaves 0 here and the result is 0.
  size_t mantissa = digits();
  if (i < text.size() && text[i] == '.') {
    ++i;
    mantissa += digits();
  }
  if (mantissa == 0) return 0.0;
  const size_t end = i;
  // The exponent joins the number only if digits follow it: "12e3" is read whole as 12000, while
  // "12e+" is cut back to "12".
  size_t cut = end;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (digits() > 0) cut = i;
  }
  std::string_view number = text.substr(start, cut - start);
  if (!number.empty() && number[0] == '+') number.remove_prefix(1); // from_chars takes no "+"
  double value = 0;
  const auto [ptr, ec] = std::from_chars(number.data(), number.data() + number.size(), value);
  if (ec != std::errc() || !std::isfinite(value)) return std::nullopt;
  return value;
}

} // namespace folder_last_folder_detail

// Takes both stored forms, a bare path or a JSON object with a string "path". Text starting with
// "{" is only ever tried as JSON, so a malformed record gives an empty path rather than the raw
// text.
std::string pathFromStoredFolder(std::string_view text) {
  if (text.empty()) return {};
  if (text[0] != '{') return std::string(text);
  vxjson::JsonValue record;
  if (!vxjson::parse(text, &record) || record.kind != vxjson::JsonValue::Kind::Object) return {};
  const vxjson::JsonValue* path = record.find("path");
  if (!path || path->kind != vxjson::JsonValue::Kind::String) return {};
  return path->string;
}

// Reads the same two forms as pathFromStoredFolder, but an empty path counts as no folder at all,
// and the bookmark is carried along.
std::optional<StoredFolder> FolderManager::readLastDirectory() {
  const std::optional<std::string> text = prefs_->getString(kLastDirectoryKey);
  if (!text) return std::nullopt;
  if (text->empty() || (*text)[0] != '{') {
    if (text->empty()) return std::nullopt;
    return StoredFolder{*text, std::nullopt};
  }
  vxjson::JsonValue record;
  if (!vxjson::parse(*text, &record) || record.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  const vxjson::JsonValue* path = record.find("path");
  if (!path || path->kind != vxjson::JsonValue::Kind::String || path->string.empty()) return std::nullopt;
  StoredFolder out{path->string, std::nullopt};
  // The bookmark is optional: if it is missing, empty or not a string, the path still stands
  // alone.
  const vxjson::JsonValue* bookmark = record.find("bookmark");
  if (bookmark && bookmark->kind == vxjson::JsonValue::Kind::String && !bookmark->string.empty())
    out.bookmark = bookmark->string;
  return out;
}

void FolderManager::restoreLastFolder() {
  if (lastFolderRestored_) return;
  // Set before anything is tried, so a second call does nothing even when the first found no
  // folder to open.
  lastFolderRestored_ = true;
  if (const std::optional<StoredFolder> last = readLastDirectory()) {
    const std::string p = pm::path::normalized(last->path);
    // Tested before the disk is, so a folder outside the favourites is forgotten even if it still
    // exists.
    if (!isInFavorites(p)) {
      log("avvio: l'ultima cartella " + p + " non sta sotto nessun preferito - centro vuoto");
      forgetLastDirectory();
      selection_->setMultiSelection({});
      selection_->clear();
      return;
    }
    // A folder on a volume that is away does not exist for the moment but is opened all the same;
    // openFolder then shows it without a scan, and the stored record survives.
    bool open = pm::path::exists(p);
    if (!open && pm::platform::isSecondaryVolumeUnavailable(p)) {
      log("ultima cartella su disco non collegato: " + p);
      open = true;
    }
    if (open) {
      openFolder(p, std::nullopt, true);
      return;
    }
    forgetLastDirectory();
  }
  selection_->setMultiSelection({});
  selection_->clear();
  log("avvio: nessuna cartella da riaprire - centro vuoto");
}

std::optional<double> FolderManager::loadScrollOffset() {
  const std::optional<std::string> text = prefs_->getString(kLastScrollOffsetKey);
  if (!text || text->empty()) return std::nullopt;
  const std::optional<double> offset = folder_last_folder_detail::leadingNumber(*text);
  // The "0" that saveScrollOffset writes for zero comes back as none, as does a negative offset.
  if (!offset || *offset <= 0) return std::nullopt;
  return offset;
}

void FolderManager::saveScrollOffset(double offset) {
  // NaN and the infinities are stored as "0" too, so the stored text is a finite number.
  prefs_->setString(kLastScrollOffsetKey,
                    std::isfinite(offset) && offset != 0 ? vxjson::formatNumber(offset) : std::string("0"));
}

} // namespace pm::model
