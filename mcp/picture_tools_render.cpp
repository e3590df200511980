// SPDX-License-Identifier: GPL-3.0-or-later
// render and histogram: a develop by the editor's engine, with an override that is never written.
#include "editor/develop_sidecar.h"
#include "editor/editor_controller.h"
#include "mcp/background.h"
#include "mcp/cancellation.h"
#include "mcp/develop_changes.h"
#include "mcp/develop_pixels.h"
#include "mcp/picture_tools.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <memory>
#include <mutex>

namespace pm::mcp {

namespace {

struct RenderRequest {
  std::string path;
  std::shared_ptr<const vxjson::JsonValue> changeSet;
  bool overridden = false;
  std::string output;
  int64_t longEdge = 1024; // the picture's long edge, after its crop and turn
  int32_t width = 1024;
  bool fitWidth = false; // no long_edge given: developed as large as makes the picture `width` wide
  bool png = false;
  bool histogram = false;
  std::vector<std::string> changeTexts;
  std::string note;
  CancelFlag cancel; // the call's: a render cancelled while it waits for its turn is not made
};

// The longest edge a render made to a width develops at: a 4096-wide picture of a crop twice as
// high as wide. A narrower strip gets a narrower picture rather than a develop of gigabytes.
constexpr int64_t kLongestFitEdge = 8192;

// One develop of render and histogram at a time in the process.
std::mutex& renderLock() {
  static std::mutex* lock = new std::mutex();
  return *lock;
}
std::atomic<int32_t> gRendersNow{0};
std::atomic<int32_t> gRendersMost{0};

double thousandths(double x) {
  return std::round(x * 1000.0) / 1000.0;
}

std::string withFullStop(const std::string& text) {
  return !text.empty() && text.back() == '.' ? text : text + ".";
}

ToolResult renderWork(const RenderRequest& request) {
  const std::string tool = request.histogram ? "histogram" : "render";
  std::vector<uint8_t> pixels;
  int64_t width = 0, height = 0;
  std::string error;
  bool developed = false;
  {
    std::lock_guard<std::mutex> hold(renderLock());
    if (isCancelled(request.cancel)) return errorResult(tool + ": cancelled.");
    const int32_t now = ++gRendersNow;
    for (int32_t most = gRendersMost.load(); now > most && !gRendersMost.compare_exchange_weak(most, now);) {
    }
    // The picture an export of the photo writes: turned as it is shown, its crop made as wide or
    // as long as asked, in one develop.
    developed = request.fitWidth
                    ? pm::editor::mcp::developPixels(request.path, request.changeSet.get(), kLongestFitEdge,
                                                     pixels, width, height, error, true, request.width)
                    : pm::editor::mcp::developPixels(request.path, request.changeSet.get(), request.longEdge,
                                                     pixels, width, height, error, true);
    --gRendersNow;
  }
  if (!developed) return errorResult(tool + ": " + withFullStop(error));
  if (isCancelled(request.cancel)) return errorResult(tool + ": cancelled.");
  if (request.histogram) {
    ToolResult r;
    r.addText("The histogram of " + fileName(request.path) + " from a " + std::to_string(width) + "×" +
              std::to_string(height) + " sRGB render" +
              (request.overridden ? " with the override (nothing written)." : " of its develop now."));
    r.addJson(histogramJson(pixels.data(), width, height));
    return r;
  }
  BgraPicture picture = shrinkPicture(opaquePictureFromRgba(pixels, int32_t(width), int32_t(height)), request.width);
  pixels.clear();
  std::string bytes = encodePicture(picture, request.png, error);
  if (bytes.empty()) return errorResult("render: " + error + ".");
  const std::string wording = request.output == "p3-d65" ? "the p3-d65 door, shown converted to 8-bit sRGB"
                              : request.output == "hdr"
                                  ? "the hdr door, shown tone-mapped to 8-bit sRGB (the Mac answers a 16-bit PQ PNG)"
                                  : "sRGB";
  std::string text = fileName(request.path) + " developed by the editor's engine (" + std::to_string(picture.width) +
                     "×" + std::to_string(picture.height) + ", " + wording + ")";
  if (request.overridden) {
    text += " with the override — NOTHING was written:";
    for (const std::string& change : request.changeTexts) text += " " + change + ";";
  } else {
    text += " as its sidecar says.";
  }
  ToolResult r;
  r.addText(std::move(text));
  r.addData(std::move(bytes), request.png ? "image/png" : "image/jpeg");
  return r;
}

} // namespace

vxjson::JsonValue histogramJson(const uint8_t* rgba, int64_t width, int64_t height) {
  std::vector<double> channels[4];
  for (auto& c : channels) c.assign(256, 0.0);
  double sum = 0;
  int64_t black = 0, white = 0;
  const int64_t count = width > 0 && height > 0 ? width * height : 0;
  for (int64_t i = 0; i < count; ++i) {
    const uint8_t r = rgba[i * 4], g = rgba[i * 4 + 1], b = rgba[i * 4 + 2];
    const int l = std::clamp(int(std::round(0.2126 * r + 0.7152 * g + 0.0722 * b)), 0, 255);
    channels[0][size_t(l)] += 1, channels[1][r] += 1, channels[2][g] += 1, channels[3][b] += 1;
    sum += l;
    if (r == 0 && g == 0 && b == 0)
      ++black;
    else if (r == 255 || g == 255 || b == 255)
      ++white;
  }
  vxjson::JsonValue out = vxjson::JsonValue::object();
  static const char* const kNames[] = {"luminance", "red", "green", "blue"};
  for (int c = 0; c < 4; ++c) {
    const double peak = *std::max_element(channels[c].begin(), channels[c].end());
    vxjson::JsonValue bins = vxjson::JsonValue::array();
    for (double v : channels[c]) bins.push(vxjson::JsonValue::fromNumber(peak > 0 ? thousandths(v / peak) : 0.0));
    out.set(kNames[c], std::move(bins));
  }
  out.set("meanLuminance", vxjson::JsonValue::fromNumber(count ? thousandths(sum / double(count) / 255.0) : 0.0));
  out.set("clippedBlack", vxjson::JsonValue::fromNumber(count ? double(black) / double(count) : 0.0));
  out.set("clippedWhite", vxjson::JsonValue::fromNumber(count ? double(white) / double(count) : 0.0));
  out.set("pixels", vxjson::JsonValue::fromNumber(double(count)));
  return out;
}

int32_t rendersAtOnceForTesting() {
  return gRendersMost.load();
}

Outcome render(const Args& args, bool histogram, Respond respond) {
  const std::string tool = histogram ? "histogram" : "render";
  RenderRequest request;
  std::string error;
  request.path = resolvePicturePhoto(args, tool, request.note, error);
  if (request.path.empty()) return refuse(error);
  request.histogram = histogram;
  request.longEdge = histogram ? 1024 : std::clamp<int64_t>(args.getInt("long_edge", 1024), 64, 4096);
  request.output = histogram ? "srgb" : args.getString("output", "srgb");
  if (request.output != "srgb" && request.output != "p3-d65" && request.output != "hdr")
    return refuse(tool + ": output: srgb | p3-d65 | hdr");
  if (!pictureOptions(args, request.width, request.png, error)) return refuse(tool + ": " + error);
  // Without long_edge the render is made as large as the picture asked for, so `width` alone is
  // not capped by the default long edge, whichever way the picture stands.
  if (!args.has("width")) {
    request.width = int32_t(request.longEdge);
  } else if (!histogram && !args.has("long_edge")) {
    request.fitWidth = true;
  }
  std::string reason;
  if (!pm::editor::canOpen(request.path, &reason)) return refuse(tool + ": " + reason);
  vxjson::JsonValue changeSet = vxjson::JsonValue::object();
  const vxjson::JsonValue* override = args.find("develop_override");
  if (override && override->kind == vxjson::JsonValue::Kind::Object) {
    const vxjson::JsonValue develop =
        pm::editor::mcp::developToJson(pm::editor::mcp::currentDevelop(request.path));
    std::string refusal;
    if (!parseDevelopChanges(*override, develop, request.path, changeSet, request.changeTexts, refusal))
      return refuse(tool + ": develop_override — " + refusal + ".");
  }
  request.overridden = !changeSet.members.empty();
  changeSet.set("cr.colorSpace", request.output == "p3-d65" ? vxjson::JsonValue::fromString("p3")
                                 : request.output == "hdr"  ? vxjson::JsonValue::fromString("hdr")
                                                            : vxjson::JsonValue::null());
  request.changeSet = std::make_shared<const vxjson::JsonValue>(std::move(changeSet));
  request.cancel = currentCallCancel();
  background(
      [request = std::move(request)] { return prependText(request.note, renderWork(request)); },
      std::move(respond));
  return Outcome::pending();
}

} // namespace pm::mcp
