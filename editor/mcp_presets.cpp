// SPDX-License-Identifier: GPL-3.0-or-later
// The presets tool's editor-side operations.
#include "editor/mcp_presets.h"

#include "browser/controllers/grid_file_commands.h"
#include "editor/develop_batches.h"
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "foundation/log.h"
#include "foundation/path.h"
#include "win/shell/l10n.h"

namespace pm::editor::mcp {

namespace {

// Finds, applies, saves and deletes develop presets, with findPreset as the shared lookup.
// Applying reads the preset file, refuses the whole call if one of the photos is open in the
// editor, and then rewrites the photos as one undo step. Saving goes the other way, from the
// editor's develop or the sidecar into a preset file. Failures come back as a text in error.
std::string asciiLowered(std::string text) {
  for (char& c : text)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return text;
}

} // namespace

std::vector<PresetInfo> listPresets() {
  return pm::editor::listPresets();
}

std::optional<PresetInfo> findPreset(const std::string& text) {
  const std::string lowered = asciiLowered(text);
  // Each preset is tried against all three forms before the next one, so an earlier preset
  // matching by file name wins over a later one matching by name. Only A to Z are folded: "É" and
  // "é" stay different.
  for (const PresetInfo& p : listPresets())
    if (asciiLowered(p.name) == lowered || pm::path::samePath(p.path, text) || p.fileName == text) return p;
  return std::nullopt;
}

int applyPreset(const std::string& nameOrPath, const std::vector<std::string>& paths, std::string& error) {
  const std::optional<PresetInfo> preset = findPreset(nameOrPath);
  if (!preset) {
    error = "no preset named \"" + nameOrPath + "\" (presets {list: true} lists them)";
    return -1;
  }
  // Starts as the listed name and is passed to readPresetFile by address; the undo step and the
  // log use what it holds afterwards.
  std::string name = preset->name;
  const std::optional<ns::Dict> develop = readPresetFile(preset->path, &name);
  if (!develop) {
    error = "the preset file " + preset->fileName + " could not be read";
    return -1;
  }
  // All photos are checked before the first write, which keeps the promise that -1 means nothing
  // was written.
  for (const std::string& photo : paths)
    if (pm::browser::isOpenInEditor(photo)) {
      error = pm::path::lastComponent(photo) +
              " is open in the RAW editor: apply the preset from its Presets tab";
      return -1;
    }
  const int count = rewriteDevelopWithUndo(paths, *develop, pm::l10n::format("Preset “%s”", name.c_str()),
                                           wholePasteTransform());
  pm::log::write("app", "PRESET (MCP): “" + name + "” applied to " + std::to_string(count) + " of " +
                            std::to_string(paths.size()) + " file(s)");
  return count;
}

bool savePreset(const std::string& name, const std::string& from, bool replace, std::string& file,
                std::string& error) {
  if (name.empty()) {
    error = "a preset needs a name";
    return false;
  }
  if (!pm::editor::canOpen(from, &error)) return false;
  // findPreset also matches paths and file names, so without replace a new name equal to an
  // existing preset's file name is refused as well.
  if (!replace && findPreset(name)) {
    error = "a preset named \"" + name + "\" exists already (replace: true overwrites it)";
    return false;
  }
  ns::Dict develop;
  const detail::Controller* editor = detail::Controller::existing();
  // Takes the editor's develop, unsaved edits included, when the photo is open there.
  if (pm::browser::isOpenInEditor(from) && editor && editor->open)
    develop = editor->develop;
  else
    develop = developFromSidecar(readSidecarText(from), from);
  // Set only after the checks above; an earlier refusal leaves the caller's text as it was.
  file = writePresetFile(name, develop);
  if (file.empty()) {
    error = "the preset could not be written (the presets folder)";
    return false;
  }
  return true;
}

bool deletePreset(const std::string& nameOrPath, std::string& error) {
  // Deletes the first match only, so another preset of the same name stays.
  const std::optional<PresetInfo> preset = findPreset(nameOrPath);
  if (!preset) {
    error = "no preset named \"" + nameOrPath + "\"";
    return false;
  }
  if (!deletePresetFile(preset->path)) {
    error = "the preset file " + preset->fileName + " could not be deleted";
    return false;
  }
  return true;
}

} // namespace pm::editor::mcp
