// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer HUD played through the headless driver: hit zones, clicks, context clicks, cursor and
// tooltips, the alive token (the host or the menu destroying the view), panel geometry, face
// boxes and the notice on the driver's clock.
#include "tests/nui/viewer_hud_fakes.h"
#include "nui/pmg_runtime.h"

#include <gtest/gtest.h>

namespace {

using pm::test::findNode;
using pm::test::findZone;

// Starts a notice with a symbol, which makes the notice card 22 points wider than one with blank
// text: 54 against 32.
const std::string kFolder = "\xF0\x9F\x93\x81";

// Has one face of each sort: a named one, whose box and chip take context clicks, and an unnamed
// one, whose chip takes clicks. Several tests work out points from these rectangles, and others
// count on (400, 40) being empty, so moving anything here means checking them.
std::shared_ptr<PMViewerHUDSnapshot> fullSnapshot() {
  auto s = std::make_shared<PMViewerHUDSnapshot>();
  s->title = "DSC_0042.NEF";
  s->counter = "[3/12]";
  s->dimensions = "6000 × 4000";
  s->cacheLine = "Cache: memory";
  s->cacheKind = 1;
  s->hints = {"Space  next", "E  edit"};
  s->maskAvailable = true;
  s->maskTitle = "Mask";
  s->maskShortcut = "M";
  s->maskToolTip = "Show the camera mask";
  s->editTitle = "Edit";
  s->editShortcut = "E";
  s->editToolTip = "Open in the editor";
  s->cameraLine = "Camera X100 · 23 mm · f/2 · 1/250 s · ISO 200";
  PMViewerHUDFace named;
  // A negative id, to show that the sign survives being written into a zone's id and read back for
  // the host.
  named.id = -42;
  named.rect = {200, 150, 80, 90};
  named.name = "Ada";
  PMViewerHUDFace unnamed;
  unnamed.id = 7;
  unnamed.rect = {400, 150, 70, 80};
  unnamed.toolTip = "Who is this?";
  s->faces = {named, unnamed};
  s->facePrompt = "Name";
  return s;
}

// Plays a HUD view through a driver of 800 by 600 points at scale 1. Pointer events go through the
// driver to stage_, which hands them to the view and keeps its answer in lastResult, while host_
// logs what the view asked for.
class ViewerHud : public ::testing::Test {
protected:
  void SetUp() override {
    driver_ = std::make_unique<pm::test::HeadlessStage>(800, 600, 1.0);
    // A skip here leaves out the test body but not TearDown, which therefore has to cope with a
    // view that was never made.
    if (!driver_->ok()) GTEST_SKIP() << "no off-screen GL: " << driver_->error();
    pm::test::useSourceSymbols();
    pm::test::freshHudClock(*driver_);
    view_ = std::make_unique<PMViewerHUDView>(&host_);
    stage_.view = view_.get();
    driver_->setStage(&stage_);
  }
  void TearDown() override {
    // The driver releases the stage's textures as it closes, and the stage would pass that on to
    // its view. The pointer is cleared before the view is destroyed so that this cannot reach a
    // dead view.
    stage_.view = nullptr;
    view_.reset();
    driver_.reset();
  }
  // Zones and nodes are made by drawing, so a test must call this before it looks for either. The
  // assertion leaves only this helper: after a failed frame the calling test carries on, marked as
  // failed.
  void show(std::shared_ptr<const PMViewerHUDSnapshot> s) {
    view_->setSnapshot(std::move(s));
    ASSERT_TRUE(driver_->frame());
  }
  // Zones are in HUD coordinates but the driver takes stage coordinates, so the HUD's origin is
  // added. An unknown id fails the test and gives the point (0, 0). The size must match the one
  // the driver was made with.
  NUIPoint centre(const std::string& id) {
    const pmv::HitZone* z = findZone(*view_, id);
    EXPECT_NE(z, nullptr) << id;
    if (!z) return {};
    const nui::Rect h = stage_.hudRect(800, 600);
    return {h.x + z->rect.x + z->rect.w / 2, h.y + z->rect.y + z->rect.h / 2};
  }
  // Drops the view from inside a host call or the menu, as the viewer's owner would.
  void destroyView() {
    stage_.view = nullptr;
    view_.reset();
  }
  // The view is given a pointer to the host, and the driver one to the stage. Declared first,
  // those two are destroyed last.
  pm::test::FakeHudHost host_;
  pm::test::HudStage stage_;
  std::unique_ptr<pm::test::HeadlessStage> driver_;
  std::unique_ptr<PMViewerHUDView> view_;
};

TEST_F(ViewerHud, ClicksActivateOnlyTheControlPressedAndReleasedOn) {
  show(fullSnapshot());
  const NUIPoint edit = centre("hud.edit"), mask = centre("hud.mask"), chip = centre("hud.face.7");

  driver_->mouseDown(edit.x, edit.y);
  EXPECT_TRUE(stage_.lastResult);
  EXPECT_EQ(view_->context().pressedId, "hud.edit");
  // Dragging off before letting go is how a user backs out of a press.
  driver_->mouseDragged(400, 40);
  driver_->mouseUp(400, 40);
  // The release still belongs to the HUD because the press did, even though nothing is activated.
  EXPECT_TRUE(stage_.lastResult);
  driver_->mouseDown(edit.x, edit.y);
  // Released over a different control, the press activates neither of them.
  driver_->mouseUp(mask.x, mask.y);
  EXPECT_TRUE(host_.log.empty());
  EXPECT_TRUE(view_->context().pressedId.empty());

  driver_->click(edit.x, edit.y);
  driver_->click(mask.x, mask.y);
  driver_->click(chip.x, chip.y);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"edit", "mask", "activate 7"}));

  // Empty space and hover-only zones do not take a press.
  driver_->mouseDown(400, 40);
  EXPECT_FALSE(stage_.lastResult);
  // The camera card only has a tooltip, so both its press and its release go on to the viewer.
  const NUIPoint camera = centre("hud.camera");
  driver_->mouseDown(camera.x, camera.y);
  EXPECT_FALSE(stage_.lastResult);
  driver_->mouseUp(camera.x, camera.y);
  EXPECT_FALSE(stage_.lastResult);
}

// Calls the view directly instead of going through the driver. Stage and HUD coordinates agree
// here because the HUD covers the whole stage.
TEST_F(ViewerHud, CursorAndTooltips) {
  auto s = fullSnapshot();
  show(s);
  int cursor = -1;
  const NUIPoint camera = centre("hud.camera"), edit = centre("hud.edit"), box = centre("hud.facebox.-42");
  EXPECT_FALSE(view_->cursorAt(camera, &cursor)); // the viewer's cursor
  EXPECT_TRUE(view_->mouseMoved(camera));
  // The tooltip is the whole line, however much of it the card had room to show.
  EXPECT_EQ(view_->toolTip(), s->cameraLine);
  EXPECT_TRUE(view_->cursorAt(edit, &cursor));
  EXPECT_EQ(cursor, 0);
  view_->mouseMoved(edit);
  EXPECT_EQ(view_->toolTip(), "Open in the editor");
  EXPECT_EQ(view_->context().hoverId, "hud.edit");
  EXPECT_FALSE(view_->mouseMoved({400, 40}));
  EXPECT_EQ(view_->toolTip(), "");
  EXPECT_EQ(view_->context().hoverId, "");
  // A face box answers mouse-moved but is no control for the cursor.
  EXPECT_TRUE(view_->mouseMoved(box));
  EXPECT_FALSE(view_->cursorAt(box, &cursor));
  // Hovers over Edit again so that leaving has a tooltip and a hover id to clear.
  view_->mouseMoved(edit);
  view_->mouseExited();
  EXPECT_EQ(view_->toolTip(), "");
  EXPECT_EQ(view_->context().hoverId, "");
  EXPECT_FALSE(view_->context().mouseInside);
}

TEST_F(ViewerHud, AnEmptySnapshotLeavesTheEditButtonWithItsSymbol) {
  show(fullSnapshot());
  show(nullptr);
  // Drawing builds the zone list anew, so nothing of the full snapshot drawn just before may
  // remain.
  ASSERT_EQ(view_->context().zones.size(), 1u);
  const pmv::HitZone& z = view_->context().zones[0];
  EXPECT_EQ(z.id, "hud.edit");
  // With neither title nor shortcut the button shrinks to its icon, 44 points wide.
  EXPECT_FLOAT_EQ(z.rect.w, 44);
  std::vector<std::string> symbols;
  // Without a picture Edit falls back to a symbol, which is looked for by the start of its cache
  // key. The two frames leave just one entry for it.
  view_->context().images.keysWithPrefix("sym|slider.horizontal.3|", symbols);
  EXPECT_EQ(symbols.size(), 1u);
  const NUIPoint edit = centre("hud.edit");
  driver_->click(edit.x, edit.y);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"edit"}));
}

// Hit testing has to agree with what is seen: where zones overlap, the one added last lies on top
// and takes the pointer. Face 8 copies face 7's place exactly, so every point of its chip is
// contested.
TEST_F(ViewerHud, ALaterZoneWins) {
  auto s = fullSnapshot();
  PMViewerHUDFace over = s->faces[1];
  over.id = 8;
  over.toolTip = "Someone else";
  s->faces.push_back(over); // same place as face 7, drawn later
  show(s);
  const NUIPoint chip = centre("hud.face.8");
  driver_->click(chip.x, chip.y);
  // Ten points inside the box, where the tooltip comes from the face's own zone and not from its
  // chip.
  view_->mouseMoved({over.rect.x + 10, over.rect.y + 10});
  EXPECT_EQ(host_.log, (std::vector<std::string>{"activate 8"}));
  EXPECT_EQ(view_->toolTip(), "Someone else");
}

TEST_F(ViewerHud, ContextClicks) {
  show(fullSnapshot());
  auto& overlay = driver_->view().overlay;
  const NUIPoint box = centre("hud.facebox.-42");
  driver_->rightMouseDown(box.x, box.y); // empty menu: taken, nothing shown
  EXPECT_TRUE(stage_.lastResult);
  EXPECT_TRUE(overlay.menus.empty());
  const NUIPoint edit = centre("hud.edit");
  // Edit takes plain clicks only; a context click on it is left to the viewer.
  driver_->rightMouseDown(edit.x, edit.y);
  EXPECT_FALSE(stage_.lastResult);
  driver_->rightMouseDown(400, 40);
  EXPECT_FALSE(stage_.lastResult);
  const NUIPoint unnamed = centre("hud.facetip.7");
  // Only named faces have a menu, so the host is not even asked about this one.
  driver_->rightMouseDown(unnamed.x, unnamed.y);
  EXPECT_FALSE(stage_.lastResult);

  host_.menu = {PMMenuItem{"Remove name", "remove"}};
  overlay.menuAnswer = "remove";
  // Ada's chip hangs 2 points below her box, whose bottom is at 150 + 90 = 240. Nine points
  // further down gives y = 251, inside the chip.
  const NUIPoint chipOfNamed = {200 + 5, 150 + 90 + 2 + 9};
  driver_->rightMouseDown(chipOfNamed.x, chipOfNamed.y);
  EXPECT_TRUE(stage_.lastResult);
  ASSERT_EQ(overlay.menus.size(), 1u);
  EXPECT_EQ(overlay.menus[0][0].id, "remove");
  // The first entry is from the earlier click that got an empty menu. The chip then asks for the
  // same face as the box does, and the choice is reported with that face's id.
  EXPECT_EQ(host_.log,
            (std::vector<std::string>{"menu -42", "menu -42", "chose remove -42"}));
  // A dismissed menu chooses nothing.
  overlay.menuAnswer.clear();
  driver_->rightMouseDown(box.x, box.y);
  // With nothing chosen, the log ends at the question to the host.
  EXPECT_EQ(host_.log.back(), "menu -42");
}

// The host may drop the view from inside hudEdit, while the view's own mouseUp is still running.
// After that call the view may not touch its members or ask for a redraw.
TEST_F(ViewerHud, TheHostDestroyingTheViewInEditStopsEverything) {
  show(fullSnapshot());
  host_.onEdit = [this] { destroyView(); };
  const NUIPoint edit = centre("hud.edit");
  // Counted before the press, so that the one redraw it asks for can be told from a second after
  // the release.
  const int redraws = driver_->view().needsDisplay;
  driver_->mouseDown(edit.x, edit.y);
  driver_->mouseUp(edit.x, edit.y);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"edit"}));
  EXPECT_EQ(view_, nullptr);
  EXPECT_EQ(driver_->view().needsDisplay, redraws + 1); // the press's, none after the release
}

// The host still returns a menu although the view is already gone. The menu must not open and no
// choice may follow, yet the click counts as taken.
TEST_F(ViewerHud, TheHostDestroyingTheViewInFaceMenuStopsEverything) {
  show(fullSnapshot());
  host_.menu = {PMMenuItem{"Remove name", "remove"}};
  host_.onMenu = [this] { destroyView(); };
  driver_->view().overlay.menuAnswer = "remove";
  const NUIPoint box = centre("hud.facebox.-42");
  driver_->rightMouseDown(box.x, box.y);
  EXPECT_TRUE(stage_.lastResult);
  EXPECT_TRUE(driver_->view().overlay.menus.empty());
  EXPECT_EQ(host_.log, (std::vector<std::string>{"menu -42"}));
}

// Here the view goes while the menu is open. The menu has been shown and gives an answer, but
// there is no longer a view to pass it on, so the log ends at the question.
TEST_F(ViewerHud, TheViewDestroyedWhileTheMenuIsOpenChoosesNothing) {
  show(fullSnapshot());
  host_.menu = {PMMenuItem{"Remove name", "remove"}};
  auto& overlay = driver_->view().overlay;
  overlay.menuAnswer = "remove";
  overlay.duringMenu = [this] { destroyView(); };
  const NUIPoint box = centre("hud.facebox.-42");
  driver_->rightMouseDown(box.x, box.y);
  EXPECT_TRUE(stage_.lastResult);
  EXPECT_EQ(overlay.menus.size(), 1u);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"menu -42"}));
}

TEST_F(ViewerHud, FaceIdsZonesAndNodes) {
  auto s = fullSnapshot();
  // Turns the ids round: the unnamed face now has the negative one and the named face has 5. Both
  // kinds of zone are thus tried with a sign and without.
  s->faces[1].id = -42;
  s->faces[0].id = 5;
  PMViewerHUDFace tiny;
  tiny.id = 9;
  // Only half a point wide, too thin to get a box or a tooltip zone.
  tiny.rect = {10, 300, 0.5f, 40};
  tiny.name = "Tiny";
  PMViewerHUDFace quiet;
  quiet.id = 11;
  quiet.rect = {550, 300, 60, 60};
  quiet.name = "Quiet";
  // Has a name, but a face without a label gets no box zone either, so a context click on it is
  // left to the viewer.
  quiet.noLabel = true;
  s->faces.push_back(tiny);
  s->faces.push_back(quiet);
  show(s);
  EXPECT_NE(findZone(*view_, "hud.face.-42"), nullptr);
  EXPECT_NE(findZone(*view_, "hud.facetip.-42"), nullptr);
  EXPECT_EQ(findZone(*view_, "hud.facetip.-42")->toolTip, "Who is this?");
  // Looked up in the stage's context, not the view's, which shows that the nodes were passed on.
  const nui::Node* chip = findNode(stage_.ctx.nodes, "hud.face.-42");
  ASSERT_NE(chip, nullptr);
  EXPECT_EQ(chip->role, nui::RoleButton);
  EXPECT_EQ(chip->help, "Who is this?");
  const nui::Node* box = findNode(stage_.ctx.nodes, "hud.facebox.5");
  ASSERT_NE(box, nullptr);
  EXPECT_EQ(box->role, nui::RoleMenuButton);
  EXPECT_EQ(box->name, "Ada");
  for (const std::string id : {"hud.facebox.9", "hud.facetip.9", "hud.facebox.11"}) {
    EXPECT_EQ(findZone(*view_, id), nullptr) << id;
    EXPECT_EQ(findNode(stage_.ctx.nodes, id), nullptr) << id;
  }
  // The centre of the quiet face: 550 + 30 and 300 + 30.
  driver_->rightMouseDown(580, 330); // the quiet face: left to the viewer
  EXPECT_FALSE(stage_.lastResult);

  s->faces[0].name.clear(); // now an unnamed face with id 5... and a -42 named one
  s->faces[1].name = "Bea";
  show(s);
  // The named and unnamed roles have changed places under the same ids, so the answers must come
  // from the snapshot last drawn and not from anything remembered by id.
  const NUIPoint named = centre("hud.facebox.-42");
  driver_->rightMouseDown(named.x, named.y);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"menu -42"}));
  EXPECT_NE(findZone(*view_, "hud.face.5"), nullptr);
  const NUIPoint chip5 = centre("hud.face.5");
  driver_->click(chip5.x, chip5.y);
  EXPECT_EQ(host_.log.back(), "activate 5");
}

TEST_F(ViewerHud, AnEmptyPromptGivesAChipOfTheSymbolOnly) {
  auto s = fullSnapshot();
  s->facePrompt.clear();
  show(s);
  const pmv::HitZone* chip = findZone(*view_, "hud.face.7");
  ASSERT_NE(chip, nullptr);
  EXPECT_FLOAT_EQ(chip->rect.w, 28);
  EXPECT_FLOAT_EQ(chip->rect.h, 18);
  // The box ends at 150 + 80 = 230 and the chip of an unnamed face starts 4 points below it, at
  // 234.
  EXPECT_FLOAT_EQ(chip->rect.y, 150 + 80 + 4);
}

TEST_F(ViewerHud, NodesReachTheStageMovedByTheHudsOrigin) {
  // An origin away from (0, 0) and a size smaller than the stage, so that mixing up the two
  // coordinate systems shows.
  stage_.hud = {100, 50, 600, 500};
  show(fullSnapshot());
  const nui::Node* local = findNode(view_->context().nodes, "hud.edit");
  const nui::Node* outer = findNode(stage_.ctx.nodes, "hud.edit");
  ASSERT_NE(local, nullptr);
  ASSERT_NE(outer, nullptr);
  EXPECT_FLOAT_EQ(outer->rect.x, local->rect.x + 100);
  EXPECT_FLOAT_EQ(outer->rect.y, local->rect.y + 50);
  EXPECT_FLOAT_EQ(outer->visibleRect.x, local->visibleRect.x + 100);
  // Only the position moves; the size is carried over as it is.
  EXPECT_FLOAT_EQ(outer->rect.w, local->rect.w);
  // Pointer events are HUD-local after the origin is taken off.
  const NUIPoint edit = centre("hud.edit");
  // The point has the origin added by centre, and the view must take it off again to find the
  // button.
  driver_->click(edit.x, edit.y);
  EXPECT_EQ(host_.log, (std::vector<std::string>{"edit"}));
}

TEST_F(ViewerHud, ANamedFacesChipLeavesClicksToTheViewer) {
  show(fullSnapshot());
  // The same spot on Ada's chip that opens a menu on a context click. A plain click there is not
  // the HUD's and leaves no press behind.
  driver_->mouseDown(205, 150 + 90 + 2 + 9);
  EXPECT_FALSE(stage_.lastResult);
  EXPECT_TRUE(view_->context().pressedId.empty());
}

TEST_F(ViewerHud, TexturesGoWithTheRendererContext) {
  auto s = fullSnapshot();
  show(s);
  pmv::Ctx& c = view_->context();
  EXPECT_FALSE(c.images.entries.empty());
  // Plants a refused picture, which would otherwise not be tried again as long as it stays in the
  // set.
  c.failedImages.insert("icon|gone|14");
  // A new renderer context: the old textures are forgotten, not deleted, and failures retried.
  c.vg = nullptr;
  ASSERT_TRUE(driver_->frame());
  EXPECT_FALSE(c.failedImages.count("icon|gone|14"));
  EXPECT_FALSE(c.images.entries.empty()); // made again in this frame
  // Releasing also resets the byte count and the failures and leaves vg null, the state that was
  // forced by hand above.
  view_->releaseTextures(stage_.ctx.vg);
  EXPECT_TRUE(c.images.entries.empty());
  EXPECT_EQ(c.images.bytes, 0u);
  EXPECT_TRUE(c.failedImages.empty());
  EXPECT_EQ(c.vg, nullptr);
}

// A stage view whose overlay host records how text editing was ended.
struct EditEndingOverlay : pm::test::FakeOverlayHost {
  std::vector<bool> ended;
  void endTextEdit(bool commit) override { ended.push_back(commit); }
};
// The least a view can be attached to: it has no renderer, counts redraw requests and can be told
// to have no overlay host.
struct BareStageView : NUIStageView {
  EditEndingOverlay overlay;
  bool hasOverlay = true;
  int redraws = 0;
  NVGcontext* nanoVGContext() override { return nullptr; }
  NUIOverlayHost* overlayHost() override { return hasOverlay ? &overlay : nullptr; }
  void setNeedsDisplay() override { redraws++; }
  void displayNow() override {}
  void discardRedraw() override {}
  void keepAnimating() override {}
  nui::Rect bounds() override { return {0, 0, 100, 100}; }
  NUIPoint mouseLocation() override { return {}; }
  void focus() override {}
};

TEST(ViewerHudView, EndEditingAndSnapshotsReachTheStageView) {
  pm::test::FakeHudHost host;
  PMViewerHUDView view(&host);
  // Both calls come before a stage view is set and must get by without one.
  view.endEditing(true); // no stage view yet: nothing
  view.setSnapshot(nullptr);
  BareStageView sv;
  view.stageView = &sv;
  view.endEditing(false);
  view.endEditing(true);
  EXPECT_EQ(sv.overlay.ended, (std::vector<bool>{false, true}));
  sv.hasOverlay = false;
  // Without an overlay host the request is dropped, so ended keeps its two entries.
  view.endEditing(true);
  view.setSnapshot(nullptr);
  // Only the second setSnapshot had a stage view to ask for a redraw; ending an edit asks for
  // none.
  EXPECT_EQ(sv.redraws, 1);
  ASSERT_NE(view.snapshot, nullptr); // an empty pointer stands for the default snapshot
  EXPECT_TRUE(view.snapshot->editTitle.empty());
}

TEST(ViewerHudView, WithoutARendererNoZoneCatchesThePointer) {
  pm::test::FakeHudHost host;
  PMViewerHUDView view(&host);
  view.setSnapshot(nullptr);
  // Stands for a zone left over from an earlier frame. It covers the point pressed below, so the
  // press would be taken if the zone outlived the draw.
  view.context().zones.push_back({{0, 0, 100, 100}, "hud.edit", pmv::Press, ""});
  nui::Ctx outer; // no renderer context
  view.draw(outer, 0, 0, 100, 100);
  // The zones go even when nothing can be drawn: controls that are not on screen must not catch
  // clicks.
  EXPECT_TRUE(view.context().zones.empty());
  EXPECT_FALSE(view.mouseDown({50, 50}, 1, 0));
  EXPECT_FALSE(view.rightMouseDown({50, 50}));
  EXPECT_FALSE(view.mouseUp({50, 50}, 0));
  EXPECT_TRUE(host.log.empty());
}

// ---- Panels -----------------------------------------------------------------------------------

struct CardCase {
  const char* what;
  std::function<void(PMViewerHUDSnapshot&)> fill;
  // Checks the card against widths measured in the same context.
  std::function<void(pmv::Ctx&, nui::Rect card)> check;
};

// The card lies 16 points in from the corner and has 10 points of padding at each side, so its
// text starts at x = 26. Its height is 18 for the title row, 19 for each further line and 14 more:
// 32 with the title alone, 70 with two lines below. Pages alone make no card.
TEST_F(ViewerHud, InformationCardGeometry) {
  const CardCase cases[] = {
      {"pages only", [](PMViewerHUDSnapshot& s) { s.pages = "Page 1 / 3"; },
       [](pmv::Ctx&, nui::Rect card) { EXPECT_EQ(card.w, 0); }},
      {"title only", [](PMViewerHUDSnapshot& s) { s.title = "Harbour"; },
       [](pmv::Ctx& c, nui::Rect card) {
         // Measured with the card's own size and weight, so the expected widths hold whichever
         // font was loaded.
         const float tw = c.textWidth("Harbour", 13, true);
         EXPECT_GT(tw, 0);
         EXPECT_FLOAT_EQ(card.x, 16);
         EXPECT_FLOAT_EQ(card.y, 16);
         EXPECT_FLOAT_EQ(card.w, tw + 20);
         EXPECT_FLOAT_EQ(card.h, 32);
       }},
      {"title, counter and pages",
       [](PMViewerHUDSnapshot& s) {
         s.title = "Harbour";
         s.counter = "[3/12]";
         s.pages = "Page 1 / 3";
       },
       [](pmv::Ctx& c, nui::Rect card) {
         // The page pill is 14 points wider than its text, and neighbours in the row are 8 points
         // apart.
         const float tw = c.textWidth("Harbour", 13, true), cw = c.textWidth("[3/12]", 11),
                     pw = c.textWidth("Page 1 / 3", 11) + 14;
         EXPECT_FLOAT_EQ(card.w, tw + 8 + cw + 8 + pw + 20);
         const nui::Node* pages = findNode(c.nodes, "hud.pages");
         ASSERT_NE(pages, nullptr);
         EXPECT_FLOAT_EQ(pages->rect.x, 26 + tw + 8 + cw + 8);
         EXPECT_FLOAT_EQ(pages->rect.w, pw);
       }},
      {"cache line without dimensions",
       [](PMViewerHUDSnapshot& s) {
         s.title = "Harbour";
         s.cacheLine = "Cache: disk";
       },
       [](pmv::Ctx& c, nui::Rect card) {
         const nui::Node* cache = findNode(c.nodes, "hud.cache");
         ASSERT_NE(cache, nullptr);
         EXPECT_FLOAT_EQ(cache->rect.x, 26);
         EXPECT_FLOAT_EQ(cache->rect.y, 45); // text centred at 53
         EXPECT_FLOAT_EQ(cache->rect.h, 15);
         EXPECT_FLOAT_EQ(card.h, 18 + 19 + 14);
       }},
      {"dimensions and cache line",
       [](PMViewerHUDSnapshot& s) {
         s.dimensions = "6000 × 4000";
         s.cacheLine = "Cache: disk";
       },
       [](pmv::Ctx& c, nui::Rect card) {
         // Without a title its row still takes up its space, so the first line stays at 45 and the
         // next follows 19 points below.
         EXPECT_FLOAT_EQ(findNode(c.nodes, "hud.dimensions")->rect.y, 45);
         EXPECT_FLOAT_EQ(findNode(c.nodes, "hud.cache")->rect.y, 64);
         EXPECT_FLOAT_EQ(card.h, 37 + 19 + 14);
         EXPECT_EQ(findNode(c.nodes, "hud.title"), nullptr);
       }},
  };
  for (const CardCase& k : cases) {
    SCOPED_TRACE(k.what);
    auto s = std::make_shared<PMViewerHUDSnapshot>();
    k.fill(*s);
    // Impossible values, so that a hook that never ran fails the checks instead of looking like an
    // empty card.
    nui::Rect card{-1, -1, -1, -1};
    // Runs inside the frame, after the view has drawn itself. Clearing the nodes and drawing the
    // card once more leaves just the card's own nodes and yields its rectangle.
    stage_.after = [&](nui::Ctx&) {
      view_->context().nodes.clear();
      card = view_->context().drawInfoCard();
    };
    show(s);
    // The hook refers to this turn's local card and must not run once that is gone.
    stage_.after = nullptr;
    k.check(view_->context(), card);
  }
}

TEST_F(ViewerHud, HintsCardGeometry) {
  auto s = std::make_shared<PMViewerHUDSnapshot>();
  s->hints = {"Space  next", "E  edit", "F  faces"};
  show(s);
  for (int i = 0; i < 3; i++) {
    const nui::Node* n = findNode(view_->context().nodes, "hud.hint." + std::to_string(i));
    ASSERT_NE(n, nullptr);
    // The middle of the text is 8 points below the top of its node, which puts the three lines at
    // 31, 50 and 69.
    EXPECT_FLOAT_EQ(n->rect.y + 8, 31 + 19 * i);
  }
  nui::Rect card;
  stage_.after = [&](nui::Ctx&) { card = view_->context().drawHints(); };
  ASSERT_TRUE(driver_->frame());
  // Three lines of 19 and 10 points more.
  EXPECT_FLOAT_EQ(card.h, 67);
  // The right edge keeps the same 16-point margin that the information card has on the left.
  EXPECT_FLOAT_EQ(card.x + card.w, 800 - 16);
}

TEST_F(ViewerHud, CameraTextIsNeverFittedNarrowerThan96Points) {
  // Too narrow for the line next to the buttons, so the lower limit decides the width.
  stage_.hud = {0, 0, 220, 400};
  auto s = fullSnapshot();
  s->cameraLine = "A very long camera line that cannot possibly fit in a narrow head-up display at all";
  show(s);
  const pmv::HitZone* camera = findZone(*view_, "hud.camera");
  ASSERT_NE(camera, nullptr);
  EXPECT_EQ(camera->kind, pmv::Hover);
  EXPECT_EQ(camera->toolTip, s->cameraLine);
  // At most 96 points of text plus 24 of padding. Shortened text seldom fills the limit exactly,
  // so anything above 80 is accepted for it.
  EXPECT_LE(camera->rect.w, 96 + 24);
  EXPECT_GT(camera->rect.w, 80 + 24);
  // Wide enough, the card ends 12 points or more left of the leftmost button.
  stage_.hud = {};
  show(s);
  EXPECT_LE(findZone(*view_, "hud.camera")->rect.x + findZone(*view_, "hud.camera")->rect.w,
            findZone(*view_, "hud.mask")->rect.x - 12 + 0.01f);
}

// Kinds 1, 2 and 3 have a colour of their own at alpha 230. Any other value, 0 and negative ones
// among them, gives the same opaque grey.
TEST(ViewerHudColours, CacheLineFollowsTheKind) {
  struct Case {
    int64_t kind;
    int r, g, b, a;
  };
  const Case cases[] = {{1, 52, 199, 89, 230}, {2, 255, 149, 0, 230}, {3, 255, 69, 58, 230},
                        {0, 146, 151, 160, 255}, {7, 146, 151, 160, 255}, {-1, 146, 151, 160, 255}};
  for (const Case& c : cases) {
    const NVGcolor col = pmv::cacheLineColour(c.kind);
    EXPECT_EQ(std::lround(col.r * 255), c.r) << c.kind;
    EXPECT_EQ(std::lround(col.g * 255), c.g) << c.kind;
    EXPECT_EQ(std::lround(col.b * 255), c.b) << c.kind;
    EXPECT_EQ(std::lround(col.a * 255), c.a) << c.kind;
  }
}

// ---- Notice -----------------------------------------------------------------------------------

TEST_F(ViewerHud, NoticeFadesInAndOutOnTheDriversClock) {
  auto shown = std::make_shared<PMViewerHUDSnapshot>();
  shown->notice = "Copied";
  auto none = std::make_shared<PMViewerHUDSnapshot>();
  pmv::Ctx& c = view_->context();

  view_->setSnapshot(shown);
  // The fade is timed from setSnapshot and not from the first frame, so this one frame already
  // finds the notice 0.075 seconds in.
  driver_->advance(0.075);
  ASSERT_TRUE(driver_->frame());
  EXPECT_NEAR(c.noticeOpacity, 0.75, 1e-4);
  EXPECT_TRUE(stage_.lastAnimating); // reached the outer context
  driver_->advance(1);
  ASSERT_TRUE(driver_->frame());
  EXPECT_FLOAT_EQ(c.noticeOpacity, 1);
  // Once fully shown the notice asks for no more frames, so a still HUD does not keep redrawing.
  EXPECT_FALSE(stage_.lastAnimating);

  view_->setSnapshot(none);
  const double hiddenAt = c.noticeHiddenAt;
  // A time of -1 means that no fade-out is running, so a running one is told by a value of 0 or
  // more.
  EXPECT_GE(hiddenAt, 0);
  view_->setSnapshot(none); // set once
  // Another snapshot without a notice must not start the fade-out over, or frequent updates would
  // keep the notice on screen.
  EXPECT_EQ(c.noticeHiddenAt, hiddenAt);
  driver_->advance(0.15);
  ASSERT_TRUE(driver_->frame());
  // Still 0.75 after 0.15 seconds and gone by 0.3, so the fade-out is slow at first and not a
  // straight line.
  EXPECT_NEAR(c.noticeOpacity, 0.75, 1e-4);
  EXPECT_TRUE(stage_.lastAnimating);
  EXPECT_EQ(c.notice, "Copied"); // kept for the fade-out
  driver_->advance(0.15);
  ASSERT_TRUE(driver_->frame());
  // The frame that finds the fade-out finished also drops the text and resets the time, leaving
  // nothing for the next one to draw.
  EXPECT_EQ(c.notice, "");
  EXPECT_EQ(c.noticeHiddenAt, -1);
  EXPECT_EQ(findNode(stage_.ctx.nodes, "hud.folder"), nullptr);

  // Withdrawn and re-sent within the fade-out: it fades in again from nothing.
  view_->setSnapshot(shown);
  driver_->advance(1);
  ASSERT_TRUE(driver_->frame());
  view_->setSnapshot(none);
  driver_->advance(0.1);
  view_->setSnapshot(shown);
  ASSERT_TRUE(driver_->frame());
  // No frame was drawn between withdrawing and sending again, so the setter alone has to restart
  // the fade. The clock has not moved since, hence an opacity of 0.
  EXPECT_NEAR(c.noticeOpacity, 0, 1e-4);
  EXPECT_EQ(c.noticeHiddenAt, -1);
}

// When a notice starts to show and to fade, from what was showing before. A fade-out time of 0 is
// a running fade-out; a null snapshot counts as one without a notice.
TEST_F(ViewerHud, NoticeTimesFromTheStateBefore) {
  // Both are negative and differ from -1, so they cannot be taken for a clock time or for "no
  // fade-out".
  const double kNow = -2, kKeep = -3; // stand for "the time of the call" and "unchanged"
  struct Case {
    const char* name;
    std::string before;
    double shownAt, hiddenAt;
    const char* incoming; // null: a null snapshot
    double wantShown, wantHidden;
    std::string wantNotice;
  } cases[] = {
      {"the same notice while it shows", "Copied", 5, -1, "Copied", kKeep, -1, "Copied"},
      {"the same notice while it fades", "Copied", 5, 7, "Copied", kNow, -1, "Copied"},
      {"a fade-out time of 0 is running", "Copied", 0, 0, "Copied", kNow, -1, "Copied"},
      {"another notice", "Copied", 5, 7, "Saved", kNow, -1, "Saved"},
      {"case counts", "Copied", 5, -1, "copied", kNow, -1, "copied"},
      {"an empty notice starts the fade", "Copied", 5, -1, "", kKeep, kNow, "Copied"},
      {"an empty notice while fading", "Copied", 5, 0, "", kKeep, 0, "Copied"},
      {"a null snapshot starts the fade", "Copied", 5, -1, nullptr, kKeep, kNow, "Copied"},
      {"empty onto empty", "", 5, -1, "", kKeep, -1, ""},
  };
  pmv::Ctx& c = view_->context();
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // The state is written straight into the context, which reaches cases such as a fade-out time
    // of 0 that the driver's clock would not give.
    c.notice = k.before;
    c.noticeShownAt = k.shownAt;
    c.noticeHiddenAt = k.hiddenAt;
    driver_->advance(1);
    std::shared_ptr<PMViewerHUDSnapshot> snap;
    if (k.incoming) {
      snap = std::make_shared<PMViewerHUDSnapshot>();
      snap->notice = k.incoming;
    }
    view_->impl->installSnapshot(snap); // the rule itself; the view's setter never hands it null
    const double now = pmg::now();
    EXPECT_EQ(c.snapshot, snap) << "every call replaces the snapshot, a null one too";
    // The clock moves only when the driver advances it, so now is still the time installSnapshot
    // saw. The start must be exactly that or the planted value.
    EXPECT_EQ(c.noticeShownAt, k.wantShown == kKeep ? k.shownAt : now);
    EXPECT_EQ(c.noticeHiddenAt, k.wantHidden == kNow ? now : k.wantHidden);
    EXPECT_EQ(c.notice, k.wantNotice);
  }
}

TEST_F(ViewerHud, NoticeCardWidths) {
  struct Case {
    std::string notice;
    float width;
  };
  // White space after the symbol adds no width, and a notice of spaces alone still gets a card of
  // 32 points.
  const Case cases[] = {{kFolder + "  \t ", 54}, {"   ", 32}};
  for (const Case& k : cases) {
    auto s = std::make_shared<PMViewerHUDSnapshot>();
    s->notice = k.notice;
    // Drawn at the very moment the notice is set, when its opacity is still 0. The node must be
    // there all the same.
    show(s);
    const nui::Node* n = findNode(stage_.ctx.nodes, "hud.folder");
    ASSERT_NE(n, nullptr) << k.notice;
    EXPECT_FLOAT_EQ(n->rect.w, k.width) << k.notice;
    // The node keeps the notice as it was sent, symbol and spaces included, whatever the card
    // leaves out.
    EXPECT_EQ(n->name, k.notice);
    // Centred on the 800-point stage and rounded to whole points: 400 - 27 = 373 for the first
    // card and 400 - 16 = 384 for the second.
    EXPECT_FLOAT_EQ(n->rect.x, std::round(400 - k.width / 2));
  }
}

} // namespace
