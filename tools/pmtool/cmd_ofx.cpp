// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ofx: the OpenFX host from the command line: scan report, plug-in list, parameter
// descriptions as JSON, one picture rendered through one plug-in step, and turning a plug-in that
// was turned off on again. The scan and the list describe every plug-in in a child process first
// (a hidden "ofx screen" run of pmtool itself), so that one that crashes or hangs there is listed
// as refused instead of ending pmtool.
#include "decode/parameter_text.h"
#include "develop/ofx/call_guard.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/describe_screen.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/render.h"
#include "develop/ofx/set_aside.h"
#include "foundation/compat/ns_json.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "tools/pmtool/command.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

constexpr const char* kOfxUsage = "usage: pmtool ofx scan\n"
                                  "       pmtool ofx list\n"
                                  "       pmtool ofx describe ID\n"
                                  "       pmtool ofx render ID IN OUT [--params TEXT]\n"
                                  "       pmtool ofx enable ID";

bool endsWith(const std::string& text, const char* suffix) {
  const size_t n = std::strlen(suffix);
  if (text.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = text[text.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != suffix[i]) return false;
  }
  return true;
}

int render(const pmtool::Args& args) {
  // ID IN OUT [--params TEXT]
  if (args.size() != 4 && !(args.size() == 6 && args[4] == "--params")) return pmtool::usageError(kOfxUsage);
  const std::string& out = args[3];
  vxlib::imageio::EncodeOptions encode;
  if (endsWith(out, ".png"))
    encode.format = vxlib::imageio::EncodeFormat::png;
  else if (endsWith(out, ".tif") || endsWith(out, ".tiff"))
    encode.format = vxlib::imageio::EncodeFormat::tiff;
  else {
    std::fprintf(stderr, "pmtool: OUT must end in .png, .tif or .tiff\n");
    return 2;
  }
  vxlib::imageio::DecodeOptions decode;
  decode.pixelFormat = vxlib::imageio::PixelFormat::rgba32f;
  vxlib::imageio::Image image;
  std::string error;
  if (!vxlib::imageio::decodeFile(args[2], decode, image, &error)) {
    std::fprintf(stderr, "pmtool: cannot read %s: %s\n", args[2].c_str(), error.c_str());
    return 1;
  }
  // The host takes packed rows; the decoder may pad them.
  const size_t packed = size_t(image.width) * 16u;
  std::vector<float> pixels(size_t(image.width) * size_t(image.height) * 4u);
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(pixels.data()) + size_t(y) * packed,
                image.pixels.data() + size_t(y) * image.rowBytes, packed);
  const ns::Dict values = args.size() == 6 ? pm::decode::decodeParameterText(args[5]) : ns::Dict();
  error = jwofx::hostRenderPlugin(args[1], pixels.data(), image.width, image.height, values);
  if (!error.empty()) {
    std::fprintf(stderr, "pmtool: %s\n", error.c_str());
    return 1;
  }
  vxlib::imageio::PixelView view;
  view.data = reinterpret_cast<const uint8_t*>(pixels.data());
  view.rowBytes = int64_t(packed);
  view.width = image.width;
  view.height = image.height;
  view.pixelFormat = vxlib::imageio::PixelFormat::rgba32f;
  view.hasAlpha = image.hasAlpha;
  if (!vxlib::imageio::encodeToFile(out, view, encode, &error)) {
    std::fprintf(stderr, "pmtool: cannot write %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  return 0;
}

int ofxCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kOfxUsage);
  const std::string& sub = args[0];
  if (sub == "screen" && args.size() == 3) return jwofx::runDescribeChild(args[1], args[2]);
  if (sub == "scan" || sub == "list") {
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n > 0)
      jwofx::setDescribeScreen(jwofx::childDescribeScreen({std::string(self, size_t(n)), "ofx", "screen"}));
  }
  if (sub == "scan" && args.size() == 1) {
    const std::string report = jwofx::scanPlugins();
    std::fwrite(report.data(), 1, report.size(), stdout);
    if (report.empty() || report.back() != '\n') std::fputc('\n', stdout);
    return 0;
  }
  if (sub == "list" && args.size() == 1) {
    for (const ns::Dict& plugin : jwofx::hostListPlugins())
      std::printf("%s\t%s\n", plugin.get("identifier").stringValue().c_str(),
                  plugin.get("label").stringValue().c_str());
    // Then every plug-in the scan met but kept away from: refused by the screen, or set aside.
    for (const jwofx::RefusedPlugin& refused : jwofx::refusedPlugins())
      std::printf("%s\tRefused: %s\n", refused.identifier.c_str(), refused.reason.c_str());
    const std::vector<std::string> found = jwofx::foundPluginIds();
    for (const jwofx::SetAsidePlugin& aside : jwofx::setAsidePlugins()) {
      if (std::find(found.begin(), found.end(), aside.identifier) == found.end()) continue;
      std::printf("%s\t%s", aside.identifier.c_str(), jwofx::setAsideLine(aside).c_str());
      if (aside.turnedOff) std::printf(" \xE2\x80\x94 pmtool ofx enable %s", aside.identifier.c_str());
      std::printf("\n");
    }
    return 0;
  }
  if (sub == "enable" && args.size() == 2) {
    if (!jwofx::setAsideEntry(args[1])) {
      std::fprintf(stderr, "pmtool: ofx enable: '%s' is not turned off\n", args[1].c_str());
      return 1;
    }
    if (!jwofx::turnOnPlugin(args[1])) {
      std::fprintf(stderr, "pmtool: ofx enable: %s could not be written\n", jwofx::turnedOffFile().c_str());
      return 1;
    }
    std::printf("%s is turned on again\n", args[1].c_str());
    return 0;
  }
  if (sub == "describe" && args.size() == 2) {
    std::vector<ns::Any> list;
    for (ns::Dict& d : jwofx::describeParameters(args[1])) list.emplace_back(std::move(d));
    const std::vector<uint8_t> json = ns::jsonDataFromAny(ns::Any(std::move(list)));
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (sub == "render") return render(args);
  return pmtool::usageError(kOfxUsage);
}

} // namespace

PMTOOL_COMMAND(
    "ofx",
    "scan | list | describe ID | render ID IN OUT [--params TEXT] | enable ID  the OpenFX plug-in host",
    ofxCommand);
