// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's operations on the develop files: paste special onto the open photo, the
// snapshot into the history, the standard output space and the panel entry point.
#include "editor/editor_controller.h"

#include "editor/history_versions.h"
#include "editor/paste_families.h"
#include "editor/settings_clipboard.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/log.h"
#include "win/shell/l10n.h"

#include <algorithm>
#include <array>

namespace pm::editor::detail {

// Like editorPasteSettings, but the user picks which families of settings are taken over. The
// clipboard and canEdit are checked before the question is asked, so nobody answers it in vain.
void Controller::pasteSpecial() {
  const SettingsClipboard& clipboard = settingsClipboard();
  if (!clipboard.full) {
    showMessage(pm::l10n::tr(std::string("Nothing to paste: copy a photo's settings first")));
    return;
  }
  if (!canEdit()) return;
  const std::optional<FamilyChoice> choice = askPasteFamilies(1);
  // No answer and an answer with nothing ticked end the same way: no write, no undo step and no
  // message.
  if (!choice || std::none_of(choice->begin(), choice->end(), [](bool ticked) { return ticked; })) return;
  writeWhole(pm::l10n::tr(std::string("Paste Settings")),
             mergePasteSpecial(develop, clipboard.develop, *choice));
  showMessage(pm::l10n::tr(std::string("Settings pasted")));
}

// Needs an open photo. The sidecar is brought up to date before the version is recorded, and the
// message depends on whether the recording succeeded.
void Controller::editorSaveSnapshot() {
  if (path.empty()) return;
  writeSidecarIfChanged();
  const bool recorded = recordHistoryVersion(path, develop);
  showMessage(pm::l10n::tr(std::string(recorded ? "Snapshot saved" : "The snapshot could not be saved.")));
}

void Controller::editorSetStandardOutput(int64_t choice) {
  struct Space {
    const char* id;
    const char* name;
  };
  static constexpr std::array<Space, 3> kSpaces = {
      {{"srgb", "sRGB"}, {"p3", "Display P3"}, {"rec2020", "Rec.2020"}}};
  // Out-of-range choices are pulled to the nearest end: -1 becomes 0 (sRGB) and 7 becomes 2
  // (Rec.2020). The upper bound must follow the size of kSpaces, since it protects the index
  // below.
  const int64_t index = std::clamp<int64_t>(choice, 0, 2);
  const Space& space = kSpaces[static_cast<size_t>(index)];
  // The text id is stored instead of the index, so reordering the table would not change the
  // meaning of a saved preference.
  ns::defaults::setObjectForKey(ns::Any(std::string(space.id)), "NanoEditorStandardOutput");
  pm::log::write("app", std::string("EDITOR: Output ") + space.id +
                            " (the container Export proposes; the viewer's frame is unchanged)");
  showMessage(pm::l10n::format("Output: %s", space.name));
  PMEditorFileHost::editorSetStandardOutput(index); // a fresh snapshot when a stage exists
}

// The name "openfx" goes straight to its panel. Other names go through openPaletteNamed, which
// also receives a callback to that same panel. A failure is shown only if it comes with an error
// text.
void Controller::editorPanelAction(const std::string& name) {
  if (name == "openfx") {
    showOFXPanel();
    return;
  }
  std::string error;
  if (!openPaletteNamed(
          palettes, name, open, develop.get("cr.ofxPlugin").stringValue(), [this] { showOFXPanel(); },
          &error) &&
      !error.empty())
    showMessage(error);
}

} // namespace pm::editor::detail
