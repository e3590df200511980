// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the image-effect suite and the memory suite.
#include "develop/ofx/trace.h"
#include "tests/develop/ofx/ofx_test_support.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using jwofx::Clip;
using jwofx::Effect;
using ofxtest::countOf;
using ofxtest::logText;

// The tests call through the suite tables, as a plug-in would, but build effects and clips
// directly as C++ objects. That lets them check both the status a call returns and the state it
// leaves behind, with no plug-in loaded.
const OfxImageEffectSuiteV1& E = jwofx::imageEffectSuite;
const OfxMemorySuiteV1& M = jwofx::memorySuite;

TEST(OfxImageEffectSuite, PropertyAndParameterSets) {
  Effect effect;
  OfxPropertySetHandle props = nullptr;
  OfxParamSetHandle params = nullptr;
  EXPECT_EQ(E.getPropertySet(effect.handle(), &props), kOfxStatOK);
  // One address serves as effect handle and as property set handle. The cast further down relies
  // on this, so a change to the layout of Effect or to either handle function must keep the two
  // equal.
  EXPECT_EQ(static_cast<const void*>(props), static_cast<const void*>(effect.handle())) << "the same address";
  EXPECT_EQ(props, effect.props.handle());
  EXPECT_EQ(E.getParamSet(effect.handle(), &params), kOfxStatOK);
  EXPECT_EQ(params, effect.paramSet.handle());
  EXPECT_EQ(E.getPropertySet(nullptr, &props), kOfxStatErrBadHandle);
  // A null output pointer gets the same answer as a null effect.
  EXPECT_EQ(E.getParamSet(effect.handle(), nullptr), kOfxStatErrBadHandle);
  // A plug-in may use the effect handle as its property set directly.
  EXPECT_EQ(
      jwofx::propertySuite.propSetInt(reinterpret_cast<OfxPropertySetHandle>(effect.handle()), "n", 0, 3),
      kOfxStatOK);
  EXPECT_EQ(effect.props.ints.at("n").front(), 3);
}

TEST(OfxImageEffectSuite, ClipsOfADescriptor) {
  jwofx::traceOn = true;
  Effect descriptor;
  OfxPropertySetHandle first = nullptr, second = nullptr;
  ASSERT_EQ(E.clipDefine(descriptor.handle(), "Source", &first), kOfxStatOK);
  // From here on the handle in first belongs to a clip that has been replaced, so the test does
  // not use it again and compares second with the clip that remains.
  ASSERT_EQ(E.clipDefine(descriptor.handle(), "Source", &second), kOfxStatOK);
  ASSERT_EQ(descriptor.clips.size(), 1u) << "the later definition replaces the first";
  Clip& clip = *descriptor.clips.at("Source");
  EXPECT_EQ(second, clip.props.handle());
  EXPECT_STREQ(clip.props.kind, "clip");
  EXPECT_STREQ(clip.image.kind, "image");
  EXPECT_EQ(clip.props.strings.at(kOfxPropName).front(), "Source");
  EXPECT_FALSE(clip.hasImage);

  OfxImageClipHandle handle = nullptr;
  OfxPropertySetHandle props = nullptr, clipProps = nullptr;
  EXPECT_EQ(E.clipGetHandle(descriptor.handle(), "Source", &handle, &props), kOfxStatOK);
  EXPECT_EQ(Clip::from(handle), &clip);
  // Clips follow the same rule as effects: the clip handle is also the handle of its property set.
  EXPECT_EQ(static_cast<const void*>(props), static_cast<const void*>(handle));
  EXPECT_EQ(E.clipGetPropertySet(handle, &clipProps), kOfxStatOK);
  EXPECT_EQ(clipProps, props);

  // Made-up addresses that are compared but not followed. If the failing lookup wrote anything,
  // even null, the checks below would notice.
  OfxImageClipHandle untouched = reinterpret_cast<OfxImageClipHandle>(uintptr_t{0x1234});
  OfxPropertySetHandle untouchedProps = reinterpret_cast<OfxPropertySetHandle>(uintptr_t{0x5678});
  EXPECT_EQ(E.clipGetHandle(descriptor.handle(), "Matte", &untouched, &untouchedProps), kOfxStatErrUnknown);
  EXPECT_EQ(untouched, reinterpret_cast<OfxImageClipHandle>(uintptr_t{0x1234})) << "no output written";
  EXPECT_EQ(untouchedProps, reinterpret_cast<OfxPropertySetHandle>(uintptr_t{0x5678}));
  EXPECT_EQ(E.clipDefine(nullptr, "X", nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(E.clipDefine(descriptor.handle(), nullptr, nullptr), kOfxStatErrBadHandle);
  // A null name is a bad handle, whereas a proper name that was not defined, such as Matte above,
  // is answered with kOfxStatErrUnknown.
  EXPECT_EQ(E.clipGetHandle(descriptor.handle(), nullptr, &handle, nullptr), kOfxStatErrBadHandle);

  const std::string log = logText();
  // Both definitions are traced, although one clip is left after them.
  EXPECT_EQ(countOf(log, "clip define 'Source'\n"), 2u);
  EXPECT_EQ(
      countOf(log, "clip MISS   clipGetHandle('Matte') → ErrUnknown — this effect defined no such clip\n"),
      1u);
}

// Replacing a clip of an instance would free a clip that a render in progress may be reading.
TEST(OfxImageEffectSuite, AnInstanceRefusesClipDefinitions) {
  Effect instance;
  // The kind is what sets this effect apart: the descriptor in the test before, whose kind was
  // left alone, accepts the same call.
  instance.props.kind = "instance";
  // The clip is put into the map by hand, since clipDefine refuses to add one to an instance.
  auto source = std::make_unique<Clip>();
  source->props.storeString(kOfxPropName, 0, "Source");
  source->width = 4;
  // The address is noted before ownership moves to the map, so that the end of the test can tell
  // whether the very same clip is still there.
  Clip* kept = source.get();
  instance.clips.emplace("Source", std::move(source));
  OfxPropertySetHandle props = nullptr;
  // Refusal does not depend on the name: a clip that exists may not be replaced, and a new one may
  // not be added.
  EXPECT_EQ(E.clipDefine(instance.handle(), "Source", &props), kOfxStatErrBadHandle);
  EXPECT_EQ(E.clipDefine(instance.handle(), "Extra", &props), kOfxStatErrBadHandle);
  EXPECT_EQ(props, nullptr);
  ASSERT_EQ(instance.clips.size(), 1u);
  EXPECT_EQ(instance.clips.at("Source").get(), kept);
  EXPECT_EQ(kept->width, 4);
}

TEST(OfxImageEffectSuite, ImagesAndRegionsOfFedAndUnfedClips) {
  Effect instance;
  instance.props.kind = "instance";
  for (const char* name : {"Output", "Source", "Mask"}) {
    auto clip = std::make_unique<Clip>();
    clip->props.storeString(kOfxPropName, 0, name);
    instance.clips.emplace(name, std::move(clip));
  }
  Clip& source = *instance.clips.at("Source");
  // Size and hasImage together make Source a fed clip. Mask keeps its initial state and stands for
  // an unfed one.
  source.width = 1920;
  source.height = 1080;
  source.hasImage = true;
  Clip& mask = *instance.clips.at("Mask");

  OfxPropertySetHandle image = nullptr;
  // The region must not vary with time, so a later frame and a negative time are asked as well.
  for (double time : {0.0, 17.0, -3.5}) {
    // Starting from -1 shows that the zeros for x1 and y1 are really written and not left over.
    OfxRectD bounds{-1, -1, -1, -1};
    EXPECT_EQ(E.clipGetRegionOfDefinition(source.handle(), time, &bounds), kOfxStatOK);
    EXPECT_EQ(bounds.x1, 0.0);
    EXPECT_EQ(bounds.y1, 0.0);
    EXPECT_EQ(bounds.x2, 1920.0);
    EXPECT_EQ(bounds.y2, 1080.0);
  }
  const OfxRectD region{10, 10, 20, 20};
  EXPECT_EQ(E.clipGetImage(source.handle(), 0.0, &region, &image), kOfxStatOK);
  EXPECT_EQ(image, source.image.handle()) << "the whole image whatever region was asked";

  // Starts as a non-null value so that the null below proves the failing call cleared the output.
  // An unknown clip name, by contrast, leaves outputs as they were.
  image = reinterpret_cast<OfxPropertySetHandle>(uintptr_t{1});
  EXPECT_EQ(E.clipGetImage(mask.handle(), 0.0, nullptr, &image), kOfxStatFailed);
  EXPECT_EQ(image, nullptr);
  OfxRectD bounds{5, 5, 5, 5};
  EXPECT_EQ(E.clipGetRegionOfDefinition(mask.handle(), 0.0, &bounds), kOfxStatFailed);
  // Untouched bounds would add up to 20, so a sum of zero shows that the failing call reset them.
  EXPECT_EQ(bounds.x1 + bounds.y1 + bounds.x2 + bounds.y2, 0.0);

  EXPECT_EQ(E.clipGetImage(nullptr, 0.0, nullptr, &image), kOfxStatErrBadHandle);
  EXPECT_EQ(E.clipGetImage(source.handle(), 0.0, nullptr, nullptr), kOfxStatErrBadHandle);
  EXPECT_EQ(E.clipGetRegionOfDefinition(source.handle(), 0.0, nullptr), kOfxStatErrBadHandle);
  // The image is a member of the clip, so a release must not end its life: the same handle can be
  // released twice, and null is accepted as well.
  EXPECT_EQ(E.clipReleaseImage(source.image.handle()), kOfxStatOK);
  EXPECT_EQ(E.clipReleaseImage(source.image.handle()), kOfxStatOK);
  EXPECT_EQ(E.clipReleaseImage(nullptr), kOfxStatOK);
  // Zero tells the plug-in to carry on rendering, and a null effect gets the same answer.
  EXPECT_EQ(E.abort(instance.handle()), 0);
  EXPECT_EQ(E.abort(nullptr), 0);
}

TEST(OfxImageEffectSuite, RegionTraceLines) {
  jwofx::traceOn = true;
  Clip source, empty;
  // hasImage is not set here, yet the region is still answered from width and height. The clip
  // without a size takes the failing path.
  source.width = 64;
  source.height = 32;
  OfxRectD bounds{};
  E.clipGetRegionOfDefinition(source.handle(), 0.0, &bounds);
  E.clipGetRegionOfDefinition(empty.handle(), 0.0, &bounds);
  const std::string log = logText();
  EXPECT_EQ(countOf(log, "clip rod    [0 0 64 32]\n"), 1u);
  EXPECT_EQ(countOf(log, "clip FAIL   clipGetRegionOfDefinition → kOfxStatFailed (no image on this clip)\n"),
            1u);
}

TEST(OfxMemorySuites, BlocksBelongToThePlugin) {
  OfxImageMemoryHandle block = nullptr;
  // The effect argument may be null, so a block is not tied to an instance.
  ASSERT_EQ(E.imageMemoryAlloc(nullptr, 64, &block), kOfxStatOK);
  ASSERT_NE(block, nullptr);
  void* locked = nullptr;
  EXPECT_EQ(E.imageMemoryLock(block, &locked), kOfxStatOK);
  // The handle is the address of the memory itself, so locking only has to hand it back. Filling
  // all 64 bytes then shows that the full size is usable.
  EXPECT_EQ(locked, static_cast<void*>(block));
  std::memset(locked, 0xAB, 64);
  // The output of a lock is optional, unlike that of an allocation, where null is refused below
  // because the new block could not be handed over.
  EXPECT_EQ(E.imageMemoryLock(block, nullptr), kOfxStatOK);
  EXPECT_EQ(E.imageMemoryUnlock(block), kOfxStatOK);
  EXPECT_EQ(E.imageMemoryFree(block), kOfxStatOK);
  EXPECT_EQ(E.imageMemoryAlloc(nullptr, 8, nullptr), kOfxStatErrBadHandle);

  void* data = nullptr;
  ASSERT_EQ(M.memoryAlloc(nullptr, 128, &data), kOfxStatOK);
  ASSERT_NE(data, nullptr);
  std::memset(data, 1, 128);
  EXPECT_EQ(M.memoryFree(data), kOfxStatOK);
  EXPECT_EQ(M.memoryAlloc(nullptr, 8, nullptr), kOfxStatErrBadHandle);
  // Freeing null succeeds, just as with the C function free.
  EXPECT_EQ(M.memoryFree(nullptr), kOfxStatOK);
}

TEST(OfxMemorySuites, AFailedAllocationAnswersErrMemoryWithNull) {
#if defined(__SANITIZE_ADDRESS__)
  // The sanitizer reports an impossible size instead of failing it unless told not to.
  const char* options = std::getenv("ASAN_OPTIONS");
  if (!options || !std::strstr(options, "allocator_may_return_null=1"))
    GTEST_SKIP() << "needs ASAN_OPTIONS=allocator_may_return_null=1 (scripts/test.sh sets it)";
#endif
  // Half the range of size_t, about 9.2 quintillion bytes where that type has 64 bits, so the
  // request cannot be met.
  const size_t impossible = SIZE_MAX / 2;
  // Both outputs start non-null, so finding null afterwards proves that the failed calls wrote
  // them. A plug-in that ignores the status then holds no stray address.
  OfxImageMemoryHandle block = reinterpret_cast<OfxImageMemoryHandle>(uintptr_t{1});
  EXPECT_EQ(E.imageMemoryAlloc(nullptr, impossible, &block), kOfxStatErrMemory);
  EXPECT_EQ(block, nullptr);
  void* data = &block;
  EXPECT_EQ(M.memoryAlloc(nullptr, impossible, &data), kOfxStatErrMemory);
  EXPECT_EQ(data, nullptr);
}

} // namespace
