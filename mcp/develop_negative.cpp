// SPDX-License-Identifier: GPL-3.0-or-later
// negative: Negative Development driven in the open RAW editor, step by step, waiting between the
// steps (UI-thread timers) while the editor measures; the answer comes later.
#include "browser/controllers/grid_file_commands.h"
#include "editor/controller_negative.h"
#include "editor/editor_controller.h"
#include "mcp/background.h"
#include "mcp/confinement.h"
#include "mcp/develop_handlers.h"
#include "mcp/develop_internal.h"

#include <algorithm>
#include <cmath>
#include <memory>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

// Each wait tests the editor five times a second, for at most this long.
constexpr double kNegativeWaitSeconds = 30;
constexpr double kNegativePollSeconds = 0.2;
constexpr double kNegativeStepDelay = 0.1;

struct NegativeStep {
  std::string name;
  bool flag = false;
  double number = 0;
};

// One negative call, shared by its pending waits; gone after the answer.
struct NegativeRun {
  std::string path;
  std::string note;
  std::vector<NegativeStep> steps;
  Respond respond;
};

bool stillOpenOn(const NegativeRun& run) {
  return pm::browser::isOpenInEditor(run.path);
}

} // namespace

ToolResult negativeAnswer(const NegativeRun& run);
void negativeStep(std::shared_ptr<NegativeRun> run, size_t index);
void negativeStepDone(std::shared_ptr<NegativeRun> run, size_t index);

ToolResult negativeAnswer(const NegativeRun& run) {
  const pm::editor::detail::NegativeStatus state = pm::editor::negativeStatus();
  ToolResult r;
  r.addText(!state.status.empty()
                ? "Negative Development: " + state.status
                : "Negative Development on " + fileName(run.path) + ": " + (state.on ? "on" : "off") +
                      (state.busy ? " (still measuring)" : "") + ".");
  JsonValue o = JsonValue::object();
  o.set("enabled", JsonValue::fromBool(state.on));
  o.set("positive", JsonValue::fromBool(state.positive));
  o.set("brightness", JsonValue::fromNumber(state.brightness));
  o.set("busy", JsonValue::fromBool(state.busy));
  o.set("error", JsonValue::fromString(state.status));
  JsonValue record;
  o.set("state", !state.record.empty() && vxjson::parse(state.record, &record) ? record : JsonValue::null());
  r.addJson(o);
  r.isError = !state.status.empty();
  return prependText(run.note, std::move(r));
}

void negativeStep(std::shared_ptr<NegativeRun> run, size_t index) {
  waitUntil(
      kNegativeWaitSeconds + (index == 0 ? 0 : kNegativeStepDelay),
      [] { return !pm::editor::negativeStatus().busy; },
      // A wait that reached its limit tries the step anyway: the editor refuses it while busy.
      [run, index](bool) { negativeStepDone(run, index); }, kNegativePollSeconds,
      index == 0 ? 0 : kNegativeStepDelay);
}

void negativeStepDone(std::shared_ptr<NegativeRun> run, size_t index) {
  if (index < run->steps.size() && stillOpenOn(*run)) {
    const NegativeStep& step = run->steps[index];
    const std::string refusal = pm::editor::negativeAction(step.name, step.flag, step.number);
    if (!refusal.empty()) {
      run->respond(prependText(run->note, errorResult("negative " + step.name + ": " + refusal + ".")));
      return;
    }
    negativeStep(run, index + 1);
    return;
  }
  run->respond(negativeAnswer(*run));
}

Outcome negativeCall(const Args& args, Respond respond) {
  auto run = std::make_shared<NegativeRun>();
  std::vector<std::string> given = args.getStringList("paths");
  if (given.empty()) given = args.getStringList("path");
  if (given.empty()) {
    std::string refused;
    if (pm::editor::detail::isOpen()) {
      run->path = pm::editor::detail::openPath();
      // The editor may have been opened in the window on any photo: held to the library as a
      // given path is.
      if (refused = confinementRefusal(run->path, PathUse::photo); !refused.empty())
        return refuse("negative: " + refused);
      run->note = "No path given: used the photo of the open editor window, " + run->path + ".";
    } else {
      run->path = focusedPhoto(&refused);
      if (run->path.empty())
        return refuse("negative: " + (refused.empty() ? std::string("no photo") : refused));
      PathList one;
      one.paths = {run->path};
      run->note = selectionNote(one);
    }
  } else {
    std::string refused;
    const std::optional<std::string> path = confinedPath(given.front(), PathUse::photo, &refused);
    if (!path) return refuse("negative: " + refused);
    run->path = *path;
  }
  if (!pm::browser::isOpenInEditor(run->path))
    return refuse("Negative Development measures the editor's develop: open " + fileName(run->path) +
                  " in the editor first (editor_open), then call negative again");
  if (args.has("enabled")) run->steps.push_back({"enabled", args.getBool("enabled", true), 0});
  if (args.has("positive")) run->steps.push_back({"positive", args.getBool("positive", false), 0});
  if (args.has("brightness")) {
    const double b = args.getNumber("brightness", 0);
    // Below −100, and a value that is no number, is −100; above 100 is 100.
    run->steps.push_back({"brightness", false, std::isnan(b) || !(b >= -100) ? -100.0 : std::min(b, 100.0)});
  }
  run->respond = std::move(respond);
  log("negative on " + fileName(run->path) + " (" + std::to_string(run->steps.size()) + " step(s))");
  negativeStep(run, 0);
  return Outcome::pending();
}

} // namespace pm::mcp
