// SPDX-License-Identifier: GPL-3.0-or-later
// The AI mask service over the real runtime and the tiny models of tests/data/ai placed under the
// table's file names: its answers by kind and frame, the stored masks, the missing models, the
// opening of models (once, again after a failure, never a file that is not the table's) and its
// log lines.
#include "ai/ai_service.h"
#include "ai/compute_scope.h"
#include "ai/mask_queue.h"
#include "ai/model_table.h"
#include "develop/mask_store.h"
#include "foundation/crypto.h"
#include "foundation/folders.h"
#include "tests/ai/ai_test_support.h"
#include "tests/ai/mask_test_support.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace pm::ai;
using pm::test::ai::frameOf;
using pm::test::ai::logCount;
using pm::test::ai::logText;
using pm::test::ai::modelPath;

// Copies a tiny model into the per-user models folder under the table's file name, the table's rows
// unpublished so that the stand-in is used unchecked as a user's copy is.
void place(models::Model model, const std::string& tiny) {
  pm::test::ai::unpublishAllModels();
  const std::string folder = models::folder();
  ASSERT_FALSE(folder.empty());
  fs::copy_file(modelPath(tiny), fs::path(folder) / models::info(model).file,
                fs::copy_options::overwrite_existing);
}

void placeAll() {
  place(models::Model::isnetGeneralUse, "mask_saliency.onnx");
  place(models::Model::modnet, "mask_matte.onnx");
  place(models::Model::depthAnythingSmall, "mask_depth.onnx");
  place(models::Model::detrPanoptic, "mask_panoptic.onnx");
}

// A request inside the compute scope, as the queue and the develop's evaluation make them.
MaskBitmapRef computeNow(JWMaskRasterRequest& request) {
  void* scope = enterComputeScope();
  MaskBitmapRef mask = Service::instance().rasterFor(request, true);
  leaveComputeScope(scope);
  return mask;
}

std::string masksFolder() {
  return pm::folders::localDataRoot() + "/DevelopCache/_masks";
}

TEST(MaskService, RequestsThatComputeNothing) {
  Service::instance().install();
  place(models::Model::isnetGeneralUse, "mask_saliency.onnx");
  const JWMaskBitmap colour = frameOf(32, 24);
  JWMaskBitmap grey = colour;
  grey.channels = 1;
  const std::string depthMissing =
      "Depth Range needs the depth model — choose + Mask ▸ Depth Range to download it";
  const std::string sceneMissing =
      "Select Sky needs its segmentation model: choose + Mask ▸ Select Sky to download it";
  struct Case {
    const char* kind;
    const JWMaskBitmap* frame;
    std::string message;
  };
  const Case cases[] = {
      {"subject", nullptr, "No picture to compute the mask from"},
      {"subject", &grey, "No picture to compute the mask from"},
      {"Sky", &colour, "Unknown mask kind"},
      {"foo", &colour, "Unknown mask kind"},
      {"depth", &colour, depthMissing},
      {"water", &colour, sceneMissing},
      {"sky", &colour, sceneMissing},
  };
  for (const Case& c : cases) {
    JWMaskRasterRequest request;
    request.kind = c.kind;
    request.photoPath = "/photos/a.jpg";
    request.frame = c.frame;
    EXPECT_EQ(computeNow(request), nullptr) << c.kind;
    EXPECT_EQ(request.message, c.message) << c.kind;
    EXPECT_TRUE(request.bitmapId.empty());
  }
  models::Model model{};
  EXPECT_FALSE(modelForKind("Sky", model));
  EXPECT_FALSE(modelForKind("foo", model));
  ASSERT_TRUE(modelForKind("background", model));
  EXPECT_EQ(model, models::Model::isnetGeneralUse);
  // No model was opened for a frame it could not use; the missing ones name themselves.
  EXPECT_EQ(logCount("opened on"), 0);
  EXPECT_EQ(logCount("[VX-MAC-117] depth: Depth Anything V2 Small (ONNX) is not on this PC: choose the mask "
                     "again to download it"),
            1);
  EXPECT_FALSE(fs::exists(masksFolder()));
}

TEST(MaskService, BitmapIdsThatAreNotFileNames) {
  Service::instance().install();
  const JWMaskBitmap frame = frameOf(32, 24);
  const std::string ids[] = {std::string(129, 'a'), "a.b", ".", "a b"};
  for (const std::string& id : ids) {
    for (bool compute : {true, false}) {
      JWMaskRasterRequest request;
      request.kind = "subject";
      request.bitmapId = id;
      request.photoPath = "/photos/a.jpg";
      request.frame = &frame;
      EXPECT_EQ(computeNow(request), nullptr);
      EXPECT_EQ(request.message, "The mask's bitmap id is not valid — choose the mask again") << id;
    }
  }
  EXPECT_EQ(logCount("[app] [FB 1a0fe66b] AI mask: ignored a bitmap id that is not a file name"), 8);
}

TEST(MaskService, ASubjectIsComputedRefinedStoredAndFoundAgain) {
  Service::instance().install();
  placeAll();
  const JWMaskBitmap frame = frameOf(100, 100);
  JWMaskRasterRequest request;
  request.kind = "background"; // read as subject
  request.photoPath = "/photos/a.jpg";
  request.frame = &frame;
  const MaskBitmapRef mask = computeNow(request);
  ASSERT_TRUE(mask) << request.message;
  EXPECT_EQ(mask->channels, 1);
  EXPECT_EQ(mask->width, 100);
  EXPECT_EQ(request.bitmapId.size(), 32u);
  EXPECT_EQ(request.modelTag, "onnx:isnet-general-use@v0.0.0+gf1");
  EXPECT_EQ(logCount("[VX-MAC-117] IS-Net general use (ONNX) opened on CPU"), 1);
  EXPECT_EQ(logCount("[VX-MAC-117] [VXAIMaskRefine] subject refined 100x100 in "), 1);
  EXPECT_EQ(logCount("(guided filter, r 1, tiles peak "), 1);
  EXPECT_EQ(logCount("[VX-MAC-117] subject mask " + request.bitmapId +
                     " (onnx:isnet-general-use@v0.0.0+gf1) 100x100 in "),
            1);
  const std::string png = masksFolder() + "/" + request.bitmapId + ".png";
  ASSERT_TRUE(fs::exists(png));

  // By its id, with compute false: the stored PNG, no model run and no log line.
  const int runs = serviceModelRunsForTesting();
  const std::string before = logText();
  JWMaskRasterRequest again;
  again.kind = "subject";
  again.bitmapId = request.bitmapId;
  again.message = "kept";
  const MaskBitmapRef stored = Service::instance().rasterFor(again, false);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->pixels, mask->pixels);
  EXPECT_EQ(serviceModelRunsForTesting(), runs);
  EXPECT_EQ(logText(), before);
  // Another id with compute false: null and the message left as it was.
  JWMaskRasterRequest unknown;
  unknown.kind = "subject";
  unknown.bitmapId = "0123456789abcdef0123456789abcdef";
  unknown.message = "kept";
  EXPECT_EQ(Service::instance().rasterFor(unknown, false), nullptr);
  EXPECT_EQ(unknown.message, "kept");

  // A second request for the model shares its session: no second open.
  JWMaskRasterRequest objects;
  objects.kind = "objects";
  objects.photoPath = "/photos/a.jpg";
  objects.frame = &frame;
  ASSERT_TRUE(computeNow(objects)) << objects.message;
  EXPECT_EQ(logCount("opened on CPU"), 1);
}

TEST(MaskService, TheLinesOfALargeRefinedSubject) {
  Service::instance().install();
  placeAll();
  const JWMaskBitmap frame = frameOf(3000, 2000);
  JWMaskRasterRequest request;
  request.kind = "subject";
  request.photoPath = "/photos/large.jpg";
  request.frame = &frame;
  ASSERT_TRUE(computeNow(request)) << request.message;
  EXPECT_EQ(logCount("[VX-MAC-117] [VXAIMaskRefine] subject refined 3000x2000 in "), 1);
  EXPECT_EQ(logCount(" ms (guided filter, r 12, tiles peak "), 1);
  EXPECT_EQ(logCount(" MB)\n"), 1);
  const std::string final = "[app] [VX-MAC-117] subject mask " + request.bitmapId +
                            " (onnx:isnet-general-use@v0.0.0+gf1) 3000x2000 in ";
  EXPECT_EQ(logCount(final), 1);
  EXPECT_EQ(request.bitmapId.size(), 32u);
}

TEST(MaskService, DepthIsNeverRefinedAndEmptyMasksAreNotKept) {
  Service::instance().install();
  placeAll();
  JWMaskRasterRequest depth;
  depth.kind = "depth";
  depth.photoPath = "/photos/a.jpg";
  const JWMaskBitmap frame = frameOf(40, 40);
  depth.frame = &frame;
  ASSERT_TRUE(computeNow(depth)) << depth.message;
  EXPECT_EQ(depth.modelTag.find("+gf1"), std::string::npos);
  EXPECT_EQ(logCount("[VXAIMaskRefine] depth"), 0);
  EXPECT_TRUE(fs::exists(masksFolder() + "/" + depth.bitmapId + ".png"));

  // The matte is 0 where red is below half: no people in a dark frame, and nothing stored.
  const JWMaskBitmap dark = frameOf(40, 40, [](int32_t, int32_t) { return 0x202020u; });
  JWMaskRasterRequest people;
  people.kind = "people";
  people.photoPath = "/photos/a.jpg";
  people.frame = &dark;
  EXPECT_EQ(computeNow(people), nullptr);
  EXPECT_EQ(people.message, "No people found in this picture");
  EXPECT_TRUE(people.bitmapId.empty());
  // With an id asked for, the empty mask is kept under it.
  people.bitmapId = "asked_for";
  people.message.clear();
  const MaskBitmapRef kept = computeNow(people);
  ASSERT_TRUE(kept) << people.message;
  EXPECT_EQ(people.bitmapId, "asked_for");
  EXPECT_TRUE(fs::exists(masksFolder() + "/asked_for.png"));
  // A red frame has people all over.
  const JWMaskBitmap red = frameOf(40, 40, [](int32_t, int32_t) { return 0xFF0000u; });
  JWMaskRasterRequest portrait;
  portrait.kind = "people";
  portrait.photoPath = "/photos/a.jpg";
  portrait.frame = &red;
  EXPECT_TRUE(computeNow(portrait)) << portrait.message;
}

TEST(MaskService, WithoutACacheRootAMaskIsReturnedButNotStored) {
  placeAll(); // the service is not installed: it has no cache root
  const JWMaskBitmap frame = frameOf(48, 48);
  JWMaskRasterRequest request;
  request.kind = "subject";
  request.photoPath = "/photos/a.jpg";
  request.frame = &frame;
  ASSERT_TRUE(computeNow(request)) << request.message;
  EXPECT_EQ(logCount("[VX-MAC-117] subject mask " + request.bitmapId), 1);
  EXPECT_FALSE(fs::exists(pm::folders::localDataRoot() + "/DevelopCache"));
}

TEST(MaskService, InstallOnceAndTheRegistryHearsOfIt) {
  auto& registry = pm::develop::JWMaskBitmapRegistry::shared();
  const uint64_t generation = registry.generation();
  Service::instance().install();
  EXPECT_TRUE(registry.hasProvider());
  EXPECT_EQ(registry.generation(), generation + 1); // raised though no id had failed
  ASSERT_NE(registry.logFunction(), nullptr);
  registry.logFunction()("[raster] shaped as it is");
  EXPECT_EQ(logCount("[app] [raster] shaped as it is\n"), 1);
  EXPECT_EQ(logCount("[VX-MAC-117] AI masks: provider installed (ONNX Runtime present, models in " +
                     models::folder() + ")"),
            1);
  const std::string before = logText();
  Service::instance().install();
  EXPECT_EQ(logText(), before);
  EXPECT_EQ(registry.generation(), generation + 1);
}

TEST(MaskService, AMissingModelIsNotedNeitherComputedNorQueued) {
  Service::instance().install();
  const JWMaskBitmap frame = frameOf(32, 32);
  for (bool inView : {false, true}) {
    QueueHooks hooks;
    hooks.isInFocus = [inView](const std::string&) { return inView; };
    setQueueHooks(hooks);
    JWMaskRasterRequest request;
    request.kind = "subject";
    request.bitmapId = inView ? "in_view" : "out_of_view";
    request.photoPath = inView ? "/photos/b.jpg" : "/photos/a.jpg";
    request.frame = &frame;
    EXPECT_EQ(Service::instance().rasterFor(request, true), nullptr);
    EXPECT_EQ(request.message,
              "IS-Net general use (ONNX) is not on this PC: choose + Mask again to download it");
  }
  EXPECT_EQ(waitingJobCountForTesting(), 0u);
  EXPECT_EQ(logCount("AI MASKS: queued"), 0);
  EXPECT_EQ(takeWaitingForModel(models::Model::isnetGeneralUse),
            (std::vector<std::string>{"/photos/a.jpg", "/photos/b.jpg"}));
}

// ModelProto with an unknown field of padding bytes appended: still the same model to the runtime,
// at the byte size the table gives the row.
std::string paddedModel(const std::string& tiny, int64_t size, char fill) {
  std::string bytes = pm::test::readFile(modelPath(tiny));
  auto varint = [](uint64_t v) {
    std::string out;
    do {
      uint8_t b = uint8_t(v & 0x7F);
      v >>= 7;
      out.push_back(char(v ? b | 0x80 : b));
    } while (v);
    return out;
  };
  const std::string key = varint((999u << 3) | 2);
  uint64_t length = uint64_t(size) - bytes.size() - key.size();
  while (bytes.size() + key.size() + varint(length).size() + length > uint64_t(size)) --length;
  return bytes + key + varint(length) + std::string(length, fill);
}

TEST(MaskService, AModelFileThatIsNotTheTablesDoesNotOpenUntilItIs) {
  const models::Model modnet = models::Model::modnet;
  const int64_t size = models::info(modnet).sizeBytes;
  const std::string good = paddedModel("mask_matte.onnx", size, 'p');
  ASSERT_EQ(int64_t(good.size()), size);
  models::setSourcesForTesting("modnet\texample.org/modnet\thttps://example.org/modnet.onnx\t" +
                               pm::crypto::sha256Hex(good) + "\tthe tests\n");
  Service::instance().install();
  const std::string path = models::folder() + "/" + models::info(modnet).file;
  std::string bad = good;
  bad[bad.size() - 1] = 'q';
  { std::ofstream(path, std::ios::binary) << bad; }
  const JWMaskBitmap red = frameOf(32, 32, [](int32_t, int32_t) { return 0xFF0000u; });
  JWMaskRasterRequest request;
  request.kind = "people";
  request.photoPath = "/photos/a.jpg";
  request.frame = &red;
  EXPECT_EQ(computeNow(request), nullptr);
  EXPECT_EQ(request.message.rfind("MODNet portrait matting (ONNX): the file " + path, 0), 0u)
      << request.message;
  EXPECT_EQ(request.message.find("MODNet portrait matting (ONNX)", 1), std::string::npos)
      << "the model is named once: " << request.message;
  EXPECT_NE(request.message.find("is not the one expected"), std::string::npos);
  EXPECT_EQ(logCount("opened on"), 0);
  // The right file in place (a later modification time): the next request opens it.
  { std::ofstream(path, std::ios::binary) << good; }
  struct utimbuf later = {2000000000, 2000000000};
  ASSERT_EQ(::utime(path.c_str(), &later), 0);
  request.message.clear();
  EXPECT_TRUE(computeNow(request)) << request.message;
  EXPECT_EQ(logCount("[VX-MAC-117] MODNet portrait matting (ONNX) opened on CPU"), 1);
}

} // namespace
