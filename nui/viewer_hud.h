// SPDX-License-Identifier: GPL-3.0-or-later
// The full-screen viewer's head-up display: a passive view drawn over the photo from the last
// snapshot the viewer handed over, with its own toolkit context, hit zones, face boxes, notice and
// pictures. It reports what the user did to its host. UI thread only.
#pragma once

#include "foundation/imageio/image.h"
#include "nui/ctx.h"
#include "win/stage/api/stage_view.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// One detected face, in HUD-local points.
struct PMViewerHUDFace {
  int64_t id = 0;
  nui::Rect rect;
  std::string name;    // empty for an unnamed face
  std::string toolTip; // an unnamed face's box tooltip and its chip's help text
  bool noLabel = false; // outline only
};

// What the HUD shows; read-only once handed over.
struct PMViewerHUDSnapshot {
  std::string title;
  std::string counter;
  std::string pages;
  std::string dimensions;
  std::string cacheLine;
  int64_t cacheKind = 0; // 0 other, 1 memory, 2 disk cache, 3 unreadable
  std::vector<std::string> hints;
  std::string emptyText;
  bool maskAvailable = false;
  bool maskShown = false;
  std::string maskTitle, maskShortcut, maskToolTip;
  NVGcolor maskTint{0, 0, 0, 0};
  bool maskTintSet = false;
  std::string editTitle, editShortcut, editToolTip;
  std::shared_ptr<const vxlib::imageio::Image> editIcon;
  std::string editIconName;
  std::string cameraLine;
  std::string notice;
  std::vector<PMViewerHUDFace> faces;
  std::string facePrompt;
};

// The viewer's HUD controller: what the user did on the HUD.
class PMViewerHUDHost {
public:
  virtual ~PMViewerHUDHost() = default;
  virtual void hudToggleMask() = 0;
  virtual void hudEdit() = 0;
  virtual void hudActivateFace(int64_t faceId) = 0;
  // No items: no menu.
  virtual std::vector<PMMenuItem> hudFaceMenu(int64_t faceId) = 0;
  virtual void hudFaceMenuChose(const std::string& itemId, int64_t faceId) = 0;
};

namespace pmv {

enum HitKind : int32_t {
  Press = 0,   // a control that a click activates
  Context = 1, // a face box that answers a context click
  Hover = 2,   // shows a tooltip only
};

struct HitZone {
  nui::Rect rect; // HUD-local points
  std::string id;
  int32_t kind = Press;
  std::string toolTip;
};

// The viewer's toolkit context. Everything is drawn in HUD-local points.
class Ctx : public nui::Ctx {
public:
  ~Ctx() override;

  std::shared_ptr<const PMViewerHUDSnapshot> snapshot;
  std::vector<HitZone> zones; // this frame's, in drawing order
  nui::Rect buttonsAnchor;
  std::string notice; // shown or fading out
  double noticeShownAt = 0;
  double noticeHiddenAt = -1; // -1 while shown
  nui::Rect hudRect;          // stage coordinates
  std::string hoverId;
  float noticeOpacity = 0; // of the notice last drawn

  // Topmost zone under a HUD-local point; Press zones always count.
  const HitZone* zoneAt(float x, float y, bool includeContext, bool includeHover) const;

  // Panels. The card-drawing ones return the card's rectangle (zero when nothing was drawn).
  void drawHUD();
  nui::Rect drawInfoCard();
  nui::Rect drawHints();
  nui::Rect drawActionButtons();
  nui::Rect drawCameraLine(float left);
  nui::Rect drawNotice();
  void drawPanel(nui::Rect r, bool highlighted);
  void addTextNode(const std::string& id, const std::string& label, nui::Rect r);
  nui::Rect drawActionButton(float right, float cy, const std::string& id, const std::string& title,
                             const std::string& shortcut, const std::string& toolTip,
                             const nui::ImageStore::Entry* icon, const NVGcolor* tint);

  // Face boxes.
  void drawFaces();
  nui::Rect drawFaceChip(float x, float y, const std::string& text, const char* symbol, bool highlighted);
  void strokeDashedRect(nui::Rect r, NVGcolor colour, float strokeWidth);

  // The symbol of the emoji at the start of text, at pixelSize; null when there is none.
  const nui::ImageStore::Entry* emojiImage(const std::string& text, int pixelSize);

private:
  void addZone(nui::Rect r, const std::string& id, int32_t kind, const std::string& toolTip);
};

// "emoji." and the code points of text in hexadecimal joined by "-"; none for empty text or
// malformed UTF-8.
std::optional<std::string> emojiSymbolName(const std::string& text);

// One pixel as premultiplied red, green, blue, alpha in 0..1 (non-finite channels become 0).
std::array<float, 4> readPixelRGBA(const vxlib::imageio::Image& image, int x, int y);

// Fits image into an n × n premultiplied RGBA buffer (zeroed by the caller), centred and
// area-averaged. False when the image is malformed.
bool fillPicture(const vxlib::imageio::Image& image, unsigned char* out, int n);

// The texture of a picture under key + "|" + size; null without an image or when it is refused.
const nui::ImageStore::Entry* picture(Ctx& ctx, const std::string& key, const vxlib::imageio::Image* image,
                                      int pixelSize);

// The colour of the cache line for a snapshot's cacheKind.
NVGcolor cacheLineColour(int64_t cacheKind);

// Base-10 integer at the start of text (leading blanks, optional sign); 0 when there is none.
int64_t readDecimalId(const std::string& text);

} // namespace pmv

class PMViewerHUDView {
public:
  class Impl;

  explicit PMViewerHUDView(PMViewerHUDHost* host);
  ~PMViewerHUDView();
  PMViewerHUDView(const PMViewerHUDView&) = delete;
  PMViewerHUDView& operator=(const PMViewerHUDView&) = delete;

  std::unique_ptr<Impl> impl;
  PMViewerHUDHost* host = nullptr;
  std::shared_ptr<const PMViewerHUDSnapshot> snapshot;
  NUIStageView* stageView = nullptr; // the viewer sets it before every draw
  nui::Rect rect;                    // stage coordinates, refreshed on every draw
  std::string toolTipText;
  std::shared_ptr<int32_t> aliveToken;

  void draw(nui::Ctx& outer, float x, float y, float w, float h);
  void releaseTextures(NVGcontext* vg);
  void setSnapshot(std::shared_ptr<const PMViewerHUDSnapshot> snap);
  void endEditing(bool commit);
  // True with cursor 0 (the arrow) over a Press zone.
  bool cursorAt(NUIPoint p, int* cursor);
  bool mouseDown(NUIPoint p, int64_t clickCount, uint64_t modifiers);
  bool mouseDragged(NUIPoint p, int64_t clickCount, uint64_t modifiers);
  // May destroy the view (through the host); touches nothing of it afterwards then.
  bool mouseUp(NUIPoint p, uint64_t modifiers);
  bool mouseMoved(NUIPoint p);
  void mouseExited();
  // May destroy the view (through the host or while the menu is open).
  bool rightMouseDown(NUIPoint p);
  std::string toolTip() const { return toolTipText; }

  pmv::Ctx& context();
};

class PMViewerHUDView::Impl {
public:
  explicit Impl(PMViewerHUDView* v) : view(v) {}
  PMViewerHUDView* view;
  pmv::Ctx ctx;

  void installSnapshot(std::shared_ptr<const PMViewerHUDSnapshot> snap);
  void drawFrame(nui::Ctx& outer, nui::Rect r);
  void hover(float x, float y);
  void press(float x, float y);
  // Both may destroy the view; they return at once when it is gone.
  void release(float x, float y);
  void contextClick(NUIStageView* stage, float x, float y);
};
