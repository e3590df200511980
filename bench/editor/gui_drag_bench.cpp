// SPDX-License-Identifier: GPL-3.0-or-later
// The real program's RAW editor under an Xvfb of its own, driven with the pointer (xdotool) on
// the develop tab's Exposure slider, on a photograph-like 24 MP DNG with the typical edit's
// sidecar (bench/editor/typical_edit.xmp, HSL values included), and the same with the HSL values
// and vibrance left out, the two taking turns in each round. Timed from the program's own trace
// (PM_DEV_EDITOR_TRACE=1, PM_DEV_GRID_TRACE=1):
// - slider motion to the first viewer frame that shows its picture, one pointer step at a time
//   (goal 100 ms, and at most 0.5 of one `pmtool render --size 768` of the same photo and
//   sidecar timed in the same round);
// - the viewer frames with a new picture during a one-second drag (goal at least 20);
// - the longest task the UI thread ran during the drags (goal 16 ms), with its longest turns
//   without and with a frame painted beside it (a frame's turn holds the software renderer's
//   wait for the display);
// - a painted frame's turn of the UI thread during the drags, and the stage's own drawing in it
//   (the rest is the toolkit's copy of the GL area to the window and the display's);
// - the program's CPU time per second of drag, and the render's wall and CPU time.
// The editor opens through `plovermark --mcp-stdio` (editor_open) and closes with its Cancel, so
// the sidecars stay as they are. Medians over the rounds; printed, never asserted.
#include "bench/bench_main.h"
#include "bench/bench_real_program.h"
#include "bench/bench_timing.h"
#include "bench/develop/photo_fixture.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace real = pm::bench::real;
namespace fs = std::filesystem;

constexpr int kRounds = 5;
constexpr int kSteps = 8;      // single pointer steps per round
constexpr int kDragMoves = 60; // pointer moves of the one-second drag, one a display frame
constexpr double kLatencyGoalMs = 100, kRenderShareGoal = 0.5, kFramesGoal = 20, kTaskGoalMs = 16;
constexpr double kFrameWaitSeconds = 15;

struct Side {
  const char* title;
  const char* sidecar; // in bench/editor
  std::string photo;
  std::vector<double> stepMs, renderWallMs, renderCpuMs, framesPerSecond, cpuPerSecond;
  double longestTaskMs = 0, longestWorkTurnMs = 0, longestFrameTurnMs = 0;
  std::string longestTaskName;
  int missedSteps = 0;
  std::vector<double> paintTurnMs = {}, paintDrawMs = {}; // per painted frame of the drags
};

std::vector<Side> g_sides = {
    {"typical edit with HSL", "typical_edit.xmp", {}, {}, {}, {}, {}, {}, 0, 0, 0, {}, 0},
    {"without HSL and vibrance", "typical_edit_no_hsl.xmp", {}, {}, {}, {}, {}, {}, 0, 0, 0, {}, 0}};
std::string g_scratch, g_binDir, g_problem;
real::Display g_display;
real::Program g_program;

// A "viewer frame shows live picture" line of the editor's trace.
struct FrameLine {
  double at = 0, sinceMotionMs = 0, workTurnMs = 0, frameTurnMs = 0, paintingMs = 0, drawingMs = 0,
         taskMs = 0;
  int framesPainted = 0;
  std::string taskName;
};

std::optional<FrameLine> parseFrame(const std::string& line) {
  const size_t at = line.find("EDITOR TRACE: viewer frame shows live picture ");
  if (at == std::string::npos) return std::nullopt;
  FrameLine f;
  long long w = 0, h = 0;
  double delivered = 0, render = 0, sinceLast = 0;
  int used = 0;
  if (std::sscanf(
          line.c_str() + at,
          "EDITOR TRACE: viewer frame shows live picture %lldx%lld %lf ms after its slider motion "
          "(delivered after %lf ms, render %lf ms), %lf ms after the last new live picture; longest UI "
          "turn %lf ms without a frame, %lf ms with one (%d frames painted, %lf ms in all, %lf ms drawing), "
          "longest task %lf "
          "ms in %n",
          &w, &h, &f.sinceMotionMs, &delivered, &render, &sinceLast, &f.workTurnMs, &f.frameTurnMs,
          &f.framesPainted, &f.paintingMs, &f.drawingMs, &f.taskMs, &used) < 12)
    return std::nullopt;
  f.taskName = line.substr(at + size_t(used));
  f.at = real::stampOf(line);
  return f;
}

// "UI TRACE: N ms in NAME": a posted task over 16 ms.
std::optional<std::pair<double, std::string>> parseUiTask(const std::string& line, double& at) {
  const size_t p = line.find("UI TRACE: ");
  double ms = 0;
  int used = 0;
  if (p == std::string::npos || std::sscanf(line.c_str() + p, "UI TRACE: %lf ms in %n", &ms, &used) < 1)
    return std::nullopt;
  at = real::stampOf(line);
  return std::make_pair(ms, line.substr(p + size_t(used)));
}

// The Exposure track in view coordinates and the view's size, from the newest tracks line.
struct Track {
  double x = 0, y = 0, w = 0, h = 0, viewW = 0, viewH = 0;
};

std::optional<Track> exposureTrack(size_t fromLine) {
  const std::vector<std::string> lines = real::logLines(g_program);
  for (size_t i = lines.size(); i-- > fromLine;) {
    const size_t at = lines[i].find("EDITOR TRACE: slider tracks in a ");
    const size_t e = lines[i].find(" exposure=");
    if (at == std::string::npos || e == std::string::npos) continue;
    Track t;
    if (std::sscanf(lines[i].c_str() + at, "EDITOR TRACE: slider tracks in a %lfx%lf view:", &t.viewW,
                    &t.viewH) == 2 &&
        std::sscanf(lines[i].c_str() + e, " exposure=%lf,%lf,%lf,%lf", &t.x, &t.y, &t.w, &t.h) == 4)
      return t;
  }
  return std::nullopt;
}

// The frame lines from line `from` on.
std::vector<FrameLine> framesFrom(size_t from, size_t* end = nullptr) {
  const std::vector<std::string> lines = real::logLines(g_program);
  std::vector<FrameLine> out;
  for (size_t i = from; i < lines.size(); ++i)
    if (auto f = parseFrame(lines[i])) out.push_back(*f);
  if (end) *end = lines.size();
  return out;
}

size_t lineCount() {
  return real::logLines(g_program).size();
}

// Waits for a frame line after line `from`.
std::optional<FrameLine> waitFrame(size_t from) {
  const double until = real::wallSeconds() + kFrameWaitSeconds;
  while (real::wallSeconds() < until && real::alive(g_program.pid)) {
    const std::vector<FrameLine> frames = framesFrom(from);
    if (!frames.empty()) return frames.front();
    real::sleepMs(10);
  }
  return std::nullopt;
}

// The program's main window (the editor opens inside it) and where its view starts in it.
struct Window {
  std::string id;
  double offsetX = 0, offsetY = 0;
};

std::optional<Window> editorWindow(const Track& track) {
  const std::string ids = g_scratch + "/windows.txt";
  real::xdotool(g_display, {"search", "--onlyvisible", "--name", "^Plovermark$"}, ids.c_str());
  std::istringstream list(real::readText(ids));
  for (std::string id; list >> id;) {
    const std::string geometry = g_scratch + "/geometry.txt";
    real::xdotool(g_display, {"getwindowgeometry", "--shell", id}, geometry.c_str());
    double w = 0, h = 0;
    std::istringstream in(real::readText(geometry));
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("WIDTH=", 0) == 0) w = std::atof(line.c_str() + 6);
      if (line.rfind("HEIGHT=", 0) == 0) h = std::atof(line.c_str() + 7);
    }
    // The view fills the window below its menu bar.
    if (w >= track.viewW && h >= track.viewH) return Window{id, w - track.viewW, h - track.viewH};
  }
  return std::nullopt;
}

bool opened(const std::string& answer) {
  return !answer.empty() && answer.find("\"isError\":true") == std::string::npos;
}

// One pmtool render at 768 of the side's photo and sidecar.
void timeRender(Side& side) {
  const pm::bench::ChildRun run = pm::bench::spawnMeasured(
      {g_binDir + "/pmtool", "render", side.photo, g_scratch + "/render768.jpg", "--sidecar",
       std::string(PM_GUI_BENCH_SIDECARS) + "/" + side.sidecar, "--size", "768"},
      "/dev/null", "/dev/null");
  if (run.status != 0) return;
  side.renderWallMs.push_back(run.wallSeconds * 1e3);
  side.renderCpuMs.push_back(run.cpuSeconds * 1e3);
}

void noteTurns(Side& side, const FrameLine& f) {
  side.longestWorkTurnMs = std::max(side.longestWorkTurnMs, f.workTurnMs);
  side.longestFrameTurnMs = std::max(side.longestFrameTurnMs, f.frameTurnMs);
  if (f.taskMs > side.longestTaskMs) {
    side.longestTaskMs = f.taskMs;
    side.longestTaskName = f.taskName;
  }
}

// The posted tasks over 16 ms logged between two stamps.
void noteLongTasks(Side& side, size_t from, double t0, double t1) {
  const std::vector<std::string> lines = real::logLines(g_program);
  for (size_t i = from; i < lines.size(); ++i) {
    double at = 0;
    if (auto task = parseUiTask(lines[i], at);
        task && at >= t0 && at <= t1 && task->first > side.longestTaskMs) {
      side.longestTaskMs = task->first;
      side.longestTaskName = task->second;
    }
  }
}

bool press(const Window& w, double x, double y, bool down) {
  const std::string xs = std::to_string(int(x + w.offsetX)), ys = std::to_string(int(y + w.offsetY));
  return real::xdotool(g_display,
                       {"mousemove", "--window", w.id, xs, ys, down ? "mousedown" : "mouseup", "1"}) == 0;
}

bool moveTo(const Window& w, double x, double y) {
  return real::xdotool(g_display, {"mousemove", "--window", w.id, std::to_string(int(x + w.offsetX)),
                                   std::to_string(int(y + w.offsetY))}) == 0;
}

// Presses the slider a little beside x and moves onto x, so that the value changes whatever it
// was, and waits for that picture: its trace line ends the measure of the UI thread's turns that
// began before (the editor's opening, the previous drag).
void grab(const Window& w, double x, double y) {
  const size_t from = lineCount();
  press(w, x - 12, y, true);
  real::sleepMs(100);
  moveTo(w, x, y);
  waitFrame(from);
  // Until the pictures of the press and of the move have both come.
  for (size_t seen = framesFrom(from).size();;) {
    real::sleepMs(400);
    const size_t now = framesFrom(from).size();
    if (now == seen) break;
    seen = now;
  }
}

// One round of a side: open, the render at 768, the steps, the one-second drag, cancel.
bool runSide(Side& side, real::McpClient& mcp, bool renderFirst) {
  const size_t mark = lineCount();
  if (!opened(mcp.call("editor_open", R"({"path":")" + side.photo + R"("})"))) {
    g_problem = "editor_open failed on " + side.photo;
    return false;
  }
  // The tracks line comes when the layout differs from the last one logged, so an editor opened
  // again on the same layout reads the line its first opening wrote.
  real::sleepMs(1000);
  std::optional<Track> track;
  for (int i = 0; i < 300 && !(track = exposureTrack(0)); ++i) real::sleepMs(100);
  if (!track) {
    g_problem = "no Exposure track in the editor's trace (is the develop tab showing?)";
    return false;
  }
  real::sleepMs(3000); // the opening render and its full tiers
  const std::optional<Window> window = editorWindow(*track);
  if (!window) {
    g_problem = "the program's window was not found";
    return false;
  }
  if (renderFirst) timeRender(side);
  const double y = track->y + track->h / 2, x0 = track->x + track->w / 2;

  // Single steps: each motion, then its frame.
  size_t from = lineCount();
  grab(*window, x0, y);
  const double steps0 = real::wallSeconds();
  for (int i = 1; i <= kSteps; ++i) {
    from = lineCount();
    moveTo(*window, x0 + 3 * i, y);
    if (const std::optional<FrameLine> f = waitFrame(from)) {
      side.stepMs.push_back(f->sinceMotionMs);
      noteTurns(side, *f);
    } else {
      ++side.missedSteps;
    }
    real::sleepMs(250);
  }
  press(*window, x0 + 3 * kSteps, y, false);
  noteLongTasks(side, mark, steps0, real::wallSeconds());
  real::sleepMs(2500); // the settled render after the release

  // The one-second drag: a move every display frame.
  const double left = x0 - kDragMoves / 2.0;
  grab(*window, left, y);
  std::vector<std::string> chain = {"env", "DISPLAY=" + g_display.name, "xdotool"};
  for (int i = 1; i <= kDragMoves; ++i) {
    chain.insert(chain.end(),
                 {"mousemove", "--window", window->id, std::to_string(int(left + i + window->offsetX)),
                  std::to_string(int(y + window->offsetY)), "sleep", "0.0167"});
  }
  from = lineCount();
  const double cpu0 = real::cpuSeconds(g_program.pid), t0 = real::wallSeconds();
  pm::bench::spawn(chain, "/dev/null", true);
  const double t1 = real::wallSeconds(), cpu1 = real::cpuSeconds(g_program.pid);
  real::sleepMs(300);
  press(*window, left + kDragMoves, y, false);
  int frames = 0;
  for (const FrameLine& f : framesFrom(from))
    if (f.at >= t0 - 0.0005 && f.at <= t1 + 0.0005) {
      ++frames;
      noteTurns(side, f);
      if (f.framesPainted > 0) {
        side.paintTurnMs.push_back(f.paintingMs / f.framesPainted);
        side.paintDrawMs.push_back(f.drawingMs / f.framesPainted);
      }
    }
  noteLongTasks(side, from, t0, t1);
  side.framesPerSecond.push_back(frames / (t1 - t0));
  if (cpu0 >= 0 && cpu1 >= 0) side.cpuPerSecond.push_back((cpu1 - cpu0) / (t1 - t0));
  real::sleepMs(2500);
  if (!renderFirst) timeRender(side);
  mcp.call("editor", R"({"action":"cancel"})");
  real::sleepMs(1000);
  return true;
}

void BM_EditorDrags(benchmark::State& state) {
  for (auto _ : state) {
    real::McpClient mcp;
    if (!mcp.start(g_binDir + "/plovermark", g_program)) {
      state.SkipWithError("the MCP bridge did not start");
      return;
    }
    for (int round = 0; round < kRounds; ++round)
      for (size_t k = 0; k < g_sides.size(); ++k) {
        Side& side = g_sides[(round + k) % g_sides.size()];
        if (!runSide(side, mcp, round % 2 == 0)) {
          state.SkipWithError(g_problem.c_str());
          return;
        }
      }
  }
}
BENCHMARK(BM_EditorDrags)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

void prepare() {
  g_binDir = pm::bench::selfDir();
  g_scratch = pm::bench::scratchFolder("bench_editor_gui");
  const std::string photos = g_scratch + "/photos";
  fs::create_directories(photos);
  const std::string dng = photos + "/typical.dng";
  if (!pm::bench::makePhotoFixture(g_binDir, dng)) {
    g_problem = "cannot make the photo fixture";
    return;
  }
  g_sides[0].photo = dng;
  g_sides[1].photo = photos + "/plain.dng";
  fs::copy_file(dng, g_sides[1].photo);
  for (Side& side : g_sides)
    fs::copy_file(std::string(PM_GUI_BENCH_SIDECARS) + "/" + side.sidecar,
                  side.photo.substr(0, side.photo.size() - 4) + ".xmp");
  const std::string xdg = g_scratch + "/xdg";
  fs::create_directories(xdg + "/config/plovermark");
  std::ofstream(xdg + "/config/plovermark/settings.json")
      << R"({"PMConsentAnswered":true,"ShowWelcomeAtLaunch":false})";
  if (!real::startDisplay(g_display, g_scratch + "/display.log")) {
    g_problem = "Xvfb did not start";
    return;
  }
  if (!real::startProgram(g_program, g_binDir + "/plovermark", xdg, photos, g_display,
                          {"PM_DEV_EDITOR_TRACE=1", "PM_DEV_GRID_TRACE=1"})) {
    g_problem = "the program did not start";
    return;
  }
  // The MCP server is up once its discovery file is written.
  const std::string discovery = xdg + "/data/plovermark/mcp/" + std::to_string(g_program.pid) + ".json";
  for (int i = 0; i < 600 && !fs::exists(discovery); ++i) real::sleepMs(100);
}

void cleanup() {
  real::stopProgram(g_program);
  // PM_BENCH_EDITOR_GUI_LOG names a file the program's log is copied to, for reading its trace.
  if (const char* keep = std::getenv("PM_BENCH_EDITOR_GUI_LOG");
      keep && *keep && !g_program.logPath.empty()) {
    std::error_code ec;
    fs::copy_file(g_program.logPath, keep, fs::copy_options::overwrite_existing, ec);
  }
  real::stopDisplay(g_display);
}

void table() {
  double load[3] = {};
  getloadavg(load, 3);
  std::printf(
      "\nThe RAW editor of the real program, 24 MP DNG, Exposure dragged with the pointer, medians of %d "
      "rounds (load average %.1f %.1f %.1f):\n",
      kRounds, load[0], load[1], load[2]);
  if (!g_problem.empty()) std::printf("  not measured: %s\n", g_problem.c_str());
  for (Side& side : g_sides) {
    std::vector<double> steps = side.stepMs;
    std::sort(steps.begin(), steps.end());
    const double step = pm::bench::median(steps), worst = steps.empty() ? 0 : steps.back();
    const double render = pm::bench::median(side.renderWallMs),
                 renderCpu = pm::bench::median(side.renderCpuMs);
    const double frames = pm::bench::median(side.framesPerSecond);
    std::printf("  %s (%s):\n", side.title, side.sidecar);
    std::printf(
        "    motion to its first viewer frame   median %7.1f ms, worst %7.1f ms (%zu steps, %d missed); "
        "goal <= %.0f ms: %s\n",
        step, worst, steps.size(), side.missedSteps, kLatencyGoalMs,
        step > 0 && step <= kLatencyGoalMs ? "met" : "NOT met");
    std::printf("    pmtool render --size 768           wall %7.1f ms, CPU %7.1f ms; motion/render %.2f "
                "(goal <= %.1f: "
                "%s)\n",
                render, renderCpu, render > 0 ? step / render : 0, kRenderShareGoal,
                render > 0 && step / render <= kRenderShareGoal ? "met" : "NOT met");
    std::printf(
        "    new viewer frames in a 1 s drag    %7.1f (goal >= %.0f: %s); program CPU %.2f s per s of drag\n",
        frames, kFramesGoal, frames >= kFramesGoal ? "met" : "NOT met", pm::bench::median(side.cpuPerSecond));
    std::printf("    longest UI-thread task in drags    %7.1f ms (goal <= %.0f: %s) in %s\n",
                side.longestTaskMs, kTaskGoalMs, side.longestTaskMs <= kTaskGoalMs ? "met" : "NOT met",
                side.longestTaskName.empty() ? "-" : side.longestTaskName.substr(0, 120).c_str());
    std::printf("    longest UI turn in drags           %7.1f ms without a frame, %7.1f ms with one\n",
                side.longestWorkTurnMs, side.longestFrameTurnMs);
    std::printf(
        "    a painted frame in the drags       %7.1f ms of the UI thread (median), %.1f ms of it the "
        "stage's drawing, the rest the toolkit's and the display's\n",
        pm::bench::median(side.paintTurnMs), pm::bench::median(side.paintDrawMs));
  }
}

} // namespace

int main(int argc, char** argv) {
  return pm::bench::runBenchmarksThenTable(argc, argv, prepare, table, cleanup);
}
