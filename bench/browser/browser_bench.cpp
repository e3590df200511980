// SPDX-License-Identifier: GPL-3.0-or-later
// The real program on large folders, under an Xvfb of its own with fresh XDG folders and the grid's
// fill trace (PM_DEV_GRID_TRACE=1):
// - 10,000 JPEGs of 1600x1200 with a cold cache: the time from End (sent once the first page has
//   drawn) to the last visible cell drawn, and from the scroll's landing (the moment the last
//   page's cells were first shown) to the same, each as a ratio to decoding those cells' 256
//   levels in this process right after (the goal, 2, is the landing's: End's time holds the
//   0.15 s scroll); the longest UI-thread task meanwhile (goal 16 ms);
// - the program left to fill the folder, then restarted on the warm cache: the same ratios (goal
//   1.2, again the landing's) and the photos its walk asked of the cache again (goal none);
// - peak resident memory (VmHWM) while filling the 10,000 (goal 500 MB) and 100 photos of 24 MP
//   with 5 DNGs (goal 800 MB); the resident memory 20 s after the 10,000's fill (goal 400 MB); the
//   most threads the program ran while filling and at rest, 20 s after the fill and again at 40 s,
//   past the idle end of every worker pool, with the software GL's rasterizer threads among them
//   (goal about 64);
// - the cold fill's rate (photos with their first levels written, per second from the walk's start
//   to its end or the time limit) and the cores the program kept busy on average meanwhile (no goal).
// - the 24 MP folder's first page on a cold cache: from the program's spawn (goal 1.6 s), and from
//   the cells' first frame, to the frame that has every visible picture drawn.
// The photos are made once with ImageMagick (and mkrawfixture) under build-bench/browser-photos/.
// PM_BENCH_BROWSER_FILL_MINUTES bounds each wait for a whole folder's fill (default 40);
// PM_BENCH_BROWSER_PHOTOS names another folder of photos made by this bench (read, never changed
// when its recipes match); PM_BENCH_BROWSER_RUNS="small" or "big" makes only that run.
// PM_BENCH_BROWSER_KEEP_CACHE names a folder that holds the 10,000's XDG folders and is kept: once
// a cold run has filled it, later runs skip the cold run and restart on it warm at once.
#include "bench/bench_goal.h"
#include "bench/bench_main.h"
#include "bench/bench_real_program.h"
#include "bench/bench_spawn.h"
#include "bench/bench_timing.h"
#include "cache/level_files.h"
#include "foundation/path.h"

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace browser_bench {

namespace fs = std::filesystem;
// The real program's Xvfb, children and log files, shared with the editor's GUI bench.
using pm::bench::real::alive;
using pm::bench::real::childrenOf;
using pm::bench::real::Child;
using pm::bench::real::Display;
using pm::bench::real::finish;
using pm::bench::real::readText;
using pm::bench::real::start;
using pm::bench::real::stampOf;
using pm::bench::real::startDisplay;
using pm::bench::real::stopDisplay;
using pm::bench::real::wallSeconds;

constexpr int kPhotos = 10000;
constexpr int kBigPhotos = 100;
constexpr int kBigRaws = 5;
constexpr double kColdGoal = 2.0;
constexpr double kWarmGoal = 1.2;
constexpr double kTaskGoalMs = 16;
constexpr double kMemoryGoalMb = 500;
constexpr double kBigMemoryGoalMb = 800;
// The 24 MP folder's visible thumbnails on a cold cache, as fast as the program has shown them.
constexpr double kBigFirstPageGoalMs = 1600;
// At rest after the 10,000's fill: resident memory, and threads however many services run.
constexpr double kRestingMemoryGoalMb = 400;
constexpr double kThreadGoal = 64;
constexpr int kRestSeconds = 20; // how long the program is left idle before its resting size is read
// The threads are read again well past every worker pool's idle end (the cache's: 10 s).
constexpr int kIdleRestSeconds = 40;
// The recipes' versions: a folder made by an older recipe is made again.
constexpr const char* kSmallRecipe = "plasma 1600x1200 q90, 64 bases rolled, orientations 6/3/8, v1";
constexpr const char* kBigRecipe = "plasma 6000x4000 q90 + 5 DNG 6000x4000, v1";

// ---------------------------------------------------------------- photos

std::string photoName(int i, const char* extension = "jpg") {
  char name[32];
  std::snprintf(name, sizeof name, "IMG_%05d.%s", i, extension);
  return name;
}

void writeText(const std::string& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// Runs the jobs on up to eight processes at once; false when any failed.
bool runAll(const std::vector<std::vector<std::string>>& jobs) {
  std::atomic<size_t> next{0};
  std::atomic<bool> ok{true};
  std::vector<std::thread> workers;
  for (int t = 0; t < 8; ++t)
    workers.emplace_back([&] {
      for (size_t i = next++; i < jobs.size(); i = next++)
        if (pm::bench::spawn(jobs[i]) != 0) ok = false;
    });
  for (auto& w : workers) w.join();
  return ok;
}

// Sets the EXIF orientation of the files (exiftool, a few hundred at a time).
bool orient(const std::string& folder, const std::vector<std::string>& names, int orientation) {
  for (size_t at = 0; at < names.size(); at += 400) {
    std::vector<std::string> args = {"exiftool", "-q", "-overwrite_original", "-n",
                                     "-Orientation=" + std::to_string(orientation)};
    for (size_t i = at; i < std::min(names.size(), at + 400); ++i) args.push_back(folder + "/" + names[i]);
    if (pm::bench::spawn(args) != 0) return false;
  }
  return true;
}

// 10,000 different pictures: 64 plasma bases, each rolled by other offsets; one in 25 turned to
// portrait pixels, one in 10 marked as turned (orientation 6), a few as 3 and 8.
bool makeSmallPhotos(const std::string& root, const std::string& folder) {
  const std::string bases = root + "/.bases-1600";
  fs::create_directories(bases);
  fs::create_directories(folder);
  std::vector<std::vector<std::string>> jobs;
  for (int k = 0; k < 64; ++k) {
    const std::string base = bases + "/b" + std::to_string(k) + ".ppm";
    if (fs::exists(base)) continue;
    jobs.push_back({"convert", "-seed", std::to_string(k + 1), "-size", "1600x1200", "plasma:fractal",
                    "-blur", "0x1", "-modulate", "100,120," + std::to_string((k * 37) % 200), base});
  }
  if (!runAll(jobs)) return false;
  jobs.clear();
  for (int k = 0; k < 64; ++k) {
    std::vector<std::string> args = {"convert", bases + "/b" + std::to_string(k) + ".ppm", "-quality", "90"};
    for (int i = k; i < kPhotos; i += 64) {
      const int j = i / 64;
      args.insert(args.end(),
                  {"(", "+clone", "-roll",
                   "+" + std::to_string((j * 97) % 1600) + "+" + std::to_string((j * 61) % 1200)});
      if (i % 25 == 7) args.insert(args.end(), {"-rotate", "90"});
      args.insert(args.end(), {"-write", folder + "/" + photoName(i), "+delete", ")"});
    }
    args.push_back("null:");
    jobs.push_back(std::move(args));
  }
  if (!runAll(jobs)) return false;
  std::vector<std::string> six, three, eight;
  for (int i = 0; i < kPhotos; ++i) {
    if (i % 10 == 3)
      six.push_back(photoName(i));
    else if (i % 50 == 11)
      three.push_back(photoName(i));
    else if (i % 50 == 29)
      eight.push_back(photoName(i));
  }
  return orient(folder, six, 6) && orient(folder, three, 3) && orient(folder, eight, 8);
}

// 95 JPEGs of 24 MP (plasma bases scaled up and rolled) and 5 DNGs of 6000x4000 with noise.
bool makeBigPhotos(const std::string& folder, const std::string& rawMaker) {
  fs::create_directories(folder);
  std::vector<std::vector<std::string>> jobs;
  for (int i = 0; i < kBigPhotos - kBigRaws; ++i)
    jobs.push_back({"convert", "-seed", std::to_string(500 + i / 5), "-size", "1500x1000", "plasma:fractal",
                    "-resize", "6000x4000!", "-roll", "+" + std::to_string(i * 331 % 6000) + "+0", "-quality",
                    "90", folder + "/" + photoName(i)});
  for (int r = 0; r < kBigRaws; ++r)
    jobs.push_back({rawMaker, "--out", folder + "/" + photoName(kBigPhotos - kBigRaws + r, "dng"), "--size",
                    "6000x4000", "--noise", std::to_string(200 + 50 * r), "--fill",
                    std::to_string(1500 + 900 * r) + "," + std::to_string(3000 + 400 * r) + ",2000",
                    "--orientation", r == 0 ? "6" : "1"});
  return runAll(jobs);
}

bool ensurePhotos(const std::string& folder, const char* recipe, const std::function<bool()>& make) {
  const std::string marker = folder + ".recipe";
  if (fs::exists(folder) && readText(marker) == recipe) return true;
  if (const char* given = std::getenv("PM_BENCH_BROWSER_PHOTOS"); given && *given) {
    std::fprintf(stderr,
                 "%s was not made by this recipe; photos named by PM_BENCH_BROWSER_PHOTOS are never remade\n",
                 folder.c_str());
    return false;
  }
  std::error_code ignored;
  fs::remove_all(folder, ignored);
  fs::remove(marker, ignored);
  std::fprintf(stderr, "making %s (once)...\n", folder.c_str());
  if (!make()) return false;
  writeText(marker, recipe);
  return true;
}

// ---------------------------------------------------------------- processes

std::string exeOf(pid_t pid) {
  std::error_code ec;
  const fs::path exe = fs::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  return ec ? std::string() : exe.string();
}

// Kilobytes of a /proc/<pid>/status field; -1 when unreadable.
double statusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(in, line);)
    if (line.rfind(field, 0) == 0) return std::atof(line.c_str() + std::strlen(field));
  return -1;
}

// The process's threads whose name starts with prefix; -1 when unreadable.
double threadsNamed(pid_t pid, const std::string& prefix) {
  std::error_code ec;
  fs::directory_iterator tasks("/proc/" + std::to_string(pid) + "/task", ec);
  if (ec) return -1;
  int count = 0;
  for (const fs::directory_entry& task : tasks) {
    std::ifstream in(task.path() / "comm");
    std::string name;
    if (std::getline(in, name) && name.rfind(prefix, 0) == 0) ++count;
  }
  return count;
}

// ---------------------------------------------------------------- the program and its log

struct Program {
  Child session; // dbus-run-session, whose child is the program
  pid_t pid = -1;
  std::string logPath;
  std::streamoff logStart = 0;
};

std::vector<std::string> programEnvironment(const std::string& xdg, const Display& display) {
  std::vector<std::string> env = pm::bench::real::xdgEnvironment(xdg, display);
  env.push_back("PM_DEV_GRID_TRACE=1");
  return env;
}

bool startProgram(Program& p, const std::string& exe, const std::string& xdg, const std::string& folder,
                  const Display& display) {
  for (const char* sub : {"data", "config", "cache", "run"}) fs::create_directories(xdg + "/" + sub);
  fs::permissions(xdg + "/run", fs::perms::owner_all);
  p.logPath = xdg + "/data/plovermark/Logs/plovermark.log";
  std::error_code ec;
  p.logStart = fs::exists(p.logPath) ? static_cast<std::streamoff>(fs::file_size(p.logPath, ec)) : 0;
  p.session =
      start({"dbus-run-session", "--", exe, folder}, programEnvironment(xdg, display), xdg + "/stdout.log");
  if (p.session.pid <= 0) return false;
  const std::string exeName = fs::canonical(exe, ec).string();
  for (int i = 0; i < 200 && p.pid <= 0; ++i) {
    for (pid_t c : childrenOf(p.session.pid))
      if (exeOf(c) == exeName) p.pid = c;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return p.pid > 0;
}

// Asks the program to quit and waits until it is gone: a second instance started while the first
// still shuts down would hand its folder to it and leave.
void stopProgram(Program& p) {
  if (p.pid > 0) kill(p.pid, SIGTERM);
  const double until = wallSeconds() + 60;
  while (alive(p.pid) && wallSeconds() < until) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (alive(p.pid)) kill(p.pid, SIGKILL);
  while (alive(p.pid)) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  // dbus-run-session ends its bus and itself once its child is gone; told to stop, it would leave
  // the bus running.
  const double sessionUntil = wallSeconds() + 10;
  int status = 0;
  while (p.session.pid > 0 && waitpid(p.session.pid, &status, WNOHANG) == 0 && wallSeconds() < sessionUntil)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (p.session.pid > 0 && kill(p.session.pid, 0) == 0) finish(p.session, 10);
  p.session.pid = -1;
  p.pid = -1;
}

// The log lines written since the program started.
std::vector<std::string> logLines(const Program& p) {
  std::ifstream in(p.logPath, std::ios::binary);
  in.seekg(p.logStart);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// A "GRID TRACE: … all N pictures drawn" line.
struct Filled {
  double at = 0;
  long long rangeLast = -1, inViewFirst = -1, inViewLast = -1;
  double sinceShownMs = 0; // from the range's first frame to this line
  double workMs = 0, frameMs = 0;
};

std::optional<Filled> parseFilled(const std::string& line) {
  const size_t at = line.find("GRID TRACE: cells ");
  if (at == std::string::npos || line.find("pictures drawn") == std::string::npos) return std::nullopt;
  Filled f;
  long long first = 0, count = 0;
  if (std::sscanf(
          line.c_str() + at,
          "GRID TRACE: cells %lld-%lld all %lld pictures drawn (cells %lld-%lld in view) %lf ms after "
          "they were shown; longest UI-thread turn %lf ms without a frame, %lf ms with one",
          &first, &f.rangeLast, &count, &f.inViewFirst, &f.inViewLast, &f.sinceShownMs, &f.workMs,
          &f.frameMs) != 8)
    return std::nullopt;
  f.at = stampOf(line);
  return f;
}

// Waits until a filled line satisfies wanted; polls the log.
std::optional<Filled> waitFilled(const Program& p, double timeoutSeconds,
                                 const std::function<bool(const Filled&)>& wanted, size_t fromLine = 0) {
  const double until = wallSeconds() + timeoutSeconds;
  while (wallSeconds() < until && alive(p.pid)) {
    const std::vector<std::string> lines = logLines(p);
    for (size_t i = fromLine; i < lines.size(); ++i)
      if (auto f = parseFilled(lines[i]); f && wanted(*f)) return f;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return std::nullopt;
}

// The walk's pass lines: photos asked of the cache and found current, per pass.
struct Pass {
  bool second = false;
  long long asked = 0, current = 0;
};

std::vector<Pass> passes(const Program& p) {
  std::vector<Pass> out;
  for (const std::string& line : logLines(p)) {
    const size_t at = line.find("SCHEDULER TRACE: ");
    if (at == std::string::npos) continue;
    Pass pass;
    const size_t kind = line.find(" pass: ", at);
    if (kind == std::string::npos) continue;
    pass.second = line.compare(kind - 6, 6, "second") == 0;
    if (std::sscanf(line.c_str() + kind, " pass: %lld photos asked of the cache, %lld already current",
                    &pass.asked, &pass.current) == 2)
      out.push_back(pass);
  }
  return out;
}

// Waits for the walk's second pass to end; false at the time limit. Notes the peak resident size.
bool waitFolderFilled(const Program& p, double minutes, double& peakMb, double* mostThreads = nullptr) {
  const double until = wallSeconds() + minutes * 60;
  for (;;) {
    const double hwm = statusKb(p.pid, "VmHWM:");
    if (hwm > 0) peakMb = std::max(peakMb, hwm / 1024);
    if (mostThreads) *mostThreads = std::max(*mostThreads, statusKb(p.pid, "Threads:"));
    for (const Pass& pass : passes(p))
      if (pass.second) return true;
    if (wallSeconds() > until || !alive(p.pid)) return false;
    std::this_thread::sleep_for(std::chrono::seconds(1));
  }
}

// The rate of a fill: photos whose entry holds its levels' metadata, per second from the walk's
// start (its "PRECACHE: " line) to the second pass's end, or to now when the fill was cut; and the
// program's CPU seconds per second of its life. Both -1 when unknown.
struct FillRate {
  double photosPerSecond = -1;
  double cores = -1;
};

FillRate fillRate(const Program& p, const std::string& cacheRoot) {
  FillRate rate;
  double started = 0, ended = 0;
  for (const std::string& line : logLines(p)) {
    if (started == 0 && line.find("PRECACHE: ") != std::string::npos &&
        line.find(" scala completa ") != std::string::npos)
      started = stampOf(line);
    if (line.find("SCHEDULER TRACE: ") != std::string::npos &&
        line.find(" second pass: ") != std::string::npos)
      ended = stampOf(line);
  }
  if (ended == 0) ended = wallSeconds();
  long long photos = 0;
  std::error_code ec;
  for (fs::directory_iterator it(cacheRoot, ec), end; !ec && it != end; it.increment(ec))
    photos += fs::exists(it->path() / "metadata.json");
  if (started > 0 && ended > started) rate.photosPerSecond = double(photos) / (ended - started);
  // utime and stime, the 14th and 15th fields, after the command's closing parenthesis.
  const std::string stat = readText("/proc/" + std::to_string(p.pid) + "/stat");
  const size_t close = stat.rfind(')');
  unsigned long long utime = 0, stime = 0, startTicks = 0;
  if (close != std::string::npos &&
      std::sscanf(stat.c_str() + close + 2,
                  "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %llu %llu %*d %*d %*d %*d %*d %*d %llu",
                  &utime, &stime, &startTicks) == 3) {
    const double ticks = double(sysconf(_SC_CLK_TCK));
    double uptime = 0;
    if (std::sscanf(readText("/proc/uptime").c_str(), "%lf", &uptime) == 1 && uptime * ticks > startTicks)
      rate.cores = double(utime + stime) / (uptime * ticks - double(startTicks));
  }
  return rate;
}

// ---------------------------------------------------------------- one End on the program

struct EndFill {
  bool ok = false;
  double fillMs = 0;   // End sent to the last visible cell drawn
  double landedMs = 0; // the last page first shown (the scroll landed) to the same
  double decodeMs = 0; // those cells' 256 levels decoded here, one after another
  long long cells = 0;
  double workMs = 0, frameMs = 0; // the longest UI-thread turns during the fill
  std::string problem;
};

// Decodes the 256 levels of photos first..last of the folder (named in grid order); -1 when one is
// missing.
double decodeLevels(const std::string& cacheRoot, const std::string& folder, long long first,
                    long long last) {
  std::vector<std::string> levels;
  for (long long i = first; i <= last; ++i)
    levels.push_back(cacheRoot + "/" + pm::path::keyDigest(folder + "/" + photoName(int(i))) + "/256.jxl");
  for (const std::string& level : levels) // read once untimed: the files are in memory as for the program
    if (!pm::cache::readLevelFile(level)) return -1;
  const double start = wallSeconds();
  for (const std::string& level : levels)
    if (!pm::cache::readLevelFile(level)) return -1;
  return (wallSeconds() - start) * 1000;
}

EndFill pressEnd(const Program& p, const Display& display, const std::string& xdg,
                 const std::string& folder) {
  EndFill e;
  if (!waitFilled(p, 180, [](const Filled& f) { return f.inViewFirst == 0; })) {
    e.problem = "the first page never drew";
    return e;
  }
  std::this_thread::sleep_for(std::chrono::seconds(2));
  // A key that arrives before the window has taken the keyboard does nothing: End is sent again
  // (and timed again) until the grid shows another range.
  size_t mark = 0;
  double sent = 0;
  bool moved = false;
  for (int attempt = 0; attempt < 5 && !moved; ++attempt) {
    mark = logLines(p).size();
    sent = wallSeconds();
    pm::bench::spawn({"env", "DISPLAY=" + display.name, "xdotool", "key", "End"});
    const double until = wallSeconds() + 3;
    while (!moved && wallSeconds() < until) {
      const std::vector<std::string> lines = logLines(p);
      for (size_t i = mark; i < lines.size() && !moved; ++i)
        moved = lines[i].find("GRID TRACE: cells ") != std::string::npos &&
                lines[i].find("GRID TRACE: cells 0-") == std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  }
  const std::optional<Filled> f = waitFilled(
      p, 180, [](const Filled& x) { return x.rangeLast == kPhotos - 1; }, mark);
  if (!f) {
    e.problem = "the last page never drew";
    return e;
  }
  e.fillMs = (f->at - sent) * 1000;
  e.landedMs = f->sinceShownMs;
  e.cells = f->inViewLast - f->inViewFirst + 1;
  e.workMs = f->workMs;
  e.frameMs = f->frameMs;
  e.decodeMs = decodeLevels(xdg + "/cache/plovermark", folder, f->inViewFirst, f->inViewLast);
  if (e.decodeMs <= 0) {
    e.problem = "a visible cell has no 256 level";
    return e;
  }
  e.ok = true;
  return e;
}

// Scrolls the grid back to its first page (Home) and waits until it is drawn there: the program
// keeps the scroll offset for its next start, which would otherwise open on the last page and
// have its pictures in the grid's store before the warm run's End is sent.
void returnHome(const Program& p, const Display& display) {
  const size_t mark = logLines(p).size();
  pm::bench::spawn({"env", "DISPLAY=" + display.name, "xdotool", "key", "Home"});
  waitFilled(
      p, 30, [](const Filled& f) { return f.inViewFirst == 0; }, mark);
}

// ---------------------------------------------------------------- the runs

struct Results {
  EndFill cold, warm;
  bool coldFilled = false;
  bool coldSkipped = false; // a kept cache was filled before
  double coldPeakMb = 0;
  double restingMb = -1;       // VmRSS kRestSeconds after the cold fill; -1 unknown
  double fillThreads = -1;     // the most threads seen while filling
  double restingThreads = -1;  // threads at rest
  double idleThreads = -1;     // threads once the workers' idle time has passed
  double idleRasterizers = -1; // of those, the software GL's rasterizer threads ("llvmpipe-N")
  FillRate coldRate;
  long long requeued = -1; // photos the warm walk asked of the cache; -1 unknown
  double bigPeakMb = -1; // -1: the big run was not made
  // The 24 MP folder's first page on a cold cache: fillMs from the program's spawn (the goal's),
  // landedMs from the cells' first frame, to the frame with every visible picture drawn.
  EndFill bigFirstPage;
  bool bigFilled = false;
  std::string problem;
  std::string levelForBenchmark;
};

Results& results() {
  static Results r;
  return r;
}

struct Layout {
  std::string bin, program, rawMaker, photos, small, big, scratch;
  std::string kept; // PM_BENCH_BROWSER_KEEP_CACHE; empty when unset
};

Layout layout() {
  Layout l;
  std::error_code ec;
  l.bin = fs::read_symlink("/proc/self/exe", ec).parent_path().string();
  l.program = l.bin + "/plovermark";
  l.rawMaker = l.bin + "/mkrawfixture";
  const char* photos = std::getenv("PM_BENCH_BROWSER_PHOTOS");
  l.photos =
      photos && *photos ? std::string(photos) : fs::path(l.bin).parent_path().string() + "/browser-photos";
  l.small = l.photos + "/jpeg-10000";
  l.big = l.photos + "/mixed-24mp-100";
  const char* tmp = std::getenv("TMPDIR");
  l.scratch =
      std::string(tmp && *tmp ? tmp : "/tmp") + "/plovermark-bench-browser-" + std::to_string(getpid());
  const char* kept = std::getenv("PM_BENCH_BROWSER_KEEP_CACHE");
  if (kept && *kept) l.kept = kept;
  return l;
}

// PM_BENCH_BROWSER_RUNS names the runs to make: "small" (the 10,000), "big" (the 24 MP folder);
// both when unset.
bool runWanted(const char* name) {
  const char* v = std::getenv("PM_BENCH_BROWSER_RUNS");
  return !v || !*v || std::strstr(v, name) != nullptr;
}

double fillMinutes() {
  const char* v = std::getenv("PM_BENCH_BROWSER_FILL_MINUTES");
  return v && std::atof(v) > 0 ? std::atof(v) : 40;
}

void prepare() {
  Results& r = results();
  const Layout l = layout();
  // Only the photos of the runs asked for are made.
  if ((runWanted("small") &&
       !ensurePhotos(l.small, kSmallRecipe, [&] { return makeSmallPhotos(l.photos, l.small); })) ||
      (runWanted("big") &&
       !ensurePhotos(l.big, kBigRecipe, [&] { return makeBigPhotos(l.big, l.rawMaker); }))) {
    r.problem = "the photos could not be made (ImageMagick, exiftool and mkrawfixture are needed)";
    return;
  }
  fs::create_directories(l.scratch);
  Display display;
  if (!startDisplay(display, l.scratch + "/display.log")) {
    r.problem = "Xvfb did not start";
    return;
  }
  // Cold: a fresh cache, End, then the whole folder filled; skipped on a kept cache filled before.
  const std::string xdg = l.kept.empty() ? l.scratch + "/xdg" : l.kept;
  const std::string filledMarker = xdg + "/filled";
  const bool keptFilled = !l.kept.empty() && readText(filledMarker) == kSmallRecipe;
  Program program;
  if (!runWanted("small")) {
    r.problem = "the 10,000 were not run (PM_BENCH_BROWSER_RUNS)";
  } else if (!keptFilled && !startProgram(program, l.program, xdg, l.small, display)) {
    r.problem = "the program did not start";
  } else {
    if (keptFilled) {
      r.cold.problem = "skipped: the kept cache was filled before (PM_BENCH_BROWSER_KEEP_CACHE)";
      r.coldFilled = r.coldSkipped = true;
    } else {
      r.cold = pressEnd(program, display, xdg, l.small);
      r.coldPeakMb = statusKb(program.pid, "VmHWM:") / 1024;
      r.coldFilled = waitFolderFilled(program, fillMinutes(), r.coldPeakMb, &r.fillThreads);
      r.coldRate = fillRate(program, xdg + "/cache/plovermark");
      if (r.coldFilled) {
        std::this_thread::sleep_for(std::chrono::seconds(kRestSeconds));
        const double rss = statusKb(program.pid, "VmRSS:");
        if (rss > 0) r.restingMb = rss / 1024;
        r.restingThreads = statusKb(program.pid, "Threads:");
        std::this_thread::sleep_for(std::chrono::seconds(kIdleRestSeconds - kRestSeconds));
        r.idleThreads = statusKb(program.pid, "Threads:");
        r.idleRasterizers = threadsNamed(program.pid, "llvmpipe-");
      }
      returnHome(program, display);
      stopProgram(program);
      if (r.coldFilled && !l.kept.empty()) writeText(filledMarker, kSmallRecipe);
    }
    // Warm: the same folders after a restart.
    if (startProgram(program, l.program, xdg, l.small, display)) {
      r.warm = pressEnd(program, display, xdg, l.small);
      double ignored = 0;
      if (waitFolderFilled(program, std::min(10.0, fillMinutes()), ignored) && r.coldFilled) {
        r.requeued = 0;
        for (const Pass& pass : passes(program)) r.requeued += pass.asked;
      }
      if (!l.kept.empty()) returnHome(program, display); // the kept cache's next run starts at the top too
      stopProgram(program);
    }
    r.levelForBenchmark =
        xdg + "/cache/plovermark/" + pm::path::keyDigest(l.small + "/" + photoName(kPhotos - 1)) + "/256.jxl";
  }
  // Memory on large photos with a few RAW files.
  const std::string bigXdg = l.scratch + "/xdg-big";
  Program big;
  const double bigStart = wallSeconds();
  if (runWanted("big") && startProgram(big, l.program, bigXdg, l.big, display)) {
    r.bigPeakMb = 0;
    if (const std::optional<Filled> f =
            waitFilled(big, 180, [](const Filled& x) { return x.inViewFirst == 0; })) {
      r.bigFirstPage.ok = true;
      r.bigFirstPage.fillMs = (f->at - bigStart) * 1000;
      r.bigFirstPage.landedMs = f->sinceShownMs;
      r.bigFirstPage.cells = f->inViewLast - f->inViewFirst + 1;
    } else {
      r.bigFirstPage.problem = "the first page never drew";
    }
    r.bigFilled = waitFolderFilled(big, fillMinutes(), r.bigPeakMb);
    stopProgram(big);
  }
  stopDisplay(display);
}

void cleanup() {
  std::error_code ignored;
  fs::remove_all(layout().scratch, ignored);
}

void BM_DecodeOne256Level(benchmark::State& state) {
  const std::string& level = results().levelForBenchmark;
  for (auto _ : state)
    if (level.empty() || !pm::cache::readLevelFile(level)) {
      state.SkipWithError("no 256 level to decode");
      break;
    }
}

BENCHMARK(BM_DecodeOne256Level)->Unit(benchmark::kMillisecond);

void printFill(const char* label, const EndFill& e, double goal) {
  if (!e.ok) {
    std::printf("%-58s %10s %10s   %s\n", label, "-", "", e.problem.c_str());
    return;
  }
  char what[96];
  std::snprintf(what, sizeof what, "%s: End to last of %lld cells drawn (ms)", label, e.cells);
  std::printf("%-58s %10.1f\n", what, e.fillMs);
  std::snprintf(what, sizeof what, "%s: scroll landed to last cell drawn (ms)", label);
  std::printf("%-58s %10.1f\n", what, e.landedMs);
  std::snprintf(what, sizeof what, "%s: their 256 levels decoded here, one thread (ms)", label);
  std::printf("%-58s %10.1f\n", what, e.decodeMs);
  std::snprintf(what, sizeof what, "%s: ratio from End (scroll included)", label);
  std::printf("%-58s %10.2f\n", what, e.fillMs / e.decodeMs);
  std::snprintf(what, sizeof what, "%s: ratio from the landing", label);
  char goalText[16];
  std::snprintf(goalText, sizeof goalText, "<= %.1f", goal);
  std::printf("%-58s %10.2f %10s\n", what, e.landedMs / e.decodeMs, goalText);
}

void printTable() {
  const Results& r = results();
  std::printf("\nThe program on %d JPEGs of 1600x1200 under Xvfb 1920x1080 (fresh XDG folders)\n", kPhotos);
  if (!r.problem.empty()) std::printf("problem: %s\n", r.problem.c_str());
  std::printf("%-58s %10s %10s\n", "", "value", "goal");
  printFill("cold", r.cold, kColdGoal);
  printFill("warm", r.warm, kWarmGoal);
  if (r.requeued >= 0)
    std::printf("%-58s %10lld %10s\n", "warm: photos the walk asked of the cache again", r.requeued, "0");
  else
    std::printf("%-58s %10s %10s   %s\n", "warm: photos the walk asked of the cache again", "-", "0",
                r.coldFilled ? "the warm walk did not end" : "the cold fill did not end in time");
  const double work = std::max(r.cold.workMs, r.warm.workMs),
               frame = std::max(r.cold.frameMs, r.warm.frameMs);
  std::printf("%-58s %10.1f %7s%.0f\n", "longest UI-thread task during the fills (ms)", work,
              "<= ", kTaskGoalMs);
  std::printf("%-58s %10.1f\n", "  longest turn that painted a frame (ms, the renderer's)", frame);
  if (r.coldSkipped)
    std::printf("%-58s %10s %7s%.0f   (no cold run)\n", "peak resident memory filling the 10,000 (MB)", "-",
                "<= ", kMemoryGoalMb);
  else
    std::printf("%-58s %10.0f %7s%.0f%s\n", "peak resident memory filling the 10,000 (MB)", r.coldPeakMb,
                "<= ", kMemoryGoalMb, r.coldFilled ? "" : "   (fill cut at the time limit)");
  if (r.restingMb >= 0)
    std::printf("%-58s %10.0f %7s%.0f\n", "resident memory at rest after filling the 10,000 (MB)", r.restingMb,
                "<= ", kRestingMemoryGoalMb);
  else
    std::printf("%-58s %10s %7s%.0f\n", "resident memory at rest after filling the 10,000 (MB)", "-", "<= ",
                kRestingMemoryGoalMb);
  if (r.fillThreads > 0)
    std::printf("%-58s %10.0f %7s%.0f\n", "most threads while filling the 10,000", r.fillThreads, "~ ",
                kThreadGoal);
  if (r.restingThreads > 0)
    std::printf("%-58s %10.0f %7s%.0f\n", "threads at rest after the fill", r.restingThreads, "~ ", kThreadGoal);
  if (r.idleThreads > 0) {
    std::printf("%-58s %10.0f %7s%.0f\n", "threads 40 s after the fill (past the workers' idle end)", r.idleThreads,
                "~ ", kThreadGoal);
    std::printf("%-58s %10.0f\n", "  of which the software GL's rasterizer (llvmpipe-N)", r.idleRasterizers);
  }
  if (r.coldRate.photosPerSecond >= 0) {
    std::printf("%-58s %10.1f%s\n", "cold fill: photos per second over the fill", r.coldRate.photosPerSecond,
                r.coldFilled ? "" : "   (fill cut at the time limit)");
    std::printf("%-58s %10.1f\n", "  cores the program kept busy meanwhile (mean)", r.coldRate.cores);
  } else {
    std::printf("%-58s %10s\n", "cold fill: photos per second over the fill", "-");
  }
  if (r.bigFirstPage.ok) {
    char what[96];
    std::snprintf(what, sizeof what, "24 MP cold: start to the %lld visible cells drawn (ms)",
                  r.bigFirstPage.cells);
    std::printf("%-58s %10.0f %7s%.0f\n", what, r.bigFirstPage.fillMs, "<= ", kBigFirstPageGoalMs);
    std::printf("%-58s %10.0f\n", "24 MP cold: cells first shown to all drawn (ms)", r.bigFirstPage.landedMs);
    pm::bench::goalAtMost("24 MP folder, cold: start to the visible cells drawn", r.bigFirstPage.fillMs,
                          kBigFirstPageGoalMs, " ms");
  } else if (r.bigPeakMb >= 0) {
    std::printf("%-58s %10s %7s%.0f   %s\n", "24 MP cold: start to the visible cells drawn (ms)", "-",
                "<= ", kBigFirstPageGoalMs, r.bigFirstPage.problem.c_str());
    pm::bench::goalAtMost("24 MP folder, cold: start to the visible cells drawn", NAN, kBigFirstPageGoalMs,
                          " ms");
  }
  if (r.bigPeakMb < 0)
    std::printf("%-58s %10s %7s%.0f   (not run)\n", "peak resident memory, 100 photos of 24 MP with 5 DNGs (MB)",
                "-", "<= ", kBigMemoryGoalMb);
  else
    std::printf("%-58s %10.0f %7s%.0f%s\n", "peak resident memory, 100 photos of 24 MP with 5 DNGs (MB)",
                r.bigPeakMb, "<= ", kBigMemoryGoalMb, r.bigFilled ? "" : "   (fill cut at the time limit)");
}

} // namespace browser_bench

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, browser_bench::prepare, browser_bench::printTable,
                                           browser_bench::cleanup);
}
