// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool preview: runs the preview decode front on one file, with the layer services the program
// installs and the develop settings of the photo's sidecar (or, for an ordinary picture without
// one, its embedded packet), and prints its result; can write the image as PNG (converted to
// 8-bit sRGB for viewing).
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/pixel_conversion.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "win/app/layer_services.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

constexpr const char* kPreviewUsage =
    "usage: pmtool preview FILE --size N [--raw-mode 1] [--page P] [--develop] [-o out.png] [--json]";

bool parsePreviewInt(const std::string& text, int32_t& out) {
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < INT32_MIN || value > INT32_MAX) return false;
  out = static_cast<int32_t>(value);
  return true;
}

std::string previewJson(const pm::decode::PreviewResult& r) {
  using vxjson::JsonValue;
  JsonValue o;
  auto number = [&](const char* key, double v) { o.set(key, JsonValue::makeNumber(v)); };
  auto text = [&](const char* key, const std::string& v) { o.set(key, JsonValue::makeString(v)); };
  auto flag = [&](const char* key, bool v) { o.set(key, JsonValue::makeBool(v)); };
  number("route", r.route);
  number("sourceKind", r.sourceKind);
  number("width", r.image.width);
  number("height", r.image.height);
  number("format", static_cast<int32_t>(r.image.format));
  number("sourceWidth", r.sourceWidth);
  number("sourceHeight", r.sourceHeight);
  number("sourceOrientation", r.sourceOrientation);
  flag("decodedFromFile", r.decodedFromFile);
  flag("developed", r.developed);
  number("hdrKind", r.hdrKind);
  number("colorClass", r.colorClass);
  text("colorName", r.colorName);
  flag("atRequestedSize", r.atRequestedSize);
  number("pageCount", r.pageCount);
  text("placeholderLabel", r.placeholderLabel);
  text("placeholderReason", r.placeholderReason);
  text("engine", r.engine);
  flag("wideDecode", r.wideDecode);
  text("developOutputSpace", r.developOutputSpace);
  number("developSettingCount", r.developSettingCount);
  text("sidecarIccName", r.sidecarIccName);
  number("errorKind", r.errorKind);
  text("message", r.message);
  return vxjson::serialize(o, false);
}

int previewCommand(const pmtool::Args& args) {
  pm::decode::PreviewRequest request;
  request.size = 0;
  std::string output;
  bool json = false;
  bool sizeGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--size" && hasValue) {
      if (!parsePreviewInt(args[++i], request.size)) return pmtool::usageError(kPreviewUsage);
      sizeGiven = true;
    } else if (a == "--raw-mode" && hasValue) {
      if (!parsePreviewInt(args[++i], request.rawMode)) return pmtool::usageError(kPreviewUsage);
    } else if (a == "--page" && hasValue) {
      if (!parsePreviewInt(args[++i], request.page)) return pmtool::usageError(kPreviewUsage);
      request.wantPageCount = true;
    } else if (a == "--develop") {
      request.developImages = true;
    } else if (a == "-o" && hasValue) {
      output = args[++i];
    } else if (a == "--json") {
      json = true;
    } else if (request.path.empty() && !a.empty() && a[0] != '-') {
      request.path = a;
    } else {
      return pmtool::usageError(kPreviewUsage);
    }
  }
  if (request.path.empty() || !sizeGiven) return pmtool::usageError(kPreviewUsage);

  // The develop settings the cache would hand over: the sidecar's, or an ordinary picture's own.
  request.sidecarXmp = pm::decode::developSettingsText(request.path);
  // The RAW bridge, the develop core and the metadata reader, as the program installs them.
  pm::app::installLayerServices();
  pm::decode::PreviewResult result;
  const bool ok = pm::decode::decodeForPreview(request, result);
  if (ok && !output.empty() && !result.image.pixels.empty()) {
    const vxlib::imageio::Image shown = vxlib::imageio::displayableCopy(result.image, false);
    vxlib::imageio::EncodeOptions options;
    options.format = vxlib::imageio::EncodeFormat::png;
    std::string error;
    if (!vxlib::imageio::encodeToFile(output, vxlib::imageio::viewOf(shown), options, &error)) {
      std::fprintf(stderr, "pmtool: %s: %s\n", output.c_str(), error.c_str());
      return 1;
    }
  }
  if (json) {
    pmtool::printJson(previewJson(result));
  } else if (ok) {
    std::printf("route %d: %dx%d (source %ux%u)%s%s\n", result.route, result.image.width, result.image.height,
                result.sourceWidth, result.sourceHeight, result.message.empty() ? "" : " — ",
                result.message.c_str());
  } else {
    std::fprintf(stderr, "pmtool: %s: %s\n", request.path.c_str(), result.message.c_str());
  }
  return ok ? 0 : 1;
}

} // namespace

PMTOOL_COMMAND("preview", kPreviewUsage, previewCommand);
