// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes' window management: placement, clamping, stacking, frames, input routing, close
// buttons and stored corners; the functions that write their numbers into the develop.
#include "editor/palettes.h"

#include "editor/develop_map.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "foundation/compat/ns_defaults.h"
#include "foundation/stand_ins.h"
#include "win/shell/l10n.h"

#include <algorithm>

namespace pm::editor::detail {

// The position in this table is the palette's index everywhere: in states, in order and in the
// index tests of draw and mouseDown. The third string is the close button's control id, and the
// height is the body's alone, without the header.
const PaletteInfo kPaletteInfo[3] = {
    {"Color Grading", "JWPalette.ColorGrading", "close.wheels", 712, 213},
    {"HSL Curves", "JWPalette.HSLCurves", "close.hsl", 460, 250},
    {"Negative Development", "JWPalette.NegativeDevelopment", "close.negative", 320, 132},
};

namespace palettes_detail {

// A palette may hang this far past the left, right and bottom edges of the working area.
constexpr float kPaletteOverhang = 16;
// The default corners keep this distance from the working area's edges.
constexpr float kPaletteDefaultMargin = 12;
// The close cross's zone at the header's left end.
constexpr float kCloseWidth = 24, kCloseHeight = 11;

NVGcolor paletteRgba(int r, int g, int b, int a = 255) {
  return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

// Accepts only stored numbers. A missing value or one of another kind leaves out untouched and
// returns false, which sends place() to the default corner.
bool numberPreference(const std::string& key, double& out) {
  const ns::Any v = ns::defaults::objectForKey(key);
  using Kind = ns::Any::Kind;
  if (v.kind != Kind::Int && v.kind != Kind::UInt && v.kind != Kind::Double) return false;
  out = v.doubleValue();
  return true;
}

} // namespace palettes_detail

std::string Palettes::text(const std::string& english) const {
  return translate ? translate(english) : english;
}

// Header and body together, for hit testing; bodyRect starts below the header and is what the
// layouts are built on.
nui::Rect Palettes::paletteRect(int index) const {
  const State& s = states[size_t(index)];
  const PaletteInfo& info = kPaletteInfo[index];
  return {s.x, s.y, info.width, info.height + kPaletteHeaderHeight};
}

nui::Rect Palettes::bodyRect(int index) const {
  const State& s = states[size_t(index)];
  const PaletteInfo& info = kPaletteInfo[index];
  return {s.x, s.y + kPaletteHeaderHeight, info.width, info.height};
}

// The order list runs from back to front, so walking it in reverse finds the topmost open palette
// where several overlap. Returns -1 when none is hit.
int Palettes::paletteAt(float x, float y) const {
  for (auto it = order.rbegin(); it != order.rend(); ++it)
    if (states[size_t(*it)].open && paletteRect(*it).contains(x, y)) return *it;
  return -1;
}

// The palette may hang over at the left, right and bottom but not at the top, where its header has
// to stay within reach. In an area 1000 wide starting at 0, the 712 wide palette may have x from
// -16 to 304.
void Palettes::clampPosition(int index) {
  using namespace palettes_detail;
  if (bounds.w <= 0 || bounds.h <= 0) return;
  State& s = states[size_t(index)];
  const PaletteInfo& info = kPaletteInfo[index];
  float lo = bounds.x - kPaletteOverhang, hi = bounds.x + bounds.w - info.width + kPaletteOverhang;
  // In a narrow area the limits cross, and std::clamp needs them in order. At a width of 600 the
  // right limit is 600 - 712 + 16 = -96, so x then ranges from -96 to -16.
  if (lo > hi) std::swap(lo, hi);
  s.x = std::clamp(s.x, lo, hi);
  const float full = info.height + kPaletteHeaderHeight;
  s.y = std::clamp(s.y, bounds.y, std::max(bounds.y, bounds.y + bounds.h - full + kPaletteOverhang));
}

// Runs its course once per palette, at the first draw with a usable working area; after that
// placed keeps the position the user has given it. The stored corner counts only when both numbers
// are there. Otherwise index 1 goes to the top right and the others to the bottom centre.
void Palettes::place(int index) {
  using namespace palettes_detail;
  State& s = states[size_t(index)];
  if (s.placed || bounds.w <= 0 || bounds.h <= 0) return;
  const PaletteInfo& info = kPaletteInfo[index];
  double x = 0, y = 0;
  if (numberPreference(std::string(info.preference) + ".x", x) &&
      numberPreference(std::string(info.preference) + ".y", y)) {
    s.x = float(x);
    s.y = float(y);
  } else if (index == 1) {
    s.x = bounds.x + bounds.w - info.width - kPaletteDefaultMargin;
    s.y = bounds.y + kPaletteDefaultMargin;
  } else {
    s.x = bounds.x + bounds.w / 2 - info.width / 2;
    s.y = bounds.y + bounds.h - (info.height + kPaletteHeaderHeight) - kPaletteDefaultMargin;
  }
  s.placed = true;
  // A stored corner may come from a larger window, so it is clamped as well.
  clampPosition(index);
}

void Palettes::savePosition(int index) {
  const State& s = states[size_t(index)];
  const std::string name = kPaletteInfo[index].preference;
  ns::defaults::setDoubleForKey(double(s.x), name + ".x");
  ns::defaults::setDoubleForKey(double(s.y), name + ".y");
}

void Palettes::drawFrame(pme::EdCtx& ctx, int index) {
  using namespace palettes_detail;
  const State& s = states[size_t(index)];
  const float x = s.x, y = s.y, w = kPaletteInfo[index].width;
  const float h = kPaletteInfo[index].height + kPaletteHeaderHeight;
  ctx.fillRoundedRect({x - 1, y + 3, w + 2, h + 2}, 10, paletteRgba(0, 0, 0, 110));
  ctx.fillRoundedRect({x, y, w, h}, 9, paletteRgba(34, 34, 37, 244));
  ctx.strokeRoundedRect({x, y, w, h}, 9, paletteRgba(255, 255, 255, 30), 1);
  // The same zone as the close control in controls(), so the cross lights up exactly where a press
  // would hit it.
  const bool overClose = nui::Rect{x, y, kCloseWidth, kCloseHeight}.contains(float(mouse.x), float(mouse.y));
  drawPaletteTitleBar(ctx, x, y, w, text(kPaletteInfo[index].title), overClose);
}

// Built from the current position on every call, so the rectangles are valid only until the
// palette moves. The close control comes first, and mouseDown takes the first match.
std::vector<PaletteControl> Palettes::controls(int index) const {
  const State& s = states[size_t(index)];
  std::vector<PaletteControl> list;
  list.push_back({kPaletteInfo[index].closeId,
                  {s.x, s.y, palettes_detail::kCloseWidth, palettes_detail::kCloseHeight},
                  true});
  if (index == 0) gradeNodes(list);
  if (index == 1) hslNodes(list);
  if (index == 2) negativeNodes(list);
  return list;
}

void Palettes::raise(int index) {
  auto it = std::find(order.begin(), order.end(), index);
  if (it == order.end()) return;
  // Moves the palette to the end, the front, and keeps the others in their order: raising 0 in 0,
  // 1, 2 gives 1, 2, 0.
  std::rotate(it, it + 1, order.end());
}

// An open palette is just brought to the front. The position is left to place(), since the working
// area is known only when drawing.
void Palettes::show(int index) {
  if (index < 0 || index > 2) return;
  states[size_t(index)].open = true;
  raise(index);
  if (redraw) redraw();
}

void Palettes::flushGrade() {
  if (!gradePending) return;
  // The flag is cleared before the callback, so a flush reached from within it finds nothing
  // pending and cannot commit twice. The other two flushes work the same way.
  gradePending = false;
  if (setWheels) setWheels(std::vector<double>(grade.begin(), grade.end()), true);
}

void Palettes::flushCurves() {
  if (!curvesPending) return;
  curvesPending = false;
  if (setCurves) setCurves(serializeCurves(hueCurves), true);
}

void Palettes::flushNegative() {
  if (!negativePending) return;
  negativePending = false;
  if (setNegativeBrightness) setNegativeBrightness(negativeBrightness, true);
}

void Palettes::flushBody(int index) {
  if (index == 0) flushGrade();
  if (index == 1) flushCurves();
  if (index == 2) flushNegative();
}

// Commits what is pending and ends the gesture, so a later release does nothing. A header drag
// (mode 1) goes on, as it only moves the window.
void Palettes::flushAll() {
  flushGrade();
  flushCurves();
  flushNegative();
  if (mode != 1) {
    mode = 0;
    activeWheel = -1;
    curveDragging = false;
    pressed = {};
  }
}

void Palettes::closePalette(int index) {
  State& s = states[size_t(index)];
  if (!s.open) return;
  // The edit is committed while the palette still counts as open; closing in the middle of a drag
  // thus keeps the last value.
  flushBody(index);
  // Only a gesture in this palette is dropped; one in another palette carries on.
  if (mode != 0 && active == index) mode = 0;
  s.open = false;
  if (redraw) redraw();
}

void Palettes::closeAll() {
  for (int i = 0; i < 3; ++i) closePalette(i);
}

// Close buttons are matched by their full id before the prefixes are looked at. The rest goes by
// prefix to the palette that owns the control, and only hslFire is also given the control's
// rectangle.
void Palettes::pressControl(const std::string& id, nui::Rect rect) {
  for (int i = 0; i < 3; ++i) {
    if (id == kPaletteInfo[i].closeId) {
      closePalette(i);
      return;
    }
  }
  if (id.rfind("n.", 0) == 0)
    negativeFire(id);
  else if (id.rfind("w.", 0) == 0)
    gradeFire(id);
  else if (id.rfind("h.", 0) == 0)
    hslFire(id, rect);
}

bool Palettes::draw(pme::EdCtx& ctx) {
  bounds = editorContentRect(ctx);
  // The list runs from back to front, so the palette raised last is painted over the others.
  for (int index : order) {
    if (!states[size_t(index)].open) continue;
    place(index);
    // Clamping at every frame brings palettes back after the working area shrinks. During a header
    // drag mouseDragged does it with each move.
    if (mode != 1) clampPosition(index);
    // The bodies follow the develop first, so that the key sees what they will draw.
    if (index == 0) syncGrade();
    if (index == 1) syncCurves();
    pictures[size_t(index)].draw(ctx, pictureKey(index), [&] {
      drawFrame(ctx, index);
      if (index == 0) drawGrade(ctx);
      if (index == 1) drawHsl(ctx);
      if (index == 2) drawNegative(ctx);
    });
  }
  return false;
}

// Gathers the state that the palette's drawing depends on. Anything new that a body draws from has
// to be added here too, or the key stays the same when it changes.
nui::DrawingKey Palettes::pictureKey(int index) const {
  nui::DrawingKey key;
  const State& s = states[size_t(index)];
  // The title goes in translated, so a change of language changes the key.
  key.add(double(index)).add(s.x).add(s.y).add(text(kPaletteInfo[index].title));
  // The pointer only counts over the palette: hover is all it shows.
  const nui::Rect r = paletteRect(index);
  if (r.contains(float(mouse.x), float(mouse.y)))
    key.add(mouse.x).add(mouse.y);
  else
    key.add(-1.0).add(-1.0);
  key.add(double(mode)).add(double(active)).add(std::string_view(pressed.id));
  if (index == 0) {
    for (double v : grade) key.add(v);
    key.add(gradePending ? 1 : 0).add(double(activeWheel));
  } else if (index == 1) {
    for (const auto& curve : hueCurves) {
      // The count separates the curves: without it a point moved from the end of one curve to the
      // start of the next would give the same key.
      key.add(double(curve.size()));
      for (const PalettePoint& p : curve) key.add(p.x).add(p.y);
    }
    key.add(double(selectedCurve)).add(double(selectedPoint)).add(curvesPending ? 1 : 0);
    key.add(curveDragging ? 1 : 0).add(double(curveDrag.index)).add(curveDrag.moved ? 1 : 0);
  } else {
    const NegativeSnapshot snap = negative ? negative() : NegativeSnapshot{};
    key.add(snap.on ? 1 : 0).add(snap.positive ? 1 : 0).add(snap.brightness).add(snap.ready ? 1 : 0);
    key.add(snap.busy ? 1 : 0).add(std::string_view(snap.status));
    key.add(negativePending ? 1 : 0).add(negativeBrightness);
  }
  return key;
}

// Returns false only when no open palette is hit, which leaves the press to the caller. Otherwise
// it sets mode, which steers the moves and the release: 1 header drag, 2 pressed control, 3 to 5
// grading, 6 curve point, 7 brightness.
bool Palettes::mouseDown(float x, float y, int64_t clicks) {
  mouse = {x, y};
  const int i = paletteAt(x, y);
  if (i < 0) return false;
  raise(i);
  active = i;
  mode = 0;
  // Controls go before the header test because the close cross lies inside the header and would
  // otherwise start a drag. A disabled control takes the press too, and mouseUp then fires
  // nothing.
  for (const PaletteControl& c : controls(i)) {
    if (c.rect.contains(x, y)) {
      pressed = c;
      mode = 2;
      return true;
    }
  }
  const State& s = states[size_t(i)];
  if (y < s.y + kPaletteHeaderHeight) {
    mode = 1;
    // Remembers where the header was grabbed, so the palette does not jump to the pointer: a press
    // at (110, 60) on a palette at (100, 50) keeps the offset (10, 10).
    dragOffset = {x - s.x, y - s.y};
    return true;
  }
  // The body may start a drag (it sets the mode); every press inside a palette is taken.
  if (i == 0) gradeDown(x, y, clicks);
  if (i == 1) hslDown(x, y, clicks);
  if (i == 2) negativeDown(x, y, clicks);
  return true;
}

// Mode 2 has no branch here: moving off a pressed control changes nothing until the release.
void Palettes::mouseDragged(float x, float y) {
  mouse = {x, y};
  if (mode == 1) {
    State& s = states[size_t(active)];
    s.x = float(x - dragOffset.x);
    s.y = float(y - dragOffset.y);
    clampPosition(active);
  } else if (mode >= 3 && mode <= 5) {
    gradeDrag(x, y);
  } else if (mode == 6) {
    hslDrag(x, y);
  } else if (mode == 7) {
    negativeDrag(x);
  }
}

// The mode is reset before the work starts, so whatever the handlers call sees no gesture in
// progress. Here a drag makes its single commit, after the live values sent along the way.
void Palettes::mouseUp(float x, float y) {
  mouse = {x, y};
  const int was = mode;
  mode = 0;
  if (was == 1) {
    savePosition(active);
  } else if (was == 2) {
    // A copy is taken because pressed is emptied before pressControl runs and still needs the id
    // and the rectangle.
    const PaletteControl control = pressed;
    pressed = {};
    // The control fires only if the pointer is still inside the rectangle it was pressed in, so
    // sliding off cancels. The enabled state is the one from the time of the press.
    if (control.rect.contains(x, y) && control.enabled) pressControl(control.id, control.rect);
  } else if (was >= 3 && was <= 5) {
    activeWheel = -1;
    flushGrade();
  } else if (was == 6) {
    curveDragging = false;
    flushCurves();
  } else if (was == 7) {
    flushNegative();
  }
}

bool Palettes::mouseMoved(float x, float y) {
  mouse = {x, y};
  return paletteAt(x, y) >= 0;
}

// A right click is taken by whichever palette it hits, though only the HSL palette acts on it.
bool Palettes::rightMouseDown(float x, float y) {
  mouse = {x, y};
  const int i = paletteAt(x, y);
  if (i < 0) return false;
  if (i == 1) hslRightDown(x, y);
  return true;
}

// Returns true once the name has been acted on. With no photo open every name fails, and error may
// be null when the caller needs no reason.
bool openPaletteNamed(Palettes& palettes, const std::string& name, bool photoOpen,
                      const std::string& ofxPlugin, const std::function<void()>& showOpenFX,
                      std::string* error) {
  auto fail = [error](const char* text) {
    if (error) *error = pm::l10n::tr(text);
    return false;
  };
  if (!photoOpen) return fail("The RAW editor is not open.");
  if (name == "wheels" || name == "hsl" || name == "negative") {
    palettes.show(name == "wheels" ? 0 : name == "hsl" ? 1 : 2);
    return true;
  }
  if (name == "openfx") {
    if (ofxPlugin.empty())
      return fail("This photo has no OpenFX plug-in: choose one in BASIC ▸ OpenFX first.");
    if (showOpenFX) showOpenFX();
    return true;
  }
  if (error) *error = "open_palette: openfx | wheels | hsl | negative";
  return false;
}

// Answers for the three palettes kept here; "openfx" and unknown names give false.
bool isPaletteOpenNamed(const Palettes& palettes, const std::string& name, bool photoOpen) {
  if (!photoOpen) return false;
  if (name == "wheels") return palettes.states[0].open;
  if (name == "hsl") return palettes.states[1].open;
  if (name == "negative") return palettes.states[2].open;
  return false;
}

// Live numbers go into host.live for the preview only, while final ones change the develop under
// an undo name. A missing check function counts as permission.
void paletteWrote(PMEditorFileHost& host, std::string_view prefix, const std::string& undoName,
                  const std::vector<double>& numbers, bool final, const std::function<bool()>& canEdit,
                  const std::function<bool()>& canEditQuietly) {
  const std::string key(prefix);
  if (final) {
    if (!canEdit || canEdit()) {
      // The function holds its own copies of the key and the numbers, so it does not depend on the
      // lifetime of the caller's view or list.
      host.writeUndoName_change(undoName, [key, numbers](ns::Dict& develop) {
        pm::editor::writeNumberArray(numbers, develop, key);
      });
    } else {
      // Gone or read-only: the preview goes, the committed develop shows again.
      host.live.reset();
      host.requestRender();
    }
    return;
  }
  if (canEditQuietly && !canEditQuietly()) return;
  // Written in place: this runs at every pointer move of a drag.
  if (!host.live) host.live.emplace();
  pm::editor::writeNumberArray(numbers, *host.live, key);
  host.requestRender();
}

// The functions keep a plain pointer to the host, so the host has to outlive every use of them.
// The stage is looked up at each call and may be null at times.
void installPaletteFunctions(Palettes& palettes, PMEditorFileHost& host, std::function<bool()> canEdit,
                             std::function<bool()> canEditQuietly) {
  PMEditorFileHost* h = &host;
  // The readers use the develop and not the live preview, so in the middle of a drag they still
  // return the old numbers. That is why syncCurves stands back while an edit is pending.
  palettes.wheels = [h] { return pm::editor::readNumberArray(h->develop, "cr.cw."); };
  palettes.curves = [h] { return pm::editor::readNumberArray(h->develop, "cr.hsl."); };
  palettes.setWheels = [h, canEdit, canEditQuietly](const std::vector<double>& numbers, bool final) {
    // Only a commit names its undo step; live writes skip the lookup.
    paletteWrote(*h, "cr.cw.", final ? pm::l10n::tr("Color Wheels") : std::string(), numbers, final, canEdit,
                 canEditQuietly);
  };
  palettes.setCurves = [h, canEdit, canEditQuietly](const std::vector<double>& numbers, bool final) {
    paletteWrote(*h, "cr.hsl.", final ? pm::l10n::tr("HSL Curves") : std::string(), numbers, final, canEdit,
                 canEditQuietly);
  };
  palettes.runMenu = [h](const std::vector<PMMenuItem>& items, NUIPoint point) {
    return h->runMenu_at(items, point);
  };
  palettes.editValue = [h](const std::string& text, nui::Rect rect,
                           std::function<void(const std::string&)> done) {
    NUIStageView* view = h->stage ? h->stage->stageView() : nullptr;
    NUIOverlayHost* overlay = view ? view->overlayHost() : nullptr;
    if (!overlay) return; // no field to show: the edit is dropped
    overlay->beginTextEdit(
        text, "", rect,
        [text, done = std::move(done)](const std::string& entered) {
          // Leaving the field with its text unchanged does not call done, so no edit follows from
          // it.
          if (entered != text && done) done(entered);
        },
        [] {});
  };
  palettes.notice = [h](const std::string& text) {
    if (h->stage) h->stage->showMessage(text);
  };
  palettes.redraw = [h] { redrawEditorStage(h->stage); };
  palettes.translate = [](const std::string& english) { return pm::l10n::tr(english); };
}

} // namespace pm::editor::detail
