// SPDX-License-Identifier: GPL-3.0-or-later
// An AI mask from the develop's mask list to the stored PNG, with the real runtime, the real
// develop and the tiny subject model: queued for a photo out of view, computed by the worker,
// kept in the registry and on disk, the photo's thumbnails rebuilt, and read back without a model
// run the next time.
#include "ai/ai_service.h"
#include "ai/mask_provider.h"
#include "ai/mask_queue.h"
#include "develop/float_half.h"
#include "develop/mask_store.h"
#include "develop/raster_mask_regeneration.h"
#include "editor/mask_model_install.h"
#include "editor/new_mask_lists.h"
#include "foundation/compat/ns_utilities.h"
#include "foundation/folders.h"
#include "tests/ai/ai_test_support.h"
#include "win/app/layer_services.h"
#include "win/shell/ui_thread.h"

#include <gtest/gtest.h>

#include <glib.h>

#include <filesystem>
#include <thread>

namespace {

using namespace pm::ai;
using pm::test::ai::logCount;

pm::develop::RasterRef greyRaster(int32_t w, int32_t h) {
  std::vector<uint16_t> px(size_t(w) * size_t(h) * 4, pm::develop::floatToHalf(0.2f));
  for (size_t i = 3; i < px.size(); i += 4) px[i] = pm::develop::floatToHalf(1.0f);
  return pm::develop::Raster::makeHalf(w, h, std::move(px));
}

// The develop's regeneration of missing mask rasters, off the main thread as the develop runs it.
bool regenerate(const std::string& masks, const std::string& photo) {
  bool result = false;
  std::thread([&] {
    result = pm::develop::JWRegenerateRasterMasks(masks, greyRaster(64, 48), photo);
  }).join();
  return result;
}

TEST(MaskEndToEnd, AMaskOfAPhotoOutOfViewIsComputedBehindTheFolder) {
  ns::registerMainThread(); // the develop refuses to compute masks on it
  ASSERT_TRUE(pm::installUiThread());
  pm::app::installLayerServices();
  pm::editor::installMaskModel(); // the develop reads mask lists through it
  std::vector<std::string> rebuilt;
  setThumbnailInvalidationForTesting(
      [&](const std::string& path, const std::string&) { rebuilt.push_back(path); });
  maskProvider().installProvider();
  ASSERT_TRUE(providerInstalledForTesting());
  pm::test::ai::unpublishAllModels(); // the tiny stand-in is used unchecked
  std::filesystem::copy_file(pm::test::ai::modelPath("mask_saliency.onnx"),
                             models::folder() + "/" + models::info(models::Model::isnetGeneralUse).file);
  const std::string photo = pm::test::makeTempDir("photos") + "/a.jpg";
  ASSERT_EQ(pm::test::run({"convert", "-size", "300x200", "gradient:#3060C0-#E0C040", photo}), 0);

  pm::develop::JWMaskComponent c;
  c.kind = pm::develop::kMaskRaster;
  c.rasterKind = "subject";
  c.bitmapId = "e2e_subject";
  c.feather = 10;
  const std::string masks = pm::editor::maskListWithComponent(c);
  auto& registry = pm::develop::JWMaskBitmapRegistry::shared();
  const uint64_t generation = registry.generation();

  EXPECT_FALSE(regenerate(masks, photo));
  EXPECT_EQ(logCount("mask e2e_subject (subject) not regenerated: Queued: computed behind the open folder"),
            1);
  waitUntilQueueIdleForTesting();
  EXPECT_EQ(logCount("AI MASKS: a.jpg subject computed in "), 1);
  EXPECT_EQ(logCount("[ai-full-res] mask frame a.jpg "), 1);
  EXPECT_GT(registry.generation(), generation);
  EXPECT_TRUE(registry.lookup("e2e_subject").bitmap);
  const std::string png = pm::folders::localDataRoot() + "/DevelopCache/_masks/e2e_subject.png";
  EXPECT_TRUE(std::filesystem::exists(png));
  while (g_main_context_iteration(nullptr, FALSE)) {
  }
  EXPECT_EQ(rebuilt, std::vector<std::string>{photo});

  // The next evaluation (in a later run: the registry forgot it) reads the PNG; no model runs.
  const int runs = serviceModelRunsForTesting();
  JWMaskRasterRequest request;
  request.kind = "subject";
  request.bitmapId = "e2e_subject";
  request.photoPath = photo;
  EXPECT_TRUE(Service::instance().rasterFor(request, true));
  EXPECT_TRUE(regenerate(masks, photo));
  EXPECT_EQ(serviceModelRunsForTesting(), runs);
  setThumbnailInvalidationForTesting(nullptr);
}

} // namespace
