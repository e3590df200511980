// SPDX-License-Identifier: GPL-3.0-or-later
// The core family: its catalogue rows, registration and dispatch, the status record with
// get_status and describe_app, and the log tools get_log and diagnose.
#include "mcp/core_tools.h"

#include "browser/services/browser_services.h"
#include "foundation/build_info.h"
#include "foundation/compat/ns_strings.h"
#include "foundation/log.h"
#include "foundation/stand_ins.h"
#include "mcp/app_description.h"
#include "mcp/core_tools_internal.h"
#include "mcp/families.h"
#include "mcp/launch.h"
#include "mcp/log_tail.h"
#include "mcp/registry.h"
#include "model/folder_manager.h"
#include "model/selection_memory.h"
#include "win/shell/services.h"

#include <climits>
#include <cmath>
#include <ctime>
#include <unistd.h>

namespace pm::mcp {

namespace {

// The revision of the shared code base this build was made from (eight hex digits).
#ifdef PM_MCP_BASE_REVISION
constexpr const char* kCodeBaseRevision = PM_MCP_BASE_REVISION;
#else
constexpr const char* kCodeBaseRevision = "00000000";
#endif

CoreWindowHooks& windowHooks() {
  static CoreWindowHooks hooks;
  return hooks;
}

std::function<std::optional<BrowserFacts>()>& factsSource() {
  static std::function<std::optional<BrowserFacts>()> source;
  return source;
}

std::optional<BrowserFacts> servicesFacts() {
  if (!pm::browser::isRunning()) return std::nullopt;
  BrowserFacts f;
  pm::model::FolderManager* fm = pm::browser::services().folderManager;
  if (!fm) return f;
  f.folder = fm->currentFolder().value_or("");
  f.available = fm->volumeOnline() && !fm->folderMissing();
  f.photos = int64_t(fm->images().size());
  f.items = int64_t(fm->items().size());
  f.scanning = fm->busy();
  f.subfolders = fm->showSubfolders();
  const pm::model::SelectionMemory& sel = fm->selection();
  f.primary = sel.selectedImage().value_or(sel.selectedFolder().value_or(""));
  f.selected = int64_t(sel.multiSelection().size());
  if (f.selected == 0 && !f.primary.empty()) f.selected = 1;
  return f;
}

std::string runningExecutable() {
  char buffer[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer);
  return n > 0 ? std::string(buffer, size_t(n)) : std::string();
}

// The words that mark an error line.
constexpr const char* kErrorWords = "error|failed|fail:|crash|exception|warning";

ToolResult getStatus() {
  const vxjson::JsonValue record = statusRecord();
  ToolResult r;
  const vxjson::JsonValue* folder = record.find("folder");
  const std::string path = folder ? folder->getString("path") : std::string();
  if (!path.empty()) {
    const vxjson::JsonValue* photos = folder->find("photos");
    const double n = photos && photos->kind == vxjson::JsonValue::Kind::Number ? photos->number : 0;
    r.addText("The folder open: " + path + " (" + std::to_string(int64_t(n)) + " photos).");
  } else {
    r.addText("No folder open.");
  }
  r.addJson(record);
  return r;
}

ToolResult describe(const Args& args) {
  const std::string section = args.has("section") ? args.getString("section") : std::string();
  return textResult(describeApp(section));
}

ToolResult getLog(const Args& args) {
  std::string pattern = args.getString("pattern");
  if (args.getBool("errors", false)) {
    pattern = pattern.empty() ? std::string(kErrorWords)
                              : "(?=.*(?:" + std::string(kErrorWords) + "))(?=.*(?:" + pattern + "))";
  }
  std::unique_ptr<LogPattern> compiled;
  if (!pattern.empty()) {
    std::string error;
    compiled = LogPattern::compile(pattern, true, &error);
    if (!compiled)
      return errorResult("pattern is not a regular expression: " + args.getString("pattern") + " (" + error +
                         ")");
  }
  double since = -1;
  if (args.has("since")) {
    since = parseSince(args.find("since"));
    if (since < 0)
      return errorResult("since: seconds ago (90), \"5m\", \"1h\", \"30s\", or the clock's \"HH:mm:ss\"");
  }
  LogFilter filter;
  filter.pattern = compiled.get();
  filter.since = since;
  filter.tag = args.getString("tag");
  const int64_t lines = std::clamp<int64_t>(args.getInt("lines", 200), 1, int64_t(kLogWindowLines));
  const GrepResult found = grepLog(size_t(lines), filter);
  const LogWindowStats stats = logWindowStats();
  ToolResult r;
  if (found.lines.empty()) {
    r.addText("No line matches.");
  } else {
    std::string text;
    for (size_t i = 0; i < found.lines.size(); ++i) {
      if (i) text += '\n';
      text += found.lines[i];
    }
    r.addText(std::move(text));
  }
  vxjson::JsonValue facts = vxjson::JsonValue::object();
  facts.set("matched", vxjson::JsonValue::fromNumber(double(found.lines.size())));
  facts.set("kept", vxjson::JsonValue::fromNumber(double(stats.kept)));
  facts.set("bytes", vxjson::JsonValue::fromNumber(double(stats.bytes)));
  facts.set("firstKept", vxjson::JsonValue::fromString(stats.firstKept));
  facts.set("file", vxjson::JsonValue::fromString(pm::log::filePathUtf8()));
  if (found.skippedByLimit > 0)
    facts.set("skippedByLimit", vxjson::JsonValue::fromNumber(double(found.skippedByLimit)));
  r.addJson(facts);
  return r;
}

ToolResult diagnose(const Args& args) {
  const int64_t n = std::clamp<int64_t>(args.getInt("lines", 100), 1, 2000);
  ToolResult r;
  r.addJson(statusRecord());
  const GrepResult found = grepLog(size_t(n), LogFilter{});
  std::string text = "The log's last " + std::to_string(found.lines.size()) + " lines:";
  for (const std::string& line : found.lines) text += "\n" + line;
  r.addText(std::move(text));
  return r;
}

bool readsWholeNumber(const std::string& text, double* out) {
  if (text.empty()) return false;
  return parseNumber(text, out);
}

} // namespace

void setCoreWindowHooks(CoreWindowHooks hooks) {
  windowHooks() = std::move(hooks);
}

const CoreWindowHooks& coreWindowHooks() {
  return windowHooks();
}

void setBrowserFactsSource(std::function<std::optional<BrowserFacts>()> source) {
  factsSource() = std::move(source);
}

std::optional<BrowserFacts> browserFacts() {
  return factsSource() ? factsSource()() : servicesFacts();
}

vxjson::JsonValue statusRecord() {
  using vxjson::JsonValue;
  JsonValue app = JsonValue::object();
  app.set("name", JsonValue::fromString("Plovermark"));
  app.set("version", JsonValue::fromString(pm::shortVersion()));
  app.set("build", JsonValue::fromString(pm::buildNumber()));
  app.set("configuration", JsonValue::fromString("Direct"));
  app.set("shell", JsonValue::fromString(currentShellName()));
  app.set("executable", JsonValue::fromString(runningExecutable()));
  app.set("macBase", JsonValue::fromString(kCodeBaseRevision));
  app.set("pid", JsonValue::fromNumber(double(::getpid())));
  app.set("log", JsonValue::fromString(pm::log::filePathUtf8()));

  JsonValue folder = JsonValue::object();
  JsonValue selection = JsonValue::object();
  if (const std::optional<BrowserFacts> f = browserFacts()) {
    folder.set("path", JsonValue::fromString(f->folder));
    folder.set("available", JsonValue::fromBool(f->available));
    folder.set("photos", JsonValue::fromNumber(double(f->photos)));
    folder.set("items", JsonValue::fromNumber(double(f->items)));
    folder.set("scanning", JsonValue::fromBool(f->scanning));
    folder.set("subfolders", JsonValue::fromBool(f->subfolders));
    selection.set("primary", JsonValue::fromString(f->primary));
    selection.set("count", JsonValue::fromNumber(double(f->selected)));
  }
  JsonValue windows = JsonValue::array();
  if (!windowHooks().windows) pm::standin::name("pm::mcp::visibleWindows").announce("mcp");
  if (windowHooks().windows)
    for (const WindowFacts& w : windowHooks().windows()) {
      JsonValue o = JsonValue::object();
      o.set("title", JsonValue::fromString(w.title));
      o.set("key", JsonValue::fromBool(w.key));
      o.set("main", JsonValue::fromBool(w.main));
      o.set("class", JsonValue::fromString(w.windowClass));
      windows.push(std::move(o));
    }
  JsonValue record = JsonValue::object();
  record.set("app", std::move(app));
  record.set("folder", std::move(folder));
  record.set("selection", std::move(selection));
  record.set("windows", std::move(windows));
  record.set("editor", JsonValue::fromString(pm::editor::isOpen() ? pm::editor::openPath() : std::string()));
  record.set("viewer", JsonValue::fromBool(pm::browser::isViewerShowing()));
  record.set("mcp", serverStatus());
  return record;
}

std::string jsonTypeName(const vxjson::JsonValue& value) {
  using K = vxjson::JsonValue::Kind;
  switch (value.kind) {
  case K::Null:
    return "null";
  case K::Bool:
    return "bool";
  case K::Number:
    return !std::isnan(value.number) && value.number == std::floor(value.number) ? "integer" : "number";
  case K::String:
    return "string";
  case K::Array:
    return "array";
  case K::Object:
    return "dictionary";
  }
  return "null";
}

double parseSince(const vxjson::JsonValue* value) {
  if (!value) return -1;
  const double now = double(std::time(nullptr));
  if (value->kind == vxjson::JsonValue::Kind::Number) return now - value->number;
  if (value->kind != vxjson::JsonValue::Kind::String) return -1;
  std::string text = value->string;
  const size_t b = text.find_first_not_of(" \t");
  if (b == std::string::npos) return -1;
  text = pm::text::asciiLowercase(text.substr(b, text.find_last_not_of(" \t") - b + 1));
  double number = 0;
  if (readsWholeNumber(text, &number)) return now - number;
  if (text.find(':') != std::string::npos) {
    int parts[3] = {0, 0, 0};
    int count = 0;
    size_t at = 0;
    while (count < 3 && at <= text.size()) {
      size_t end = text.find(':', at);
      const std::string piece = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
      char* stop = nullptr;
      if (piece.empty()) break;
      const long v = std::strtol(piece.c_str(), &stop, 10);
      if (stop == piece.c_str() || *stop) break;
      parts[count++] = int(v);
      if (end == std::string::npos) break;
      at = end + 1;
    }
    if (count < 2) return -1;
    const std::time_t t = std::time(nullptr);
    std::tm local{};
    localtime_r(&t, &local);
    local.tm_hour = parts[0];
    local.tm_min = parts[1];
    local.tm_sec = count == 3 ? parts[2] : 0;
    local.tm_isdst = -1;
    return double(std::mktime(&local));
  }
  const char unit = text.back();
  const std::string before = text.substr(0, text.size() - 1);
  double amount = 0;
  if (!before.empty() && !readsWholeNumber(before, &amount)) return -1;
  switch (unit) {
  case 'h':
    return now - amount * 3600;
  case 'm':
    return now - amount * 60;
  case 's':
    return now - amount;
  default:
    return -1;
  }
}

const std::vector<ToolRow>& coreToolRows() {
  static const std::vector<ToolRow> rows = {
      {"core",
       "get_status",
       {.title = "Status",
        .description =
            "The app now: version and build, the folder open in the grid and its photo count, the selection, "
            "the windows, and this MCP server's state (mcp: listening, socket, clients).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {},
        .summary = "read it first: the folder open, the selection, the windows and the server."},
       toolHandler<getStatus>},
      {"core",
       "describe_app",
       {.title = "Describe the app",
        .description = "What Plovermark does and every tool family, as text. `section`: one family (core, "
                       "browser, library, develop, editor, pictures, publish, sync, debug) or `header`.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("section", textSchema("A family's name, or header; none: everything"))},
        .summary = "what the app does (section=<family> for one family)."},
       toolHandler<describe>},
      {"core",
       "get_log",
       {.title = "Read the log",
        .description = "The app's log as the file plovermark.log has it, each line with its time "
                       "(HH:mm:ss.SSS), from the last 5000 lines kept in memory. The filters combine: `tag` "
                       "([mcp], [cache]... or an emoji tag like ☁️), `pattern` (a regular expression, case "
                       "ignored), `since` (seconds ago `90`, \"5m\", \"1h\", or the clock's \"14:03:21\") "
                       "and `errors` (only the lines that say error / failed / ❌ / ⚠️).",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("errors", booleanSchema("Only the error lines")),
                   optional("lines", integerSchema("How many lines at most (default 200)").between(1, 5000)),
                   optional("pattern", textSchema("A regular expression (case ignored)")),
                   optional("since", anyOfSchema({numberSchema("Seconds ago"),
                                                  textSchema("\"5m\", \"1h\", \"30s\" or \"HH:mm:ss\"")})),
                   optional("tag", textSchema("A tag: mcp, cache, …, or ☁️"))},
        .summary = "what the app did (every call's answer already ends with the lines logged during it)."},
       toolHandler<getLog>},
      {"core",
       "diagnose",
       {.title = "Diagnose",
        .description = "A first look at a problem: get_status and the log's last lines (`lines`, default "
                       "100) in one answer.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("lines", integerSchema("Log lines (default 100)").between(1, 2000))},
        .summary = "what the app did (every call's answer already ends with the lines logged during it)."},
       toolHandler<diagnose>},
      {"core",
       "menu",
       {.title = "Menu bar",
        .description =
            "Runs an item of the menu bar by its path, e.g. \"Transform>Rotate Clockwise\" or \"Edit>Copy "
            "RAW Settings\" (case ignored, the ellipsis optional, submenus joined with \">\"). An item may "
            "also be named by its shortcut (\"Transform>Ctrl+R\" or \"Transform>ctrl+r\"). A disabled item "
            "is refused with the reason. `list: true` returns the menu bar (or the menu at `path`) with each "
            "item's title, enabled, checked and shortcut.",
        .hints = {},
        .params = {optional("list", booleanSchema("List instead of running")),
                   optional("path", textSchema("Menu>Item (>Subitem…)"))},
        .summary = "runs any item of the menu bar by its path (\"Transform>Rotate Clockwise\", ellipsis "
                   "optional; list=true shows the whole bar with states and shortcuts; a disabled item is "
                   "refused with the reason)."},
       toolHandler<runMenu>},
      {"core",
       "press_keys",
       {.title = "Press keys",
        .description = "Sends key combinations to the window in front as a keyboard would: one "
                       "(\"cmd+shift+r\") or several separated by blanks (\"right right space\"). Modifiers: "
                       "ctrl (cmd reads as ctrl), shift, alt (opt, option). Keys: a-z, 0-9, return, enter, "
                       "esc, tab, space, delete, backspace, forwarddelete, left, right, up, down, home, end, "
                       "pageup, pagedown, f1-f12 and punctuation. Refused when no window can take keys. "
                       "`delay`: the pause in seconds between combinations (default 0.05).",
        .hints = {},
        .params = {required("keys", textSchema("The combinations, e.g. \"cmd+r\" or \"right right\"")),
                   optional("delay",
                            numberSchema("Seconds between combinations (default 0.05)").between(0, 2))},
        .summary = "sends a shortcut (\"ctrl+shift+r\") to the window in front."},
       toolHandler<pressKeys>},
      {"core",
       "settings_get",
       {.title = "Read a preference",
        .description =
            "A preference of the app (settings.json; the keys have the Mac's UserDefaults names) by `key`: "
            "its value and type. No key: the preferences settings_set may change, with their values.",
        .hints = {.readOnly = true, .idempotent = true},
        .params = {optional("key", textSchema("The preference's key"))},
        .summary = "read and change preferences."},
       toolHandler<settingsGet>},
      {"core",
       "settings_set",
       {.title = "Change a preference",
        .description =
            "Sets a preference (`key`, `value`): only the keys settings_get lists without a key, the "
            "Settings switches and popups they come from (search indexing, cache threshold, viewer, editor "
            "preview and RAW engine, CMYK separation, welcome, thumbnail size, subfolders, Open With); any "
            "other is refused. The value is checked against the key's type and the UI's choices; a key whose "
            "pane does more than store it goes through the pane's door (sync pause, the indexer, the RAW "
            "engine…). The app follows at once where its panes do.",
        .hints = {.idempotent = true},
        .params = {required("key", textSchema("The preference's key")),
                   required("value",
                            anyOfSchema({textSchema(), numberSchema(), booleanSchema()}, "The new value"))},
        .summary = "read and change preferences."},
       toolHandler<settingsSet>},
  };
  return rows;
}

void registerCoreTools() {
  static CoreTools* tools = new CoreTools();
  registerProvider(tools);
}

} // namespace pm::mcp
