// SPDX-License-Identifier: GPL-3.0-or-later
// Aliases and their stamps, a photo's companion files and the file-name helpers.
#include "browser/controllers/file_operations.h"
#include "browser/controllers/file_operations_seam.h"

#include "foundation/filetypes.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "foundation/text.h"
#include "xmp/sidecar_lookup.h"

#include <string_view>

namespace pm::browser {

// Makes aliases and keeps their stamps, finds the files that belong to a photo, and checks or
// adjusts file names. makeAlias picks a free name, tries a hard link and falls back to a copy; the
// stamp it leaves is what aliasOriginOf later uses to tell an alias from its original. File-system
// steps go through the seam, whose error numbers become bools, optionals or message texts here.
bool fileExists(const std::string& path) {
  struct stat st {};
  return !path.empty() && fileops::seam::statPath(path, st) == 0;
}

} // namespace pm::browser

namespace pm::browser::fileops {

namespace {

// The largest number tried in an alias name ("a copy 9999.jpg").
constexpr int kLastAliasNumber = 9999;

// A free name: nothing there. Any other answer of lstat than "missing" counts as taken.
bool aliasNameIsFree(const std::string& path) {
  struct stat st {};
  const int e = seam::statPath(path, st);
  return e == ENOENT;
}

} // namespace

// ---------------------------------------------------------------- stamps

std::optional<std::string> readAliasStamp(const std::string& path) {
  std::string bytes;
  if (seam::readStamp(path, bytes) != 0 || bytes.empty()) return std::nullopt;
  return bytes;
}

bool writeAliasStamp(const std::string& path, const std::string& content) {
  return seam::writeStamp(path, content) == 0;
}

// Linked names share one stamp, so the file's own name decides. With the stamp "a.jpg", the file
// a.jpg answers none and "a copy.jpg" answers "a.jpg". An original that was renamed would pass for
// an alias until repointAliases rewrites its stamp.
std::optional<std::string> aliasOriginOf(const std::string& path) {
  std::optional<std::string> stamp = readAliasStamp(path);
  if (!stamp || stamp->empty()) return std::nullopt;
  if (*stamp == pm::path::lastComponent(path)) return std::nullopt; // the original itself
  return stamp;
}

// ---------------------------------------------------------------- aliases

AliasOutcome makeAlias(const std::string& rawPath) {
  AliasOutcome outcome;
  const std::string path = pm::path::normalized(rawPath);
  struct stat st {};
  if (path.empty() || seam::statPath(path, st) != 0 || S_ISDIR(st.st_mode)) {
    outcome.error = "the file is no longer there";
    return outcome;
  }
  const std::string folder = pm::path::parent(path);
  const std::string name = pm::path::lastComponent(path);
  const std::string stem = pm::path::stem(path);
  const std::string extension = pm::path::extension(path);
  const std::string dotExtension = extension.empty() ? std::string() : "." + extension;
  // For a.jpg this tries "a copy.jpg", then "a copy 2.jpg", and so on. Finding a free name does
  // not reserve it.
  for (int n = 1; n <= kLastAliasNumber && outcome.aliasPath.empty(); ++n) {
    const std::string candidate = pm::path::join(
        folder, stem + (n == 1 ? std::string(" copy") : " copy " + std::to_string(n)) + dotExtension);
    // The path stays filled in when a later step fails, so callers must go by succeeded.
    if (aliasNameIsFree(candidate)) outcome.aliasPath = candidate;
  }
  if (outcome.aliasPath.empty()) {
    outcome.error = "no free name for the alias";
    return outcome;
  }

  // The photo may itself be an alias. If "a copy.jpg" carries the stamp "a.jpg", its own alias
  // keeps "a.jpg".
  const std::optional<std::string> stamp = readAliasStamp(path);
  const bool stamped = stamp && !stamp->empty();
  if (seam::linkPath(path, outcome.aliasPath) == 0) {
    // The link shares the photo's attributes: stamping the photo stamps the alias.
    const bool haveStamp = stamped || writeAliasStamp(path, name);
    // Reads the stamp back through the new name: the link counts only if the stamp is there and
    // names another file.
    if (haveStamp && aliasOriginOf(outcome.aliasPath)) {
      outcome.succeeded = true;
      outcome.hardLink = true;
      return outcome;
    }
    // An unmarked link would pass for a second original: take it away and copy instead.
    if (int e = seam::unlinkPath(outcome.aliasPath)) {
      outcome.error = lastErrorText(e);
      pm::log::write("app", "alias: the unmarked link " + outcome.aliasPath +
                                " could not be removed: " + outcome.error);
      // The copy would need the very name that the link still holds, so there is no falling back
      // from here.
      return outcome;
    }
  }

  std::string message;
  if (int e = seam::copyFile(path, outcome.aliasPath, message)) {
    outcome.error = message.empty() ? lastErrorText(e) : message;
    return outcome;
  }
  // An alias of an alias names the first original.
  writeAliasStamp(outcome.aliasPath, stamped && *stamp != name ? *stamp : name);
  pm::log::write("app", "alias: link refused for " + name + ", real copy");
  outcome.succeeded = true;
  outcome.hardLink = false;
  return outcome;
}

// Call it after the rename, since the file is looked up under newName. Its own stamp comes first,
// and that write also changes every hard link to it. Say a.jpg became b.jpg, with a linked "a
// copy.jpg" and a real copy "a copy 2.jpg": the first write covers both links, the loop rewrites
// the copy, and the answer is 2.
int repointAliases(const std::string& folder, const std::string& oldName, const std::string& newName) {
  int count = 0;
  const std::string own = pm::path::join(folder, newName);
  if (std::optional<std::string> stamp = readAliasStamp(own); stamp && *stamp == oldName) {
    if (writeAliasStamp(own, newName))
      ++count;
    else
      pm::log::write("app", "alias: the stamp of " + newName + " could not be rewritten");
  }
  std::vector<std::string> names;
  // A folder that cannot be listed leaves names empty, and the count covers just the file's own
  // stamp.
  listFileNames(folder, names);
  for (const std::string& name : names) {
    // Dealt with above; a failed write there would otherwise be tried and logged twice.
    if (name == newName) continue;
    const std::string path = pm::path::join(folder, name);
    std::optional<std::string> stamp = readAliasStamp(path);
    if (!stamp || *stamp != oldName) continue;
    if (writeAliasStamp(path, newName))
      ++count;
    else
      pm::log::write("app", "alias: " + name + " could not be re-pointed to " + newName);
  }
  return count;
}

// ---------------------------------------------------------------- companions

int listCompanions(const std::string& rawPath, std::vector<Companion>& companions) {
  // Cleared before anything can fail, so an error leaves an empty list.
  companions.clear();
  const std::string path = pm::path::normalized(rawPath);
  const std::string folder = pm::path::parent(path);
  const std::string base = pm::text::lowercase(pm::xmp::sidecarBaseName(path));
  const std::string maskName = pm::path::lastComponent(pm::path::maskFilePath(path));
  std::vector<seam::Entry> entries;
  // The error number lets a caller tell an unreadable folder from a photo without companions;
  // companionFiles drops that difference.
  if (int e = seam::listFolder(folder, entries)) return e;
  for (const seam::Entry& entry : entries) {
    if (S_ISDIR(entry.st.st_mode)) continue;
    const std::string& name = entry.name;
    // Every mask file ends here, matching or not, and is not tried as a sidecar.
    if (pm::filetypes::isMaskFile(name)) {
      if (sameNameIgnoringCase(name, maskName)) companions.push_back({name, {}, {}, true});
      continue;
    }
    const size_t dot = name.rfind('.');
    // The last dot counts, so "a.b.xmp" has the stem "a.b". A name like ".xmp" has no stem and is
    // skipped.
    if (dot == std::string::npos || dot == 0) continue;
    const std::string extension = name.substr(dot + 1);
    const std::string lowerExtension = pm::text::lowercase(extension);
    if (lowerExtension != "xmp" && lowerExtension != "acr") continue;
    const std::string stem = name.substr(0, dot);
    const std::string lowerStem = pm::text::lowercase(stem);
    if (!lowerStem.starts_with(base) || !pm::xmp::matchesWithCopySuffix(lowerStem, base)) continue;
    // The middle is ASCII spaces and a bracketed suffix; its length carries over from the
    // lower-cased text.
    const size_t middleLength = lowerStem.size() - base.size();
    // For the base "a" and the file "A (2).XMP", the lower-cased stem has 5 bytes, so the middle
    // is the last 4 of the original stem, " (2)". The size test keeps the subtraction from
    // wrapping, as lower-casing can change a text's byte length.
    const std::string middle =
        middleLength <= stem.size() ? stem.substr(stem.size() - middleLength) : std::string();
    companions.push_back({name, middle, extension, false});
  }
  return 0;
}

std::vector<Companion> companionFiles(const std::string& path) {
  std::vector<Companion> companions;
  listCompanions(path, companions);
  return companions;
}

std::vector<std::string> sidecarsOf(const std::string& path) {
  std::vector<std::string> paths;
  const std::string folder = pm::path::parent(pm::path::normalized(path));
  // The folder comes from the normalized path, as in listCompanions, so the names are joined to
  // the folder they were listed in.
  for (const Companion& c : companionFiles(path)) paths.push_back(pm::path::join(folder, c.name));
  return paths;
}

// ---------------------------------------------------------------- names

namespace {

// Needs i below the size of s. The further bounds tests keep a UTF-8 sequence cut off at the end
// from being read past it.
bool isFileNameSpaceAt(const std::string& s, size_t i, size_t& length) {
  const unsigned char c = static_cast<unsigned char>(s[i]);
  if (c == '\t' || c == '\n' || c == '\r' || c == ' ') {
    length = 1;
    return true;
  }
  if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0xA0) {
    length = 2;
    return true;
  }
  if (c == 0xE3 && i + 2 < s.size() && static_cast<unsigned char>(s[i + 1]) == 0x80 &&
      static_cast<unsigned char>(s[i + 2]) == 0x80) {
    length = 3;
    return true;
  }
  return false;
}

// The space must end exactly at end. In "a b" with end 3, length 2 does find the space at index 1,
// but it is 1 byte long, so the b stays.
bool endsWithFileNameSpace(const std::string& s, size_t end, size_t& length) {
  for (size_t len : {size_t(1), size_t(2), size_t(3)}) {
    if (end < len) break;
    size_t found = 0;
    if (isFileNameSpaceAt(s, end - len, found) && found == len) {
      length = len;
      return true;
    }
  }
  return false;
}

} // namespace

std::string trimFileNameSpace(const std::string& text) {
  size_t begin = 0, end = text.size(), length = 0;
  while (begin < end && isFileNameSpaceAt(text, begin, length)) begin += length;
  while (end > begin && endsWithFileNameSpace(text, end, length)) end -= length;
  // Text made of spaces alone moves begin up to end and gives an empty string.
  return text.substr(begin, end - begin);
}

std::string sanitizeFileName(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (char c : text) {
    const unsigned char u = static_cast<unsigned char>(c);
    // Works on bytes: those of a multi-byte UTF-8 character are 0x80 or above and pass unchanged,
    // which needs the unsigned comparison. Replacing comes before trimming, so a leading tab
    // becomes "-" and stays.
    out += (u < 0x20 || kForbiddenNameCharacters.find(c) != std::string_view::npos) ? '-' : c;
  }
  return trimFileNameSpace(out);
}

std::string nameWithoutExtension(const std::string& path) {
  return pm::path::stem(pm::path::lastComponent(path));
}

bool isReservedDeviceName(const std::string& name) {
  std::string lower = pm::text::lowercase(name);
  // "NUL .tar.gz" is cut to "nul " here and loses its space below, so it counts as reserved.
  if (size_t dot = lower.find('.'); dot != std::string::npos) lower.resize(dot);
  while (!lower.empty() && lower.back() == ' ') lower.pop_back();
  if (lower == "con" || lower == "prn" || lower == "aux" || lower == "nul") return true;
  // The size test comes first, so index 3 exists. "com1" is reserved, "com0" and "com10" are not.
  return lower.size() == 4 && (lower.starts_with("com") || lower.starts_with("lpt")) && lower[3] >= '1' &&
         lower[3] <= '9';
}

bool listFileNames(const std::string& folder, std::vector<std::string>& names) {
  names.clear();
  std::vector<seam::Entry> entries;
  if (seam::listFolder(folder, entries) != 0) return false;
  // The entries are discarded afterwards, so their names can be moved out.
  for (seam::Entry& e : entries)
    if (!S_ISDIR(e.st.st_mode)) names.push_back(std::move(e.name));
  return true;
}

bool sameNameIgnoringCase(const std::string& a, const std::string& b) {
  return a == b || pm::text::uppercase(a) == pm::text::uppercase(b);
}

} // namespace pm::browser::fileops
