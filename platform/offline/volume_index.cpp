// SPDX-License-Identifier: GPL-3.0-or-later
// The shadow's index.json (writer and reader), the volume, folder and edit keys, and the
// orientation table.
#include "platform/offline/offline_disk_shadow.h"

#include "foundation/json.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "foundation/time.h"
#include "platform/volume.h"

#include <cmath>
#include <cstdio>

namespace pm::offline {

namespace volume_index_detail {

using vxjson::JsonValue;

void addMember(JsonValue& object, const char* key, JsonValue value) {
  // Keys are fixed and unique here, so the members are appended without set()'s search.
  object.kind = JsonValue::Kind::Object;
  object.members.push_back(vxjson::JsonMember{key, std::move(value)});
}

JsonValue stringArray(const std::vector<std::string>& texts) {
  JsonValue array = JsonValue::array();
  array.elements.reserve(texts.size());
  for (const std::string& t : texts) array.elements.push_back(JsonValue::makeString(t));
  return array;
}

// A missing value or one of another kind gives an empty list, and elements that are not strings
// are passed over: ["a", 3, "b"] gives a and b.
std::vector<std::string> readStringArray(const JsonValue* value) {
  std::vector<std::string> out;
  if (!value || value->kind != JsonValue::Kind::Array) return out;
  for (const JsonValue& e : value->elements)
    if (e.kind == JsonValue::Kind::String) out.push_back(e.string);
  return out;
}

const JsonValue* member(const JsonValue& object, std::string_view key) {
  return object.find(key);
}

// The fallback also stands in for a value of the wrong kind; a number written as a string is not
// converted.
double numberOr(const JsonValue& object, std::string_view key, double fallback) {
  const JsonValue* v = member(object, key);
  return v && v->kind == JsonValue::Kind::Number ? v->number : fallback;
}

// Keeps an absent number apart from a stored 0, which numberOr with fallback 0 cannot do.
std::optional<double> optionalNumber(const JsonValue& object, std::string_view key) {
  const JsonValue* v = member(object, key);
  if (v && v->kind == JsonValue::Kind::Number) return v->number;
  return std::nullopt;
}

// Truncated toward zero; values outside the 64-bit range (or not finite) give nothing.
std::optional<int64_t> toInt64(double x) {
  if (!std::isfinite(x)) return std::nullopt;
  const double t = std::trunc(x);
  // The limits are -2^63 and 2^63. The lower one fits int64_t and the upper one does not, hence <
  // on one side and >= on the other. A cast from outside the range would be undefined behaviour.
  if (t < -9.2233720368547758e18 || t >= 9.2233720368547758e18) return std::nullopt;
  return static_cast<int64_t>(t);
}

std::optional<std::string> optionalString(const JsonValue& object, std::string_view key) {
  const JsonValue* v = member(object, key);
  if (v && v->kind == JsonValue::Kind::String) return v->string;
  return std::nullopt;
}

// Optional fields are left out when unset, so readFile gets them back as unset and not as 0 or
// empty. The member names must match those readFile looks up.
JsonValue fileObject(const ShadowFile& f) {
  JsonValue o = JsonValue::object();
  addMember(o, "name", JsonValue::makeString(f.name));
  addMember(o, "mtime", JsonValue::makeNumber(f.mtime));
  // JSON numbers are doubles here, so sizes are exact up to 2^53 bytes.
  addMember(o, "size", JsonValue::makeNumber(static_cast<double>(f.size)));
  if (f.sidecarName) addMember(o, "sidecarName", JsonValue::makeString(*f.sidecarName));
  if (f.sidecarDigest) addMember(o, "sidecarDigest", JsonValue::makeString(*f.sidecarDigest));
  if (f.sidecarMtime) addMember(o, "sidecarMtime", JsonValue::makeNumber(*f.sidecarMtime));
  if (f.sidecarSize) addMember(o, "sidecarSize", JsonValue::makeNumber(static_cast<double>(*f.sidecarSize)));
  if (f.exifOrientation) addMember(o, "exifOrientation", JsonValue::makeNumber(*f.exifOrientation));
  return o;
}

// fileIndex is not written; parseVolumeIndex builds it again from the files.
JsonValue folderObject(const ShadowFolder& folder) {
  JsonValue o = JsonValue::object();
  addMember(o, "relative", JsonValue::makeString(folder.relative));
  addMember(o, "subfolders", stringArray(folder.subfolders));
  JsonValue files = JsonValue::array();
  files.elements.reserve(folder.files.size());
  for (const ShadowFile& f : folder.files) files.elements.push_back(fileObject(f));
  addMember(o, "files", std::move(files));
  addMember(o, "updatedAt", JsonValue::makeNumber(folder.updatedAt));
  if (folder.dirMtime) addMember(o, "dirMtime", JsonValue::makeNumber(*folder.dirMtime));
  return o;
}

// A file element, or nothing when it is to be skipped. A name or sidecar name that is not one
// path component would make later joins leave the folder, so such a file is dropped whole.
std::optional<ShadowFile> readFile(const JsonValue& e) {
  if (e.kind != JsonValue::Kind::Object) return std::nullopt;
  ShadowFile f;
  const auto name = optionalString(e, "name");
  if (!name || !isSafeName(*name)) return std::nullopt;
  f.name = *name;
  f.mtime = numberOr(e, "mtime", 0);
  // A missing or unusable size becomes 0, while an unusable sidecarSize below stays unset.
  f.size = toInt64(numberOr(e, "size", 0)).value_or(0);
  f.sidecarName = optionalString(e, "sidecarName");
  if (f.sidecarName && !isSafeName(*f.sidecarName)) return std::nullopt;
  f.sidecarDigest = optionalString(e, "sidecarDigest");
  f.sidecarMtime = optionalNumber(e, "sidecarMtime");
  if (auto s = optionalNumber(e, "sidecarSize")) f.sidecarSize = toInt64(*s);
  if (auto o = optionalNumber(e, "exifOrientation")) {
    const auto code = toInt64(*o);
    // Codes outside 1 to 8 leave the orientation unset, so exifOrientationOf's range is the one
    // that gets through.
    if (code && *code >= 1 && *code <= 8) f.exifOrientation = static_cast<int32_t>(*code);
  }
  return f;
}

} // namespace volume_index_detail

// ---- Keys -----------------------------------------------------------------------------------

bool isSafeName(std::string_view name) {
  // A name must stay one path component: ".." would climb out of the folder, a slash would add a
  // level, and a NUL would end the path early in C calls.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

// The empty path is the volume's root and passes. Otherwise each part must be a safe name, so
// "a/b" passes while "/a", "a//b" and "a/" fail on their empty part.
bool isSafeRelative(std::string_view relative) {
  if (relative.empty()) return true;
  size_t start = 0;
  while (true) {
    const size_t slash = relative.find('/', start);
    const std::string_view part =
        relative.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (!isSafeName(part)) return false;
    if (slash == std::string_view::npos) return true;
    start = slash + 1;
  }
}

// Takes the first identity there is: the text between the GUID's braces in lowercase, then the
// serial number, then the root path. Serial 0x1A2B gives "serial-00001a2b" and root "/media/usb"
// gives "name-_media_usb". parseVolumeIndex refuses a key that is not a single path component.
std::string volumeKeyOf(const pm::platform::VolumeFacts& facts) {
  const std::string& guid = facts.volumeGuidPath;
  const size_t open = guid.find('{');
  const size_t close = guid.find('}');
  // Empty braces do not count as a GUID and fall through to the serial number.
  if (open != std::string::npos && close != std::string::npos && close > open + 1)
    return pm::text::lowercase(guid.substr(open + 1, close - open - 1));
  if (facts.serialNumber != 0) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "serial-%08x", facts.serialNumber);
    return buffer;
  }
  std::string key = "name-" + facts.root;
  // Starts at 5, just past "name-".
  for (size_t i = 5; i < key.size(); ++i)
    if (key[i] == '/') key[i] = '_';
  return key;
}

// Compares the texts as given, so both must already be in key form. Below "/mnt/a", "/mnt/a/b/c"
// leaves "b/c", but "/mnt/ab" is refused because no slash follows the prefix. rest may be null and
// is not touched on false.
bool relativeTo(std::string_view pathKey, std::string_view rootKey, std::string* rest) {
  if (rootKey.empty()) return false;
  std::string_view r = rootKey;
  if (r.size() > 1 && r.back() == '/') r.remove_suffix(1);
  if (pathKey == rootKey || pathKey == r) {
    if (rest) rest->clear();
    return true;
  }
  // The root "/" holds every absolute path.
  const size_t prefix = r == "/" ? 0 : r.size();
  // The 2 stands for the slash and at least one character after it. With root "/" the prefix is 0,
  // so "/x" passes and leaves "x".
  if (pathKey.size() >= prefix + 2 && pathKey.substr(0, prefix) == r.substr(0, prefix) &&
      pathKey[prefix] == '/') {
    if (rest) *rest = std::string(pathKey.substr(prefix + 1));
    return true;
  }
  return false;
}

// Gives an empty string for the mount point itself and nothing for a path outside it. The result
// is cut from the path's key, so it has the key's spelling.
std::optional<std::string> relativePathIn(std::string_view path, std::string_view mountPoint) {
  const std::string p = pm::path::normalized(path);
  const std::string m = pm::path::normalized(mountPoint);
  std::string rest;
  if (!relativeTo(pm::path::key(p), pm::path::key(m), &rest)) return std::nullopt;
  return rest;
}

// A file in the volume's root gets its bare name as key, without a leading slash.
std::string editKey(std::string_view folderKey, std::string_view name) {
  if (folderKey.empty()) return std::string(name);
  std::string key(folderKey);
  key += '/';
  key += name;
  return key;
}

// Undoes editKey by cutting at the last slash, which works as long as the name holds none:
// "a/b/c.jpg" gives "a/b" and "c.jpg", and "c.jpg" gives an empty folder.
std::pair<std::string, std::string> splitEditKey(std::string_view key) {
  const size_t slash = key.rfind('/');
  if (slash == std::string_view::npos) return {std::string(), std::string(key)};
  return {std::string(key.substr(0, slash)), std::string(key.substr(slash + 1))};
}

namespace volume_index_detail {
// Position 0 to 7: not mirrored 0 to 3 quarter turns, then mirrored 0 to 3.
constexpr int32_t kOrientationTable[8] = {1, 6, 3, 8, 2, 7, 4, 5};
} // namespace volume_index_detail

int32_t exifOrientationOf(const pm::xmp::XMPOrientation& o) {
  // C++'s % keeps the sign of the left side, so 4 is added before the second %: -1 turn becomes 3,
  // which gives code 8. Mirrored with one turn is position 5, code 7.
  const int turns = ((o.quarterTurns % 4) + 4) % 4;
  return volume_index_detail::kOrientationTable[(o.mirrored ? 4 : 0) + turns];
}

pm::xmp::XMPOrientation orientationOfExif(int32_t code) {
  // Searches the same table backwards, so the two directions cannot drift apart: code 6 is found
  // at position 1, not mirrored with one turn. A code not in the table gives a default
  // orientation.
  for (int i = 0; i < 8; ++i)
    if (volume_index_detail::kOrientationTable[i] == code) return {i >= 4, i % 4};
  return {};
}

std::string conflictStamp(double secondsSince1970) {
  // Fractions of a second are dropped first, so two times within the same second give the same
  // stamp.
  std::string stamp = pm::time::isoString(std::floor(secondsSince1970));
  for (char& c : stamp)
    if (c == ':') c = '-';
  return stamp;
}

// ---- Folder records ----------------------------------------------------------------------------

void ShadowFolder::rebuildIndex() {
  // The index holds positions in files, so this must run again after files are added, removed,
  // reordered or renamed. With duplicate names emplace keeps the first.
  fileIndex.clear();
  fileIndex.reserve(files.size());
  for (size_t i = 0; i < files.size(); ++i) fileIndex.emplace(files[i].name, i);
}

const ShadowFile* ShadowFolder::findFile(const std::string& name) const {
  const auto it = fileIndex.find(name);
  // The bounds test turns a position left over from a longer list into null. The pointer is valid
  // until files is next changed.
  return it == fileIndex.end() || it->second >= files.size() ? nullptr : &files[it->second];
}

// Renaming a file through this pointer leaves the index on the old name until rebuildIndex runs.
ShadowFile* ShadowFolder::findFile(const std::string& name) {
  const auto it = fileIndex.find(name);
  return it == fileIndex.end() || it->second >= files.size() ? nullptr : &files[it->second];
}

// ---- index.json ---------------------------------------------------------------------------------

std::string serializeVolumeIndex(const ShadowVolume& v) {
  using namespace volume_index_detail;
  // The names written here are the ones parseVolumeIndex reads, so the two must change together.
  JsonValue root = JsonValue::object();
  addMember(root, "volumeUUID", JsonValue::makeString(v.volumeUUID));
  addMember(root, "volumeName", JsonValue::makeString(v.volumeName));
  addMember(root, "mountPoint", JsonValue::makeString(v.mountPoint));
  addMember(root, "previousMountPoints", stringArray(v.previousMountPoints));
  addMember(root, "rekeyedFolders", stringArray(v.rekeyedFolders));
  addMember(root, "pendingOfflineEdits", stringArray(v.pendingOfflineEdits));
  addMember(root, "lastSeenAt", JsonValue::makeNumber(v.lastSeenAt));
  addMember(root, "mtimeTrusted", JsonValue::makeBool(v.mtimeTrusted));
  JsonValue folders = JsonValue::object();
  folders.members.reserve(v.folders.size());
  // addMember does not look for duplicates; the folder map's unique keys make that fine here.
  for (const auto& [key, folder] : v.folders) addMember(folders, key.c_str(), folderObject(folder));
  addMember(root, "folders", std::move(folders));
  return vxjson::serialize(root);
}

// Damage is judged by where it sits: a bad root, volumeUUID or mountPoint rejects the whole index,
// while a bad folder or file entry is left out and the rest is kept.
std::optional<ShadowVolume> parseVolumeIndex(std::string_view text) {
  using namespace volume_index_detail;
  JsonValue root;
  if (!vxjson::parse(text, &root) || root.kind != JsonValue::Kind::Object) return std::nullopt;
  ShadowVolume v;
  const auto uuid = optionalString(root, "volumeUUID");
  const auto mount = optionalString(root, "mountPoint");
  // The key names the volume's folder in the store: one component, or the file is not ours.
  if (!uuid || !isSafeName(*uuid) || !mount || mount->empty()) return std::nullopt;
  v.volumeUUID = *uuid;
  v.mountPoint = pm::path::normalized(*mount);
  // Disk paths are built below the mount point; a relative one would point anywhere.
  if (v.mountPoint.empty() || v.mountPoint.front() != '/') return std::nullopt;
  v.volumeName = root.getString("volumeName");
  v.previousMountPoints = readStringArray(member(root, "previousMountPoints"));
  v.rekeyedFolders = readStringArray(member(root, "rekeyedFolders"));
  v.pendingOfflineEdits = readStringArray(member(root, "pendingOfflineEdits"));
  v.lastSeenAt = numberOr(root, "lastSeenAt", 0);
  // When the member is missing or not a boolean, the default of ShadowVolume stays.
  if (const JsonValue* t = member(root, "mtimeTrusted"); t && t->kind == JsonValue::Kind::Bool)
    v.mtimeTrusted = t->boolean;
  const JsonValue* folders = member(root, "folders");
  if (folders && folders->kind == JsonValue::Kind::Object) {
    for (const vxjson::JsonMember& m : folders->members) {
      if (m.value.kind != JsonValue::Kind::Object) continue;
      if (!isSafeRelative(m.key)) continue;
      ShadowFolder folder;
      folder.relative = m.value.getString("relative");
      // A record without its own relative path takes it from its key. The stored path may differ
      // from the key, so it is checked separately.
      if (folder.relative.empty()) folder.relative = m.key;
      if (!isSafeRelative(folder.relative)) continue;
      for (std::string& name : readStringArray(member(m.value, "subfolders")))
        if (isSafeName(name)) folder.subfolders.push_back(std::move(name));
      if (const JsonValue* files = member(m.value, "files"); files && files->kind == JsonValue::Kind::Array) {
        for (const JsonValue& e : files->elements)
          if (auto f = readFile(e)) folder.files.push_back(std::move(*f));
      }
      folder.updatedAt = numberOr(m.value, "updatedAt", 0);
      folder.dirMtime = optionalNumber(m.value, "dirMtime");
      // Must follow the filling of files. The move below does no harm to the index, since it holds
      // positions and not pointers.
      folder.rebuildIndex();
      v.folders.emplace(m.key, std::move(folder));
    }
  }
  return v;
}

} // namespace pm::offline
