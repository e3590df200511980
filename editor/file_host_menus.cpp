// SPDX-License-Identifier: GPL-3.0-or-later
// The file host's source and colour-space menus: their items, showing them through the stage
// view's overlay host, and applying the choice as one undoable change.
#include "decode/output_color_spaces.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "foundation/compat/ns_format.h"
#include "foundation/log.h"

using pm::editor::lastPathComponent;
using pm::editor::stringValue;

namespace {

constexpr const char* kAssignHelp =
    "An assign re-reads a file's codes (as Quendry's Assign Profile): a camera raw "
    "has none — choose P3 or HDR";
constexpr const char* kSourceHelp = "Source: only a raw photo has a decoder to choose";
// The item builders put these prefixes before an id and popUpMenuNamed_at strips them again. They
// also keep an empty id apart from no choice: the default source comes back as "source:", a menu
// without a choice as an empty string.
constexpr std::string_view kSourcePrefix = "source:";
constexpr std::string_view kSpacePrefix = "space:";

} // namespace

std::vector<ColorSpaceChoice> colorSpaceChoices(bool isRaw) {
  std::vector<ColorSpaceChoice> out;
  for (int32_t i = 0; i < pm::decode::kColorSpaceCount; ++i) {
    const pm::decode::ColorSpaceRow& row = pm::decode::colorSpaceAt(i);
    ColorSpaceChoice c;
    c.id = std::string(row.id);
    c.shortTitle = std::string(row.label);
    c.title = std::string(row.title);
    c.separatorBefore = row.flag != 0;
    const bool assigns = row.interpretation != pm::decode::kInterpretAsDecoded;
    // Only the pair of a raw photo and a row that assigns is disabled, and its help then gives the
    // reason instead of the row's description.
    c.enabled = !(isRaw && assigns);
    c.help = c.enabled ? std::string(row.description) : std::string(kAssignHelp);
    out.push_back(std::move(c));
  }
  return out;
}

PMMenuItem PMEditorFileHost::makeMenuItem(const std::string& title, bool checked,
                                          const std::string& id) const {
  PMMenuItem item;
  item.title = title;
  // The hook may replace the title shown, and an empty answer keeps the original. The id is
  // untouched, so the choice is recognised whatever the title says.
  if (titleHook) {
    std::string hooked = titleHook(title);
    if (!hooked.empty()) item.title = std::move(hooked);
  }
  item.id = id;
  item.checked = checked;
  return item;
}

std::vector<PMMenuItem> PMEditorFileHost::sourceMenuItems() {
  // Lowercased to match the ids below, so a stored "Apple" still checks "apple". A value that
  // matches none of them leaves every item unchecked.
  const std::string current = pm::editor::asciiLowercase(stringValue(develop, "cr.source"));
  const bool isRaw = !path.empty() && pm::editor::isRawPath(path);
  std::vector<PMMenuItem> items;
  // The empty id is the default source; it is checked when the develop has no "cr.source", and
  // choosing it erases that key.
  for (const char* id : {"", "fennic", "apple"}) {
    PMMenuItem item =
        makeMenuItem(pm::editor::sourceTitle(id), current == id, std::string(kSourcePrefix) + id);
    item.enabled = isRaw;
    item.text = isRaw ? std::string() : std::string(kSourceHelp); // the item's help
    items.push_back(std::move(item));
  }
  return items;
}

std::vector<PMMenuItem> PMEditorFileHost::colorSpaceMenuItems() {
  // The stored name goes through the table and back to the row's own id, the same lookup
  // containerName makes for a render, so the check mark sits on the row the render takes.
  const std::string current(
      pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(stringValue(develop, "cr.colorSpace"))).id);
  const bool isRaw = !path.empty() && pm::editor::isRawPath(path);
  std::vector<PMMenuItem> items;
  for (const ColorSpaceChoice& c : colorSpaceChoices(isRaw)) {
    // The separator is an item of its own, without an id, so the menu can hold more items than
    // there are choices.
    if (c.separatorBefore) {
      PMMenuItem separator;
      separator.separator = true;
      items.push_back(separator);
    }
    const bool checked = current == c.id;
    PMMenuItem item =
        makeMenuItem(c.title.empty() ? c.id : c.title, checked, std::string(kSpacePrefix) + c.id);
    // The current space stays enabled even where a raw photo would disable it, though it keeps the
    // help text of the disabled row.
    item.enabled = c.enabled || checked;
    item.text = c.help;
    items.push_back(std::move(item));
  }
  return items;
}

void PMEditorFileHost::popUpMenuNamed_at(const std::string& name, NUIPoint point) {
  std::vector<PMMenuItem> items;
  if (name == "source") {
    items = sourceMenuItems();
  } else if (name == "decodingSpace") {
    items = colorSpaceMenuItems();
  } else if (name == "working") {
    popUpWorkingMenu(point);
    return;
  } else {
    // An unknown name only shows the message; no menu opens.
    editorNotAvailable(ns::formatWithString("%@ menu", name));
    return;
  }
  // The call returns the chosen id, so the edit is made right here. "source:apple" passes "apple"
  // to chooseSource, while an empty result matches neither prefix and changes nothing.
  const std::string chosen = runMenu_at(items, point);
  if (chosen.compare(0, kSourcePrefix.size(), kSourcePrefix) == 0)
    chooseSource(chosen.substr(kSourcePrefix.size()));
  else if (chosen.compare(0, kSpacePrefix.size(), kSpacePrefix) == 0)
    chooseColorSpace(chosen.substr(kSpacePrefix.size()));
}

void PMEditorFileHost::popUpWorkingMenu(NUIPoint) {
  editorNotAvailable("working menu");
}

void PMEditorFileHost::chooseSource(const std::string& id) {
  pm::log::writef("stage", "🎞 FILE HOST: Source %s → %s", lastPathComponent(path).c_str(),
                  id.empty() ? "default" : id.c_str());
  // The default is stored as an absent key. Choosing it when no source is stored leaves the
  // develop equal, and writeUndoName_change then registers no step.
  writeUndoName_change("Source", [id](ns::Dict& d) {
    if (id.empty())
      d.erase("cr.source");
    else
      d.set("cr.source", ns::Any(id));
  });
}

void PMEditorFileHost::chooseColorSpace(const std::string& id) {
  pm::log::writef("stage", "🎞 FILE HOST: Color space %s → %s", lastPathComponent(path).c_str(),
                  id.empty() ? "standard" : id.c_str());
  // As with the source, an empty id erases the key, and the whole choice is one undo step.
  writeUndoName_change("Color space", [id](ns::Dict& d) {
    if (id.empty())
      d.erase("cr.colorSpace");
    else
      d.set("cr.colorSpace", ns::Any(id));
  });
}

std::string PMEditorFileHost::runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint point) {
  // Without a stage, a view or an overlay host the result is empty, which the caller treats as
  // nothing chosen.
  if (!stage || !stage->stageView()) return {};
  NUIOverlayHost* overlay = stage->stageView()->overlayHost();
  return overlay ? overlay->runMenu(items, point) : std::string();
}
