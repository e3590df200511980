// SPDX-License-Identifier: GPL-3.0-or-later
// The program's modal dialog: one record describes it and receives its answers, and runDialog
// shows it as a GTK dialog over its owner. UI thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pm::ui {

struct Color {
  uint8_t red = 0, green = 0, blue = 0;
  bool operator==(const Color&) const = default;
};

// The accent: RGB(198, 102, 51), or the theme's selection colour while high contrast is on.
Color accentColor();
// The warning symbol's colour: RGB(255, 179, 0), or the theme's text colour in high contrast.
Color warningColor();

// What a dialog shows and, after runDialog, what the user answered. Texts are UTF-8 and shown as
// they are (no markup, no mnemonics).
struct DialogSpec {
  struct CheckItem {
    std::string title;
    bool checked = false;
  };

  std::string title;            // empty shows "Plovermark"
  std::string message;          // semibold, wrapped
  std::string informative;      // smaller, secondary, wrapped
  const char* symbol = nullptr; // a symbol of Resources/icons ("info.circle", ...), or none
  Color symbolColor = accentColor();
  bool hasTextField = false;
  std::string text;        // the field's initial content, offered selected
  std::string placeholder; // shown while the field is empty; also the field's accessible name
  std::vector<CheckItem> items;
  std::string checkAllTitle, checkNoneTitle; // each button only when its title is given
  std::string suppressionTitle;              // one more box under the content, when given
  std::string okTitle;                       // the default button, always shown
  std::string cancelTitle;                   // no cancel button when empty
  std::string alternateTitle;                // a button beside the default one, when given

  // Answers, written once when the dialog closes.
  std::string resultText;         // the field's content without surrounding spaces, tabs, CR, LF
  std::vector<bool> resultChecks; // every item's state, also when cancelled
  bool suppressed = false;        // in: the box's first state; out: accepted with it ticked
  bool alternateChosen = false;   // the alternate button ended the dialog (which answers false)
};

// Shows the dialog modal and transient for owner (a GtkWindow, or null) and returns once it is
// answered: true when accepted (the default button or Enter), false when cancelled (the cancel
// button, Escape, the close box, a quit of the program) or when no window can be made; the spec is
// then left untouched.
bool runDialog(void* owner, DialogSpec& spec);

// Runs a GtkDialog built elsewhere as runDialog runs its own: modal, ended GTK_RESPONSE_CANCEL by
// a quit of the program (at once when the program is quitting already). Its response.
int runModalDialog(void* dialog);

// The program is quitting: every dialog running now ends cancelled, and later ones end at once.
void quitDialogs();

} // namespace pm::ui
