// SPDX-License-Identifier: GPL-3.0-or-later
// One report for the feedback service (the user's feedback or a crash), its builders, the facts
// about the machine and the build that every report carries, and its exact JSON.
//
// Every function here works on values and may run on any thread; diagnosticLogsAllowed reads the
// settings file, which does its own locking.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pm::feedback {

// One file or picture sent with a report.
struct Attachment {
  std::string name;
  std::string mime;
  std::string data;
};

// The facts around a report. Strings are UTF-8, empty when unknown.
struct ReportContext {
  std::string source; // "palette", "crash"
  std::string category;
  std::string host;
  std::string repo;       // "plovermark-win"
  std::string build_type; // "direct"
  std::string channel;    // "native-crash" for the previous run's crash
  std::string version;
  std::string engine;   // "cameraraw"
  std::string locale;   // "de-DE"
  std::string keyboard; // the XKB layout
  std::string screen;   // "1920x1080@1x"
  std::string canvas;
  bool hasBrowserFacts = false;
  int32_t items = 0;
  bool subfolders = false;
  int32_t thumbnail_size = 0;
  std::string folder;
  std::string selectedName;
  std::string selectedExt;
  int64_t selectedSize = 0;
  bool selectedXmp = false;
  std::string log_tail; // at most 2000 bytes
};

struct Report {
  std::string type = "feedback"; // "error" for crash and error reports
  std::string app;
  std::string version;
  std::string os;
  std::string url;
  std::string message;
  std::string stack;
  int64_t ts = 0; // milliseconds since 1970 UTC
  std::string build_type;
  std::string repo;
  ReportContext context;
  std::vector<Attachment> images;
};

inline constexpr const char* kAppName = "Plovermark Win";
inline constexpr const char* kRepoName = "plovermark-win";
inline constexpr const char* kBuildType = "direct";
inline constexpr const char* kEngineName = "cameraraw";
inline constexpr const char* kDiagnosticLogsKey = "QWYNSendDiagnosticLogs";

Report makeErrorReport(const std::string& message, const std::string& stack, const std::string& channel);
Report makeFeedbackReport(const std::string& message, const std::vector<Attachment>& attachments,
                          const std::string& source, const std::string& category);
ReportContext collectHostFacts(const std::string& source);
// The payload: compact JSON, members in a fixed order.
std::string buildReport(const Report& report);

// The text itself when it fits in limit bytes, else its first bytes cut back to a character.
std::string truncateUtf8(std::string_view text, size_t limit);
std::string appVersion();
// The reverse-domain bundle identifier that reports carry (a build setting).
std::string bundleIdentifier();
// "<PRETTY_NAME of os-release, else Linux> <kernel release><architecture>".
std::string osDescription();
// The name and kernel facts put together: " x64", " ARM64" or " x86" by the machine name, else none.
std::string osText(const std::string& prettyName, const std::string& release, const std::string& machine);
// The host name, or "unknown".
std::string computerName();
int64_t nowMs();
// The larger of nowMs and previous + 0.001: strictly growing stamps.
double nextTimestamp(double previous);
// True unless "QWYNSendDiagnosticLogs" holds a JSON boolean, then its value.
bool diagnosticLogsAllowed();
// "%dx%d@%dx"; empty when a side is 0 or less. The scale is the DPI scale rounded (at least 1).
std::string screenText(int width, int height, double scale);

// Reads and removes the pending crash of a folder (the current name, else the earlier one).
bool readPendingCrash(const std::string& folder, std::string* text = nullptr);
bool takePendingCrashFile(const std::string& path, std::string* text);
// The first line that is not blank after trimming, or "native crash".
std::string firstNonBlankLine(std::string_view text);
std::string joinPath(const std::string& folder, const std::string& name);

// Facts that only the running program can give (the primary screen, its scale): installed by
// the program, absent in tests and tools.
struct DesktopFacts {
  int screenWidth = 0;
  int screenHeight = 0;
  double scale = 1;
};
void setDesktopFactsSource(std::function<std::optional<DesktopFacts>()> source);

// Tests: fixed host facts and clock (null/empty restores the real ones).
struct HostFactsOverride {
  std::string os, host, locale, keyboard, screen;
};
void setHostFactsForTesting(std::optional<HostFactsOverride> facts);
void setClockForTesting(std::function<int64_t()> clock);

} // namespace pm::feedback
