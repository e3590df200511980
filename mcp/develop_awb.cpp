// SPDX-License-Identifier: GPL-3.0-or-later
// auto_white_balance: the open editor's WHITE BALANCE ▸ Auto on its photo. The editor measures
// off the UI thread, so the answer waits (UI-thread timers) for the measured values.
#include "browser/controllers/grid_file_commands.h"
#include "editor/editor_controller.h"
#include "editor/mcp_develop_read.h"
#include "editor/mcp_develop_write.h"
#include "mcp/background.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_handlers.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"

#include <memory>

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

// The measure renders the photo at 512 px: seconds at most. A measure that finds nothing says so
// at once; this bounds one that never ends.
constexpr double kWhiteBalanceWaitSeconds = 30;
constexpr double kWhiteBalancePollSeconds = 0.1;

// True means the wait can end, not that the measure succeeded: it also holds once the photo is no
// longer open in the editor or the editor has set its failure flag. The callback therefore has to
// test for a result again. Two entries are the least that count as a result.
bool whiteBalanceMeasured(const std::string& path) {
  const pm::editor::detail::Controller* editor = pm::editor::detail::Controller::existing();
  return !pm::browser::isOpenInEditor(path) ||
         (editor && (editor->autoWhiteBalance.size() >= 2 || editor->autoWhiteBalanceFailed));
}

} // namespace

// Checks the photo, starts the editor's measure and returns a pending outcome; the real answer
// goes through respond from the callback. The refusals before the wait are returned directly and
// leave respond uncalled.
Outcome autoWhiteBalanceCall(const Args& args, Respond respond) {
  const PathList photos = resolvePhotoPaths(args, false);
  if (!photos.problem.empty()) return refuse("auto_white_balance: " + photos.problem);
  if (photos.paths.size() != 1 || !pm::browser::isOpenInEditor(photos.paths.front()))
    return refuse(
        "auto_white_balance: in Plovermark for Linux the measure is the RAW editor's — open the photo there "
        "first (editor_open), one photo at a time.");
  // Both lambdas capture this copy by value, because they run after args and photos have gone out
  // of scope.
  const std::string path = photos.paths.front();
  std::string reason;
  // Must be read before the measure starts, or the old temperature and tint are lost. A failed
  // read does not stop the call; the answer then just carries no values.
  const std::optional<JsonValue> before = pm::editor::mcp::readDevelop(path, reason);
  if (const std::string refusal = pm::editor::mcp::autoWhiteBalance(); !refusal.empty())
    return refuse("auto_white_balance: " + refusal + ".");
  const std::string note = selectionNoteIfUsed(photos);
  waitUntil(
      kWhiteBalanceWaitSeconds, [path] { return whiteBalanceMeasured(path); },
      [path, note, before, respond = std::move(respond)](bool) {
        const pm::editor::detail::Controller* editor = pm::editor::detail::Controller::existing();
        // The wait can end by result, failure, closed photo or timeout, and its bool is ignored,
        // so the state itself decides which answer is sent.
        if (!pm::browser::isOpenInEditor(path) || !editor || editor->autoWhiteBalance.size() < 2) {
          respond(errorResult("auto_white_balance: " + fileName(path) +
                              " could not be measured (or the editor closed it; the log says why)."));
          return;
        }
        std::string why;
        const std::optional<JsonValue> after = pm::editor::mcp::readDevelop(path, why);
        log("auto_white_balance on " + fileName(path));
        ToolResult r;
        r.addText("White Balance: Auto on " + fileName(path) + " (one undo step in the editor).");
        if (before && after) {
          // currentSlots gives one value per row of the slot table even when the develop stores
          // fewer, so indexes 1 (temperature) and 2 (tint) need no size check here.
          const std::vector<double> a = currentSlots(*before), b = currentSlots(*after);
          JsonValue values = JsonValue::object();
          values.set("temperature", JsonValue::fromString(numberText(a[1]) + " → " + numberText(b[1])));
          values.set("tint", JsonValue::fromString(numberText(a[2]) + " → " + numberText(b[2])));
          r.addJson(values);
        }
        respond(prependText(note, std::move(r)));
      },
      kWhiteBalancePollSeconds, 0);
  return Outcome::pending();
}

} // namespace pm::mcp
