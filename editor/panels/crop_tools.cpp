// SPDX-License-Identifier: GPL-3.0-or-later
// The edit gate, the crop page's state and the viewer's crop, level and zoom tools (see the header).
#include "editor/panels/crop_tools.h"

#include "editor/editor_host.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/editor_texts.h"
#include "editor/panels/panel_draw.h"
#include "editor/panels/panel_state.h"
#include "editor/panels/viewer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <utility>

namespace pme {

namespace {

constexpr double kPi = 3.14159265358979323846;

double degrees(double radians) {
  return radians * 180 / kPi;
}

// Angles are kept to a tenth of a degree, halves going away from zero: -2.25 becomes -2.3.
double round1(double v) {
  return std::round(v * 10) / 10;
}

bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}

// A rectangle in the viewer's coordinates, in double so that handle distances and angles aren't
// rounded to float.
struct Screen {
  double x, y, w, h;
};

// Maps the crop's fractions onto the displayed picture: with the picture at x 100 and 800 wide, a
// crop from 0.25 to 0.75 starts at 300 and is 400 wide. It goes through cropRect, so it follows a
// running drag.
Screen cropOnScreen(EdCtx& ctx) {
  const nui::Rect g = viewerImageRect(ctx);
  const std::array<double, 4> c = cropRect(ctx);
  return {g.x + g.w * c[0], g.y + g.h * c[1], g.w * (c[2] - c[0]), g.h * (c[3] - c[1])};
}

// Handles run clockwise from the top left: 0 top left, 1 top, 2 top right, 3 right, 4 bottom
// right, 5 bottom, 6 bottom left, 7 left. Even numbers are corners and odd ones sides, which
// cropToolDragged and constrainedCropDrag depend on. The handle must be 0 to 7, as it indexes the
// tables unchecked.
void handlePoint(const Screen& c, int handle, double& hx, double& hy) {
  static const double fx[] = {0, 0.5, 1, 1, 1, 0.5, 0, 0};
  static const double fy[] = {0, 0, 0, 0.5, 1, 1, 1, 0.5};
  hx = c.x + c.w * fx[handle];
  hy = c.y + c.h * fy[handle];
}

// The nearest handle less than 10 units away (a later one only when strictly nearer); -1 none.
int handleAt(const Screen& c, double x, double y) {
  int best = -1;
  double bestDistance = 10;
  for (int i = 0; i < 8; ++i) {
    double hx, hy;
    handlePoint(c, i, hx, hy);
    const double d = std::hypot(x - hx, y - hy);
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

bool inside(const Screen& c, double x, double y) {
  return x >= c.x && x < c.x + c.w && y >= c.y && y < c.y + c.h;
}

} // namespace

// Shows the user the reason on refusal, so call it only in answer to an action, not while drawing.
// True also guarantees that ctx.snapshot is set.
bool canEdit(EdCtx& ctx) {
  const PMEditorSnapshot* s = ctx.snapshot.get();
  if (!s || !s->hasPhoto) {
    ctx.showMessage(editorText(ctx, "Develop: no photo"));
    return false;
  }
  if (!s->editable || !s->photoOk) {
    ctx.showMessage(!s->editMessage.empty() ? s->editMessage : s->errorText);
    return false;
  }
  return true;
}

// Differs from canEdit in staying silent when there is no photo.
bool canEditCrop(EdCtx& ctx) {
  if (!ctx.snapshot || !ctx.snapshot->hasPhoto) return false;
  return canEdit(ctx);
}

// Does nothing when the page is already in that state. Otherwise it drops any crop drag or level
// stroke without committing it, and tells the host last, once the panel state is consistent.
void setCropPageOpen(EdCtx& ctx, bool open) {
  PanelState& state = panels(ctx);
  if (state.cropPageOpen == open) return;
  state.cropPageOpen = open;
  ctx.cropMode = open;
  if (open) state.inspectorTab = 0;
  state.cropDragKind = -1;
  state.cropMoved = false;
  state.liveStraightenOn = false;
  state.levelOn = state.levelDrawing = false;
  state.inspectorScroll = 0;
  if (open && ctx.snapshot && ctx.snapshot->hasPhoto && !ctx.snapshot->editable)
    ctx.showMessage(ctx.snapshot->editMessage);
  if (ctx.host) ctx.host->editorSetCropMode(open);
}

// The crop as it should look now: the live rectangle while a handle (0 to 7) or the whole crop (8)
// is dragged, otherwise the snapshot's. A straighten drag (9) leaves the rectangle alone. A stored
// crop no more than 0.001 wide or high, or holding NaN, reads as the whole frame, so callers can
// divide by its sides.
std::array<double, 4> cropRect(EdCtx& ctx) {
  const PanelState& state = panels(ctx);
  if (state.cropMoved && state.cropDragKind >= 0 && state.cropDragKind <= 8) return state.liveCrop;
  if (!ctx.snapshot) return {0, 0, 1, 1};
  const PMEditorSnapshot& s = *ctx.snapshot;
  if (!(s.cropRight - s.cropLeft > 0.001) || !(s.cropBottom - s.cropTop > 0.001)) return {0, 0, 1, 1};
  return {s.cropLeft, s.cropTop, s.cropRight, s.cropBottom};
}

double straightenAngle(EdCtx& ctx) {
  const PanelState& state = panels(ctx);
  if (state.liveStraightenOn) return state.liveStraightenAngle;
  return ctx.snapshot ? ctx.snapshot->straighten : 0;
}

void liveStraighten(EdCtx& ctx, double degreesValue) {
  // std::clamp passes NaN through, hence the separate test for finite values.
  if (!ctx.host || !std::isfinite(degreesValue)) return;
  ctx.host->editorLiveStraighten(std::clamp(degreesValue, -45.0, 45.0));
}

void commitStraighten(EdCtx& ctx, double degreesValue) {
  if (!std::isfinite(degreesValue)) return;
  const double a = round1(std::clamp(degreesValue, -45.0, 45.0));
  const double current = ctx.snapshot ? ctx.snapshot->straighten : 0;
  // A drag that returns to its starting angle has already sent live angles to the host, so the
  // live state is ended here although there is nothing to commit.
  if (std::fabs(a - current) < 0.005) {
    if (ctx.host) ctx.host->editorLiveEnd();
    return;
  }
  if (!canEditCrop(ctx) || !ctx.host) return;
  ctx.host->editorSetStraighten_undoName(a, editorText(ctx, "Straighten"));
}

void commitCrop(EdCtx& ctx, double l, double t, double r, double b) {
  if (!std::isfinite(l) || !std::isfinite(t) || !std::isfinite(r) || !std::isfinite(b)) return;
  if (!canEditCrop(ctx) || !ctx.host) return;
  const PMEditorSnapshot& s = *ctx.snapshot;
  // A crop that hasn't really changed is not sent to the host. The snapshot can be read without a
  // null test because canEditCrop has passed.
  if (std::fabs(l - s.cropLeft) < 0.00001 && std::fabs(t - s.cropTop) < 0.00001 &&
      std::fabs(r - s.cropRight) < 0.00001 && std::fabs(b - s.cropBottom) < 0.00001)
    return;
  ctx.host->editorSetCropLeft_top_right_bottom_undoName(l, t, r, b, editorText(ctx, "Crop"));
}

// Falls back to the previous picture while the current one isn't among the held images, so the
// tools measure against a picture that exists; empty when neither is held.
std::string currentPreviewName(EdCtx& ctx) {
  const auto held = [&](const std::string& name) {
    return !name.empty() && ctx.images.find(name) != nullptr;
  };
  if (held(ctx.photoImageName.current)) return ctx.photoImageName.current;
  if (held(ctx.photoImageName.previous)) return ctx.photoImageName.previous;
  return {};
}

// Crop fractions refer to the whole frame, so they can be laid over the picture only when the
// preview is one named "|crop". After the page opens, the overlay and the drags wait until such a
// preview is held.
bool previewShowsWholeFrame(EdCtx& ctx) {
  return panels(ctx).cropPageOpen && ctx.snapshot && ctx.snapshot->hasPhoto &&
         endsWith(currentPreviewName(ctx), "|crop");
}

// Gives the size of the uncropped frame in preview pixels, which serves for proportions and not as
// the photo's resolution. A cropped preview is scaled back up: 1000 wide with a crop from 0.25 to
// 0.75 means a frame 2000 wide. On failure the outputs are left untouched.
bool cropSourceSize(EdCtx& ctx, double& width, double& height) {
  const std::string name = currentPreviewName(ctx);
  const auto* entry = name.empty() ? nullptr : ctx.images.find(name);
  if (!entry || entry->width <= 0 || entry->height <= 0) return false;
  width = entry->width;
  height = entry->height;
  if (!endsWith(name, "|crop") && ctx.snapshot) {
    const double dw = ctx.snapshot->cropRight - ctx.snapshot->cropLeft;
    const double dh = ctx.snapshot->cropBottom - ctx.snapshot->cropTop;
    if (dw > 0.001 && dh > 0.001) {
      width /= dw;
      height /= dh;
    }
  }
  return true;
}

bool isOnZoomButton(EdCtx& ctx, float x, float y) {
  return zoomButtonRect(ctx).contains(x, y);
}

bool cropToolMouseDown(EdCtx& ctx, float x, float y, int clicks) {
  PanelState& state = panels(ctx);
  if (!state.cropPageOpen || !state.viewer.contains(x, y) || isOnZoomButton(ctx, x, y)) return false;
  // The press is claimed before the preview is known to fit, so while the whole-frame picture is
  // pending a press in the viewer is taken but starts no drag.
  ctx.pressedId = "croptool";
  if (!previewShowsWholeFrame(ctx)) return true;
  if (!canEditCrop(ctx)) {
    ctx.pressedId.clear();
    return true;
  }
  const Screen c = cropOnScreen(ctx);
  if (clicks >= 2) {
    if (inside(c, x, y))
      setCropPageOpen(ctx, false);
    else
      viewerDoubleClick(ctx, x, y);
    ctx.pressedId.clear();
    return true;
  }
  // The kinds are 0 to 7 for a handle, 8 to move the crop and 9 to straighten. Handles are tried
  // first because their reach of 10 units extends both into the crop and outside it.
  int kind = handleAt(c, x, y);
  if (kind < 0) kind = inside(c, x, y) ? 8 : 9;
  state.cropDragKind = kind;
  state.cropPressX = x;
  state.cropPressY = y;
  // pressCrop and angleAtPress stay fixed during the drag while the live values change. Each move
  // is worked out from the former, so rounding and clamping don't build up.
  state.pressCrop = state.liveCrop = cropRect(ctx);
  state.angleAtPress = state.liveStraightenAngle = straightenAngle(ctx);
  state.cropMoved = false;
  state.pressDirection = degrees(std::atan2(y - (c.y + c.h / 2), x - (c.x + c.w / 2)));
  return true;
}

void cropToolDragged(EdCtx& ctx, float x, float y) {
  PanelState& state = panels(ctx);
  if (!state.cropPageOpen || state.cropDragKind < 0 || !previewShowsWholeFrame(ctx)) return;
  const nui::Rect g = viewerImageRect(ctx);
  if (g.w < 1 || g.h < 1) return;
  const double nx = (x - g.x) / g.w, ny = (y - g.y) / g.h;
  const auto [L0, T0, R0, B0] = state.pressCrop;
  if (state.cropDragKind == 8) {
    state.cropMoved = true;
    const double w0 = R0 - L0, h0 = B0 - T0;
    // Limiting the left edge to 1 - w0 stops the crop at the border without shrinking it: a crop
    // from 0.2 to 0.6 pushed far right ends at 0.6 to 1.0.
    const double L = std::clamp((x - state.cropPressX) / g.w + L0, 0.0, 1 - w0);
    const double T = std::clamp((y - state.cropPressY) / g.h + T0, 0.0, 1 - h0);
    state.liveCrop = {L, T, L + w0, T + h0};
    return;
  }
  if (state.cropDragKind == 9) {
    const Screen c = cropOnScreen(ctx);
    const double dx = x - (c.x + c.w / 2), dy = y - (c.y + c.h / 2);
    // Close to the centre a tiny movement swings the direction wildly, so the angle holds still
    // there.
    if (std::hypot(dx, dy) < 12) return;
    // The turn since the press, brought into -180 to 180 so that crossing the left side doesn't
    // jump: pressed at 170 and now at -175 gives -345, which becomes 15.
    double a = degrees(std::atan2(dy, dx)) - state.pressDirection;
    while (a > 180) a -= 360;
    while (a <= -180) a += 360;
    a = round1(std::clamp(a + state.angleAtPress, -45.0, 45.0));
    // Angles move in steps of 0.1, so this drops repeats of the same value. Until the angle first
    // changes cropMoved stays false, and a release commits nothing.
    if (std::fabs(a - state.liveStraightenAngle) < 0.05) return;
    state.liveStraightenAngle = a;
    state.cropMoved = true;
    state.liveStraightenOn = true;
    liveStraighten(ctx, a);
    return;
  }
  state.cropMoved = true;
  double width = 0, height = 0;
  if (!cropSourceSize(ctx, width, height)) return;
  const int h = state.cropDragKind;
  if (state.aspectLock) {
    // The locked ratio is that of the crop when pressed, in pixels, not the chosen chip's. It
    // therefore also holds for a shape made by hand before the lock was switched on.
    const double ratio = (R0 - L0) * width / std::max((B0 - T0) * height, 0.000001);
    double l, t, r, b;
    if (constrainedCropDrag(h, std::clamp(nx, 0.0, 1.0), std::clamp(ny, 0.0, 1.0), L0, T0, R0, B0, ratio,
                            width, height, 0.02, l, t, r, b)) {
      state.liveCrop = {l, t, r, b};
      return;
    }
  }
  double L = L0, T = T0, R = R0, B = B0;
  // Only the edges the handle touches move, and they stay at least 0.02 of the frame from the
  // opposite edge. The left and top are settled before the right and bottom, whose limits use
  // them.
  if (h == 0 || h == 6 || h == 7) L = std::clamp(nx, 0.0, R0 - 0.02);
  if (h == 2 || h == 3 || h == 4) R = std::clamp(nx, L + 0.02, 1.0);
  if (h == 0 || h == 1 || h == 2) T = std::clamp(ny, 0.0, B0 - 0.02);
  if (h == 4 || h == 5 || h == 6) B = std::clamp(ny, T + 0.02, 1.0);
  state.liveCrop = {L, T, R, B};
}

// Commits before the drag state is cleared, as the clearing makes cropRect and straightenAngle
// read the snapshot again. A press that never moved anything commits nothing.
void cropToolMouseUp(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (state.cropMoved && state.cropDragKind >= 0 && state.cropDragKind <= 8) {
    const std::array<double, 4> c = state.liveCrop;
    commitCrop(ctx, c[0], c[1], c[2], c[3]);
  } else if (state.cropMoved && state.cropDragKind == 9) {
    commitStraighten(ctx, state.liveStraightenAngle);
  }
  state.cropDragKind = -1;
  state.cropMoved = false;
  state.liveStraightenOn = false;
}

// Returns 6 where a press would start straightening, and throughout such a drag even when the
// pointer passes over the crop; -1 elsewhere.
int cropCursor(EdCtx& ctx, float x, float y) {
  const PanelState& state = panels(ctx);
  if (!state.cropPageOpen) return -1;
  if (state.cropDragKind == 9) return 6;
  if (state.cropDragKind >= 0) return -1;
  if (!state.viewer.contains(x, y) || isOnZoomButton(ctx, x, y) || !previewShowsWholeFrame(ctx)) return -1;
  const Screen c = cropOnScreen(ctx);
  if (inside(c, x, y) || handleAt(c, x, y) >= 0) return -1;
  return 6;
}

// Resizes by one handle while keeping the pixel ratio. Corners hold the opposite corner still;
// sides hold the opposite edge and grow evenly about the middle of the other axis. It works in
// fractions of the frame, with px and py expected in 0 to 1, and returns false without touching
// the outputs when the input is unusable.
bool constrainedCropDrag(int handle, double px, double py, double L, double T, double R, double B,
                         double ratio, double width, double height, double minimum, double& oL, double& oT,
                         double& oR, double& oB) {
  if (!(ratio > 0) || handle < 0 || handle > 7 || width < 1 || height < 1) return false;
  // Turns the pixel ratio into one between fractions, so that w = h * k throughout. On a 6000 x
  // 4000 frame, 3:2 gives k = 1 and a square gives about 0.667.
  const double k = ratio * height / width;
  double nL = L, nT = T, nR = R, nB = B;
  if (handle % 2 == 0) {
    const bool left = handle == 0 || handle == 6, top = handle == 0 || handle == 2;
    const double ax = left ? R : L, ay = top ? B : T;
    const double dx = std::fabs(px - ax), dy = std::fabs(py - ay);
    double w = dx, h = dx / k;
    // Takes the larger of the two boxes the pointer suggests, so the box reaches it on both axes.
    // With k = 1, distances of 0.3 and 0.2 give 0.3 x 0.3.
    if (dx / k < dy) {
      h = dy;
      w = dy * k;
    }
    // The room between the fixed corner and the frame's edges. When one side runs out of room, the
    // other shrinks with it to keep the ratio.
    const double rx = left ? ax : 1 - ax, ry = top ? ay : 1 - ay;
    if (rx < w) {
      w = rx;
      h = rx / k;
    }
    if (ry < h) {
      h = ry;
      w = ry * k;
    }
    // Raises both sides to the minimum, then enlarges whichever is too small for the ratio: with k
    // = 2, a box of 0.01 x 0.005 becomes 0.02 x 0.02 and then 0.04 x 0.02.
    double h2 = std::max(minimum, h), w2 = std::max(minimum, w);
    if (w2 / k <= h2)
      w2 = h2 * k;
    else
      h2 = w2 / k;
    if (left) {
      nL = ax - w2;
      nR = ax;
    } else {
      nL = ax;
      nR = ax + w2;
    }
    if (top) {
      nT = ay - h2;
      nB = ay;
    } else {
      nT = ay;
      nB = ay + h2;
    }
  } else if (handle == 1 || handle == 5) {
    const bool top = handle == 1;
    const double mx = (L + R) / 2;
    double h = std::max(top ? B - py : py - T, minimum);
    // The width grows both ways from the middle, so the nearer frame edge limits it: a crop from
    // 0.2 to 0.6 has its middle at 0.4 and can be at most 0.8 wide.
    const double limit = 2 * std::min(mx, 1 - mx);
    double w = h * k;
    if (limit < w) {
      w = limit;
      h = limit / k;
    }
    const double room = top ? B : 1 - T;
    if (room < h) {
      h = room;
      w = room * k;
    }
    if (top)
      nT = B - h;
    else
      nB = T + h;
    nL = mx - w / 2;
    nR = mx + w / 2;
  } else {
    const bool left = handle == 7;
    const double my = (T + B) / 2;
    // The same as for the top and bottom handles with the axes exchanged. The minimum comes before
    // the frame limits, so the limits win where both can't be met.
    double w = std::max(left ? R - px : px - L, minimum);
    const double limit = 2 * std::min(my, 1 - my);
    double h = w / k;
    if (limit < h) {
      h = limit;
      w = limit * k;
    }
    const double room = left ? R : 1 - L;
    if (room < w) {
      w = room;
      h = room / k;
    }
    if (left)
      nL = R - w;
    else
      nR = L + w;
    nT = my - h / 2;
    nB = my + h / 2;
  }
  // Catches rounding, and a corner box that was raised to the minimum after being fitted to the
  // frame.
  oL = std::clamp(nL, 0.0, 1.0);
  oT = std::clamp(nT, 0.0, 1.0);
  oR = std::clamp(nR, 0.0, 1.0);
  oB = std::clamp(nB, 0.0, 1.0);
  return true;
}

// Gives the total angle to set, not a correction. The line is drawn over a picture already turned
// by the present angle, so its tilt is subtracted from that: from 0, a line falling 5 over 100 to
// the right gives -2.9. The direction of drawing doesn't matter, as opposite directions fold
// together.
double levelAngle(EdCtx& ctx) {
  const PanelState& s = panels(ctx);
  double a = degrees(std::atan2(s.levelY1 - s.levelY0, s.levelX1 - s.levelX0));
  while (a > 90) a -= 180;
  while (a <= -90) a += 180;
  // Measures steep lines against the vertical: a line at 87 degrees counts as -3, so a wall serves
  // as well as a horizon.
  if (a > 45)
    a -= 90;
  else if (a < -45)
    a += 90;
  return round1(std::clamp(straightenAngle(ctx) - a, -45.0, 45.0));
}

void toggleLevelTool(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (state.levelOn) {
    state.levelOn = state.levelDrawing = false;
    return;
  }
  if (!canEditCrop(ctx)) return;
  // Must come before levelOn is set, because opening the page clears the level state.
  if (!state.cropPageOpen) setCropPageOpen(ctx, true);
  state.levelOn = true;
  state.levelDrawing = false;
  ctx.showMessage(editorText(ctx, "Level: drag along the horizon or a vertical"));
}

// False leaves the press to others: when the tool is off, outside the viewer or on the zoom
// button. A tool still on after the page has closed is switched off here.
bool levelToolMouseDown(EdCtx& ctx, float x, float y) {
  PanelState& state = panels(ctx);
  if (!state.levelOn) return false;
  if (!state.cropPageOpen) {
    state.levelOn = state.levelDrawing = false;
    return false;
  }
  if (!state.viewer.contains(x, y) || isOnZoomButton(ctx, x, y)) return false;
  state.levelX0 = state.levelX1 = x;
  state.levelY0 = state.levelY1 = y;
  state.levelDrawing = true;
  ctx.pressedId = "leveltool";
  return true;
}

void levelToolDragged(EdCtx& ctx, float x, float y) {
  PanelState& state = panels(ctx);
  if (!state.levelDrawing) return;
  state.levelX1 = x;
  state.levelY1 = y;
}

bool levelToolMouseUp(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.levelDrawing) return false;
  const double length = std::hypot(state.levelX1 - state.levelX0, state.levelY1 - state.levelY0);
  // A stroke shorter than 8 units is too short for a reliable angle and changes nothing. The tool
  // goes off in both cases, so each stroke needs it switched on again.
  if (length >= 8) {
    const double angle = levelAngle(ctx);
    state.levelOn = state.levelDrawing = false;
    if (std::fabs(angle - straightenAngle(ctx)) >= 0.05) commitStraighten(ctx, angle);
  } else {
    state.levelOn = state.levelDrawing = false;
  }
  return true;
}

bool cancelLevelTool(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.levelOn) return false;
  state.levelOn = state.levelDrawing = false;
  // Clears the press only if it belongs to this tool, so a press held by another control survives.
  if (ctx.pressedId == "leveltool") ctx.pressedId.clear();
  return true;
}

bool viewerDragStart(EdCtx& ctx, float x, float y, bool panKeyHeld) {
  PanelState& state = panels(ctx);
  if (!state.viewer.contains(x, y) || isOnZoomButton(ctx, x, y) || !ctx.snapshot || !ctx.snapshot->hasPhoto)
    return false;
  // The pan key wins over the zoom tool. The press is taken even when the picture can't be panned,
  // and so doesn't fall through to zooming.
  if (panKeyHeld) {
    state.panModeUsed = true;
    if (canPanViewer(ctx)) {
      state.panAnchorX = x;
      state.panAnchorY = y;
      ctx.panning = true;
      ctx.pressedId = "viewer";
    }
    return true;
  }
  if (!state.zoomToolHeld) return false;
  state.zoomPressX = x;
  state.zoomPressY = y;
  state.zoomPressed = true;
  state.zoomScrubbing = false;
  state.zoomAtPress = viewerScale(ctx);
  ctx.pressedId = "zoomscrub";
  return true;
}

void zoomScrubDragged(EdCtx& ctx, float x, float y) {
  PanelState& state = panels(ctx);
  if (!state.zoomPressed) return;
  const double dx = x - state.zoomPressX;
  // Up to 3 units of movement still count as a click. Once scrubbing has begun, coming back within
  // that distance doesn't end it.
  if (!state.zoomScrubbing && std::hypot(dx, y - state.zoomPressY) <= 3) return;
  state.zoomScrubbing = true;
  // The scale grows exponentially from the one at the press: 100 units right is about 2.7 times,
  // 100 left about 1/2.7, and back at the start gives the old scale. The point pressed, not the
  // pointer, is passed as the zoom's centre.
  zoomViewerTo(ctx, state.zoomPressX, state.zoomPressY, state.zoomAtPress * std::exp(0.01 * dx));
}

void zoomToolMouseUp(EdCtx& ctx, float x, float y, uint64_t modifierFlags) {
  PanelState& state = panels(ctx);
  if (!state.zoomPressed) return;
  state.zoomPressed = false;
  // A scrub has already set its zoom, so its release must not add the click's step of 2, or 0.5
  // with Alt.
  if (state.zoomScrubbing) {
    state.zoomScrubbing = false;
    return;
  }
  zoomViewerTo(ctx, x, y, viewerScale(ctx) * ((modifierFlags & kAltModifier) ? 0.5 : 2.0));
}

int zoomCursor(EdCtx& ctx, float x, float y, uint64_t modifierFlags) {
  const PanelState& state = panels(ctx);
  if (!state.zoomToolHeld || !state.viewer.contains(x, y) || isOnZoomButton(ctx, x, y)) return 0;
  return (modifierFlags & kAltModifier) ? 2 : 1;
}

void zoomStep(EdCtx& ctx, bool zoomIn) {
  const nui::Rect& v = panels(ctx).viewer;
  zoomViewerTo(ctx, v.x + v.w / 2, v.y + v.h / 2, viewerScale(ctx) * (zoomIn ? 2.0 : 0.5));
}

namespace {

// The "%s %+.1f°" pill of an angle, its left top at (x, y).
void anglePill(EdCtx& ctx, float x, float y, double angle, bool centredAtX) {
  char text[96];
  // The sign is always printed, so a turn either way is clear, and snprintf cuts a long translated
  // label to fit the buffer.
  std::snprintf(text, sizeof text, "%s %+.1f°", editorText(ctx, "Angle").c_str(), angle);
  const float w = ctx.textWidth(text, 11) + 16;
  const float left = centredAtX ? x - w / 2 : x;
  ctx.fillRoundedRect({left, y, w, 20}, 10, nvgRGBAf(0, 0, 0, 0.6f));
  ctx.text(left + w / 2, y + 10.5f, text, panelColour(218, 221, 226), 11,
           NVG_ALIGN_CENTER | NVG_ALIGN_MIDDLE);
}

} // namespace

void drawCropOverlay(EdCtx& ctx) {
  if (!previewShowsWholeFrame(ctx)) return;
  PanelState& state = panels(ctx);
  const nui::Rect v = state.viewer;
  const nui::Rect g = viewerImageRect(ctx);
  const Screen c = cropOnScreen(ctx);
  const float cx = float(c.x), cy = float(c.y), cw = float(c.w), ch = float(c.h);
  if (ctx.vg) {
    nvgSave(ctx.vg);
    nvgScissor(ctx.vg, v.x, v.y, v.w, v.h);
  }
  const NVGcolor shade = nvgRGBAf(0, 0, 0, 0.55f);
  // Four bands round the crop: the upper and lower ones span the picture, the side ones only the
  // crop's height. They don't overlap, since shading a corner twice would show darker.
  ctx.fillRect({g.x, g.y, g.w, cy - g.y}, shade);
  ctx.fillRect({g.x, cy + ch, g.w, g.y + g.h - cy - ch}, shade);
  ctx.fillRect({g.x, cy, cx - g.x, ch}, shade);
  ctx.fillRect({cx + cw, cy, g.x + g.w - cx - cw, ch}, shade);
  const NVGcolor thirds = nvgRGBAf(1, 1, 1, 0.35f);
  for (int j = 1; j <= 2; ++j) {
    ctx.vline(cx + cw * j / 3, cy, cy + ch, thirds);
    ctx.hline(cx, cx + cw, cy + ch * j / 3, thirds);
  }
  ctx.strokeRoundedRect({cx, cy, cw, ch}, 0, nvgRGBAf(1, 1, 1, 0.9f), 1);
  for (int i = 0; i < 8; ++i) {
    double hx, hy;
    handlePoint(c, i, hx, hy);
    const nui::Rect h{float(hx) - 4, float(hy) - 4, 8, 8};
    ctx.fillRect(h, state.cropDragKind == i ? nui::accentColor() : panelColour(218, 221, 226));
    ctx.strokeRoundedRect(h, 0, panelColour(16, 18, 21), 1);
  }
  if (state.cropDragKind == 9) anglePill(ctx, cx + cw / 2, cy + 10, straightenAngle(ctx), true);
  if (ctx.vg) nvgRestore(ctx.vg);
  // Added even without a drawing context, so the crop area still has its node when nothing is
  // painted.
  nui::Node node;
  node.role = nui::RoleImage;
  node.id = "editor.viewer.crop";
  node.name = editorText(ctx, "Crop");
  node.help = editorText(ctx, "Drag inside to move, drag a handle to resize, drag outside to straighten.");
  node.rect = {cx, cy, cw, ch};
  ctx.addNode(std::move(node));
}

void drawLevelLine(EdCtx& ctx) {
  PanelState& state = panels(ctx);
  if (!state.levelDrawing || !ctx.vg) return;
  const nui::Rect v = state.viewer;
  nvgSave(ctx.vg);
  nvgScissor(ctx.vg, v.x, v.y, v.w, v.h);
  const NVGcolor accent = nui::accentColor();
  nvgBeginPath(ctx.vg);
  nvgMoveTo(ctx.vg, state.levelX0, state.levelY0);
  nvgLineTo(ctx.vg, state.levelX1, state.levelY1);
  nvgStrokeColor(ctx.vg, accent);
  nvgStrokeWidth(ctx.vg, 1.5f);
  nvgStroke(ctx.vg);
  for (const auto& [x, y] :
       {std::pair{state.levelX0, state.levelY0}, std::pair{state.levelX1, state.levelY1}}) {
    nvgBeginPath(ctx.vg);
    nvgCircle(ctx.vg, x, y, 3.5f);
    nvgFillColor(ctx.vg, accent);
    nvgFill(ctx.vg);
  }
  // The same 8 units as in levelToolMouseUp, so the angle appears only when letting go would use
  // it.
  if (std::hypot(state.levelX1 - state.levelX0, state.levelY1 - state.levelY0) >= 8)
    anglePill(ctx, state.levelX1 + 12, state.levelY1 + 12, levelAngle(ctx), false);
  nvgRestore(ctx.vg);
}

} // namespace pme
