// SPDX-License-Identifier: GPL-3.0-or-later
// The image-effect suite and the memory suite.
//
// Images are fed only to the clips rendering fills (source and output); every other clip has no
// image. No tiles, no multi-resolution images, no aborts. Memory blocks come from the C heap and
// belong to the plug-in until it frees them.
#include "develop/ofx/suites.h"
#include "develop/ofx/trace.h"

#include <cstdlib>
#include <cstring>

namespace jwofx {

namespace {

OfxStatus getPropertySet(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle) {
  if (!imageEffect || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = Effect::from(imageEffect)->props.handle();
  return kOfxStatOK;
}

OfxStatus getParamSet(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet) {
  if (!imageEffect || !paramSet) return kOfxStatErrBadHandle;
  *paramSet = Effect::from(imageEffect)->paramSet.handle();
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet) {
  if (!imageEffect || !name) return kOfxStatErrBadHandle;
  Effect& effect = *Effect::from(imageEffect);
  // Clips are defined while a plug-in is described. On an instance, replacing a clip would free
  // one that a render in progress may still be reading.
  if (std::strcmp(effect.props.kind, "instance") == 0) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("clip FAIL   clipDefine('%s') → ErrBadHandle — clips are defined on descriptors, not instances",
            name);
    return kOfxStatErrBadHandle;
  }
  return detail::guardSuite([&] {
    if (traceOn.load(std::memory_order_relaxed)) trace("clip define '%s'", name);
    auto clip = std::make_unique<Clip>();
    clip->props.storeString(kOfxPropName, 0, name);
    if (propertySet) *propertySet = clip->props.handle();
    effect.clips.insert_or_assign(std::string(name), std::move(clip));
    return kOfxStatOK;
  });
}

OfxStatus clipGetHandle(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* propertySet) {
  if (!imageEffect || !name) return kOfxStatErrBadHandle;
  Effect& effect = *Effect::from(imageEffect);
  const auto it = effect.clips.find(std::string_view(name));
  if (it == effect.clips.end()) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("clip MISS   clipGetHandle('%s') → ErrUnknown — this effect defined no such clip", name);
    return kOfxStatErrUnknown;
  }
  if (clip) *clip = it->second->handle();
  if (propertySet) *propertySet = it->second->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle) {
  if (!clip || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = Clip::from(clip)->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime, const OfxRectD* region,
                       OfxPropertySetHandle* imageHandle) {
  if (!handle || !imageHandle) return kOfxStatErrBadHandle;
  Clip& clip = *Clip::from(handle);
  const bool given = clip.hasImage;
  *imageHandle = given ? clip.image.handle() : nullptr;
  if (traceOn.load(std::memory_order_relaxed))
    detail::guardSuite([&] {
      traceClipImage(clip, region, given);
      return kOfxStatOK;
    });
  return given ? kOfxStatOK : kOfxStatFailed;
}

OfxStatus clipReleaseImage(OfxPropertySetHandle) {
  return kOfxStatOK;
}

OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime, OfxRectD* bounds) {
  if (!handle || !bounds) return kOfxStatErrBadHandle;
  const Clip& clip = *Clip::from(handle);
  const bool tracing = traceOn.load(std::memory_order_relaxed);
  if (clip.width <= 0) {
    if (tracing) trace("clip FAIL   clipGetRegionOfDefinition → kOfxStatFailed (no image on this clip)");
    *bounds = OfxRectD{0.0, 0.0, 0.0, 0.0};
    return kOfxStatFailed;
  }
  if (tracing) trace("clip rod    [0 0 %d %d]", clip.width, clip.height);
  *bounds = OfxRectD{0.0, 0.0, double(clip.width), double(clip.height)};
  return kOfxStatOK;
}

int abortRender(OfxImageEffectHandle) {
  return 0;
}

OfxStatus allocate(size_t nBytes, void** block) {
  if (!block) return kOfxStatErrBadHandle;
  *block = std::malloc(nBytes);
  return *block ? kOfxStatOK : kOfxStatErrMemory;
}

OfxStatus imageMemoryAlloc(OfxImageEffectHandle, size_t nBytes, OfxImageMemoryHandle* memoryHandle) {
  if (!memoryHandle) return kOfxStatErrBadHandle;
  void* block = nullptr;
  const OfxStatus status = allocate(nBytes, &block);
  *memoryHandle = static_cast<OfxImageMemoryHandle>(block);
  return status;
}

OfxStatus imageMemoryFree(OfxImageMemoryHandle memoryHandle) {
  std::free(memoryHandle);
  return kOfxStatOK;
}

OfxStatus imageMemoryLock(OfxImageMemoryHandle memoryHandle, void** returnedPtr) {
  if (returnedPtr) *returnedPtr = memoryHandle;
  return kOfxStatOK;
}

OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) {
  return kOfxStatOK;
}

OfxStatus memoryAlloc(void*, size_t nBytes, void** allocatedData) {
  return allocate(nBytes, allocatedData);
}

OfxStatus memoryFree(void* allocatedData) {
  std::free(allocatedData);
  return kOfxStatOK;
}

} // namespace

constinit const OfxImageEffectSuiteV1 imageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

constinit const OfxMemorySuiteV1 memorySuite = {memoryAlloc, memoryFree};

} // namespace jwofx
