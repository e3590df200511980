// SPDX-License-Identifier: GPL-3.0-or-later
// presets: the develop presets on disk listed, applied onto photos, saved from a photo, deleted.
#include "editor/mcp_presets.h"
#include "foundation/path.h"
#include "mcp/confinement.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"

#include <cmath>

namespace pm::mcp {

namespace {

ToolResult applyPresetCall(const Args& args) {
  // A numeric text or a boolean is read as a number too.
  const double amount = args.getNumber("amount", 100);
  if (!(std::fabs(amount - 100) <= 0.001))
    return errorResult(
        "presets apply: amount other than 100 is the RAW editor's Amount slider (Presets tab) in "
        "Plovermark for Linux.");
  const PathList photos = resolvePhotoPaths(args, false);
  if (!photos.problem.empty()) return errorResult("presets apply: " + photos.problem);
  const std::string given = args.getString("apply");
  std::string error;
  const int count = pm::editor::mcp::applyPreset(given, photos.paths, error);
  if (count < 0) return errorResult("presets apply: " + error + ".");
  log("presets apply " + given + " on " + std::to_string(count));
  const size_t asked = photos.paths.size();
  ToolResult r =
      textResult("Applied the preset \"" + given + "\" to " + std::to_string(count) + " of " +
                 std::to_string(asked) + " photo" + plural(asked) + " (one undo step in the browser).");
  r.isError = count == 0;
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

ToolResult savePresetCall(const Args& args) {
  std::optional<std::string> from;
  if (args.has("from")) {
    std::string refused;
    from = confinedPath(args.getString("from"), PathUse::photo, &refused);
    if (!from) return errorResult("presets save: " + refused);
  } else {
    std::string refused;
    if (std::string selected = focusedPhoto(&refused); !selected.empty())
      from = selected;
    else if (!refused.empty())
      return errorResult("presets save: " + refused);
  }
  if (!from || !pm::path::exists(*from))
    return errorResult("presets save needs `from`: the photo whose develop is saved (or a selected photo).");
  const std::string name = args.getString("save");
  std::string file, error;
  if (!pm::editor::mcp::savePreset(name, *from, args.getBool("replace", false), file, error))
    return errorResult("presets save: " + error + ".");
  log("presets save " + name);
  return textResult("Saved the preset \"" + name + "\" from " + fileName(*from) + " (" + file + ").");
}

ToolResult deletePresetCall(const Args& args) {
  if (!args.getBool("confirm", false))
    return errorResult(
        "presets delete removes the preset's file: it needs confirm: true (nothing was deleted).");
  const std::string given = args.getString("delete");
  std::string error;
  if (!pm::editor::mcp::deletePreset(given, error)) return errorResult("presets delete: " + error + ".");
  log("presets delete " + given);
  return textResult("Deleted the preset \"" + given + "\" (photos using it do not change; no undo).");
}

} // namespace

ToolResult presetsTool(const Args& args) {
  if (args.has("apply")) return applyPresetCall(args);
  if (args.has("save")) return savePresetCall(args);
  if (args.has("delete")) return deletePresetCall(args);
  const vxjson::JsonValue list = presetListJson();
  ToolResult r;
  r.addText(std::to_string(list.elements.size()) + " develop preset" + plural(list.elements.size()) +
            " on disk, newest first:");
  r.addJson(list);
  return r;
}

} // namespace pm::mcp
