// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX trace: switch, line writer, trace files, clock and status names.
#include "develop/ofx/trace.h"

#include "develop/ofx/property_set.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/log.h"

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace jwofx {

namespace {

// Longest trace message in bytes, terminator included.
constexpr size_t kTraceMessageBytes = 2048;
// Environment values of this many characters or more leave the decision to the preference.
constexpr size_t kTraceSwitchBytes = 16;

// The files by identifier; an entry is never revisited, so a file that failed stays absent.
std::map<std::string, std::FILE*>& traceFiles() {
  static auto* files = new std::map<std::string, std::FILE*>; // lines may come during exit
  return *files;
}

// The executable's file name without its last extension, for the header of each trace file; "OFX"
// when the link cannot be read.
std::string programName() {
  char buffer[PATH_MAX];
  const ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer);
  // readlink adds no terminator and cuts silently, so a result that fills the buffer may be
  // incomplete and is not used; otherwise n gives the length.
  if (n <= 0 || size_t(n) >= sizeof buffer) return "OFX";
  const std::string stem = std::filesystem::path(std::string(buffer, size_t(n))).stem().string();
  return stem.empty() ? "OFX" : stem;
}

// The values of a string property in one line, "A" and "B" with "," giving "A,B". An absent
// property gives an empty string, which traceClipImage shows as "(none declared)" for components.
std::string joined(const PropertySet& set, std::string_view name, const char* separator) {
  std::string out;
  const auto it = set.strings.find(name);
  if (it == set.strings.end()) return out;
  for (const std::string& value : it->second) {
    if (!out.empty()) out += separator;
    out += value;
  }
  return out;
}

} // namespace

bool traceSwitchFrom(const char* environmentValue, bool preference) {
  if (environmentValue) {
    // The scan stops after 16 characters, however long the value is. Only the exact text "0" is
    // special: "1", "no" and "00" all turn tracing on, while "0" and an empty value fall through
    // to the preference.
    const size_t length = strnlen(environmentValue, kTraceSwitchBytes);
    if (length >= 1 && length < kTraceSwitchBytes && std::strcmp(environmentValue, "0") != 0) return true;
  }
  return preference;
}

void readTraceSwitch() {
  static std::once_flag once;
  std::call_once(once, [] {
    // The preference is read only when the environment leaves the decision to it.
    const bool on =
        traceSwitchFrom(std::getenv("QWYN_OFX_TRACE"), false) || ns::defaults::boolForKey("JWOFXTrace");
    // Relaxed is enough because the flag publishes no other data; what the trace shares is guarded
    // by traceLock.
    traceOn.store(on, std::memory_order_relaxed);
  });
}

// Recursive so that a thread already holding it, for instance around a change of the current
// plug-in, can still write a line through traceWrite, which takes it again.
std::recursive_mutex& traceLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

// A bare reference to shared text: hold traceLock for as long as it is read or written.
std::string& traceCurrentPlugin() {
  static auto* identifier = new std::string;
  return *identifier;
}

double traceClock() {
  // Set by the first call, so that call returns about 0. The steady clock keeps later times from
  // jumping when the system's time is adjusted.
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

std::string traceFileName(std::string_view identifier) {
  if (identifier.empty()) return "host.log";
  std::string name(identifier);
  // A separator left in the name would point into another folder: "org.demo:Blur/2" becomes
  // "org.demo_Blur_2.log".
  for (char& c : name)
    if (c == '/' || c == ':' || c == '\\') c = '_';
  return name + ".log";
}

std::FILE* traceFile(const std::string& identifier) {
  auto& files = traceFiles();
  if (const auto it = files.find(identifier); it != files.end()) return it->second;
  std::FILE* file = nullptr;
  const std::string logPath = pm::log::filePath();
  if (!logPath.empty()) {
    const std::filesystem::path folder = std::filesystem::path(logPath).parent_path() / "ofx";
    // The error code keeps a failure from throwing; a folder that could not be made shows up as a
    // null file from fopen.
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    // "w" truncates, so a file holds one process's lines; "e" closes the descriptor on exec, so
    // programs started from here do not inherit it.
    file = std::fopen((folder / traceFileName(identifier)).c_str(), "we");
    if (file) {
      std::fprintf(file, "# OFX trace — %s — plugin %s — %s\n", programName().c_str(),
                   identifier.empty() ? "(host)" : identifier.c_str(),
                   ns::isoDateString(ns::absoluteTimeNow()).c_str());
      std::fputs("# columns: <seconds since the first traced line>  <what happened>\n", file);
      std::fputs("# MISS lines are written once per property name; everything else every time.\n", file);
      std::fflush(file);
    }
  }
  // A null is stored too: after a failure, later lines for this identifier skip the folder and
  // open attempts and reach the log only.
  files.emplace(identifier, file);
  return file;
}

void traceWrite(const char* format, va_list args) {
  char message[kTraceMessageBytes];
  message[0] = '\0';
  // Formatting happens before the lock is taken, in a buffer on the stack. Longer text is cut to
  // fit, and a format error leaves an empty message, for which a line is still written.
  if (format && std::vsnprintf(message, sizeof message, format, args) < 0) message[0] = '\0';
  // Lines are written from inside suite calls, where no exception may pass: a line that cannot
  // be written (no memory) is dropped.
  try {
    std::lock_guard<std::recursive_mutex> lock(traceLock());
    const std::string& identifier = traceCurrentPlugin();
    // The log gets the line first, so it is there even when the trace file could not be opened.
    pm::log::writef("ofx", "[OFXTRACE %s] %s", identifier.empty() ? "host" : identifier.c_str(), message);
    if (std::FILE* file = traceFile(identifier)) {
      std::fprintf(file, "%9.3f  %s\n", traceClock(), message);
      // Flushed line by line, so that if a plug-in brings the process down, the lines leading up
      // to it are already in the file.
      std::fflush(file);
    }
  } catch (...) {
  }
}

void trace(const char* format, ...) {
  va_list args;
  va_start(args, format);
  traceWrite(format, args);
  va_end(args);
}

const char* statusName(OfxStatus status) {
  // Indexed by status number, so the order is fixed: 0 is "OK", 3 "ErrUnknown", 14 "ReplyDefault".
  // 15 or a negative number gives "Stat?".
  static const char* const names[] = {
      "OK",        "Failed",    "ErrFatal",    "ErrUnknown",   "ErrMissingHostFeature", "ErrUnsupported",
      "ErrExists", "ErrFormat", "ErrMemory",   "ErrBadHandle", "ErrBadIndex",           "ErrValue",
      "ReplyYes",  "ReplyNo",   "ReplyDefault"};
  if (status < 0 || size_t(status) >= std::size(names)) return "Stat?";
  return names[status];
}

void traceClipImage(const Clip& clip, const OfxRectD* region, bool given) {
  // A clip without a name is still traced, as '?'.
  std::string name = "?";
  if (const auto it = clip.props.strings.find(kOfxPropName);
      it != clip.props.strings.end() && !it->second.empty())
    name = it->second.front();
  char regionText[160] = "full frame";
  if (region)
    std::snprintf(regionText, sizeof regionText, "[%.1f %.1f %.1f %.1f]", region->x1, region->y1, region->x2,
                  region->y2);
  if (!given) {
    trace("clip FAIL   clipGetImage('%s') region %s → NO IMAGE (kOfxStatFailed) — this host feeds Source and "
          "Output only",
          name.c_str(), regionText);
    return;
  }
  std::string components = joined(clip.props, kOfxImageEffectPropSupportedComponents, ",");
  if (components.empty()) components = "(none declared)";
  const std::string depths = joined(clip.props, kOfxImageEffectPropSupportedPixelDepths, ",");
  // Sets what the plug-in declared beside what it was given. A row is width times 16 bytes, four
  // floats of four bytes each: 1920 pixels make 30720. The width is widened before the
  // multiplication, so the product cannot overflow an int.
  trace("clip image  '%s' region %s — asked: components[%s] depths[%s] · given: %s %s bounds[0 0 %d %d] "
        "rowBytes "
        "%lld",
        name.c_str(), regionText, components.c_str(), depths.c_str(), kOfxImageComponentRGBA,
        kOfxBitDepthFloat, clip.width, clip.height, static_cast<long long>(clip.width) * 16);
}

} // namespace jwofx
