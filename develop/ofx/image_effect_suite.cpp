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

// Handles of another kind (a clip as an effect, say) are answered as null handles are.
OfxStatus getPropertySet(OfxImageEffectHandle imageEffect, OfxPropertySetHandle* propHandle) {
  Effect* effect = Effect::from(imageEffect);
  if (!effect || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = effect->props.handle();
  return kOfxStatOK;
}

// Hands out the parameter set held in the effect itself; nothing is allocated, so the plug-in has
// nothing to free and the handle is good only while the effect lives.
OfxStatus getParamSet(OfxImageEffectHandle imageEffect, OfxParamSetHandle* paramSet) {
  Effect* effect = Effect::from(imageEffect);
  if (!effect || !paramSet) return kOfxStatErrBadHandle;
  *paramSet = effect->paramSet.handle();
  return kOfxStatOK;
}

OfxStatus clipDefine(OfxImageEffectHandle imageEffect, const char* name, OfxPropertySetHandle* propertySet) {
  Effect* found = Effect::from(imageEffect);
  if (!found || !name) return kOfxStatErrBadHandle;
  Effect& effect = *found;
  // Clips are defined while a plug-in is described. On an instance, replacing a clip would free
  // one that a render in progress may still be reading.
  if (std::strcmp(effect.props.kind, "instance") == 0) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("clip FAIL   clipDefine('%s') → ErrBadHandle — clips are defined on descriptors, not instances",
            name);
    return kOfxStatErrBadHandle;
  }
  // The body allocates and may throw, and an exception must not cross into the plug-in's C call,
  // so it runs inside guardSuite.
  return detail::guardSuite([&] {
    if (traceOn.load(std::memory_order_relaxed)) trace("clip define '%s'", name);
    auto clip = std::make_unique<Clip>();
    clip->props.storeString(kOfxPropName, 0, name);
    if (propertySet) *propertySet = clip->props.handle();
    // A second definition under the same name replaces the first clip and frees it, which ends the
    // handles given out for it.
    effect.clips.insert_or_assign(std::string(name), std::move(clip));
    return kOfxStatOK;
  });
}

// Looks a clip up by name among those this effect owns. Either output may be null and is then
// skipped; on a miss neither is written.
OfxStatus clipGetHandle(OfxImageEffectHandle imageEffect, const char* name, OfxImageClipHandle* clip,
                        OfxPropertySetHandle* propertySet) {
  const Effect* effect = Effect::from(imageEffect);
  if (!effect || !name) return kOfxStatErrBadHandle;
  const auto it = effect->clips.find(std::string_view(name));
  if (it == effect->clips.end()) {
    if (traceOn.load(std::memory_order_relaxed))
      trace("clip MISS   clipGetHandle('%s') → ErrUnknown — this effect defined no such clip", name);
    return kOfxStatErrUnknown;
  }
  if (clip) *clip = it->second->handle();
  if (propertySet) *propertySet = it->second->props.handle();
  return kOfxStatOK;
}

OfxStatus clipGetPropertySet(OfxImageClipHandle clip, OfxPropertySetHandle* propHandle) {
  Clip* found = Clip::from(clip);
  if (!found || !propHandle) return kOfxStatErrBadHandle;
  *propHandle = found->props.handle();
  return kOfxStatOK;
}

// Lends the clip's own image: the time and the region do not change the answer, and no copy is
// made. A clip without an image gives a null handle with kOfxStatFailed.
OfxStatus clipGetImage(OfxImageClipHandle handle, OfxTime, const OfxRectD* region,
                       OfxPropertySetHandle* imageHandle) {
  Clip* found = Clip::from(handle);
  if (!found || !imageHandle) return kOfxStatErrBadHandle;
  Clip& clip = *found;
  const bool given = clip.hasImage;
  *imageHandle = given ? clip.image.handle() : nullptr;
  // The guard's status is dropped, so the result of tracing does not change the status the plug-in
  // gets.
  if (traceOn.load(std::memory_order_relaxed))
    detail::guardSuite([&] {
      traceClipImage(clip, region, given);
      return kOfxStatOK;
    });
  return given ? kOfxStatOK : kOfxStatFailed;
}

// There is nothing to release, since clipGetImage hands out the handle of the image inside the
// clip and keeps no count.
OfxStatus clipReleaseImage(OfxPropertySetHandle) {
  return kOfxStatOK;
}

// The bounds start at the origin and equal the clip's size: 1920 by 1080 gives 0, 0, 1920, 1080. A
// width of 0 or less counts as no image and gives an empty rectangle with kOfxStatFailed.
OfxStatus clipGetRegionOfDefinition(OfxImageClipHandle handle, OfxTime, OfxRectD* bounds) {
  const Clip* found = Clip::from(handle);
  if (!found || !bounds) return kOfxStatErrBadHandle;
  const Clip& clip = *found;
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

// The handle is the block's own address, which is why imageMemoryFree can pass it straight to free
// and imageMemoryLock can return it as the data pointer. When malloc fails the handle is set to
// null.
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

// Blocks never move, so a lock has nothing to hold and an unlock nothing to undo.
OfxStatus imageMemoryUnlock(OfxImageMemoryHandle) {
  return kOfxStatOK;
}

OfxStatus memoryAlloc(void*, size_t nBytes, void** allocatedData) {
  return allocate(nBytes, allocatedData);
}

// Takes blocks from memoryAlloc; null is accepted, as free ignores it.
OfxStatus memoryFree(void* allocatedData) {
  std::free(allocatedData);
  return kOfxStatOK;
}

} // namespace

// Entries stand in the order of the suite struct's members, which is how plug-ins reach them.
// imageMemoryFree and imageMemoryUnlock share a signature, so swapping those two would compile and
// free blocks on unlock.
constinit const OfxImageEffectSuiteV1 imageEffectSuite = {
    getPropertySet,     getParamSet,      clipDefine,       clipGetHandle,
    clipGetPropertySet, clipGetImage,     clipReleaseImage, clipGetRegionOfDefinition,
    abortRender,        imageMemoryAlloc, imageMemoryFree,  imageMemoryLock,
    imageMemoryUnlock,
};

constinit const OfxMemorySuiteV1 memorySuite = {memoryAlloc, memoryFree};

} // namespace jwofx
