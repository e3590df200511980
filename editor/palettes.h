// SPDX-License-Identifier: GPL-3.0-or-later
// The floating colour palettes over the editor's photo (Color Grading, HSL Curves, Negative
// Development): their placement, clamping, stacking, frames, input routing and close buttons,
// the corners kept in the preferences, the number layouts their bodies exchange with the develop,
// and the functions through which the bodies reach the editor. UI thread only.
#pragma once

#include "editor/controller_negative.h"
#include "editor/host_overlay.h"
#include "nui/recorded_drawing.h"
#include "win/stage/api/stage_view.h"

#include <array>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class PMEditorFileHost;

namespace pm::editor::detail {

struct PaletteControl {
  std::string id;
  nui::Rect rect;
  bool enabled = true;
};

struct PalettePoint {
  double x = 0, y = 0;
};

// The fixed table of the three palettes.
struct PaletteInfo {
  const char* title;
  const char* preference; // followed by ".x" and ".y"
  const char* closeId;
  float width, height; // the body; the header adds 35 points
};
extern const PaletteInfo kPaletteInfo[3];
inline constexpr float kPaletteHeaderHeight = 35;

// The colour-grading record: four groups of one number per wheel, then three for wheels 0 to 2.
using GradeRecord = std::array<double, 19>;
// Six hue curves of (x, y) points.
using HueCurves = std::array<std::vector<PalettePoint>, 6>;

// The HSL Curves body's rectangles, from its body rectangle.
struct HslLayout {
  nui::Rect more, reset, expand;
  float separatorX = 0;
  std::array<nui::Rect, 6> tabs;
  nui::Rect graph, eyedropper;
  std::array<nui::Rect, 6> dots;
  nui::Rect resetAll, remove, output, input;
};
HslLayout hslLayout(nui::Rect body);

// The Negative Development body's rectangles, from its body rectangle.
struct NegativeLayout {
  nui::Rect onRow, positiveRow, brightnessLabel, slider, value, message;
};
NegativeLayout negativeLayout(nui::Rect body);

// The HSL Curves graph's background images (256 × 64 RGBA, opaque): hue or grey.
inline constexpr const char* kHslHueBackground = "pm.hslcurves.bg.hue";
inline constexpr const char* kHslGreyBackground = "pm.hslcurves.bg.grey";
std::vector<unsigned char> hslBackgroundPixels(bool hue);

// A Color Grading wheel's puck hue in turns (red straight up, growing counter-clockwise; 0 near
// the centre) and its left knob's position from 0 (bottom) to 1 (top).
double gradePuckHue(const GradeRecord& grade, int wheel);
double gradeLeftKnob(const GradeRecord& grade, int wheel);
// The Negative Development brightness as the palette shows it ("+5", "-12", "+0").
std::string negativeValueText(double brightness);

// A stored "cr.cw." array read into the record: missing or non-finite numbers take their
// defaults, every number is clamped to its range.
GradeRecord parseGrade(const std::vector<double>& numbers);
GradeRecord defaultGrade();
// Each wheel's groups 1 to 3 at 0 and group 4 at 1 (numbers 16 to 18 not looked at).
bool gradeNeutral(const GradeRecord& grade);
// The "cr.hsl." array: per curve its count, then x and y of each point; empty when every curve is.
std::vector<double> serializeCurves(const HueCurves& curves);
HueCurves parseCurves(const std::vector<double>& numbers);
// Some point of the curve lies off 0.5 (false for an index above 5).
bool curveEdited(const HueCurves& curves, int index);
bool curvesFlat(const HueCurves& curves);

class Palettes : public PMEditorHostOverlay {
public:
  // What the bodies reach the editor through (empty until installed).
  std::function<std::vector<double>()> wheels;
  std::function<std::vector<double>()> curves;
  std::function<void(const std::vector<double>& numbers, bool final)> setWheels;
  std::function<void(const std::vector<double>& numbers, bool final)> setCurves;
  std::function<std::string(const std::vector<PMMenuItem>& items, NUIPoint point)> runMenu;
  std::function<void(const std::string& text, nui::Rect rect, std::function<void(const std::string&)> done)>
      editValue;
  std::function<NegativeSnapshot()> negative;
  std::function<void(bool on)> setNegativeEnabled;
  std::function<void(bool positive)> setNegativePositive;
  std::function<void(double brightness, bool final)> setNegativeBrightness;
  std::function<void(const std::string& text)> notice;
  std::function<void()> redraw;
  std::function<std::string(const std::string& english)> translate;

  struct State {
    bool open = false;
    bool placed = false;
    float x = 0, y = 0;
  };
  std::array<State, 3> states;
  std::array<int, 3> order{0, 1, 2}; // the last is the topmost
  nui::Rect bounds;                  // the working area of the last frame
  PalettePoint mouse{-1, -1};
  // 0 none, 1 moving a palette, 2 pressing a control, 3..5 a Color Grading drag, 6 a curve drag,
  // 7 a Negative Development drag.
  int mode = 0;
  int active = 0;
  PalettePoint dragOffset;
  PaletteControl pressed;

  // The bodies' state.
  GradeRecord grade = defaultGrade();
  bool gradePending = false;
  int activeWheel = -1;
  HueCurves hueCurves;
  int selectedCurve = 0;  // the curve shown: the palette's mode, 0..5
  int selectedPoint = -1; // the selected point of that curve; -1 for none
  bool curvesPending = false;
  bool curveDragging = false;
  bool negativePending = false;
  double negativeBrightness = 0;
  // A Color Grading drag: the dragged values when it began (puck x and y, or the arc's value)
  // and the pointer then.
  std::array<double, 2> gradeStart{};
  PalettePoint gradeStartPointer;
  // A curve point drag: the point, where it was and where the pointer was (in graph points) when
  // the drag began or left its dead zone.
  struct CurveDrag {
    int index = -1;
    double x = 0, y = 0;
    float gx = 0, gy = 0;
    bool moved = false;
  };
  CurveDrag curveDrag;
  // Each palette's last frame and body, drawn again while what they show is unchanged.
  std::array<nui::RecordedDrawing, 3> pictures;

  // Color Grading body; syncGrade follows the develop's numbers unless a drag is under way.
  void syncGrade();
  void drawGrade(pme::EdCtx& ctx);
  void gradeNodes(std::vector<PaletteControl>& list) const;
  bool gradeDown(float x, float y, int64_t clicks);
  void gradeDrag(float x, float y);
  void liveGrade();
  void gradeFire(const std::string& id);

  // HSL Curves body; the point operations act on the current mode's curve.
  // syncCurves follows the develop's curves unless the palette's own edit is under way.
  void syncCurves();
  void drawHsl(pme::EdCtx& ctx);
  const nui::ImageStore::Entry* hslBackground(nui::Ctx& ctx, bool hue);
  void hslNodes(std::vector<PaletteControl>& list) const;
  bool hslDown(float x, float y, int64_t clicks);
  void hslDrag(float x, float y);
  bool hslRightDown(float x, float y);
  int addCurvePoint(double x, double y);
  void setCurvePoint(int index, double x, double y);
  void removeCurvePoint(int index);
  // In graph points from the graph's top-left corner; the nearest point within 12.
  std::optional<int> curvePointAt(float gx, float gy) const;
  void resetAllCurves();
  void liveCurves();
  void hslFire(const std::string& id, nui::Rect nodeRect);
  // The value fields' texts for the selected point; empty without one.
  std::string hslInputText() const;
  std::string hslOutputText() const;

  // Negative Development body.
  void drawNegative(pme::EdCtx& ctx);
  void negativeCheckRow(pme::EdCtx& ctx, nui::Rect row, bool checked, const std::string& labelKey,
                        bool measuring);
  void negativeNodes(std::vector<PaletteControl>& list) const;
  bool negativeDown(float x, float y, int64_t clicks);
  void negativeDrag(float x);
  void negativeFire(const std::string& id);

  // The overlay interface.
  bool draw(pme::EdCtx& ctx) override;
  bool mouseDown(float x, float y, int64_t clicks) override;
  void mouseDragged(float x, float y) override;
  void mouseUp(float x, float y) override;
  bool mouseMoved(float x, float y) override;
  bool rightMouseDown(float x, float y) override;
  bool keyDown(const NUIKeyEvent&) override { return false; }

  // Opens a palette (0 Color Grading, 1 HSL Curves, 2 Negative Development) on top.
  void show(int index);
  // Commits every pending body edit and ends any interaction but a move.
  void flushAll();
  // Commits and closes every open palette.
  void closeAll();
  // Commit a body's pending numbers once, final.
  void flushGrade();
  void flushCurves();
  void flushNegative();
  // Writes the palette's corner to its two preferences, as doubles.
  void savePosition(int index);

  std::string text(const std::string& english) const;
  nui::Rect paletteRect(int index) const; // header and body
  nui::Rect bodyRect(int index) const;
  // The topmost open palette at the point, -1 for none.
  int paletteAt(float x, float y) const;
  void clampPosition(int index);
  void place(int index);
  void drawFrame(pme::EdCtx& ctx, int index);
  // What a palette's frame and body read when drawn (besides the view's size and scale).
  nui::DrawingKey pictureKey(int index) const;
  std::vector<PaletteControl> controls(int index) const;
  void pressControl(const std::string& id, nui::Rect rect);

private:
  void raise(int index);
  void closePalette(int index);
  void flushBody(int index);
  bool selectionValid() const;
  void completeField(bool input, const std::string& typed);
};

// The palette named by the editor's tools: "wheels", "hsl", "negative" (and "openfx", which
// shows the OpenFX parameter palette when the develop names a plug-in). photoOpen false, an
// unknown name or a photo without a plug-in answer false with the reason in error (when given).
bool openPaletteNamed(Palettes& palettes, const std::string& name, bool photoOpen,
                      const std::string& ofxPlugin, const std::function<void()>& showOpenFX,
                      std::string* error);
// "wheels", "hsl" or "negative" open; false for other names or without a photo.
bool isPaletteOpenNamed(const Palettes& palettes, const std::string& name, bool photoOpen);

// A palette's numbers written into the develop under the prefix: final writes commit one undo
// step through the host when canEdit (which shows its own notice) allows, else drop the live
// overrides and re-render; live writes replace the host's overrides (only when canEditQuietly).
void paletteWrote(PMEditorFileHost& host, std::string_view prefix, const std::string& undoName,
                  const std::vector<double>& numbers, bool final, const std::function<bool()>& canEdit,
                  const std::function<bool()>& canEditQuietly);

// Fills the palettes' functions that need only the host and its stage: wheels, curves, their
// setters (through paletteWrote), runMenu, editValue, notice, redraw and translate. The negative
// functions are left to their owner.
void installPaletteFunctions(Palettes& palettes, PMEditorFileHost& host, std::function<bool()> canEdit,
                             std::function<bool()> canEditQuietly);

} // namespace pm::editor::detail

namespace pm::editor::ofxpalette {
// Closes the OpenFX parameter palette, if one is open (editor/ofx_palette.h).
void closePalette();
} // namespace pm::editor::ofxpalette
