// SPDX-License-Identifier: GPL-3.0-or-later
// The OpenFX palette on the editor's stage: its place in the working area (the remembered
// origin when it fits), the title bar (close, grip, label) that moves it, the corner that sizes
// it, the header's Presets and Options buttons, the form's cards and rows with their input, the
// host text fields of its text parameters and the scroll bar.
#include "editor/ofx_palette.h"

#include "editor/editor_window_stage.h"
#include "editor/palette_drawing.h"
#include "foundation/compat/ns_defaults.h"
#include "win/shell/keys.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace pm::editor::ofxpalette {

namespace ofx_palette_overlay_detail {

// Default place: this far inside the working area's right edge and below its top.
constexpr float kDefaultRight = 40, kDefaultTop = 120;
// The close zone covers the palette's top left corner. It lies inside the title bar, so mouseDown
// has to test it before the bar, or a press here would start a move.
constexpr float kCloseWidth = 24, kCloseHeight = 11;
constexpr float kGripSize = 14;
// The stages' key codes.
constexpr uint16_t kKeyW = 13, kKeyReturn = 36, kKeyEscape = 53, kKeyPadEnter = 76;

NVGcolor rgba(int r, int g, int b, int a = 255) {
  return nvgRGBA(uint8_t(r), uint8_t(g), uint8_t(b), uint8_t(a));
}

// Returns a reference to the slot itself, so the constructor and destructor can write through it.
// The static is created at the first call, which avoids depending on the order of global
// initialisers.
PaletteOverlay*& activeOverlay() {
  static PaletteOverlay* overlay = nullptr;
  return overlay;
}

// The slider's track inside its row, the value text's zone above it.
nui::Rect sliderTrack(nui::Rect row) {
  // The track takes 18 to 38 below the row's top and the value zone 0 to 18, so a press can be
  // told apart by height. A row lower than 38 would let the track run into the next one.
  return {row.x, row.y + 18, row.w, 20};
}
nui::Rect valueZone(nui::Rect row) {
  return {row.x + row.w - 80, row.y, 80, 18};
}
// The right 58 percent of the row, rounded to a whole width, with 3 left free above and below. A
// row 300 wide gives a zone 174 wide that starts 126 from the row's left.
nui::Rect controlZone(nui::Rect row) {
  const float w = std::round(row.w * 0.58f);
  return {row.x + row.w - w, row.y + 3, w, row.h - 6};
}
nui::Rect resetButtonZone(nui::Rect row) {
  return {row.x, row.y + 7, 150, 26};
}

// The value under the pointer, at the precision the row shows.
double sliderValueAt(const FormItem& item, nui::Rect track, float x) {
  // Rounding to the shown decimals can step past an end of the range, hence the second clamp: with
  // a maximum of 0.96 and one decimal, 0.96 rounds to 1.0 and is brought back to 0.96. The minimum
  // must not exceed the maximum.
  const double v = double(nui::Ctx::sliderValueAt(track, x, float(item.minimum), float(item.maximum)));
  return std::clamp(pm::editor::detail::quantizeToDecimals(v, item.decimals), item.minimum, item.maximum);
}

// Rectangles that are apart or only touch give an empty result, so callers can test the height
// alone. A row from 90 to 130 in a body that ends at 100 gives a height of 10.
nui::Rect intersect(nui::Rect a, nui::Rect b) {
  const float x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  const float x1 = std::min(a.x + a.w, b.x + b.w), y1 = std::min(a.y + a.h, b.y + b.h);
  if (x1 <= x0 || y1 <= y0) return {};
  return {x0, y0, x1 - x0, y1 - y0};
}

// The same value to the last bit: kinds are not mixed (1, 1.0 and true show differently) and a
// shared payload is the same without a walk.
bool identical(const ns::Any& a, const ns::Any& b);

// Walks both dictionaries in step and compares entries at the same position. The size check comes
// first because the loop only watches the end of a; without it j could run past the end of b.
bool identicalDicts(const ns::Dict& a, const ns::Dict& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !identical(i->second, j->second)) return false;
  return true;
}

bool identicalLists(const std::vector<ns::Any>& a, const std::vector<ns::Any>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!identical(a[i], b[i])) return false;
  return true;
}

// Arrays and dictionaries recurse through the two helpers above, which is why this function is
// declared before them. Because equal payloads end the comparison at once, a payload changed in
// place while both sides share it would still count as identical.
bool identical(const ns::Any& a, const ns::Any& b) {
  if (a.kind != b.kind) return false;
  switch (a.kind) {
  case ns::Any::Kind::Null:
    return true;
  case ns::Any::Kind::Bool:
  case ns::Any::Kind::Int:
    return a.integer == b.integer;
  case ns::Any::Kind::UInt:
    return a.unsignedInteger == b.unsignedInteger;
  case ns::Any::Kind::Double:
    // Compares the bits rather than the numbers: a NaN equals itself, so it does not force a new
    // form at each frame, and 0.0 differs from -0.0, which == would treat as equal.
    return std::memcmp(&a.real, &b.real, sizeof a.real) == 0;
  case ns::Any::Kind::String:
    return a.text == b.text;
  case ns::Any::Kind::Data:
    return a.payload == b.payload || a.dataValue() == b.dataValue();
  case ns::Any::Kind::Array:
    return a.payload == b.payload || identicalLists(a.arrayValue(), b.arrayValue());
  case ns::Any::Kind::Dictionary:
    return a.payload == b.payload || identicalDicts(a.dictionaryValue(), b.dictionaryValue());
  }
  return false;
}

bool identicalMaps(const ValueMap& a, const ValueMap& b) {
  if (a.size() != b.size()) return false;
  for (auto i = a.begin(), j = b.begin(); i != a.end(); ++i, ++j)
    if (i->first != j->first || !identicalLists(i->second, j->second)) return false;
  return true;
}

// Order counts: the same descriptors in another sequence are a difference, since the form is built
// from the list as it stands.
bool identicalDescriptors(const std::vector<ns::Dict>& a, const std::vector<ns::Dict>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (!identicalDicts(a[i], b[i])) return false;
  return true;
}

// Shared edges count as inside, so a palette that exactly fills the area still fits.
bool inside(nui::Rect outer, nui::Rect r) {
  return r.x >= outer.x && r.y >= outer.y && r.x + r.w <= outer.x + outer.w && r.y + r.h <= outer.y + outer.h;
}

} // namespace ofx_palette_overlay_detail

using namespace ofx_palette_overlay_detail;

// The overlay created last becomes the active one, replacing any earlier one in the slot.
PaletteOverlay::PaletteOverlay() {
  activeOverlay() = this;
}

PaletteOverlay::~PaletteOverlay() {
  // Clears the slot only if it still holds this overlay. Destroying an older overlay after a newer
  // one has registered must not take the newer one away.
  if (activeOverlay() == this) activeOverlay() = nullptr;
}

PaletteOverlay* PaletteOverlay::active() {
  return activeOverlay();
}

// ---- Geometry ----------------------------------------------------------------------------

nui::Rect PaletteOverlay::paletteRect() const {
  // Empty while there is no current palette or place() has not yet given it an origin. The body,
  // buttons and grip derive from this rectangle and turn empty with it, so hit tests need no
  // separate check.
  const std::shared_ptr<State> s = current();
  if (!s || !s->placed) return {};
  return {s->x, s->y, s->width, s->height};
}

nui::Rect PaletteOverlay::bodyRect() const {
  const nui::Rect p = paletteRect();
  if (p.w <= 0) return {};
  const float top = kTitleBarHeight + kHeaderHeight;
  // A palette lower than its title bar and header gets a body of height zero rather than a
  // negative one, which would upset the scroll limits computed from it.
  return {p.x, p.y + top, p.w, std::max(0.0f, p.h - top)};
}

nui::Rect PaletteOverlay::closeRect() const {
  const nui::Rect p = paletteRect();
  return p.w > 0 ? nui::Rect{p.x, p.y, kCloseWidth, kCloseHeight} : nui::Rect{};
}

nui::Rect PaletteOverlay::presetsButtonRect() const {
  const nui::Rect p = paletteRect();
  if (p.w <= 0) return {};
  const std::string title = ofxpalette::translate("Presets") + " ▾";
  // The width follows the translated title, plus 13 of padding on either side, the inset
  // drawHeader uses for the text. Before the first draw there is no context to measure with, so 7
  // per byte stands in: "Presets ▾" has 11 bytes, which gives 77 + 26 = 103.
  const float w = (ctx_ ? ctx_->textWidth(title, 12) : 7.0f * float(title.size())) + 26;
  return {p.x + 20, p.y + kTitleBarHeight + (kHeaderHeight - 26) / 2, w, 26};
}

nui::Rect PaletteOverlay::optionsButtonRect() const {
  const nui::Rect p = paletteRect();
  if (p.w <= 0) return {};
  return {p.x + p.w - 44, p.y + kTitleBarHeight + (kHeaderHeight - 24) / 2, 24, 24};
}

nui::Rect PaletteOverlay::sizeGripRect() const {
  const nui::Rect p = paletteRect();
  if (p.w <= 0) return {};
  return {p.x + p.w - kGripSize, p.y + p.h - kGripSize, kGripSize, kGripSize};
}

// Item rectangles are stored relative to the top left of the unscrolled form. With the body at y
// 100 and a scroll of 200, an item at 250 appears at 150.
nui::Rect PaletteOverlay::itemRect(const FormItem& item) const {
  const nui::Rect b = bodyRect();
  const std::shared_ptr<State> s = current();
  const float scroll = s ? s->scroll : 0;
  return {b.x + item.rect.x, b.y + item.rect.y - scroll, item.rect.w, item.rect.h};
}

std::optional<FormItem> PaletteOverlay::itemAt(float x, float y) const {
  // The body is tested first because rows scrolled out of view keep rectangles that can lie under
  // the header. Section cards are skipped below, as they are only the background of rows. The item
  // is returned as a copy, so it stays valid when layout_ is rebuilt.
  if (!bodyRect().contains(x, y)) return std::nullopt;
  for (const FormItem& item : layout_.items)
    if (item.kind != FormItem::Kind::section && itemRect(item).contains(x, y)) return item;
  return std::nullopt;
}

// Fits the size first, because the limits of the position depend on it. In an area from 0 to 1000,
// a palette 300 wide at x 900 moves to 700. If the palette is larger than the area, the inner
// std::max keeps the upper limit from falling below the lower one, which std::clamp requires, and
// the palette stays at the left or top edge.
void PaletteOverlay::clamp(State& s) {
  if (bounds.w <= 0 || bounds.h <= 0) return;
  if (bounds.h >= kMinimumHeight) s.height = std::min(s.height, bounds.h);
  s.width = std::min(s.width, std::max(kMinimumWidth, bounds.w));
  s.x = std::clamp(s.x, bounds.x, std::max(bounds.x, bounds.x + bounds.w - s.width));
  s.y = std::clamp(s.y, bounds.y, std::max(bounds.y, bounds.y + bounds.h - s.height));
}

void PaletteOverlay::place(State& s) {
  // Runs once for each state: placed stays set afterwards, so later frames keep the position the
  // user dragged to. While the area is still unknown it does nothing, and a later draw tries
  // again.
  if (s.placed || bounds.w <= 0 || bounds.h <= 0) return;
  // In an area 1200 wide that starts at 0, a palette 300 wide goes to 1200 - 40 - 300 = 860.
  // Truncation keeps the origin on whole units.
  s.x = std::trunc(bounds.x + bounds.w - kDefaultRight - s.width);
  s.y = std::trunc(bounds.y + kDefaultTop);
  long left = 0, top = 0;
  const std::string origin = ns::defaults::stringForKey("PMOFXPaletteOrigin");
  // The remembered origin replaces the default only when both numbers can be read and the whole
  // palette fits there at its present size. An empty or malformed string yields fewer than two
  // numbers and leaves the default.
  if (std::sscanf(origin.c_str(), "%ld,%ld", &left, &top) == 2 &&
      inside(bounds, {float(left), float(top), s.width, s.height})) {
    s.x = float(left);
    s.y = float(top);
  }
  s.placed = true;
  // The default place can itself stick out of a small area, so it is fitted too.
  clamp(s);
}

// ---- Drawing -----------------------------------------------------------------------------

bool PaletteOverlay::draw(pme::EdCtx& ctx) {
  // The area is read before anything else, since place() and clamp() work from it. The context is
  // kept for the input methods, which use it for the scroll bar between frames. The next overlay
  // is drawn first and so ends up beneath the palette.
  bounds = pm::editor::detail::editorContentRect(ctx);
  ctx_ = &ctx;
  const bool another = next ? next->draw(ctx) : false;
  const std::shared_ptr<State> s = current();
  if (!s) {
    // With no palette, the cached form is dropped and the generation moves on, so the next palette
    // cannot reuse its layout or picture. Passing an empty set withdraws the host fields that were
    // still shown.
    layout_ = {};
    ++formGeneration_;
    formInputs_.reset();
    hideFields({});
    return another;
  }
  place(*s);
  // Fitting at each frame makes the palette follow a working area that shrinks. Moving (mode 1)
  // and sizing (mode 2) are left out, because mouseDragged applies its own limits during them.
  if (mode != 1 && mode != 2) clamp(*s);
  const nui::Rect p = paletteRect();
  // The key has to hold whatever the frame, title bar and header depend on. Something new drawn
  // there without being added here could leave an old picture on screen.
  nui::DrawingKey frameKey;
  frameKey.add(p).add(std::string_view(s->label)).add(ofxpalette::translate("Close"));
  frameKey.add(ofxpalette::translate("Presets")).add(ofxpalette::translate("Options"));
  // The pointer only counts over the palette: hover is all it shows.
  if (p.contains(mouseX, mouseY))
    frameKey.add(mouseX).add(mouseY);
  else
    frameKey.add(-1.0).add(-1.0);
  framePicture.draw(ctx, frameKey, [&] {
    ctx.fillRoundedRect({p.x - 1, p.y + 3, p.w + 2, p.h + 2}, 10, rgba(0, 0, 0, 110));
    ctx.fillRoundedRect(p, 9, rgba(30, 32, 37, 246));
    ctx.strokeRoundedRect(p, 9, rgba(255, 255, 255, 30), 1);
    drawTitleBar(ctx, *s);
    drawHeader(ctx, *s);
  });
  drawForm(ctx, *s);
  // Drawn after the form so that the two diagonal strokes stay visible over the body's corner.
  const nui::Rect g = sizeGripRect();
  for (float d : {4.0f, 8.0f})
    if (NVGcontext* vg = ctx.vg) {
      nvgBeginPath(vg);
      nvgMoveTo(vg, g.x + g.w - 3, g.y + g.h - 3 - d);
      nvgLineTo(vg, g.x + g.w - 3 - d, g.y + g.h - 3);
      nvgStrokeWidth(vg, 1);
      nvgStrokeColor(vg, rgba(255, 255, 255, 60));
      nvgStroke(vg);
    }
  return another;
}

void PaletteOverlay::drawTitleBar(pme::EdCtx& ctx, const State& s) {
  const nui::Rect p = paletteRect();
  const float x = p.x, y = p.y, w = p.w;
  detail::drawPaletteTitleBar(ctx, x, y, w, s.label, closeRect().contains(mouseX, mouseY));
  ctx.addControlNode("ofx.close", ofxpalette::translate("Close"), closeRect(), nui::RoleButton, false, true);
}

void PaletteOverlay::drawHeader(pme::EdCtx& ctx, const State&) {
  const nui::Rect p = paletteRect();
  const nui::Rect presets = presetsButtonRect();
  const bool overPresets = presets.contains(mouseX, mouseY);
  ctx.fillRoundedRect(presets, 6, overPresets ? rgba(255, 255, 255, 34) : rgba(255, 255, 255, 16));
  ctx.text(presets.x + 13, presets.y + presets.h / 2 + 0.5f, ofxpalette::translate("Presets") + " ▾",
           rgba(218, 221, 226), 12, NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
  ctx.addControlNode("ofx.presets", ofxpalette::translate("Presets"), presets, nui::RoleButton, false, true);
  const nui::Rect options = optionsButtonRect();
  const NVGcolor tint = options.contains(mouseX, mouseY) ? rgba(218, 221, 226) : rgba(146, 151, 160);
  // The symbol is requested at 20 units times the scale, to match the pixels it covers. Without an
  // image, three dots are drawn with their centres 7, 12 and 17 from the button's left edge.
  if (const nui::ImageStore::Entry* icon =
          ctx.symbolImage("ellipsis.circle", tint, int(std::lround(20 * ctx.scale))))
    ctx.drawImage(icon, {options.x + 2, options.y + 2, 20, 20}, 1);
  else
    for (int i = -1; i <= 1; ++i)
      ctx.fillRoundedRect({options.x + 12 + 5.0f * float(i) - 1.5f, options.y + 10.5f, 3, 3}, 1.5f, tint);
  ctx.addControlNode("ofx.options", ofxpalette::translate("Options"), options, nui::RoleButton, false, true);
  ctx.hline(p.x, p.x + p.w, p.y + kTitleBarHeight + kHeaderHeight - 1, rgba(255, 255, 255, 26));
}

void PaletteOverlay::updateForm(const State& s, float width) {
  const std::string resetLabel = ofxpalette::translate("Reset to defaults");
  // Compares what the last form was built from with the present inputs, the cheap fields first and
  // the nested values last. Any new input that buildForm reads must also join FormInputs and this
  // test, or its changes would not show.
  if (const std::optional<FormInputs>& k = formInputs_;
      k && k->width == width && k->status == s.status && k->resetLabel == resetLabel &&
      k->collapsed == s.collapsed && identicalMaps(k->values, s.values) &&
      identicalMaps(k->defaults, s.defaults) && identicalDescriptors(k->descriptors, s.descriptors))
    return;
  layout_ = buildForm(s, width);
  // The generation is part of the picture key in drawForm, so raising it is what gets the rows
  // drawn again after a new layout.
  ++formGeneration_;
  formInputs_ = FormInputs{width, s.descriptors, s.values, s.defaults, s.collapsed, s.status, resetLabel};
}

void PaletteOverlay::drawForm(pme::EdCtx& ctx, State& s) {
  const nui::Rect body = bodyRect();
  updateForm(s, body.w);
  s.contentHeight = layout_.contentHeight;
  // The content can shrink under a fixed scroll, as when a group is collapsed: with a content
  // height of 500, a body of 400 and a scroll of 180, the scroll drops to 100. This comes before
  // the key and the rows, which both use the result.
  s.scroll = std::clamp(s.scroll, 0.0f, std::max(0.0f, layout_.contentHeight - body.h));
  // The generation stands for the items and their values. The mode and the pressed ids are added
  // because buttons and sliders look different while held.
  nui::DrawingKey key;
  key.add(body).add(s.scroll).add(double(formGeneration_)).add(double(mode));
  key.add(std::string_view(pressed.id)).add(std::string_view(pressedControl));
  // Rows are hovered only with the pointer inside the body.
  if (body.contains(mouseX, mouseY))
    key.add(mouseX).add(mouseY);
  else
    key.add(-1.0).add(-1.0);
  formPicture.draw(ctx, key, [&] { drawRows(ctx, s, body); });
  // The host's text fields are declared at every frame, whether the rows were drawn again or not.
  std::set<std::string> declared;
  if (NUIOverlayHost* fields = overlayHost ? overlayHost() : nullptr) {
    for (const FormItem& item : layout_.items) {
      if (item.kind != FormItem::Kind::text) continue;
      const nui::Rect r{body.x + item.rect.x, body.y + item.rect.y - s.scroll, item.rect.w, item.rect.h};
      const nui::Rect z = controlZone(r);
      // A field counts as whole when no more than half a unit of its height is cut off, which
      // absorbs rounding. Otherwise it gets an empty rectangle and is left out of declared, so a
      // partly scrolled field does not stick out over the header.
      const bool whole = intersect(z, body).h >= z.h - 0.5f;
      // The callbacks can outlive the palette, so they hold a weak reference and check that it is
      // still shown. The name is copied because the item belongs to layout_, which may be rebuilt
      // in the meantime.
      std::weak_ptr<State> weak = current();
      const std::string name = item.name;
      // The first callback stores the text as the parameter's value; the second commits, and only
      // when an edit is pending, so leaving an untouched field records nothing.
      fields->textField(
          item.id, whole ? z : nui::Rect{}, item.text, "",
          [weak, name](const std::string& text) {
            if (const auto st = weak.lock(); st && st->shown) setTextValue(*st, name, text);
          },
          [weak](const std::string&) {
            if (const auto st = weak.lock(); st && st->shown && st->pendingCommit) commitEdit(*st);
          },
          {});
      if (whole) declared.insert(item.id);
    }
  }
  ctx.scrollbar(body, layout_.contentHeight, body.h, &s.scroll, &s.scrollTouch);
  hideFields(declared);
}

void PaletteOverlay::drawRows(pme::EdCtx& ctx, const State& s, nui::Rect body) {
  NVGcontext* vg = ctx.vg;
  if (vg) {
    nvgSave(vg);
    // Clips rows that are partly scrolled out to the body, within any clip already set. The
    // nvgSave above pairs with the nvgRestore at the end of the function.
    nvgIntersectScissor(vg, body.x, body.y, body.w, body.h);
  }
  const NVGcolor labelColour = rgba(146, 151, 160), bright = rgba(218, 221, 226);
  for (const FormItem& item : layout_.items) {
    // As itemRect places it, without looking the palette up again for every row.
    const nui::Rect r{body.x + item.rect.x, body.y + item.rect.y - s.scroll, item.rect.w, item.rect.h};
    if (item.kind != FormItem::Kind::section && item.kind != FormItem::Kind::text &&
        intersect(r, body).h <= 0)
      continue;
    // The body is tested as well as the row, since the hidden part of a half-scrolled row may lie
    // under the header.
    const bool hovered = r.contains(mouseX, mouseY) && body.contains(mouseX, mouseY);
    if (vg && !item.enabled) {
      // The matching restore follows the switch, so each case must leave with break. A continue or
      // return inside the switch would skip it and let the dimming spread to later rows.
      nvgSave(vg);
      nvgGlobalAlpha(vg, 0.4f);
    }
    const std::string nodeId = "ofx." + item.id;
    switch (item.kind) {
    case FormItem::Kind::section:
      if (intersect(r, body).h > 0) ctx.fillRoundedRect(r, 8, rgba(255, 255, 255, 10));
      break;
    case FormItem::Kind::disclosure:
      ctx.disclosureHeader(r, item.label, item.expanded, hovered, 12.0f * float(item.depth));
      ctx.addControlNode(nodeId, item.label, r, nui::RoleButton, item.expanded, true);
      break;
    case FormItem::Kind::toggle: {
      const nui::Rect box{r.x, r.y + (r.h - 14) / 2, 14, 14};
      ctx.checkbox(box, item.on, hovered);
      ctx.text(r.x + 22, r.y + r.h / 2, ctx.fitText(item.label, r.w - 22, 11), bright, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      ctx.addControlNode(nodeId, item.label, r, nui::RoleCheckbox, item.on, item.enabled);
      break;
    }
    case FormItem::Kind::choice: {
      const nui::Rect z = controlZone(r);
      ctx.text(r.x, r.y + r.h / 2, ctx.fitText(item.label, r.w - z.w - 8, 11), labelColour, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      ctx.popupButton(z, item.text, hovered && z.contains(mouseX, mouseY));
      nui::Node n;
      n.role = nui::RolePopup;
      n.id = nodeId;
      n.name = item.label;
      n.valueText = item.text;
      n.rect = z;
      n.enabled = item.enabled;
      ctx.addNode(std::move(n));
      break;
    }
    case FormItem::Kind::button: {
      const nui::Rect b{r.x, r.y + 3, r.w, r.h - 6};
      ctx.button(b, item.label, hovered, pressedControl == item.id && mode == 4);
      ctx.addControlNode(nodeId, item.label, b, nui::RoleButton, false, item.enabled);
      break;
    }
    case FormItem::Kind::text: {
      // Its value is the host's text field, declared by drawForm.
      const nui::Rect z = controlZone(r);
      if (intersect(r, body).h > 0)
        ctx.text(r.x, r.y + r.h / 2, ctx.fitText(item.label, r.w - z.w - 8, 11), labelColour, 11,
                 NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      break;
    }
    case FormItem::Kind::slider: {
      ctx.text(r.x + 2, r.y + 9, ctx.fitText(item.label, r.w - 90, 11), labelColour, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      ctx.monoText(r.x + r.w - 2, r.y + 9, formatSliderValue(item.value, item.decimals), bright, 11,
                   NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE);
      const bool active = mode == 3 && pressed.id == item.id;
      ctx.slider(sliderTrack(r), float(item.value), float(item.minimum), float(item.maximum), active,
                 hovered && sliderTrack(r).contains(mouseX, mouseY));
      nui::Node n;
      n.role = nui::RoleSlider;
      n.id = nodeId;
      n.name = item.label;
      n.valueText = formatSliderValue(item.value, item.decimals);
      n.rect = sliderTrack(r);
      n.enabled = item.enabled;
      n.value = float(item.value);
      n.minimum = float(item.minimum);
      n.maximum = float(item.maximum);
      // The step matches the last decimal shown: two decimals give 0.01, while integer parameters
      // move by 1.
      n.step = item.integer ? 1.0f : float(std::pow(10.0, -item.decimals));
      ctx.addNode(std::move(n));
      break;
    }
    case FormItem::Kind::reset: {
      const nui::Rect b = resetButtonZone(r);
      ctx.button(b, item.label, hovered && b.contains(mouseX, mouseY),
                 pressedControl == item.id && mode == 4);
      ctx.addControlNode(nodeId, item.label, b, nui::RoleButton, false, true);
      // For this kind the item's text is a message shown to the right of the button, cut to the
      // width that remains.
      if (!item.text.empty())
        ctx.text(b.x + b.w + 10, b.y + b.h / 2, ctx.fitText(item.text, r.w - b.w - 10, 11), labelColour, 11,
                 NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
      break;
    }
    }
    if (vg && !item.enabled) nvgRestore(vg);
  }
  if (vg) nvgRestore(vg);
}

// Withdraws the fields shown last time that are not in keep, by declaring them again with an empty
// rectangle and no callbacks. Then keep becomes the list for the next comparison.
void PaletteOverlay::hideFields(const std::set<std::string>& keep) {
  NUIOverlayHost* fields = overlayHost ? overlayHost() : nullptr;
  if (fields)
    for (const std::string& id : fieldsShown)
      if (!keep.count(id)) fields->textField(id, {}, "", "", {}, {}, {});
  fieldsShown = keep;
}

// ---- Input -------------------------------------------------------------------------------

bool PaletteOverlay::mouseDown(float x, float y, int64_t clicks) {
  mouseX = x;
  mouseY = y;
  const std::shared_ptr<State> s = current();
  // A press outside the palette takes keyboard input away from it, because keyDown checks
  // lastPressed. If the next overlay accepts the press, nextCaptured sends the following drags and
  // the release there, even when the pointer crosses the palette.
  if (!s || !paletteRect().contains(x, y)) {
    lastPressed = false;
    if (next && next->mouseDown(x, y, clicks)) {
      nextCaptured = true;
      return true;
    }
    return false;
  }
  lastPressed = true;
  mode = 0;
  pressedControl.clear();
  dragX = x;
  dragY = y;
  dragMoved = false;
  // The order matters where zones overlap: close and the header buttons come first, the grip
  // precedes the scroll bar and the rows it covers, and the scroll bar precedes the rows beneath
  // it. What is left of the title bar starts a move.
  if (closeRect().contains(x, y)) {
    mode = 4;
    pressedControl = "close";
  } else if (presetsButtonRect().contains(x, y)) {
    showPresetsMenu();
  } else if (optionsButtonRect().contains(x, y)) {
    showOptionsMenu();
  } else if (sizeGripRect().contains(x, y)) {
    mode = 2;
    // For sizing, the drag origin is the pointer minus the size. A palette 300 wide pressed at x
    // 790 stores 490, and dragging to 820 makes it 330 wide, without a jump at the start.
    dragX = x - s->width;
    dragY = y - s->height;
  } else if (y < s->y + kTitleBarHeight) {
    mode = 1;
    // For moving, the offset of the pointer inside the palette is stored, so the same point of the
    // bar stays under it.
    dragX = x - s->x;
    dragY = y - s->y;
  } else if (ctx_ && bodyRect().contains(x, y) && ctx_->scrollbarMouseDown(x, y)) {
    mode = 5;
  } else if (const std::optional<FormItem> item = itemAt(x, y)) {
    const bool alt = (pm::keys::currentModifierFlags() & pm::keys::kAltFlag) != 0;
    pressItem(s, *item, clicks, alt, x);
  }
  if (redraw) redraw();
  return true;
}

void PaletteOverlay::pressItem(const std::shared_ptr<State>& state, const FormItem& item, int64_t clicks,
                               bool alt, float x) {
  State& s = *state;
  if (!item.enabled) return;
  const nui::Rect r = itemRect(item);
  switch (item.kind) {
  case FormItem::Kind::slider:
    // Tested before the value zone, so a double click or Alt press on the number resets the slider
    // instead of opening the editor.
    if (clicks >= 2 || alt) {
      resetSlider(s, item);
    } else if (valueZone(r).contains(x, mouseY)) {
      editSliderValue(item);
    } else {
      // The value jumps to the pointer at once. The copy in pressed supplies the range and track
      // for the rest of the drag, and mouseUp commits the result.
      mode = 3;
      pressed = item;
      setSliderValue(s, item, sliderValueAt(item, sliderTrack(r), x));
    }
    break;
  case FormItem::Kind::choice: {
    if (!controlZone(r).contains(x, mouseY) || !runMenu) break;
    std::vector<PMMenuItem> items;
    for (size_t i = 0; i < item.options.size(); ++i) {
      PMMenuItem m;
      m.title = item.options[i];
      m.id = "option:" + std::to_string(i);
      m.checked = int(i) == item.selected;
      items.push_back(std::move(m));
    }
    const nui::Rect z = controlZone(r);
    const std::string chosen = runMenu(items, NUIPoint{z.x, z.y + z.h + 2});
    const std::shared_ptr<State> still = current();
    // The palette may have changed while the menu was open, so the choice counts only if the same
    // state is still current. Ids without the "option:" prefix are ignored; for "option:2" the
    // text after the 7 characters gives index 2.
    if (still != state || chosen.compare(0, 7, "option:") != 0) break;
    // The descriptor is looked up only now, after the menu, and handed over as a copy, so the
    // argument does not point into the state's own list while chooseOption works on that state.
    if (const ns::Dict* d = descriptorNamed(s, item.name))
      chooseOption(s, item.name, ns::Dict(*d), std::atoi(chosen.c_str() + 7));
    break;
  }
  case FormItem::Kind::toggle:
  case FormItem::Kind::button:
  case FormItem::Kind::disclosure:
  case FormItem::Kind::reset:
    // These kinds act on release: the press only remembers the id, and mouseUp compares it with
    // the item then under the pointer.
    mode = 4;
    pressedControl = item.id;
    pressed = item;
    break;
  case FormItem::Kind::text:
  case FormItem::Kind::section:
    break;
  }
}

void PaletteOverlay::editSliderValue(const FormItem& item) {
  NUIOverlayHost* fields = overlayHost ? overlayHost() : nullptr;
  if (!fields) return;
  std::weak_ptr<State> weak = current();
  const std::string shown = formatSliderValue(item.value, item.decimals);
  fields->beginTextEdit(
      shown, "", valueZone(itemRect(item)),
      [weak, item, shown](const std::string& typed) {
        const auto s = weak.lock();
        // Text left as it was shown changes nothing. Otherwise, confirming a value of 0.12345
        // displayed as 0.12 would cut it down to 0.12.
        if (!s || !s->shown || typed == shown) return;
        const std::optional<double> value = parseTypedValue(typed);
        if (!value) return;
        // A typed number outside the range goes to the nearest end: 5 in a range of 0 to 1 becomes
        // 1. The commit follows directly, as no mouse release will come to do it.
        setSliderValue(*s, item, std::clamp(*value, item.minimum, item.maximum));
        commitEdit(*s);
      },
      [] {});
}

void PaletteOverlay::mouseDragged(float x, float y) {
  mouseX = x;
  mouseY = y;
  if (nextCaptured) {
    if (next) next->mouseDragged(x, y);
    return;
  }
  const std::shared_ptr<State> s = current();
  if (!s) return;
  if (mode == 1) {
    s->x = x - dragX;
    s->y = y - dragY;
    clamp(*s);
  } else if (mode == 2) {
    // The room from the palette's fixed origin to the area's far edge; with the area unknown, a
    // huge number means no limit. The inner std::max below keeps the minimum size valid when the
    // room is smaller than that.
    const float maxW = bounds.w > 0 ? bounds.x + bounds.w - s->x : 1e9f;
    const float maxH = bounds.h > 0 ? bounds.y + bounds.h - s->y : 1e9f;
    s->width = std::clamp(x - dragX, kMinimumWidth, std::max(kMinimumWidth, maxW));
    s->height = std::clamp(y - dragY, kMinimumHeight, std::max(kMinimumHeight, maxH));
  } else if (mode == 3) {
    setSliderValue(*s, pressed, sliderValueAt(pressed, sliderTrack(itemRect(pressed)), x));
  } else if (mode == 5 && ctx_) {
    ctx_->scrollbarMouseDragged(x, y);
  }
  if (redraw) redraw();
}

void PaletteOverlay::mouseUp(float x, float y) {
  mouseX = x;
  mouseY = y;
  if (nextCaptured) {
    nextCaptured = false;
    if (next) next->mouseUp(x, y);
    return;
  }
  // The mode and the pressed control are cleared before anything acts, so a handler that closes
  // the palette or opens something else does not find a press still in progress.
  const int was = mode;
  mode = 0;
  const std::string control = std::exchange(pressedControl, std::string());
  const std::shared_ptr<State> s = current();
  // The scroll bar is released before the check for a palette, so its drag ends even if the
  // palette vanished meanwhile.
  if (was == 5 && ctx_) ctx_->scrollbarMouseUp();
  if (!s) return;
  if (was == 3) {
    // A drag sets the value many times but commits once, here, and only if something is pending.
    if (s->pendingCommit) commitEdit(*s);
  } else if (was == 4) {
    // The release must fall on the control that was pressed, so sliding off it cancels. The item
    // is looked up afresh, which means a toggle flips the state it has now, not the one at the
    // press.
    if (control == "close") {
      if (closeRect().contains(x, y)) closeNow(s);
    } else if (std::optional<FormItem> item = itemAt(x, y); item && item->id == control) {
      releaseItem(s, *item, x, y);
    }
  }
  if (redraw) redraw();
}

void PaletteOverlay::releaseItem(const std::shared_ptr<State>& state, const FormItem& item, float x,
                                 float y) {
  State& s = *state;
  switch (item.kind) {
  case FormItem::Kind::toggle:
    setToggle(s, item.name, !item.on);
    break;
  case FormItem::Kind::button:
    pressPushButton(s, item.name);
    break;
  case FormItem::Kind::disclosure:
    toggleGroup(s, item.groupKey);
    break;
  case FormItem::Kind::reset:
    // The press was accepted anywhere in the row, but the button is narrower, so the release has
    // to be inside the button itself.
    if (resetButtonZone(itemRect(item)).contains(x, y)) resetToDefaults(s);
    break;
  default:
    break;
  }
}

bool PaletteOverlay::mouseMoved(float x, float y) {
  // The position is stored even when the pointer is elsewhere, so that the next draw can drop a
  // hover that no longer applies.
  mouseX = x;
  mouseY = y;
  if (current() && paletteRect().contains(x, y)) {
    if (ctx_) ctx_->scrollbarMouseMoved(x, y);
    return true;
  }
  return next && next->mouseMoved(x, y);
}

bool PaletteOverlay::rightMouseDown(float x, float y) {
  // Right clicks on the palette are swallowed, so they do not reach what lies beneath it.
  if (current() && paletteRect().contains(x, y)) return true;
  return next && next->rightMouseDown(x, y);
}

bool PaletteOverlay::keyDown(const NUIKeyEvent& event) {
  const std::shared_ptr<State> s = current();
  // Keys reach the palette only if the last press was on it. Keys that onKey does not take, and
  // ones not mapped here, go on to the next overlay.
  if (s && lastPressed) {
    Key key = Key::other;
    if (event.keyCode == kKeyEscape) key = Key::escape;
    if (event.keyCode == kKeyW) key = Key::w;
    if (event.keyCode == kKeyReturn || event.keyCode == kKeyPadEnter) key = Key::enter;
    if (key != Key::other && onKey(s, key, (event.modifierFlags & pm::keys::kCtrlFlag) != 0)) return true;
  }
  return next && next->keyDown(event);
}

bool PaletteOverlay::scrollWheel(float x, float y, float dy) {
  const std::shared_ptr<State> s = current();
  if (!s || !paletteRect().contains(x, y)) return next && next->scrollWheel(x, y, dy);
  const nui::Rect body = bodyRect();
  // A positive dy moves back towards the top: a scroll of 100 with dy 30 becomes 70. The content
  // height is the one drawForm stored last, and a form shorter than the body stays at 0.
  s->scroll = std::clamp(s->scroll - dy, 0.0f, std::max(0.0f, s->contentHeight - body.h));
  if (redraw) redraw();
  return true;
}

// ---- Menus -------------------------------------------------------------------------------

void PaletteOverlay::showPresetsMenu() {
  const std::shared_ptr<State> s = current();
  if (!s || !runMenu) return;
  // The same list builds the menu and interprets the choice, so an entry still means the same
  // preset even if the stored presets change while the menu is open. The local pointer keeps the
  // state alive meanwhile.
  const std::vector<PresetEntry> presets = listPresets(s->pluginId);
  const nui::Rect b = presetsButtonRect();
  const std::string chosen = runMenu(presetsMenuItems(*s, presets), NUIPoint{b.x, b.y + b.h + 2});
  applyPresetsChoice(s, presets, chosen);
}

void PaletteOverlay::showOptionsMenu() {
  const std::shared_ptr<State> s = current();
  if (!s || !runMenu) return;
  const nui::Rect b = optionsButtonRect();
  const std::string chosen = runMenu(optionsMenuItems(), NUIPoint{b.x, b.y + b.h + 2});
  applyOptionsChoice(s, chosen);
}

} // namespace pm::editor::ofxpalette
