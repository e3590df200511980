// SPDX-License-Identifier: GPL-3.0-or-later
// paste_develop: the RAW-settings clipboard onto photos (whole, or Paste Special's families),
// one browser undo step for the batch, no confirmation.
#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_batches.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "win/shell/l10n.h"

namespace pm::mcp {

ToolResult pasteDevelop(const Args& args) {
  const PathList photos = resolvePhotoPaths(args, false);
  if (!photos.problem.empty()) return errorResult("paste_develop: " + photos.problem);
  for (const std::string& path : photos.paths)
    if (pm::browser::isOpenInEditor(path))
      return errorResult("paste_develop: " + fileName(path) +
                         " is open in the RAW editor — editor action=paste pastes there.");
  const std::vector<std::string> families = args.getStringList("families");
  std::string rejected;
  const int pasted = pm::editor::mcp::paste(photos.paths, families, &rejected);
  if (pasted == -1)
    return errorResult("paste_develop: the RAW-settings clipboard is empty (copy_develop first).");
  if (pasted == -2)
    return errorResult(
        "paste_develop: no family \"" + rejected +
        "\" (basic, detail, toneCurve, filmSimulation, printSimulation, lut, ofx, straighten, crop).");
  const size_t p = pasted > 0 ? size_t(pasted) : 0, n = photos.paths.size();
  log("paste_develop on " + std::to_string(p) + " of " + std::to_string(n));
  std::string text = "Pasted the copied develop onto " + std::to_string(p) + " of " + std::to_string(n) +
                     " photo" + plural(n) + (families.empty() ? "" : " (the chosen families only)") +
                     ". Undo: Edit ▸ Undo «" + pm::l10n::tr(std::string("Paste Settings")) + "».";
  if (p < n) text += " The others are read-only or cannot be developed (the log says).";
  ToolResult r = textResult(text);
  r.isError = p == 0;
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

} // namespace pm::mcp
