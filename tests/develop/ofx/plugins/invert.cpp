// SPDX-License-Identifier: GPL-3.0-or-later
// A test plug-in binary: one Filter effect that inverts RGB by an amount and keeps alpha,
// x + amount * (1 - 2x), its rows split over the multi-thread suite's threads.
//
// Built again under other identifiers for the tests of a host that survives a plug-in that
// misbehaves: INVERT_CRASH_IN_RENDER and INVERT_CRASH_IN_DESCRIBE crash (SIGSEGV) in that action,
// INVERT_HANG_IN_RENDER and INVERT_HANG_IN_DESCRIBE never return from it, INVERT_EXIT_IN_RENDER and
// INVERT_EXIT_IN_DESCRIBE end the process with exit(0) there, INVERT_HOG_IN_RENDER takes memory in
// Render (2 GB at most, then never returns), INVERT_HANG_IN_LOAD never returns from the binary's
// constructor, INVERT_HANG_IN_COUNT never returns from OfxGetNumberOfPlugins, and
// INVERT_CLAIM_MANY claims 2,000,000,000 plug-ins.
#include "develop/ofx/ofx_abi.h"

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdlib>
#include <cstring>

#ifndef INVERT_IDENTIFIER
#define INVERT_IDENTIFIER "org.plovermark.test.invert"
#define INVERT_LABEL "Invert"
#endif

#define INVERT_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

OfxHost* host = nullptr;
const OfxPropertySuiteV1* props = nullptr;
const OfxParameterSuiteV1* params = nullptr;
const OfxImageEffectSuiteV1* effects = nullptr;
const OfxMultiThreadSuiteV1* threads = nullptr;

struct Image {
  char* data = nullptr;
  int bounds[4] = {0, 0, 0, 0};
  int rowBytes = 0;

  float* row(int y) const {
    return reinterpret_cast<float*>(data + std::ptrdiff_t(y - bounds[1]) * rowBytes);
  }
};

bool readImage(OfxPropertySetHandle handle, Image& image) {
  void* data = nullptr;
  if (props->propGetPointer(handle, kOfxImagePropData, 0, &data) != kOfxStatOK || !data) return false;
  props->propGetIntN(handle, kOfxImagePropBounds, 4, image.bounds);
  props->propGetInt(handle, kOfxImagePropRowBytes, 0, &image.rowBytes);
  image.data = static_cast<char*>(data);
  return true;
}

struct Job {
  Image source;
  Image output;
  double amount = 1.0;
};

void invertRows(unsigned int index, unsigned int count, void* arg) {
  const Job& job = *static_cast<const Job*>(arg);
  const int y0 = job.output.bounds[1];
  const int rows = job.output.bounds[3] - y0;
  const int width = job.output.bounds[2] - job.output.bounds[0];
  const int from = y0 + int(long(rows) * index / count);
  const int to = y0 + int(long(rows) * (index + 1) / count);
  const float amount = float(job.amount);
  for (int y = from; y < to; ++y) {
    const float* in = job.source.row(y);
    float* out = job.output.row(y);
    for (int x = 0; x < width; ++x) {
      for (int c = 0; c < 3; ++c) out[4 * x + c] = in[4 * x + c] + amount * (1.0f - 2.0f * in[4 * x + c]);
      out[4 * x + 3] = in[4 * x + 3];
    }
  }
}

OfxStatus describe(OfxImageEffectHandle effect) {
  OfxPropertySetHandle set = nullptr;
  effects->getPropertySet(effect, &set);
#ifdef INVERT_CRASH_IN_DESCRIBE
  raise(SIGSEGV);
#endif
#ifdef INVERT_HANG_IN_DESCRIBE
  for (;;) sleep(60);
#endif
#ifdef INVERT_EXIT_IN_DESCRIBE
  std::exit(0);
#endif
  props->propSetString(set, kOfxPropLabel, 0, INVERT_LABEL);
  props->propSetString(set, kOfxImageEffectPluginPropGrouping, 0, "Test");
  props->propSetString(set, kOfxImageEffectPropSupportedContexts, 0, kOfxImageEffectContextFilter);
  props->propSetString(set, kOfxImageEffectPropSupportedPixelDepths, 0, kOfxBitDepthFloat);
  return kOfxStatOK;
}

OfxStatus describeInContext(OfxImageEffectHandle effect) {
  OfxPropertySetHandle clip = nullptr;
  effects->clipDefine(effect, kOfxImageEffectSimpleSourceClipName, &clip);
  props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  effects->clipDefine(effect, kOfxImageEffectOutputClipName, &clip);
  props->propSetString(clip, kOfxImageEffectPropSupportedComponents, 0, kOfxImageComponentRGBA);
  OfxParamSetHandle paramSet = nullptr;
  OfxPropertySetHandle amount = nullptr;
  effects->getParamSet(effect, &paramSet);
  params->paramDefine(paramSet, kOfxParamTypeDouble, "amount", &amount);
  props->propSetString(amount, kOfxPropLabel, 0, "Amount");
  props->propSetDouble(amount, kOfxParamPropDefault, 0, 1.0);
  props->propSetDouble(amount, kOfxParamPropMin, 0, 0.0);
  props->propSetDouble(amount, kOfxParamPropMax, 0, 1.0);
  return kOfxStatOK;
}

OfxStatus render(OfxImageEffectHandle effect, OfxPropertySetHandle inArgs) {
#ifdef INVERT_CRASH_IN_RENDER
  raise(SIGSEGV);
#endif
#ifdef INVERT_HANG_IN_RENDER
  for (;;) sleep(60);
#endif
#ifdef INVERT_EXIT_IN_RENDER
  std::exit(0);
#endif
#ifdef INVERT_HOG_IN_RENDER
  // Touched, so that the memory is really held; kept, so that it is not given back.
  static char* volatile pieces[32];
  for (char* volatile& piece : pieces) {
    piece = static_cast<char*>(std::malloc(64u << 20));
    if (piece) std::memset(piece, 1, 64u << 20);
  }
  for (;;) sleep(60);
#endif
  double time = 0;
  props->propGetDouble(inArgs, kOfxPropTime, 0, &time);
  OfxImageClipHandle sourceClip = nullptr;
  OfxImageClipHandle outputClip = nullptr;
  if (effects->clipGetHandle(effect, kOfxImageEffectSimpleSourceClipName, &sourceClip, nullptr) !=
          kOfxStatOK ||
      effects->clipGetHandle(effect, kOfxImageEffectOutputClipName, &outputClip, nullptr) != kOfxStatOK)
    return kOfxStatFailed;
  OfxPropertySetHandle sourceImage = nullptr;
  OfxPropertySetHandle outputImage = nullptr;
  if (effects->clipGetImage(sourceClip, time, nullptr, &sourceImage) != kOfxStatOK) return kOfxStatFailed;
  if (effects->clipGetImage(outputClip, time, nullptr, &outputImage) != kOfxStatOK) {
    effects->clipReleaseImage(sourceImage);
    return kOfxStatFailed;
  }
  Job job;
  OfxParamSetHandle paramSet = nullptr;
  OfxParamHandle amount = nullptr;
  effects->getParamSet(effect, &paramSet);
  if (params->paramGetHandle(paramSet, "amount", &amount, nullptr) == kOfxStatOK)
    params->paramGetValueAtTime(amount, time, &job.amount);
  OfxStatus status = kOfxStatFailed;
  if (readImage(sourceImage, job.source) && readImage(outputImage, job.output)) {
    unsigned int cpus = 1;
    threads->multiThreadNumCPUs(&cpus);
    const int rows = job.output.bounds[3] - job.output.bounds[1];
    status =
        threads->multiThread(invertRows, std::max(1u, std::min(cpus, unsigned(std::max(rows, 1)))), &job);
  }
  effects->clipReleaseImage(sourceImage);
  effects->clipReleaseImage(outputImage);
  return status;
}

OfxStatus mainEntry(const char* action, const void* handle, OfxPropertySetHandle inArgs,
                    OfxPropertySetHandle) {
  auto effect = static_cast<OfxImageEffectHandle>(const_cast<void*>(handle));
  if (std::strcmp(action, kOfxActionLoad) == 0) {
    if (!host) return kOfxStatErrMissingHostFeature;
    props = static_cast<const OfxPropertySuiteV1*>(host->fetchSuite(host->host, kOfxPropertySuite, 1));
    params = static_cast<const OfxParameterSuiteV1*>(host->fetchSuite(host->host, kOfxParameterSuite, 1));
    effects =
        static_cast<const OfxImageEffectSuiteV1*>(host->fetchSuite(host->host, kOfxImageEffectSuite, 1));
    threads =
        static_cast<const OfxMultiThreadSuiteV1*>(host->fetchSuite(host->host, kOfxMultiThreadSuite, 1));
    return props && params && effects && threads ? kOfxStatOK : kOfxStatErrMissingHostFeature;
  }
  if (std::strcmp(action, kOfxActionDescribe) == 0) return describe(effect);
  if (std::strcmp(action, kOfxImageEffectActionDescribeInContext) == 0) return describeInContext(effect);
  if (std::strcmp(action, kOfxImageEffectActionRender) == 0) return render(effect, inArgs);
  return kOfxStatReplyDefault;
}

void setHost(OfxHost* h) {
  host = h;
}

OfxPlugin plugin = {kOfxImageEffectPluginApi, 1, INVERT_IDENTIFIER, 1, 0, setHost, mainEntry};

} // namespace

#ifdef INVERT_HANG_IN_LOAD
__attribute__((constructor)) static void hangWhileLoaded() {
  for (;;) sleep(60);
}
#endif

INVERT_EXPORT int OfxGetNumberOfPlugins() {
#ifdef INVERT_HANG_IN_COUNT
  for (;;) sleep(60);
#endif
#ifdef INVERT_CLAIM_MANY
  return 2000000000;
#endif
  return 1;
}

INVERT_EXPORT OfxPlugin* OfxGetPlugin(int nth) {
  return nth == 0 ? &plugin : nullptr;
}
