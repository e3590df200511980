// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the editor panel table: its rows and sections, the options, value formatting and
// quantizing, band and zone slots, control-id keys and the section data.
#include "editor/editor_panel_table.h"

#include "decode/develop_slots.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <set>
#include <string>

namespace pm::editor {
namespace {

// The first flag adds the labSaturation row, the second the openfx row. With both on, the lookups
// below can reach every row the options control.
const EditorPanelOptions kAll{true, true};

// Several rows share an id: "grade" stands for Hue, Saturation and Luminance, so the title picks
// one, and without a title the first match is taken. The returned reference stays usable because
// editorPanelSections keeps one list per option combination. A miss records a failure and returns
// a static default row, so the calling test goes on with a valid reference.
const EditorPanelRow& rowWith(const std::string& id, const std::string& title = {}) {
  for (const EditorPanelRow& r : editorPanelSections(kAll))
    if (r.id == id && (title.empty() || r.title == title)) return r;
  static const EditorPanelRow none;
  ADD_FAILURE() << "no row " << id << " " << title;
  return none;
}

TEST(EditorPanelTable, SectionsInOrderAndEveryRowKnowsItsSection) {
  std::vector<std::string> headers;
  for (const EditorPanelRow& r : editorPanelSections(kAll))
    if (r.kind == EditorPanelRow::kHeader) headers.push_back(r.id + ":" + r.title);
  EXPECT_EQ(headers, (std::vector<std::string>{
                         "toneCurve:TONE CURVE", "decoding:DECODING", "whiteBalance:WHITE BALANCE",
                         "basic:BASIC", "colorMixer:COLOR MIXER", "colorGrading:COLOR GRADING",
                         "detail:DETAIL", "lens:LENS", "effects:EFFECTS", "grain:GRAIN",
                         "calibration:CALIBRATION", "crop:CROP", "straighten:STRAIGHTEN", "color:COLOR"}));
  struct Case {
    const char* id;
    const char* section;
  } cases[] = {{"temp", "whiteBalance"}, {"angle", "straighten"}, {"curve", "toneCurve"},
               {"output", "color"},      {"openfx", "basic"},     {"calBlueSat", "calibration"}};
  // A row carries its section's id itself, so code that holds one row need not search back for the
  // header above it.
  for (const Case& c : cases) EXPECT_EQ(rowWith(c.id).section, c.section) << c.id;
  // The Basic sliders after Exposure carry their titles as ids, capitals included.
  EXPECT_EQ(rowWith("Contrast").slot, 3);
  EXPECT_EQ(rowWith("Highlights").slot, 25);
  EXPECT_EQ(rowWith("Vibrance").slot, 6);
}

TEST(EditorPanelTable, RowsTakeRangesFromTheSlotTable) {
  for (const EditorPanelRow& r : editorPanelSections(kAll)) {
    // Menus, headers and sliders without a slot have no entry to compare with. The three lens rows
    // do have slots but override the table's range, with 0 to 200 and a default of 100, and are
    // checked separately below.
    if (r.kind != EditorPanelRow::kSlider || r.slot < 0 || r.id == "distortion" || r.id == "lensVignette" ||
        r.id == "lensCA")
      continue;
    const DevelopSlotRange& range = kDevelopSlotRanges[size_t(r.slot)];
    EXPECT_EQ(r.min, range.minValue) << r.id;
    EXPECT_EQ(r.max, range.maxValue) << r.id;
    EXPECT_EQ(r.value, range.defaultValue) << r.id;
    EXPECT_EQ(r.decimals, range.decimals) << r.id;
  }
  for (const char* id : {"distortion", "lensVignette", "lensCA"}) {
    const EditorPanelRow& r = rowWith(id);
    EXPECT_EQ(r.min, 0) << id;
    EXPECT_EQ(r.max, 200) << id;
    EXPECT_EQ(r.value, 100) << id;
    EXPECT_EQ(r.decimals, 0) << id;
  }
  const EditorPanelRow& angle = rowWith("angle");
  // The angle has no develop slot, so its limits and decimals come from the row itself and not
  // from kDevelopSlotRanges.
  EXPECT_EQ(angle.slot, -1);
  EXPECT_EQ(angle.min, -45);
  EXPECT_EQ(angle.max, 45);
  EXPECT_EQ(angle.decimals, 1);
  EXPECT_EQ(rowWith("wb").value, 1) << "As Shot selected";
  EXPECT_EQ(rowWith("output").value, 2);
  EXPECT_TRUE(rowWith("labSaturation").flag);
  // A slot past the end of the table must not be used as an index; the slider falls back to a
  // lower limit of -100.
  EXPECT_EQ(EditorPanelRow::slider("x", "X", 101).min, -100) << "no slot table beyond 100";
}

TEST(EditorPanelTable, OptionsAndTheCache) {
  struct Case {
    EditorPanelOptions options;
    bool lab, openfx;
  } cases[] = {{{false, false}, false, false},
               {{true, false}, true, false},
               {{false, true}, false, true},
               {kAll, true, true}};
  const size_t full = editorPanelSections(kAll).size();
  for (const Case& c : cases) {
    const auto& rows = editorPanelSections(c.options);
    bool lab = false, openfx = false;
    // Both flags are gathered over the whole list, so a row counts wherever it stands.
    for (const auto& r : rows) lab |= r.id == "labSaturation", openfx |= r.id == "openfx";
    EXPECT_EQ(lab, c.lab);
    EXPECT_EQ(openfx, c.openfx);
    // Each negated flag counts as 0 or 1, so the list is one row shorter per option that is off:
    // with both off, full - 2.
    EXPECT_EQ(rows.size(), full - !c.lab - !c.openfx);
    // The addresses are compared, not the contents: a second call with equal options must return
    // the same list, which is what keeps references to its rows valid.
    EXPECT_EQ(&editorPanelSections(c.options), &rows) << "one list per combination";
  }
}

TEST(EditorPanelTable, FormatAndQuantize) {
  const EditorPanelRow& exposure = rowWith("exposure");
  const EditorPanelRow& temp = rowWith("temp");
  const EditorPanelRow& amount = rowWith("sharpening");
  // The expected texts rest on these properties of the rows. A plus sign appears where a row has
  // decimals or a negative lower limit, so "+12" needs temp to go below 0 and "150" needs
  // sharpening to start at 0.
  ASSERT_EQ(exposure.decimals, 2);
  ASSERT_LT(temp.min, 0);
  ASSERT_EQ(amount.min, 0);
  struct Case {
    const EditorPanelRow* row;
    float value;
    const char* text;
  } cases[] = {
      {&exposure, 0, "0.00"},
      {&exposure, 0.5f, "+0.50"},
      {&exposure, -0.25f, "-0.25"},
      {&exposure, -0.001f, "0.00"},
      {&temp, 0, "0"},
      {&temp, 12, "+12"},
      {&temp, -0.4f, "0"},
      {&amount, 150, "150"},
      {&rowWith("angle"), -0.04f, "0.0"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(formatControlValue(*c.row, c.value), c.text) << c.row->id << " " << c.value;

  // The text is printf's, ties and signs of zero, infinities and NaN included, for every number
  // of decimals a row has and with and without negative values.
  const float values[] = {0.0f,    -0.0f,  0.125f,    -0.125f, 2.5f,    -2.5f,    0.005f,    1.995f,
                          -0.004f, 99.95f, 123456.7f, 1e30f,   -1e-30f, INFINITY, -INFINITY, NAN};
  // Four decimal counts, two lower limits and 16 values give 128 comparisons with printf.
  for (int decimals = 0; decimals <= 3; ++decimals) {
    for (float low : {-100.0f, 0.0f}) {
      EditorPanelRow row = EditorPanelRow::slider("t", "T", -1);
      row.decimals = decimals, row.min = low, row.max = 100;
      for (float v : values) {
        // The longest text comes from 1e30 with three decimals: a sign, 31 digits, the point and
        // three more digits, 36 characters in all, so 96 bytes leave ample room.
        char want[96];
        if (decimals < 1)
          std::snprintf(want, sizeof want, low < 0 ? "%+.0f" : "%.0f", double(v));
        else
          std::snprintf(want, sizeof want, "%+.*f", decimals, double(v));
        std::string expected = want;
        // A number that rounds to zero loses its sign: -0.004 with two decimals prints as "-0.00"
        // and becomes "0.00". Infinity keeps its sign, because its letters are outside the set
        // searched for.
        if (!expected.empty() && (expected[0] == '+' || expected[0] == '-') &&
            expected.find_first_not_of("+-0.") == std::string::npos)
          expected.erase(0, 1);
        EXPECT_EQ(formatControlValue(row, v), expected) << decimals << " " << low << " " << v;
      }
    }
  }

  EditorPanelRow r = EditorPanelRow::slider("q", "Q", -1);
  r.decimals = 1, r.min = -2, r.max = 2;
  // Quantizing and formatting treat ties differently. 0.25 is an exact tie at one decimal:
  // quantize() moves it away from zero to 0.3, while the formatted text follows printf. Values
  // past the limits are clamped, so 7 becomes 2.
  EXPECT_FLOAT_EQ(r.quantize(0.25f), 0.3f) << "halves away from zero";
  EXPECT_FLOAT_EQ(r.quantize(-0.25f), -0.3f);
  EXPECT_FLOAT_EQ(r.quantize(1.94f), 1.9f);
  EXPECT_FLOAT_EQ(r.quantize(7), 2);
  EXPECT_FLOAT_EQ(r.quantize(-7), -2);
  r.decimals = 0;
  EXPECT_FLOAT_EQ(r.quantize(0.5f), 1);
}

TEST(EditorPanelTable, SlotsKeysAndVisibility) {
  // The mixer holds eight bands for each component: hue in slots 31 to 38, saturation in 39 to 46,
  // luminance in 47 to 54. Band 3 of saturation is 39 + 3 = 42, and band 8 does not exist, so it
  // gives -1.
  EXPECT_EQ(rowWith("mixSat").slotFor(3, 0), 42);
  EXPECT_EQ(rowWith("mixSat").slotFor(8, 0), -1);
  EXPECT_EQ(rowWith("mixHue").slotFor(0, 0), 31);
  EXPECT_EQ(rowWith("mixLum").slotFor(7, 0), 54);
  struct Grade {
    const char* title;
    int zone;
    int slot;
  } grades[] = {{"Saturation", 4, 73}, {"Saturation", 0, 64}, {"Saturation", 1, 64}, {"Hue", 2, 66},
                {"Luminance", 3, 71},  {"Hue", 9, 72},        {"Hue", -3, 63}};
  // The zone given to slotFor counts from 1 and is clamped to 1 to 4, and each zone has three
  // slots from 63 on. Saturation in zone 4 is 63 + 3 × 3 + 1 = 73; zone 0 counts as 1 and gives
  // 64; zone 9 counts as 4, so Hue gives 72.
  for (const Grade& g : grades)
    EXPECT_EQ(rowWith("grade", g.title).slotFor(0, g.zone), g.slot) << g.title << " " << g.zone;
  // These rows take their zone from the title and not from the argument, so passing 0 still
  // reaches the luminance slots of the three zones, three apart.
  EXPECT_EQ(rowWith("gradeLum", "Shadows").slotFor(0, 0), 65);
  EXPECT_EQ(rowWith("gradeLum", "Midtones").slotFor(0, 0), 68);
  EXPECT_EQ(rowWith("gradeLum", "Highlights").slotFor(0, 0), 71);
  EXPECT_EQ(rowWith("wb").slotFor(0, 0), -1) << "a menu edits no slot";
  EXPECT_EQ(rowWith("exposure").slotFor(5, 5), 0);

  // The grading rows share ids, so the key adds the zone and the title to tell their controls
  // apart. Other rows use the plain id, and the zone makes no difference to them.
  EXPECT_EQ(rowWith("gradeLum", "Midtones").key(2), "grade.2.Midtones");
  EXPECT_EQ(rowWith("grade", "Hue").key(0), "grade.0.Hue");
  EXPECT_EQ(rowWith("Contrast").key(3), "Contrast");

  // View 0 shows the luminance rows of the separate zones, and a single-zone view shows the Hue,
  // Saturation and Luminance rows instead. Blending stays visible in a single-zone view as well.
  EXPECT_FALSE(rowWith("grade", "Hue").isVisible(0));
  EXPECT_TRUE(rowWith("grade", "Hue").isVisible(2));
  EXPECT_TRUE(rowWith("gradeLum", "Shadows").isVisible(0));
  EXPECT_FALSE(rowWith("gradeLum", "Shadows").isVisible(4));
  EXPECT_TRUE(rowWith("blending").isVisible(3));
}

TEST(EditorPanelTable, SectionData) {
  struct Case {
    const char* section;
    std::vector<int32_t> slots;
    bool allSliders;
  } cases[] = {
      {"detail", {12, 13, 14, 15, 57, 58, 59, 60, 61, 62}, true},
      {"whiteBalance", {1, 2}, true},
      {"straighten", {}, false},
      {"basic", {0, 3, 25, 4, 26, 27, 29, 30, 6, 7}, false},
      {"grain", {11, 77, 78}, true},
      {"toneCurve", {7}, false},
      {"nowhere", {}, true},
  };
  for (const Case& c : cases) {
    // The list starts with a stray 99 to prove that the function replaces its contents, even for a
    // section that yields no slots. An empty list does not settle the answer: "straighten", whose
    // angle row has no slot, gives false, and an unknown section gives true.
    std::vector<int32_t> slots = {99};
    EXPECT_EQ(editorSectionSlots(c.section, kAll, slots), c.allSliders) << c.section;
    EXPECT_EQ(slots, c.slots) << c.section;
  }
  std::vector<int32_t> mixer, grading;
  EXPECT_TRUE(editorSectionSlots("colorMixer", kAll, mixer));
  EXPECT_EQ(mixer.size(), 24u);
  EXPECT_EQ(mixer.front(), 31);
  EXPECT_EQ(mixer.back(), 54);
  EXPECT_TRUE(editorSectionSlots("colorGrading", kAll, grading));
  // Four zones of three slots fill 63 to 74; the section's list also takes in 75 and 76, which
  // belong to no zone.
  EXPECT_EQ(grading, (std::vector<int32_t>{63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 73, 74, 75, 76}));

  struct Section {
    const char* id;
    const char* title;
    int32_t bit;
  } sections[] = {
      {"basic", "Basic", 1}, {"lens", "Lens Corrections", 1024}, {"calibration", "Calibration", 2048},
      {"crop", "Crop", 0},   {"colorMixer", "Color Mixer", 512}, {"straighten", "Develop", 0},
      {"", "Develop", 0}};
  for (const Section& s : sections) {
    EXPECT_EQ(editorSectionTitle(s.id), s.title) << s.id;
    EXPECT_EQ(editorSectionBypassBit(s.id), s.bit) << s.id;
  }

  // Unlike slotFor, this takes a zone counted from 0 and rejects a bad index instead of clamping
  // it: (3, 2) is 63 + 3 × 3 + 2 = 74, while zone 4 or component 3 gives -1.
  EXPECT_EQ(editorGradeSlot(3, 2), 74);
  EXPECT_EQ(editorGradeSlot(4, 0), -1);
  EXPECT_EQ(editorGradeSlot(0, 3), -1);
  // The component comes first and the band second: 31 + 1 × 8 + 3 = 42, the slot that the mixSat
  // row gives for band 3.
  EXPECT_EQ(editorMixerSlot(1, 3), 42);
  EXPECT_EQ(editorMixerSlot(3, 0), -1);
  EXPECT_EQ(editorMixerSlot(0, 8), -1);
  // The band is clamped here, so -2 gives the first band's hue and 12 the last one's, 300.
  EXPECT_EQ(editorMixerBandHue(-2), 0);
  EXPECT_EQ(editorMixerBandHue(3), 120);
  EXPECT_EQ(editorMixerBandHue(12), 300);

  float min = 0, max = 0;
  // The start value 9 differs from the expected 0, so the check proves that the function writes
  // the decimals for a slot beyond the table too.
  int32_t decimals = 9;
  editorSlotRange(101, min, max, decimals);
  EXPECT_EQ(min, -100);
  EXPECT_EQ(max, 100);
  EXPECT_EQ(decimals, 0);
  editorSlotRange(0, min, max, decimals);
  EXPECT_EQ(decimals, kDevelopSlotRanges[0].decimals);
  EXPECT_EQ(editorSlotTitle(0), std::string(kDevelopSlotRanges[0].title));
  EXPECT_EQ(editorSlotTitle(-1), "");
  EXPECT_EQ(editorSlotDefault(16), kDevelopSlotRanges[16].defaultValue);
  EXPECT_EQ(editorSlotDefault(500), 0);
}

} // namespace
} // namespace pm::editor
