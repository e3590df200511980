// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's colour-space menus: the photo's colour-space items for a camera raw under the
// bridge and under the Classic engine and for a JPEG, choosing a space (case, the current one,
// refused ones), and the develop nodes' working colour-space menu, answered by the test.
#include "decode/engine_services.h"
#include "develop/node_spaces.h"
#include "tests/editor/controller_test_support.h"

using namespace controller_test;

namespace colour_menus_test {

// Compared in full, both as the detail of the assigning rows and as the text chooseColorSpace and
// colorSpaceUnavailableReason give for a raw, so a change of wording in the controller has to be
// made here too.
constexpr const char* kAssign =
    "An assign re-reads a file's codes (as Quendry's Assign Profile): a camera raw has "
    "none — choose P3 or HDR";

// The same sentence is expected in the menu row and in the message after a refused choice; "P3"
// gives "... into Rec.709: P3 needs Classic".
std::string needsClassic(const char* title) {
  return std::string("Fennic folds the camera's colours into Rec.709: ") + title + " needs Classic";
}

// "*" checked, "-" disabled, then title "|" id "|" detail; a separator is "---".
std::string describe(const PMMenuItem& item) {
  // Returns before the other fields are read, so a separator compares equal whatever title or
  // flags it carries.
  if (item.separator) return "---";
  // The marks add up: a row both checked and disabled starts with "*-". The detail is read from
  // the item's shortcut field.
  return std::string(item.checked ? "*" : "") + (item.enabled ? "" : "-") + item.title + "|" + item.id + "|" +
         item.shortcut;
}

std::vector<std::string> describeAll(const std::vector<PMMenuItem>& items) {
  std::vector<std::string> out;
  for (const PMMenuItem& item : items) out.push_back(describe(item));
  return out;
}

// Answers a menu at once with a preset string, so a pop-up call runs through to its effect on the
// develop without waiting for a user.
class MenuController : public Controller {
public:
  using Controller::Controller;
  std::vector<PMMenuItem> shown;
  std::string answer;
  int menus = 0;
  std::string runMenu_at(const std::vector<PMMenuItem>& items, NUIPoint) override {
    ++menus;
    // A copy, because the tests look at the items after the controller's call has returned.
    shown = items;
    return answer;
  }
};

class ColourSpaceMenus : public ControllerTest {
protected:
  // Not owning: the fixture's controller holds the object, and this pointer keeps the derived
  // type's fields within reach.
  MenuController* menu = nullptr;
  const std::string nef = "/photos/a.nef";

  void SetUp() override {
    ControllerTest::SetUp();
    // The base fixture's controller is destroyed before its replacement is built, so the two never
    // exist together. The factory below then points stage at the new controller's stage.
    controller.reset();
    auto made = std::make_unique<MenuController>([this](PMEditorHost* host) {
      auto s = std::make_unique<host_test::RecordingStage>(host);
      stage = s.get();
      return s;
    });
    // Taken before the move, which leaves made empty.
    menu = made.get();
    controller = std::move(made);
    // Set on the new object, since nothing assigned to the destroyed controller carries over.
    controller->renderFunction = renderer.function();
    // This state lives outside the fixture, so TearDown has to set it back to false or later tests
    // would run with the bridge bound.
    pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) { s.bridgeBound = true; });
  }
  void TearDown() override {
    ControllerTest::TearDown();
    pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) { s.bridgeBound = false; });
  }
  // Replaces the photo's whole sidecar with the given keys, then opens it; an empty list opens the
  // photo with no develop settings. The sidecar must be in place before openPhoto.
  void openWith(const std::string& photo, std::initializer_list<std::pair<const char*, const char*>> keys) {
    ns::Dict d;
    for (const auto& [key, value] : keys) d.set(key, ns::Any(std::string(value)));
    sidecars[photo] = d;
    controller->openPhoto(photo);
    settle();
  }
};

} // namespace colour_menus_test

using namespace colour_menus_test;

TEST_F(ColourSpaceMenus, ItemsForARawUnderTheBridgeUnderClassicAndForAJpeg) {
  const std::string standard = "Sliders in ProPhoto RGB linear; the editor and exports in sRGB";
  const std::string p3 =
      "Sliders in ProPhoto RGB linear; the camera's colours inside Display P3 delivered: the "
      "editor and exports in Display P3 (SDR)";
  const std::string hdr =
      "Sliders in ProPhoto RGB linear; the highlights above white delivered: the editor and "
      "exports in HDR";
  // Each row stops at its last "|" so that withAssigning can append the common reason as the
  // detail.
  const std::vector<std::string> assigning = {
      "-Display P3|space:p3-assign|", "-Adobe RGB (1998)|space:adobergb-assign|",
      "-Rec. ITU-R BT.2100 PQ|space:pq|", "-Rec. ITU-R BT.2100 HLG|space:hlg|"};
  // Takes the head by value and extends that copy: three delivered spaces, a separator and the
  // four assigning rows make eight entries.
  auto withAssigning = [&](std::vector<std::string> head) {
    head.push_back("---");
    for (const std::string& row : assigning) head.push_back(row + kAssign);
    return head;
  };

  openWith(nef, {{"cr.source", "fennic"}});
  EXPECT_EQ(describeAll(controller->colorSpaceMenuItems()),
            withAssigning({"*Standard (Rec.709 linear)|space:|" + standard,
                           "-P3 (Display P3, SDR)|space:p3|" + needsClassic("P3"),
                           "-HDR (Rec.2020 linear)|space:hdr|" + needsClassic("HDR")}));

  // The current space stays enabled and checked, still showing why it could not be chosen.
  controller->develop.set("cr.colorSpace", ns::Any(std::string("Hdr")));
  // Index 2 is the HDR row. The stored value "Hdr" still matches the id "hdr", so the check mark
  // ignores case.
  EXPECT_EQ(describeAll(controller->colorSpaceMenuItems())[2],
            "*HDR (Rec.2020 linear)|space:hdr|" + needsClassic("HDR"));

  // An empty space counts as Standard, which is why the next list has its check mark back on row
  // 0.
  controller->develop.set("cr.colorSpace", ns::Any(std::string()));
  controller->develop.set("cr.source", ns::Any(std::string("classic")));
  // Classic enables P3 and HDR, but the assigning rows stay disabled because the photo is still a
  // raw.
  EXPECT_EQ(describeAll(controller->colorSpaceMenuItems()),
            withAssigning({"*Standard (Rec.709 linear)|space:|" + standard,
                           "P3 (Display P3, SDR)|space:p3|" + p3, "HDR (Rec.2020 linear)|space:hdr|" + hdr}));

  openWith(kA, {});
  const std::vector<std::string> jpeg = describeAll(controller->colorSpaceMenuItems());
  ASSERT_EQ(jpeg.size(), 8u);
  for (const std::string& row : jpeg)
    if (row != "---") EXPECT_NE(row.substr(0, 1), "-") << row;
  EXPECT_EQ(jpeg[3], "---");
  // The 24 characters end inside the id, which leaves the detail out but shows that the title has
  // no mark before it.
  EXPECT_EQ(jpeg[4].substr(0, 24), "Display P3|space:p3-assi");
}

TEST_F(ColourSpaceMenus, ChoosingASpaceWritesOneStepAndRefusesWhatThePhotoCannotTake) {
  openWith(kA, {});
  controller->chooseColorSpace("Hdr");
  // The value is stored as the lower-case id, while the log line keeps the spelling that was
  // passed in.
  EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.colorSpace"), "hdr");
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Color space");
  EXPECT_GE(logCount("EDITOR: color space a.jpg Hdr"), 1u);
  // The same space in another case, again: nothing.
  controller->chooseColorSpace("HDR");
  EXPECT_EQ(controller->undoStack.undoCount(), 1u);
  // "standard", "" and "srgb" are all row 0.
  controller->chooseColorSpace("srgb");
  // Choosing Standard removes the key instead of storing an empty string.
  EXPECT_EQ(controller->develop.find("cr.colorSpace"), nullptr);
  for (const char* same : {"standard", ""}) controller->chooseColorSpace(same);
  // One step for "hdr" and one for its removal; "standard" and "" then name the space already in
  // force and add none.
  EXPECT_EQ(controller->undoStack.undoCount(), 2u);

  // A raw under the bridge: a wide space is refused with its reason, an assigning one with its own.
  openWith(nef, {{"cr.source", "fennic"}, {"cr.colorSpace", "hdr"}});
  controller->chooseColorSpace("p3");
  EXPECT_EQ(stage->messages.back(), needsClassic("P3"));
  controller->chooseColorSpace("pq");
  EXPECT_EQ(stage->messages.back(), kAssign);
  // The current space, although it would now be refused, does nothing at all.
  const size_t messages = stage->messages.size();
  // The test for the current space comes before the refusal, so no message appears. The undo count
  // is 0 because opening the raw left the two steps of the JPEG behind.
  controller->chooseColorSpace("hdr");
  EXPECT_EQ(stage->messages.size(), messages);
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.colorSpace"), "hdr");
  EXPECT_EQ(controller->colorSpaceUnavailableReason("p3-assign"), kAssign);
  EXPECT_EQ(controller->colorSpaceUnavailableReason(""), "");
}

TEST_F(ColourSpaceMenus, TheWorkingMenuShowsAGraphOnlySpaceFirstAndWritesTheChoice) {
  openWith(kA, {{"cr.nodeColorSpace", "lab"}});
  // Must be set before the pop-up, since the menu is answered inside that call.
  menu->answer = "working:working";
  controller->popUpMenuNamed_at("working", {10, 20});
  ASSERT_EQ(menu->menus, 1);
  const std::vector<std::string> items = describeAll(menu->shown);
  ASSERT_GE(items.size(), 4u);
  // Lab is the current value but cannot be picked here: the row is checked, disabled and has no id
  // to answer with.
  EXPECT_EQ(items[0], "*-Lab (CIE) (graph only)||");
  EXPECT_EQ(items[1], "---");
  for (size_t i = 2; i < items.size(); ++i)
    for (const char* graphOnly : {"|working:hsl|", "|working:hsv|", "|working:lab|"})
      EXPECT_EQ(items[i].find(graphOnly), std::string::npos) << items[i];
  // rfind with position 0 is a prefix test. The missing "*" also shows that Working is not checked
  // while Lab is current.
  EXPECT_EQ(items[2].rfind("Working (Rec.709 linear)|working:working|", 0), 0u) << items[2];
  // Every listed space but the graph-only ones, with separators between groups.
  size_t spaces = 0;
  // The expected count comes from the table itself, so a new space needs no change here unless it
  // is graph-only.
  for (const ns::Dict& d : pm::develop::JWNodeColorSpaces()) {
    const std::string id = pm::editor::stringValue(d, "id");
    if (id != "hsl" && id != "hsv" && id != "lab") ++spaces;
  }
  size_t listed = 0;
  for (size_t i = 2; i < items.size(); ++i) listed += items[i] != "---";
  EXPECT_EQ(listed, spaces);

  // Working is stored as the absence of the key, so choosing it removes "lab".
  EXPECT_EQ(controller->develop.find("cr.nodeColorSpace"), nullptr);
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Color Space: Working (Rec.709 linear)");
}

TEST_F(ColourSpaceMenus, AnUnknownWorkingSpaceChecksWorkingAndOtherAnswersChangeNothing) {
  openWith(kA, {{"cr.nodeColorSpace", "bogus"}});
  // A dismissed menu, an id with another menu's prefix, and the row already checked: none of them
  // may write a step or replace the stored "bogus".
  for (const char* answer : {"", "space:p3", "working:working"}) {
    menu->answer = answer;
    controller->popUpWorkingMenu({0, 0});
    EXPECT_EQ(
        colour_menus_test::describe(menu->shown.at(0)).rfind("*Working (Rec.709 linear)|working:working|", 0),
        0u);
  }
  EXPECT_EQ(controller->undoStack.undoCount(), 0u);
  EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"), "bogus");

  // A real choice is written as the id.
  const ns::Dict first = pm::develop::JWNodeColorSpaces().at(1);
  // The answer carries the "working:" prefix of the menu's ids; the develop receives the id
  // without it.
  menu->answer = "working:" + pm::editor::stringValue(first, "id");
  controller->popUpWorkingMenu({0, 0});
  EXPECT_EQ(pm::editor::stringValue(controller->develop, "cr.nodeColorSpace"),
            pm::editor::stringValue(first, "id"));
  EXPECT_EQ(controller->undoStack.lastUndoName(), "Color Space: " + pm::editor::stringValue(first, "name"));
}
