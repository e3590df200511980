// SPDX-License-Identifier: GPL-3.0-or-later
// The Settings window's panes: each a form builder run twice per paint (measure, draw), reading
// only preferences and the pane state, with callbacks that run later on the UI thread. Disk work
// (cache sizes and clears, the OpenFX scan, the Claude Code command line) runs on detached threads
// that post their results back with pm::runOnUiThread.
//
// The pane state is touched only on the UI thread.
#pragma once

#include "browser/controllers/search_records.h"
#include "export/export_formats.h"
#include "foundation/json.h"
#include "win/native/form.h"
#include "win/native/ui_theme.h"
#include "win/shell/l10n.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pm::settings::detail {

// The panes' texts are English, translated when drawn.
inline const char* tr(const char* english) {
  return pm::l10n::tr(english);
}
inline std::string tr(const std::string& english) {
  return pm::l10n::tr(english);
}
// Notes and quiet values; the warning colour marks what is missing.
inline pm::ui::COLORREF secondary() {
  return pm::ui::palette::secondaryText.resolve();
}
inline pm::ui::COLORREF warning() {
  return pm::ui::palette::warning.resolve();
}

// The state the panes share; one per process, never freed.
struct PaneState {
  std::string lastFolder;
  bool lastFolderExists = false;
  uint64_t searchReadAt = 0; // milliseconds tick; 0 forces a read
  pm::search::SearchIndexerStatus searchCounts;
  bool ocrReady = false, facesReady = false, similarReady = false, labelsReady = false;
  std::string ocrReason, facesReason, similarReason, labelsReason;
  int64_t thumbnailCacheBytes = -1; // -1: not known yet
  int64_t rawCacheBytes = -1;
  bool clearingThumbnails = false;
  bool clearingRawCache = false;
  std::string pluginScanReport;
  bool scanningPlugins = false;
};
PaneState& paneState();

// A steady millisecond tick (never 0 once the process runs a while).
uint64_t tickMs();

// Cache, display, editor, print simulation, plug-ins.
void drawCache(pm::ui::Form& form);
void drawDisplay(pm::ui::Form& form);
void drawEditor(pm::ui::Form& form);
void drawPrint(pm::ui::Form& form);
void drawPlugins(pm::ui::Form& form);
void cmykSlider(pm::ui::Form& form, const std::string& label, const std::string& key, double minimum,
                double maximum, double defaultValue, bool reset);
void measureThumbnailCache();
void measureRawDecodeCache();
// "…" for a negative size, else the toolkit's byte text.
std::string sizeText(int64_t bytes);
// The bytes of the files below folder: symbolic links are never followed, a direct subfolder
// named exactly skip (when not empty) is left out, a folder that cannot be listed counts 0.
uint64_t folderBytes(const std::string& folder, const std::string& skip);
// Makes the listing of a folder fail when the hook answers true (tests); empty: none.
void setFolderListFailureForTesting(std::function<bool(const std::string& folder)> fails);

// What may leave this computer: crash reports and the health check, automatic update checks.
void drawPrivacy(pm::ui::Form& form);

// Folders and search.
void drawFolders(pm::ui::Form& form);
void drawSearch(pm::ui::Form& form);
void reloadLastFolder();

// Open With, Quick Export and MCP.
struct OpenWithApp {
  std::string path; // a desktop-file id or an executable
  std::string name;
};
struct OpenWithChoice {
  int mode = 2; // 0 the program itself, 1 an application, 2 the system default
  std::string path;
  bool installed = false;
  std::string label;
  bool missing = false;
};
struct OpenWithTarget {
  int mode = 2;
  std::string path;
  bool other = false;
  bool separator = false;
};
struct OpenWithCache {
  std::map<int, std::vector<OpenWithApp>> handlers;
  std::map<int, OpenWithChoice> choices;
  uint64_t lastRefresh = 0;
};
OpenWithCache& openWithCache();
void drawOpenWith(pm::ui::Form& form);
void prepareOpenWithPane(int paneId);
void refreshOpenWithLabels(bool force);
void chooseApplication(int kind);
// Replaces the application chooser (tests): given the kind's content type, the chosen
// desktop-file id or nothing. Empty: GTK's chooser.
void setApplicationChooserForTesting(
    std::function<std::optional<std::string>(const std::string& contentType)> chooser);

void drawQuickExport(pm::ui::Form& form);
// The quick export's format table (the export's photo formats unless a test replaced it).
const std::vector<pm::exportsvc::ExportFormatRow>& quickExportFormatRows();
void setQuickExportFormatsForTesting(std::optional<std::vector<pm::exportsvc::ExportFormatRow>> rows);
// Replaces the folder picker of "Choose…" (tests): the chosen folder or nothing.
void setFolderChooserForTesting(std::function<std::optional<std::string>()> chooser);

struct McpPaneState {
  int found = -1; // -1 not checked yet, 0 claude not found, 1 found
  bool registered = false;
  bool busy = false;
  std::string status;
};
McpPaneState& mcpPaneState();
struct CommandResult {
  bool ok = false;
  std::string output;
};
void drawMcp(pm::ui::Form& form);
void prepareMcpPane();
std::string mcpStateText();
std::string mcpClientsText();
// The clients line of a JSON array of client objects ("name", "version", "id").
std::string clientsTextOf(const vxjson::JsonValue& clients);
std::string mcpShimCommand();
std::string claudeAddCommand();
void checkClaude();
void runClaude(const std::vector<std::string>& command, bool registering);
void finishClaudeRun(CommandResult result, bool registering);
// Runs argv (argv[0] looked up on PATH) in $HOME with its own process group, stdin /dev/null and
// stdout and stderr on one pipe; ended with its group after the time limit.
CommandResult runCommand(const std::vector<std::string>& argv);
// The full path of an executable "claude" on PATH; empty when none.
std::string whereClaude();
// The command's time limit (tests shorten it); 30 s by default.
void setCommandTimeLimitForTesting(std::chrono::milliseconds limit);
// A path quoted for a POSIX shell's double quotes: ", \, $ and ` get a backslash.
std::string shellQuoted(const std::string& path);

} // namespace pm::settings::detail
