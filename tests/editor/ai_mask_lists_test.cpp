// SPDX-License-Identifier: GPL-3.0-or-later
// AI mask lists over a counting provider and a host that prepares frames: new raster components
// and objects boxes from a computation (the request they send, the component they write), the
// stored bitmap found afterwards without asking the provider, the objects swap, new bitmap ids
// (against python3's hashlib) and the regeneration test on the text.
#include "editor/ai_mask_lists.h"
#include "editor/new_mask_lists.h"
#include "editor/raster_mask_components.h"
#include "tests/editor/masks_test_support.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace pm::editor;
using namespace pm::develop;
using masks_test::CountingProvider;
using masks_test::FrameHost;
using masks_test::maskBitmap;
using masks_test::offMain;

struct Computed {
  std::optional<std::string> list;
  std::string error = "untouched";
};

Computed rasterList(const std::string& kind, double angle = 0) {
  Computed out;
  offMain([&] { out.list = computeRasterMaskList(kind, "/photos/a.jpg", angle, &out.error); });
  return out;
}

Computed boxList(double x, double y, double w, double h) {
  Computed out;
  offMain([&] { out.list = computeObjectsBoxMaskList(x, y, w, h, "/photos/a.jpg", -2.5, &out.error); });
  return out;
}

JWMaskComponent onlyComponent(const std::string& text) {
  const std::vector<JWMaskLayer> layers = parseMaskList(text);
  EXPECT_EQ(layers.size(), 1u);
  EXPECT_EQ(layers.empty() ? 0u : layers[0].components.size(), 1u);
  return layers.empty() || layers[0].components.empty() ? JWMaskComponent() : layers[0].components[0];
}

TEST(ComputeRasterMaskList, KindsTheRequestAndTheComponent) {
  FrameHost host;
  CountingProvider provider;
  provider.computed = maskBitmap(8, 6, 255);

  const Computed unknown = rasterList("Sky");
  EXPECT_FALSE(unknown.list);
  EXPECT_EQ(unknown.error, "Unknown mask kind");
  EXPECT_EQ(provider.calls(), 0);

  struct Case {
    std::string kind, sentKind;
    float feather;
    bool writesDepthRange;
  };
  const Case cases[] = {{"background", "subject", 10, false},
                        {"sky", "sky", 10, false},
                        {"depth", "depth", 30, true},
                        {"people", "people", 10, false},
                        {"objects", "objects", 10, false}};
  int n = 0;
  for (const Case& c : cases) {
    provider.computedId = "computed-" + c.kind;
    const uint64_t generation = maskProviderGeneration();
    const Computed got = rasterList(c.kind, 3.25);
    ASSERT_TRUE(got.list) << c.kind << ": " << got.error;
    EXPECT_EQ(got.error, "untouched") << c.kind;
    ++n;
    EXPECT_EQ(provider.computations, n);
    const JWMaskRasterRequest& sent = provider.requests.back();
    EXPECT_EQ(sent.kind, c.sentKind);
    EXPECT_EQ(sent.bitmapId, "");
    EXPECT_EQ(sent.modelTag, "");
    EXPECT_EQ(sent.photoPath, "/photos/a.jpg");
    EXPECT_EQ(sent.straightenAngle, 3.25f);
    EXPECT_EQ(sent.box, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_NE(sent.frame, nullptr); // the prepared frame, lent for the call

    // After the computation the store holds the bitmap: the component's raster is shaped without
    // asking the provider again, and the generation has moved on.
    EXPECT_GT(maskProviderGeneration(), generation);
    const JWMaskComponent component = onlyComponent(*got.list);
    EXPECT_EQ(provider.loads, 0) << c.kind;
    EXPECT_EQ(component.kind, kMaskRaster);
    EXPECT_EQ(component.rasterKind, c.kind); // "background" stays "background"
    EXPECT_EQ(component.bitmapId, provider.computedId);
    EXPECT_EQ(component.mvText, "model 1");
    EXPECT_EQ(component.straighten, 3.25f);
    EXPECT_EQ(component.feather, c.feather);
    EXPECT_EQ(component.nearLimit, 0);
    EXPECT_EQ(component.farLimit, 40);
    ASSERT_TRUE(component.raster) << c.kind;
    EXPECT_EQ(component.raster->width, 8);
    EXPECT_EQ(fetchMaskBitmap(component), provider.computed);
    EXPECT_EQ(provider.loads, 0);
    EXPECT_EQ(got.list->find("\"near\":0,\"far\":40") != std::string::npos, c.writesDepthRange) << *got.list;
  }
  EXPECT_EQ(onlyComponent(*rasterList("background").list).raster->values[0], 0.0f); // the inverse
}

TEST(ComputeRasterMaskList, FailuresCarryTheComputationsReason) {
  CountingProvider provider;
  {
    const Computed noHost = rasterList("sky");
    EXPECT_FALSE(noHost.list);
    EXPECT_EQ(noHost.error, "AI masks are not available in this host");
  }
  FrameHost host;
  provider.message = "Queued: computed behind the open folder";
  const Computed queued = rasterList("sky");
  EXPECT_FALSE(queued.list);
  EXPECT_EQ(queued.error, "Queued: computed behind the open folder");
  provider.message.clear();
  EXPECT_EQ(rasterList("sky").error, "The mask could not be computed");
  // On the UI thread nothing is asked.
  ns::registerMainThread();
  const int calls = provider.calls();
  std::string error;
  EXPECT_FALSE(computeRasterMaskList("sky", "/p", 0, &error));
  EXPECT_EQ(error, "An AI mask is never computed on the main thread");
  EXPECT_FALSE(computeObjectsBoxMaskList(0, 0, 1, 1, "/p", 0, nullptr));
  EXPECT_EQ(provider.calls(), calls);
}

TEST(ComputeObjectsBoxMaskList, TheBoxSentAndTheBoxWritten) {
  FrameHost host;
  CountingProvider provider;
  provider.computed = maskBitmap(4, 4, 128);
  provider.computedId = "objects-box";
  struct Case {
    double x, y, w, h;
    std::array<float, 4> sent;
    std::string written;
  };
  const Case cases[] = {
      {0.2, 0.3, 0.4, 0.5, {0.2f, 0.3f, 0.6f, 0.8f}, "\"bx\":[0.2,0.3,0.6,0.8]"},
      {-0.1, 0.5, 1.5, 0.2, {-0.1f, 0.5f, 1.4f, 0.7f}, "\"bx\":[0,0.5,1,0.7]"},
      {0.5, 0.5, -0.2, 0.1, {0.5f, 0.5f, 0.5f, 0.6f}, "\"bx\":[0.5,0.5,0.5,0.6]"}, // no width
  };
  for (const Case& c : cases) {
    const Computed got = boxList(c.x, c.y, c.w, c.h);
    ASSERT_TRUE(got.list) << got.error;
    const JWMaskRasterRequest& sent = provider.requests.back();
    EXPECT_EQ(sent.kind, "objects");
    EXPECT_EQ(sent.straightenAngle, -2.5f);
    for (size_t i = 0; i < 4; ++i) EXPECT_FLOAT_EQ(sent.box[i], c.sent[i]) << c.x << " " << i;
    EXPECT_EQ(*got.list,
              "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[{\"t\":\"raster\",\"op\":"
              "\"add\",\"inv\":0,\"k\":\"objects\",\"h\":\"objects-box\",\"mv\":\"model 1\",\"f\":10,\"sd\":"
              "-2.5," +
                  c.written + "}]}]}");
  }
}

TEST(ObjectsComponent, TheEmptyListAndTheSwap) {
  EXPECT_EQ(emptyObjectsMaskList(),
            "{\"v\":1,\"m\":[{\"n\":\"\",\"on\":1,\"a\":100,\"adj\":{},\"c\":[{\"t\":\"raster\",\"op\":"
            "\"add\",\"inv\":0,"
            "\"k\":\"objects\",\"h\":\"\",\"mv\":\"\",\"f\":10,\"sd\":0,\"bx\":[0,0,1,1]}]}]}");
  const std::string current =
      "{\"m\":[{\"c\":[{\"t\":\"radial\"},{\"t\":\"raster\",\"k\":\"objects\",\"op\":\"sub\","
      "\"inv\":1,\"f\":25,\"h\":\"old\",\"bx\":[0.1,0.1,0.2,0.2]},{\"t\":\"raster\",\"k\":"
      "\"objects\",\"h\":\"later\"}]},{\"c\":[{\"t\":\"lum\"}]}]}";
  const std::string replacement =
      "{\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"objects\",\"h\":\"new\",\"mv\":\"m\","
      "\"f\":10,\"bx\":[0.3,0.4,0.5,0.6]},{\"t\":\"radial\"}]}]}";
  const std::optional<std::string> swapped = replaceObjectsComponent(current, replacement);
  ASSERT_TRUE(swapped);
  const std::vector<JWMaskLayer> layers = parseMaskList(*swapped);
  ASSERT_EQ(layers.size(), 2u);
  ASSERT_EQ(layers[0].components.size(), 3u);
  const JWMaskComponent& put = layers[0].components[1];
  EXPECT_EQ(put.bitmapId, "new");
  EXPECT_EQ(put.mvText, "m");
  EXPECT_EQ(put.box, (std::array<float, 4>{0.3f, 0.4f, 0.5f, 0.6f}));
  EXPECT_TRUE(put.subtract); // taken over from the component it replaces
  EXPECT_TRUE(put.invert);
  EXPECT_EQ(put.feather, 25);
  EXPECT_EQ(layers[0].components[2].bitmapId, "later");
  EXPECT_EQ(layers[1].components[0].kind, kMaskLuminance);

  for (const std::optional<std::string>& nothing :
       {std::optional<std::string>(), std::optional<std::string>("")}) {
    const std::optional<std::string> cleared = replaceObjectsComponent(current, nothing);
    ASSERT_TRUE(cleared);
    const JWMaskComponent empty = parseMaskList(*cleared)[0].components[1];
    EXPECT_EQ(empty.rasterKind, "objects");
    EXPECT_EQ(empty.bitmapId, "");
    EXPECT_EQ(empty.box, (std::array<float, 4>{0, 0, 1, 1}));
    EXPECT_TRUE(empty.subtract);
    EXPECT_TRUE(empty.invert);
    EXPECT_EQ(empty.feather, 25);
  }
  // Returned also when nothing changes.
  const std::optional<std::string> same = replaceObjectsComponent(emptyObjectsMaskList(), std::nullopt);
  EXPECT_EQ(same, emptyObjectsMaskList());
  EXPECT_FALSE(
      replaceObjectsComponent("{\"m\":[{\"c\":[{}]},{\"c\":[{\"t\":\"raster\",\"k\":\"objects\"}]}]}",
                              std::nullopt)); // the objects component is in the second layer
  EXPECT_FALSE(replaceObjectsComponent("{\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"sky\"}]}]}", std::nullopt));
  EXPECT_FALSE(replaceObjectsComponent("", std::nullopt));
  EXPECT_FALSE(replaceObjectsComponent(current, std::string("{\"m\":[{}]}")));
  EXPECT_FALSE(replaceObjectsComponent(current, std::string("not a list")));
}

// The digest of the same text as python3's hashlib writes it.
std::string pythonRebind(const std::string& id, const std::string& salt) {
  std::string out;
  const int rc =
      pm::test::run({"python3", "-c",
                     "import hashlib,sys; a=sys.argv[1].encode(); b=sys.argv[2].encode(); "
                     "print(hashlib.sha256(b'vorsk.mask.rebind|' + a + b'|' + b).hexdigest()[:32], end='')",
                     id, salt},
                    &out);
  return rc == 0 ? out : "python3 failed";
}

TEST(RebindBitmapId, EqualsTheDigestPythonComputes) {
  if (!pm::test::haveProgram("python3")) GTEST_SKIP() << "python3 missing";
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "regenerate|6F9619FF-8B86-D011-B42D-00C04FC964FF"},
      {"", ""},
      {"7d865e959b2466918c9863afca942d0f", "regenerate|x"},
      {"\xC3\xA9|id", "salt with spaces"},
  };
  for (const auto& [id, salt] : cases) {
    const std::string got = rebindBitmapId(id, salt);
    EXPECT_EQ(got.size(), 32u);
    EXPECT_EQ(got, pythonRebind(id, salt)) << id << " " << salt;
    EXPECT_EQ(got, rebindBitmapId(id, salt)); // a pure function of its texts
  }
  EXPECT_NE(rebindBitmapId("a", "b"), rebindBitmapId("a", "c"));
}

TEST(RegenerateRasterMasks, NewIdsForTheFirstLayersRasters) {
  const std::string two =
      "{\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"sky\",\"h\":\"id-1\"},{\"t\":\"radial\"},{\"t\":"
      "\"raster\",\"k\":\"depth\",\"h\":\"id-2\"},{\"t\":\"raster\",\"h\":\"\"}]},{\"c\":[{\"t\":"
      "\"raster\",\"h\":\"id-3\"}]}]}";
  const std::optional<std::string> once = regenerateRasterMasks(two, "S1");
  ASSERT_TRUE(once);
  const std::vector<JWMaskLayer> layers = parseMaskList(*once);
  const std::string a = layers[0].components[0].bitmapId, b = layers[0].components[2].bitmapId;
  EXPECT_EQ(a, rebindBitmapId("id-1", "regenerate|S1"));
  EXPECT_EQ(b, rebindBitmapId("id-2", "regenerate|S1"));
  for (const std::string& id : {a, b}) {
    EXPECT_EQ(id.size(), 32u);
    EXPECT_EQ(id.find_first_not_of("0123456789abcdef"), std::string::npos);
  }
  EXPECT_NE(a, b);
  EXPECT_EQ(layers[0].components[3].bitmapId, "");
  EXPECT_EQ(layers[1].components[0].bitmapId, "id-3"); // later layers are not touched
  const std::optional<std::string> other = regenerateRasterMasks(two, "S2");
  EXPECT_NE(parseMaskList(*other)[0].components[0].bitmapId, a);

  EXPECT_FALSE(regenerateRasterMasks("{\"m\":[{\"c\":[{\"t\":\"raster\",\"h\":\"\"}]}]}", "S"));
  EXPECT_FALSE(regenerateRasterMasks("{\"m\":[{\"c\":[{\"t\":\"radial\"}]}]}", "S"));
  EXPECT_FALSE(regenerateRasterMasks("{\"m\":[]}", "S"));
  EXPECT_FALSE(regenerateRasterMasks("", "S"));
}

TEST(CanRegenerateMaskList, APlainSearchOfTheText) {
  const std::string withId = *regenerateRasterMasks(
      "{\"m\":[{\"c\":[{\"t\":\"raster\",\"k\":\"sky\",\"h\":\"id\"},{\"t\":\"radial\"}]}]}", "s");
  const std::pair<std::string, bool> cases[] = {
      {"", false},
      {*newMaskList("radial", 0, 0, 1, 1), false},
      {emptyObjectsMaskList(), false},
      {withId, true},
      {"{\"t\":\"raster\"}", true},
      {"\"t\":\"raster\"", true}, // 12 bytes
      {"\"t\":\"raster", false},  // 11 bytes
      {withId.substr(0, withId.size() - 4) + ",{\"t\":\"raster\",\"h\":\"\"}]}]}", false},
  };
  for (const auto& [text, can] : cases) EXPECT_EQ(canRegenerateMaskList(text), can) << text;
}

TEST(MakeRasterComponent, DefaultsOfAComputedMask) {
  const JWMaskComponent depth = makeRasterComponent("depth", "", "mv", 1.5f);
  EXPECT_EQ(depth.feather, 30);
  EXPECT_EQ(depth.raster, nullptr); // no bitmap id: no raster
  const JWMaskComponent sky = makeRasterComponent("sky", "no-such-bitmap", "mv", 0);
  EXPECT_EQ(sky.feather, 10);
  EXPECT_EQ(sky.kind, kMaskRaster);
  EXPECT_EQ(sky.box, (std::array<float, 4>{0, 0, 1, 1}));
}

} // namespace
