// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's head-up display controller and the camera line.
#include "browser/viewer/viewer_hud.h"

#include "foundation/dispatch.h"
#include "model/filter_facts.h"
#include "win/shell/ui_thread.h"

#include <cmath>
#include <cstdio>
#include <utility>

namespace pm::browser {

namespace {

// The viewer's one-shot background jobs run as tasks on this concurrent queue.
const dispatch_queue_t& hudWorkQueue() {
  // Made on first use and never deleted, so jobs still running while the process exits keep a
  // valid queue.
  static const dispatch_queue_t* queue =
      new dispatch_queue_t(dispatch_queue_create("plovermark.viewer", vxdispatch::kQueueConcurrent));
  return *queue;
}

// Changes only A to Z, whatever the locale, so the bytes of multi-byte UTF-8 characters pass
// through untouched.
std::string hudAsciiLower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return s;
}

std::string hudFormatNumber(const char* integral, const char* fractional, double value) {
  char buf[64];
  std::snprintf(buf, sizeof buf, value == std::round(value) ? integral : fractional, value);
  return buf;
}

} // namespace

// ---- Camera line -----------------------------------------------------------------------------

std::string cameraLineFromFacts(const pm::model::ImageEXIFMetadata& f) {
  std::vector<std::string> parts;
  if (f.cameraModel && !f.cameraModel->empty()) {
    const std::string& model = *f.cameraModel;
    if (f.cameraMake && !f.cameraMake->empty()) {
      const std::string make = hudAsciiLower(*f.cameraMake);
      // Only the make's first word is looked for in the model, ignoring case: make "Acme Corp"
      // with model "ACME X1" gives "ACME X1", with model "X1" it gives "Acme Corp X1". A make
      // without a space is used whole, since substr accepts npos as its length.
      const std::string firstWord = make.substr(0, make.find(' '));
      if (hudAsciiLower(model).find(firstWord) != std::string::npos)
        parts.push_back(model);
      else
        parts.push_back(*f.cameraMake + " " + model);
    } else {
      parts.push_back(model);
    }
  }
  if (f.lens && !f.lens->empty()) parts.push_back(*f.lens);
  if (f.focalLength && *f.focalLength > 0)
    parts.push_back(hudFormatNumber("%.0f mm", "%.1f mm", *f.focalLength));
  if (f.aperture && *f.aperture > 0)
    parts.push_back(hudFormatNumber("\xC6\x92/%.0f", "\xC6\x92/%.1f", *f.aperture));
  if (f.shutterSpeed && !f.shutterSpeed->empty()) {
    std::string t = *f.shutterSpeed;
    // Drops a unit already present, so "1/250s" and "1/250" both end as "1/250 s".
    if (t.back() == 's') t.pop_back();
    parts.push_back(t + " s");
  }
  if (f.iso && *f.iso > 0) parts.push_back("ISO " + std::to_string(*f.iso));
  std::string line;
  for (const std::string& p : parts) {
    // No part is ever empty, so an empty line means that this is the first part.
    if (!line.empty()) line += " \xC2\xB7 ";
    line += p;
  }
  return line;
}

std::string cameraLineForPath(const std::string& path) {
  const std::optional<pm::model::ImageEXIFMetadata> facts = pm::model::readImageEXIFMetadata(path);
  return facts ? cameraLineFromFacts(*facts) : std::string();
}

// ---- Controller ------------------------------------------------------------------------------

NanoViewerHUDController::NanoViewerHUDController()
    : view(std::make_unique<PMViewerHUDView>(this)), self_(std::make_shared<NanoViewerHUDController*>(this)) {
}

// A camera line answer arriving later finds the weak pointer expired or this null, and does
// nothing.
NanoViewerHUDController::~NanoViewerHUDController() {
  *self_ = nullptr;
}

// An equal state publishes nothing. A change under the same path keeps the camera line already
// loaded; a new path, or the first state after a reset, loads it again.
void NanoViewerHUDController::update(const ViewerHUDState& next) {
  if (hasState && next == state) return;
  if (hasState && next.path == state.path) {
    state = next;
    publishSnapshot();
    return;
  }
  hasState = true;
  state = next;
  // Cleared before publishing, so the previous photo's line never appears beside the new title.
  cameraLine.clear();
  loadCameraLine();
  publishSnapshot();
}

void NanoViewerHUDController::loadCameraLine() {
  const std::string path = state.path;
  if (path.empty() || !cameraLineProvider) return;
  // The job works on copies, because the members belong to the UI thread and may change while it
  // runs.
  auto provider = cameraLineProvider;
  std::weak_ptr<NanoViewerHUDController*> owner = self_;
  dispatch_async(hudWorkQueue(), [provider = std::move(provider), path, owner] {
    std::string line = provider(path);
    pm::runOnUiThread([owner, path, line = std::move(line)] {
      const std::shared_ptr<NanoViewerHUDController*> alive = owner.lock();
      NanoViewerHUDController* self = alive ? *alive : nullptr;
      // Counts every answer that reaches a live controller, even one dropped below.
      if (self) self->received_++;
      // Drops an answer for a photo already left: after moving from A to B, A's line no longer
      // matches the path. An empty answer equals the cleared line and causes no second publish.
      if (!self || !self->hasState || self->state.path != path || line == self->cameraLine) return;
      self->cameraLine = line;
      self->publishSnapshot();
    });
  });
}

void NanoViewerHUDController::publishSnapshot() {
  auto s = std::make_shared<PMViewerHUDSnapshot>();
  s->title = state.title;
  s->counter = state.counter;
  s->pages = state.page;
  s->dimensions = state.dimensions;
  s->cacheLine = state.status;
  s->cacheKind = state.statusKind;
  s->hints = state.hints;
  s->emptyText = state.emptyText;
  s->maskAvailable = state.maskAvailable;
  s->maskShown = state.maskOn;
  s->maskTitle = state.maskTitle;
  s->maskShortcut = state.maskKey;
  s->maskToolTip = state.maskHelp;
  // The same 255, 45, 85 as kViewerMaskTint and the photo shader; change them together.
  s->maskTint = nvgRGBA(255, 45, 85, 255);
  s->maskTintSet = true;
  s->editTitle = state.editTitle;
  s->editShortcut = state.editKey;
  s->editToolTip = state.editHelp;
  s->editIcon = nullptr;
  s->editIconName = state.editTitle;
  s->cameraLine = cameraLine;
  s->notice = state.folderHint;
  published_++;
  view->setSnapshot(std::move(s));
}

// Publishes nothing itself. With hasState false, camera lines still under way are dropped.
void NanoViewerHUDController::reset() {
  view->endEditing(false);
  hasState = false;
  state = ViewerHUDState{};
  cameraLine.clear();
}

void NanoViewerHUDController::hudToggleMask() {
  if (onMask) onMask();
}

void NanoViewerHUDController::hudEdit() {
  if (onEdit) onEdit();
}

// Faces have no function in this display: activation and menu choices are ignored, and the menu is
// empty.
void NanoViewerHUDController::hudActivateFace(int64_t) {}

std::vector<PMMenuItem> NanoViewerHUDController::hudFaceMenu(int64_t) {
  return {};
}

void NanoViewerHUDController::hudFaceMenuChose(const std::string&, int64_t) {}

} // namespace pm::browser
