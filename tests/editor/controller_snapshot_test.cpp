// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of the controller's snapshot: the one edit gate's text, the output space from its
// preference, the pending AI rows after the layer rows, and the mask pixels readied for range
// masks at every snapshot.
#include "editor/new_mask_lists.h"
#include "foundation/compat/ns_defaults.h"
#include "tests/editor/controller_spots_support.h"

namespace {

using namespace spots_test;
namespace me = pm::editor::maskengine;
using controller_test::kA;
using controller_test::kB;

using SnapshotTest = SpotsTest;

TEST_F(SnapshotTest, GoneAndReadOnlyPhotosAreShownNotEditedWithOneMessageInBothGates) {
  readOnly.insert(kB);
  const struct {
    const char* what;
    std::string photo;
    bool gone;
    const char* message; // empty: editable
  } cases[] = {
      {"on disk", kA, false, ""},
      {"gone", kA, true, "The photo is no longer on disk"},
      {"read-only", kB, false, "This photo is read-only: its develop cannot be changed."},
      {"read-only and gone", kB, true, "The photo is no longer on disk"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    gone.clear();
    controller->openPhoto(c.photo);
    settle();
    if (c.gone) gone.insert(c.photo);
    spotStage->messages.clear();
    const bool editable = controller->canEdit();
    const std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
    EXPECT_TRUE(s->hasPhoto);
    EXPECT_EQ(s->editable, editable);
    EXPECT_EQ(s->editMessage, c.message);
    EXPECT_EQ(s->photoOk, !c.gone);
    EXPECT_EQ(s->errorText, c.gone ? c.message : "");
    if (*c.message) {
      ASSERT_FALSE(spotStage->messages.empty());
      EXPECT_EQ(spotStage->messages.back(), c.message);
    } else {
      EXPECT_TRUE(spotStage->messages.empty());
    }
  }
}

TEST_F(SnapshotTest, TheOutputSpaceComesFromItsPreference) {
  controller->openPhoto(kA);
  settle();
  const struct {
    ns::Any stored;
    int64_t output;
  } cases[] = {
      {ns::Any(), 0},
      {ns::Any(std::string("srgb")), 0},
      {ns::Any(std::string("p3")), 1},
      {ns::Any(std::string("rec2020")), 2},
      {ns::Any(std::string("P3")), 0},
      {ns::Any(int64_t(2)), 0},
  };
  for (const auto& c : cases) {
    ns::defaults::setObjectForKey(c.stored, "NanoEditorStandardOutput");
    const std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
    EXPECT_EQ(s->standardOutput, c.output) << c.stored.stringValue();
    EXPECT_TRUE(s->standardOutputOffered);
  }
  controller->editorSetStandardOutput(1);
  EXPECT_EQ(controller->snapshot()->standardOutput, 1);
  ns::defaults::setObjectForKey(ns::Any(), "NanoEditorStandardOutput");
}

TEST_F(SnapshotTest, PendingAIRowsFollowTheLayerRows) {
  auto chain = me::insertLayer("", pm::editor::newMaskList("radial", 0, 0, 1, 1));
  sidecars[kA] = ns::Dict{{"pm.chain", ns::Any(chain->first)}};
  controller->openPhoto(kA);
  settle();
  controller->pendingAIMasks.push_back({"7", "Add Sky Mask"});
  const std::shared_ptr<const PMEditorSnapshot> s = controller->snapshot();
  ASSERT_EQ(s->maskRows.size(), 2u);
  EXPECT_EQ(s->maskRows[0].id, chain->second);
  EXPECT_FALSE(s->maskRows[0].pending);
  EXPECT_EQ(s->maskRows[1].id, "pending-7");
  EXPECT_TRUE(s->maskRows[1].pending);
  controller->pendingAIMasks.clear();
}

TEST_F(SnapshotTest, ARangeMaskReadiesThePhotosPixelsAtEverySnapshotOtherMasksNever) {
  // A chain of radial, linear and brush layers: no snapshot asks for pixels.
  std::string plain;
  for (const char* kind : {"radial", "linear", "brush"})
    plain = me::insertLayer(plain, pm::editor::newMaskList(kind, 0, 0, 1, 1))->first;
  sidecars[kA] = ns::Dict{{"pm.chain", ns::Any(plain)}};
  controller->openPhoto(kA);
  settle();
  controller->snapshot();
  edit("cr.adj.1", 0.5);
  controller->snapshot();
  drain();
  EXPECT_EQ(pictures.count(), 0u);
  EXPECT_EQ(controller->pendingMaskPixelKey, "");

  // One luminance layer among them: the first snapshot asks, later ones find the picture made.
  const std::string ranged = me::insertLayer(plain, pm::editor::newMaskList("lum", 0, 0, 1, 1))->first;
  sidecars[kB] = ns::Dict{{"pm.chain", ns::Any(ranged)}};
  controller->openPhoto(kB);
  settle();
  drain();
  EXPECT_EQ(pictures.count(), 1u) << "the opening's snapshot";
  EXPECT_EQ(pme::maskPixelSourceKey(), controller->maskPixelKey());
  controller->snapshot();
  drain();
  EXPECT_EQ(pictures.count(), 1u);
  // An edit outside the chain makes another picture due; the snapshot it brings asks for it.
  edit("cr.adj.1", 0.5);
  drain();
  EXPECT_EQ(pictures.count(), 2u);
  EXPECT_EQ(pme::maskPixelSourceKey(), controller->maskPixelKey());
}

} // namespace
