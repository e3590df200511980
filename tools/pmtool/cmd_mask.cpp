// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool mask: computes one AI mask of a photo as the mask service does (the kind's model run,
// the guided-filter refinement, the empty test, the content id) and writes it as a grey PNG.
//
//   pmtool mask --kind KIND --model ID|FILE [--box X0,Y0,X1,Y1] [--side N] [--full-res] [--no-refine]
//               [--json] PHOTO OUT.png
//
// The photo is decoded upright at the side (2048 by default) into an RGBA frame; with --full-res
// the frame is the mask service's full-resolution frame of the photo file instead (neutral develop,
// longer side the side given, else the service's 8192; 1024 for depth). A model id of
// the table uses its installed file, checked as the program checks it, and the table's tag; any
// other text is a model file, opened as given, tagged "onnx:" + its stem + "@" + the first seven
// digits of its SHA-256. The kind "background" writes the subject's mask inverted (its id stays the
// subject's, the bitmap the program keeps). Exit 0 with the mask written; 1 when the mask came out empty
// (nothing is written); 2 for every error.
#include "ai/ai_service.h"
#include "ai/mask_compute.h"
#include "ai/mask_frame.h"
#include "ai/mask_kinds.h"
#include "ai/mask_scene.h"
#include "ai/model_handle.h"
#include "ai/model_table.h"
#include "decode/image_colour_class.h"
#include "decode/preview_decode.h"
#include "decode/raw_develop_request.h"
#include "develop/raster_mask_regeneration.h"
#include "foundation/crypto.h"
#include "foundation/imageio/image_operations.h"
#include "foundation/json.h"
#include "tools/pmtool/command.h"
#include "win/app/layer_services.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

constexpr const char* kMaskUsage = "usage: pmtool mask --kind KIND --model ID|FILE [--box X0,Y0,X1,Y1] "
                                   "[--side N] [--full-res] [--no-refine] "
                                   "[--json] PHOTO OUT.png";

// The largest decode side accepted: the largest frame the develop side hands over.
constexpr int32_t kMaxSide = 16384;
// A mask with no byte above this is empty.
constexpr uint8_t kEmptyMaskLevel = 12;

int fail(const std::string& message) {
  std::fprintf(stderr, "pmtool: %s\n", message.c_str());
  return 2;
}

bool parseBox(const std::string& text, std::array<float, 4>& box) {
  const char* at = text.c_str();
  for (int i = 0; i < 4; ++i) {
    char* end = nullptr;
    box[size_t(i)] = std::strtof(at, &end);
    if (end == at || !std::isfinite(box[size_t(i)])) return false;
    if (i < 3 && *end != ',') return false;
    at = end + (i < 3 ? 1 : 0);
  }
  return *at == '\0';
}

std::string fileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return {};
  pm::crypto::Sha256 hash;
  std::string chunk(1 << 20, '\0');
  while (in) {
    in.read(chunk.data(), std::streamsize(chunk.size()));
    hash.update(chunk.data(), size_t(in.gcount()));
  }
  return in.bad() ? std::string() : hash.finishHex();
}

// The model file and its tag: a table id (installed and checked) or a file.
bool resolveModel(const std::string& text, std::string& path, std::string& tag, std::string& error) {
  for (int i = 0; i < pm::ai::models::kModelCount; ++i) {
    const auto model = pm::ai::models::Model(i);
    if (text != pm::ai::models::info(model).id) continue;
    path = pm::ai::models::installedPath(model);
    if (path.empty()) {
      error = std::string("the model ") + text + " is not installed. " +
              pm::ai::models::byHandText(model, pm::ai::models::folder());
      return false;
    }
    if (!pm::ai::models::checkInstalledFile(model, path, &error)) return false;
    tag = pm::ai::models::tag(model);
    return true;
  }
  std::error_code ec;
  if (!std::filesystem::is_regular_file(text, ec)) {
    error = text + ": no such model file";
    return false;
  }
  const std::string digest = fileSha256(text);
  if (digest.size() < 7) {
    error = text + ": the model file cannot be read";
    return false;
  }
  path = text;
  tag = "onnx:" + std::filesystem::path(text).stem().string() + "@" + digest.substr(0, 7);
  return true;
}

// The photo upright at side as a four-channel frame.
bool decodeFrame(const std::string& photo, int32_t side, pm::ai::JWMaskBitmap& frame, std::string& error) {
  pm::app::installLayerServices();
  pm::decode::PreviewRequest request;
  request.path = photo;
  request.size = side;
  request.sidecarXmp = pm::decode::developSettingsText(photo);
  pm::decode::PreviewResult result;
  if (!pm::decode::decodeForPreview(request, result) || result.image.pixels.empty()) {
    error =
        photo + ": " + (result.message.empty() ? std::string("the photo cannot be decoded") : result.message);
    return false;
  }
  vxlib::imageio::Image shown = vxlib::imageio::displayableCopy(result.image, false);
  vxlib::imageio::Image upright;
  if (!vxlib::imageio::applyOrientation(shown, shown.orientation, upright, &error)) return false;
  if (upright.format != vxlib::imageio::PixelFormat::rgba8) {
    error = photo + ": the photo gives no 8-bit picture";
    return false;
  }
  frame.width = upright.width;
  frame.height = upright.height;
  frame.channels = 4;
  frame.pixels.resize(size_t(upright.width) * size_t(upright.height) * 4);
  for (int32_t y = 0; y < upright.height; ++y)
    std::copy_n(upright.pixels.data() + size_t(y) * upright.rowBytes, size_t(upright.width) * 4,
                frame.pixels.data() + size_t(y) * size_t(upright.width) * 4);
  return true;
}

std::string emptyMessage(const std::string& kind) {
  if (kind == "sky") return "No sky found in this picture";
  if (pm::ai::isSceneKind(kind)) return "No " + kind + " found in this picture";
  if (kind == "objects") return "No object in the box";
  if (kind == "people") return "No people found in this picture";
  return "No subject found in this picture";
}

int maskCommand(const pmtool::Args& args) {
  std::string kind, modelText, photo, output;
  std::array<float, 4> box = {0, 0, 1, 1};
  int32_t side = 2048;
  bool refine = true, json = false, fullRes = false, sideGiven = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    const bool hasValue = i + 1 < args.size();
    if (a == "--kind" && hasValue) {
      kind = args[++i];
    } else if (a == "--model" && hasValue) {
      modelText = args[++i];
    } else if (a == "--box" && hasValue) {
      if (!parseBox(args[++i], box)) return pmtool::usageError(kMaskUsage);
    } else if (a == "--side" && hasValue) {
      char* end = nullptr;
      const long value = std::strtol(args[++i].c_str(), &end, 10);
      if (*end != '\0' || value < 1 || value > kMaxSide) return pmtool::usageError(kMaskUsage);
      side = int32_t(value);
      sideGiven = true;
    } else if (a == "--full-res") {
      fullRes = true;
    } else if (a == "--no-refine") {
      refine = false;
    } else if (a == "--json") {
      json = true;
    } else if (!a.empty() && a[0] != '-' && photo.empty()) {
      photo = a;
    } else if (!a.empty() && a[0] != '-' && output.empty()) {
      output = a;
    } else {
      return pmtool::usageError(kMaskUsage);
    }
  }
  if (kind.empty() || modelText.empty() || photo.empty() || output.empty())
    return pmtool::usageError(kMaskUsage);
  // The background is the subject's mask inverted, as the editor's Select Background draws it: the
  // subject is computed, named and tested for emptiness, and the written picture is its inverse.
  const bool background = kind == "background";
  kind = pm::ai::normalizeMaskKind(kind);
  const bool scene = pm::ai::isSceneKind(kind);
  if (kind != "people" && kind != "depth" && !scene && kind != "subject" && kind != "objects")
    return fail("Unknown mask kind");

  const auto start = std::chrono::steady_clock::now();
  std::string error, path, tag;
  if (!resolveModel(modelText, path, tag, error)) return fail(error);
  pm::ai::JWMaskBitmap frame;
  if (fullRes) {
    pm::app::installLayerServices();
    pm::develop::JWDevelopSetGPUMaxDimension(sideGiven ? side : pm::ai::kServiceFrameSide);
    pm::develop::JWMaskRasterRequest request;
    request.kind = kind;
    if (!pm::ai::fullResolutionFrame(photo, request, 0, frame, error)) return fail(photo + ": " + error);
  } else if (!decodeFrame(photo, side, frame, error)) {
    return fail(error);
  }
  auto open = std::make_shared<pm::ai::OpenModel>();
  open->session = pm::ai::openModel(path, &error);
  if (!open->session) return fail(path + ": " + error);
  const std::shared_ptr<pm::ai::VXAIModel> model = pm::ai::makeModelHandle(open, tag);

  std::string modelTag;
  std::shared_ptr<pm::ai::JWMaskBitmap> mask;
  if (kind == "people")
    mask = pm::ai::VXAIMaskPeople(frame, *model, modelTag, error);
  else if (kind == "depth")
    mask = pm::ai::VXAIMaskDepth(frame, *model, modelTag, error);
  else if (scene)
    mask = pm::ai::VXAIMaskScene(kind, frame, *model, modelTag, error);
  else if (kind == "subject")
    mask = pm::ai::VXAIMaskSubject(frame, *model, modelTag, error);
  else
    mask = pm::ai::VXAIMaskObjects(frame, box, *model, modelTag, error);
  if (!mask) return fail(error);
  bool refined = false;
  if (refine && kind != "depth") {
    if (auto better = pm::ai::VXAIMaskRefine(*mask, frame)) {
      mask = std::move(better);
      modelTag += "+gf1";
      refined = true;
    }
  }
  if (kind != "depth" &&
      std::none_of(mask->pixels.begin(), mask->pixels.end(), [](uint8_t b) { return b > kEmptyMaskLevel; })) {
    std::fprintf(stderr, "pmtool: %s\n", emptyMessage(kind).c_str());
    return 1;
  }
  const std::string id = pm::ai::VXAIMaskBitmapId(kind, modelTag, *mask);
  if (!pm::ai::VXAIIsValidBitmapId(id)) return fail("The mask could not be named");
  if (background) {
    auto inverse = std::make_shared<pm::ai::JWMaskBitmap>(*mask);
    for (uint8_t& b : inverse->pixels) b = uint8_t(255 - b);
    mask = std::move(inverse);
    kind = "background";
  }
  if (!pm::ai::saveMaskPNG(*mask, output)) return fail(output + ": the mask cannot be written");
  const double ms =
      double(std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start)
                 .count()) /
      1e6;
  if (json) {
    using vxjson::JsonValue;
    JsonValue o;
    o.set("kind", JsonValue::makeString(kind));
    o.set("id", JsonValue::makeString(id));
    o.set("tag", JsonValue::makeString(modelTag));
    o.set("width", JsonValue::makeNumber(mask->width));
    o.set("height", JsonValue::makeNumber(mask->height));
    o.set("refined", JsonValue::makeBool(refined));
    o.set("ms", JsonValue::makeNumber(std::round(ms)));
    o.set("output", JsonValue::makeString(output));
    return pmtool::printJson(vxjson::serialize(o, false)) == 0 ? 0 : 2;
  }
  std::printf("%s mask %s (%s) %dx%d in %.0f ms\n", kind.c_str(), id.c_str(), modelTag.c_str(), mask->width,
              mask->height, ms);
  return 0;
}

} // namespace

PMTOOL_COMMAND("mask", kMaskUsage, maskCommand);
