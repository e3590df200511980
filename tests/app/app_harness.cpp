// SPDX-License-Identifier: GPL-3.0-or-later
// The end-to-end harness: the fixture folder, the program's run, its log and its window.
#include "tests/app/app_harness.h"

#include "foundation/imageio/image_decoder.h"
#include "foundation/path.h"
#include "tests/support/test_support.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

// POSIX leaves it to the program to declare this variable. programEnvironment reads it as the base
// of the child's environment.
extern char** environ;

namespace pm::test::app {

namespace harness_detail {

// standInNames looks for this text right after the log category, and the name begins where it
// ends.
constexpr const char* kStandInPrefix = "stand-in: ";
constexpr const char* kCensusPrefix = "[app] stand-ins at start (";

// Runs a tool; on failure error gets what failed with its output.
bool tool(const std::vector<std::string>& argv, std::string* error) {
  std::string output;
  if (pm::test::run(argv, &output) == 0) return true;
  // error may be null when the caller wants only the result. argv must hold at least the program's
  // name, which also heads the message.
  if (error) *error = argv.front() + " failed: " + output;
  return false;
}

// A one-page PostScript picture, for ps2pdf.
constexpr const char* kPage = "%!PS\n<< /PageSize [300 400] >> setpagedevice\n"
                              "0.2 0.4 0.8 setrgbcolor 40 60 220 260 rectfill\n"
                              "/Helvetica findfont 24 scalefont setfont 0 0 0 setrgbcolor 40 340 moveto "
                              "(Census) show\nshowpage\n";

// The environment of the program: ours with the XDG folders replaced and the window allowed.
std::vector<std::string> programEnvironment(const std::string& root, const AppRun::Env& extra) {
  // A map holds each name once, and later assignments win. The order below matters: the inherited
  // values first, then the four folders, then the caller's extras, which may replace any of them.
  std::map<std::string, std::string> values;
  for (char** e = environ; e && *e; ++e) {
    const std::string entry(*e);
    // Split at the first "=", since a value may hold more of them: "A=b=c" gives the name A and
    // the value "b=c". An entry without one is dropped.
    const size_t eq = entry.find('=');
    if (eq != std::string::npos) values[entry.substr(0, eq)] = entry.substr(eq + 1);
  }
  // Taken out before the extras are added, so a test can still set it on purpose.
  values.erase("PM_DEV_HEADLESS");
  values["XDG_DATA_HOME"] = root + "/data";
  values["XDG_CONFIG_HOME"] = root + "/config";
  values["XDG_CACHE_HOME"] = root + "/cache";
  values["XDG_RUNTIME_DIR"] = root + "/run";
  for (const auto& [key, value] : extra) values[key] = value;
  std::vector<std::string> out;
  for (const auto& [key, value] : values) out.push_back(key + "=" + value);
  return out;
}

// Starts the program without waiting for it and returns its process id, or -1 when it could not be
// started. The file actions run in the child in the order they are added here.
int spawnProgram(const std::vector<std::string>& argv, const std::vector<std::string>& env,
                 const std::string& cwd, const std::string& outputFile) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // First, so that the program works in cwd from the start; a relative output path would be opened
  // below cwd as well.
  posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
  posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  // Must follow the opening of descriptor 1: it makes standard error a copy of it, and both
  // streams then write to one file through one shared position.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // A program that reads its standard input gets end of file at once instead of taking the test
  // runner's input.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // These arrays only point into the strings of argv and env, which have to stay unchanged until
  // posix_spawn returns. Each needs a null pointer at its end.
  std::vector<char*> args, envp;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const std::string& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  pid_t pid = -1;
  // posix_spawn, unlike posix_spawnp, does not search PATH, so the first argument has to be a
  // path. It returns an error number rather than setting errno, and 0 means success.
  const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

} // namespace harness_detail

using namespace std::chrono_literals;

std::string missingTools() {
  // Names are joined with single blanks. An empty result means that everything is there, so a test
  // can use the text as its reason for skipping.
  std::string missing;
  for (const char* p : {"Xvfb", "openbox", "xdotool", "convert", "exiftool", "heif-enc", "ps2pdf", "ffmpeg"})
    if (!pm::test::haveProgram(p)) missing += std::string(missing.empty() ? "" : " ") + p;
  // The programs of this build are looked for by their path in the build tree, not on PATH, and
  // must be executable.
  for (const char* built : {"plovermark", "mkrawfixture"})
    if (access(pm::test::binPath(built).c_str(), X_OK) != 0)
      missing += std::string(missing.empty() ? "" : " ") + pm::test::binPath(built);
  return missing;
}

std::vector<std::string> PhotoFolder::files() const {
  // The sidecar rated.xmp is left out: it belongs to the rated photo and is not a picture or
  // document of its own.
  return {jpeg, png, heic, developedJpeg, ratedJpeg, dng, pdf, video};
}

namespace {

// The fixture's files, made into folder (named as PhotoFolder names them).
bool makePhotoFiles(const std::string& dir, std::string* error) {
  using harness_detail::tool;
  // Intermediate files go to a folder of their own, since whatever lies in dir becomes part of the
  // fixture that the program sees.
  const std::string work = pm::test::makeTempDir("fixture-work");
  // These names are repeated in makePhotoFolder, and the two lists must agree, or the paths handed
  // to a test would name files that are never made.
  const std::string jpeg = dir + "/plain.jpg", png = dir + "/graphic.png", heic = dir + "/phone.heic",
                    developedJpeg = dir + "/developed.jpg", ratedJpeg = dir + "/rated.jpg",
                    ratedSidecar = dir + "/rated.xmp", dng = dir + "/portrait.dng", pdf = dir + "/document.pdf",
                    video = dir + "/clip.mp4";
  // Seeded fractal noise: every picture has detail, none is uniform.
  auto picture = [&](const std::string& seed, const std::string& size, const std::string& out) {
    // The seed sets the noise, so each picture differs from the others and comes out the same when
    // it is made again.
    return tool({"convert", "-seed", seed, "-size", size, "plasma:fractal", "-blur", "0x1", out}, error);
  };
  // The HEIC photo is made in two steps: the noise is written as a PNG first, and heif-enc encodes
  // that. The steps below are joined by &&, so each source exists before the tool that reads it
  // runs, and the first failure ends the work.
  const std::string heicSource = work + "/phone.png";
  const std::string page = work + "/page.ps";
  // The photos are larger than the cache's threshold for decoding small sources directly
  // (200 KB), so that each gets levels of its own.
  return picture("1", "1600x1200", jpeg) && picture("2", "480x360", png) &&
         picture("3", "1600x1200", heicSource) && tool({"heif-enc", "-q", "80", heicSource, "-o", heic}, error) &&
         picture("4", "1600x1200", developedJpeg) &&
         tool({"exiftool", "-q", "-overwrite_original", "-XMP-crs:Exposure2012=+1.0", "-XMP-crs:HasSettings=True",
               developedJpeg},
              error) &&
         picture("5", "1600x1200", ratedJpeg) &&
         tool({"exiftool", "-q", "-o", ratedSidecar, "-XMP-xmp:Rating=4", ratedJpeg}, error) &&
         // A bright patch on a coloured ground: a picture with something in it.
         tool({pm::test::binPath("mkrawfixture"), "--out", dng, "--orientation", "6", "--size", "640x480", "--noise",
               "40", "--fill", "3000,5000,2500", "--patch", "60,60,240,160,12000"},
              error) &&
         pm::test::writeFile(page, harness_detail::kPage) && tool({"ps2pdf", page, pdf}, error) &&
         tool({"ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
               "testsrc=size=320x240:rate=10:duration=2", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
               "yuv420p", video},
              error);
}

} // namespace

PhotoFolder makePhotoFolder(std::string* error) {
  PhotoFolder f;
  // The photos get a subfolder with a fixed name inside the new temporary folder, so the folder's
  // name is the same in every run and its path is not.
  const std::string dir = pm::test::makeTempDir("fixture") + "/photos";
  if (mkdir(dir.c_str(), 0755) != 0) {
    if (error) *error = "could not make " + dir;
    // On failure every path in the result is empty, which is how a caller tells it from a finished
    // folder.
    return {};
  }
  f.folder = dir;
  // The paths are filled in before any file exists. They become valid only when the copy at the
  // end of this function succeeds.
  f.jpeg = dir + "/plain.jpg";
  f.png = dir + "/graphic.png";
  f.heic = dir + "/phone.heic";
  f.developedJpeg = dir + "/developed.jpg";
  f.ratedJpeg = dir + "/rated.jpg";
  f.ratedSidecar = dir + "/rated.xmp";
  f.dng = dir + "/portrait.dng";
  f.pdf = dir + "/document.pdf";
  f.video = dir + "/clip.mp4";
  // The files are made once per build tree (ImageMagick's fractals and the HEIC encoder cost about
  // ten seconds of CPU) and copied for each test; a change of this recipe or of mkrawfixture makes
  // them again.
  struct stat raw {};
  stat(pm::test::binPath("mkrawfixture").c_str(), &raw);
  // The key covers this source file's whole text and the size and modification time of
  // mkrawfixture. A size of 81920 and a time of 1700000000 add "81920:1700000000" to the digested
  // text. Any edit here, even to a comment, gives a new key and so new files.
  const std::string key =
      "photo-folder-" + pm::test::textDigest(pm::test::readFile(std::string(PM_SOURCE_DIR) + "/tests/app/app_harness.cpp") +
                                             std::to_string(raw.st_size) + ":" + std::to_string(raw.st_mtime));
  // The lambda writes to the folder it is handed and not to dir, so that the kept set stays apart
  // from the copy a test may change.
  if (!pm::test::copyKeptFixture(key, dir, [&](const std::string& folder) { return makePhotoFiles(folder, error); },
                                 error))
    return {};
  return f;
}

// An empty root asks the other constructor for a new temporary folder.
AppRun::AppRun(std::vector<std::string> args, Env env)
    : AppRun(std::move(args), std::move(env), std::string()) {}

AppRun::AppRun(std::vector<std::string> args, Env env, std::string root) {
  // Passing a root lets a run start from prepared settings, as makeAnsweredRoot makes them, or
  // from the data an earlier run left.
  root_ = root.empty() ? pm::test::makeTempDir("app") : std::move(root);
  mkdir(root_.c_str(), 0700);
  for (const char* sub : {"data", "config", "cache", "run"}) {
    const std::string p = root_ + "/" + sub;
    mkdir(p.c_str(), 0700);
    // mkdir's mode is cut by the umask and does nothing to a folder that already exists. chmod
    // gives 0700 in both cases, which the XDG rules demand of the runtime folder.
    chmod(p.c_str(), 0700);
  }
  outputFile_ = root_ + "/output.txt";
  // Kept so that environment() can later build the same environment for a helper program.
  env_ = env;
  // The program's path becomes the first argument, which is also what spawnProgram executes.
  args.insert(args.begin(), pm::test::binPath("plovermark"));
  // A failed start leaves -1 here and raises no error. running() then reports false, and the
  // waiting methods end at their first look.
  pid_ =
      harness_detail::spawnProgram(args, harness_detail::programEnvironment(root_, env), root_, outputFile_);
}

std::string AppRun::waitForMcp(std::chrono::seconds limit) {
  // The file carries the process id, so one left in the same root by an earlier run is not taken
  // for this one. The name is built before the wait because running() resets pid_ when the program
  // ends.
  const std::string file = root_ + "/data/plovermark/mcp/" + std::to_string(pid_) + ".json";
  struct stat st {};
  if (pid_ <= 0) return {};
  // The wait ends when the file has content or when the program has ended. A file that was just
  // created and is still empty does not count.
  const bool found = pm::test::eventually(
      [&] { return (::stat(file.c_str(), &st) == 0 && st.st_size > 0) || !running(); }, kLookInterval, limit);
  // The file is looked at again because the wait also succeeds when the program merely ended.
  return found && ::stat(file.c_str(), &st) == 0 ? file : std::string();
}

std::vector<std::string> AppRun::environment() const {
  return harness_detail::programEnvironment(root_, env_);
}

std::string makeAnsweredRoot() {
  const std::string root = pm::test::makeTempDir("app");
  // The order matters: mkdir makes one level only, so the parent comes first. The path matches the
  // XDG_CONFIG_HOME that programEnvironment sets below the same root.
  for (const char* sub : {"/config", "/config/plovermark"}) ::mkdir((root + sub).c_str(), 0700);
  // Written before the program starts, so that it finds the consent question already answered.
  pm::test::writeFile(root + "/config/plovermark/settings.json", "{\"PMConsentAnswered\":true}");
  return root;
}

AppRun::~AppRun() {
  // running() also collects the exit status of a program that ended by itself, so no zombie
  // process is left behind.
  if (running()) stop();
}

uint64_t AppRun::peakResidentBytes() const {
  if (pid_ <= 0) return 0;
  std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
  std::string line;
  // The kernel gives the peak in units of 1024 bytes, hence the shift by 10. For "VmHWM:   204800
  // kB" the number is read from after the colon, with leading blanks skipped, and 204800 becomes
  // 209715200 bytes.
  while (std::getline(status, line))
    if (line.rfind("VmHWM:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10) << 10;
  // Reached when the status file cannot be read or has no such line, as for a process that has
  // ended but not been waited for. Ask while the program is running.
  return 0;
}

// More than a question: the first call after the program's end collects its exit status, stores
// the exit code and clears pid_. Later calls then return false straight away.
bool AppRun::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  // WNOHANG returns 0 at once while the program is still running, so this never blocks.
  const pid_t done = waitpid(pid_, &status, WNOHANG);
  if (done == 0) return true;
  // An end by signal is given as 128 plus the signal's number, as shells do: SIGTERM, number 15,
  // gives 143.
  if (done == pid_) exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  // Once waited for, the number may be given to another process. Clearing it keeps stop() from
  // sending a signal to a stranger.
  pid_ = -1;
  return false;
}

std::string AppRun::logPath() const {
  // Below the data folder that programEnvironment passes as XDG_DATA_HOME, so every root has a log
  // of its own.
  return root_ + "/data/plovermark/Logs/plovermark.log";
}

std::string AppRun::cacheFolder() const {
  return root_ + "/cache/plovermark";
}

std::string AppRun::output() const {
  return pm::test::readFile(outputFile_);
}

std::vector<std::string> AppRun::logMessages() const {
  std::vector<std::string> out;
  std::istringstream in(pm::test::readFile(logPath()));
  std::string line;
  while (std::getline(in, line)) {
    // Cuts the first word of each line: "12:00:01 [app] ready" becomes "[app] ready". A line
    // without a blank is kept whole.
    const size_t space = line.find(' ');
    out.push_back(space == std::string::npos ? line : line.substr(space + 1));
  }
  return out;
}

std::optional<std::string> AppRun::waitForLog(const std::function<bool(const std::string&)>& match,
                                              std::chrono::seconds limit) {
  // The result of the wait itself is not used, since it also succeeds when the program ends. Only
  // a match fills this.
  std::optional<std::string> found;
  pm::test::eventually(
      [&] {
        // The log is read once more after the program ended: its last lines count.
        const bool alive = running();
        // Each look reads the whole log from its start, so a message written before the call
        // counts too, and the earliest match is returned. To wait for a repeated message, the
        // match function has to tell the new one from the old.
        for (const std::string& message : logMessages())
          if (match(message)) {
            found = message;
            return true;
          }
        // Uses the state taken before the log was read. Asking only now could miss lines written
        // between the reading and the program's end.
        return !alive;
      },
      100ms, limit);
  return found;
}

std::optional<std::string> AppRun::waitForLogPrefix(const std::string& prefix, std::chrono::seconds limit) {
  // The prefix has to include the category, such as "[app] ", because logMessages cuts only the
  // word before it.
  return waitForLog([&](const std::string& m) { return m.rfind(prefix, 0) == 0; }, limit);
}

// folderName must be the name as the program writes it in its log. The rest of that line may vary,
// since only its beginning is compared.
bool AppRun::waitForCacheIdle(const std::string& folderName, std::chrono::seconds limit) {
  // The scheduler's second pass makes the levels the first left out; its report ends the work.
  return waitForLogPrefix("[scheduler] PRECACHE: " + folderName + " livelli restanti", limit).has_value();
}

std::string AppRun::windowId(std::chrono::seconds limit) {
  // The id is looked up once and then kept for the life of this object.
  if (!window_.empty()) return window_;
  std::string id;
  pm::test::eventually(
      [&] {
        std::string out;
        // The pattern is anchored at both ends, so a window whose title merely contains the name
        // is not taken for the main window.
        if (pm::test::run({"xdotool", "search", "--onlyvisible", "--name", "^Plovermark$"}, &out) == 0) {
          std::istringstream in(out);
          if (std::getline(in, id) && !id.empty()) return true;
        }
        // A failed look must not leave part of an id behind, because the code after the wait takes
        // any text here as a find.
        id.clear();
        return !running();
      },
      200ms, limit);
  // Only a found id is stored, so a later call searches again after a failure.
  return id.empty() ? std::string() : (window_ = id);
}

bool AppRun::sendKeys(const std::vector<std::string>& keys, std::chrono::milliseconds pause) {
  const std::string id = windowId();
  if (id.empty()) return false;
  // `windowactivate --sync` waits for an activation event that never comes when the window is
  // active already (seconds per call): ask first, and only then activate and wait for it.
  auto active = [&] {
    std::string out;
    // xdotool ends its answer with a newline, so only the text before it is compared with the id.
    return pm::test::run({"xdotool", "getactivewindow"}, &out) == 0 && out.substr(0, out.find('\n')) == id;
  };
  if (!active()) {
    // A window manager busy with the program's other windows may drop an activation: it is asked
    // again each second until the window is active.
    auto ask = std::chrono::steady_clock::now();
    const bool activated = pm::test::eventually(
        [&] {
          if (active()) return true;
          if (const auto now = std::chrono::steady_clock::now(); now >= ask) {
            // Sent without --sync, so that the call returns at once; the look every 50 ms above
            // notices when the window has become active.
            pm::test::run({"xdotool", "windowactivate", id});
            // The looks come every 50 ms but the requests at most once a second, so about 15 are
            // made before the wait gives up.
            ask = now + 1s;
          }
          return false;
        },
        50ms, 15s);
    if (!activated) return false;
  }
  for (const std::string& key : keys) {
    // No window is named, so the key goes to whichever has the focus, which is why activation
    // comes first. A failure ends the series, with the earlier keys already delivered.
    if (pm::test::run({"xdotool", "key", key}) != 0) return false;
    std::this_thread::sleep_for(pause); // the user's pace between keys
  }
  return true;
}

// Unlike sendKeys, this activates nothing. It is for dialogs and other windows that already have
// the focus, which activating the main window would take away; wait for that focus first.
bool AppRun::sendKeysToFocused(const std::vector<std::string>& keys, std::chrono::milliseconds pause) {
  for (const std::string& key : keys) {
    if (pm::test::run({"xdotool", "key", key}) != 0) return false;
    std::this_thread::sleep_for(pause); // the user's pace between keys
  }
  return true;
}

bool AppRun::typeText(const std::string& text) {
  // The delay is the time between keystrokes in milliseconds, so a text of 25 characters takes
  // about a second.
  const bool typed = pm::test::run({"xdotool", "type", "--delay", "40", text}) == 0;
  std::this_thread::sleep_for(300ms); // the user's pause after typing
  return typed;
}

bool AppRun::waitForFocusedWindow(const std::string& name, std::chrono::seconds limit) {
  bool focused = false;
  pm::test::eventually(
      [&] {
        std::string shown, active;
        // The name is put into a regular expression, so characters such as a dot or a bracket act
        // as a pattern unless the caller escapes them.
        if (pm::test::run({"xdotool", "search", "--onlyvisible", "--name", "^" + name + "$"}, &shown) == 0 &&
            pm::test::run({"xdotool", "getactivewindow"}, &active) == 0) {
          // Both commands print window ids in decimal, so the two can be compared as text.
          const std::string id = active.substr(0, active.find('\n'));
          std::istringstream in(shown);
          // Several windows may carry the title; one of them being the active window is enough.
          for (std::string line; std::getline(in, line);)
            if (!id.empty() && line == id) return focused = true;
        }
        return !running();
      },
      100ms, limit);
  return focused;
}

bool AppRun::waitForFocusedDialog(std::chrono::seconds limit) {
  // The main window is looked up first so that it can be excluded below. Its search may use up the
  // limit once before the wait for the dialog starts with the same limit again.
  const std::string main = windowId(limit);
  bool focused = false;
  pm::test::eventually(
      [&] {
        std::string shown, active;
        // Searches by process rather than title, so any visible window of the program other than
        // the main one counts as a dialog.
        if (pm::test::run({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid_)}, &shown) ==
                0 &&
            pm::test::run({"xdotool", "getactivewindow"}, &active) == 0) {
          const std::string id = active.substr(0, active.find('\n'));
          std::istringstream in(shown);
          for (std::string line; std::getline(in, line);)
            if (!id.empty() && line == id && line != main) return focused = true;
        }
        return !running();
      },
      100ms, limit);
  return focused;
}

int AppRun::stop(std::chrono::seconds limit) {
  // The program has ended already or never started; a second stop() therefore just repeats the
  // stored code.
  if (!running()) return exitCode_;
  kill(pid_, SIGTERM);
  // running() does the collecting here, so exitCode_ is already set when the wait succeeds.
  if (pm::test::eventually([&] { return !running(); }, 20ms, limit)) return exitCode_;
  kill(pid_, SIGKILL);
  // SIGKILL cannot be caught or ignored, so this blocking wait comes to an end.
  waitpid(pid_, nullptr, 0);
  pid_ = -1;
  // -1 marks a program that had to be killed. It differs from 0 to 255 for a normal exit and from
  // 128 plus a number for a signal.
  return exitCode_ = -1;
}

std::vector<std::string> filesBelow(const std::string& folder) {
  std::vector<std::string> files;
  // With an error code instead of exceptions, a folder that does not exist gives an empty list,
  // and an error on the way ends the walk with the files found so far.
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) files.push_back(it->path().string());
  // The file system lists entries in no fixed order; sorting makes two lists comparable.
  std::sort(files.begin(), files.end());
  return files;
}

std::optional<Picture> readPicture(const std::string& png) {
  vxlib::imageio::Image image;
  if (!vxlib::imageio::decodeFile(png, {}, image, nullptr)) return std::nullopt;
  Picture p;
  p.width = image.width, p.height = image.height;
  for (int32_t y = 0; y < image.height; ++y) {
    // A row in memory may be longer than its pixels. With a width of 3 and 16 bytes per row, 12
    // bytes are copied and 4 skipped, so rgba has no gaps and pixel (x, y) starts at (y * width +
    // x) * 4.
    const unsigned char* row = image.pixels.data() + image.rowBytes * uint64_t(y);
    p.rgba.insert(p.rgba.end(), row, row + size_t(image.width) * 4);
  }
  return p;
}

std::optional<Picture> screenshot() {
  const std::string png = pm::test::makeTempDir("screen") + "/screen.png";
  // The PNG32 prefix makes ImageMagick write 8 bits each of red, green, blue and alpha, even if
  // the screen has few colours.
  if (pm::test::run({"import", "-window", "root", "PNG32:" + png}) != 0) return std::nullopt;
  return readPicture(png);
}

std::optional<Picture> decodeLevel(const std::string& jxl) {
  const std::string png = pm::test::makeTempDir("level") + "/level.png";
  std::string out;
  // The level is converted to PNG first, so it passes through the same reader as a screenshot and
  // the two can be compared.
  if (pm::test::run({"djxl", jxl, png}, &out) != 0) return std::nullopt;
  return readPicture(png);
}

double linearLight(unsigned char v) {
  const double x = v / 255.0;
  // The sRGB curve: a straight line near black and a power above it. 0 gives 0, 255 gives 1, and
  // 128 gives about 0.216 rather than one half.
  return x <= 0.04045 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
}

double meanLight(const Picture& p) {
  double sum = 0;
  size_t n = 0;
  // Steps by whole pixels and leaves out the fourth byte, the alpha. The mean is over channels:
  // one white and one black pixel give 3 / 6 = 0.5. A picture without pixels gives 0.
  for (size_t i = 0; i + 3 < p.rgba.size(); i += 4)
    for (int c = 0; c < 3; ++c, ++n) sum += linearLight(p.rgba[i + c]);
  return n ? sum / double(n) : 0;
}

std::vector<std::string> levelFiles(const std::string& cacheFolder, const std::string& photo, int size) {
  std::vector<std::string> found;
  // The cache keeps one folder per photo, named by a digest of the photo's path, so the path must
  // be written just as the program was given it.
  const std::string entry = cacheFolder + "/" + pm::path::keyDigest(photo);
  const std::string plain = std::to_string(size) + ".jxl", edited = std::to_string(size) + "_";
  // For size 256 this takes "256.jxl" and "256_ab.jxl". It leaves out "2560.jxl", which has
  // neither the plain name nor the underscore, and "256_ab.tmp", which has another ending.
  for (const std::string& name : pm::test::namesIn(entry))
    if ((name == plain || name.rfind(edited, 0) == 0) && name.size() > 4 &&
        name.compare(name.size() - 4, 4, ".jxl") == 0)
      found.push_back(entry + "/" + name);
  return found;
}

std::string newestLevel256(const std::string& cacheFolder, const std::string& photo) {
  std::string newest;
  std::filesystem::file_time_type newestTime{};
  for (const std::string& level : levelFiles(cacheFolder, photo, 256)) {
    std::error_code ec;
    const auto time = std::filesystem::last_write_time(level, ec);
    // The first readable file is taken whatever its time, because the clock's starting value need
    // not lie before it. A file removed since the listing sets ec and is passed over. Of two equal
    // times the first one listed stays.
    if (!ec && (newest.empty() || time > newestTime)) newest = level, newestTime = time;
  }
  return newest;
}

std::string sidecarValue(const std::string& sidecar, const std::string& tag) {
  // The tests poll this every tenth of a second while they wait for the program; exiftool (a
  // Perl start each time) reads a sidecar again only when its bytes changed since it last read it
  // for the same tag. The program replaces sidecars whole, so the bytes read are a whole file.
  static std::mutex mutex;
  // Shared by all calls in this process, and therefore guarded by the mutex above.
  static std::map<std::string, std::pair<std::string, std::string>> read; // path and tag → bytes, value
  // A sidecar that does not exist yet gives an empty value without starting exiftool, which suits
  // a caller that polls for it.
  std::ifstream in(sidecar, std::ios::binary);
  if (!in) return {};
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A path cannot contain a zero byte, so it parts path and tag without doubt. Joined directly,
  // "a" with "bc" and "ab" with "c" would share one key.
  const std::string key = sidecar + '\0' + tag;
  {
    // The lock lives only in this block, so it is not held while exiftool runs.
    std::lock_guard<std::mutex> lock(mutex);
    const auto it = read.find(key);
    if (it != read.end() && it->second.first == bytes) return it->second.second;
  }
  std::string out;
  // -s3 prints the bare value without the tag's name, and -n prints it as stored instead of in
  // words.
  if (pm::test::run({"exiftool", "-s3", "-n", "-" + tag, sidecar}, &out) != 0) return {};
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  // Kept only when the file still holds the bytes exiftool was given.
  std::ifstream again(sidecar, std::ios::binary);
  const std::string after((std::istreambuf_iterator<char>(again)), std::istreambuf_iterator<char>());
  // If the file was replaced while exiftool ran, the value may belong to either state. It is still
  // returned but not stored, so the next call reads the file again.
  if (after == bytes) {
    std::lock_guard<std::mutex> lock(mutex);
    read[key] = {bytes, out};
  }
  return out;
}

std::string sidecarOf(const std::string& photo) {
  // Everything from the last dot on is replaced, so "/photos/rated.jpg" gives "/photos/rated.xmp",
  // the pair that the fixture uses.
  const size_t dot = photo.rfind('.');
  return photo.substr(0, dot) + ".xmp";
}

std::vector<std::string> standInNames(const std::vector<std::string>& messages) {
  std::vector<std::string> names;
  // The set only filters repeats; the result keeps the order in which the names first appear.
  std::set<std::string> seen;
  for (const std::string& m : messages) {
    const size_t at = m.find(harness_detail::kStandInPrefix);
    // "[category] stand-in: name[ detail]"; the category holds no space.
    if (at == std::string::npos || m.empty() || m[0] != '[' || m.find("] ") + 2 != at) continue;
    const size_t from = at + std::char_traits<char>::length(harness_detail::kStandInPrefix);
    // The name ends at the next blank, so "codec slow" gives "codec". Without a blank the length
    // becomes very large, and substr stops at the end of the text.
    const std::string name = m.substr(from, m.find(' ', from) - from);
    if (!name.empty() && seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// Reads the first census line only. No value means that there was no such line, while an empty
// list means that there was one without names. The count is passed on as written and not compared
// with the names.
std::optional<std::vector<std::string>> censusNames(const std::vector<std::string>& messages, size_t* count) {
  for (const std::string& m : messages) {
    if (m.rfind(harness_detail::kCensusPrefix, 0) != 0) continue;
    const size_t numberAt = std::char_traits<char>::length(harness_detail::kCensusPrefix);
    // stoul stops at the first character that is no digit, so "2): a, b" gives 2.
    if (count) *count = std::stoul(m.substr(numberAt));
    std::vector<std::string> names;
    const size_t colon = m.find("): ", numberAt);
    if (colon == std::string::npos) return names;
    std::string rest = m.substr(colon + 3);
    // For "a, b" the first round takes "a" and moves start to 3; the second finds no comma, takes
    // the rest, "b", and ends the loop.
    for (size_t start = 0;;) {
      const size_t comma = rest.find(", ", start);
      names.push_back(rest.substr(start, comma - start));
      if (comma == std::string::npos) break;
      start = comma + 2;
    }
    return names;
  }
  return std::nullopt;
}

namespace {

std::string mcpSdkFolder() {
  const char* env = std::getenv("PM_MCP_SDK_DIR");
  // The environment variable goes before the folder set at build time. One that is set but empty
  // counts as not set.
  if (env && *env) return env;
#ifdef PM_MCP_SDK_DIR
  return PM_MCP_SDK_DIR;
#else
  return {};
#endif
}

std::string nodeProgram() {
  // Some distributions install the program as "nodejs". That name is returned even when neither
  // exists, and mcpClientMissing then reports it.
  return pm::test::haveProgram("node") ? "node" : "nodejs";
}

} // namespace

// An empty text means that runMcpClient can be used; otherwise the text says what to install. Ask
// this first, since runMcpClient does not check.
std::string mcpClientMissing() {
  const std::string sdk = mcpSdkFolder();
  struct stat s {};
  if (sdk.empty() || ::stat((sdk + "/node_modules/@modelcontextprotocol/sdk/package.json").c_str(), &s) != 0)
    return "the MCP SDK is not installed in " + sdk + ": run scripts/setup.sh (scripts/setup.d/mcp-sdk.sh)";
  if (!pm::test::haveProgram(nodeProgram())) return "node is not installed: run scripts/setup.sh";
  return {};
}

int runMcpClient(const AppRun& app, const std::string& script, const std::vector<std::string>& args,
                 std::string* output) {
  // "env -i" starts the client with an empty environment, so only the entries added next reach it
  // and nothing comes from the test runner.
  std::vector<std::string> argv = {"/usr/bin/env", "-i"};
  // The entries must stand before the command, because env takes the first argument without "=" as
  // the program to run. They give the client the same data and runtime folders as the running app.
  for (const std::string& e : app.environment()) argv.push_back(e);
  // The script gets the path of plovermark and then the SDK folder as its first two arguments; the
  // caller's own follow.
  for (const std::string& a : {nodeProgram(), std::string(PM_SOURCE_DIR) + "/tests/mcp/client/" + script,
                               pm::test::binPath("plovermark"), mcpSdkFolder()})
    argv.push_back(a);
  argv.insert(argv.end(), args.begin(), args.end());
  return pm::test::run(argv, output);
}

} // namespace pm::test::app
