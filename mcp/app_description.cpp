// SPDX-License-Identifier: GPL-3.0-or-later
// App description sections, server instructions, family descriptions and resource templates.
// The families' texts come from the tool table.
#include "mcp/app_description.h"
#include "foundation/build_info.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/text.h"

#include "foundation/folders.h"
#include "foundation/log.h"
#include "mcp/registry.h"
#include "mcp/tool_table.h"

#include <mutex>
#include <unistd.h>

namespace pm::mcp {

// The family column decides whether listResources offers a row: rows whose family has no
// registered provider are left out. The last three strings may be empty but not null, since
// listResources reads their first character.
const ResourceTemplate resourceTemplateTable[] = {
    {"browser", "plovermark://folder/{path}", "folder", "A folder's items",
     "list_items of a folder (its absolute path, percent-encoded): the grid's order when it is the folder "
     "open.",
     "application/json"},
    {"browser", "plovermark://photo/{path}/info", "photo-info", "A photo's facts",
     "photo_info of a photo (its absolute path, percent-encoded): file, EXIF, sidecar, cache and publish "
     "state.",
     "application/json"},
    {"develop", "plovermark://photo/{path}/develop", "develop", "A photo's develop",
     "get_develop detail=full of the photo (path URL-encoded)", "application/json"},
    {"develop", "plovermark://photo/{path}/xmp", "xmp", "A photo's XMP sidecar", "The sidecar's text",
     "application/rdf+xml"},
    {"pictures", "plovermark://photo/{path}/thumbnail", "thumbnail", "A photo's thumbnail",
     "thumbnail of the photo (1024, cached)", "image/jpeg"},
    {"pictures", "plovermark://photo/{path}/render", "render", "A photo's develop",
     "render of the photo (1024, sRGB)", "image/jpeg"},
};
// Derived from the array, so a new row is counted without a second edit. It has to stay in this
// file, where the array's full size is known.
const size_t resourceTemplateCount = sizeof(resourceTemplateTable) / sizeof(resourceTemplateTable[0]);

namespace {

// Guards shellName(). The mutex is not recursive, so code that holds it must not call
// currentShellName() or setShellName().
std::mutex& shellNameLock() {
  static std::mutex m;
  return m;
}
// A function-local static is built on first use, so a call made during another file's static
// initialisation still finds a valid string. The returned reference may be used only under
// shellNameLock().
std::string& shellName() {
  static std::string name = "none";
  return name;
}

// What the family is, a line per group of its tools offered now, and what stays out of reach.
std::string familyDescription(std::string_view family) {
  // An unknown family gives an empty text, which both callers take as nothing to print.
  const ToolFamily* f = findToolFamily(family);
  if (!f) return {};
  Provider* owner = findProvider(family);
  // Kept in a named string because the loop below holds only a view of it. A family without a
  // provider has nobody to ask about availability, so its rows all pass the filter.
  const std::string lines =
      toolSummaryLines(family, [owner](const ToolRow& row) { return !owner || owner->available(row.name); });
  std::string text;
  for (std::string_view part : {f->introduction, std::string_view(lines), f->closing}) {
    // Empty parts are skipped before the newline is added, so a family with no introduction or no
    // tools on offer leaves no blank line.
    if (part.empty()) continue;
    if (!text.empty()) text += '\n';
    text += part;
  }
  return text;
}

std::string executablePath() {
  char buffer[4096];
  // readlink does not end its result with a NUL, so the length has to come from n. A failure
  // returns -1 and becomes an empty path instead of an error.
  ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

std::string joined(const std::vector<std::string>& names, const char* separator) {
  std::string out;
  for (const auto& n : names) {
    if (!out.empty()) out += separator;
    out += n;
  }
  return out;
}

// Cuts to at most `limit` bytes without splitting a UTF-8 character.
std::string cutUtf8(const std::string& text, size_t limit) {
  if (text.size() <= limit) return text;
  // Looks at the first byte that would be dropped and steps back while it is a continuation byte
  // (10xxxxxx). For "aé" (61 C3 A9) and limit 2, byte 2 is A9, so end falls to 1; C3 there starts
  // a character, and "a" remains.
  size_t end = limit;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

// The fixed opening of serverInstructions(); the families' descriptions are appended to it at run
// time. The tool names in it are plain text that nothing here checks against the tool table, so a
// renamed tool has to be changed here by hand.
const char kIntroduction[] =
    "Plovermark is a photo browser and RAW developer for Linux. You drive the running app through these "
    "tools, "
    "the way a person would through its windows and menus. Work in this order:\n"
    "\n"
    "1. Read first. describe_app says what the app does and every tool family (section=<family> for one); "
    "get_status says the folder open, the selection, the windows and the server's state; list what you need "
    "before changing anything.\n"
    "2. Look. A photo is pixels, not a file name: ask for a thumbnail or a contact sheet before and after a "
    "change.\n"
    "3. Edit through the app's own doors: the tools call the same commands as the menus, the grid and the "
    "RAW "
    "editor, so each edit is one step of the app's Undo, and the answer ends with the lines the app logged "
    "meanwhile (\"log:\"); edits are nondestructive and are written to the photo's XMP sidecar, which is the "
    "user's real work (other divaza-duz editors read it too): change only what was asked, never delete one.\n"
    "4. Look again: the thumbnail or preview after the edit, and say what changed.\n"
    "5. Never write or delete files outside what a tool says it does. Exports and publishing write only "
    "where "
    "the answer says; sync and web publishing reach other devices and people: only when asked.\n"
    "\n"
    "Calls run one at a time, in order, on the app's main thread; a call that waits answers when done or "
    "says "
    "what it was still waiting for. When something looks wrong: get_log, diagnose, menu (list=true) and "
    "press_keys.";

} // namespace

void setShellName(std::string name) {
  std::lock_guard<std::mutex> g(shellNameLock());
  shellName() = std::move(name);
}

std::string currentShellName() {
  std::lock_guard<std::mutex> g(shellNameLock());
  return shellName();
}

// Reads shellName() directly under its own lock. Going through currentShellName() would lock the
// same mutex twice on one thread.
std::string buildKind() {
  std::lock_guard<std::mutex> g(shellNameLock());
  return "Direct (" + shellName() + " shell)";
}

// Built anew at each call, so a shell name set after start-up shows. The text ends without a
// newline, because describeApp puts a blank line between sections itself.
std::string appHeader() {
  std::string h = "# Plovermark " + std::string(pm::shortVersion()) + " (" + pm::buildNumber() + "), " +
                  buildKind() + " build\n";
  h += "A photo browser and RAW developer for Linux: a thumbnail grid of the folder open (a multi-resolution "
       "cache), a full-screen viewer, a RAW editor whose edits live in Adobe-compatible XMP sidecars next to "
       "each "
       "photo (nondestructive: the original's pixels are never touched), favourites in the sidebar. The Mac "
       "app's "
       "iCloud library sync and web publishing are not in Plovermark for Linux: their tools answer with the "
       "reason.\n";
  h += "Executable: " + executablePath() + "\n";
  h += "Data: " + pm::folders::roamingDataRoot() + " (settings, presets, the catalog's sqlite) and " +
       pm::folders::localDataRoot() +
       " (the search index, offline disks' shadows \u2014 the user's real data)\n";
  h += "Caches: " + pm::folders::cache() + " (thumbnails and renders: derived, can be remade)\n";
  h += "Log: " + pm::log::filePathUtf8();
  return h;
}

std::string describeApp(std::string_view section) {
  // Normalised so that " Browser " and "browser" choose the same section. An empty key means the
  // header and every family.
  const std::string key = pm::text::asciiLowercase(pm::text::trimSpaces(section));
  std::vector<std::string> sections;
  if (key.empty() || key == "header" || key == "app") sections.push_back(appHeader());
  std::vector<std::string> familyNames;
  for (Provider* p : providers()) {
    const std::string family = p->family();
    // Recorded before the filter below, so the list of valid sections is complete even when no
    // family matches.
    familyNames.push_back(family);
    if (!key.empty() && key != pm::text::asciiLowercase(family)) continue;
    std::string text = "## " + pm::text::asciiUppercase(family);
    std::vector<std::string> tools, unavailable;
    for (const ToolEntry& e : toolEntries()) {
      if (e.family != family) continue;
      Provider* owner = findProvider(family);
      // Tools that are not available now are left out entirely. Those that are available but carry
      // an unavailableReason stay in the tool list and are named a second time in the line about
      // Linux.
      if (!owner || !owner->available(e.name)) continue;
      tools.push_back(e.name);
      if (!p->unavailableReason(e.name).empty()) unavailable.push_back(e.name);
    }
    if (!tools.empty()) text += "\nTools: " + joined(tools, ", ");
    if (!unavailable.empty())
      text += "\nNot available in Plovermark for Linux (each answers isError with its reason): " +
              joined(unavailable, ", ");
    const std::string description = familyDescription(family);
    if (!description.empty()) text += "\n\n" + description;
    sections.push_back(std::move(text));
  }
  // Reached only when the key matched neither the header nor a family, since a matching family
  // adds a section even when it has no tools. The answer quotes the section as the caller wrote
  // it, not the normalised key.
  if (sections.empty()) {
    std::string list = "header";
    for (const auto& n : familyNames) list += ", " + n;
    return "No section \"" + std::string(section) + "\". The sections: " + list + ".";
  }
  return joined(sections, "\n\n");
}

std::string serverInstructions() {
  std::string text = kIntroduction;
  for (Provider* p : providers()) {
    std::string description = familyDescription(p->family());
    if (description.empty()) continue;
    // The limit applies to the description alone. The ellipsis and the pointer to describe_app
    // come on top, so a shortened family takes somewhat more than kInstructionsFamilyBytes. One of
    // exactly 600 bytes is carried whole.
    if (description.size() > kInstructionsFamilyBytes)
      description = cutUtf8(description, kInstructionsFamilyBytes) +
                    "\u2026 (describe_app section=" + p->family() + ")";
    text += "\n\n" + pm::text::asciiUppercase(p->family()) + ": " + description;
  }
  return text;
}

// One function answers both list requests. With templates false the array stays empty and goes out
// under "resources", so the client gets a valid empty list instead of an error.
vxjson::JsonValue listResources(bool templates) {
  using vxjson::JsonValue;
  JsonValue list = JsonValue::array();
  if (templates) {
    for (size_t i = 0; i < resourceTemplateCount; ++i) {
      const ResourceTemplate& t = resourceTemplateTable[i];
      if (!findProvider(t.family)) continue;
      JsonValue entry = JsonValue::object();
      entry.set("uriTemplate", JsonValue::fromString(t.uriTemplate));
      entry.set("name", JsonValue::fromString(t.name));
      // Optional fields are left out when empty, so a client does not receive blank strings.
      // uriTemplate and name are always sent.
      if (*t.title) entry.set("title", JsonValue::fromString(t.title));
      if (*t.description) entry.set("description", JsonValue::fromString(t.description));
      if (*t.mimeType) entry.set("mimeType", JsonValue::fromString(t.mimeType));
      list.push(std::move(entry));
    }
  }
  JsonValue result = JsonValue::object();
  result.set(templates ? "resourceTemplates" : "resources", std::move(list));
  return result;
}

} // namespace pm::mcp
