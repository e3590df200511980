// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD's panels: the empty message, the information and hints cards, the Edit and Mask
// buttons, the camera line and the fading notice, with their zones and accessibility nodes.
#include "nui/viewer_hud.h"

#include <algorithm>
#include <cmath>

namespace pmv {
namespace hud_panels_detail {

// Lays out the panels by hand from measured text widths and fixed offsets, so each card's size
// formula and the positions of its rows must change together. drawHUD runs the panels in order and
// needs a non-null snapshot, which drawFrame checks. The action buttons come before the camera
// line because their leftmost edge limits its width. Shortened text is only drawn; the
// accessibility nodes carry the full strings. The notice comes from the context instead of the
// snapshot, so it can outlast the snapshot that brought it.
NVGcolor primary() { return nvgRGB(218, 221, 226); }
NVGcolor secondary() { return nvgRGB(146, 151, 160); }
// Replaces the alpha instead of multiplying it, so whatever alpha c had is lost.
NVGcolor withAlpha(NVGcolor c, float a) {
  c.a = a;
  return c;
}

constexpr int kLeftMiddle = NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE;
constexpr int kCenterMiddle = NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE;
constexpr int kRightMiddle = NVG_ALIGN_RIGHT | NVG_ALIGN_MIDDLE;
constexpr double kNoticeFadeIn = 0.15;
constexpr double kNoticeFadeOut = 0.3;
// Clock readings are sums of inexact steps: a fade that has run its full length within this much
// counts as over.
constexpr double kFadeSlack = 1e-9;

// The folder emoji a notice may begin with (U+1F4C1).
const char kFolderEmoji[] = "\xF0\x9F\x93\x81";

} // namespace hud_panels_detail

NVGcolor cacheLineColour(int64_t cacheKind) {
  switch (cacheKind) {
  case 1: return nvgRGBA(52, 199, 89, 230);  // from memory
  case 2: return nvgRGBA(255, 149, 0, 230);  // from the disk cache
  case 3: return nvgRGBA(255, 69, 58, 230);  // unreadable
  default: return hud_panels_detail::secondary();
  }
}

void Ctx::drawPanel(nui::Rect r, bool highlighted) {
  namespace d = hud_panels_detail;
  // The half-point inset keeps the fill within the border, and the clamps keep tiny rectangles
  // from getting negative sizes.
  const nui::Rect inner{r.x + 0.5f, r.y + 0.5f, std::max(0.0f, r.w - 1), std::max(0.0f, r.h - 1)};
  fillRoundedRect(inner, 4, d::withAlpha(nvgRGB(22, 24, 28), highlighted ? 0.88f : 0.72f));
  if (highlighted) fillRoundedRect(inner, 4, d::withAlpha(nvgRGB(52, 57, 65), 0.35f));
  strokeRoundedRect(r, 4, d::withAlpha(nvgRGB(58, 63, 72), 0.8f), 1);
}

void Ctx::addTextNode(const std::string& id, const std::string& label, nui::Rect r) {
  nui::Node n;
  n.role = nui::RoleText;
  n.id = id;
  n.name = label;
  n.rect = r;
  addNode(std::move(n));
}

void Ctx::drawHUD() {
  namespace d = hud_panels_detail;
  const PMViewerHUDSnapshot& s = *snapshot;
  const float W = viewWidth, H = viewHeight;
  if (!s.emptyText.empty()) {
    text(W / 2, H / 2, s.emptyText, d::primary(), 13, d::kCenterMiddle);
    addTextNode("hud.empty", s.emptyText, {W / 2 - 100, H / 2 - 10, 200, 20});
  }
  drawInfoCard();
  drawHints();
  const nui::Rect leftmost = drawActionButtons();
  drawCameraLine(leftmost.x);
  drawNotice();
}

nui::Rect Ctx::drawInfoCard() {
  namespace d = hud_panels_detail;
  const PMViewerHUDSnapshot& s = *snapshot;
  const std::string &T = s.title, &C = s.counter, &P = s.pages, &D = s.dimensions, &K = s.cacheLine;
  // The page label is not tested, so pages alone do not bring up the card.
  if (T.empty() && C.empty() && D.empty() && K.empty()) return {};
  const float W = viewWidth;
  // The title may take 45% of the view but at least 120 points: 450 in a view 1000 wide, 120 in
  // one 200 wide.
  const std::string Tf = T.empty() ? std::string() : fitText(T, std::max(W * 0.45f, 120.0f), 13, true);
  const float tw = Tf.empty() ? 0 : textWidth(Tf, 13, true);
  const float cw = C.empty() ? 0 : textWidth(C, 11);
  // The 14 is the pill's padding, 7 on each side of the text.
  const float pw = P.empty() ? 0 : textWidth(P, 11) + 14;
  const float dw = D.empty() ? 0 : textWidth(D, 11);
  const float kw = K.empty() ? 0 : textWidth(K, 11);
  // r is the width of the first row, with 8 between the parts present. Title 100, counter 30 and
  // pill 34 give 138, then 180, and a card 200 wide if no lower line is longer.
  float r = tw;
  if (cw > 0) r = (tw > 0 ? 8 : 0) + cw + tw;
  if (pw > 0) r += (r > 0 ? 8 : 0) + pw;
  float h0 = D.empty() ? 18 : 37;
  if (!K.empty()) h0 += 19;
  const nui::Rect card{16, 16, std::max({r, dw, kw}) + 20, h0 + 14};
  drawPanel(card, false);

  float x = 26;
  if (tw > 0) {
    text(x, 32.5f, Tf, d::primary(), 13, d::kLeftMiddle, true);
    addTextNode("hud.title", T, {26, 23, tw, 18});
    x = 26 + tw + 8;
  }
  if (cw > 0) {
    text(x, 32.5f, C, d::secondary(), 11, d::kLeftMiddle);
    addTextNode("hud.counter", C, {x, 23, cw, 18});
    x += cw + 8;
  }
  if (pw > 0) {
    fillRoundedRect({x, 24, pw, 16}, 4, d::withAlpha(nvgRGB(64, 70, 80), 0.85f));
    text(x + pw / 2, 32.5f, P, d::primary(), 11, d::kCenterMiddle);
    addTextNode("hud.pages", P, {x, 24, pw, 16});
  }
  // 41 is the bottom of the first row (23 + 18). The cache line starts 4 below whatever precedes
  // it, so it moves up to 45 when there are no dimensions.
  float y0 = 41;
  if (!D.empty()) {
    text(26, 53, D, d::withAlpha(d::primary(), 0.9f), 11, d::kLeftMiddle);
    addTextNode("hud.dimensions", D, {26, 45, dw, 15});
    y0 = 60;
  }
  if (!K.empty()) {
    y0 += 4;
    text(26, y0 + 8, K, cacheLineColour(s.cacheKind), 11, d::kLeftMiddle);
    addTextNode("hud.cache", K, {26, y0, kw, 15});
  }
  return card;
}

nui::Rect Ctx::drawHints() {
  namespace d = hud_panels_detail;
  const std::vector<std::string>& hints = snapshot->hints;
  const size_t n = hints.size();
  // Besides skipping an empty card, this keeps the unsigned n - 1 below from wrapping.
  if (n == 0) return {};
  float a = 0;
  for (const std::string& h : hints) a = std::max(a, textWidth(h, 11));
  // Rows are 15 high with gaps of 4 and a padding of 7 above and below: three hints give 8 + 45 +
  // 14 = 67.
  const nui::Rect card{viewWidth - 16 - a - 20, 16, a + 20, float(n - 1) * 4 + float(n) * 15 + 14};
  drawPanel(card, false);
  const float X = card.x;
  for (size_t i = 0; i < n; i++) {
    const float yi = 23 + 19 * float(i);
    text(X + a + 20 - 10, yi + 8, hints[i], d::secondary(), 11, d::kRightMiddle);
    addTextNode("hud.hint." + std::to_string(i), hints[i], {X + 10, yi, a, 15});
  }
  return card;
}

nui::Rect Ctx::drawActionButtons() {
  namespace d = hud_panels_detail;
  const PMViewerHUDSnapshot& s = *snapshot;
  // A 72-point square, 18 from the right and bottom edges. The buttons are placed leftwards from
  // it, level with its middle: in a 1000 by 800 view it starts at 910, 710, and Edit ends at x =
  // 898.
  buttonsAnchor = {viewWidth - 18 - 72, viewHeight - 18 - 72, 72, 72};
  const float cy = buttonsAnchor.y + 36;
  const int px = int(std::lround(scale * 14));
  const nui::ImageStore::Entry* editIcon =
      s.editIcon ? picture(*this, "icon|" + s.editIconName, s.editIcon.get(), px)
                 : symbolImage("slider.horizontal.3", d::primary(), px);
  const nui::Rect edit = drawActionButton(buttonsAnchor.x - 12, cy, "hud.edit", s.editTitle, s.editShortcut,
                                          s.editToolTip, editIcon, nullptr);
  if (!s.maskAvailable) return edit;
  NVGcolor tint = d::withAlpha(s.maskTint, 1);
  const bool tinted = s.maskShown && s.maskTintSet;
  const nui::ImageStore::Entry* maskIcon = symbolImage("person.and.background.dotted", d::primary(), px);
  // Mask sits 12 left of Edit. The leftmost button's rectangle is returned, since the camera line
  // must end before it.
  return drawActionButton(edit.x - 12, cy, "hud.mask", s.maskTitle, s.maskShortcut, s.maskToolTip, maskIcon,
                          tinted ? &tint : nullptr);
}

nui::Rect Ctx::drawActionButton(float right, float cy, const std::string& id, const std::string& title,
                                const std::string& shortcut, const std::string& toolTip,
                                const nui::ImageStore::Entry* icon, const NVGcolor* tint) {
  namespace d = hud_panels_detail;
  const float lw = textWidth(title, 12, true);
  const float sw = shortcut.empty() ? 0 : textWidth(shortcut, 11, true);
  const float extra = sw > 0 ? sw + 6 : 0;
  // The 32 covers 12 of padding, the 14-point icon and a gap of 6; it is reserved even when icon
  // is null. A title of 40 with a shortcut of 20 gives 40 + 32 + 26 + 12 = 110.
  const float bw = lw + 32 + extra + 12;
  const nui::Rect R{right - bw, cy - 15, bw, 30};
  const bool hovered = hoverId == id;
  // The pressed look needs the pointer on the button as well as the press, matching release, which
  // ignores a press let go elsewhere.
  const bool pressed = hovered && pressedId == id;
  if (tint) {
    fillRoundedRect({R.x + 0.5f, R.y + 0.5f, std::max(0.0f, bw - 1), 29}, 4,
                    d::withAlpha(*tint, pressed ? 0.6f : 0.45f));
    strokeRoundedRect(R, 4, d::withAlpha(nvgRGB(58, 63, 72), 0.8f), 1);
  } else {
    drawPanel(R, hovered || pressed);
  }
  if (icon) drawImage(icon, {R.x + 12, cy - 7, 14, 14}, 1);
  text(R.x + 32, cy + 0.5f, title, d::primary(), 12, d::kLeftMiddle, true);
  if (sw > 0) text(R.x + 32 + lw + 6, cy + 0.5f, shortcut, d::secondary(), 11, d::kLeftMiddle, true);
  addZone(R, id, Press, toolTip);
  nui::Node n;
  n.role = nui::RoleButton;
  n.id = id;
  n.name = title;
  n.help = toolTip;
  n.rect = R;
  addNode(std::move(n));
  return R;
}

nui::Rect Ctx::drawCameraLine(float left) {
  namespace d = hud_panels_detail;
  const std::string& line = snapshot->cameraLine;
  if (line.empty()) return {};
  // 18 is the left margin, 12 the gap to the buttons and 24 the card's padding. With left = 700
  // the text gets 646; the floor of 120 leaves it at least 96 in a narrow view.
  const std::string shown = fitText(line, std::max(left - 12 - 18, 120.0f) - 24, 12, true);
  const float cw = textWidth(shown, 12, true);
  const float H = viewHeight;
  const nui::Rect R{18, H - 48, cw + 24, 30};
  drawPanel(R, false);
  text(30, H - 48 + 15.5f, shown, d::primary(), 12, d::kLeftMiddle, true);
  addZone(R, "hud.camera", Hover, line);
  addTextNode("hud.camera", line, R);
  return R;
}

nui::Rect Ctx::drawNotice() {
  namespace d = hud_panels_detail;
  if (notice.empty()) return {};
  double opacity = 1;
  if (noticeHiddenAt >= 0) {
    const double g = (time - noticeHiddenAt) / d::kNoticeFadeOut;
    // Once the fade is over the text is cleared, so the same notice arriving later counts as new
    // and fades in again.
    if (g >= 1 - d::kFadeSlack) {
      notice.clear();
      noticeHiddenAt = -1;
      return {};
    }
    // Asks for further frames while a fade runs; a fully shown notice requests none.
    animating = true;
    // Starts slowly and speeds up: halfway through, the opacity is still 0.75. The fade-in below
    // does the reverse and has already reached 0.75 at its midpoint.
    opacity = 1 - g * g;
  } else {
    const double u = (time - noticeShownAt) / d::kNoticeFadeIn;
    if (u < 1) {
      animating = true;
      opacity = 1 - (1 - u) * (1 - u);
    }
  }
  const size_t emojiLength = sizeof(d::kFolderEmoji) - 1;
  // compare clips to the notice's length, so a text shorter than the emoji simply does not match.
  const bool hasEmoji = notice.compare(0, emojiLength, d::kFolderEmoji) == 0;
  std::string rest = hasEmoji ? notice.substr(emojiLength) : notice;
  const size_t first = rest.find_first_not_of(" \t");
  // A text of blanks alone becomes empty, leaving a card with just the icon, if there is one, and
  // padding.
  rest = first == std::string::npos ? std::string() : rest.substr(first, rest.find_last_not_of(" \t") - first + 1);
  const nui::ImageStore::Entry* icon =
      hasEmoji ? emojiImage(d::kFolderEmoji, int(std::lround(scale * 16))) : nullptr;
  const float iconW = icon ? 16 : 0, gap = icon ? 6 : 0;
  const float W = viewWidth;
  const std::string shown = fitText(rest, W * 0.6f, 13, true);
  const float tw = rest.empty() ? 0 : textWidth(shown, 13, true);
  // The 32 is 16 of padding on each side: text of 100 with an icon gives 100 + 16 + 6 + 32 = 154.
  const float L = tw + iconW + gap + 32;
  const float x = std::round(W / 2 - L / 2);
  const nui::Rect card{x, 18, L, 32};
  if (vg) {
    // The save and restore pair confines the global alpha to this card.
    nvgSave(vg);
    nvgGlobalAlpha(vg, float(std::clamp(opacity, 0.0, 1.0)));
    drawPanel(card, false);
    if (icon) drawImage(icon, {x + 16, 26, 16, 16}, 1);
    text(x + 16 + iconW + gap, 34.5f, shown, d::primary(), 13, d::kLeftMiddle, true);
    nvgRestore(vg);
  }
  noticeOpacity = float(opacity);
  addTextNode("hud.folder", notice, card);
  return card;
}

} // namespace pmv
