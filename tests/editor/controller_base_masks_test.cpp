// SPDX-License-Identifier: GPL-3.0-or-later
// The base develop's own masks (the sidecar's JWMasks): listed in the masks panel next to the
// Global row, selected, edited, hidden and deleted there, each change one step on that list
// alone; a photo whose masks are only looked at keeps its sidecar as it was.
#include "editor/develop_sidecar.h"
#include "tests/editor/controller_masks_test_support.h"

#include <filesystem>

namespace {

using namespace masks_controller_test;
using pm::develop::kMaskLinear;
using pm::develop::kMaskRadial;

class BaseMasksTest : public MaskControllerTest {
protected:
  std::string dir, photo;

  void SetUp() override {
    MaskControllerTest::SetUp();
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "convert missing";
    installRealDevelopFiles();
    dir = pm::test::makeTempDir("base-masks");
    photo = dir + "/shot.jpg";
    ASSERT_EQ(pm::test::run({"convert", "-size", "16x12", "xc:gray", photo}), 0);
    // The sidecar as the program writes it: a named radial and an unnamed linear mask, each with
    // its own exposure, on the base develop; no layer chain.
    JWMaskLayer sky;
    sky.name = "Sky";
    sky.exposure = 1.5f;
    JWMaskComponent radial = component(kMaskRadial);
    radial.cx = 0.3f;
    radial.rx = 0.2f;
    sky.components = {radial};
    JWMaskLayer ground;
    ground.exposure = -1;
    ground.components = {component(kMaskLinear)};
    ns::Dict develop;
    develop.set("cr.masks", ns::Any(pm::editor::writeMaskList({sky, ground})));
    ASSERT_EQ(pm::editor::writeDevelopToSidecar(photo, develop), "");
  }
  void TearDown() override {
    if (!dir.empty()) std::filesystem::remove_all(dir);
    MaskControllerTest::TearDown();
  }
  std::vector<JWMaskLayer> savedMasks() {
    std::vector<JWMaskLayer> masks;
    const ns::Dict saved = pm::editor::developFromSidecar(pm::editor::readDevelopText(photo));
    EXPECT_EQ(pm::editor::stringValue(saved, "pm.chain"), "") << "the masks stay on the base develop";
    pm::editor::readMaskList(pm::editor::stringValue(saved, "cr.masks"), masks);
    return masks;
  }
  std::vector<std::string> rowNames() {
    std::vector<std::string> names;
    const auto s = controller->snapshot();
    for (const PMEditorMaskRow& row : s->maskRows)
      names.push_back(row.name + (row.hidden ? " (hidden)" : ""));
    return names;
  }
};

TEST_F(BaseMasksTest, TheSidecarsMasksAreRowsThatEditTheirOwnListAsOneStepEach) {
  controller->openPhoto(photo);
  settle();
  auto s = controller->snapshot();
  ASSERT_EQ(s->maskRows.size(), 2u);
  EXPECT_EQ(rowNames(), (std::vector<std::string>{"Sky", "Mask 2"}));
  const std::string sky = s->maskRows[0].id, ground = s->maskRows[1].id;
  EXPECT_NE(sky, ground);
  EXPECT_EQ(pm::editor::maskParameters(s->maskRows[0].masks).at("kind"), kMaskRadial);
  EXPECT_EQ(pm::editor::maskParameters(s->maskRows[1].masks).at("kind"), kMaskLinear);
  EXPECT_TRUE(s->masksAvailable);

  // Selecting a mask of the Global develop keeps it selected; the panels show the base develop.
  controller->editorMaskSelect(sky);
  EXPECT_EQ(controller->snapshot()->selectedMaskId, sky);

  const struct {
    std::string layer;
    const char* answer; // of the mask menu; empty: the row's eye
    const char* undoName;
    std::vector<std::string> rows;
  } cases[] = {
      {sky, "amount:40", "Mask Amount", {"Sky", "Mask 2"}},
      {sky, "panel.f:20", "Feather Mask", {"Sky", "Mask 2"}},
      {ground, "", "Hide Mask", {"Sky", "Mask 2 (hidden)"}},
      {sky, "delete", "Delete Mask", {"Mask 1 (hidden)"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.undoName);
    const size_t before = steps();
    if (*c.answer) {
      menus->answers = {c.answer};
      controller->editorMaskMenu_at(c.layer, {0, 0});
    } else {
      controller->editorMaskToggleVisible(c.layer);
    }
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), c.undoName);
    EXPECT_EQ(rowNames(), c.rows);
    EXPECT_EQ(controller->chainText(), "") << "no layer chain is made";
    if (std::string(c.undoName) == "Feather Mask") {
      const auto now = controller->snapshot();
      const ParameterMap p = pm::editor::maskParameters(now->maskRows[0].masks);
      EXPECT_EQ(p.at("a"), 40);
      EXPECT_EQ(p.at("f"), 20);
    }
  }
  EXPECT_EQ(controller->selectedLayerId, "") << "the deleted mask was selected: Global is";
  // A base mask keeps its place: dragging it is no step.
  const size_t before = steps();
  controller->editorMaskMove_to(controller->snapshot()->maskRows.at(0).id, 0);
  EXPECT_EQ(steps(), before);

  controller->close(false);
  settle();
  const std::vector<JWMaskLayer> saved = savedMasks();
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_FALSE(saved[0].on);
  EXPECT_EQ(saved[0].exposure, -1) << "the mask's own adjustment is kept";
  ASSERT_EQ(saved[0].components.size(), 1u);
  EXPECT_EQ(saved[0].components[0].kind, kMaskLinear);
}

// The eye of a hidden mask of the Global develop shows it again (each press one step), and the
// list comes back as it was read.
TEST_F(BaseMasksTest, AHiddenMaskIsShownAgainByItsEye) {
  controller->openPhoto(photo);
  settle();
  const std::string masksBefore = pm::editor::stringValue(controller->develop, "cr.masks");
  const std::string ground = controller->snapshot()->maskRows.at(1).id;
  const struct {
    const char* undoName;
    std::vector<std::string> rows;
  } presses[] = {{"Hide Mask", {"Sky", "Mask 2 (hidden)"}}, {"Show Mask", {"Sky", "Mask 2"}}};
  for (const auto& press : presses) {
    SCOPED_TRACE(press.undoName);
    const size_t before = steps();
    controller->editorMaskToggleVisible(ground);
    settle();
    EXPECT_EQ(steps(), before + 1);
    EXPECT_EQ(lastStep(), press.undoName);
    EXPECT_EQ(rowNames(), press.rows);
  }
  EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.masks"), masksBefore);
}

TEST_F(BaseMasksTest, LookingAtTheMasksLeavesTheSidecarAsItWas) {
  const std::string sidecar = dir + "/shot.xmp";
  const std::string before = pm::test::readFile(sidecar);
  const std::string masksBefore = pm::editor::stringValue(pm::editor::developFromSidecar(before), "cr.masks");
  controller->openPhoto(photo);
  settle();
  auto s = controller->snapshot();
  ASSERT_EQ(s->maskRows.size(), 2u);
  for (const PMEditorMaskRow& row : s->maskRows) controller->editorMaskSelect(row.id);
  controller->editorMaskSelect("");
  controller->close(false);
  settle();
  EXPECT_EQ(pm::test::readFile(sidecar), before);

  // An edit undone gives the list back as it was read.
  controller->openPhoto(photo);
  settle();
  s = controller->snapshot();
  menus->answers = {"amount:30"};
  controller->editorMaskMenu_at(s->maskRows.at(1).id, {0, 0});
  EXPECT_EQ(pm::editor::maskParameters(controller->snapshot()->maskRows.at(1).masks).at("a"), 30);
  controller->undoIfPossible();
  settle();
  controller->close(false);
  settle();
  EXPECT_EQ(pm::editor::stringValue(pm::editor::developFromSidecar(pm::test::readFile(sidecar)), "cr.masks"),
            masksBefore);
}

} // namespace
