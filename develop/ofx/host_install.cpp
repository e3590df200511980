// SPDX-License-Identifier: GPL-3.0-or-later
// Host installation and the host version.
#include "develop/ofx/host_install.h"

#include "develop/ofx/call_record.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/property_set.h"
#include "develop/ofx/trace.h"
#include "foundation/compat/number_conversion.h"

#include <algorithm>
#include <limits>

namespace jwofx {

namespace {

// Publishes what the host can do into the host property set, once per process, and turns the host
// version text into numbers and a label. installHost, under hostLock, reads the trace switch,
// installs the crash handler and then has storeHostProperties write the values. The version
// written there comes from hostVersion, which parses the registry's text through hostVersionFrom
// and versionPiece. That text must be set before the first installHost call for plug-ins to read
// it, since later calls return early.
int32_t versionPiece(const std::string& piece) {
  // Narrowed by clamping, so a number too large for 32 bits stays large instead of wrapping:
  // 4294967297 becomes 2147483647, where a bare cast would give 1.
  const int64_t v = ns::detail::parseInt64(piece);
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

void storeHostProperties(PropertySet& host) {
  // Puts each list value at its own index, counting from 0: the page row and column count below,
  // {16, 4}, stores 16 at index 0 and 4 at index 1.
  const auto integer = [&](const char* name, std::initializer_list<int32_t> values) {
    int i = 0;
    for (int32_t v : values) host.storeInt(name, i++, v);
  };
  const auto text = [&](const char* name, std::initializer_list<const char*> values) {
    int i = 0;
    for (const char* v : values) host.storeString(name, i++, v);
  };
  text(kOfxPropType, {kOfxTypeImageEffectHost});
  text(kOfxPropName, {kHostName});
  text(kOfxPropLabel, {"Jadewick"});
  integer(kOfxImageEffectHostPropIsBackground, {0});
  integer(kOfxImageEffectPropSupportsOverlays, {0});
  integer(kOfxImageEffectPropSupportsMultiResolution, {0});
  integer(kOfxImageEffectPropSupportsTiles, {0});
  integer(kOfxImageEffectPropTemporalClipAccess, {0});
  text(kOfxImageEffectPropSupportedComponents, {kOfxImageComponentRGBA});
  text(kOfxImageEffectPropSupportedContexts, {kOfxImageEffectContextFilter, kOfxImageEffectContextGeneral});
  text(kOfxImageEffectPropSupportedPixelDepths, {kOfxBitDepthFloat});
  text(kOfxImageEffectPropMetalRenderSupported, {"false"});
  integer(kOfxImageEffectPropSupportsMultipleClipDepths, {0});
  integer(kOfxImageEffectPropSupportsMultipleClipPARs, {0});
  integer(kOfxImageEffectPropSetableFrameRate, {0});
  integer(kOfxImageEffectPropSetableFielding, {0});
  integer(kOfxParamHostPropSupportsCustomInteract, {0});
  integer(kOfxParamHostPropSupportsStringAnimation, {0});
  integer(kOfxParamHostPropSupportsChoiceAnimation, {0});
  integer(kOfxParamHostPropSupportsBooleanAnimation, {0});
  integer(kOfxParamHostPropSupportsCustomAnimation, {0});
  integer(kOfxParamHostPropMaxParameters, {512});
  integer(kOfxParamHostPropMaxPages, {16});
  integer(kOfxParamHostPropPageRowColumnCount, {16, 4});
  // Kept in a local so that the numbers and the label come from one reading of the text, and the
  // label's characters outlive the calls that take its c_str().
  const HostVersion version = hostVersion();
  integer(kOfxPropVersion, {version.major, version.minor, version.patch});
  text(kOfxPropVersionLabel, {version.label.c_str()});
  if (traceOn.load(std::memory_order_relaxed))
    trace("host version %d.%d.%d (\"%s\") — kOfxPropVersion / kOfxPropVersionLabel", version.major,
          version.minor, version.patch, version.label.c_str());
  integer(kOfxPropAPIVersion, {1, 4});
  host.storePointer(kOfxPropHostOSHandle, 0, nullptr);
  integer(kOfxImageEffectInstancePropSequentialRender, {0});
  integer(kOfxParamHostPropSupportsParametricAnimation, {0});
  integer(kOfxParamHostPropSupportsStrChoiceAnimation, {0});
  text(kOfxImageEffectHostPropNativeOrigin, {kOfxHostNativeOriginBottomLeft});
  integer(kOfxImageEffectPropRenderQualityDraft, {0});
  setHostString(kOfxImageEffectPropOpenGLRenderSupported, 0, "false");
  setHostString(kOfxImageEffectPropCudaRenderSupported, 0, "false");
  setHostString(kOfxImageEffectPropCudaStreamSupported, 0, "false");
  setHostString(kOfxImageEffectPropOpenCLRenderSupported, 0, "false");
}

} // namespace

HostVersion hostVersionFrom(const std::string& text) {
  HostVersion version;
  if (text.empty()) return version;
  version.label = text;
  int32_t numbers[3] = {0, 0, 0};
  size_t start = 0;
  // After a trailing dot start equals the text's size, where substr still yields an empty piece.
  for (int i = 0; i < 3 && start <= text.size(); ++i) {
    const size_t dot = text.find('.', start);
    numbers[i] = versionPiece(text.substr(start, dot == std::string::npos ? std::string::npos : dot - start));
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  // With no piece above 0 the default numbers stay, though the label is already the given text:
  // "0.0.0" gives 1, 0, 0 labelled "0.0.0".
  if (numbers[0] > 0 || numbers[1] > 0 || numbers[2] > 0) {
    version.major = numbers[0];
    version.minor = numbers[1];
    version.patch = numbers[2];
  }
  return version;
}

HostVersion hostVersion() {
  return hostVersionFrom(hostVersionText());
}

void installHost() {
  std::lock_guard<std::recursive_timed_mutex> lock(hostLock);
  static bool installed = false; // under hostLock
  if (installed) return;
  // Set before the work, so that a nested call on this thread, which the recursive lock lets
  // through, returns instead of installing twice.
  installed = true;
  readTraceSwitch();
  installCrashHandler();
  PropertySet& host = hostProperties();
  host.kind = "host";
  if (traceOn.load(std::memory_order_relaxed))
    trace("host init — suites served: Property v1, Parameter v1, ImageEffect v1, Memory v1, MultiThread v1, "
          "Message v1+v2, Progress v1+v2, TimeLine v1, ParametricParameter v1, Dialog v1. NOT served: "
          "Interact, "
          "OpenGLRender, and the Natron / Foundry / Vegas vendor suites. RGBA float only, no tiles, no "
          "multi-resolution, no temporal access.");
  storeHostProperties(host);
}

} // namespace jwofx
