// SPDX-License-Identifier: GPL-3.0-or-later
// A batch rewrite writes its photos on several threads into one undo capture: every photo is
// written and counted once, and one undo step puts every sidecar back byte for byte.
#include "editor/develop_batches.h"
#include "editor/develop_map.h"
#include "editor/develop_sidecar.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_edits.h"
#include "xmp/sidecar_lookup.h"
#include "xmp/sidecar_manager.h"
#include "xmp/undo_store.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pm::editor {
namespace {

// Forty photos are each given a look and their own exposure, reset in one call, then restored
// change by change from the undo store. The opener hands out one recorder per gesture, and the
// recorder's callback appends the finished gesture to the list, so the list's length counts undo
// steps.
TEST(DevelopBatchThreads, ManyPhotosInOneCaptureAndOneUndoStep) {
  const std::string dir = pm::test::makeTempDir("batch-threads");
  pm::xmp::SidecarUndoStore store{dir + "/undo"};
  std::vector<pm::xmp::SidecarUndoGesture> gestures;
  pm::xmp::setUndoTransactionOpener([&](const std::string& title) {
    return std::make_shared<pm::xmp::SidecarUndoRecorder>(
        &store, title, [&](pm::xmp::SidecarUndoGesture g) { gestures.push_back(std::move(g)); });
  });
  // The bytes of each sidecar are kept as they stood before the batch; the final loop compares
  // against them.
  std::vector<std::string> photos, before;
  for (int i = 0; i < 40; ++i) {
    const std::string photo = dir + "/p" + std::to_string(i) + ".jpg";
    ASSERT_TRUE(pm::test::writeFile(photo, "x"));
    ns::Dict develop = developFromSidecar(std::nullopt);
    develop.set("cr.adj." + std::to_string(slotForFieldName("Exposure2012")), 0.1 * i);
    develop.set("cr.look", std::string("bw"));
    ASSERT_EQ(writeDevelopToSidecar(photo, develop), "");
    photos.push_back(photo);
    before.push_back(pm::test::readFile(*pm::xmp::findSidecar(photo)));
  }
  photos.push_back(photos[7]); // named twice: written twice, the same result

  EXPECT_EQ(detail::resetDevelopOf(photos), 41);
  // The opener refers to this test's locals, so it is removed once the batch has run.
  pm::xmp::setUndoTransactionOpener(nullptr);
  for (size_t i = 0; i < before.size(); ++i) {
    const ns::Dict now = developFromSidecar(readSidecarText(photos[i]));
    // The fallback of -1 separates a missing key from a real 0.
    EXPECT_EQ(numberValue(now, "cr.adj." + std::to_string(slotForFieldName("Exposure2012")), -1), 0) << i;
  }
  ASSERT_EQ(gestures.size(), 1u);
  // Forty-one writes give forty changes: the photo named twice has one change, holding its bytes
  // from before the first write.
  EXPECT_EQ(gestures[0].changes.size(), before.size());
  for (const pm::xmp::SidecarUndoChange& change : gestures[0].changes) {
    std::string error;
    EXPECT_TRUE(store.restore(change.before, change.sidecarPath, &error)) << error;
  }
  for (size_t i = 0; i < before.size(); ++i)
    EXPECT_EQ(pm::test::readFile(*pm::xmp::findSidecar(photos[i])), before[i]) << i;
}

} // namespace
} // namespace pm::editor
