// SPDX-License-Identifier: GPL-3.0-or-later
// Report builders, host facts and the report JSON.
#include "win/feedback/report.h"

#include "foundation/build_info.h"
#include "foundation/crypto.h"
#include "foundation/json.h"
#include "foundation/settings_file.h"
#include "foundation/text.h"
#include "win/feedback/crash_capture.h"

#include <sys/utsname.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

namespace pm::feedback {

namespace {

// Limits of the report's fields, as the service stores them.
constexpr size_t kErrorMessageBytes = 2000;
// Tighter than kStackBytes: makeErrorReport cuts a stack to 8000 bytes first, so the 50000 applied
// in buildReport only matters for reports filled in another way.
constexpr size_t kErrorStackBytes = 8000;
constexpr size_t kAppBytes = 200;
constexpr size_t kVersionBytes = 100;
constexpr size_t kOsBytes = 200;
constexpr size_t kUrlBytes = 2000;
constexpr size_t kMessageBytes = 20000;
constexpr size_t kStackBytes = 50000;

// One mutex guards all three members, and readers take a copy or make their call while holding it.
// It is not recursive, so code that runs under it must not come back for it.
struct Overrides {
  std::mutex lock;
  std::optional<HostFactsOverride> facts;
  std::function<int64_t()> clock;
  std::function<std::optional<DesktopFacts>()> desktop;
};
Overrides& overrides() {
  static auto* o = new Overrides;
  return *o;
}

std::optional<HostFactsOverride> testFacts() {
  std::lock_guard<std::mutex> hold(overrides().lock);
  return overrides().facts;
}

// Leaves an empty text out of the JSON altogether instead of writing "", so a reader must treat
// these members as optional.
void setStringMember(vxjson::JsonValue& object, const char* key, const std::string& text) {
  if (!text.empty()) object.set(key, vxjson::JsonValue::makeString(text));
}

// PRETTY_NAME of an os-release file, unquoted; empty when absent.
std::string prettyNameOf(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  while (std::getline(in, line)) {
    // Matches only at the start of the line, and the first match wins. The prefix is 12 characters
    // long, which is where the value begins.
    if (line.rfind("PRETTY_NAME=", 0) != 0) continue;
    std::string value = line.substr(12);
    if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') && value.back() == value.front())
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

// The XKB layout the system is configured with (the console and X default); empty when unknown.
std::string keyboardLayout() {
  std::ifstream in("/etc/default/keyboard");
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("XKBLAYOUT=", 0) != 0) continue;
    // The value may list several layouts: XKBLAYOUT="us,de" gives us,de, passed on as it stands.
    std::string value = line.substr(10);
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
      value = value.substr(1, value.size() - 2);
    return value;
  }
  return {};
}

std::string userLocale() {
  // This is the POSIX order of precedence for the language of messages; a variable that is set but
  // empty counts as unset and the next one is tried.
  for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = std::getenv(name);
    if (value && *value) return pm::text::tagFromPosixLocale(value);
  }
  return {};
}

} // namespace

// The limit counts bytes, and the cut moves back so that it does not split a character. For "aé"
// (61 C3 A9) with limit 2, byte 2 is the continuation A9, so n drops to 1, byte 1 is the lead C3,
// and "a" is returned. Reading text[n] is in range because the text is longer than the limit.
std::string truncateUtf8(std::string_view text, size_t limit) {
  if (text.size() <= limit) return std::string(text);
  size_t n = limit;
  while (n > 0 && (static_cast<unsigned char>(text[n]) & 0xC0) == 0x80) --n;
  return std::string(text.substr(0, n));
}

std::string appVersion() {
  return std::string(pm::shortVersion()) + " build " + pm::buildNumber();
}

std::string bundleIdentifier() {
  return pm::reportBundleIdentifier();
}

// Joins name, kernel release and architecture, leaving out what is unknown: an empty name, an
// empty release and "i686" give "Linux x86". A machine name outside the cases below adds nothing.
std::string osText(const std::string& prettyName, const std::string& release, const std::string& machine) {
  std::string arch;
  if (machine == "x86_64")
    arch = " x64";
  else if (machine == "aarch64" || machine == "arm64")
    arch = " ARM64";
  else if (machine.size() == 4 && machine[0] == 'i' && machine.substr(2) == "86")
    arch = " x86";
  std::string text = prettyName.empty() ? "Linux" : prettyName;
  if (!release.empty()) text += " " + release;
  return text + arch;
}

std::string osDescription() {
  if (auto facts = testFacts()) return facts->os;
  std::string pretty = prettyNameOf("/etc/os-release");
  // os-release may exist only in its /usr/lib location, so that is the second try.
  if (pretty.empty()) pretty = prettyNameOf("/usr/lib/os-release");
  struct utsname names {};
  if (::uname(&names) != 0) return osText(pretty, {}, {});
  return osText(pretty, names.release, names.machine);
}

std::string computerName() {
  if (auto facts = testFacts()) return facts->host;
  // Zero-filled and passed one byte short, because gethostname need not terminate a name it had to
  // cut; the last byte stays zero.
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0 || !name[0]) return "unknown";
  return name;
}

int64_t nowMs() {
  {
    std::lock_guard<std::mutex> hold(overrides().lock);
    // The test clock runs while the lock is held, so it must not call nowMs or one of the setters,
    // or the thread would block on itself.
    if (overrides().clock) return overrides().clock();
  }
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double nextTimestamp(double previous) {
  // Grows even when the clock stands still or is set back: with previous and clock both at
  // 1700000000000 the result is 1700000000000.001. Doubles of that size lie about 0.00024 apart,
  // so the step of 0.001 is not rounded away.
  return std::max(static_cast<double>(nowMs()), previous + 0.001);
}

bool diagnosticLogsAllowed() {
  vxjson::JsonValue value;
  if (pm::SettingsFile::get(kDiagnosticLogsKey, &value) && value.kind == vxjson::JsonValue::Kind::Bool)
    return value.boolean;
  // Allowed by default: a missing setting or one that is not a boolean counts as yes.
  return true;
}

std::string screenText(int width, int height, double scale) {
  if (width <= 0 || height <= 0) return {};
  // The scale becomes a whole number of at least 1: 1920, 1080 and 1.5 give "1920x1080@2x", a
  // scale of 1.25 gives "@1x", and 0.4 rounds to 0 and is raised to 1.
  const int whole = std::max(1, static_cast<int>(std::lround(scale)));
  return std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(whole) + "x";
}

void setDesktopFactsSource(std::function<std::optional<DesktopFacts>()> source) {
  std::lock_guard<std::mutex> hold(overrides().lock);
  overrides().desktop = std::move(source);
}

void setHostFactsForTesting(std::optional<HostFactsOverride> facts) {
  std::lock_guard<std::mutex> hold(overrides().lock);
  overrides().facts = std::move(facts);
}

void setClockForTesting(std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> hold(overrides().lock);
  overrides().clock = std::move(clock);
}

ReportContext collectHostFacts(const std::string& source) {
  ReportContext c;
  c.source = source;
  c.host = computerName();
  c.repo = kRepoName;
  c.build_type = kBuildType;
  c.version = appVersion();
  c.engine = kEngineName;
  // With test facts set, the environment, the keyboard file and the desktop source are not read,
  // so a test gets the same report on every machine.
  if (auto facts = testFacts()) {
    c.locale = facts->locale;
    c.keyboard = facts->keyboard;
    c.screen = facts->screen;
    return c;
  }
  c.locale = userLocale();
  c.keyboard = keyboardLayout();
  std::function<std::optional<DesktopFacts>()> desktop;
  {
    std::lock_guard<std::mutex> hold(overrides().lock);
    // Copied out and called after the lock is released, so the source may take its time or use
    // functions here that need the lock.
    desktop = overrides().desktop;
  }
  // Without a source, or when it returns nothing, screen stays empty and buildReport omits it.
  if (desktop)
    if (auto d = desktop()) c.screen = screenText(d->screenWidth, d->screenHeight, d->scale);
  return c;
}

// Fills the context by hand and not through collectHostFacts, so an error report carries no
// locale, keyboard or screen. Message and stack are cut here, before buildReport applies its wider
// limits.
Report makeErrorReport(const std::string& message, const std::string& stack, const std::string& channel) {
  Report r;
  r.type = "error";
  r.app = kAppName;
  r.version = appVersion();
  r.os = osDescription();
  r.message = truncateUtf8(message, kErrorMessageBytes);
  r.stack = truncateUtf8(stack, kErrorStackBytes);
  r.ts = nowMs();
  r.build_type = kBuildType;
  r.repo = kRepoName;
  r.context.host = computerName();
  r.context.repo = kRepoName;
  r.context.build_type = kBuildType;
  r.context.channel = channel;
  r.context.version = appVersion();
  r.context.engine = kEngineName;
  return r;
}

Report makeFeedbackReport(const std::string& message, const std::vector<Attachment>& attachments,
                          const std::string& source, const std::string& category) {
  Report r;
  r.app = kAppName;
  r.version = appVersion();
  r.os = osDescription();
  // The placeholder goes only into the report; the history entry made by submit keeps the empty
  // text. A message that is empty without attachments is left empty.
  r.message = message.empty() && !attachments.empty() ? "(attachment only)" : message;
  r.ts = nowMs();
  r.build_type = kBuildType;
  r.repo = kRepoName;
  // Covers only what can be read without the browser window; submit replaces this context with the
  // one from makeContext before building the report.
  r.context = collectHostFacts(source);
  r.context.category = category;
  r.images = attachments;
  return r;
}

// Turns a report into compact JSON, the form that enqueue stores as the payload. The byte limits
// are applied here to the outer text fields, so a caller may pass longer ones; the values in
// report itself are not changed.
std::string buildReport(const Report& report) {
  using vxjson::JsonValue;
  const ReportContext& c = report.context;
  JsonValue context = JsonValue::object();
  setStringMember(context, "source", c.source);
  setStringMember(context, "category", c.category);
  setStringMember(context, "host", c.host);
  setStringMember(context, "repo", c.repo);
  setStringMember(context, "build_type", c.build_type);
  setStringMember(context, "channel", c.channel);
  setStringMember(context, "version", c.version);
  setStringMember(context, "engine", c.engine);
  setStringMember(context, "locale", c.locale);
  setStringMember(context, "keyboard", c.keyboard);
  setStringMember(context, "screen", c.screen);
  setStringMember(context, "canvas", c.canvas);
  // A flag decides and not the values, since 0 items or subfolders off are real answers that must
  // still be sent.
  if (c.hasBrowserFacts) {
    JsonValue browser = JsonValue::object();
    browser.set("items", JsonValue::makeNumber(c.items));
    browser.set("subfolders", JsonValue::makeBool(c.subfolders));
    browser.set("thumbnail_size", JsonValue::makeNumber(c.thumbnail_size));
    setStringMember(browser, "folder", c.folder);
    // An empty name means that nothing is selected, and the whole "selected" object is then
    // absent.
    if (!c.selectedName.empty()) {
      JsonValue selected = JsonValue::object();
      selected.set("name", JsonValue::makeString(c.selectedName));
      selected.set("ext", JsonValue::makeString(c.selectedExt));
      selected.set("size", JsonValue::makeNumber(static_cast<double>(c.selectedSize)));
      selected.set("xmp", JsonValue::makeBool(c.selectedXmp));
      browser.set("selected", std::move(selected));
    }
    context.set("browser", std::move(browser));
  }
  setStringMember(context, "log_tail", c.log_tail);
  context.set("appName", JsonValue::makeString(kAppName));
  context.set("bundle", JsonValue::makeString(bundleIdentifier()));

  JsonValue outer = JsonValue::object();
  outer.set("type", JsonValue::makeString(report.type));
  outer.set("app", JsonValue::makeString(truncateUtf8(report.app, kAppBytes)));
  outer.set("bundle", JsonValue::makeString(bundleIdentifier()));
  outer.set("version", JsonValue::makeString(truncateUtf8(report.version, kVersionBytes)));
  outer.set("os", JsonValue::makeString(truncateUtf8(report.os, kOsBytes)));
  setStringMember(outer, "url", truncateUtf8(report.url, kUrlBytes));
  outer.set("message", JsonValue::makeString(truncateUtf8(report.message, kMessageBytes)));
  // JSON numbers are doubles here; a millisecond time is far below 2^53, so the conversion is
  // exact.
  outer.set("ts", JsonValue::makeNumber(static_cast<double>(report.ts)));
  outer.set("build_type", JsonValue::makeString(report.build_type));
  outer.set("repo", JsonValue::makeString(report.repo));
  outer.set("context", std::move(context));
  if (!report.images.empty()) {
    JsonValue images = JsonValue::array();
    for (const Attachment& a : report.images) {
      JsonValue image = JsonValue::object();
      image.set("name", JsonValue::makeString(a.name));
      image.set("mime", JsonValue::makeString(a.mime));
      // Binary data cannot stand in a JSON string, hence base64, which turns every 3 bytes into 4
      // characters and makes the payload about a third larger than the files.
      image.set("dataB64", JsonValue::makeString(pm::crypto::base64Encode(a.data)));
      images.push(std::move(image));
    }
    outer.set("images", std::move(images));
  }
  setStringMember(outer, "stack", truncateUtf8(report.stack, kStackBytes));
  return vxjson::serialize(outer, false);
}

// Returns the first line with something in it, trimmed of spaces, tabs and a trailing carriage
// return. "\r\n  \nSIGSEGV\r\n" skips two blank lines and gives "SIGSEGV"; a text of blank lines
// only gives the fallback "native crash".
std::string firstNonBlankLine(std::string_view text) {
  size_t at = 0;
  // The test includes at == size, so a last line without a newline and an empty text both pass
  // through once; at = end + 1 then ends the loop.
  while (at <= text.size()) {
    size_t end = text.find('\n', at);
    if (end == std::string_view::npos) end = text.size();
    std::string_view piece = text.substr(at, end - at);
    while (!piece.empty() && (piece.back() == '\r' || piece.back() == ' ' || piece.back() == '\t'))
      piece.remove_suffix(1);
    while (!piece.empty() && (piece.front() == ' ' || piece.front() == '\t')) piece.remove_prefix(1);
    if (!piece.empty()) return std::string(piece);
    at = end + 1;
  }
  return "native crash";
}

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty()) return name;
  if (folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

// Hands over a crash text and deletes its file, so that one crash is not reported again at the
// next start.
bool takePendingCrashFile(const std::string& path, std::string* text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream content;
  content << in.rdbuf();
  in.close();
  const std::string bytes = content.str();
  std::error_code ec;
  // An empty file says nothing about a crash; it is deleted so it is not looked at again.
  if (bytes.empty()) {
    std::filesystem::remove(path, ec);
    return false;
  }
  // A file whose first non-blank line lacks the mark is not taken for one of ours and stays on
  // disk untouched.
  if (firstNonBlankLine(bytes).find(kCrashMark) == std::string::npos) return false;
  std::filesystem::remove(path, ec);
  if (text) *text = bytes;
  return true;
}

// Takes at most one crash per call. The second name is tried only when the first yields nothing,
// so if both files exist the other one waits for the next call.
bool readPendingCrash(const std::string& folder, std::string* text) {
  if (takePendingCrashFile(joinPath(folder, kPendingCrashName), text)) return true;
  return takePendingCrashFile(joinPath(folder, "pending_crash.txt"), text);
}

} // namespace pm::feedback
