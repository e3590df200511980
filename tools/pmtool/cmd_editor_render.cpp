// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool editor-render PHOTO [--slot N=V]... [--size N] --out OUT.png: drives an editor host on
// the photo as the editor does (open with the develop its sidecar holds, each slot as a committed
// edit, a zoom-tier render at --size) with the develop renderer, and writes the last frame the
// host delivered as PNG.
#include "editor/develop_sidecar.h"
#include "editor/editor_window_stage.h"
#include "editor/file_host.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/imageio/pixel_conversion.h"
#include "nui/waiting_main_queue.h"
#include "tools/pmtool/command.h"
#include "tools/pmtool/input_arguments.h"
#include "win/app/layer_services.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

namespace {

namespace cmd_editor_render_detail {

constexpr const char* kEditorRenderUsage =
    "usage: pmtool editor-render PHOTO [--slot N=V]... [--size N] --out OUT.png\n"
    "  develops PHOTO from its sidecar's develop settings (or those embedded in a picture without\n"
    "  one), each --slot a committed edit on top, and writes the editor's frame as PNG";
// A render of a large RAW under a slow build still ends well within this.
constexpr double kWaitSeconds = 600;

// Keeps the last frame and tier frame the host hands the stage.
class CapturingStage : public PMEditorWindowStage {
public:
  using PMEditorWindowStage::PMEditorWindowStage;
  std::vector<uint8_t> pixels;
  int64_t width = 0, height = 0;
  std::vector<std::string> messages;

  void setSDRImage(const uint8_t* p, size_t n, int64_t w, int64_t h, const std::string& name) override {
    keep(p, n, w, h);
    PMEditorWindowStage::setSDRImage(p, n, w, h, name);
  }
  void setFullTierImage(const uint8_t* p, size_t n, int64_t w, int64_t h, bool hdr, const std::string& name,
                        const std::string& base) override {
    if (!hdr) keep(p, n, w, h);
    PMEditorWindowStage::setFullTierImage(p, n, w, h, hdr, name, base);
  }
  void showMessage(const std::string& text) override {
    messages.push_back(text);
    PMEditorWindowStage::showMessage(text);
  }

private:
  void keep(const uint8_t* p, size_t n, int64_t w, int64_t h) {
    pixels.assign(p, p + n);
    width = w;
    height = h;
  }
};

bool parseInteger(const std::string& text, int64_t low, int64_t high, int64_t& out) {
  char* end = nullptr;
  const long long value = std::strtoll(text.c_str(), &end, 10);
  if (text.empty() || *end != '\0' || value < low || value > high) return false;
  out = value;
  return true;
}

bool parseSlot(const std::string& text, int64_t& slot, double& value) {
  const size_t eq = text.find('=');
  if (eq == std::string::npos || !parseInteger(text.substr(0, eq), 0, 100, slot)) return false;
  const std::string number = text.substr(eq + 1);
  char* end = nullptr;
  value = std::strtod(number.c_str(), &end);
  return !number.empty() && *end == '\0';
}

int editorRenderCommand(const pmtool::Args& args) {
  std::string photo, out;
  int64_t size = 0;
  PMEditorHost::SlotMap slots;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if ((a == "--slot" || a == "--size" || a == "--out") && i + 1 < args.size()) {
      const std::string& v = args[++i];
      if (a == "--out") {
        out = v;
      } else if (a == "--size") {
        if (!parseInteger(v, 1, 65535, size)) return pmtool::usageError(kEditorRenderUsage);
      } else {
        int64_t slot = 0;
        double value = 0;
        if (!parseSlot(v, slot, value)) return pmtool::usageError(kEditorRenderUsage);
        slots[slot] = value;
      }
    } else if (photo.empty() && !a.empty() && a[0] != '-') {
      photo = a;
    } else {
      return pmtool::usageError(kEditorRenderUsage);
    }
  }
  if (photo.empty() || out.empty()) return pmtool::usageError(kEditorRenderUsage);
  // The editor says only that it could not develop a photo that is not there or not a file.
  if (const std::string why = pmtool::unreadablePhoto(photo); !why.empty()) {
    std::fprintf(stderr, "pmtool: %s: %s\n", photo.c_str(), why.c_str());
    return 1;
  }

  pm::app::installLayerServices();
  ns::registerMainThread();
  pmg::WaitingMainQueue ui;
  PMEditorFileHost host;
  CapturingStage stage(&host);
  host.setStage(&stage);
  uint64_t frames = 0;
  host.onFrame = [&](const std::string&, int64_t, int64_t, bool, double) { ++frames; };
  auto idle = [&] { return !host.inFlight; };

  host.openPath_develop_title(
      photo, pm::editor::developFromSidecar(pm::editor::readDevelopText(photo), photo), std::nullopt);
  bool ok = ui.runUntil(idle, std::chrono::duration<double>(kWaitSeconds));
  if (ok && !slots.empty()) {
    host.editorSetSlots_undoName(slots, "Slots");
    ok = ui.runUntil(idle, std::chrono::duration<double>(kWaitSeconds));
  }
  if (ok && size > 0) {
    host.renderAtSize(size);
    ok = ui.runUntil(idle, std::chrono::duration<double>(kWaitSeconds));
  }
  host.setStage(nullptr);
  if (!ok) {
    std::fprintf(stderr, "pmtool: %s: the render did not finish\n", photo.c_str());
    return 1;
  }
  if (frames == 0 || stage.pixels.empty()) {
    std::fprintf(stderr, "pmtool: %s: %s\n", photo.c_str(),
                 stage.messages.empty() ? "no frame" : stage.messages.back().c_str());
    return 1;
  }
  vxlib::imageio::Image image;
  image.width = int32_t(stage.width);
  image.height = int32_t(stage.height);
  image.format = vxlib::imageio::PixelFormat::rgba8;
  image.rowBytes = uint64_t(stage.width) * 4;
  image.pixels = std::move(stage.pixels);
  image.hasAlpha = true;
  image.premultiplied = true;
  image.colorSpace = vxlib::imageio::ColorSpaceKind::sRGB;
  vxlib::imageio::EncodeOptions options;
  options.format = vxlib::imageio::EncodeFormat::png;
  std::string error;
  if (!vxlib::imageio::encodeToFile(out, vxlib::imageio::viewOf(image), options, &error)) {
    std::fprintf(stderr, "pmtool: %s: %s\n", out.c_str(), error.c_str());
    return 1;
  }
  std::printf("rendered %lldx%lld in %.1f ms (%llu frames)\n", (long long)image.width,
              (long long)image.height, host.lastRenderMs, (unsigned long long)frames);
  return 0;
}

} // namespace cmd_editor_render_detail

using cmd_editor_render_detail::editorRenderCommand;
using cmd_editor_render_detail::kEditorRenderUsage;

} // namespace

PMTOOL_COMMAND("editor-render", kEditorRenderUsage, editorRenderCommand);
