// SPDX-License-Identifier: GPL-3.0-or-later
// Driving the real plovermark program in end-to-end tests: a fixture folder of one file of each
// kind the browser shows, the program started on it with fresh XDG folders of its own, its log
// read and waited on, keys sent to its window, and an orderly stop.
//
// The tests own the display (pm::test::TestDisplay sets DISPLAY); the program and the X tools
// run on whatever DISPLAY names. Not thread-safe: one test thread drives one run.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pm::test::app {

// The programs the fixture folder and the driving need; the missing ones, space-separated (empty
// when all are there).
std::string missingTools();

// The fixture folder's files, by role.
struct PhotoFolder {
  std::string folder;
  std::string jpeg;          // a plain JPEG
  std::string png;           // a PNG
  std::string heic;          // a HEIC (heif-enc)
  std::string developedJpeg; // a JPEG whose embedded XMP carries develop settings
  std::string ratedJpeg;     // a JPEG with a sidecar that rates it 4
  std::string ratedSidecar;  // that sidecar
  std::string dng;           // a mosaic DNG with orientation 6 (mkrawfixture)
  std::string pdf;           // a one-page PDF (ps2pdf)
  std::string video;         // a two-second H.264 video (ffmpeg's test source)
  // Every photo and document, in the order above (the sidecar is not one).
  std::vector<std::string> files() const;
};

// Makes the folder "photos" below a new temporary folder. On failure the folder is empty and
// error says which step failed.
PhotoFolder makePhotoFolder(std::string* error);

// One run of the program.
class AppRun {
public:
  using Env = std::vector<std::pair<std::string, std::string>>;

  // Starts the program with args (after the program's path) and the extra environment, in fresh
  // XDG folders below a new temporary folder; PM_DEV_HEADLESS is cleared so that it opens its
  // window on DISPLAY.
  explicit AppRun(std::vector<std::string> args, Env env = {});
  // The same in the given folder of XDG folders (one an earlier run used, so that this run finds
  // what that one left), which is made when it is missing.
  AppRun(std::vector<std::string> args, Env env, std::string root);
  ~AppRun(); // stop() when still running
  AppRun(const AppRun&) = delete;
  AppRun& operator=(const AppRun&) = delete;

  bool started() const { return pid_ > 0; }
  // The program's process id (the AT-SPI client finds its windows by it); -1 when not started.
  int pid() const { return pid_; }
  bool running();
  // The running program's resident high-water mark (VmHWM) in bytes; 0 when it cannot be read.
  uint64_t peakResidentBytes() const;
  // XDG_DATA_HOME, XDG_CACHE_HOME, ... of the run.
  const std::string& root() const { return root_; }
  std::string logPath() const;
  // The program's cache folder ($XDG_CACHE_HOME/plovermark).
  std::string cacheFolder() const;
  // What the program wrote to standard output and standard error.
  std::string output() const;

  // The log's messages ("[category] text", without the time), in order.
  std::vector<std::string> logMessages() const;
  // The first message that matches, waiting up to limit; none when the time ran out or the program
  // ended without writing one.
  std::optional<std::string> waitForLog(const std::function<bool(const std::string&)>& match,
                                        std::chrono::seconds limit);
  std::optional<std::string> waitForLogPrefix(const std::string& prefix, std::chrono::seconds limit);
  // Waits until the thumbnail cache has made every level of the folder (named by its last
  // component): the scheduler's report that its second pass over the folder is complete.
  bool waitForCacheIdle(const std::string& folderName, std::chrono::seconds limit);

  // The program's main window ("Plovermark"), waiting up to limit; empty when none appeared.
  std::string windowId(std::chrono::seconds limit = std::chrono::seconds(60));
  // Activates the window and sends each key (xdotool names: "ctrl+r", "F2", "Delete", ...) with a
  // short pause after each; false when the window or xdotool failed.
  bool sendKeys(const std::vector<std::string>& keys,
                std::chrono::milliseconds pause = std::chrono::milliseconds(300));

  // Sends keys, or types text, to whatever window has the focus now (a dialog the program opened,
  // say), with the same pause; false when xdotool failed.
  bool sendKeysToFocused(const std::vector<std::string>& keys,
                         std::chrono::milliseconds pause = std::chrono::milliseconds(300));
  bool typeText(const std::string& text);
  // Waits until a window named exactly `name` (a dialog the program opened) is shown and has the
  // focus; false when none did within limit.
  bool waitForFocusedWindow(const std::string& name, std::chrono::seconds limit = std::chrono::seconds(30));
  // Waits until a window of the program other than its main window has the focus (a dialog, which
  // carries the program's name as its title as the main window does).
  bool waitForFocusedDialog(std::chrono::seconds limit = std::chrono::seconds(30));

  // The MCP discovery file ($XDG_DATA_HOME/plovermark/mcp/<pid>.json) once the program's server
  // listens, waiting up to limit; empty when none appeared.
  std::string waitForMcp(std::chrono::seconds limit = std::chrono::seconds(60));
  // The run's environment (XDG folders and the extra variables), for clients that must find it:
  // `plovermark --mcp-stdio` looks for the discovery file where the program wrote it.
  std::vector<std::string> environment() const;

  // The orderly stop: SIGTERM, then the exit code; -1 when the program had to be killed after limit.
  int stop(std::chrono::seconds limit = std::chrono::seconds(90));

private:
  Env env_;
  std::string root_;
  std::string outputFile_;
  std::string window_;
  int pid_ = -1;
  int exitCode_ = -1;
};

// A new folder for a run's XDG folders whose settings file answers the first-run question
// (nothing may leave the machine; the welcome window does not ask), for AppRun's root argument.
std::string makeAnsweredRoot();

// The MCP TypeScript SDK's clients (tests/mcp/client/*.mjs): why they cannot run here (the SDK or
// node is not installed), empty when they can.
std::string mcpClientMissing();
// Runs the client script of tests/mcp/client in the run's environment (where `plovermark
// --mcp-stdio` finds the discovery file) with the program's path, the SDK's folder and args; its
// exit status, what it printed in *output.
int runMcpClient(const AppRun& app, const std::string& script, const std::vector<std::string>& args,
                 std::string* output);

// Type-to-select takes the keys typed within a second of each other, digits included: the next
// key is a command only once that second has passed.
inline constexpr std::chrono::milliseconds kTypeSelectPause{1300};

// How often the end-to-end tests look at the running program (each look reads its log or runs a
// tool), and how long they look for a state by default (pm::test::eventually).
inline constexpr std::chrono::milliseconds kLookInterval{100};
inline constexpr std::chrono::seconds kLookLimit{60};

// Every regular file below the folder (the cache's level files, say), sorted; empty when none.
std::vector<std::string> filesBelow(const std::string& folder);

// A picture read back for comparison: 8-bit RGBA rows without padding.
struct Picture {
  int width = 0, height = 0;
  std::vector<unsigned char> rgba;
};
// A PNG a standard tool wrote; none when it does not decode.
std::optional<Picture> readPicture(const std::string& png);
// What the screen shows now, through ImageMagick's import; none when it failed.
std::optional<Picture> screenshot();
// A JPEG XL level file read through djxl, the format's own decoder.
std::optional<Picture> decodeLevel(const std::string& jxl);
// An 8-bit sRGB value as linear light, and the mean linear light of R, G and B.
double linearLight(unsigned char v);
double meanLight(const Picture& p);

// The photo's level files of one size in its cache entry ("256.jxl", "256_x….jxl" for edited
// states).
std::vector<std::string> levelFiles(const std::string& cacheFolder, const std::string& photo, int size);
// The newest 256 level of the photo; empty when it has none.
std::string newestLevel256(const std::string& cacheFolder, const std::string& photo);

// One XMP value of a sidecar as exiftool reads it (numbers as numbers); empty when absent.
std::string sidecarValue(const std::string& sidecar, const std::string& tag);
// The sidecar the program writes for a photo: its name with ".xmp" for the extension.
std::string sidecarOf(const std::string& photo);

// The names in "stand-in: <name>[ <detail>]" messages, each once, in the order first logged.
std::vector<std::string> standInNames(const std::vector<std::string>& messages);
// The names of the start-up census ("[app] stand-ins at start (N): a, b, c"); none without that
// message. count gets N.
std::optional<std::vector<std::string>> censusNames(const std::vector<std::string>& messages,
                                                    size_t* count = nullptr);

} // namespace pm::test::app
