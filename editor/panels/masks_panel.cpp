// SPDX-License-Identifier: GPL-3.0-or-later
// The masks panel (see the header).
#include "editor/panels/masks_panel.h"

#include "develop/image_utilities.h"
#include "develop/mask_store.h"
#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/mask_list_json.h"
#include "editor/panels/control_ids.h"
#include "editor/panels/crop_tools.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/mask_range_picture.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "foundation/compat/ns_defaults.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <mutex>

namespace pme {

namespace {

// Lays out, draws and handles input for a scrolling column of mask rows that ends in a Global row.
// Drawing, hit testing and dragging share one geometry: metrics sizes a row, maskRowLayout places
// the rows in unscrolled list coordinates, and rowParts places the thumbnail and icons inside one.
// Hover, scroll and drag state live in the shared MaskUI record, while rows and selection come
// from the current snapshot and edits go out through the host. A reorder is armed by a press,
// lifted by movement and committed on drop. Thumbnails are requested while drawing and appear in a
// later draw once their texture is stored.
std::string photoPathOf(const PMEditorSnapshot& s) {
  if (s.photoIndex >= 0 && size_t(s.photoIndex) < s.photoPaths.size())
    return s.photoPaths[size_t(s.photoIndex)];
  return s.fileName;
}

// Does not look at hasPhoto, so callers that need an open photo test that flag as well, as
// masksEditable does.
bool editableAndPlain(const PMEditorSnapshot& s) {
  return s.editable && s.masksAvailable;
}

// Allocated once and never deleted, like the request below, so both stay usable while other static
// objects are being destroyed at exit.
std::mutex& requestLock() {
  static auto* m = new std::mutex();
  return *m;
}
MaskThumbnailRequest& request() {
  static auto* r = new MaskThumbnailRequest();
  return *r;
}

// Reads a preference as the panels' booleans read: missing or non-zero is true.
bool readOnByDefault(const char* key) {
  const ns::Any v = ns::defaults::objectForKey(key);
  if (v.isNull()) return true;
  // A stored string counts by its leading integer: "1" reads as true, while "0" or text without
  // leading digits reads as false.
  if (v.kind == ns::Any::Kind::String) return std::strtoll(v.text.c_str(), nullptr, 10) != 0;
  return ns::defaults::doubleForKey(key) != 0 || ns::defaults::boolForKey(key);
}

// TW and TH are the thumbnail's size, RH the height of a whole row including its 18 point caption
// strip.
struct Metrics {
  float TW, TH, RH;
};
Metrics metrics(EdCtx& ctx) {
  const nui::Rect& P = panels(ctx).masks;
  const float half = (P.w - 46) / 2;
  // The half width is held between 20 and 48, so TW runs from 44 to 100. A panel 150 wide gives
  // half 52, clamped to 48, and so TW 100; one 110 wide gives half 32 and TW 68.
  const float TW = std::min(std::max(half, 20.0f), 48.0f) * 2 + 4;
  const float TH = float(TW / photoAspect(ctx));
  // 46 is the height of the icon column (two steps of 16 plus a 14 point icon), so a wide, low
  // photo cannot make a row shorter than its icons. TW 68 at aspect 1.5 gives TH 45.3, and RH
  // becomes 46 + 18 = 64.
  return {TW, TH, std::max(46.0f, TH) + 18};
}

// The list starts 6 points below the add button, which ends at 28 + 22 = 50 from the panel's top.
// Hit testing, scrolling and drawing all take this edge from here.
float listTop(EdCtx& ctx) {
  return panels(ctx).masks.y + 56;
}
float listHeight(EdCtx& ctx) {
  return std::max(panels(ctx).masks.h - 56, 0.0f);
}

// The thumbnail's left and top and the icon column's x for a row rectangle (any coordinates).
struct RowParts {
  float tx, ty, iconX, iconTop;
};
// Centres a block made of a 22 point icon column and the thumbnail, and leaves the bottom 18
// points to the caption. With rw 142 and TW 100 the block starts 10 in, so the icons sit at rx +
// 12 and the thumbnail at rx + 32. The result is in whichever coordinates ry is given in.
RowParts rowParts(const Metrics& m, float rx, float ry, float rw, float rh) {
  RowParts p;
  p.tx = rx + rw / 2 - (m.TW + 22) / 2 + 22;
  p.ty = ry + std::max(rh - 18, 0.0f) / 2 - m.TH / 2;
  p.iconX = rx + rw / 2 - (m.TW + 22) / 2 + 2;
  p.iconTop = ry + std::max(rh - 18, 0.0f) / 2 - 23;
  return p;
}

void drawSymbol(EdCtx& ctx, const char* name, NVGcolor colour, const nui::Rect& r) {
  ctx.drawImage(ctx.symbolImage(name, colour, 28), r, 1);
}

// An empty id selects the Global row.
void select(EdCtx& ctx, const std::string& id) {
  if (ctx.host) ctx.host->editorMaskSelect(id);
}

// Shows why the masks cannot be edited; false when they can.
bool refuse(EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  // Tested before the masks flag, so a photo that is neither editable nor maskable shows the edit
  // message.
  if (!s.editable) {
    ctx.showMessage(s.editMessage);
    return true;
  }
  if (!s.masksAvailable) {
    ctx.showMessage(s.masksMessage);
    return true;
  }
  return false;
}

// Returns null for -1 (none), -2 (Global) and an index past the current rows, so callers may pass
// a hit-test result or a remembered drag row unchecked. The pointer goes into the snapshot's
// vector, so a caller that uses it after the snapshot may be replaced has to hold that snapshot.
const PMEditorMaskRow* rowAtIndex(EdCtx& ctx, int64_t i) {
  const auto& rows = snapshotOf(ctx).maskRows;
  return i >= 0 && size_t(i) < rows.size() ? &rows[size_t(i)] : nullptr;
}

} // namespace

void setMaskThumbnailRequest(MaskThumbnailRequest r) {
  std::lock_guard<std::mutex> guard(requestLock());
  request() = std::move(r);
}

std::shared_ptr<MaskUI> maskUIShared(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.maskUI) state.maskUI = std::make_shared<MaskUI>();
  // The preference is read once per record. After that overlayShown is the live value, and
  // setMaskOverlayShown writes both.
  if (!state.maskUI->overlayLoaded) {
    state.maskUI->overlayShown = readOnByDefault("NanoEditorMaskOverlayShown");
    state.maskUI->overlayLoaded = true;
  }
  return state.maskUI;
}

MaskUI& maskUI(EdCtx& ctx) {
  return *maskUIShared(ctx);
}

double photoAspect(EdCtx& ctx) {
  const std::string name = currentPreviewName(ctx);
  const nui::ImageStore::Entry* e = name.empty() ? nullptr : ctx.images.find(name);
  const double pw = e ? e->width : 0, ph = e ? e->height : 0;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const double dw = s.cropRight - s.cropLeft, dh = s.cropBottom - s.cropTop;
  // Dividing each side by its crop fraction undoes the crop, giving the aspect of the whole frame
  // that masks are laid over. A 3000 x 2000 preview with half the width and the full height kept
  // gives (3000 / 0.5) / (2000 / 1) = 3. While the crop page is open the preview's own ratio is
  // used, and the 0.001 limits keep an empty crop from dividing by zero.
  if (pw > 0 && ph > 0 && dw > 0.001 && dh > 0.001 && !panels(ctx).cropPageOpen) return (pw / dw) / (ph / dh);
  if (pw > 0 && ph > 0) return pw / ph;
  // Without a loaded preview a 3:2 frame is assumed, so rows still get a usable height.
  return 1.5;
}

// x is a panel coordinate, but y counts from the top of the unscrolled list; callers add listTop
// and subtract the scroll.
std::vector<MaskRowPlace> maskRowLayout(EdCtx& ctx, float* contentHeight) {
  const nui::Rect& P = panels(ctx).masks;
  const Metrics m = metrics(ctx);
  const size_t n = snapshotOf(ctx).maskRows.size();
  // The loop runs one step past the last layer to append Global as row -2, so the result is never
  // empty. With RH 64 and two layers the rows start at 4, 76 and 148, and the content height is 3
  // * 72 + 10 = 226.
  std::vector<MaskRowPlace> out;
  for (size_t k = 0; k <= n; ++k)
    out.push_back({k < n ? int32_t(k) : -2, P.x + 4, 4 + float(k) * (m.RH + 8), P.w - 8, m.RH});
  if (contentHeight) *contentHeight = float(n + 1) * (m.RH + 8) + 10;
  return out;
}

// Returns a layer index, -2 for Global, or -1 outside the list and in the gaps between rows. The
// part is set only for layer rows and stays -1 when no icon is hit.
int32_t maskRowAt(EdCtx& ctx, float x, float y, int32_t* part) {
  if (part) *part = -1;
  const nui::Rect& P = panels(ctx).masks;
  const float top = listTop(ctx);
  if (!(x >= P.x && x < P.x + P.w && y >= top && y < top + listHeight(ctx))) return -1;
  // Turns the pointer's y into list coordinates once, so the rows can be compared without adding
  // the scroll to each.
  const float cy = y - top + maskUI(ctx).scroll;
  const Metrics m = metrics(ctx);
  for (const MaskRowPlace& r : maskRowLayout(ctx)) {
    if (!(x >= r.x && x < r.x + r.w && cy >= r.y && cy < r.y + r.h)) continue;
    if (r.row >= 0 && part) {
      const RowParts p = rowParts(m, r.x, r.y, r.w, r.h);
      for (int i = 0; i < 3; ++i) {
        // Each target is 20 x 18 around a 14 point icon, while the icons step by 16, so
        // neighbouring targets overlap by 2 points. The loop does not stop at the first hit, so
        // the lower icon wins there.
        const float ix = p.iconX - 3, iy = p.iconTop + 16 * i - 2;
        if (x >= ix && x < ix + 20 && cy >= iy && cy < iy + 18) *part = i;
      }
    }
    return r.row;
  }
  return -1;
}

// Null stands both for Global (an empty id) and for a selected id that is no longer among the
// rows.
const PMEditorMaskRow* selectedMaskRow(EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (s.selectedMaskId.empty()) return nullptr;
  for (const PMEditorMaskRow& r : s.maskRows)
    if (r.id == s.selectedMaskId) return &r;
  return nullptr;
}

bool masksEditable(EdCtx& ctx) {
  const PMEditorSnapshot& s = snapshotOf(ctx);
  return s.hasPhoto && s.editable && s.masksAvailable;
}

nui::Rect maskAddButtonRect(EdCtx& ctx) {
  const nui::Rect& P = panels(ctx).masks;
  return {P.x + 6, P.y + 28, P.w - 12, 22};
}

nui::Rect maskOverlayToggleRect(EdCtx& ctx) {
  const nui::Rect& P = panels(ctx).masks;
  return {P.x + P.w - 24, P.y + 5, 18, 18};
}

std::string maskThumbnailKey(EdCtx&, const PMEditorMaskRow& row) {
  // Hashing the mask text makes any edit of it produce a new key and so a new picture; the
  // constant is the usual 64-bit FNV-1a starting value.
  const uint64_t h = pm::develop::JWHashFNV1a64(row.masks.data(), row.masks.size(), 14695981039346656037ull);
  std::string key = "maskK|" + row.id + "|" + std::to_string(h);
  // Colour and luminance masks also depend on the photo's pixels, so the pixel source joins the
  // key. The search matches the exact spelling without spaces, so it relies on how the mask text
  // is written.
  if (row.masks.find("\"t\":\"color\"") != std::string::npos ||
      row.masks.find("\"t\":\"lum\"") != std::string::npos)
    key += "|px" + maskPixelSourceKey();
  if (row.masks.find("\"t\":\"raster\"") != std::string::npos)
    key += "|ai" + std::to_string(pm::develop::JWMaskBitmapRegistry::shared().generation());
  return key;
}

// Meant to be called on every draw: it returns the texture once stored, and until then asks at
// most once per key while the key is marked as requested or failed.
const nui::ImageStore::Entry* maskThumbnail(EdCtx& ctx, const PMEditorMaskRow& row) {
  MaskUI& ui = maskUI(ctx);
  const std::string key = maskThumbnailKey(ctx, row);
  auto it = ui.thumbnailKeys.find(row.id);
  // When a row's key changes, its previous texture and failure mark are dropped; otherwise each
  // edit of a mask would leave another texture behind.
  if (it != ui.thumbnailKeys.end() && it->second != key) {
    if (ctx.vg) ctx.images.remove(ctx.vg, it->second);
    ctx.failedImages.erase(it->second);
  }
  ui.thumbnailKeys[row.id] = key;
  if (const nui::ImageStore::Entry* e = ctx.images.find(key)) return e;
  if (ctx.failedImages.count(key) || ctx.requestedImages.count(key)) return nullptr;
  // Marked before asking, so the draws that follow do not start the same computation again.
  ctx.requestedImages.insert(key);
  std::vector<pm::develop::JWMaskLayer> layers;
  std::string text = row.masks;
  // If the text cannot be parsed or holds no layers, it is passed on unchanged.
  if (pm::editor::readMaskList(row.masks, layers) && !layers.empty()) {
    layers.front().on = true; // the thumbnail shows the mask of a hidden layer too
    text = pm::editor::writeMaskList(layers);
  }
  MaskThumbnailRequest ask;
  {
    // Copied under the lock but called after it is released, so a slow callback blocks nobody and
    // one that installs another request cannot deadlock on this non-recursive mutex.
    std::lock_guard<std::mutex> guard(requestLock());
    ask = request();
  }
  if (ask) ask(ctx, key, text, photoAspect(ctx), 160);
  return nullptr;
}

void drawImageFitted(EdCtx& ctx, const nui::ImageStore::Entry* image, const nui::Rect& r, float alpha) {
  // Accepting null lets callers pass the result of maskThumbnail straight in while the picture is
  // still being computed.
  if (!image || image->width <= 0 || image->height <= 0) return;
  const float iw = std::max(r.w - 2, 0.0f), ih = std::max(r.h - 2, 0.0f);
  // The smaller ratio keeps the whole image visible inside a 1 point margin. A 300 x 200 image in
  // a 102 x 68 box has 100 x 66 to fill, so the scale is 0.33 and it is drawn 99 x 66, centred.
  const float s = std::min(ih / image->height, iw / image->width);
  const float w = s * image->width, h = s * image->height;
  ctx.drawImage(image, {r.x + 1 + (iw - w) / 2, r.y + 1 + (ih - h) / 2, w, h}, alpha);
}

void drawMasksPanel(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const PMEditorSnapshot& s = snapshotOf(ctx);
  const nui::Rect P = panels(ctx).masks;
  const std::string path = photoPathOf(s);
  // Another photo starts at the top of its list. This comes before the width test, so the scroll
  // is reset even while the panel has no width.
  if (path != ui.photoPath) {
    ui.photoPath = path;
    ui.scroll = 0;
  }
  if (P.w <= 0) return;
  ctx.fillRect(P, panelColour(30, 33, 38));
  ctx.vline(P.x, P.y, P.y + P.h, panelColour(44, 48, 55));
  ctx.caption(P.x + 10, P.y + 14, editorText(ctx, "MASKS"));

  const nui::Rect O = maskOverlayToggleRect(ctx);
  if (ui.hoverOverlay) ctx.fillRoundedRect(O, 3, panelColour(16, 18, 21));
  const NVGcolor overlayColour = ui.overlayShown   ? nui::accentColor()
                                 : ui.hoverOverlay ? panelColour(218, 221, 226)
                                                   : panelColour(146, 151, 160);
  drawSymbol(ctx, ui.overlayShown ? "eye.square.fill" : "eye.slash", overlayColour,
             {O.x + 2, O.y + 2, 14, 14});

  const bool addActive = s.hasPhoto && editableAndPlain(s);
  const nui::Rect add = maskAddButtonRect(ctx);
  // The save and its restore below share one condition, so the reduced alpha covers the add button
  // alone.
  if (ctx.vg && !addActive) {
    nvgSave(ctx.vg);
    nvgGlobalAlpha(ctx.vg, 0.4f);
  }
  ctx.button(add, editorText(ctx, "+ Mask"), addActive && ui.hoverAdd, false);
  if (ctx.vg && !addActive) nvgRestore(ctx.vg);

  // Panel nodes.
  nui::Node group;
  group.role = nui::RoleGroup;
  group.id = "editor.masks";
  group.name = editorText(ctx, "Masks");
  group.rect = P;
  ctx.addNode(group);
  nui::Node addNode;
  addNode.role = nui::RoleButton;
  addNode.id = "editor.masks.add";
  addNode.name = editorText(ctx, "+ Mask");
  addNode.parentId = "editor.masks";
  addNode.rect = add;
  addNode.enabled = editableAndPlain(s);
  ctx.addNode(addNode);
  nui::Node overlayNode;
  overlayNode.role = nui::RoleCheckbox;
  overlayNode.id = "editor.masks.overlay";
  overlayNode.name = editorText(ctx, "Mask Overlay");
  overlayNode.parentId = "editor.masks";
  overlayNode.rect = O;
  overlayNode.on = ui.overlayShown;
  ctx.addNode(overlayNode);

  const float top = listTop(ctx), V = listHeight(ctx);
  if (!s.hasPhoto) {
    ctx.text(P.x + P.w / 2, top + 40, editorText(ctx, "No photo selected"), panelColour(92, 97, 106), 12,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    return;
  }
  float content = 0;
  const std::vector<MaskRowPlace> places = maskRowLayout(ctx, &content);
  // The wheel handler changes the scroll without limits, and it is brought into range here, before
  // any row is placed. Content of 226 in a view of 300 gives 0; in a view of 100 the limit is 126.
  ui.scroll = std::clamp(ui.scroll, 0.0f, std::max(content - V, 0.0f));
  const Metrics m = metrics(ctx);
  const nui::Rect clip{P.x, top, P.w, V};
  const nui::ImageStore::Entry* preview = nullptr;
  if (const std::string name = currentPreviewName(ctx); !name.empty()) preview = ctx.images.find(name);

  // Nodes are added for all rows, including those scrolled out of view; the drawing loop further
  // down skips what is not visible.
  for (const MaskRowPlace& place : places) {
    const float ry = place.y + top - ui.scroll;
    const PMEditorMaskRow* row = place.row >= 0 ? &s.maskRows[size_t(place.row)] : nullptr;
    const RowParts p = rowParts(m, place.x, ry, place.w, place.h);
    const bool pending = row && row->pending;
    nui::Node n;
    n.role = nui::RoleRow;
    n.id = row ? "editor.masks.row#" + std::to_string(place.row) : "editor.masks.global";
    n.name = row ? row->name : editorText(ctx, "Global");
    n.valueText = pending              ? editorText(ctx, "Computing…")
                  : row && row->hidden ? editorText(ctx, "Hidden")
                                       : "";
    n.parentId = "editor.masks";
    n.rect = {p.tx, ry, m.TW, std::max(place.h - 18, 0.0f)};
    n.enabled = !pending;
    n.on = row ? row->id == s.selectedMaskId : s.selectedMaskId.empty();
    ctx.addNode(n);
    // Rows still being computed and the Global row get no icon nodes, matching the icons that are
    // drawn. The suffixes here are the ones pressMasksControl parses.
    if (row && !pending) {
      const char* suffixes[] = {".eye", ".invert", ".menu"};
      const char* labels[] = {"Show Mask", "Invert Mask", "Mask Options"};
      const int32_t roles[] = {nui::RoleCheckbox, nui::RoleCheckbox, nui::RoleMenuButton};
      for (int i = 0; i < 3; ++i) {
        nui::Node icon;
        icon.role = roles[i];
        icon.id = n.id + suffixes[i];
        icon.name = editorText(ctx, labels[i]);
        icon.parentId = "editor.masks";
        icon.rect = {p.iconX, p.iconTop + 16 * i, 14, 14};
        icon.on = i == 0 ? !row->hidden : i == 1 ? row->inverted : false;
        // A layer without masks has nothing to invert, so its invert icon is disabled while the
        // eye and the menu stay usable.
        icon.enabled = editableAndPlain(s) && (i != 1 || !row->noMasks);
        ctx.addNode(icon);
      }
    }
  }
  if (ctx.vg) {
    nvgSave(ctx.vg);
    nvgScissor(ctx.vg, clip.x, clip.y, clip.w, clip.h);
  }
  for (const MaskRowPlace& place : places) {
    const float ry = place.y + top - ui.scroll;
    if (ry + place.h < top) continue;
    // Places are ordered from top to bottom, so the first row below the view ends the loop.
    if (ry > top + V) break;
    const PMEditorMaskRow* row = place.row >= 0 ? &s.maskRows[size_t(place.row)] : nullptr;
    const bool hovered = ui.hoverRow == place.row && !ui.dragging;
    // The lifted row stays in the list as a faint 0.3 placeholder while its copy follows the
    // pointer. The factors multiply, so a lifted hidden row is drawn at 0.06.
    float alpha = ui.dragging && ui.dragRow == place.row && row ? 0.3f : 1.0f;
    if (row && row->pending) alpha *= 0.4f;
    if (row && row->hidden) alpha *= 0.2f;
    if (ctx.vg) {
      nvgSave(ctx.vg);
      nvgGlobalAlpha(ctx.vg, alpha);
    }
    const RowParts p = rowParts(m, place.x, ry, place.w, place.h);
    const nui::Rect thumb{p.tx, p.ty, m.TW, m.TH};
    ctx.fillRoundedRect(thumb, 3, panelColour(16, 18, 21));
    if (row && row->pending) {
      drawImageFitted(ctx, preview, thumb, 1);
      ctx.text(p.tx + m.TW / 2, p.ty + m.TH / 2, editorText(ctx, "Computing…"), panelColour(218, 221, 226),
               10, NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    } else if (row && !row->noMasks) {
      // Rows outside the view are skipped above, so scrolling a row into view is what first
      // requests its thumbnail here.
      drawImageFitted(ctx, maskThumbnail(ctx, *row), thumb, 1);
    } else {
      drawImageFitted(ctx, preview, thumb, 1);
    }
    const bool selected = row ? row->id == s.selectedMaskId : s.selectedMaskId.empty();
    if (selected)
      ctx.strokeRoundedRect({p.tx - 1.5f, p.ty - 1.5f, m.TW + 3, m.TH + 3}, 4.5f, nui::accentColor(), 2);
    else if (hovered)
      ctx.strokeRoundedRect({p.tx - 1, p.ty - 1, m.TW + 2, m.TH + 2}, 4, panelColour(58, 63, 72), 1);
    const std::string label = ctx.fitText(row ? row->name : editorText(ctx, "Global"), m.TW, 10);
    ctx.text(p.tx + m.TW / 2, ry + std::max(place.h - 18, 0.0f) + 10, label,
             selected || hovered ? panelColour(218, 221, 226) : panelColour(146, 151, 160), 10,
             NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
    if (row && !row->pending) {
      const char* symbols[] = {row->hidden ? "eye.slash" : "eye", "circle.lefthalf.filled",
                               "ellipsis.circle"};
      for (int i = 0; i < 3; ++i) {
        const float ix = p.iconX, iy = p.iconTop + 16 * i;
        const bool enabled = i != 1 || !row->noMasks;
        if (hovered && ui.hoverPart == i && enabled)
          ctx.fillRoundedRect({ix - 2, iy - 2, 18, 18}, 3, panelColour(16, 18, 21));
        NVGcolor c = i == 1 && row->inverted        ? nui::accentColor()
                     : hovered && ui.hoverPart == i ? panelColour(218, 221, 226)
                                                    : panelColour(146, 151, 160);
        if (!enabled) c = panelColour(146, 151, 160, 0.3f);
        drawSymbol(ctx, symbols[i], c, {ix, iy, 14, 14});
      }
    }
    if (ctx.vg) nvgRestore(ctx.vg);
  }
  // Drawn after the rows but before the scissor is lifted, so the lifted copy lies over the list
  // and is still cut off at its edges.
  drawMaskStripDrag(ctx);
  if (ctx.vg) nvgRestore(ctx.vg);
  ctx.scrollbar({P.x, top + 2, P.w, std::max(V - 4, 0.0f)}, content, V, &ui.scroll, &ui.scrollTime);
}

// Returns false only for a press outside the panel; a press inside is consumed even when it
// changes nothing.
bool masksPanelMouseDown(EdCtx& ctx, float x, float y) {
  const nui::Rect P = panels(ctx).masks;
  if (!P.contains(x, y)) return false;
  MaskUI& ui = maskUI(ctx);
  // Selecting a row hands the stage a new snapshot: the row and the flags read after it are
  // this press's, so the snapshot they live in is held until the press is handled.
  const std::shared_ptr<const PMEditorSnapshot> held = ctx.snapshot;
  const PMEditorSnapshot& s = snapshotOf(ctx);
  if (maskOverlayToggleRect(ctx).contains(x, y)) {
    setMaskOverlayShown(ctx, !ui.overlayShown);
    return true;
  }
  if (maskAddButtonRect(ctx).contains(x, y)) {
    if (!s.hasPhoto) return true;
    if (refuse(ctx)) return true;
    if (ctx.host) ctx.host->editorMaskAddMenu_at({P.x + 6, P.y + 50});
    return true;
  }
  int32_t part = -1;
  const int32_t index = maskRowAt(ctx, x, y, &part);
  if (const PMEditorMaskRow* row = rowAtIndex(ctx, index)) {
    if (row->pending) return true;
    // Only the icons need an editable photo; a press elsewhere on the row still selects it when
    // editing is refused.
    if (part >= 0 && refuse(ctx)) return true;
    select(ctx, row->id);
    if (!ctx.host) return true;
    if (part == 0)
      ctx.host->editorMaskToggleVisible(row->id);
    else if (part == 1 && !row->noMasks)
      ctx.host->editorMaskInvert(row->id);
    else if (part == 2)
      ctx.host->editorMaskMenu_at(row->id, {x, y});
    else if (part < 0 && editableAndPlain(s)) {
      // This only arms the drag. maskStripDrag lifts the row once the pointer has moved far
      // enough, and a release before that leaves just the selection.
      ui.dragRow = index;
      ui.pressX = x;
      ui.pressY = y;
      ui.dragging = false;
      ctx.pressedId = "maskstrip";
    }
    return true;
  }
  // Reached for the Global row, the gaps and the empty space of the panel, which all select
  // Global.
  select(ctx, "");
  return true;
}

int32_t masksPanelMouseMoved(EdCtx& ctx, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  ui.hoverAdd = maskAddButtonRect(ctx).contains(x, y);
  ui.hoverOverlay = maskOverlayToggleRect(ctx).contains(x, y);
  // maskRowAt resets the part before testing, so hoverPart cannot keep an icon from a row the
  // pointer has left.
  ui.hoverRow = maskRowAt(ctx, x, y, &ui.hoverPart);
  return ui.hoverRow;
}

bool masksPanelRightMouseDown(EdCtx& ctx, float x, float y) {
  if (!panels(ctx).masks.contains(x, y)) return false;
  const std::shared_ptr<const PMEditorSnapshot> held = ctx.snapshot; // the row's, past the select
  const PMEditorMaskRow* row = rowAtIndex(ctx, maskRowAt(ctx, x, y, nullptr));
  if (row && !row->pending) {
    select(ctx, row->id);
    // Unlike a left press on an icon, this shows no message when editing is not possible; the row
    // is selected and no menu opens.
    if (ctx.host && editableAndPlain(snapshotOf(ctx))) ctx.host->editorMaskMenu_at(row->id, {x, y});
  }
  return true;
}

bool masksPanelScrollWheel(EdCtx& ctx, float x, float y, float dy) {
  const nui::Rect& P = panels(ctx).masks;
  const float top = listTop(ctx);
  if (!(x >= P.x && x < P.x + P.w && y >= top && y < top + listHeight(ctx))) return false;
  MaskUI& ui = maskUI(ctx);
  // Not clamped here; the next drawMasksPanel does that, once it knows the content height.
  ui.scroll -= dy;
  ui.scrollTime = ctx.time;
  return true;
}

// Takes the part of a node id after "editor.masks.", so "row#3.menu" acts on row 3 with the suffix
// "menu" and "row#3" only selects it. False means the name is none of those handled here.
bool pressMasksControl(EdCtx& ctx, const std::string& rest) {
  if (rest == "overlay") {
    setMaskOverlayShown(ctx, !maskUI(ctx).overlayShown);
    return true;
  }
  if (rest == "global") {
    select(ctx, "");
    return true;
  }
  if (rest.rfind("row#", 0) != 0) return false;
  const std::string_view tail = std::string_view(rest).substr(4);
  const int64_t n = leadingNumber(tail);
  const size_t dot = tail.find('.');
  const std::string suffix =
      dot == std::string_view::npos ? std::string() : std::string(tail.substr(dot + 1));
  const std::shared_ptr<const PMEditorSnapshot> held = ctx.snapshot; // the row's, past the select
  const PMEditorMaskRow* row = rowAtIndex(ctx, n);
  // A row that has gone or is still being computed counts as handled, though nothing is done.
  if (!row || row->pending) return true;
  if (!suffix.empty() && refuse(ctx)) return true;
  select(ctx, row->id);
  if (!ctx.host) return true;
  if (suffix == "eye")
    ctx.host->editorMaskToggleVisible(row->id);
  else if (suffix == "invert" && !row->noMasks)
    ctx.host->editorMaskInvert(row->id);
  else if (suffix == "menu") {
    const Metrics m = metrics(ctx);
    for (const MaskRowPlace& place : maskRowLayout(ctx)) {
      if (place.row != int32_t(n)) continue;
      const float ry = place.y + listTop(ctx) - maskUI(ctx).scroll;
      const RowParts p = rowParts(m, place.x, ry, place.w, place.h);
      // Opens the menu at the centre of the third icon: two steps of 16 down the column, plus half
      // of its 14 points.
      ctx.host->editorMaskMenu_at(row->id, {p.iconX + 7, p.iconTop + 32 + 7});
    }
  }
  return true;
}

int32_t maskStripDropIndex(EdCtx& ctx, float y, int32_t dragIndex, float* lineY) {
  std::vector<MaskRowPlace> rows = maskRowLayout(ctx);
  // Global is left out, so it stays last and no layer can be dropped below it.
  rows.erase(std::remove_if(rows.begin(), rows.end(), [](const MaskRowPlace& r) { return r.row < 0; }),
             rows.end());
  int32_t i = 0;
  for (const MaskRowPlace& r : rows)
    if (r.y + r.h / 2 < y) ++i;
  if (lineY)
    *lineY = rows.empty()              ? 0
             : size_t(i) < rows.size() ? rows[size_t(i)].y - 4
                                       : rows.back().y + rows.back().h + 4;
  // i counts the dragged row too. Once it is taken out, the rows after it move up by one, so row 0
  // dropped at i = 2 ends at index 1, and row 1 dropped at i = 1 or 2 stays where it is.
  return dragIndex < i ? i - 1 : i;
}

void maskStripDrag(EdCtx& ctx, float x, float y) {
  MaskUI& ui = maskUI(ctx);
  // The row may have disappeared from the snapshot since the press; the drag then does nothing.
  if (!rowAtIndex(ctx, ui.dragRow)) return;
  if (!ui.dragging) {
    // A lift needs more than 4 points, so a click that wobbles stays a click.
    if (std::hypot(x - ui.pressX, y - ui.pressY) <= 4) return;
    ui.dragging = true;
    const nui::Rect& P = panels(ctx).masks;
    const float t = std::min(std::max((P.w - 46) / 2, 20.0f), 48.0f);
    for (const MaskRowPlace& r : maskRowLayout(ctx)) {
      if (r.row != ui.dragRow) continue;
      // Stores the distance from the press point to the thumbnail's centre, so that adding it to
      // the pointer gives the centre of the lifted copy. The sum repeats metrics and rowParts: at
      // panel width 150 it is r.x + 71 - 61 + 22 + 50 = r.x + 82. A change of that geometry must
      // be made here too, or the copy jumps when lifted.
      ui.grabX = r.x + r.w / 2 - (2 * t + 4 + 22) / 2 + 22 + (2 * t + 4) / 2 - ui.pressX;
      ui.grabY = listTop(ctx) - ui.scroll + r.y + std::max(r.h - 18, 0.0f) / 2 - ui.pressY;
    }
  }
  ui.pointerX = x;
  ui.pointerY = y;
}

void maskStripDrop(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const bool moving = ui.dragging;
  const int32_t index = ui.dragRow;
  // The drag state is cleared before the early returns, so each release ends the gesture, whether
  // or not a row was moved.
  ui.dragRow = -1;
  ui.dragging = false;
  const PMEditorMaskRow* row = rowAtIndex(ctx, index);
  if (!moving || !row) return;
  const int32_t to = maskStripDropIndex(ctx, ui.pointerY - listTop(ctx) + ui.scroll, index);
  if (to != index && ctx.host) ctx.host->editorMaskMove_to(row->id, to);
}

bool cancelMaskStripDrag(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  // A press that has not become a lift is left armed and reported as false, so the caller can give
  // the key another use.
  if (!ui.dragging) return false;
  ui.dragging = false;
  ui.dragRow = -1;
  ctx.pressedId.clear();
  return true;
}

void drawMaskStripDrag(EdCtx& ctx) {
  MaskUI& ui = maskUI(ctx);
  const PMEditorMaskRow* row = rowAtIndex(ctx, ui.dragRow);
  if (!ui.dragging || !row) return;
  const nui::Rect& P = panels(ctx).masks;
  float line = 0;
  maskStripDropIndex(ctx, ui.pointerY - listTop(ctx) + ui.scroll, ui.dragRow, &line);
  // The line comes back in list coordinates; adding the list's top and subtracting the scroll puts
  // it on screen.
  ctx.fillRect({P.x + 8, listTop(ctx) - ui.scroll + line - 1, P.w - 16, 2}, nui::accentColor());
  const Metrics m = metrics(ctx);
  const float cx = ui.pointerX + ui.grabX - m.TW / 2, cy = ui.pointerY + ui.grabY - m.TH / 2;
  const nui::ImageStore::Entry* image = nullptr;
  if (!row->noMasks) {
    image = maskThumbnail(ctx, *row);
  } else if (const std::string name = currentPreviewName(ctx); !name.empty()) {
    image = ctx.images.find(name);
  }
  if (ctx.vg) {
    nvgSave(ctx.vg);
    nvgGlobalAlpha(ctx.vg, 0.7f);
  }
  ctx.fillRoundedRect({cx, cy, m.TW, m.TH}, 3, panelColour(16, 18, 21));
  drawImageFitted(ctx, image, {cx, cy, m.TW, m.TH}, 1);
  if (ctx.vg) nvgRestore(ctx.vg);
  // Stroked after the restore, so the outline is not faded with the 0.7 of the copy itself.
  ctx.strokeRoundedRect({cx - 1.5f, cy - 1.5f, m.TW + 3, m.TH + 3}, 4.5f, nui::accentColor(), 2);
}

void setMaskOverlayShown(EdCtx& ctx, bool shown) {
  // maskUI loads the stored preference on first use, so going through it before assigning keeps a
  // later first load from overwriting the new value.
  maskUI(ctx).overlayShown = shown;
  ns::defaults::setBoolForKey(shown, "NanoEditorMaskOverlayShown");
  ctx.showMessage(editorText(ctx, shown ? "Mask overlay shown" : "Mask overlay hidden"));
}

} // namespace pme
