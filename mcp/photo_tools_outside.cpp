// SPDX-License-Identifier: GPL-3.0-or-later
// The photo family's hand-overs to the desktop: the file manager showing photos, and Open With
// (the Settings rule, the desktop's default application, the Edit action, or a given application,
// always started with one argument per photo, never through a shell).
#include "foundation/compat/ns_strings.h"
#include "mcp/core_tools.h"
#include "mcp/photo_tools.h"

#include <algorithm>

namespace pm::mcp {

namespace {

// Folders the file manager is asked to show per call.
constexpr size_t kRevealFolders = 4;

} // namespace

// The first photo met in each folder stands for that folder, in list order. Paths a/1, a/2 and b/3
// lead to two calls, for a/1 and b/3, and the answer says 2 opened.
ToolResult reveal(const Args& args) {
  PathList list = resolvePaths(args, "paths", true);
  if (!list.problem.empty()) return errorResult(list.problem);
  const PhotoToolHooks h = photoToolHooks();
  std::vector<std::string> folders, shown;
  for (const std::string& path : list.paths) {
    const std::string folder = parentFolder(path);
    // The repeat test comes before the limit test, so another photo of a folder already shown
    // never ends the loop; only a folder beyond the limit does. For folders a, b, c, d, a, e the
    // second a is skipped and e stops the walk.
    if (std::find(folders.begin(), folders.end(), folder) != folders.end()) continue;
    if (folders.size() == kRevealFolders) break;
    folders.push_back(folder);
    shown.push_back(path);
    h.showInFileManager(path);
  }
  return prependText(selectionNoteOf(list),
                     textResult("The file manager shows " + namesList(shown, 6) +
                                " (one window per folder, " + std::to_string(folders.size()) + " opened)."));
}

// Checks come first, then one of three routes: the double-click rule for the whole list, the
// editor for a single photo, or a loop that starts the system default or the named application
// photo by photo. The selection note is put before every answer except a failure to resolve the
// paths.
ToolResult openWith(const Args& args) {
  PathList list = resolvePaths(args, "paths", true);
  if (!list.problem.empty()) return errorResult(list.problem);
  const std::string app = args.getString("app", "default");
  // The lowercase copy serves only to recognise the keywords, so "System" works. The launch
  // further down uses app as given, because file names may be case-sensitive.
  const std::string key = pm::text::asciiLowercase(app);
  const std::string note = selectionNoteOf(list);
  const PhotoToolHooks h = photoToolHooks();
  // An application is checked before anything is logged or started.
  if (key != "default" && key != "editor" && key != "system" && !runnableApplication(app))
    return prependText(note,
                       errorResult("open_with: app is default, system, editor, a desktop-file id, or the "
                                   "absolute path of an executable — \"" +
                                   app + "\" is none of them."));
  // The editor route below takes the front of the list and ignores the rest, so it depends on this
  // check.
  if (key == "editor" && list.paths.size() != 1)
    return prependText(note, errorResult("open_with app=editor takes one photo."));
  log("open_with " + app + " on " + std::to_string(list.paths.size()) + ": " + namesList(list.paths, 6));

  if (key == "default") {
    // The optional carries the failure: empty means success, a value is the path that could not be
    // opened.
    const std::optional<std::string> failed = h.openAsDoubleClick(list.paths);
    if (!failed)
      return prependText(note, textResult("Opened " + namesList(list.paths, 6) +
                                          " as a double-click does (Settings ▸ Open With)."));
    return prependText(
        note, errorResult("open_with: no application opened " + fileName(*failed) + " (the log says why)."));
  }
  if (key == "editor") {
    const std::string& path = list.paths.front();
    std::string reason;
    // canEdit is asked only when the photo would open in the editor; otherwise edit is called
    // straight away. The error return below is therefore reached only after canEdit has said no,
    // and reason is whatever it filled in.
    if (!h.opensInEditor(path) || h.canEdit(path, reason)) {
      h.edit(path);
      return prependText(note, textResult("Edit: " + h.editTitle(path) + " on " + fileName(path) + "."));
    }
    return prependText(note, errorResult("open_with app=editor: " + reason));
  }
  const bool system = key == "system";
  std::vector<std::string> opened, failures;
  for (const std::string& path : list.paths) {
    std::string error;
    // Each photo gets a start of its own with a one-element list, so three photos mean three
    // launches, and one failure does not keep the others from being tried.
    const bool ok = system ? h.openWithSystem(path, &error) : h.launch(app, {path}, &error);
    if (ok)
      opened.push_back(path);
    else
      failures.push_back(fileName(path) + ": the system could not open it (" + error + ")");
  }
  std::string text = "Opened " + std::to_string(opened.size()) + " photo" + (opened.size() == 1 ? "" : "s") +
                     (system ? std::string(" in the default application") : " in " + fileName(app)) + ".";
  for (const std::string& f : failures) text += " Failed: " + f + ".";
  ToolResult r = textResult(std::move(text));
  // A partial success is not an error: with two of three opened, the text counts 2 and lists the
  // failure, and isError stays false. It is set only when nothing opened.
  r.isError = opened.empty();
  return prependText(note, std::move(r));
}

} // namespace pm::mcp
