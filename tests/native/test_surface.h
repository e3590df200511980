// SPDX-License-Identifier: GPL-3.0-or-later
// The native toolkit's test page: a form with every control over a small model, the fonts and
// scales its tests pin, and lookups of its regions.
#pragma once

#include "win/native/form.h"
#include "win/native/surface.h"

#include <string>
#include <vector>

namespace pm::test {

// Points fontconfig at tests/data/native/fonts.conf (Inter only); call before any text is laid
// out.
void pinNativeFonts();
// A folder with one symbol, "square", filling its whole 24-unit grid.
std::string makeSquareIconFolder();
// Installs a shell whose window scale is GTK's scale factor, as the program's is (once).
void useGtkScales();
// A window's own drawing (without the window manager's frame) at a scale, as opaque RGBA rows of
// w × h device pixels.
std::vector<unsigned char> windowPixels(void* window, int scale, int& w, int& h);

// What the test page shows and what its controls changed.
struct TestPage {
  double exposure = 0.25;
  double quality = 80;
  bool hidden = false;
  int theme = 0;
  int size = 1;
  std::string name = "Holiday 2024";
  std::string search;
  std::string notes = "Shot on the coast";
  bool advanced = true;
  int fillerRows = 0;           // value rows added at the end, to make the page longer
  std::vector<std::string> log; // one line per callback
  // The keys onKey received (and whether it took them).
  std::vector<unsigned> keys;

  void build(pm::ui::Form& form);
  // The whole paint: the form and the multi-line notes field.
  void draw(pm::ui::Ui& ui);
  // Makes the surface draw this page and hear its keys and commits.
  void attach(pm::ui::Surface& surface);
};

// The region index of an automation id in the last paint; -1 when none.
int regionOf(pm::ui::Surface& surface, const std::string& automationId);

} // namespace pm::test
