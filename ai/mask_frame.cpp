// SPDX-License-Identifier: GPL-3.0-or-later
// The full-resolution frame of an AI mask (see the header).
#include "ai/mask_frame.h"

#include "decode/develop_map.h"
#include "decode/raw_engine.h"
#include "develop/adjust_values_from_args.h"
#include "develop/develop_gpu_device.h"
#include "develop/develop_request.h"
#include "develop/image_geometry.h"
#include "develop/image_utilities.h"
#include "develop/linear_f16.h"
#include "develop/raster_mask_regeneration.h"
#include "foundation/compat/cf_object.h"
#include "foundation/log.h"
#include "xmp/sidecar_manager.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>

namespace pm::ai {

namespace {

// Straighten angles below this many degrees leave the frame as it is.
constexpr double kStraightenThreshold = 0.05;

std::atomic<int> developCount{0};
std::atomic<FrameDevelopObserver> developObserver{nullptr};

pm::xmp::XMPSidecarManager& sidecars() {
  static auto* manager = new pm::xmp::XMPSidecarManager(); // lives for the process
  return *manager;
}

// The decode engine a sidecar with develop settings names ("JWSource"), else empty. The sidecar's
// own record: the photo's merged one carries the embedded packet's text.
std::string sidecarEngineName(const std::string& path) {
  const std::optional<std::string> sidecar = sidecars().findSidecar(path);
  if (!sidecar) return {};
  const auto metadata = sidecars().metadataOfSidecar(*sidecar);
  // Develop settings are there when the packet has any camera-raw property (writers rarely set
  // the HasSettings flag itself).
  if (!metadata || !metadata->cameraRaw || !metadata->xmlText) return {};
  pm::decode::JWDevelopSettingMap map;
  if (!pm::decode::JWDevelopFromXMP(*metadata->xmlText, map)) return {};
  const auto found = map.find("cr.source");
  return found != map.end() && found->second.isText ? found->second.text : std::string();
}

double msBetween(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return double(std::chrono::duration_cast<std::chrono::nanoseconds>(to - from).count()) / 1'000'000.0;
}

} // namespace

std::string fileNameOf(const std::string& path) {
  const size_t cut = path.rfind('/');
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

int frameDevelopCountForTesting() {
  return developCount.load();
}

void setFrameDevelopObserverForTesting(FrameDevelopObserver observer) {
  developObserver.store(observer);
}

bool fullResolutionFrame(const std::string& photoPath, const pm::develop::JWMaskRasterRequest& request,
                         float straightenAngle, JWMaskBitmap& frame, std::string& message) {
  frame = JWMaskBitmap{};
  if (photoPath.empty()) {
    message = "No original";
    return false;
  }
  struct stat st {};
  if (::stat(photoPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    message = "The original is offline or not readable";
    return false;
  }
  const auto start = std::chrono::steady_clock::now();
  const int32_t limit =
      request.kind == "depth" ? pm::develop::kDepthFrameSide : pm::develop::JWDevelopGPUMaxDimension();
  // The neutral develop: the defaults of every adjustment (the photo's own develop is not applied).
  const pm::develop::JWRawDevelopArgs args = pm::develop::JWChainArgs(ns::Dict(), photoPath);
  pm::develop::JWAdjustValues neutral;
  pm::develop::JWAdjustValuesFromArgs(neutral, args);
  const int orientation = pm::develop::JWOrientationFor(photoPath.c_str());
  const std::string engineName = sidecarEngineName(photoPath);
  pm::develop::RasterRef image;
  {
    const pm::decode::ScopedThreadEngine engine(photoPath, engineName, false);
    developCount.fetch_add(1);
    if (const FrameDevelopObserver observe = developObserver.load()) observe(photoPath, engineName);
    CFRef<const __CGImage> developed(
        pm::develop::JWRawDevelopImage(photoPath, args, std::string(), ns::Dict(), nullptr, false, limit));
    if (!developed) {
      message = "The original could not be decoded";
      return false;
    }
    image = pm::develop::JWLinearF16FromCGImage(developed.get(), 1);
  }
  image = pm::develop::JWImageFittingSide(image, limit);
  const double decodeMs = msBetween(start, std::chrono::steady_clock::now());
  if (image && std::fabs(double(straightenAngle)) >= kStraightenThreshold)
    image = pm::develop::JWStraightenImage(image, double(straightenAngle));
  if (!image || !pm::develop::JWAIMaskFrame(image, limit, frame)) {
    frame = JWMaskBitmap{};
    message = "The frame could not be prepared";
    return false;
  }
  char line[512];
  std::snprintf(
      line, sizeof line,
      "[ai-full-res] mask frame %s %dx%d from the original (orientation %d, decode %.0f ms, total %.0f ms)",
      fileNameOf(photoPath).c_str(), frame.width, frame.height, orientation, decodeMs,
      msBetween(start, std::chrono::steady_clock::now()));
  pm::log::write("app", line);
  return true;
}

} // namespace pm::ai
