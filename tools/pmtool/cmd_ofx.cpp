// SPDX-License-Identifier: GPL-3.0-or-later
// pmtool ofx: the OpenFX host from the command line: scan report, plug-in list, parameter
// descriptions as JSON, one picture rendered through one plug-in step, and turning a plug-in that
// was turned off on again. The scan and the list describe every plug-in in a child process first
// (a hidden "ofx screen" run of pmtool itself), so that one that crashes or hangs there is listed
// as refused instead of ending pmtool. A render runs in a child of its own (a hidden "ofx
// render-run"): a plug-in that crashes there is turned off and named, one that does not answer
// within the host's time limit is given up and named with its action, one that ends the child
// itself is named, and a child that holds more than the plug-in memory limit is ended. Every child
// ends with its parent.
#include "decode/parameter_text.h"
#include "develop/ofx/bounded_child.h"
#include "develop/ofx/call_guard.h"
#include "develop/ofx/call_record.h"
#include "develop/ofx/describe_params.h"
#include "develop/ofx/describe_screen.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/render.h"
#include "develop/ofx/set_aside.h"
#include "foundation/compat/ns_json.h"
#include "foundation/imageio/image_decoder.h"
#include "foundation/imageio/image_encoder.h"
#include "foundation/in_flight.h"
#include "tools/pmtool/command.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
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

std::string selfPath() {
  char self[4096];
  const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  return n > 0 ? std::string(self, size_t(n)) : std::string();
}

// Beside the render child's crash marker: the mark that it wrote its result, and the plug-in call it
// was in when a plug-in ended its process with exit().
std::string besideMarker(const std::string& marker, const char* name) {
  const size_t slash = marker.rfind('/');
  return (slash == std::string::npos ? std::string() : marker.substr(0, slash + 1)) + name;
}
constexpr const char* kRenderedMark = "rendered";
constexpr const char* kEndedInMark = "ended-in";

std::string& endedInPath() {
  static std::string path;
  return path;
}

// A plug-in that called exit: its call, as "<identifier>\t<action>" (the status is the child's).
void noteExitInCall(const jwofx::RunningCall& call, int) {
  if (endedInPath().empty()) return;
  if (FILE* f = std::fopen(endedInPath().c_str(), "wb")) {
    std::fprintf(f, "%s\t%s", call.plugin.c_str(), call.action.c_str());
    std::fclose(f);
  }
}

std::string readSmallFile(const std::string& path) {
  std::string text;
  if (FILE* f = std::fopen(path.c_str(), "rb")) {
    char piece[4096];
    for (size_t n; (n = std::fread(piece, 1, sizeof piece, f)) > 0 && text.size() < (1u << 20);)
      text.append(piece, n);
    std::fclose(f);
  }
  return text;
}

// Why the plug-in cannot be used, after a scan that did not list it: set aside, refused by its
// identifier, or not found (with the binaries the scan refused, one of which may have held it).
// Empty when it is listed. Asking the host instead would scan an empty list again, waiting for
// the screen of every binary it refused once more.
std::string unlistedPluginText(const std::string& identifier, const std::vector<ns::Dict>& listed) {
  for (const ns::Dict& plugin : listed)
    if (plugin.get("identifier").stringValue() == identifier) return {};
  if (const auto aside = jwofx::setAsideEntry(identifier))
    return "plug-in '" + identifier + "': " + jwofx::setAsideLine(*aside);
  std::string binaries;
  for (const jwofx::RefusedPlugin& refused : jwofx::refusedPlugins()) {
    if (refused.identifier == identifier) return "plug-in '" + identifier + "' is refused: " + refused.reason;
    if (refused.identifier.find('/') == std::string::npos) continue;
    binaries +=
        (binaries.empty() ? " (the scan refused " : "; ") + refused.identifier + ": " + refused.reason;
  }
  return "plugin '" + identifier + "' not found" + (binaries.empty() ? "" : binaries + ")");
}

// The render itself, in the child that `render` starts: "render-run MARKER ID IN OUT [--params
// TEXT]". A crash of the plug-in writes the marker (the program's crash-in-flight record); a
// plug-in that does not answer within the time limit is given up and named with its action.
int renderRun(const pmtool::Args& args) {
  jwofx::endWithParent();
  pm::inflight::openMarker(args[1]);
  endedInPath() = besideMarker(args[1], kEndedInMark);
  jwofx::endAtOnceOnExitInPluginCall(noteExitInCall);
  const pmtool::Args rest(args.begin() + 1, args.end());
  const std::string& out = rest[3];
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
  if (!vxlib::imageio::decodeFile(rest[2], decode, image, &error)) {
    std::fprintf(stderr, "pmtool: cannot read %s: %s\n", rest[2].c_str(), error.c_str());
    return 1;
  }
  // The host takes packed rows; the decoder may pad them.
  const size_t packed = size_t(image.width) * 16u;
  std::vector<float> pixels(size_t(image.width) * size_t(image.height) * 4u);
  for (int32_t y = 0; y < image.height; ++y)
    std::memcpy(reinterpret_cast<uint8_t*>(pixels.data()) + size_t(y) * packed,
                image.pixels.data() + size_t(y) * image.rowBytes, packed);
  const ns::Dict values = rest.size() == 6 ? pm::decode::decodeParameterText(rest[5]) : ns::Dict();
  // The scan comes first, outside the render's time limit: the describe screen bounds each
  // plug-in's description on its own and refuses one that hangs there with the action it hung in,
  // so the limit below is the render's alone.
  if (const std::string absent = unlistedPluginText(rest[1], jwofx::hostListPlugins()); !absent.empty()) {
    std::fprintf(stderr, "pmtool: %s\n", absent.c_str());
    return 1;
  }
  bool abandoned = false;
  error = jwofx::hostRenderPluginWithin(rest[1], pixels.data(), image.width, image.height, values,
                                        jwofx::pluginTimeLimit(), &abandoned);
  if (abandoned) {
    std::fprintf(stderr, "pmtool: ofx render: %s: given up\n", error.c_str());
    std::fflush(nullptr);
    _exit(1); // its call still runs: nothing waits for it
  }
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
  // The parent takes the render as done only with this mark: a plug-in may end the process with a
  // status of 0 before anything is written.
  if (FILE* mark = std::fopen(besideMarker(args[1], kRenderedMark).c_str(), "wb")) std::fclose(mark);
  return 0;
}

// pmtool ofx render: the render runs in a child (render-run), so that a plug-in that crashes ends
// only the child. Its crash is then taken up as the program's next start takes it up: every
// plug-in the marker names is turned off, and pmtool says which and in what action.
int render(const pmtool::Args& args) {
  // ID IN OUT [--params TEXT]
  if (args.size() != 4 && !(args.size() == 6 && args[4] == "--params")) return pmtool::usageError(kOfxUsage);
  if (!endsWith(args[3], ".png") && !endsWith(args[3], ".tif") && !endsWith(args[3], ".tiff")) {
    std::fprintf(stderr, "pmtool: OUT must end in .png, .tif or .tiff\n");
    return 2;
  }
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = std::string(tmp && *tmp ? tmp : "/tmp") + "/pmtool-ofx-XXXXXX";
  if (!mkdtemp(folder.data())) {
    std::fprintf(stderr, "pmtool: ofx render: no temporary folder for the render\n");
    return 1;
  }
  const std::string marker = folder + "/in-flight";
  std::vector<std::string> command = {selfPath(), "ofx", "render-run", marker};
  command.insert(command.end(), args.begin() + 1, args.end());
  // The child's own limits bound its calls into the plug-in; here it is bounded in memory.
  jwofx::BoundedChildOptions bounds;
  bounds.memoryLimit = jwofx::pluginMemoryLimit();
  const jwofx::BoundedChild child = jwofx::runBoundedChild(command, bounds);
  const std::string text = readSmallFile(marker);
  const bool rendered = ::access(besideMarker(marker, kRenderedMark).c_str(), F_OK) == 0;
  const std::string endedIn = readSmallFile(besideMarker(marker, kEndedInMark));
  for (const char* name : {kRenderedMark, kEndedInMark}) std::remove(besideMarker(marker, name).c_str());
  std::remove(marker.c_str());
  ::rmdir(folder.c_str());
  if (!child.started) {
    std::fprintf(stderr, "pmtool: ofx render: the render could not be started\n");
    return 1;
  }
  const std::string& plugin = args[1];
  if (child.overMemory) {
    std::fprintf(stderr,
                 "pmtool: ofx render: plug-in '%s' is refused: its render used more than %s of memory\n",
                 plugin.c_str(), jwofx::memoryLimitText(bounds.memoryLimit).c_str());
    return 1;
  }
  const int status = child.status;
  const auto record = pm::inflight::parseMarker(text);
  if (record && record->kind == pm::inflight::Kind::pluginCall) {
    for (const auto& [crashed, action] : record->plugins) {
      const bool off = jwofx::turnOffPlugin(crashed, action);
      std::fprintf(stderr, "pmtool: ofx render: plug-in '%s' crashed in %s (signal %d)%s\n", crashed.c_str(),
                   action.c_str(), record->signal,
                   off ? (": it is turned off until pmtool ofx enable " + crashed).c_str() : "");
    }
    return 1;
  }
  if (WIFSIGNALED(status)) {
    std::fprintf(stderr, "pmtool: ofx render: the render ended with signal %d\n", WTERMSIG(status));
    return 1;
  }
  const int exitStatus = WIFEXITED(status) ? WEXITSTATUS(status) : 1;
  // A plug-in that called exit: named with the call it was in, whatever the status.
  if (const size_t tab = endedIn.find('\t'); tab != std::string::npos) {
    std::fprintf(stderr,
                 "pmtool: ofx render: plug-in '%s' ended the render's process in %s (exit status %d) "
                 "before the result was written\n",
                 endedIn.substr(0, tab).c_str(), endedIn.substr(tab + 1).c_str(), exitStatus);
    return 1;
  }
  if (exitStatus == 0 && !rendered) {
    std::fprintf(stderr, "pmtool: ofx render: the render's process ended before the result was written\n");
    return 1;
  }
  return exitStatus;
}

int ofxCommand(const pmtool::Args& args) {
  if (args.empty()) return pmtool::usageError(kOfxUsage);
  const std::string& sub = args[0];
  if (sub == "screen" && args.size() == 3) return jwofx::runDescribeChild(args[1], args[2]);
  if (sub == "scan" || sub == "list" || sub == "describe" || sub == "render-run") {
    if (const std::string self = selfPath(); !self.empty())
      jwofx::setDescribeScreen(jwofx::childDescribeScreen({self, "ofx", "screen"}));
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
    if (const std::string absent = unlistedPluginText(args[1], jwofx::hostListPlugins()); !absent.empty()) {
      std::fprintf(stderr, "pmtool: ofx describe: %s\n", absent.c_str());
      return 1;
    }
    std::vector<ns::Any> list;
    for (ns::Dict& d : jwofx::describeParameters(args[1])) list.emplace_back(std::move(d));
    const std::vector<uint8_t> json = ns::jsonDataFromAny(ns::Any(std::move(list)));
    std::fwrite(json.data(), 1, json.size(), stdout);
    std::fputc('\n', stdout);
    return 0;
  }
  if (sub == "render") return render(args);
  if (sub == "render-run" && (args.size() == 5 || (args.size() == 7 && args[5] == "--params")))
    return renderRun(args);
  return pmtool::usageError(kOfxUsage);
}

} // namespace

PMTOOL_COMMAND(
    "ofx",
    "scan | list | describe ID | render ID IN OUT [--params TEXT] | enable ID  the OpenFX plug-in host",
    ofxCommand);
