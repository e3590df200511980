// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette's presets: one small JSON file per named preset and plug-in under the
// roaming folder "OFXPresets", listed afresh for every menu, written atomically, read with a
// small size limit (anything but a regular file is refused at once, so a FIFO never blocks the
// UI thread), deleted only inside that folder; and the Presets menu built on them.
#include "editor/ofx_palette.h"

#include "foundation/atomic_write.h"
#include "foundation/folders.h"
#include "foundation/input_file.h"
#include "foundation/json.h"
#include "foundation/log.h"
#include "foundation/text.h"
#include "win/shell/l10n.h"
#include "win/shell/services.h"

#include <algorithm>
#include <filesystem>

namespace pm::editor::ofxpalette {

namespace ofx_presets_detail {

namespace fs = std::filesystem;

// Both listing and loading read through here. An unreadable file, malformed JSON and a top level
// that is not an object all give nullopt, so callers have one kind of failure to handle.
std::optional<vxjson::JsonValue> readJsonObject(const std::string& path) {
  const std::optional<std::string> text = readWholeFile(path);
  if (!text) return std::nullopt;
  vxjson::JsonValue value;
  if (!vxjson::parse(*text, &value) || value.kind != vxjson::JsonValue::Kind::Object) return std::nullopt;
  return value;
}

// The extension is compared in lower case, so "Warm.JSON" counts as well as "Warm.json".
// listPresets and deletePreset share this test, so a file that can be listed also passes the
// extension check for deletion.
bool hasJsonExtension(const fs::path& path) {
  return pm::text::lowercase(path.extension().string()) == ".json";
}

// Strings stay strings and every other kind is written as a number, so an integer value comes back
// through the Number branch of loadPresetValues.
vxjson::JsonValue jsonOf(const ns::Any& v) {
  if (v.kind == ns::Any::Kind::String) return vxjson::JsonValue::makeString(v.text);
  return vxjson::JsonValue::makeNumber(v.doubleValue());
}

} // namespace ofx_presets_detail

using namespace ofx_presets_detail;

std::string presetsRoot() {
  return pm::folders::roamingData("OFXPresets");
}

// safeFileName turns separators into dashes, so an identifier such as "a/b" gives the single
// folder "a-b" directly under the root. deletePreset depends on this depth of exactly one folder.
std::string presetFolder(const std::string& pluginId) {
  return (fs::path(presetsRoot()) / safeFileName(pluginId, "Plugin")).string();
}

// Example: " ..My: Look. " becomes "..My- Look." after replacing and trimming, then "My- Look"
// once the outer dots go. Text with nothing left, such as "...", gives the fallback. Different
// texts can end up equal ("A:B" and "A?B" both give "A-B"), so callers must not treat the result
// as unique.
std::string safeFileName(const std::string& text, const std::string& fallback) {
  std::string s = text;
  for (char& c : s)
    if (c == '/' || c == '\\' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' ||
        c == '|')
      c = '-';
  // Trimming comes before the dot loops so that dots behind leading blanks are reached too.
  s = pm::text::trimWhitespace(s);
  while (!s.empty() && s.front() == '.') s.erase(0, 1);
  while (!s.empty() && (s.back() == '.' || s.back() == ' ')) s.pop_back();
  return s.empty() ? fallback : s;
}

std::optional<std::string> readWholeFile(const std::string& path) {
  std::string bytes;
  if (!pm::readInputFile(path, bytes, nullptr, kPresetFileLimit)) return std::nullopt;
  return bytes;
}

// Files that cannot be read, are not JSON objects or lack a non-empty string "name" are left out
// without a message, so one bad file does not hide the others.
std::vector<PresetEntry> listPresets(const std::string& pluginId) {
  std::vector<PresetEntry> out;
  std::error_code ec;
  fs::directory_iterator it(presetFolder(pluginId), ec), end;
  // Errors land in ec instead of being thrown. A missing folder sets it before the first pass and
  // gives an empty list; a failure midway ends the loop with the entries found so far.
  for (; !ec && it != end; it.increment(ec)) {
    const fs::path path = it->path();
    if (!hasJsonExtension(path)) continue;
    const std::optional<vxjson::JsonValue> object = readJsonObject(path.string());
    if (!object) continue;
    const vxjson::JsonValue* name = object->find("name");
    if (!name || name->kind != vxjson::JsonValue::Kind::String || name->string.empty()) continue;
    out.push_back({name->string, path.string()});
  }
  // Directory order is unspecified, so equal names are ordered by path to keep the result the same
  // from one listing to the next.
  std::sort(out.begin(), out.end(), [](const PresetEntry& a, const PresetEntry& b) {
    const int8_t order = pm::text::compareNatural(a.name, b.name);
    return order != 0 ? order < 0 : a.path < b.path;
  });
  return out;
}

// Nullopt means the file could not be read as a JSON object; an empty map means it could, but
// holds no overrides. applyPresetsChoice reports the first and applies the second.
std::optional<ValueMap> loadPresetValues(const std::string& path) {
  const std::optional<vxjson::JsonValue> object = readJsonObject(path);
  if (!object) return std::nullopt;
  ValueMap out;
  const vxjson::JsonValue* overrides = object->find("overrides");
  if (!overrides || overrides->kind != vxjson::JsonValue::Kind::Object) return out;
  using K = vxjson::JsonValue::Kind;
  for (const vxjson::JsonMember& m : overrides->members) {
    if (m.value.kind != K::Array) continue;
    ValueList list;
    // Booleans become the integers 0 and 1. Elements of other kinds, such as null, are dropped, so
    // [1, null, "a"] gives a list of two values.
    for (const vxjson::JsonValue& e : m.value.elements) {
      if (e.kind == K::Number)
        list.push_back(ns::Any(e.number));
      else if (e.kind == K::Bool)
        list.push_back(ns::Any(int64_t(e.boolean ? 1 : 0)));
      else if (e.kind == K::String)
        list.push_back(ns::Any(e.string));
    }
    out[m.key] = std::move(list);
  }
  return out;
}

// A preset whose name matches apart from case is overwritten in its own file: typing "warm" over
// "Warm" keeps the path and stores the new spelling. Blank names and failed writes return false.
bool savePreset(const std::string& pluginId, const std::string& typed, const ValueMap& values) {
  const std::string name = pm::text::trimWhitespace(typed);
  if (name.empty()) return false;
  const fs::path folder = presetFolder(pluginId);
  std::error_code ec;
  fs::create_directories(folder, ec);
  std::string target;
  // The match is made on the name stored inside the file, not on the file name, which may have
  // been altered by safeFileName or carry a number.
  for (const PresetEntry& p : listPresets(pluginId))
    if (pm::text::compareIgnoringCase(p.name, name) == 0) {
      target = p.path;
      break;
    }
  if (target.empty()) {
    // Distinct names can share a file name: with "A:B" already saved as "A-B.json", a new preset
    // "A?B" goes to "A-B-2.json" and leaves the first one alone.
    const std::string base = safeFileName(name, "Preset");
    fs::path candidate = folder / (base + ".json");
    // symlink_status does not follow links, so a link whose target is gone still counts as taken.
    for (int i = 2; fs::exists(fs::symlink_status(candidate, ec)); ++i)
      candidate = folder / (base + "-" + std::to_string(i) + ".json");
    target = candidate.string();
  }
  vxjson::JsonValue overrides = vxjson::JsonValue::object();
  for (const auto& [param, list] : values) {
    vxjson::JsonValue array = vxjson::JsonValue::array();
    for (const ns::Any& v : list) array.push(jsonOf(v));
    overrides.set(param, std::move(array));
  }
  vxjson::JsonValue preset = vxjson::JsonValue::object();
  // The name is stored as typed apart from the trimming, so the menu can show "A:B" although the
  // file is called "A-B.json".
  preset.set("name", vxjson::JsonValue::makeString(name));
  preset.set("pluginIdentifier", vxjson::JsonValue::makeString(pluginId));
  preset.set("overrides", std::move(overrides));
  pm::AtomicWriteOptions options;
  options.tempSuffix = ".tmp";
  const pm::AtomicWriteResult written = pm::atomicWriteFile(target, vxjson::serialize(preset, true), options);
  if (!written) {
    pm::log::write("app", "EDITOR: OFX preset not saved: " + name + ": " + written.error);
    return false;
  }
  pm::log::write("app",
                 "EDITOR: OFX preset saved: " + name + " (" + std::to_string(values.size()) + " params)");
  return true;
}

void deletePreset(const std::string& path) {
  if (!hasJsonExtension(path)) return;
  std::error_code ec;
  // Both paths are resolved before they are compared, so ".." parts and links are judged by where
  // they lead, and a link within the root's own path does not make the two differ.
  const fs::path file = fs::weakly_canonical(path, ec);
  if (ec) return;
  const fs::path root = fs::weakly_canonical(presetsRoot(), ec);
  if (ec || file.parent_path().parent_path() != root) return;
  if (fs::remove(file, ec) && !ec)
    pm::log::write("app", "EDITOR: OFX preset deleted: " + fs::path(path).filename().string());
}

// A preset that already holds the current values gives its own name, so saving again offers to
// replace it. Otherwise the plug-in's label is offered, numbered if taken: with "blur" and "Blur
// 2" present, the label "Blur" leads to "Blur 3".
std::string suggestPresetName(const State& s, const std::vector<PresetEntry>& presets) {
  const ValueMap current = s.nonDefaultValues();
  for (const PresetEntry& p : presets)
    if (const std::optional<ValueMap> v = loadPresetValues(p.path); v && sameValueMap(*v, current))
      return p.name;
  auto taken = [&](const std::string& candidate) {
    const std::string lower = pm::text::lowercase(candidate);
    for (const PresetEntry& p : presets)
      if (pm::text::lowercase(p.name) == lower) return true;
    return false;
  };
  if (!taken(s.label)) return s.label;
  // The loop ends because the list is finite, so some number is free.
  for (int n = 2;; ++n)
    if (const std::string candidate = s.label + " " + std::to_string(n); !taken(candidate)) return candidate;
}

// The ids carry positions in presets ("apply:0", "delete:0"), so applyPresetsChoice must be given
// the same list in the same order.
std::vector<PMMenuItem> presetsMenuItems(const State& s, const std::vector<PresetEntry>& presets) {
  std::vector<PMMenuItem> items;
  const ValueMap current = s.nonDefaultValues();
  for (size_t i = 0; i < presets.size(); ++i) {
    PMMenuItem item;
    item.title = presets[i].name;
    item.id = "apply:" + std::to_string(i);
    // The file is read again to decide the tick. A preset that can no longer be read stays in the
    // menu without one.
    const std::optional<ValueMap> v = loadPresetValues(presets[i].path);
    item.checked = v && sameValueMap(*v, current);
    items.push_back(std::move(item));
  }
  if (presets.empty()) {
    PMMenuItem none;
    none.title = translate("No saved presets");
    none.enabled = false;
    items.push_back(std::move(none));
  }
  PMMenuItem separator;
  separator.separator = true;
  // Copied rather than moved, because the same separator is added again before the delete items.
  items.push_back(separator);
  PMMenuItem save;
  save.title = translate("Save preset…");
  save.id = "save";
  items.push_back(std::move(save));
  if (!presets.empty()) {
    items.push_back(separator);
    for (size_t i = 0; i < presets.size(); ++i) {
      PMMenuItem del;
      del.title = pm::l10n::format("Delete “%s”", presets[i].name.c_str());
      del.id = "delete:" + std::to_string(i);
      items.push_back(std::move(del));
    }
  }
  return items;
}

void applyPresetsChoice(const std::shared_ptr<State>& state, const std::vector<PresetEntry>& presets,
                        const std::string& chosen, const AskName& askName) {
  if (!state || current() != state || chosen.empty()) return;
  State& s = *state;
  auto indexAfter = [&](std::string_view prefix) -> std::optional<size_t> {
    // With three presets "apply:2" gives 2, while "apply:3" is out of range and gives nullopt, so
    // the code below can index presets without another check.
    if (chosen.compare(0, prefix.size(), prefix) != 0) return std::nullopt;
    const size_t i = size_t(std::strtoul(chosen.c_str() + prefix.size(), nullptr, 10));
    return i < presets.size() ? std::optional<size_t>(i) : std::nullopt;
  };
  if (const auto i = indexAfter("apply:")) {
    const PresetEntry& p = presets[*i];
    const std::optional<ValueMap> loaded = loadPresetValues(p.path);
    // Returning here, before pendingName or a value has been touched, leaves the palette as it
    // was.
    if (!loaded) {
      pm::log::write("app", "EDITOR: OFX preset could not be read: " + fs::path(p.path).filename().string());
      return;
    }
    s.pendingName.clear();
    applyValues(s, *loaded);
    commitEdit(s);
    pm::log::write("app", "EDITOR: OFX preset applied: " + p.name + " -> " + s.pluginId);
    return;
  }
  if (const auto i = indexAfter("delete:")) {
    deletePreset(presets[*i].path);
    return;
  }
  if (chosen != "save") return;
  // A pending edit is committed before the values are captured. They are captured before the name
  // is asked for, so the preset holds what was set when saving was chosen.
  if (s.pendingCommit) commitEdit(s);
  const ValueMap values = s.nonDefaultValues();
  const std::string suggestion = suggestPresetName(s, presets);
  const std::optional<std::string> typed =
      askName
          ? askName(suggestion)
          : pm::ui::askText(translate("Save plugin preset"),
                            translate("The plugin's current parameters are saved under this name. A preset "
                                      "with the same name is replaced."),
                            translate("Save"), translate("Preset name"), suggestion);
  // The state is compared again because another one may have become current while the name was
  // being asked for.
  if (!typed || current() != state) return;
  if (savePreset(s.pluginId, *typed, values))
    setStatus(s, "");
  else
    setStatus(s, pm::l10n::format("Could not save preset “%s”", typed->c_str()));
}

} // namespace pm::editor::ofxpalette
