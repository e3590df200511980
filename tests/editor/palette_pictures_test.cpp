// SPDX-License-Identifier: GPL-3.0-or-later
// The palettes drawn again from their pictures: after every kind of change a frame reaches the
// back end, and adds the nodes, exactly as a frame drawn afresh would, and only what changed is
// drawn afresh.
#include "editor/editor_window_stage.h"
#include "editor/ofx_palette.h"
#include "editor/palettes.h"
#include "tests/editor/ofx_palette_support.h"
#include "tests/support/backend_calls.h"
#include "win/stage/graphics/stage_graphics.h"
#include "win/stage/vg/recording_backend.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace palette_pictures_test {

using pm::editor::detail::Palettes;

// Copies of what one frame produced, so that it can still be compared after the next frame has
// been drawn.
struct Frame {
  std::vector<vg::RecordingBackend::Call> calls;
  std::vector<nui::Node> nodes;
};

struct Renderer {
  vg::RecordingBackend* rec = new vg::RecordingBackend; // owned by the context
  NVGcontext* vg = nullptr;
  pme::EdCtx ctx;
  Renderer() {
    pm::stage::installPlatform();
    vg = nvgCreateWithBackend(rec);
    ctx.vg = vg;
    ctx.loadFonts();
  }
  ~Renderer() {
    // The images are released while their context still exists; nvgDelete also ends the life of
    // rec, which must not be read after it.
    ctx.images.clear(vg);
    nvgDelete(vg);
  }
  // Size, time and background are the same for each call, so two frames can differ only through
  // the overlay's state and its pictures.
  Frame frame(PMEditorHostOverlay& overlay) {
    ctx.beginFrame(vg, 1400, 900, 1, 1000.0, nvgRGB(28, 30, 34));
    ctx.layout(1400, 900);
    overlay.draw(ctx);
    Frame f{{}, ctx.nodes};
    std::vector<std::string> evicted;
    ctx.endFrame(evicted);
    // Copied after endFrame, so that calls made while the frame is being finished are included.
    f.calls = rec->calls;
    return f;
  }
};

::testing::AssertionResult sameNodes(const std::vector<nui::Node>& a, const std::vector<nui::Node>& b) {
  // The sizes must match first, as the loop indexes both lists with the same i.
  if (a.size() != b.size()) return ::testing::AssertionFailure() << a.size() << " nodes against " << b.size();
  for (size_t i = 0; i < a.size(); ++i)
    if (a[i].id != b[i].id || a[i].name != b[i].name || a[i].valueText != b[i].valueText ||
        a[i].value != b[i].value || a[i].on != b[i].on || a[i].enabled != b[i].enabled ||
        a[i].rect.x != b[i].rect.x || a[i].rect.y != b[i].rect.y || a[i].visibleRect.h != b[i].visibleRect.h)
      return ::testing::AssertionFailure() << "node " << i << " (" << a[i].id << ") differs";
  return ::testing::AssertionSuccess();
}

// Changes add up: a step starts from the state all steps before it left, so reordering them
// changes the expected counts.
struct Step {
  std::string name;
  std::function<void()> change;
  // Counts pictures reused, not redrawn: with three palettes open, 3 means nothing was drawn
  // afresh, 2 that one palette was, and 0 that all were.
  int again; // the pictures expected to be drawn again; -1: not looked at
};

// Each step's frame, drawn with the pictures the steps before left, against the same frame
// drawn with the pictures forgotten.
void runSteps(Renderer& r, PMEditorHostOverlay& overlay, const std::vector<Step>& steps,
              const std::function<void()>& forget, const std::function<uint64_t()>& drawnAgain) {
  // Fills the pictures, so that the first step already has some to reuse.
  r.frame(overlay);
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    s.change();
    // Read after the change and just before the frame, so the difference covers this one frame and
    // not the fresh frame of the step before.
    const uint64_t before = drawnAgain();
    const Frame kept = r.frame(overlay);
    if (s.again >= 0) EXPECT_EQ(drawnAgain() - before, uint64_t(s.again)) << "pictures drawn again";
    // Must come after the kept frame: forgetting earlier would make both frames fresh, and a stale
    // picture would go unnoticed. The fresh frame also leaves the pictures the next step starts
    // with.
    forget();
    const Frame fresh = r.frame(overlay);
    EXPECT_TRUE(pm::test::sameBackendCalls(kept.calls, fresh.calls));
    EXPECT_TRUE(sameNodes(kept.nodes, fresh.nodes));
  }
}

TEST(PalettePictures, ColourPalettesFollowEveryInput) {
  Renderer r;
  Palettes p;
  std::vector<double> wheels, curves = {3, 0, 0.5, 0.4, 0.5, 1, 0.5, 0, 0, 0, 0, 0, 0};
  pm::editor::detail::NegativeSnapshot snap;
  snap.ready = snap.on = true;
  snap.status = "Film base measured";
  // The sources capture by reference, so a step only assigns to a local and the palettes meet the
  // new value at the next draw.
  p.wheels = [&] { return wheels; };
  p.curves = [&] { return curves; };
  p.negative = [&] { return snap; };
  for (int i = 0; i < 3; ++i) p.show(i);
  // Set after show, so the palettes stand at these places whatever show chose. The pointer steps
  // rely on them.
  p.states[0] = {true, true, 20, 560};
  p.states[1] = {true, true, 900, 60};
  p.states[2] = {true, true, 40, 80};
  // Taken once the positions are set; the step that moves a palette moves the third one, not these
  // two.
  const nui::Rect grade = p.bodyRect(0), hsl = p.bodyRect(1);
  // Leaving a palette costs one fresh drawing, to remove the highlight; moving on outside them
  // costs none, hence 2 and then 3. After the closing step only one palette is open, so there 1
  // means full reuse and 0 means it was drawn afresh.
  const std::vector<Step> steps = {
      {"nothing", [] {}, 3},
      {"a wheel changed in the develop",
       [&] {
         wheels = {0.3, -0.2};
       },
       2},
      {"the pointer over the grading reset", [&] { p.mouseMoved(grade.x + grade.w - 36, grade.y + 199); }, 2},
      {"the pointer moved off every palette", [&] { p.mouseMoved(700, 880); }, 2},
      {"the pointer moved again off them", [&] { p.mouseMoved(710, 870); }, 3},
      {"another curve shown", [&] { p.selectedCurve = 1; }, 2},
      {"a curve changed in the develop", [&] { curves = {0, 3, 0.5, 0.7, 0.4, 0.2, 0.6, 0.5}; }, 2},
      {"a point selected", [&] { p.selectedPoint = 1; }, 2},
      {"a palette moved", [&] { p.states[2].x = 60; }, 2},
      {"the brightness changed", [&] { snap.brightness = -12; }, 2},
      {"the status changed", [&] { snap.status = "No film border found"; }, 2},
      {"the accent colour changed",
       [&] { nui::accentColors.store(uint64_t(10) | uint64_t(132) << 8 | uint64_t(255) << 16); }, 0},
      {"a palette closed",
       [&] {
         p.closeAll();
         p.show(1);
       },
       1},
      {"the pointer over the curve tabs", [&] { p.mouseMoved(hsl.x + 200, hsl.y + 14); }, 0},
  };
  // The accent is a global that outlives this test. It is saved before the steps run and put back
  // after them, or later tests in the same process would draw with the changed colour.
  const uint64_t accent = nui::accentColors.load();
  runSteps(
      r, p, steps,
      [&] {
        for (auto& pic : p.pictures) pic.clear();
      },
      [&] {
        uint64_t n = 0;
        // A closed palette's count stands still, so it drops out of the difference runSteps takes.
        for (const auto& pic : p.pictures) n += pic.drawnAgain();
        return n;
      });
  nui::accentColors.store(accent);
}

class OfxPalettePictures : public ofx_palette_test::PaletteTest {};

TEST_F(OfxPalettePictures, TheOpenFXPaletteFollowsEveryInput) {
  using ofx_palette_test::list;
  using ofx_palette_test::param;
  Renderer r;
  // One parameter of each of five types, so the form holds different kinds of control.
  fake.plugins["org.a"] = {
      param("gain", "OfxParamTypeDouble", list({1.0}), {{"min", list({0.0})}, {"max", list({4.0})}}),
      param("size", "OfxParamTypeInteger", list({10})),
      param("on", "OfxParamTypeBoolean", list({0})),
      param("mode", "OfxParamTypeChoice", list({1}), {{"options", list({ns::Any("Soft"), ns::Any("Hard")})}}),
      param("note", "OfxParamTypeString", list({""})),
  };
  const auto s = openPalette("org.a");
  ASSERT_TRUE(s);
  // A frame is drawn before the layout is searched for the slider.
  r.frame(overlay);
  const pm::editor::ofxpalette::FormItem* gain = nullptr;
  // The name alone is not enough: the kind picks the slider itself among the items of that
  // parameter.
  for (const auto& item : overlay.layout().items)
    if (item.name == "gain" && item.kind == pm::editor::ofxpalette::FormItem::Kind::slider) gain = &item;
  ASSERT_TRUE(gain);
  // The rectangle is copied out here, so the steps don't hold on to an item that belongs to the
  // overlay's layout.
  const nui::Rect g = overlay.itemRect(*gain);
  const float gx = g.x + 6, gy = g.y + 28;
  const nui::Rect p = overlay.paletteRect();
  // Two pictures are counted, the frame's and the form's: a value set from outside redraws the
  // form and reuses the frame, giving 1. Steps marked -1 still have their frames compared. The
  // palette moves last because the pointer positions were worked out for its first place.
  const std::vector<Step> steps = {
      {"nothing", [] {}, 2},
      {"the pointer over the close mark", [&] { overlay.mouseMoved(p.x + 12, p.y + 5); }, 1},
      {"the pointer over a slider", [&] { overlay.mouseMoved(gx + 20, gy); }, -1},
      {"a slider dragged",
       [&] {
         // The button stays down at the end of this step, so both of its frames are drawn in the
         // middle of a drag; the next step releases it.
         overlay.mouseDown(gx + 20, gy, 1);
         overlay.mouseDragged(gx + 60, gy);
       },
       -1},
      {"the slider released", [&] { overlay.mouseUp(gx + 60, gy); }, -1},
      {"the pointer moved off the palette", [&] { overlay.mouseMoved(5, 880); }, -1},
      {"a value set without the pointer", [&] { s->values["gain"] = {ns::Any(3.25)}; }, 1},
      {"a toggle set without the pointer", [&] { s->values["on"] = {ns::Any(1)}; }, 1},
      {"the palette moved", [&] { s->x += 30; }, -1},
  };
  runSteps(
      r, overlay, steps,
      [&] {
        // The form is still the one built: only the pictures are forgotten.
        overlay.framePicture.clear();
        overlay.formPicture.clear();
      },
      [&] { return overlay.framePicture.drawnAgain() + overlay.formPicture.drawnAgain(); });
}

} // namespace palette_pictures_test
