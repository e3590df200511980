// SPDX-License-Identifier: GPL-3.0-or-later
// The chain runner and the graph runner over the real renderer on small JPEGs made by ImageMagick:
// a one-step chain is the step's own develop, both hand-overs give the same picture, the TIFF
// handed to the third step is a 16-bit TIFF ImageMagick reads, and a graph of one develop node
// delivers exactly the renderer's bytes.
#include "develop/chain_runner.h"
#include "foundation/delivery_depth.h"

#include "develop/delivery.h"
#include "develop/delivery_kernels.h"
#include "develop/develop_request.h"
#include "develop/graph_runner.h"
#include "develop/linear_f16.h"
#include "develop/render_args.h"
#include "develop/render_calls.h"
#include "develop/render_source.h"
#include "develop/renderer.h"
#include "foundation/compat/ns_utilities.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace chain_runner_files_test {
namespace {

namespace dv = pm::develop;
using pm::decode::ChainStepList;

class ChainRunnerFiles : public ::testing::Test {
protected:
  void SetUp() override {
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    dir = pm::test::makeTempDir("chain-files");
    jpeg = dir + "/in.jpg";
    ASSERT_EQ(pm::test::run({"convert", "-size", "48x32", "-seed", "3", "plasma:fractal", "-evaluate",
                             "multiply", "0.6", "-quality", "95", jpeg}),
              0);
    dv::detail::clearRenderSourceCacheForTesting();
  }
  void TearDown() override {
    dv::setChainHandOverWriterForTest({});
    dv::setDevelopRenderCalls({});
  }

  std::string dir, jpeg;
};

ns::Dict stops(double exposure) {
  ns::Dict settings;
  settings.set("cr.adj.n", 1);
  settings.set("cr.adj.0", exposure);
  return settings;
}

dv::RasterRef linear(CGImageRef image) {
  return image ? dv::chainLinearF16().fromCGImage(image, 1) : nullptr;
}

// The largest difference of any colour sample of two pictures of one size; infinity otherwise.
double largestDifference(const dv::RasterRef& a, const dv::RasterRef& b) {
  if (!a || !b || a->width() != b->width() || a->height() != b->height()) return INFINITY;
  double worst = 0;
  for (int32_t y = 0; y < a->height(); ++y)
    for (int32_t x = 0; x < a->width(); ++x)
      for (int c = 0; c < 3; ++c)
        worst = std::max(worst, double(std::fabs(a->valueAt(x, y, c) - b->valueAt(x, y, c))));
  return worst;
}

double mean(const dv::RasterRef& r) {
  double sum = 0;
  for (int32_t y = 0; y < r->height(); ++y)
    for (int32_t x = 0; x < r->width(); ++x)
      for (int c = 0; c < 3; ++c) sum += r->valueAt(x, y, c);
  return sum / (3.0 * r->width() * r->height());
}

TEST_F(ChainRunnerFiles, OneStepIsTheStepsOwnDevelop) {
  const ChainStepList steps = {pm::decode::JWMakeDevelopStep(stops(0.5))};
  ns::Error error;
  CFRef<const __CGImage> chained(dv::JWRawDevelopChain(jpeg, steps, 1, 256, 0, 1, &error));
  ASSERT_TRUE(chained) << error.message;
  dv::JWRawDevelopArgs args = dv::JWChainArgs(stops(0.5));
  args.device = 1;
  CFRef<const __CGImage> direct(dv::JWRawDevelopImage(jpeg, args, "", ns::Dict(), nullptr, false, 256));
  ASSERT_TRUE(direct);
  EXPECT_EQ(chained->width, 48u);
  EXPECT_EQ(largestDifference(linear(chained.get()), linear(direct.get())), 0.0);
}

TEST_F(ChainRunnerFiles, BothHandOversGiveTheSamePicture) {
  const ChainStepList steps = {pm::decode::JWMakeDevelopStep(stops(1)),
                               pm::decode::JWMakeDevelopStep(stops(-0.5)),
                               pm::decode::JWMakeDevelopStep(stops(0.05))};
  std::vector<std::string> identified;
  dv::setChainHandOverWriterForTest([&](const std::string& path, CGImageRef image) {
    const bool ok = dv::chainWriteHandOverTIFF(path, image);
    std::string out;
    pm::test::run({"identify", "-format", "%f %m %wx%h %z", path}, &out);
    identified.push_back(out);
    return ok;
  });
  ns::Error error;
  CFRef<const __CGImage> memory(dv::JWRawDevelopChain(jpeg, steps, 1, 256, 0, 1, &error));
  ASSERT_TRUE(memory) << error.message;
  CFRef<const __CGImage> files(dv::JWRawDevelopChain(jpeg, steps, 1, 256, 1, 1, &error));
  ASSERT_TRUE(files) << error.message;
  // Memory hands over the 16-bit picture itself, files its 16-bit TIFF: the same codes.
  EXPECT_LT(largestDifference(linear(memory.get()), linear(files.get())), 1e-3);
  ASSERT_EQ(identified.size(), 2u);
  EXPECT_EQ(identified[1], "step-2.tif TIFF 48x32 16");
  // The chain did develop: half a stop brighter than the plain photo overall.
  CFRef<const __CGImage> plain(dv::JWRawDevelopChain(jpeg, {}, 1, 256, 0, 1, &error));
  ASSERT_TRUE(plain);
  EXPECT_NEAR(mean(linear(memory.get())) / mean(linear(plain.get())), std::sqrt(2.0), 0.15);
  // Nothing is left in the temporary folder.
  for (const auto& name : pm::test::namesIn(ns::temporaryDirectory()))
    EXPECT_NE(name.rfind(std::string(dv::kChainTemporaryPrefix), 0), 0u) << name;
}

// Whether two images have one layout, colour space and the same bytes.
bool sameImage(CGImageRef a, CGImageRef b) {
  if (!a || !b || a->width != b->width || a->height != b->height || a->bitsPerPixel != b->bitsPerPixel ||
      a->bitmapInfo != b->bitmapInfo || a->bytesPerRow != b->bytesPerRow)
    return false;
  if (!a->colorSpace || !b->colorSpace || !CFEqual(a->colorSpace->name, b->colorSpace->name)) return false;
  CFRef<const __CFData> da(CGDataProviderCopyData(a->provider)), db(CGDataProviderCopyData(b->provider));
  const size_t bytes = size_t(a->bytesPerRow) * size_t(a->height);
  return da && db && size_t(CFDataGetLength(da.get())) >= bytes &&
         size_t(CFDataGetLength(db.get())) >= bytes &&
         std::memcmp(CFDataGetBytePtr(da.get()), CFDataGetBytePtr(db.get()), bytes) == 0;
}

// The chain image delivers its last linear step as that step develops, row by row: the image is
// the one the whole-picture delivery makes of the same chain, byte for byte, for every output the
// rows serve; a chain with nothing to deliver keeps its picture as it is.
TEST_F(ChainRunnerFiles, RowByRowDeliveryIsTheWholePicturesDelivery) {
  std::atomic<int> delivered{0};
  dv::DevelopRenderCalls calls;
  calls.deliveredImage = [&delivered](const std::string& path, const dv::JWRawDevelopArgs& args,
                                      const std::string& ofx, const ns::Dict& parameters,
                                      const dv::JWRawDevelopRenderBase* base, int64_t maxSide,
                                      dv::JWChainDeliveryRows& rows) {
    ++delivered;
    return dv::JWRawDevelopDeliveredImage(path, args, ofx, parameters, base, maxSide, rows);
  };
  dv::setDevelopRenderCalls(calls);
  struct Case {
    const char* output; // null: none asked for
    bool rows;
  };
  const Case cases[] = {{"srgb", true}, {"p3-d65", true}, {"rec2020", true}, {"hdr", true}, {nullptr, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.output ? c.output : "no output");
    auto linearStep = [&](double exposure) {
      ns::Dict settings = stops(exposure);
      settings.set("cr.hdr", int64_t{1});
      if (c.output) settings.set("cr.output", std::string(c.output));
      return pm::decode::JWMakeDevelopStep(settings);
    };
    for (const ChainStepList& steps :
         {ChainStepList{linearStep(2)}, ChainStepList{linearStep(2), linearStep(-0.5)}}) {
      delivered = 0;
      ns::Error error;
      CFRef<const __CGImage> chained(dv::JWRawDevelopChainImage(jpeg, steps, 1, 256, 0, 1, &error));
      ASSERT_TRUE(chained) << error.message;
      EXPECT_EQ(delivered.load(), c.rows ? 1 : 0);
      CFRef<const __CGImage> whole(
          dv::JWRawDevelopDeliverImage(dv::JWRawDevelopChain(jpeg, steps, 1, 256, 0, 1, &error), steps));
      ASSERT_TRUE(whole) << error.message;
      EXPECT_EQ(delivered.load(), c.rows ? 1 : 0) << "the plain chain delivers nothing";
      EXPECT_EQ(chained->width, 48u);
      EXPECT_TRUE(sameImage(chained.get(), whole.get()));
    }
  }
  // A file hand-over keeps the whole-picture delivery.
  delivered = 0;
  ns::Dict settings = stops(1);
  settings.set("cr.hdr", int64_t{1});
  settings.set("cr.output", std::string("srgb"));
  ns::Error error;
  const ChainStepList steps = {pm::decode::JWMakeDevelopStep(settings),
                               pm::decode::JWMakeDevelopStep(settings)};
  CFRef<const __CGImage> files(dv::JWRawDevelopChainImage(jpeg, steps, 1, 256, 1, 1, &error));
  ASSERT_TRUE(files) << error.message;
  EXPECT_EQ(delivered.load(), 0);
}

// Asked for 8 bits, the delivery gives each channel the byte the 16-bit delivery narrows to, on
// the row road and the whole-picture road alike; an HDR delivery stays 16-bit.
TEST_F(ChainRunnerFiles, ByteDeliveryIsTheSixteenBitDeliveryNarrowed) {
  for (const char* output : {"srgb", "p3-d65", "rec2020", "hdr"}) {
    ns::Dict settings = stops(1.5);
    settings.set("cr.hdr", int64_t{1});
    settings.set("cr.output", std::string(output));
    const ChainStepList one = {pm::decode::JWMakeDevelopStep(settings)};
    const ChainStepList two = {pm::decode::JWMakeDevelopStep(settings),
                               pm::decode::JWMakeDevelopStep(stops(0))};
    for (const auto& [steps, handOver] : {std::pair{one, int64_t{0}}, std::pair{two, int64_t{1}}}) {
      SCOPED_TRACE(std::string(output) + (handOver ? ", handed over in a file" : ", row by row"));
      ns::Error error;
      CFRef<const __CGImage> deep(dv::JWRawDevelopChainImage(jpeg, steps, 1, 256, handOver, 1, &error));
      ASSERT_TRUE(deep) << error.message;
      const auto asBytes = [&] {
        const pm::ScopedByteDelivery depth(true);
        return dv::JWRawDevelopChainImage(jpeg, steps, 1, 256, handOver, 1, &error);
      };
      CFRef<const __CGImage> bytes(asBytes());
      EXPECT_FALSE(pm::byteDeliveryWanted()) << "the scope put the thread back";
      ASSERT_TRUE(bytes) << error.message;
      ASSERT_EQ(deep->bitsPerComponent, 16u);
      if (std::string(output) == "hdr") {
        EXPECT_TRUE(sameImage(deep.get(), bytes.get()));
        continue;
      }
      ASSERT_EQ(bytes->bitsPerComponent, 8u);
      ASSERT_EQ(bytes->width, deep->width);
      ASSERT_EQ(bytes->height, deep->height);
      EXPECT_TRUE(CFEqual(bytes->colorSpace->name, deep->colorSpace->name));
      CFRef<const __CFData> d16(CGDataProviderCopyData(deep->provider)),
          d8(CGDataProviderCopyData(bytes->provider));
      ASSERT_TRUE(d16 && d8);
      const auto* sixteen = reinterpret_cast<const uint16_t*>(CFDataGetBytePtr(d16.get()));
      const uint8_t* eight = CFDataGetBytePtr(d8.get());
      size_t differing = 0;
      for (uint32_t y = 0; y < deep->height; ++y)
        for (uint32_t x = 0; x < deep->width; ++x)
          for (int c = 0; c < 3; ++c) {
            const uint16_t v = sixteen[y * deep->bytesPerRow / 2 + x * 4 + c];
            if (eight[y * bytes->bytesPerRow + x * 4 + c] != dv::byteOfUnit16(v)) ++differing;
          }
      EXPECT_EQ(differing, 0u);
    }
  }
}

TEST_F(ChainRunnerFiles, GraphOfOneDevelopNodeIsTheRenderersBytes) {
  const ChainStepList steps = {
      pm::decode::JWStepWithInputs(pm::decode::JWMakeDevelopStep(stops(0.3)), std::vector<std::string>{})};
  dv::JWGraphRequest request;
  request.path = jpeg;
  request.maxSize = 40;
  request.device = 1;
  std::vector<uint8_t> graph, direct;
  int32_t gw = 0, gh = 0, dw = 0, dh = 0;
  int64_t failed = -1;
  ASSERT_TRUE(dv::JWGraphRun(steps, request, &failed, graph, gw, gh));
  dv::JWRawDevelopArgs args = dv::JWPostChainArgs(steps[0]);
  args.device = 1;
  ASSERT_TRUE(
      dv::JWRawDevelopRenderEncodedF16WithArgs(jpeg, args, "", ns::Dict(), nullptr, 40, direct, dw, dh));
  EXPECT_EQ(gw, dw);
  EXPECT_EQ(gh, dh);
  EXPECT_EQ(graph, direct);
}

} // namespace
} // namespace chain_runner_files_test
