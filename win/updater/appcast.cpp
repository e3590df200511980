// SPDX-License-Identifier: GPL-3.0-or-later
// The update feed's items, versions and the choice of the item to offer.
#include "win/updater/appcast.h"

#include "win/updater/xml_scan.h"

#include <sys/utsname.h>

#include <cstdio>
#include <cstdlib>

namespace vxupdate {

namespace {

// Turns the bytes of an update feed into records and picks the one worth offering. appcast_parse
// cuts out the item bodies and readFeedItem fills a record from each; appcast_pick then filters
// the records and ranks the rest through item_is_newer and version_compare. No state is shared
// between calls: the caller's vector is the only link between parsing and picking, and the pointer
// appcast_pick returns points into it, so the vector must outlive that pointer unchanged.
bool feedSpace(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}
bool feedDigit(char c) {
  return c >= '0' && c <= '9';
}
bool feedLetter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Bytes outside A to Z pass through unchanged, so UTF-8 sequences stay whole and the locale plays
// no part.
std::string asciiLower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

bool feedEndsWith(std::string_view text, std::string_view tail) {
  return text.size() >= tail.size() && text.substr(text.size() - tail.size()) == tail;
}

// Only the missing dot decides: "2041" is a build number, "1.4" and an empty text are not.
bool isBuildNumber(std::string_view version) {
  return !version.empty() && version.find('.') == std::string_view::npos;
}

void readFeedItem(std::string_view body, AppcastItem& item) {
  item.title = xml_text(body, "title");
  item.version = xml_text(body, "sparkle:version");
  item.shortVersionString = xml_text(body, "sparkle:shortVersionString");
  item.minimumSystemVersion = xml_text(body, "sparkle:minimumSystemVersion");
  item.pubDate = xml_text(body, "pubDate");
  item.os = xml_text(body, "sparkle:os");
  item.arch = xml_text(body, "sparkle:arch");
  if (const size_t at = body.find("<enclosure"); at != std::string_view::npos) {
    // The tag ends at the first '>'; without one, the rest of the body is searched for attributes.
    const size_t close = body.find('>', at);
    const std::string_view tag =
        body.substr(at, close == std::string_view::npos ? std::string_view::npos : close - at + 1);
    item.url = xml_attr(tag, "url");
    item.type = xml_attr(tag, "type");
    // An absent length leaves the field at 0. Parsing stops at the first non-digit after the
    // number, so "1200 bytes" gives 1200.
    if (const std::string length = xml_attr(tag, "length"); !length.empty())
      item.length = std::strtoull(length.c_str(), nullptr, 10);
    // Child elements win for these four fields; the enclosure's attributes only fill those still
    // empty.
    if (item.version.empty()) item.version = xml_attr(tag, "sparkle:version");
    if (item.shortVersionString.empty())
      item.shortVersionString = xml_attr(tag, "sparkle:shortVersionString");
    if (item.os.empty()) item.os = xml_attr(tag, "sparkle:os");
    if (item.arch.empty()) item.arch = xml_attr(tag, "sparkle:arch");
    item.edSignature = xml_attr(tag, "sparkle:edSignature");
  }
  // The signature goes the other way round: the attribute wins and the element is the fallback,
  // which also serves an item without an enclosure.
  if (item.edSignature.empty()) item.edSignature = xml_text(body, "sparkle:edSignature");
}

} // namespace

bool appcast_parse(std::string_view feed, std::vector<AppcastItem>& items) {
  items.clear();
  size_t position = 0;
  for (;;) {
    const size_t start = feed.find("<item", position);
    if (start == std::string_view::npos) break;
    const size_t open = feed.find('>', start);
    if (open == std::string_view::npos) break;
    // Steps past the five characters of "<item" before the name is checked, so that the continue
    // below cannot find the same place again.
    position = start + 5;
    const char next = position < feed.size() ? feed[position] : '\0';
    // The search also hits longer names such as "<items>"; only '>' or white space after "<item"
    // starts a real item.
    if (next != '>' && !feedSpace(next)) continue;
    const size_t end = feed.find("</item>", open);
    // An unclosed item ends the scan, but the records already read are kept.
    if (end == std::string_view::npos) break;
    AppcastItem item;
    readFeedItem(feed.substr(open + 1, end - open - 1), item);
    items.push_back(std::move(item));
    position = end + 7;
  }
  return !items.empty();
}

// Separators split parts and then vanish: "1.10b2" becomes 1, 10, "b", 2, and "1-2" gives the same
// parts as "1.2".
std::vector<VersionPart> version_parts(std::string_view version) {
  std::vector<VersionPart> parts;
  size_t i = 0;
  while (i < version.size()) {
    if (feedDigit(version[i])) {
      VersionPart part;
      part.isNumber = true;
      while (i < version.size() && feedDigit(version[i]))
        part.number = part.number * 10 + uint64_t(version[i++] - '0');
      parts.push_back(part);
    } else if (feedLetter(version[i])) {
      VersionPart part;
      while (i < version.size() && feedLetter(version[i])) part.letters.push_back(version[i++]);
      parts.push_back(std::move(part));
    } else {
      ++i;
    }
  }
  return parts;
}

int version_compare(std::string_view a, std::string_view b) {
  const std::vector<VersionPart> pa = version_parts(a), pb = version_parts(b);
  const size_t shared = std::min(pa.size(), pb.size());
  for (size_t i = 0; i < shared; ++i) {
    const VersionPart &x = pa[i], &y = pb[i];
    // Digit runs compare as numbers, so "1.10" is newer than "1.9", which a plain text comparison
    // would reverse.
    if (x.isNumber && y.isNumber) {
      if (x.number != y.number) return x.number < y.number ? -1 : 1;
    } else if (!x.isNumber && !y.isNumber) {
      if (const int c = x.letters.compare(y.letters); c != 0) return c < 0 ? -1 : 1;
    } else {
      // A number outranks letters in the same place: "1.0.1" against "1.0b" differs at the third
      // part, where 1 beats "b".
      return x.isNumber ? 1 : -1;
    }
  }
  const std::vector<VersionPart>& longer = pa.size() > pb.size() ? pa : pb;
  const int sign = pa.size() > pb.size() ? 1 : -1;
  for (size_t i = shared; i < longer.size(); ++i) {
    // Extra letters make the longer version the older one, so "2.0b" comes before "2.0".
    if (!longer[i].isNumber) return -sign;
    // Extra zeros are passed over: "2.0.0" equals "2.0", while "2.0.1" is newer.
    if (longer[i].number != 0) return sign;
  }
  return 0;
}

bool item_is_newer(const AppcastItem& item, std::optional<std::string_view> build,
                   std::optional<std::string_view> shortVersion) {
  const std::string v = text_trim(item.version), s = text_trim(item.shortVersionString);
  // When both sides have a build number it settles the matter alone, even if the short versions
  // would say otherwise.
  if (isBuildNumber(v) && build && !build->empty()) return version_compare(v, *build) > 0;
  const std::string& text = s.empty() ? v : s;
  if (!text.empty() && shortVersion) return version_compare(text, *shortVersion) > 0;
  return false;
}

std::string version_display(const AppcastItem& item) {
  std::string s = text_trim(item.shortVersionString);
  return s.empty() ? text_trim(item.version) : s;
}

bool item_is_bundle(const AppcastItem& item) {
  const std::string type = asciiLower(text_trim(item.type));
  if (type == "application/vnd.ms-appx.bundle" || type == "application/msixbundle" ||
      type == "application/appxbundle")
    return true;
  const std::string name = asciiLower(url_file_name(item.url));
  // Both endings are 11 characters long, so 12 asks for at least one character of name before
  // them.
  return name.size() >= 12 && (feedEndsWith(name, ".msixbundle") || feedEndsWith(name, ".appxbundle"));
}

std::string size_text(uint64_t bytes) {
  char text[48];
  if (bytes < 1048576) {
    // Adding 512 rounds to the nearest KB: 1536 bytes show as "2 KB".
    std::snprintf(text, sizeof text, "%llu KB", static_cast<unsigned long long>((bytes + 512) / 1024));
  } else {
    const double mb = double(bytes) / 1048576.0;
    std::snprintf(text, sizeof text, mb < 10 ? "%.1f MB" : "%.0f MB", mb);
  }
  return text;
}

std::string url_file_name(std::string_view url) {
  // The query goes first because it may hold slashes itself: "a/pkg.zip?from=b/c" must give
  // "pkg.zip", not "c".
  if (const size_t cut = url.find_first_of("?#"); cut != std::string_view::npos) url = url.substr(0, cut);
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  if (const size_t slash = url.rfind('/'); slash != std::string_view::npos) url = url.substr(slash + 1);
  std::string name(url);
  for (char& c : name)
    if (c == '\\' || c == '"' || c == '*' || c == ':' || c == '<' || c == '>' || c == '|') c = '_';
  return name.empty() ? std::string(kDefaultPackageName) : name;
}

std::string machine_arch() {
  struct utsname names {};
  if (uname(&names) != 0) return "x64";
  const std::string machine = asciiLower(names.machine);
  if (machine == "x86_64") return "x64";
  if (machine == "aarch64") return "arm64";
  return machine;
}

std::string arch_normalize(std::string_view name) {
  // An empty name counts as x64, so a feed item without an architecture matches x64 machines only.
  const std::string low = asciiLower(name);
  if (low.empty() || low == "amd64" || low == "x86_64" || low == "x86-64") return "x64";
  if (low == "aarch64" || low == "arm64ec") return "arm64";
  return low;
}

const AppcastItem* appcast_pick(const std::vector<AppcastItem>& items, std::string_view build,
                                std::string_view shortVersion, std::string_view machineArch,
                                bool needBundle) {
  // Once one item names a system, items that name none are refused too; if no item does, the
  // system check is off.
  bool anyOs = false;
  for (const AppcastItem& item : items) anyOs = anyOs || !item.os.empty();
  // One pass: every system runs only its own machine's packages (no emulated fallback).
  const std::string wanted = arch_normalize(machineArch);
  const AppcastItem* best = nullptr;
  for (const AppcastItem& item : items) {
    if (item_is_bundle(item) != needBundle) continue;
    if (anyOs && asciiLower(item.os) != kOsName) continue;
    // Bundles skip the architecture test.
    if (!needBundle && arch_normalize(item.arch) != wanted) continue;
    if (item.url.empty()) continue;
    if (!item_is_newer(item, build, shortVersion)) continue;
    if (!best) {
      best = &item;
      continue;
    }
    // Build numbers rank two candidates only when both have one; otherwise the versions users see
    // are compared.
    const std::string a = text_trim(item.version), b = text_trim(best->version);
    const int order = isBuildNumber(a) && isBuildNumber(b)
                          ? version_compare(a, b)
                          : version_compare(version_display(item), version_display(*best));
    // Strictly newer only, which keeps the earlier item in feed order on a tie.
    if (order > 0) best = &item;
  }
  return best;
}

} // namespace vxupdate
