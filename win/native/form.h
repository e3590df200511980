// SPDX-License-Identifier: GPL-3.0-or-later
// Settings-style pages on a surface: a vertical run of sections, each a rounded card of rows
// separated by thin lines, holding the toolkit's controls (sliders, switches, pop-up choices,
// radio lists, buttons, text fields, collapsible headers, value and information rows, notes).
//
// A page is a builder function that calls the form's operations in order; runForm runs it twice
// per paint, once to measure and once to draw, so that each card is drawn at its final height
// behind rows laid out later. The builder must open the same sections in both passes. Controls
// keep nothing between paints: values come from the builder's arguments each time and changes
// go to the callbacks, which run on the UI thread from the surface's input handling, never during
// the builder; a callback that changes the model relies on the surface repainting after every
// click, release and drag step (it does).
//
// S(n) below is round(n × scale) = int(n × scale + 0.5) with the drawing context's scale.
#pragma once

#include "win/native/ui.h"
#include "win/native/ui_services.h"

#include <functional>
#include <string>
#include <vector>

namespace pm::ui {

struct FormButton {
  std::string label;
  bool enabled = true;
  std::function<void()> action; // a button without one looks and acts disabled
  bool primary = false;
};

class Form {
public:
  Ui* ui = nullptr;
  std::vector<int>* sectionBottoms = nullptr; // recorded by the measuring pass, read by the drawing pass
  bool measuring = false;
  int left = 0, right = 0; // edges of the section cards
  int y = 0;               // top of the next row or section
  size_t sectionIndex = 0;
  int sectionCount = 0;
  int rowsInSection = 0;
  bool sectionOpen = false;

  // Layout.
  // Opens a section (closing the open one) with an optional title above its card.
  void section(const std::string& title);
  // The next row of a height (opening an untitled section when none is open); its rectangle.
  RECT row(int height);
  // A label (font 0) and a detail line (font 5) of measured heights, centred in the row.
  void labelBlock(const RECT& row, int width, int labelHeight, int detailHeight, int totalHeight,
                  const std::string& label, const std::string& detail, bool enabled);
  // A row of at least S(36) around a label block of a width and content of a height (each
  // with S(8) above and below), the block drawn; its rectangle.
  RECT labelledRow(const std::string& label, const std::string& detail, int width, bool enabled,
                   int contentHeight = 0);
  // Draws a push button; whether it is enabled (false in the measuring pass).
  bool button(const RECT& rect, const std::string& label, bool enabled, bool primary);

  // Controls.
  // A slider row; a value that is not finite is shown at the minimum. showReset adds a button that
  // sets defaultValue while the value differs from it by more than 0.004. key names the drag
  // ("slider:" + key, or + label when empty).
  void slider(const std::string& label, double value, double minimum, double maximum,
              std::function<void(double)> onChange, bool showReset = false, double defaultValue = 0,
              int decimals = 2, const std::string& key = {}, bool enabled = true);
  // A switch row.
  void toggle(const std::string& label, const std::string& detail, bool value, bool enabled,
              std::function<void(bool)> onChange);
  // A pop-up choice; onChange gets the chosen entry's index. warn shows the value in the warning
  // colour.
  void choice(const std::string& label, const std::string& detail, const std::string& valueText,
              std::vector<MenuEntry> entries, bool enabled, std::function<void(int)> onChange,
              bool warn = false);
  // A list of options of which one is selected.
  void radio(const std::vector<std::string>& options, int selected, std::function<void(int)> onChange);
  // A row of buttons, with a note after them.
  void buttons(const std::vector<FormButton>& list, const std::string& note = {});
  // A one-line text field under key; an empty label lets the field span the row.
  void textField(const std::string& key, const std::string& label, const std::string& text,
                 const std::string& cue, std::function<void(const std::string&)> onChange);
  // A collapsible header at an indent level.
  void disclosure(const std::string& title, bool expanded, int level, std::function<void()> onToggle);
  // A label with a value on the right (wrapped), and an optional action button.
  void valueRow(const std::string& label, const std::string& detail, const std::string& value, bool monospace,
                std::function<void()> action = {}, const std::string& actionLabel = {});
  // An icon (may be null), a title, a subtitle (path-ellipsised) and a trailing text.
  void infoRow(const char* icon, COLORREF iconColor, const std::string& title, const std::string& subtitle,
               const std::string& trailing);
  // Wrapped caption text in a colour.
  void note(const std::string& text, COLORREF color);
  // Wrapped monospace text.
  void monoText(const std::string& text);

  // The label block's measured heights for a width: label, detail (with its gap) and total.
  struct LabelHeights {
    int label = 0, detail = 0, total = 0;
  };
  LabelHeights measureLabel(const std::string& label, const std::string& detail, int width);

  int S(double n) const;
  // Closes the open section (its bottom recorded in the measuring pass).
  void closeSection();
};

// Runs builder on a form twice (measure, then draw) and sets the surface's content height.
void runForm(Ui& ui, const std::function<void(Form&)>& builder);

// The slider's knob position for a value: t in [0, 1], 0 for a value that is not finite.
double sliderFraction(double value, double minimum, double maximum);
// The value of a slider drag at x over a track from x0 to x1: exactly minimum or maximum past the
// ends.
double sliderValueAt(int x, int x0, int x1, double minimum, double maximum);
// A slider's value text: "%.*f" with the decimals kept within 0..6.
std::string sliderText(double value, int decimals);

} // namespace pm::ui
