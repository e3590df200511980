// SPDX-License-Identifier: GPL-3.0-or-later
// The file host's render requests, the serial render queue, the render job and its delivery.
#include "editor/file_host.h"

#include "decode/chain_document.h"
#include "decode/chain_step.h"
#include "decode/develop_map.h"
#include "decode/output_color_spaces.h"
#include "develop/develop_request.h"
#include "develop/raw_engine_switches.h"
#include "develop/render_cancel.h"
#include "editor/develop_function.h"
#include "editor/editor_trace.h"
#include "editor/editor_window_stage.h"
#include "editor/panels/range_stats.h"
#include "editor/render_pixels.h"
#include "foundation/compat/cf_object.h"
#include "foundation/compat/ns_format.h"
#include "foundation/imageio/image_source.h"
#include "foundation/log.h"
#include "nui/pmg_runtime.h"

#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>

namespace {

using pm::editor::developWithoutCurves;
using pm::editor::hasToneCurve;
using pm::editor::lastPathComponent;

// The full-size render's longest side when the photo's size cannot be read.
constexpr int64_t kFullSizeFallback = 8192;
// The curve-free render that feeds the histogram.
constexpr int64_t kCurveFreeSize = 512;
// A live render is let finish past half of the last live picture's time only when that took at
// least this long: a quicker render is as soon redone as waited for.
constexpr double kNearlyDoneFromMs = 20;
// What a slider's newest value may wait for its picture: a live render whose rest plus one more
// render fits in this is let finish, so a drag shows every render's picture instead of every
// other one while the newest still comes within it.
constexpr double kLivePictureWithinMs = 100;

double millisecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// A host without its own render function develops as the editor does (the output space's colour
// keys, the layer chain, the fold for an SDR display), so that its frame is the picture every
// other road makes of the photo.
CGImageRef renderOnce(const PMEditorRenderFunction& fn, const std::string& path, const ns::Dict& develop,
                      int64_t size, ns::Error* error) {
  return fn ? fn(path, develop, size, error) : pm::editor::developImageForDisplay(path, develop, size, error);
}

// Sets the thread's decoder override from "cr.source" and resets it when it goes, also when the
// render is left by an exception.
class EngineOverride {
public:
  explicit EngineOverride(const ns::Dict& develop) {
    const int32_t engine = pm::editor::sourceEngine(pm::editor::stringValue(develop, "cr.source"));
    if (engine >= 0) {
      pm::develop::JWRawSetThreadDecoderEngine(engine);
      set_ = true;
    }
  }
  ~EngineOverride() {
    if (set_) pm::develop::JWRawSetThreadDecoderEngine(-1);
  }
  EngineOverride(const EngineOverride&) = delete;
  EngineOverride& operator=(const EngineOverride&) = delete;

private:
  bool set_ = false;
};

// The container name of a develop's output space: "srgb" for the standard row.
std::string containerName(const ns::Dict& develop) {
  const int32_t row = pm::decode::colorSpaceIndexOf(pm::editor::stringValue(develop, "cr.colorSpace"));
  return std::string(pm::decode::colorSpaceAt(row).outputSpace);
}

std::atomic<bool> sdrLineWritten{false};

void postDelivery(const std::weak_ptr<PMEditorFileHost*>& token, PMEditorFileHost::Delivery delivery) {
  auto record = std::make_shared<PMEditorFileHost::Delivery>(std::move(delivery));
  pmg::postMain([token, record] {
    // A host destroyed while its render was in flight drops the result.
    const std::shared_ptr<PMEditorFileHost*> alive = token.lock();
    if (!alive || !*alive) return;
    (*alive)->renderDone(*record);
  });
}

} // namespace

int64_t fullImageSize(const std::string& photo) {
  int64_t size = 0;
  CFRef<const VXImageSource> source(CGImageSourceCreateWithURL(photo.c_str()));
  if (source) {
    CFRef<const __CFDictionary> properties(CGImageSourceCopyPropertiesAtIndex(source.get(), 0, nullptr));
    if (properties) {
      const ns::Any w = properties->dictionary.get("PixelWidth");
      const ns::Any h = properties->dictionary.get("PixelHeight");
      size = std::max(pm::editor::integerOfNumber(w).value_or(0), pm::editor::integerOfNumber(h).value_or(0));
    }
  }
  return size < 1 ? kFullSizeFallback : size;
}

dispatch_queue_t editorRenderQueue() {
  static const dispatch_queue_t queue = dispatch_queue_create("divaza-duz.file-host.render");
  return queue;
}

int64_t PMEditorFileHost::liveRenderSize() const {
  const int64_t viewer = stage ? stage->viewerPixelLongSide() : 0;
  return viewer > 0 ? std::min(liveSize, viewer) : liveSize;
}

ns::Dict PMEditorFileHost::developForRender() {
  ns::Dict out = develop;
  if (live) out.setAll(*live);
  if (cropMode) {
    out.set("cr.cropL", ns::Any(int64_t(0)));
    out.set("cr.cropT", ns::Any(int64_t(0)));
    out.set("cr.cropR", ns::Any(int64_t(1)));
    out.set("cr.cropB", ns::Any(int64_t(1)));
  }
  return out;
}

std::string PMEditorFileHost::renderKey(const ns::Dict& renderDevelop, int64_t size) const {
  const std::string digest = pm::decode::JWDevelopSettingsDigest(renderDevelop).substr(0, 16);
  const std::string frame = pixelObserver ? ns::formatWithUnsigned("|f%lu", frameCounter) : std::string();
  return ns::format("%@|%@|%ld%@%@", path, digest, size, frame, std::string(cropMode ? "|crop" : ""));
}

void PMEditorFileHost::requestRender() {
  if (path.empty()) return;
  ns::Dict renderDevelop = developForRender();
  const int64_t liveSide = liveRenderSize();
  const bool reduced = live.has_value() && liveSide > 0 && liveSide < renderSize;
  const int64_t size = reduced ? liveSide : renderSize;
  const std::string key = renderKey(renderDevelop, size);
  std::string wantedCurveFree;
  if (!reduced) {
    if (stage && stage->isToneCurveOpen()) {
      const std::string curveFree = renderKey(developWithoutCurves(renderDevelop), 0);
      if (curveFree != curveFreeKey) wantedCurveFree = curveFree;
    } else if (key != lastKey) {
      curveFreeKey.clear();
    }
  }
  if (key == lastKey && !inFlight && wantedCurveFree.empty()) return;
  PMFHAsk request;
  request.develop = std::move(renderDevelop);
  request.key = key;
  request.size = size;
  request.curveFreeKey = std::move(wantedCurveFree);
  request.reduced = reduced;
  if (live) pm::editor::trace::noteAsked(key);
  ask(std::move(request));
}

void PMEditorFileHost::ask(PMFHAsk request) {
  request.path = path;
  request.generation = generation;
  request.askId = ++asks;
  if (inFlight) {
    // A newer live value supersedes the render still running: it stops at its next band and
    // this one runs next, instead of waiting for a frame nobody will see. A render that itself
    // replaced a stopped one runs to its end, and so does one past half of the last live
    // picture's time (shown soon, where a stop would cost a whole render more).
    const double ranMs = millisecondsSince(runningStart);
    const bool nearlyDone =
        lastLiveMs >= kNearlyDoneFromMs &&
        (ranMs >= lastLiveMs / 2 || (runningLive && 2 * lastLiveMs - ranMs <= kLivePictureWithinMs));
    if (request.reduced && runningCancel && !runningFollowsStop && !nearlyDone)
      runningCancel->store(true, std::memory_order_relaxed);
    // A live value is started by the render queue itself as soon as the running render ends;
    // any other request waits for the UI thread to take that render's delivery.
    std::shared_ptr<Job> follow;
    if (request.reduced && !request.warmUp && !request.tier) follow = std::make_shared<Job>(jobFor(request));
    {
      std::lock_guard<std::mutex> lock(liveFollow->mutex);
      liveFollow->next = std::move(follow);
    }
    pending = std::move(request);
    return;
  }
  runningFollowsStop = false;
  startAsk(std::move(request));
}

PMEditorFileHost::Job PMEditorFileHost::jobFor(PMFHAsk request) const {
  Job job{alive_, std::move(request), pixelObserver, renderFunction, hdrOutput, nullptr, liveFollow};
  job.cancel = std::make_shared<std::atomic<bool>>(false);
  return job;
}

void PMEditorFileHost::startAsk(PMFHAsk request) {
  inFlight = true;
  if (!request.warmUp && !busyShown) {
    busyShown = true;
    if (onBusy) onBusy(true);
  }
  runningLive = request.reduced && !request.warmUp;
  Job job = jobFor(std::move(request));
  runningCancel = job.cancel;
  runningStart = std::chrono::steady_clock::now();
  dispatch_async(editorRenderQueue(), [job = std::move(job)]() mutable { renderJob(std::move(job)); });
}

void PMEditorFileHost::renderAtSize(int64_t longSide) {
  if (path.empty() || longSide <= 0 || lastKey.empty() || live) return;
  PMFHAsk request;
  request.develop = developForRender();
  request.key = renderKey(request.develop, longSide);
  request.size = longSide;
  request.tier = true;
  request.baseKey = lastKey;
  ask(std::move(request));
}

void PMEditorFileHost::developFullImageWithCompletion(PMEditorImageCompletion completion) {
  if (!completion) return;
  if (path.empty()) {
    completion(nullptr, nullptr);
    return;
  }
  const std::string photo = path;
  const ns::Dict committed = develop;
  dispatch_async(dispatch_get_global_queue(), [photo, committed, completion = std::move(completion)] {
    ns::Dict normalized = upgradeContainerKey(committed);
    const int64_t size = fullImageSize(photo);
    auto error = std::make_shared<ns::Error>();
    CGImageRef image = nullptr;
    try {
      EngineOverride engine(normalized);
      image = pm::editor::developSdrImage(photo, normalized, size, error.get());
    } catch (const std::exception& e) {
      *error = ns::Error{e.what(), 3, {}};
    } catch (...) {
      *error = ns::Error{"the renderer failed", 3, {}};
    }
    auto held = std::make_shared<CFRef<const __CGImage>>(image);
    pmg::postMain([held, error, completion] {
      const bool failed = !error->message.empty() || error->code != 0;
      completion(held->get(), failed ? error.get() : nullptr);
    });
  });
}

void PMEditorFileHost::renderJob(Job job) {
  for (;;) {
    Delivery delivery = renderOne(job);
    std::shared_ptr<Job> next;
    if (job.follow) {
      std::lock_guard<std::mutex> lock(job.follow->mutex);
      next = std::move(job.follow->next);
    }
    if (next) {
      delivery.followedBy = next->request.askId;
      delivery.followCancel = next->cancel;
      delivery.followStart = std::chrono::steady_clock::now();
    }
    postDelivery(job.host, std::move(delivery));
    if (!next) return;
    job = std::move(*next);
  }
}

PMEditorFileHost::Delivery PMEditorFileHost::renderOne(Job& job) {
  const PMFHAsk& request = job.request;
  Delivery delivery;
  delivery.path = request.path;
  const auto start = std::chrono::steady_clock::now();
  try {
    const std::string container = containerName(request.develop);
    delivery.extended = job.hdrOutput && !container.empty();
    if (!delivery.extended && !sdrLineWritten.exchange(true))
      pm::log::writef(
          "stage",
          "🎞 FILE HOST: P8 — the Linux stage is SDR: a «%s» container is shown as RGBA8 sRGB (wide "
          "colours are clipped in the viewer; an HDR delivery is tone-mapped by the host's develop door "
          "when it has one, clipped otherwise; no curve HDR reach)",
          container.c_str());
    CFRef<const __CGImage> image;
    {
      EngineOverride engine(request.develop);
      pm::develop::RenderCancelScope stop(job.cancel);
      image = CFRef<const __CGImage>(
          renderOnce(job.renderFunction, request.path, request.develop, request.size, &delivery.error));
    }
    if (job.cancel && job.cancel->load(std::memory_order_relaxed)) {
      // Superseded: the picture may lack the bands after the stop.
      delivery.cancelled = true;
      image = CFRef<const __CGImage>();
    }
    if (image && !request.warmUp) {
      if (!delivery.extended && pm::editor::imageBytesAreFrame(image.get())) {
        // The renderer's 8-bit picture is the frame: it goes to the UI thread as it is, no copy.
        const auto held = std::make_shared<const CFRef<const __CGImage>>(image);
        delivery.width = int64_t(image->width);
        delivery.height = int64_t(image->height);
        delivery.pixels = std::shared_ptr<const uint8_t>(held, CFDataGetBytePtr(image->provider->data));
        delivery.pixelBytes = size_t(image->width * image->height * 4);
      } else if (std::optional<pm::editor::RasterPixels> frame =
                     pm::editor::rasterize(image.get(), delivery.extended)) {
        const auto bytes = std::make_shared<const std::vector<uint8_t>>(std::move(frame->bytes));
        delivery.width = frame->width;
        delivery.height = frame->height;
        delivery.pixels = std::shared_ptr<const uint8_t>(bytes, bytes->data());
        delivery.pixelBytes = bytes->size();
      }
    }
    if (!request.curveFreeKey.empty() && delivery.pixels) {
      const auto histogramStart = std::chrono::steady_clock::now();
      std::optional<std::array<float, pm::editor::kHistogramValues>> bins;
      if (hasToneCurve(request.develop)) {
        const ns::Dict curveFree = developWithoutCurves(request.develop);
        EngineOverride engine(curveFree);
        CFRef<const __CGImage> plain(
            renderOnce(job.renderFunction, request.path, curveFree, kCurveFreeSize, nullptr));
        if (std::optional<pm::editor::RasterPixels> p = pm::editor::rasterize(plain.get(), delivery.extended))
          bins = pm::editor::histogramOf(p->bytes.data(), p->bytes.size(), p->width, p->height,
                                         delivery.extended);
      } else {
        bins = pm::editor::histogramOf(delivery.pixels.get(), delivery.pixelBytes, delivery.width,
                                       delivery.height, delivery.extended);
      }
      if (bins) delivery.histogram = std::make_shared<const std::vector<float>>(bins->begin(), bins->end());
      delivery.histogramMs = millisecondsSince(histogramStart);
    }
    if (delivery.pixels && delivery.extended) {
      std::vector<float> stats(10);
      if (pme::measureRenderRange(delivery.pixels.get(), delivery.width, delivery.height, stats.data()))
        delivery.rangeStats = std::make_shared<const std::vector<float>>(std::move(stats));
    }
    if (delivery.pixels && job.pixelObserver)
      job.pixelObserver(delivery.pixels.get(), delivery.width, delivery.height, delivery.extended);
  } catch (const std::exception& e) {
    // A failed allocation or a throwing render function still delivers, so the host leaves its
    // render state and the photo can render again.
    delivery.pixels.reset();
    delivery.pixelBytes = 0;
    delivery.histogram.reset();
    delivery.width = delivery.height = 0;
    delivery.error = ns::Error{e.what(), 3, {}};
  } catch (...) {
    delivery.pixels.reset();
    delivery.pixelBytes = 0;
    delivery.histogram.reset();
    delivery.width = delivery.height = 0;
    delivery.error = ns::Error{"the render failed", 3, {}};
  }
  delivery.jobMs = millisecondsSince(start);
  delivery.request = std::move(job.request);
  return delivery;
}

void PMEditorFileHost::renderDone(const Delivery& d) {
  inFlight = false;
  runningCancel.reset();
  const PMFHAsk& request = d.request;
  const bool current = request.generation == generation && !d.cancelled;
  if (current) {
    if (d.histogram) {
      curveFreeKey = request.curveFreeKey;
      lastHistogramMs = d.histogramMs;
      if (stage) {
        stage->setHistogram(d.histogram->data(), d.histogram->size());
        stage->setImageStats(nullptr, 0);
      }
    }
    if (d.pixels) {
      lastRenderMs = d.jobMs;
      if (request.reduced && !request.warmUp) lastLiveMs = d.jobMs;
      if (request.tier) {
        if (stage)
          stage->setFullTierImage(d.pixels.get(), d.pixelBytes, d.width, d.height, d.extended, request.key,
                                  request.baseKey);
      } else {
        lastKey = request.key;
        pm::editor::trace::noteDelivered(request.key, d.jobMs);
        if (stage) {
          // The frame's own reach (none for an SDR frame), measured on the render queue.
          stage->setImageStats(d.rangeStats ? d.rangeStats->data() : nullptr,
                               d.rangeStats ? d.rangeStats->size() : 0);
          // The stage uploads a large frame from the delivery's own bytes over the next frames.
          stage->setDeliveryOwner(d.pixels);
          if (d.extended)
            stage->setHDRImage(d.pixels.get(), d.pixelBytes, d.width, d.height, request.key);
          else
            stage->setSDRImage(d.pixels.get(), d.pixelBytes, d.width, d.height, request.key);
        }
      }
      if (onFrame) onFrame(request.key, d.width, d.height, d.extended, d.jobMs);
      frameShown();
    } else if (!request.warmUp) {
      const std::string name = lastPathComponent(d.path);
      pm::log::writef("stage", "🎞 FILE HOST: no frame for %s — %s", name.c_str(),
                      d.error.message.empty() ? "?" : d.error.message.c_str());
      if (stage) stage->showMessage(ns::formatWithString("Could not develop %@", name));
    }
  }
  if (d.followedBy != 0) {
    // The render queue went on with the live value that waited: it is in flight now, and a
    // newer request, if one came since, waits for it.
    inFlight = true;
    runningCancel = d.followCancel;
    runningLive = true;
    runningStart = d.followStart;
    runningFollowsStop = d.cancelled;
    if (pending && pending->askId == d.followedBy) pending.reset();
    return;
  }
  if (pending) {
    PMFHAsk next = std::move(*pending);
    pending.reset();
    {
      // Started here: the render queue must not start it again.
      std::lock_guard<std::mutex> lock(liveFollow->mutex);
      if (liveFollow->next && liveFollow->next->request.askId == next.askId) liveFollow->next.reset();
    }
    runningFollowsStop = d.cancelled;
    startAsk(std::move(next));
    return;
  }
  if (current && d.pixels && !request.tier && !request.reduced && liveRenderSize() > 0 &&
      liveRenderSize() < renderSize && warmedGeneration != generation) {
    warmedGeneration = generation;
    PMFHAsk warm = request;
    warm.size = liveRenderSize();
    warm.key.clear();
    warm.curveFreeKey.clear();
    warm.reduced = true;
    warm.warmUp = true;
    if (busyShown) {
      busyShown = false;
      if (onBusy) onBusy(false);
    }
    runningFollowsStop = false;
    startAsk(std::move(warm));
    return;
  }
  if (busyShown) {
    busyShown = false;
    if (onBusy) onBusy(false);
  }
}
