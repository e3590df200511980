// SPDX-License-Identifier: GPL-3.0-or-later
// The crop page's rows and operations (see the header).
#include "editor/panels/crop_page.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/section_handover.h"
#include "editor/panels/section_rows.h"
#include "foundation/input_file.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pme {

namespace crop_page_detail {

// The kind decides where applyCropChip finds its ratio: kFixed divides the chip's own numbers,
// kCamera and kOriginal work one out from the photo, and kFree releases the aspect lock and leaves
// the crop as it is.
enum ChipKind { kCamera, kOriginal, kFree, kFixed };

// w and h hold a ratio only for kFixed; the other kinds carry zeros, so check the kind before
// dividing by either.
struct Chip {
  const char* title;
  float w, h;
  ChipKind kind;
};

// A chip's position here is its identity: state.cropChip, the "chip#N" names and resetCrop's index
// 1 ("Original") all refer to it. Inserting or moving an entry shifts them, and the number of
// entries must stay equal to kCropChipCount. Titles are the English texts handed to editorText
// when drawn.
const Chip kChips[kCropChipCount] = {
    {"Used by Camera", 0, 0, kCamera},
    {"Original", 0, 0, kOriginal},
    {"Custom", 0, 0, kFree},
    {"1:1", 1, 1, kFixed},
    {"4:5", 4, 5, kFixed},
    {"5:4", 5, 4, kFixed},
    {"5:7", 5, 7, kFixed},
    {"7:5", 7, 5, kFixed},
    {"2:3", 2, 3, kFixed},
    {"3:2", 3, 2, kFixed},
    {"3:4", 3, 4, kFixed},
    {"4:3", 4, 3, kFixed},
    {"9:16", 9, 16, kFixed},
    {"16:9", 16, 9, kFixed},
    {"21:9", 21, 9, kFixed},
    {"65:24", 65, 24, kFixed},
    {"A4 ↑", 210, 297, kFixed},
    {"A4 →", 297, 210, kFixed},
    {"Letter ↑", 8.5f, 11, kFixed},
    {"Letter →", 11, 8.5f, kFixed},
    {"Golden", 1.618f, 1, kFixed},
};

// The RAF header and its directory: the magic, where the directory's offset and length lie, and
// the bounds a sane directory keeps (a header names its own ratio in a few bytes).
constexpr char kRafMagic[] = "FUJIFILMCCD-RAW ";
// Covers both directory fields, the offset at bytes 92 to 95 and the length at 96 to 99. It is
// also the lowest directory offset accepted, so a directory can't overlap the header.
constexpr size_t kRafHeaderSize = 112;
constexpr size_t kRafDirectoryOffsetAt = 92;
constexpr uint32_t kRafMinDirectoryLength = 4;
constexpr uint32_t kRafMaxDirectoryLength = 1048576;
constexpr uint16_t kRafAspectTag = 0x0115;

// Reads big-endian whatever the machine's own order. Each byte is widened before the shift,
// because a byte of 0x80 or more shifted by 24 would not fit a signed int.
uint32_t be32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | uint32_t(p[3]);
}
uint16_t be16(const uint8_t* p) {
  return uint16_t(uint16_t(p[0]) << 8 | p[1]);
}

bool pointerIn(const EdCtx& ctx, const nui::Rect& r) {
  return ctx.mouseInside && r.contains(ctx.mouseX, ctx.mouseY);
}

// Empty when the index is negative or past the list. The sign is tested before the cast, as a
// negative index would turn into a huge size_t.
std::string currentPhotoPath(const EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (s.photoIndex >= 0 && size_t(s.photoIndex) < s.photoPaths.size())
    return s.photoPaths[size_t(s.photoIndex)];
  return {};
}

// visible is only tested for being empty: a row showing even partly gives its nodes their full
// bounds as visibleRect, and a hidden row leaves visibleRect at its default.
nui::Node cropNode(const std::string& id, int32_t role, const std::string& name, const nui::Rect& bounds,
                   const nui::Rect& visible) {
  nui::Node n;
  n.id = id;
  n.role = role;
  n.name = name;
  n.rect = bounds;
  if (visible.w > 0 && visible.h > 0) n.visibleRect = bounds;
  return n;
}

} // namespace crop_page_detail
using namespace crop_page_detail;

bool isCropRow(const PanelRow& row) {
  return row.id == "cropPresets" || row.id == "cropAspect" || row.id == "cropActions";
}

float cropRowHeight(const PanelRow& row) {
  return row.id == "cropPresets" ? 214.0f : 30.0f;
}

// Drawing, presses and nodes all take their rectangles from here, so what is seen and what is hit
// stay together. The label ends at r.w - 44, 6 short of the swap button.
CropRowLayout cropRowLayout(const nui::Rect& r) {
  CropRowLayout l;
  l.box = {r.x + 12, r.y + 9, 12, 12};
  l.label = {r.x + 29, r.y + 4, r.w - 73, 22};
  l.swap = {r.x + r.w - 38, r.y + 4, 28, 22};
  l.reset = {r.x + 10, r.y + 4, r.w - 20, 22};
  return l;
}

nui::Rect cropChipRect(const nui::Rect& r, int32_t i) {
  const float cw = (r.w - 32) / 3;
  return {r.x + 10 + float(i % 3) * (cw + 6), r.y + 4 + float(i / 3) * 30, cw, 24};
}

std::string cropChipTitle(int32_t index) {
  if (index < 0 || index >= kCropChipCount) return {};
  return kChips[index].title;
}

// The small tolerances let a crop that went through rounding still count as the whole frame.
bool cropIsReset(EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  return s.cropLeft <= 0.0005 && s.cropTop <= 0.0005 && s.cropRight >= 0.9995 && s.cropBottom >= 0.9995 &&
         std::fabs(s.straighten) < 0.005;
}

float rafAspectRatio(const std::string& path) {
  const pm::InputFile file = pm::InputFile::open(path);
  if (!file) return 0;
  uint8_t header[kRafHeaderSize];
  // A short read fails as well, so the fields below are parsed only from a completely filled
  // header.
  if (file.readAt(0, header, sizeof header) != ssize_t(sizeof header)) return 0;
  if (std::memcmp(header, kRafMagic, 16) != 0) return 0;
  const uint32_t offset = be32(header + kRafDirectoryOffsetAt);
  const uint32_t length = be32(header + kRafDirectoryOffsetAt + 4);
  // Checked before the allocation: the upper bound caps the buffer at 1 MiB, and the lower one
  // guarantees the four bytes of the record count read next.
  if (offset < kRafHeaderSize || length < kRafMinDirectoryLength || length > kRafMaxDirectoryLength) return 0;
  std::vector<uint8_t> dir(length);
  if (file.readAt(offset, dir.data(), length) != ssize_t(length)) return 0;
  uint32_t count = be32(dir.data());
  size_t at = 4;
  // The count comes from the file, so the walk also stops when fewer than four bytes are left for
  // a record's tag and size.
  while (count-- > 0 && at + 4 <= dir.size()) {
    const uint16_t tag = be16(&dir[at]), size = be16(&dir[at + 2]);
    at += 4;
    // at can't exceed dir.size() here, since the loop condition covered the four bytes just
    // skipped; the subtraction therefore never wraps.
    if (size > dir.size() - at) return 0;
    if (tag == kRafAspectTag && size == 4) {
      const float a = be16(&dir[at]), b = be16(&dir[at + 2]);
      if (a == 0 || b == 0) return 0;
      // The second stored number is divided by the first: a record holding 2 then 3 gives 1.5.
      // Results outside 0.2 to 5 count as no ratio.
      const float r = b / a;
      return r >= 0.2f && r <= 5.0f ? r : 0;
    }
    at += size;
  }
  return 0;
}

// Fits the chip's ratio inside the present crop, around its centre. As it never grows the crop,
// chips add up: from 3000 x 2000 pixels, 1:1 gives 2000 x 2000, and 3:2 after that gives about
// 2000 x 1333.
void applyCropChip(EdCtx& ctx, int32_t index) {
  if (index < 0 || index >= kCropChipCount || !canEdit(ctx)) return;
  PanelState& state = panels(ctx);
  const Chip& chip = kChips[index];
  // Stored before the geometry is worked out, so the choice and the lock hold even when no preview
  // size is known yet and the function returns early.
  state.cropChip = index;
  state.aspectLock = chip.kind != kFree;
  if (chip.kind == kFree) return;
  double W = 0, H = 0;
  if (!cropSourceSize(ctx, W, H)) return;
  const std::array<double, 4> c = cropRect(ctx);
  const double L = c[0], T = c[1], R = c[2], B = c[3];
  double r;
  if (chip.kind == kFixed) {
    r = double(chip.w) / double(chip.h);
  } else {
    const double q = chip.kind == kCamera ? rafAspectRatio(currentPhotoPath(ctx)) : 0;
    // The ratio is first turned to landscape, then inverted if the present crop is taller than
    // wide in pixels. A 6000 x 4000 photo gives 1.5, but a crop of 2000 x 3000 pixels in it gets
    // 2/3. Without a usable camera ratio, kCamera acts like kOriginal.
    r = q > 0 ? std::max(q, 1 / q) : std::max(W / H, H / W);
    if ((B - T) * H > (R - L) * W) r = 1 / r;
  }
  // The negated comparisons also turn away NaN, which a plain "r <= 0" would let through.
  if (!(r > 0) || W < 1 || H < 1 || !(R > L) || !(B > T)) return;
  const double cw = (R - L) * W, ch = (B - T) * H;
  double nw, nh;
  // A ratio narrower than the crop keeps the height, otherwise the width is kept. With 1:1 on 3000
  // x 2000 pixels, 1 is below 1.5, so both sides become 2000.
  if (r < cw / ch) {
    nw = ch * r;
    nh = ch;
  } else {
    nw = cw;
    nh = cw / r;
  }
  const double cx = (L + R) / 2, cy = (T + B) / 2;
  const double hw = nw / W / 2, hh = nh / H / 2;
  commitCrop(ctx, std::max(cx - hw, 0.0), std::max(cy - hh, 0.0), std::min(cx + hw, 1.0),
             std::min(cy + hh, 1.0));
}

// Inverts the crop's pixel ratio and takes the largest such rectangle in the whole frame, so the
// crop's size is not kept. The full frame of a 6000 x 4000 photo becomes about 2667 x 4000; a
// second swap brings the full frame back.
void swapCropAspect(EdCtx& ctx) {
  if (!canEdit(ctx)) return;
  double W = 0, H = 0;
  if (!cropSourceSize(ctx, W, H)) return;
  const std::array<double, 4> c = cropRect(ctx);
  // Height over width, which is already the swapped ratio. The floor keeps it above zero, as it is
  // a divisor below.
  const double r = std::max((c[3] - c[1]) * H, 1e-6) / ((c[2] - c[0]) * W);
  // The largest rectangle of that aspect inside the picture.
  double sw, sh;
  if (r < W / H) {
    sh = 1;
    sw = H * r / W;
  } else {
    sw = 1;
    sh = W / r / H;
  }
  sw = std::clamp(sw, 0.0, 1.0);
  sh = std::clamp(sh, 0.0, 1.0);
  // Stays on the old centre where it can and slides inward at the frame's edge. sw and sh were
  // limited to 1 first, since std::clamp needs an upper bound not below the lower.
  const double left = std::clamp((c[0] + c[2]) / 2 - sw / 2, 0.0, 1 - sw);
  const double top = std::clamp((c[1] + c[3]) / 2 - sh / 2, 0.0, 1 - sh);
  commitCrop(ctx, left, top, left + sw, top + sh);
}

// The chip and the lock go back to "Original" in any case, while the host is called only when the
// crop or the angle differs from the reset state.
void resetCrop(EdCtx& ctx) {
  if (!canEdit(ctx)) return;
  PanelState& state = panels(ctx);
  state.cropChip = 1;
  state.aspectLock = true;
  if (!cropIsReset(ctx) && ctx.host)
    ctx.host->editorResetSection_slots_undoName("crop", {}, editorText(ctx, "Reset Crop"));
}

bool cropRowMouseDown(EdCtx& ctx, const Placed& p, float x, float y) {
  const nui::Rect& r = p.rect;
  if (p.row->id == "cropPresets") {
    for (int32_t i = 0; i < kCropChipCount; ++i)
      if (cropChipRect(r, i).contains(x, y)) {
        applyCropChip(ctx, i);
        break;
      }
    return true;
  }
  const CropRowLayout l = cropRowLayout(r);
  if (p.row->id == "cropAspect") {
    // The box is 12 units wide, but its press area is about 20 by 22, reaching almost to the label
    // and as tall as it; a press on either toggles the lock.
    const bool onBox = x > l.box.x - 4 && x < l.box.x + 16 && y > l.box.y - 5 && y < l.box.y + 17;
    if (onBox || l.label.contains(x, y))
      panels(ctx).aspectLock = !panels(ctx).aspectLock;
    else if (l.swap.contains(x, y))
      swapCropAspect(ctx);
    return true;
  }
  if (l.reset.contains(x, y)) resetCrop(ctx);
  return true;
}

// Each chip has a key of its own, such as "cropPresets#4", and the gaps between chips have none.
// The other rows have one key for the whole row.
std::string cropRowHoverKey(EdCtx&, const Placed& p, float x, float y) {
  if (p.row->id == "cropPresets") {
    for (int32_t i = 0; i < kCropChipCount; ++i)
      if (cropChipRect(p.rect, i).contains(x, y)) return "cropPresets#" + std::to_string(i);
    return {};
  }
  return p.rect.contains(x, y) ? p.row->id : std::string();
}

bool pressCropControl(EdCtx& ctx, const std::string& name) {
  if (name.size() > 4 && name.rfind("chip#", 0) == 0) {
    const int64_t n = leadingNumber(std::string_view(name).substr(5));
    // The range is checked on the 64-bit number before narrowing, so a huge N can't wrap round to
    // a valid chip. An N out of range changes nothing but still counts as handled.
    if (n >= 0 && n < kCropChipCount) applyCropChip(ctx, int32_t(n));
    return true;
  }
  if (name == "constrain") {
    panels(ctx).aspectLock = !panels(ctx).aspectLock;
    return true;
  }
  if (name == "swap") {
    swapCropAspect(ctx);
    return true;
  }
  if (name == "resetCrop") {
    resetCrop(ctx);
    return true;
  }
  if (name == "level") {
    toggleLevelTool(ctx);
    return true;
  }
  return false;
}

void drawStraightenLabel(EdCtx& ctx, const Placed& p) {
  const nui::Rect& r = p.rect;
  ctx.hline(r.x + 10, r.x + r.w - 10, r.y + 4, panelColour(44, 48, 55));
  ctx.caption(r.x + 10, r.y + 19, editorText(ctx, "STRAIGHTEN"));
}

void drawCropRow(EdCtx& ctx, const Placed& p) {
  if (p.row->kind == PanelRow::kHeader) {
    if (p.row->id == "straighten") drawStraightenLabel(ctx, p);
    return;
  }
  if (!ctx.vg) return;
  const PanelState& state = panels(ctx);
  const nui::Rect& r = p.rect;
  nvgSave(ctx.vg);
  // Dims everything drawn in the row until nvgRestore at the end, so a return added in between
  // would leak the alpha into later drawing.
  if (!photoReady(ctx)) nvgGlobalAlpha(ctx.vg, 0.4f);
  const NVGcolor bright = panelColour(218, 221, 226), normal = panelColour(146, 151, 160);
  if (p.row->id == "cropPresets") {
    for (int32_t i = 0; i < kCropChipCount; ++i) {
      const nui::Rect c = cropChipRect(r, i);
      const bool chosen = i == state.cropChip;
      ctx.button(c, "", pointerIn(ctx, c), chosen);
      const Chip& chip = kChips[i];
      float titleX = c.x + 6;
      if (chip.kind == kFixed) {
        // Scales the ratio's outline into a box 14 wide and 11 high: 16:9 takes the factor 0.875
        // and becomes 14 x 7.9, while 2:3 is bound by its height and becomes 7.3 x 11.
        const float s = std::min(11 / chip.h, 14 / chip.w);
        const float iw = chip.w * s, ih = chip.h * s;
        nvgBeginPath(ctx.vg);
        nvgRoundedRect(ctx.vg, c.x + 6 + (14 - iw) / 2, c.y + 12 - ih / 2, iw, ih, 1);
        nvgStrokeColor(ctx.vg, chosen ? nui::onAccentColor() : normal);
        nvgStrokeWidth(ctx.vg, 1);
        nvgStroke(ctx.vg);
        titleX = c.x + 25;
      }
      const std::string title = ctx.fitText(editorText(ctx, chip.title), c.x + c.w - 4 - titleX, 11);
      ctx.text(titleX, c.y + 12.5f, title, chosen ? nui::onAccentColor() : bright, 11,
               NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    }
  } else if (p.row->id == "cropAspect") {
    const CropRowLayout l = cropRowLayout(r);
    const bool on = state.aspectLock;
    ctx.fillRoundedRect(l.box, 3, on ? nui::accentColor() : panelColour(42, 46, 53));
    ctx.strokeRoundedRect(l.box, 3, on ? nui::accentColor() : panelColour(58, 63, 72), 1);
    if (on) {
      const float cy = l.box.y + l.box.h / 2;
      nvgBeginPath(ctx.vg);
      nvgMoveTo(ctx.vg, l.box.x + 3, cy);
      nvgLineTo(ctx.vg, l.box.x + 5.2f, l.box.y + l.box.h - 3);
      nvgLineTo(ctx.vg, l.box.x + l.box.w - 2.5f, l.box.y + 3);
      nvgStrokeColor(ctx.vg, nui::onAccentColor());
      nvgStrokeWidth(ctx.vg, 1.6f);
      nvgStroke(ctx.vg);
    }
    ctx.text(l.label.x, l.label.y + l.label.h / 2 + 0.5f,
             ctx.fitText(editorText(ctx, "Constrain"), l.label.w, 11), bright, 11,
             NVG_ALIGN_LEFT | NVG_ALIGN_MIDDLE);
    ctx.button(l.swap, "", pointerIn(ctx, l.swap), false);
    const float cx = l.swap.x + l.swap.w / 2, cy = l.swap.y + l.swap.h / 2;
    nvgBeginPath(ctx.vg);
    nvgMoveTo(ctx.vg, cx - 7, cy - 3);
    nvgLineTo(ctx.vg, cx + 7, cy - 3);
    nvgMoveTo(ctx.vg, cx + 4, cy - 6);
    nvgLineTo(ctx.vg, cx + 7, cy - 3);
    nvgLineTo(ctx.vg, cx + 4, cy);
    nvgMoveTo(ctx.vg, cx + 7, cy + 3);
    nvgLineTo(ctx.vg, cx - 7, cy + 3);
    nvgMoveTo(ctx.vg, cx - 4, cy);
    nvgLineTo(ctx.vg, cx - 7, cy + 3);
    nvgLineTo(ctx.vg, cx - 4, cy + 6);
    nvgStrokeColor(ctx.vg, bright);
    nvgStrokeWidth(ctx.vg, 1.3f);
    nvgStroke(ctx.vg);
  } else {
    const CropRowLayout l = cropRowLayout(r);
    // The button doesn't light up under the pointer when there is nothing to reset, in line with
    // its node's enabled flag in addCropRowNodes.
    ctx.button(l.reset, editorText(ctx, "Reset Crop"), pointerIn(ctx, l.reset) && !cropIsReset(ctx), false);
  }
  nvgRestore(ctx.vg);
}

// The last part of each control's id ("chip#N", "constrain", "swap", "resetCrop") is a name
// pressCropControl accepts, so the two must change together.
void addCropRowNodes(EdCtx& ctx, const Placed& p, const nui::Rect& visible) {
  const PanelState& state = panels(ctx);
  const bool ready = photoReady(ctx);
  const nui::Rect& r = p.rect;
  if (p.row->kind == PanelRow::kHeader && p.row->id == "straighten") {
    nui::Node n =
        cropNode("editor.develop.straighten", nui::RoleText, editorText(ctx, "STRAIGHTEN"), r, visible);
    // Replaces the full bounds set by cropNode with the part of the label that is really in view.
    n.visibleRect = visible;
    ctx.addNode(n);
    return;
  }
  if (p.row->id == "cropPresets") {
    for (int32_t i = 0; i < kCropChipCount; ++i) {
      nui::Node n = cropNode("editor.develop.crop.chip#" + std::to_string(i), nui::RoleRadio,
                             editorText(ctx, kChips[i].title), cropChipRect(r, i), visible);
      n.enabled = ready;
      n.on = i == state.cropChip;
      ctx.addNode(n);
    }
    return;
  }
  const CropRowLayout l = cropRowLayout(r);
  if (p.row->id == "cropAspect") {
    // The node spans the box and its label, ending where the label ends. It is not tied to a ready
    // photo, because toggling the lock needs none.
    nui::Node box = cropNode("editor.develop.crop.constrain", nui::RoleCheckbox, editorText(ctx, "Constrain"),
                             {l.box.x, l.box.y, r.w - 56, 12}, visible);
    box.on = state.aspectLock;
    ctx.addNode(box);
    nui::Node swap = cropNode("editor.develop.crop.swap", nui::RoleButton, editorText(ctx, "Swap Aspect"),
                              l.swap, visible);
    swap.enabled = ready;
    ctx.addNode(swap);
    return;
  }
  if (!isCropRow(*p.row)) return;
  nui::Node reset = cropNode("editor.develop.straighten.resetCrop", nui::RoleButton,
                             editorText(ctx, "Reset Crop"), l.reset, visible);
  reset.enabled = ready && !cropIsReset(ctx);
  ctx.addNode(reset);
}

} // namespace pme
