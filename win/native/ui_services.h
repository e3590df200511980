// SPDX-License-Identifier: GPL-3.0-or-later
// Small services of the windows built on surfaces: pop-up menus with help texts, the file and
// folder picker, the clipboard, byte sizes and the one-line description of the system. UI thread
// only.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace pm::ui {

struct MenuEntry {
  std::string label; // shown as it is
  bool enabled = true;
  bool checked = false;
  bool separator = false; // a separator line; the other fields are ignored
  std::string help;       // given to the surface's onMenuHelp while the entry is highlighted
};

// Shows the entries at a screen point over the top-level window of anchor (a surface's window or
// any widget in a top-level) and waits; the chosen entry's index, -1 when nothing was chosen or
// anchor lies in no top-level. While the menu is open the root surface of that top-level gets each
// highlighted entry's help text through onMenuHelp, and an empty text when the menu closes.
int popupMenu(void* anchor, const std::vector<MenuEntry>& entries, int screenX, int screenY);
// Answers every popupMenu with the hook instead of a menu (tests): it sees the entries and returns
// the chosen index or -1. Empty: real menus again.
void setPopupMenuAnswerForTesting(std::function<int(const std::vector<MenuEntry>& entries)> answer);

// Lets the user choose an existing folder (folder) or file, with the picker modal over owner's
// top-level (null: the main window). Empty title and buttonLabel keep the picker's own; a file
// picker with a filterPattern ("*.dcp", or "*.json;*.xmp") offers that one filter under
// filterName; a non-empty initialFolder is where it opens. True with the chosen path in result.
bool choosePath(void* owner, bool folder, const std::string& title, const std::string& buttonLabel,
                const std::string& filterName, const std::string& filterPattern,
                const std::string& initialFolder, std::string& result);

// Puts the text on the clipboard of owner's display (the default display for null); failures are
// silent.
void copyToClipboard(void* owner, const std::string& text);

// Decimal units: "999 bytes", "1 KB" .. "1000 KB", "1.0 MB" .. "1000.0 MB", "1.00 GB" on.
std::string formatBytes(uint64_t bytes);

// The machine and the system: uname's machine, " · ", and os-release's PRETTY_NAME (else "Linux"
// and the kernel release).
std::string systemDescription();
// The same from given parts (tests): the os-release file's text may be empty.
std::string systemDescription(const std::string& machine, const std::string& osRelease,
                              const std::string& kernelRelease);

} // namespace pm::ui
