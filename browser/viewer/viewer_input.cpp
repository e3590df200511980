// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's input while it is visible: keys, left-button zoom gestures and clicks, middle-button
// panning, wheel and pinch, and the right-click menu of ratings and colour labels. Pointer events
// go to the head-up display first; what it leaves drives the GPU view.
#include "browser/viewer/viewer.h"

#include "foundation/filetypes.h"
#include "nui/pmg_runtime.h"
#include "xmp/sidecar_writer.h"

#include <cmath>
#include <cstdlib>

namespace pm::browser {

namespace viewer_input_detail {

// Key codes of the stage's key events.
enum Key : uint16_t {
  kKeyE = 14,
  kKeyZ = 6,
  kKeyEquals = 24,
  kKeyMinus = 27,
  kKeyRightBracket = 30,
  kKeyLeftBracket = 33,
  kKeyI = 34,
  kKeyReturn = 36,
  kKeyL = 37,
  kKeyJ = 38,
  kKeyK = 40,
  kKeyComma = 43,
  kKeyM = 46,
  kKeyPeriod = 47,
  kKeySpace = 49,
  kKeyEscape = 53,
  kKeypadPlus = 69,
  kKeypadEnter = 76,
  kKeypadMinus = 78,
  kKeyPageUp = 116,
  kKeyPageDown = 121,
  kKeyLeft = 123,
  kKeyRight = 124,
  kKeyUp = 126,
};

// The codes are listed one by one because they are not contiguous: 24 and 27 lie between them and
// belong to the equals and minus keys, so a range test from 18 to 29 would take the zoom keys for
// digits.
bool isDigitKey(uint16_t code) {
  switch (code) {
  case 18:
  case 19:
  case 20:
  case 21:
  case 22:
  case 23:
  case 25:
  case 26:
  case 28:
  case 29:
    return true;
  default:
    return false;
  }
}

constexpr double kDragThreshold = 3.0; // points before a press counts as a drag
constexpr int kCursorSizeAll = 3;
constexpr int kCursorCrosshair = 4;
constexpr const char* kRatingPrefix = "viewer.rating.";
constexpr const char* kLabelPrefix = "viewer.label.";

// Turns NaN and both infinities into 0, so a malformed wheel delta pans by nothing instead of
// spoiling the view's offset for good.
double finiteOrZero(double v) {
  return std::isfinite(v) ? v : 0;
}

} // namespace viewer_input_detail

// Converts a stage point, whose y grows downwards, to the view's own space, whose y grows upwards
// from the viewport's lower edge. With viewport.y 100 and a height of 600, stage y 250 becomes 600
// - 150 = 450. Points handed to the view's zoom and gesture calls go through here.
NUIPoint FullscreenViewer::viewPoint(NUIPoint p) const {
  return {p.x - viewport.x, viewportHeight() - (p.y - viewport.y)};
}

// ---- Keyboard

bool FullscreenViewer::takesBeforeCommands(const NUIKeyEvent& event) {
  using namespace viewer_input_detail;
  // Accepts only Alt with Left or Right and without the Command flag; Shift makes no difference.
  // These are the presses that keyDown turns into page steps.
  const uint64_t flags = event.modifierFlags;
  return (event.keyCode == kKeyLeft || event.keyCode == kKeyRight) && (flags & pmg::kFlagAlt) &&
         !(flags & pmg::kFlagCommand);
}

// Returns true when the key was used here. The order of the stages matters: playback keys of a
// media file come first, so Shift+M on a video never reaches the mask toggle. The main switch
// follows, and only keys it does not list get as far as the Command combinations and the rating
// digits.
bool FullscreenViewer::keyDown(const NUIKeyEvent& event) {
  using namespace viewer_input_detail;
  ViewerServices& s = viewerServices();
  const uint64_t flags = event.modifierFlags;
  const bool shift = flags & pmg::kFlagShift;
  const bool alt = flags & pmg::kFlagAlt;
  const bool ctrl = flags & pmg::kFlagCommand;
  const uint16_t code = event.keyCode;

  const std::string selected = selectedPath();
  if (!selected.empty() && pm::filetypes::isMediaFile(selected)) {
    const bool plain = !shift && !alt && !ctrl;
    const bool playback = (plain && (code == kKeyL || code == kKeyJ || code == kKeyK || code == kKeyComma ||
                                     code == kKeyPeriod)) ||
                          (code == kKeyM && shift && !alt && !ctrl);
    if (playback) {
      // A held key repeats, so the notice is given for the first press alone; repeats are still
      // consumed.
      if (!event.isRepeat && s.hasGridCoordinator())
        s.notice(s.localized("Video and audio playback is not available in Plovermark for Linux yet."),
                 false);
      return true;
    }
  }

  switch (code) {
  case kKeyZ:
    // Z does nothing on the way down but is claimed, so that no one else acts on it. Its effect
    // comes in keyUp.
    return !ctrl;
  case kKeyEquals:
  case kKeypadPlus:
    if (!ctrl) return false;
    zoomStep(true);
    return true;
  case kKeyMinus:
  case kKeypadMinus:
    if (!ctrl) return false;
    zoomStep(false);
    return true;
  case kKeyI:
    return !ctrl;
  case kKeyM:
    if (ctrl) return false;
    // Without the repeat test a held M would flip the mask on and off for as long as the key is
    // down.
    if (!event.isRepeat) toggleMask();
    return true;
  case kKeyPageUp:
  case kKeyPageDown:
    if (pageCount <= 1) return false;
    // goToPage clamps the number, so Page Down on the last page changes nothing, yet the key still
    // counts as handled.
    goToPage(chosenPage() + (code == kKeyPageDown ? 1 : -1));
    return true;
  case kKeyReturn:
  case kKeypadEnter:
    return false;
  case kKeyLeft:
    if (alt)
      goToPage(chosenPage() - 1);
    else
      navigatePrevious();
    return true;
  case kKeyRight:
    if (alt)
      goToPage(chosenPage() + 1);
    else
      navigateNext();
    return true;
  case kKeyUp:
    if (!ctrl) return false;
    close();
    return true;
  case kKeySpace:
  case kKeyEscape:
    close();
    return true;
  default:
    break;
  }
  // This block returns for every code, so a digit pressed with Command never reaches the rating
  // step below.
  if (ctrl) {
    switch (code) {
    case kKeyE:
      editAction();
      return true;
    case kKeyLeftBracket:
      rotate(-1);
      return true;
    case kKeyRightBracket:
      rotate(1);
      return true;
    default:
      return false;
    }
  }
  if (!alt && isDigitKey(code)) {
    // The grid may change the photo's rating in answer to the digit, so the remembered one is
    // forgotten first and ratingLabelMenu asks for it again.
    cachedRatingPath.clear();
    return s.gridKeyDown(event).value_or(false);
  }
  return false;
}

bool FullscreenViewer::keyUp(const NUIKeyEvent& event) {
  if (event.keyCode != viewer_input_detail::kKeyZ) return false;
  // Releasing Z abandons a press in progress: the drags and the mouse-up that follow find
  // pressArmed false and neither zoom nor count as a click.
  pressArmed = pressMoved = false;
  return true;
}

// ---- Left button

void FullscreenViewer::mouseDown(NUIPoint p, int64_t clicks, uint64_t modifiers) {
  // Whoever takes the press keeps it until the release. When the HUD takes it, pressArmed stays
  // untouched and hudOwnsMouse sends the drags and the mouse-up to the HUD, wherever the pointer
  // goes meanwhile.
  if (hud.view->mouseDown(p, clicks, modifiers)) {
    hudOwnsMouse = true;
    return;
  }
  pressArmed = true;
  clickCount = clicks;
  pressPoint = p;
  view.beginGesture(viewPoint(p), viewRect());
}

void FullscreenViewer::mouseDragged(NUIPoint p, uint64_t modifiers) {
  if (hudOwnsMouse) {
    hud.view->mouseDragged(p, clickCount, modifiers);
    return;
  }
  if (!pressArmed) return;
  // Once set, pressMoved lasts until the press ends, so dragging out and back is not mistaken for
  // a click. A move of 2 right and 2 down is about 2.83 points and still a click; 3 points in one
  // direction is a drag.
  if (std::hypot(p.x - pressPoint.x, p.y - pressPoint.y) >= viewer_input_detail::kDragThreshold)
    pressMoved = true;
  // The zoom follows the whole horizontal distance from the press point, not the step since the
  // last event, and relies on the beginGesture call made in mouseDown. Vertical movement counts
  // only towards the drag threshold.
  view.zoomFromGesture(p.x - pressPoint.x, viewRect());
  requestRedraw();
}

void FullscreenViewer::mouseUp(NUIPoint p, uint64_t modifiers) {
  if (hudOwnsMouse) {
    // Cleared before the HUD is called, so anything the HUD sets off on release already sees the
    // press as over.
    hudOwnsMouse = false;
    hud.view->mouseUp(p, modifiers);
    return;
  }
  if (!pressArmed) return;
  pressArmed = false;
  if (!pressMoved) {
    // A count of 1 zooms around the pointer, by 2 or with Alt by one half; a count of 2 or more
    // puts zoom and pan back.
    if (clickCount < 2)
      view.zoomAround((modifiers & pmg::kFlagAlt) ? 0.5 : 2, viewPoint(p), viewRect());
    else
      view.resetZoomPan();
    requestRedraw();
  }
  pressMoved = false;
}

void FullscreenViewer::mouseMoved(NUIPoint p) {
  pointer = p;
  hud.view->mouseMoved(p);
}

void FullscreenViewer::mouseExited() {
  hud.view->mouseExited();
}

// ---- Other buttons, wheel and pinch

void FullscreenViewer::otherMouseDown(NUIPoint p, int64_t button) {
  if (button != 2) return;
  panning = true;
  panLast = p;
}

void FullscreenViewer::otherMouseDragged(NUIPoint p, int64_t) {
  if (!panning) return;
  // Stage y grows downwards, the view's upwards.
  view.panBy(p.x - panLast.x, -(p.y - panLast.y), viewRect());
  requestRedraw();
  // Moving the reference point with each event makes every panBy receive only the latest step;
  // otherwise the earlier distance would be added again each time.
  panLast = p;
}

void FullscreenViewer::otherMouseUp(NUIPoint, int64_t) {
  panning = false;
}

void FullscreenViewer::scrollWheel(NUIPoint p, double dx, double dy, bool precise) {
  using viewer_input_detail::finiteOrZero;
  const uint64_t held = viewerServices().modifierFlags();
  // Precise deltas pan unless Command or Alt is held; all other wheel input zooms around the
  // pointer.
  if (precise && !(held & (pmg::kFlagCommand | pmg::kFlagAlt))) {
    view.panBy(finiteOrZero(dx), -finiteOrZero(dy), viewRect());
    requestRedraw();
    return;
  }
  if (dy == 0) return;
  // The exponential makes equal and opposite turns cancel: a dy of 100 gives about 1.65, -100
  // about 0.61, and their product is 1. NaN passes the zero test above, so it is caught here and
  // leaves the zoom unchanged.
  const double factor = std::isfinite(dy) ? std::exp(dy * 0.005) : 1.0;
  view.zoomAround(factor, viewPoint(p), viewRect());
  requestRedraw();
}

void FullscreenViewer::magnify(double factor, NUIPoint p) {
  // Keeps zero, negative and non-finite factors away from the view; the smallest factor one pinch
  // event can apply is 0.05.
  if (!std::isfinite(factor) || factor <= 0.05) factor = 0.05;
  view.zoomAround(factor, viewPoint(p), viewRect());
  requestRedraw();
}

int FullscreenViewer::cursorAt(NUIPoint p) {
  // A running pan outranks the HUD, so the cursor does not change while the drag crosses HUD
  // controls.
  if (panning) return viewer_input_detail::kCursorSizeAll;
  int cursor = 0;
  if (hud.view->cursorAt(p, &cursor)) return cursor;
  return viewer_input_detail::kCursorCrosshair;
}

std::string FullscreenViewer::toolTip() {
  return hud.view->toolTip();
}

// ---- The rating and label menu

void FullscreenViewer::rightMouseDown(NUIPoint p) {
  if (hud.view->rightMouseDown(p)) return;
  const std::vector<PMMenuItem> items = ratingLabelMenu();
  if (items.empty()) return;
  const std::optional<std::string> chosen = viewerServices().runMenu(items, p);
  // A dismissed menu gives no value. An empty id is ignored too, since the "Color Label" parent
  // item is given none.
  if (!chosen || chosen->empty()) return;
  pressControl(*chosen);
  requestRedraw();
}

std::vector<PMMenuItem> FullscreenViewer::ratingLabelMenu() {
  ViewerServices& s = viewerServices();
  if (currentPath.empty() || !s.isRunning()) return {};
  // The rating is asked for once per photo, not at each opening of the menu. That holds only
  // because pressControl stores the rating it writes and the digit keys clear the memory.
  if (cachedRatingPath != currentPath) {
    cachedRating = s.ratingOf(currentPath);
    cachedRatingPath = currentPath;
  }
  const int rating = cachedRating;
  std::vector<PMMenuItem> items;
  for (int i = 1; i <= 5; ++i) {
    PMMenuItem item;
    for (int k = 0; k < i; ++k) item.title += "\xE2\x98\x85";
    item.id = viewer_input_detail::kRatingPrefix + std::to_string(i);
    item.checked = rating == i;
    items.push_back(item);
  }
  PMMenuItem separator;
  separator.separator = true;
  items.push_back(separator);
  PMMenuItem none;
  none.title = s.localized("No Rating");
  none.id = std::string(viewer_input_detail::kRatingPrefix) + "0";
  none.checked = rating == 0;
  items.push_back(none);
  items.push_back(separator);

  // The label, unlike the rating, is looked up each time. A label that labelIndexOf does not know
  // yields no index, and then "None" is the item checked.
  const std::optional<int32_t> labelIndex = pm::xmp::labelIndexOf(s.labelOf(currentPath));
  PMMenuItem labels;
  labels.title = s.localized("Color Label");
  for (int32_t i = 0; i <= 4; ++i) {
    PMMenuItem item;
    const std::string english = pm::xmp::labelName(i);
    item.title = s.localized(english.c_str());
    // The id carries the English name and only the title is localized, so pressControl writes the
    // same label whatever the interface language.
    item.id = viewer_input_detail::kLabelPrefix + english;
    item.checked = labelIndex && *labelIndex == i;
    labels.children.push_back(item);
  }
  labels.children.push_back(separator);
  PMMenuItem noLabel;
  noLabel.title = s.localized("None");
  noLabel.id = std::string(viewer_input_detail::kLabelPrefix) + "none";
  noLabel.checked = !labelIndex;
  labels.children.push_back(noLabel);
  items.push_back(labels);
  return items;
}

void FullscreenViewer::pressControl(const std::string& id) {
  ViewerServices& s = viewerServices();
  if (currentPath.empty() || !s.hasGridCoordinator()) return;
  const std::string ratingPrefix = viewer_input_detail::kRatingPrefix;
  const std::string labelPrefix = viewer_input_detail::kLabelPrefix;
  if (id.size() >= ratingPrefix.size() && id.compare(0, ratingPrefix.size(), ratingPrefix) == 0) {
    // The value is the text after the prefix: "viewer.rating.4" gives 4, and the "No Rating"
    // item's "0" gives 0.
    const long rating = std::strtol(id.c_str() + ratingPrefix.size(), nullptr, 10);
    // Only the menu's own ratings are written; anything else would put a bad rating in the sidecar.
    if (rating < 0 || rating > 5) return;
    s.rateFromMenu(int32_t(rating), currentPath);
    cachedRating = int(rating);
    cachedRatingPath = currentPath;
    return;
  }
  // Tested before the general prefix below, which would also match and write a label called "none"
  // instead of passing no label.
  if (id == labelPrefix + "none") {
    s.writeLabel(std::nullopt, {currentPath});
    return;
  }
  if (id.size() >= labelPrefix.size() && id.compare(0, labelPrefix.size(), labelPrefix) == 0)
    s.writeLabel(id.substr(labelPrefix.size()), {currentPath});
}

} // namespace pm::browser
