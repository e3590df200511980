// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask service: installation, opening models, the provider function and one computation.
#include "ai/ai_service.h"
#include "ai/compute_scope.h"
#include "ai/mask_compute.h"
#include "ai/mask_frame.h"
#include "ai/mask_kinds.h"
#include "ai/mask_queue.h"
#include "ai/mask_scene.h"
#include "ai/model_runtime.h"
#include "develop/mask_store.h"
#include "develop/raster_mask_regeneration.h"
#include "foundation/folders.h"
#include "foundation/log.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <filesystem>

namespace pm::ai {

namespace {

// Answers the registry's requests for AI masks and computes them. Service::rasterFor first tries
// the stored PNG, then computes at once for a photo in view or inside a compute scope, and
// otherwise hands a job to the queue, whose worker comes back through computeMaskForJob. Both ways
// end in computeMaskBitmap, which opens the model, runs it, refines, names and saves the mask.
// computeLock lets one computation run at a time, while stateLock guards the cache root, the open
// models and the index of saved masks for short moments. A null result mostly comes with a text in
// request.message.
std::atomic<int> modelRuns{0};

int64_t steadyNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

double msSince(int64_t startNs) {
  return double(steadyNs() - startNs) / 1'000'000.0;
}

// The registry's log function: the develop side's lines carry their own tag.
void appLogLine(const char* text) {
  if (text) pm::log::write("app", text);
}

// "sky" is tested before the scene kinds because it is one of them and has its own wording. The
// last line serves "subject".
std::string emptyMaskMessage(const std::string& kind) {
  if (kind == "sky") return "No sky found in this picture";
  if (isSceneKind(kind)) return "No " + kind + " found in this picture";
  if (kind == "objects") return "No object in the box";
  if (kind == "people") return "No people found in this picture";
  return "No subject found in this picture";
}

// A handle that counts its runs, over the service's own.
std::shared_ptr<VXAIModel> counted(const std::shared_ptr<VXAIModel>& model) {
  // The handle is copied so that the one cached in Service::model keeps its own run function and
  // is not wrapped again on each computation.
  auto wrapped = std::make_shared<VXAIModel>(*model);
  wrapped->run = [inner = model->run](const std::vector<float>& data, int w, int h,
                                      std::vector<VXAITensor>& out, std::string& error) {
    // Counted before the call, so a run that fails is counted too.
    modelRuns.fetch_add(1);
    return inner && inner(data, w, h, out, error);
  };
  return wrapped;
}

} // namespace

Service& Service::instance() {
  static auto* service = new Service(); // never destroyed: the queue's worker may outlive main
  return *service;
}

void installService() {
  Service::instance().install();
}

// The kind is normalized first, so other spellings that normalizeMaskKind knows are accepted. On
// false the model is left as it was. "subject" and "objects" share one model.
bool modelForKind(const std::string& kindText, models::Model& model) {
  const std::string kind = normalizeMaskKind(kindText);
  if (kind == "people") {
    model = models::Model::modnet;
  } else if (kind == "depth") {
    model = models::Model::depthAnythingSmall;
  } else if (isSceneKind(kind)) {
    model = models::Model::detrPanoptic;
  } else if (kind == "subject" || kind == "objects") {
    model = models::Model::isnetGeneralUse;
  } else {
    return false;
  }
  return true;
}

void serviceLog(const char* format, ...) {
  char text[1024];
  va_list args;
  va_start(args, format);
  // Text beyond 1023 characters is cut off, and the result is always terminated.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  pm::log::write("app", std::string("[VX-MAC-117] ") + text);
}

void forgetFailedMasks() {
  pm::develop::JWMaskBitmapRegistry::shared().forgetFailedIds();
}

int serviceModelRunsForTesting() {
  return modelRuns.load();
}

// The queue's worker enters here and not through rasterFor, which could put the same request back
// into the queue.
MaskBitmapRef computeMaskForJob(JWMaskRasterRequest& request, const JWMaskBitmap* frame) {
  return Service::instance().computeWithFullResolution(request, frame);
}

void Service::install() {
  // exchange() lets the first caller through only; a later call returns at once.
  if (installed.exchange(true)) return;
  {
    std::lock_guard<std::mutex> lock(stateLock);
    const std::string local = pm::folders::localDataRoot();
    // A cache root that is already set is kept. Without a local data folder it stays empty.
    if (cacheRoot.empty() && !local.empty())
      cacheRoot = (std::filesystem::path(local) / "DevelopCache").string();
  }
  pm::develop::JWDevelopSetGPUMaxDimension(kServiceFrameSide);
  auto& registry = pm::develop::JWMaskBitmapRegistry::shared();
  registry.setLogFunction(appLogLine);
  // Installing empties the failed ids and raises the generation, so rasters built under an
  // earlier provider are built again.
  registry.setProvider([](JWMaskRasterRequest& request, bool compute) {
    return Service::instance().rasterFor(request, compute);
  });
  serviceLog("AI masks: provider installed (ONNX Runtime %s, models in %s)",
             runtimeLibrariesPresent() ? "present" : "missing", models::folder().c_str());
}

std::shared_ptr<VXAIModel> Service::model(models::Model which, std::string& error) {
  std::shared_ptr<OpenModel> open;
  {
    // stateLock covers only the lookup of the slot. The slow check and opening run under the
    // slot's own lock, so two requests for one model open it once and requests for another model
    // are not held up. The shared pointer keeps the slot alive after stateLock is released.
    std::lock_guard<std::mutex> lock(stateLock);
    std::shared_ptr<OpenModel>& slot = openModels[which];
    if (!slot) slot = std::make_shared<OpenModel>();
    open = slot;
  }
  const models::ModelInfo& row = models::info(which);
  std::lock_guard<std::mutex> lock(open->lock);
  // An open model is returned without looking at its file again.
  if (open->model) return open->model;
  const std::string path = models::installedPath(which);
  if (path.empty()) {
    error = std::string(row.displayName) + " is not on this PC: choose the mask again to download it";
    return nullptr;
  }
  // The file must be the table's before a session is made of it; a mismatch is an open failure,
  // tried again on the next request.
  std::string openError;
  if (!models::checkInstalledFile(which, path, &openError)) {
    error = openError; // it names the model already
    return nullptr;
  }
  open->session = openModel(path, &openError);
  if (!open->session) {
    error = std::string(row.displayName) + ": " + openError;
    return nullptr;
  }
  open->session->displayName = row.displayName;
  const std::string note = open->session->directMLNote.empty()
                               ? std::string()
                               : " (DirectML: " + open->session->directMLNote + ")";
  serviceLog("%s opened on %s%s", row.displayName, open->session->device.c_str(), note.c_str());
  // Set only after each step has succeeded. After a failure it is still empty, so the next call
  // starts again from the path.
  open->model = makeModelHandle(open, models::tag(which));
  return open->model;
}

// The order of the checks matters: a stored mask needs neither model nor frame, so it is tried
// before anything that could compute, report a missing model or queue.
MaskBitmapRef Service::rasterFor(JWMaskRasterRequest& request, bool compute) {
  if (!request.bitmapId.empty()) {
    // The id becomes a file name, so it is checked before any path is built from it.
    if (!VXAIIsValidBitmapId(request.bitmapId)) {
      pm::log::write("app", "[FB 1a0fe66b] AI mask: ignored a bitmap id that is not a file name");
      request.message = "The mask's bitmap id is not valid — choose the mask again";
      return nullptr;
    }
    const std::string path = pathForBitmapId(request.bitmapId);
    // With no path or no readable PNG the request goes on as if nothing were stored.
    if (!path.empty())
      if (auto stored = loadMaskPNG(path)) return stored;
  }
  // Without compute the call is a lookup only: nothing is queued and no missing model is reported.
  if (!compute) return nullptr;
  // Here the caller's frame is used as it is, with no full-resolution frame and no queue.
  if (inComputeScope()) {
    std::lock_guard<std::mutex> lock(computeLock);
    return computeMaskBitmap(request, request.frame);
  }
  models::Model model{};
  // An unknown kind passes this test and is refused later in computeMaskBitmap.
  if (modelForKind(request.kind, model) && !models::isPresent(model)) {
    request.message = std::string(models::info(model).displayName) +
                      " is not on this PC: choose + Mask again to download it";
    // The photo is remembered, so it can be taken up with takeWaitingForModel once the model is
    // there.
    noteMissingModel(model, request.photoPath);
    return nullptr;
  }
  // A photo in view is computed on the calling thread, which waits for the result.
  if (isInFocus(request.photoPath)) return computeWithFullResolution(request, request.frame);
  MaskJob job;
  job.kind = request.kind;
  job.bitmapId = request.bitmapId;
  job.modelTag = request.modelTag;
  job.photoPath = request.photoPath;
  job.straightenAngle = request.straightenAngle;
  job.box = request.box;
  // The job outlives this call, so it gets its own copy of the caller's pixels. Without a valid
  // frame it goes without one and relies on the full-resolution frame.
  if (request.frame && request.frame->isValid()) job.frame = std::make_shared<JWMaskBitmap>(*request.frame);
  enqueueMaskJob(std::move(job));
  request.message = "Queued: computed behind the open folder";
  return nullptr;
}

MaskBitmapRef Service::computeWithFullResolution(JWMaskRasterRequest& request, const JWMaskBitmap* frame) {
  // Held while the frame is prepared and the mask computed, so two large frames are not worked on
  // at once. computeMaskBitmap does not take this lock itself; its callers must hold it.
  std::lock_guard<std::mutex> lock(computeLock);
  JWMaskBitmap full;
  std::string error;
  const bool prepared =
      frameFunctionForTesting
          ? frameFunctionForTesting(request.photoPath, request, request.straightenAngle, full, error)
          : fullResolutionFrame(request.photoPath, request, request.straightenAngle, full, error);
  if (!prepared)
    serviceLog("AI masks: %s — %s: the render's frame instead", request.photoPath.c_str(), error.c_str());
  // If no full frame could be made, the given one is used. It may be null, which computeMaskBitmap
  // refuses with a message.
  return computeMaskBitmap(request, prepared ? &full : frame);
}

// Must be called with computeLock held. The request's id and tag are written only at the end, so a
// null return leaves both as they were.
MaskBitmapRef Service::computeMaskBitmap(JWMaskRasterRequest& request, const JWMaskBitmap* frame) {
  if (!frame || !frame->isValid() || frame->channels != 4) {
    request.message = "No picture to compute the mask from";
    return nullptr;
  }
  const std::string kind = normalizeMaskKind(request.kind);
  const int64_t start = steadyNs();
  models::Model which{};
  if (!modelForKind(kind, which)) {
    request.message = "Unknown mask kind";
    return nullptr;
  }
  std::string modelError;
  const std::shared_ptr<VXAIModel> opened = model(which, modelError);
  if (!opened) {
    // The user reads what to choose again, while the log line below keeps the real cause.
    if (isSceneKind(kind))
      request.message = "Select Sky needs its segmentation model: choose + Mask ▸ Select Sky to download it";
    else if (kind == "depth")
      request.message = "Depth Range needs the depth model — choose + Mask ▸ Depth Range to download it";
    else
      request.message = modelError;
    serviceLog("%s: %s", kind.c_str(), modelError.c_str());
    return nullptr;
  }
  const std::shared_ptr<VXAIModel> handle = counted(opened);
  std::string tag, error;
  std::shared_ptr<JWMaskBitmap> mask;
  // Unknown kinds were refused above, so the last branch is "objects", the one kind that uses the
  // request's box.
  if (kind == "people")
    mask = VXAIMaskPeople(*frame, *handle, tag, error);
  else if (kind == "depth")
    mask = VXAIMaskDepth(*frame, *handle, tag, error);
  else if (isSceneKind(kind))
    mask = VXAIMaskScene(kind, *frame, *handle, tag, error);
  else if (kind == "subject")
    mask = VXAIMaskSubject(*frame, *handle, tag, error);
  else
    mask = VXAIMaskObjects(*frame, request.box, *handle, tag, error);
  if (!mask) {
    request.message = error;
    return nullptr;
  }
  // Depth masks are not refined. If refining gives nothing, the first mask and its tag stay, so
  // "+gf1" marks refined masks only.
  if (kind != "depth") {
    double elapsedMs = 0;
    uint64_t peakBytes = 0;
    if (auto refined = VXAIMaskRefine(*mask, *frame, &elapsedMs, &peakBytes)) {
      mask = std::move(refined);
      tag += "+gf1";
      // Used for the log line only. It is 4 pixels per 1024 of the longer side and at least 1:
      // 6000 gives 23, and 100 would round to 0 and becomes 1.
      const long r = std::max(1L, std::lround(double(std::max(frame->width, frame->height)) * 4.0 / 1024.0));
      serviceLog("[VXAIMaskRefine] %s refined %dx%d in %.0f ms (guided filter, r %ld, tiles peak %.0f MB)",
                 kind.c_str(), frame->width, frame->height, elapsedMs, r, double(peakBytes) / 1048576.0);
    }
  }
  // Only a new mask without an id is refused as empty, when no pixel is above kEmptyMaskLevel.
  // With a given id the empty result is kept, because a mask under that id was asked for. Depth is
  // exempt.
  if (request.bitmapId.empty() && kind != "depth" &&
      std::none_of(mask->pixels.begin(), mask->pixels.end(), [](uint8_t b) { return b > kEmptyMaskLevel; })) {
    request.message = emptyMaskMessage(kind);
    return nullptr;
  }
  // A given id is kept, so the result lands under the name the caller knows. A new name is made
  // from the kind, tag and pixels, so refining and its tag change must come first.
  const std::string name = request.bitmapId.empty() ? VXAIMaskBitmapId(kind, tag, *mask) : request.bitmapId;
  if (!VXAIIsValidBitmapId(name)) {
    request.message = "The mask could not be named";
    return nullptr;
  }
  const std::string folder = masksFolderFor(request.photoPath);
  // Saving is optional: with no folder or a failed write the mask is still returned, just not
  // indexed. The file is written before stateLock is taken, so others do not wait for the disk.
  if (!folder.empty()) {
    const std::string path = (std::filesystem::path(folder) / (name + ".png")).string();
    if (saveMaskPNG(*mask, path)) {
      std::lock_guard<std::mutex> lock(stateLock);
      maskIndex[name] = path;
    }
  }
  serviceLog("%s mask %s (%s) %dx%d in %.0f ms", kind.c_str(), name.c_str(), tag.c_str(), frame->width,
             frame->height, msSince(start));
  request.bitmapId = name;
  request.modelTag = tag;
  return mask;
}

} // namespace pm::ai
