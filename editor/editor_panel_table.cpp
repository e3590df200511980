// SPDX-License-Identifier: GPL-3.0-or-later
// The editor's panel table and its section data (see the header).
#include "editor/editor_panel_table.h"

#include "decode/develop_slots.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <map>
#include <mutex>

namespace pm::editor {

namespace {

using Row = EditorPanelRow;

bool isSlotNumber(int32_t slot) {
  // Must pass before a slot is used as an index: -1, the mark for a row without a slot, would turn
  // into a huge size_t.
  return slot >= 0 && slot < kDevelopSlotCount;
}

// A lens slider: a percentage around 100.
Row lensSlider(std::string id, std::string title, int32_t slot) {
  Row r = Row::slider(std::move(id), std::move(title), slot);
  // Comes after Row::slider because it replaces the range taken from the slot table.
  // editorSlotRange still reports the table's own numbers for these slots.
  r.min = 0, r.max = 200, r.value = 100, r.decimals = 0;
  return r;
}

// Each nonzero bypassBit is a different power of two, so sections can be combined in one mask; 0
// marks a section without a bypass.
struct SectionInfo {
  std::string_view id, title;
  int32_t bypassBit;
};
// The ids must equal the header ids in buildEditorPanelRows. The titles are separate from the
// panel's: the lens header reads LENS, while its title here is Lens Corrections.
constexpr SectionInfo kSections[] = {
    {"basic", "Basic", 1},
    {"toneCurve", "Tone Curve", 2},
    {"detail", "Detail", 4},
    {"grain", "Grain", 8},
    {"color", "Color", 32},
    {"effects", "Effects", 64},
    {"colorGrading", "Color Grading", 128},
    {"colorMixer", "Color Mixer", 512},
    {"lens", "Lens Corrections", 1024},
    {"calibration", "Calibration", 2048},
    {"decoding", "Decoding", 0},
    {"whiteBalance", "White Balance", 0},
    {"crop", "Crop", 0},
};

// Null for an id that is not in the table, such as straighten; both callers then supply a
// fallback.
const SectionInfo* sectionInfo(std::string_view id) {
  for (const SectionInfo& s : kSections)
    if (s.id == id) return &s;
  return nullptr;
}

} // namespace

Row Row::header(std::string id, std::string title) {
  Row r;
  r.kind = kHeader;
  // The id is copied here before the next line moves it away; in the other order the section would
  // be left with a moved-from string.
  r.section = id;
  r.id = std::move(id);
  r.title = std::move(title);
  return r;
}

Row Row::label(std::string title) {
  Row r;
  r.kind = kLabel;
  r.title = std::move(title);
  return r;
}

Row Row::widget(int32_t kind, std::string id) {
  Row r;
  r.kind = kind;
  r.id = std::move(id);
  return r;
}

Row Row::menu(std::string id, std::vector<std::string> items, int32_t selected) {
  Row r;
  r.kind = kMenu;
  r.id = std::move(id);
  r.items = std::move(items);
  // A menu keeps its selected index in value: As Shot, the second wb item, is stored as 1.
  r.value = float(selected);
  return r;
}

Row Row::slider(std::string id, std::string title, int32_t slot) {
  Row r;
  r.kind = kSlider;
  r.id = std::move(id);
  r.title = std::move(title);
  r.slot = slot;
  // Without a valid slot the row keeps its default range, and the caller has to set one, as the
  // angle row does.
  if (isSlotNumber(slot)) {
    const DevelopSlotRange& range = kDevelopSlotRanges[size_t(slot)];
    r.min = range.minValue, r.max = range.maxValue, r.value = range.defaultValue, r.decimals = range.decimals;
  }
  return r;
}

// The work is done in double and the limits are applied last, so rounding cannot carry the result
// outside the range. At one decimal 0.25 becomes 0.3 and -0.25 becomes -0.3; for the angle row 47
// becomes 45.
float Row::quantize(float v) const {
  // Scaling by the exact power of ten keeps halves halves (0.25 at one decimal is 2.5 tenths).
  const double scale = std::pow(10.0, double(decimals));
  const double q = std::round(double(v) * scale) / scale; // std::round: halves away from zero
  return std::clamp(float(q), min, max);
}

// View 0 is 3-Way, which shows the three luminance rows; any other view shows hue, saturation and
// luminance for a single zone instead.
bool Row::isVisible(int32_t gradeView) const {
  if (id == "grade") return gradeView != 0;
  if (id == "gradeLum") return gradeView == 0;
  return true;
}

// Turns a row into the slot it edits at the moment. Mixer and grading rows stand for several slots
// and carry only a base number, so reading slot directly would hit the wrong band or zone.
int32_t Row::slotFor(int32_t band, int32_t zone) const {
  if (kind != kSlider) return -1;
  if (id == "mixHue" || id == "mixSat" || id == "mixLum") {
    if (band < 0 || band >= 8) return -1;
    // Each component has eight consecutive bands: mixSat at band 2 is 39 + 2 = 41, the same as
    // editorMixerSlot(1, 2).
    return (id == "mixHue" ? 31 : id == "mixSat" ? 39 : 47) + band;
  }
  if (id == "gradeLum") {
    // The title picks the zone, so renaming these rows changes their slot: Midtones gives 65 + 3 =
    // 68, and anything but Shadows or Midtones counts as Highlights.
    const int32_t z = title == "Shadows" ? 0 : title == "Midtones" ? 1 : 2;
    return 65 + 3 * z;
  }
  if (id == "grade") {
    const int32_t view = std::clamp(zone, 0, 4);
    // Here zone is the grading view, not a zone number: 0 and 1 both mean Shadows, 2 is Midtones
    // and 4 is Global. Hue in the Global view is 63 + 3 * 3 = 72.
    const int32_t z = view >= 2 ? view - 1 : 0;
    if (title == "Hue") return 63 + 3 * z;
    if (title == "Saturation") return 64 + 3 * z;
    return 65 + 3 * z;
  }
  return slot;
}

std::string Row::key(int32_t n) const {
  // Grading rows share their ids, so the number and title are needed to tell them apart: the Hue
  // row with n = 2 gives grade.2.Hue.
  if (id == "grade" || id == "gradeLum") return "grade." + std::to_string(n) + "." + title;
  return id;
}

// The order of the calls is the order of the rows, and a row belongs to the last header before it.
// Moving a row past a header therefore changes its section and the slots that editorSectionSlots
// reports.
std::vector<Row> buildEditorPanelRows(const EditorPanelOptions& options) {
  std::vector<Row> rows;
  auto add = [&](Row r) { rows.push_back(std::move(r)); };
  add(Row::header("toneCurve", "TONE CURVE"));
  add(Row::widget(Row::kToneCurve, "curve"));
  if (options.labSaturation) {
    // Shares slot 7 with Saturation under BASIC, so both rows edit the same value.
    Row lab = Row::slider("labSaturation", "Lab saturation", 7);
    lab.flag = true;
    add(std::move(lab));
  }
  add(Row::header("decoding", "DECODING"));
  add(Row::menu("source", {"Source"}, 0));
  add(Row::menu("decodingSpace", {"Color space"}, 0));
  add(Row::header("whiteBalance", "WHITE BALANCE"));
  add(Row::menu("wb", {"Auto", "As Shot", "Custom"}, 1));
  add(Row::slider("temp", "Temp", 1));
  add(Row::slider("tint", "Tint", 2));
  add(Row::header("basic", "BASIC"));
  add(Row::menu("profile", {"Profile"}, 0));
  if (options.openFX) add(Row::menu("openfx", {"OpenFX"}, 0));
  add(Row::label("Tone"));
  add(Row::slider("exposure", "Exposure", 0));
  for (const auto& [name, slot] : std::initializer_list<std::pair<const char*, int32_t>>{
           {"Contrast", 3}, {"Highlights", 25}, {"Shadows", 4}, {"Whites", 26}, {"Blacks", 27}})
    add(Row::slider(name, name, slot));
  add(Row::label("Presence"));
  for (const auto& [name, slot] : std::initializer_list<std::pair<const char*, int32_t>>{
           {"Clarity", 29}, {"Dehaze", 30}, {"Vibrance", 6}, {"Saturation", 7}})
    add(Row::slider(name, name, slot));
  add(Row::header("colorMixer", "COLOR MIXER"));
  add(Row::widget(Row::kWheel, "mixerWheel"));
  add(Row::slider("mixHue", "Hue", 31));
  add(Row::slider("mixSat", "Saturation", 39));
  add(Row::slider("mixLum", "Luminance", 47));
  add(Row::header("colorGrading", "COLOR GRADING"));
  add(Row::menu("gradeView", {"3-Way", "Shadows", "Midtones", "Highlights", "Global"}, 0));
  add(Row::widget(Row::kWheel, "gradeWheels"));
  // All three rows hold 65 as a base; slotFor turns it into 65, 68 or 71 by title.
  add(Row::slider("gradeLum", "Shadows", 65));
  add(Row::slider("gradeLum", "Midtones", 65));
  add(Row::slider("gradeLum", "Highlights", 65));
  add(Row::slider("grade", "Hue", 63));
  add(Row::slider("grade", "Saturation", 64));
  add(Row::slider("grade", "Luminance", 65));
  add(Row::slider("blending", "Blending", 75));
  add(Row::slider("balance", "Balance", 76));
  add(Row::header("detail", "DETAIL"));
  add(Row::label("Sharpening"));
  add(Row::slider("sharpening", "Amount", 12));
  add(Row::slider("sharpenRadius", "Radius", 13));
  add(Row::slider("sharpenDetail", "Detail", 14));
  add(Row::slider("sharpenMasking", "Masking", 15));
  add(Row::label("Noise Reduction"));
  add(Row::slider("noise", "Luminance", 57));
  add(Row::slider("noiseDetail", "Detail", 58));
  add(Row::slider("noiseContrast", "Contrast", 59));
  add(Row::slider("colorNoise", "Color", 60));
  add(Row::slider("colorNoiseDetail", "Color Detail", 61));
  add(Row::slider("colorNoiseSmooth", "Smoothness", 62));
  add(Row::header("lens", "LENS"));
  add(Row::menu("lens", {"Off", "Profile"}, 0));
  add(lensSlider("distortion", "Distortion", 16));
  add(lensSlider("lensVignette", "Vignette", 17));
  add(lensSlider("lensCA", "Aberration", 18));
  add(Row::header("effects", "EFFECTS"));
  add(Row::slider("vignette", "Vignette", 19));
  add(Row::header("grain", "GRAIN"));
  add(Row::slider("grain", "Amount", 11));
  add(Row::slider("grainSize", "Size", 77));
  add(Row::slider("grainRoughness", "Roughness", 78));
  add(Row::header("calibration", "CALIBRATION"));
  add(Row::label("Shadows"));
  add(Row::slider("shadowTint", "Tint", 93));
  add(Row::label("Red Primary"));
  add(Row::slider("calRedHue", "Hue", 95));
  add(Row::slider("calRedSat", "Saturation", 96));
  add(Row::label("Green Primary"));
  add(Row::slider("calGreenHue", "Hue", 97));
  add(Row::slider("calGreenSat", "Saturation", 98));
  add(Row::label("Blue Primary"));
  add(Row::slider("calBlueHue", "Hue", 99));
  add(Row::slider("calBlueSat", "Saturation", 100));
  add(Row::header("crop", "CROP"));
  add(Row::menu("cropAspect", {"Aspect"}, 0));
  add(Row::menu("cropPresets", {"Presets"}, 0));
  add(Row::header("straighten", "STRAIGHTEN"));
  // The angle is no develop slot, hence -1 and the range set by hand on the next line.
  Row angle = Row::slider("angle", "Angle", -1);
  angle.min = -45, angle.max = 45, angle.value = 0, angle.decimals = 1;
  add(std::move(angle));
  add(Row::menu("cropActions", {"Reset Crop"}, 0));
  add(Row::header("color", "COLOR"));
  add(Row::label("Working"));
  add(Row::menu("working", {"Working"}, 0));
  add(Row::label("Output"));
  add(Row::menu("output", {"sRGB", "Display P3", "Rec.2020"}, 2));

  std::string section;
  for (Row& r : rows) {
    if (r.kind == Row::kHeader) section = r.id;
    r.section = section;
  }
  return rows;
}

const std::vector<Row>& editorPanelSections(const EditorPanelOptions& options) {
  static std::mutex mutex;
  static std::map<int, std::vector<Row>> cache; // nodes never move: references stay valid
  // Gives 0 to 3, one number for each combination; OpenFX without Lab saturation is 2. A new
  // option must become part of the key, or different tables would share an entry.
  const int key = 2 * int(options.openFX) + int(options.labSaturation);
  // Held while a missing table is built, so two threads cannot build the same one. Callers read
  // the result after the lock is gone, which works because an entry is not changed once it is in
  // the map.
  std::lock_guard<std::mutex> lock(mutex);
  auto it = cache.find(key);
  if (it == cache.end()) it = cache.emplace(key, buildEditorPanelRows(options)).first;
  return it->second;
}

std::string formatControlValue(const Row& row, float value) {
  // printf's "%+.*f" ("%.0f" for a whole-number row without negative values), made by to_chars,
  // which rounds alike: every slider's value is written for every frame.
  char text[64];
  const double v = double(value);
  // Rows with decimals or a negative minimum show a plus: 0.5 at two decimals reads +0.50, while a
  // lens slider at 100 reads 100.
  const bool signed_ = row.decimals >= 1 || row.min < 0;
  char* at = text;
  // to_chars writes a minus but no plus. Testing the sign bit instead of v < 0 keeps a negative
  // zero from getting both signs.
  if (signed_ && !std::signbit(v)) *at++ = '+';
  const std::to_chars_result written =
      std::to_chars(at, text + sizeof text - 1, v, std::chars_format::fixed, std::max(0, int(row.decimals)));
  // The range passed above leaves one byte free for this terminator. Numbers too long for the
  // buffer fall through to snprintf, which cuts them to fit.
  if (written.ec == std::errc()) {
    *written.ptr = '\0';
  } else if (row.decimals < 1) {
    std::snprintf(text, sizeof text, row.min < 0 ? "%+.0f" : "%.0f", v);
  } else {
    std::snprintf(text, sizeof text, "%+.*f", int(row.decimals), v);
  }
  std::string s = text;
  // A value that rounds to zero loses its sign: +0.00 becomes 0.00, and -0.3 without decimals goes
  // from -0 to 0.
  if (!s.empty() && (s[0] == '+' || s[0] == '-') && s.find_first_not_of("+-0.") == std::string::npos)
    s.erase(0, 1);
  return s;
}

std::string editorSectionTitle(std::string_view section) {
  const SectionInfo* s = sectionInfo(section);
  return std::string(s ? s->title : "Develop");
}

int32_t editorSectionBypassBit(std::string_view section) {
  const SectionInfo* s = sectionInfo(section);
  // An unknown section gives 0, the same as a known one that has no bypass.
  return s ? s->bypassBit : 0;
}

// Fills slots with what the section edits and returns whether those slots are all it has. Basic
// lists its slots but returns false because of its profile menu; Detail returns true. A section
// without any rows gives an empty list and true.
bool editorSectionSlots(std::string_view section, const EditorPanelOptions& options,
                        std::vector<int32_t>& slots) {
  slots.clear();
  // The mixer and grading rows name only base slots, so their full ranges are written out: 3
  // components of 8 bands make 31 to 54.
  if (section == "colorMixer") {
    for (int32_t s = 31; s <= 54; ++s) slots.push_back(s);
    return true;
  }
  if (section == "colorGrading") {
    // Four zones of three slots take 63 to 74; blending and balance follow as 75 and 76.
    for (int32_t s = 63; s <= 76; ++s) slots.push_back(s);
    return true;
  }
  bool allSliders = true;
  for (const Row& r : editorPanelSections(options)) {
    if (r.section != section || r.kind == Row::kHeader || r.kind == Row::kLabel) continue;
    if (r.kind == Row::kSlider && r.slot >= 0 && r.id != "angle") {
      // Keeps the first occurrence, so a slot used by two rows of a section is listed once, in
      // panel order.
      if (std::find(slots.begin(), slots.end(), r.slot) == slots.end()) slots.push_back(r.slot);
    } else if (r.id != "wb") {
      allSliders = false;
    }
  }
  return allSliders;
}

// Takes a true zone number, 0 to 3, not the view index that slotFor expects: zone 3 with component
// 1 is 63 + 9 + 1 = 73.
int32_t editorGradeSlot(int32_t zone, int32_t component) {
  if (zone < 0 || zone > 3 || component < 0 || component > 2) return -1;
  return 63 + 3 * zone + component;
}

int32_t editorMixerSlot(int32_t component, int32_t band) {
  if (component < 0 || component > 2 || band < 0 || band > 7) return -1;
  return 31 + 8 * component + band;
}

float editorMixerBandHue(int32_t band) {
  static constexpr std::array<float, 8> kHues = {0, 30, 60, 120, 180, 240, 270, 300};
  // An out-of-range band takes the nearest end instead of failing: -1 gives 0 and 9 gives 300.
  return kHues[size_t(std::clamp(band, 0, 7))];
}

float editorSlotDefault(int32_t slot) {
  return isSlotNumber(slot) ? kDevelopSlotRanges[size_t(slot)].defaultValue : 0.0f;
}

std::string editorSlotTitle(int32_t slot) {
  return isSlotNumber(slot) ? std::string(kDevelopSlotRanges[size_t(slot)].title) : std::string();
}

void editorSlotRange(int32_t slot, float& min, float& max, int32_t& decimals) {
  if (!isSlotNumber(slot)) {
    // All three outputs are set for an invalid slot too, so callers need not initialise them.
    min = -100, max = 100, decimals = 0;
    return;
  }
  const DevelopSlotRange& r = kDevelopSlotRanges[size_t(slot)];
  min = r.minValue, max = r.maxValue, decimals = r.decimals;
}

} // namespace pm::editor
