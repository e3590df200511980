// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's panel table: the fixed, ordered sections and control rows of the develop inspector
// (ids, titles, menu items, develop slots, ranges), the value formatting and quantizing of a
// slider, and the section data answered by id (titles, bypass bits, reset slots).
//
// The table is built once per options combination and never changed afterwards; every function
// here may run on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace pm::editor {

struct EditorPanelRow {
  enum Kind : int32_t { kHeader = 0, kLabel = 1, kSlider = 2, kMenu = 3, kToneCurve = 4, kWheel = 5 };

  int32_t kind = kSlider;
  std::string id;                 // the row's id; for a header, the section id
  std::string title;              // headers in capitals
  std::vector<std::string> items; // a menu's items (one label for menus filled at run time)
  int32_t slot = -1;              // the develop slot edited, -1 for none
  float min = -100, max = 100;    // a slider's range
  float value = 0;                // a slider's default, a menu's selected index
  int32_t decimals = 0;           // digits after the point
  std::string section;            // id of the header above (a header's own id)
  bool flag = false;              // set only on the Lab saturation row

  static EditorPanelRow header(std::string id, std::string title);
  static EditorPanelRow label(std::string title);
  static EditorPanelRow widget(int32_t kind, std::string id);
  static EditorPanelRow menu(std::string id, std::vector<std::string> items, int32_t selected);
  // Range, default and decimals from kDevelopSlotRanges for slots 0 to 100.
  static EditorPanelRow slider(std::string id, std::string title, int32_t slot);

  // The value at a multiple of 10^-decimals (halves away from zero), kept within min..max.
  float quantize(float v) const;
  // "grade" rows show only for a single zone (view not 0), "gradeLum" rows only in the 3-Way view.
  bool isVisible(int32_t gradeView) const;
  // The slot a slider edits for a Color Mixer band or a Color Grading zone; -1 for non-sliders.
  int32_t slotFor(int32_t band, int32_t zone) const;
  // The row part of a slider's control id ("grade.<n>.<title>" for the grading rows).
  std::string key(int32_t n) const;
};

struct EditorPanelOptions {
  bool labSaturation = true;
  bool openFX = true;
};

// The table for the options, built on first use and cached for the life of the process.
const std::vector<EditorPanelRow>& editorPanelSections(const EditorPanelOptions& options);
std::vector<EditorPanelRow> buildEditorPanelRows(const EditorPanelOptions& options);

// The text shown for a slider value (a zero shows without a sign).
std::string formatControlValue(const EditorPanelRow& row, float value);

std::string editorSectionTitle(std::string_view section);
int32_t editorSectionBypassBit(std::string_view section);
// The slots a reset of the section writes; true when every control of the section is a slot slider.
bool editorSectionSlots(std::string_view section, const EditorPanelOptions& options,
                        std::vector<int32_t>& slots);
int32_t editorGradeSlot(int32_t zone, int32_t component);
int32_t editorMixerSlot(int32_t component, int32_t band);
float editorMixerBandHue(int32_t band);
float editorSlotDefault(int32_t slot);
std::string editorSlotTitle(int32_t slot);
void editorSlotRange(int32_t slot, float& min, float& max, int32_t& decimals);

} // namespace pm::editor
