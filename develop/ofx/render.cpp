// SPDX-License-Identifier: GPL-3.0-or-later
// Clip images and the render sequence of a plug-in step.
#include "develop/ofx/render.h"

#include "develop/ofx/action_caller.h"
#include "develop/ofx/call_guard.h"
#include "develop/ofx/host_registry.h"
#include "develop/ofx/instances.h"
#include "develop/ofx/param_values.h"
#include "develop/ofx/plugin_scan.h"
#include "develop/ofx/set_aside.h"
#include "foundation/dispatch.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <vector>

namespace jwofx {

namespace {

// The Output's zero fill of a large picture in bands of some megabytes on the loop pool: one
// thread alone does not reach the memory's speed.
void zeroInBands(float* data, size_t bytes) {
  constexpr size_t kBandBytes = size_t(8) << 20;
  // One band per whole 8 MiB, at most one per hardware thread, with a thread count of 0 taken as
  // 1. A picture of 1920 x 1080 has 33177600 bytes, which makes 3 bands when there are that many
  // threads; below 2 a plain memset does the work.
  const size_t bands = std::min<size_t>(bytes / kBandBytes, std::max(1u, vxdispatch::hardwareThreads()));
  if (bands < 2) {
    std::memset(data, 0, bytes);
    return;
  }
  auto* first = reinterpret_cast<unsigned char*>(data);
  // Rounded up to a multiple of 64, so every band starts at such an offset from the buffer's
  // start. Rounding up can carry later offsets past the end, hence the clamping to bytes below;
  // the last band takes whatever is left.
  const size_t band = (bytes / bands + 63) & ~size_t(63);
  // The body captures the sizes and the pointer by reference, so it relies on the call returning
  // only after every band has run.
  vxdispatch::dispatch_apply(bands, vxdispatch::dispatch_get_global_queue(), [&](size_t i) {
    const size_t begin = std::min(bytes, i * band);
    const size_t end = i + 1 == bands ? bytes : std::min(bytes, begin + band);
    std::memset(first + begin, 0, end - begin);
  });
}

std::atomic<int> failingAllocations{0};

// Takes one unit of the count. A failed exchange reloads left, so the loop tests the fresh value:
// two threads cannot take the same unit and the count never drops below 0.
bool takeFailingAllocation() {
  int left = failingAllocations.load();
  while (left > 0)
    if (failingAllocations.compare_exchange_weak(left, left - 1)) return true;
  return false;
}

// The integers every sequence and render argument set carries, all 0 here.
constexpr const char* kRenderFlags[] = {
    kOfxImageEffectPropSequentialRenderStatus,
    kOfxImageEffectPropInteractiveRenderStatus,
    kOfxImageEffectPropRenderQualityDraft,
    kOfxImageEffectPropOpenGLEnabled,
    kOfxImageEffectPropCudaEnabled,
    kOfxImageEffectPropOpenCLEnabled,
    kOfxImageEffectPropMetalEnabled,
};

void storeRenderFlags(PropertySet& args) {
  args.storeDouble(kOfxImageEffectPropRenderScale, 0, 1.0);
  args.storeDouble(kOfxImageEffectPropRenderScale, 1, 1.0);
  for (const char* name : kRenderFlags) args.storeInt(name, 0, 0);
}

std::string notEnoughMemory(int32_t width, int32_t height) {
  char text[96];
  std::snprintf(text, sizeof text, "not enough memory for %d x %d pixels", width, height);
  return text;
}

// The pixels are both input and output: copied into the Source clip, then overwritten from the
// Output clip at the very end. Every path that returns an error text leaves them as they were.
std::string renderSequence(Instance& instance, float* pixels, int32_t width, int32_t height) {
  Effect& effect = *instance.effect;
  const auto source = effect.clips.find(std::string_view(kOfxImageEffectSimpleSourceClipName));
  const auto output = effect.clips.find(std::string_view(kOfxImageEffectOutputClipName));
  if (source == effect.clips.end() || output == effect.clips.end())
    return "the context exposes no Source/Output";
  // The Output is given zeros, so a plug-in that writes only part of it leaves zeros elsewhere,
  // not remains of the render before.
  if (!source->second->setImage(pixels, width, height) || !output->second->setImage(nullptr, width, height))
    return notEnoughMemory(width, height);
  // Describes a sequence of a single frame: range 0 to 0, step 1. The same set serves the begin
  // and the end action.
  PropertySet sequence("inArgs");
  sequence.storeDouble(kOfxImageEffectPropFrameRange, 0, 0.0);
  sequence.storeDouble(kOfxImageEffectPropFrameRange, 1, 0.0);
  sequence.storeDouble(kOfxImageEffectPropFrameStep, 0, 1.0);
  sequence.storeInt(kOfxPropIsInteractive, 0, 0);
  storeRenderFlags(sequence);
  callAction(instance.plugin, kOfxImageEffectActionBeginSequenceRender, &effect, &sequence, nullptr);
  PropertySet render("inArgs");
  render.storeDouble(kOfxPropTime, 0, 0.0);
  render.storeString(kOfxImageEffectPropFieldToRender, 0, kOfxImageFieldNone);
  // The window is x1, y1, x2, y2 with the upper edges exclusive, so 0, 0, width, height is the
  // whole picture.
  render.storeInt(kOfxImageEffectPropRenderWindow, 0, 0);
  render.storeInt(kOfxImageEffectPropRenderWindow, 1, 0);
  render.storeInt(kOfxImageEffectPropRenderWindow, 2, width);
  render.storeInt(kOfxImageEffectPropRenderWindow, 3, height);
  storeRenderFlags(render);
  const OfxStatus status =
      callAction(instance.plugin, kOfxImageEffectActionRender, &effect, &render, nullptr);
  // Called before the render's status is looked at, so a sequence that was begun is also ended
  // when its render failed.
  callAction(instance.plugin, kOfxImageEffectActionEndSequenceRender, &effect, &sequence, nullptr);
  // A default reply counts as success too; the result is then whatever the Output holds.
  if (status != kOfxStatOK && status != kOfxStatReplyDefault)
    return "Render failed (stat " + std::to_string(status) + ")";
  const Clip& out = *output->second;
  // A plug-in that redefined nothing cannot shrink the buffer, but the copy is bounded anyway.
  const uint64_t bytes = uint64_t(width) * uint64_t(height) * 16u;
  if (out.pixels.size() * sizeof(float) < bytes) return notEnoughMemory(width, height);
  std::memcpy(pixels, out.pixels.data(), size_t(bytes));
  return {};
}

} // namespace

// Everything that can fail comes before the first change to the clip, so that a false answer
// leaves the old image, its size and its properties intact.
bool Clip::setImage(const float* source, int32_t imageWidth, int32_t imageHeight) {
  if (imageWidth <= 0 || imageHeight <= 0) return false;
  // Counted in 64 bits: 40000 x 40000 x 4 is 6400000000 floats, too many for 32. Even two sides of
  // the largest int32_t do not overflow here.
  const uint64_t count = uint64_t(imageWidth) * uint64_t(imageHeight) * 4u;
  // Dividing the limit avoids a product with sizeof(float) that could wrap. The test hook is asked
  // last, so a picture refused for its size uses up none of the forced failures.
  if (count > std::numeric_limits<size_t>::max() / sizeof(float) || takeFailingAllocation()) return false;
  // The buffer is kept between renders; only a larger picture allocates again.
  try {
    if (pixels.size() != size_t(count)) {
      std::vector<float> grown;
      grown.resize(size_t(count));
      // The new buffer is built aside and swapped in only once it exists; a throwing resize leaves
      // pixels untouched.
      pixels.swap(grown);
    }
  } catch (const std::bad_alloc&) {
    return false;
  } catch (const std::length_error&) {
    return false;
  }
  if (source)
    std::memcpy(pixels.data(), source, size_t(count) * sizeof(float));
  else
    zeroInBands(pixels.data(), size_t(count) * sizeof(float));
  width = imageWidth;
  height = imageHeight;
  hasImage = true;
  image.storeString(kOfxPropType, 0, kOfxTypeImage);
  image.storeString(kOfxImageEffectPropPixelDepth, 0, kOfxBitDepthFloat);
  image.storeString(kOfxImageEffectPropComponents, 0, kOfxImageComponentRGBA);
  image.storeString(kOfxImageEffectPropPreMultiplication, 0, kOfxImageOpaque);
  image.storeDouble(kOfxImageEffectPropRenderScale, 0, 1.0);
  image.storeDouble(kOfxImageEffectPropRenderScale, 1, 1.0);
  image.storeDouble(kOfxImagePropPixelAspectRatio, 0, 1.0);
  // Must follow the swap above, which changes the buffer's address. It is stored anew on each call
  // for that reason.
  image.storePointer(kOfxImagePropData, 0, pixels.data());
  for (const char* name : {kOfxImagePropBounds, kOfxImagePropRegionOfDefinition}) {
    image.storeInt(name, 0, 0);
    image.storeInt(name, 1, 0);
    image.storeInt(name, 2, imageWidth);
    image.storeInt(name, 3, imageHeight);
  }
  // Rows of more than 2^31 bytes cannot be told in the property's 32 bits.
  const uint64_t rowBytes = uint64_t(imageWidth) * 16u;
  // A width of 1920 gives 30720. The cap applies from a width of 134217728, where 16 bytes per
  // pixel reach 2147483648.
  image.storeInt(kOfxImagePropRowBytes, 0,
                 rowBytes > uint64_t(std::numeric_limits<int32_t>::max())
                     ? std::numeric_limits<int32_t>::max()
                     : int32_t(rowBytes));
  image.storeString(kOfxImagePropField, 0, kOfxImageFieldNone);
  image.storeString(kOfxImagePropUniqueIdentifier, 0, "jw-ofx-image");
  return true;
}

std::string hostRenderPlugin(const std::string& identifier, float* pixels, int32_t width, int32_t height,
                             const ns::Dict& values) {
  if (identifier.empty() || !pixels || width <= 0 || height <= 0) return "invalid arguments";
  // Asked before the host is held, so a plug-in that was set aside is answered without waiting for
  // whatever holds the host.
  if (const auto aside = setAsideEntry(identifier))
    return "plug-in '" + identifier + "': " + setAsideLine(*aside);
  HostHold hold;
  if (!hold.held()) return hold.busyText();
  // Refused by the describe screen: said at once, without a scan of a list that lacks it (which
  // would wait for the screen again).
  for (const RefusedPlugin& refused : refusedPlugins())
    if (refused.identifier == identifier) return "plug-in '" + identifier + "' is refused: " + refused.reason;
  scanWhenEmpty();
  const PluginEntry* entry = findPlugin(identifier);
  if (!entry) return "plugin '" + identifier + "' not found";
  PluginScope scope(*entry);
  Instance* instance = findLiveInstance(identifier);
  if (instance) {
    // An existing instance may have been made for another picture size, so the size is brought up
    // to date before the values are applied.
    instance->effect->setProjectSize(width, height);
    applyValues(instance->plugin, *instance->effect, values, instance->lastValues, false);
    instance->lastValues = values;
  } else if ((instance = findRenderInstance(identifier))) {
    instance->effect->setProjectSize(width, height);
    applyValues(instance->plugin, *instance->effect, values, instance->lastValues, true);
    applyValues(instance->plugin, *instance->effect, values, values, false);
    instance->lastValues = values;
  } else {
    std::string error;
    std::unique_ptr<Instance> made = createInstance(*entry, values, width, height, error);
    if (!made) return error;
    // Taken before the move, which leaves made empty.
    instance = made.get();
    storeRenderInstance(std::move(made));
  }
  return renderSequence(*instance, pixels, width, height);
}

std::string hostRenderPluginWithin(const std::string& identifier, float* pixels, int32_t width,
                                   int32_t height, const ns::Dict& values, std::chrono::milliseconds limit,
                                   bool* abandoned) {
  // Cleared first, so every early return below reports a call that was not abandoned.
  if (abandoned) *abandoned = false;
  if (identifier.empty() || !pixels || width <= 0 || height <= 0) return "invalid arguments";
  // A limit of 0 or less means no limit: the render runs directly on the caller's pixels, without
  // the copy.
  if (limit.count() <= 0) return hostRenderPlugin(identifier, pixels, width, height, values);
  if (const auto aside = setAsideEntry(identifier))
    return "plug-in '" + identifier + "': " + setAsideLine(*aside);
  // The call works on buffers of its own: when it is abandoned, the caller's are gone long
  // before it ends.
  const size_t floats = size_t(width) * size_t(height) * 4;
  auto buffer = std::make_shared<std::vector<float>>();
  try {
    buffer->assign(pixels, pixels + floats);
  } catch (const std::bad_alloc&) {
    return notEnoughMemory(width, height);
  }
  auto error = std::make_shared<std::string>();
  // Everything is captured by value, the buffer and the error text through shared pointers, so an
  // abandoned call keeps its own data alive for as long as it runs.
  const bool answered = runWithin(identifier, limit, [identifier, buffer, error, width, height, values] {
    *error = hostRenderPlugin(identifier, buffer->data(), width, height, values);
  });
  if (!answered) {
    if (abandoned) *abandoned = true;
    // Rounds up to whole seconds: 1500 ms reads as 2 s, 2000 ms as 2 s, and 1 ms as 1 s rather
    // than 0.
    const std::string within = " within " + std::to_string((limit.count() + 999) / 1000) + " s";
    // Set aside only when its own code is what did not come back: a call that waited for the
    // host (a scan describing the other plug-ins first) says nothing against this one.
    const std::string action = runningAction(identifier);
    if (action.empty()) return "plug-in '" + identifier + "' was not reached" + within;
    setAsideForRun(identifier, action);
    return "plug-in '" + identifier + "' did not answer in " + action + within;
  }
  // Reached only when the call has ended. After an abandoned one, neither the buffer nor the error
  // may be read, since it may still be writing them.
  if (error->empty()) std::memcpy(pixels, buffer->data(), floats * sizeof(float));
  return *error;
}

namespace detail {

void failNextClipAllocations(int count) {
  // Replaces the count rather than adding to it; 0 ends the forced failures. A render asks for the
  // Source first, so a count of 1 fails there.
  failingAllocations.store(count);
}

} // namespace detail

} // namespace jwofx
