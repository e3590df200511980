// SPDX-License-Identifier: GPL-3.0-or-later
// The file host: construction, opening, refreshing and finishing a photo, the stage's signals,
// dropped sidecars and the base snapshot.
#include "editor/file_host.h"

#include "decode/output_color_spaces.h"
#include "develop/node_spaces.h"
#include "editor/editor_strings.h"
#include "editor/editor_window_stage.h"
#include "editor/sidecar_develop_text.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_format.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/imageio/image_source.h"
#include "foundation/input_file.h"
#include "foundation/log.h"

#include <sys/stat.h>

using pm::editor::integerOfNumber;
using pm::editor::lastPathComponent;
using pm::editor::numberValue;
using pm::editor::outputSpaceName;
using pm::editor::readNumberArray;
using pm::editor::stringValue;

namespace {

// Dropped sidecars larger than this are not develop sidecars.
constexpr uint64_t kSidecarSizeLimit = 64ull << 20;

// Works on the last path component, so a dot in a folder name never counts. The result has no dot:
// "IMG.1.XMP" gives "xmp", while a name without a dot, or one ending in it, gives an empty string.
std::string lowerExtension(const std::string& path) {
  const std::string name = lastPathComponent(path);
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos) return {};
  return pm::editor::asciiLowercase(std::string_view(name).substr(dot + 1));
}

// Changes only the bytes a to z, whatever the locale, so the bytes of a multi-byte UTF-8 character
// pass through unchanged.
std::string upperAscii(std::string text) {
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
  return text;
}

} // namespace

// A null container value counts as absent and is left in place. An existing "cr.colorSpace" wins
// over the container, which is then simply dropped.
ns::Dict upgradeContainerKey(const std::optional<ns::Dict>& given) {
  if (!given) return {};
  ns::Dict out = *given;
  const ns::Any* container = out.find("cr.container");
  if (!container || container->isNull()) return out;
  // The value is copied first because the pointer leads into the dictionary entry that the erase
  // removes.
  const ns::Any value = *container;
  out.erase("cr.container");
  if (!out.contains("cr.colorSpace")) {
    // An index that is no integer (NaN, beyond 64 bits) names no space.
    if (const std::optional<int64_t> index = integerOfNumber(value)) {
      const std::string name = outputSpaceName(*index);
      if (!name.empty()) out.set("cr.colorSpace", ns::Any(name));
    }
  }
  return out;
}

std::vector<std::string> sidecarPathsOf(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& p : paths) {
    const std::string ext = lowerExtension(p);
    if (ext == "xmp" || ext == "acr") out.push_back(p);
  }
  return out;
}

// The token is a shared cell holding this host's address. Jobs keep only a weak reference to it,
// so a render still queued never keeps the host alive.
PMEditorFileHost::PMEditorFileHost() : alive_(std::make_shared<PMEditorFileHost*>(this)) {}

PMEditorFileHost::~PMEditorFileHost() {
  // Jobs and completions still in flight find the token empty and drop their results; the live
  // value that waited is not rendered at all.
  *alive_ = nullptr;
  // The waiting job is shared with the render queue, which may be about to start it, hence the
  // lock. Jobs share ownership of the LiveFollow, so its mutex outlives the host.
  std::lock_guard<std::mutex> lock(liveFollow->mutex);
  liveFollow->next.reset();
}

// Action 1 cancels, 2 and 3 both save in the same way, and any other value is ignored.
void PMEditorFileHost::editorFinish_action(int64_t action) {
  const std::string name = lastPathComponent(path);
  if (action == 1) {
    pm::log::writef("stage", "🎞 FILE HOST: cancel %s", name.c_str());
    if (onCancel) onCancel();
    return;
  }
  if (action != 2 && action != 3) return;
  const ns::Dict saved = developForSave();
  const std::string text = sidecarTextForSave();
  pm::log::writef("stage", "🎞 FILE HOST: save %s (%lu keys, %lu bytes of sidecar)", name.c_str(),
                  (unsigned long)saved.size(), (unsigned long)text.size());
  // The flag falls before the callback runs, so code called from onSave already finds the host
  // unedited. The dictionary and text were both taken beforehand.
  edited = false;
  if (onSave) onSave(saved, text);
}

// Reverses upgradeContainerKey: a develop that came in with "cr.container" goes out with that key
// again, holding the index of the current colour space, and without "cr.colorSpace". Other
// develops go out unchanged.
ns::Dict PMEditorFileHost::developForSave() const {
  ns::Dict out = develop;
  if (!legacyContainerKey) return out;
  out.set("cr.container",
          ns::Any(int64_t(pm::editor::outputSpaceIndex(stringValue(develop, "cr.colorSpace")))));
  out.erase("cr.colorSpace");
  return out;
}

// Tries first with the sidecar text the photo was opened with, then with an empty base if there
// was none or that attempt gave nothing. If both fail the result is an empty string, which onSave
// then receives.
std::string PMEditorFileHost::sidecarTextForSave() const {
  std::optional<std::string> text;
  if (sidecarText) text = pme::sidecarTextForDevelop(develop, sidecarText);
  if (!text) text = pme::sidecarTextForDevelop(develop, std::string());
  return text.value_or("");
}

void PMEditorFileHost::editorSetCropMode(bool on) {
  cropMode = on;
  requestRender();
}

void PMEditorFileHost::editorStageReady() {
  if (path.empty() || inFlight) return;
  // An empty lastKey means a frame is still owed. With a frame present, a render is asked for only
  // when the tone curve is open and curveFreeKey, the key its histogram belongs to, is still
  // empty.
  if (!lastKey.empty() && !(stage && stage->isToneCurveOpen() && curveFreeKey.empty())) return;
  requestRender();
}

bool PMEditorFileHost::editorDropFiles(const std::vector<std::string>& paths) {
  const std::vector<std::string> sidecars = sidecarPathsOf(paths);
  if (sidecars.empty()) return false;
  // Only the first sidecar of a drop is applied; further ones are ignored.
  const std::string& file = sidecars.front();
  std::string text;
  // A failed read is treated like an empty file, so both end in the same message and a false
  // return, with the develop untouched.
  if (!pm::readInputFile(file, text, nullptr, kSidecarSizeLimit)) text.clear();
  std::optional<ns::Dict> dropped;
  if (!text.empty()) dropped = readDevelopOfFile(text);
  if (!dropped) {
    if (stage)
      stage->showMessage(
          ns::formatWithString("%@ carries no develop this host reads", lastPathComponent(file)));
    return false;
  }
  const ns::Dict replacement = *dropped;
  // The whole develop is replaced, not merged: settings the sidecar lacks disappear. Going through
  // the undo entry makes this one step. The lambda holds its own copy, so it doesn't depend on
  // this function's locals.
  writeUndoName_change("Apply Sidecar", [replacement](ns::Dict& d) { d = replacement; });
  return true;
}

void PMEditorFileHost::editorZoomTier_size(bool wanted, int64_t longSide) {
  if (wanted) renderAtSize(longSide);
}

void PMEditorFileHost::setStage(PMEditorWindowStage* newStage) {
  stage = newStage;
  if (stage && !path.empty()) {
    // The new stage has not received the frame lastKey stands for, so the key is cleared before
    // the refresh asks for a render.
    lastKey.clear();
    refreshStage();
  }
}

void PMEditorFileHost::openPath_develop_title(const std::string& newPath,
                                              const std::optional<ns::Dict>& given,
                                              const std::optional<std::string>& text) {
  if (!ns::isMainThread()) pm::log::write("stage", "🎞 FILE HOST: PMEditorFileHost: main thread");
  // Must be read from the given develop, since the upgrade on the next line removes the key that
  // developForSave later needs to know about.
  legacyContainerKey = given && given->contains("cr.container");
  develop = upgradeContainerKey(given);
  path = newPath;
  sidecarText = text;
  live.reset();
  cropMode = false;
  edited = false;
  lastKey.clear();
  curveFreeKey.clear();
  // Requests carry this number, which tells a result for the previous photo from one for this
  // photo, even when the same path is opened again.
  ++generation;
  undoStack.removeAllActions();
  pm::log::writef("stage", "🎞 FILE HOST: open %s (%lu keys, container «%s», source «%s»)",
                  lastPathComponent(path).c_str(), (unsigned long)develop.size(),
                  stringValue(develop, "cr.colorSpace").c_str(), stringValue(develop, "cr.source").c_str());
  if (stage) stage->resetViewState();
  if (onTitle) onTitle(lastPathComponent(path));
  if (onUndoChanged) onUndoChanged("");
  refreshStage();
}

void PMEditorFileHost::refreshStage() {
  if (path.empty()) return;
  // The snapshot goes to the stage before the render is requested, so the panels needn't wait for
  // the picture.
  if (stage) stage->setSnapshot(snapshot());
  requestRender();
}

// The size is remembered per path and modification time in nanoseconds, so repeated snapshots cost
// one stat call while a rewritten file is read again. Failures are remembered too, as 0.
double PMEditorFileHost::imageLongSide() {
  if (path.empty()) return 0;
  struct stat st {};
  const int64_t modified =
      ::stat(path.c_str(), &st) == 0 ? int64_t(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec : -1;
  if (pixelSize_.valid && pixelSize_.path == path && pixelSize_.modified == modified)
    return pixelSize_.longSide;
  double longSide = 0;
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(path.c_str()));
  if (source) {
    CFRef<const __CFDictionary> properties(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    if (properties) {
      const int64_t w = integerOfNumber(properties->dictionary.get("PixelWidth")).value_or(0);
      const int64_t h = integerOfNumber(properties->dictionary.get("PixelHeight")).value_or(0);
      // The zero in the list keeps the result from going negative: 4000 by 6000 gives 6000,
      // missing sizes give 0.
      longSide = double(std::max<int64_t>({w, h, 0}));
    }
  }
  pixelSize_ = {path, modified, longSide, true};
  return longSide;
}

std::map<std::string, std::string> PMEditorFileHost::snapshotStrings() const {
  if (!titleHook) return PMEditorStrings::english();
  return PMEditorStrings::table(titleHook);
}

// Builds a new object on each call from the committed develop; live overrides are not read.
std::shared_ptr<const PMEditorSnapshot> PMEditorFileHost::snapshot() {
  auto s = std::make_shared<PMEditorSnapshot>();
  const bool isRaw = !path.empty() && pm::editor::isRawPath(path);
  s->fileName = lastPathComponent(path);
  s->hostName = hostName;
  s->hasPhoto = !path.empty();
  s->photoOk = true;
  const std::map<std::string, std::string> strings = snapshotStrings();
  s->strings = {strings.begin(), strings.end()};
  s->slotValues = pm::editor::slotValues(develop);
  {
    const ns::Any* bypass = develop.find("cr.bypass");
    s->bypassBits = bypass ? integerOfNumber(*bypass).value_or(0) : 0;
  }
  s->imageLongSide = imageLongSide();
  // A curve needs at least two x,y pairs. With fewer than four numbers, such as {0, 0}, the
  // straight line from (0,0) to (1,1) stands in.
  auto curveOr = [this](std::string_view prefix) {
    std::vector<double> points = readNumberArray(develop, prefix);
    if (points.size() < 4) points = {0, 0, 1, 1};
    return points;
  };
  s->masterCurve = curveOr("cr.tc.");
  // Prefixes are taken one place on, so channel 0 uses prefix 1 and channel 5 uses prefix 6.
  for (size_t i = 0; i < 6; ++i) s->channelCurves[i] = curveOr(pm::editor::curvePrefixes()[i + 1]);
  // A link stored in the develop beats the host's labLink, but only if it is a number.
  if (const ns::Any* link = develop.find("cr.tcABLink"))
    s->abLink = pm::editor::isNumber(*link) ? link->doubleValue() != 0 : labLink;
  else
    s->abLink = labLink;
  s->abMirror = labMirror;
  const std::string profile = stringValue(develop, "cr.profile");
  s->profileName = profile.empty() ? "Default" : profile;
  s->profileIsDefault = profile.empty();
  s->lensOn = numberValue(develop, "cr.lensOn", 0) != 0;
  // A stored lens name or auto key counts as touched even while the lens switch is off; a lone
  // "cr.lensOn" of 0 does not.
  s->lensUntouched = !s->lensOn && !develop.contains("cr.lensName") && !develop.contains("cr.lensAuto");
  s->wheelsOn = numberValue(develop, "cr.wheels", 1) != 0;
  s->ofxName = "None";
  s->ofxSet = false;
  const std::string source = stringValue(develop, "cr.source");
  s->sourceName = pm::editor::sourceTitle(source);
  s->sourceIsDefault = source.empty();
  s->isRaw = isRaw;
  const pm::decode::ColorSpaceRow& row =
      pm::decode::colorSpaceAt(pm::decode::colorSpaceIndexOf(stringValue(develop, "cr.colorSpace")));
  s->colorSpaceTitle = std::string(row.title);
  s->colorSpaceIsDefault = row.id.empty();
  s->isP3 = row.id == "p3";
  const std::string node = stringValue(develop, "cr.nodeColorSpace");
  std::string working;
  if (!node.empty()) working = pm::develop::JWNodeColorSpaceInfo(node).get("name").stringValue();
  // Falls back from the space's readable name to its raw id, then to "Working" when no node space
  // is set.
  s->workingSpaceName = !working.empty() ? working : (!node.empty() ? node : std::string("Working"));
  s->workingSpaceIsDefault = node.empty() && stringValue(develop, "cr.nodeGamma").empty();
  s->standardOutput = standardOutput;
  s->standardOutputOffered = false;
  s->cropLeft = numberValue(develop, "cr.cropL", 0);
  s->cropTop = numberValue(develop, "cr.cropT", 0);
  // Right and bottom are edge positions, not widths, so their default of 1 with left and top at 0
  // means the full frame.
  s->cropRight = numberValue(develop, "cr.cropR", 1);
  s->cropBottom = numberValue(develop, "cr.cropB", 1);
  s->straighten = numberValue(develop, "cr.straighten", 0);
  s->photoPaths = {path};
  s->photoIndex = 0;
  s->masksAvailable = false;
  s->masksMessage = "Masks are not available in this host yet";
  // "photo.jpg" gives "JPG"; a raw file shows "RAW" whatever its extension.
  const std::string kind = isRaw ? std::string("RAW") : upperAscii(lowerExtension(path));
  s->subtitle = ns::format("%@ · %@", kind, std::string(row.label));
  return s;
}
