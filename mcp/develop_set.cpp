// SPDX-License-Identifier: GPL-3.0-or-later
// set_develop: every photo's change set planned and checked before anything is written, then one
// write and one undo step per photo.
#include "browser/controllers/grid_file_commands.h"
#include "editor/mcp_develop_read.h"
#include "editor/mcp_develop_write.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_internal.h"
#include "mcp/develop_tools.h"
#include "win/shell/l10n.h"

namespace pm::mcp {

namespace {

using vxjson::JsonValue;

// The plan for one photo, made for every photo before anything is written.
struct PhotoChange {
  std::string path;
  JsonValue changeSet;
  std::vector<std::string> changeTexts;
};

} // namespace

std::string withFullStop(const std::string& text) {
  return !text.empty() && text.back() == '.' ? text : text + ".";
}

ToolResult setDevelop(const Args& args) {
  if (const JsonValue* schema = inputSchemaOf("set_develop")) {
    const std::vector<std::string> unknown = unknownArguments(args, *schema);
    if (!unknown.empty())
      return errorResult("set_develop refused (nothing written): no develop field named " +
                         namesList(unknown, 6) + " (describe_develop lists the fields).");
  }
  const PathList photos = resolvePhotoPaths(args, false);
  if (!photos.problem.empty()) return errorResult("set_develop: " + photos.problem);
  std::vector<PhotoChange> plan;
  for (const std::string& path : photos.paths) {
    std::string reason;
    const std::optional<JsonValue> develop = pm::editor::mcp::readDevelop(path, reason);
    if (!develop)
      return errorResult("set_develop refused (nothing written): " + fileName(path) + " — " + reason);
    PhotoChange change{path, JsonValue::object(), {}};
    std::string refusal;
    if (!parseDevelopChanges(args.json(), *develop, path, change.changeSet, change.changeTexts, refusal))
      return errorResult("set_develop refused (nothing written): " + refusal + ".");
    plan.push_back(std::move(change));
  }
  const std::string undoName = args.getString("undo_name");
  std::vector<std::string> failures, changedPaths;
  JsonValue entries = JsonValue::array();
  for (const PhotoChange& change : plan) {
    JsonValue entry = JsonValue::object();
    entry.set("path", JsonValue::fromString(change.path));
    if (change.changeSet.members.empty()) {
      entry.set("changed", JsonValue::array());
      entries.push(std::move(entry));
      continue;
    }
    std::string name = undoName;
    if (name.empty() && change.changeTexts.size() == 1)
      name = change.changeTexts[0].substr(0, change.changeTexts[0].find(' '));
    if (name.empty()) name = pm::l10n::tr(std::string("Change"));
    if (!pm::editor::mcp::writeDevelop({change.path}, change.changeSet, name, failures).empty())
      changedPaths.push_back(change.path);
    entry.set("changed", stringArray(change.changeTexts));
    entry.set("undo", JsonValue::fromString(name));
    entry.set("through",
              JsonValue::fromString(pm::browser::isOpenInEditor(change.path) ? "editor" : "sidecar"));
    entries.push(std::move(entry));
  }
  const size_t n = changedPaths.size();
  if (n > 0) log("set_develop on " + std::to_string(n) + ": " + namesList(changedPaths, 6));
  std::string text = "Develop changed on " + std::to_string(n) + " photo" + plural(n);
  text += n == 0 ? " (the values were already so, or nothing was asked)."
                 : " (" + namesList(changedPaths, 6) + "): one write and one undo step each.";
  for (const std::string& f : failures) text += " Failed: " + withFullStop(f);
  ToolResult r;
  r.addText(text);
  r.addJson(entries);
  r.isError = n == 0 && !failures.empty();
  return prependText(selectionNoteIfUsed(photos), std::move(r));
}

} // namespace pm::mcp
