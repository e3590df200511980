// SPDX-License-Identifier: GPL-3.0-or-later
// The viewer's HUD controller: what it publishes for which state changes, camera lines computed
// off the UI thread and dropped when late, the host operations, and the camera line's text
// (from facts, and from a file whose EXIF exiftool wrote).
#include "browser/viewer/viewer_hud.h"

#include "model/filter_facts.h"
#include "tests/support/test_support.h"
#include "win/shell/ui_thread.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

namespace {

using pm::browser::NanoViewerHUDController;
using pm::browser::ViewerHUDState;

// Drives the HUD controller through update, reset and the host calls, and reads the outcome from
// the snapshot it publishes. Camera lines come from a scripted provider that can hold a path back,
// so a test decides which request finishes first. Their results arrive through the UI queue, which
// the tests pump until a condition holds. The fixture and the provider share the script under one
// mutex. The last two tests leave the controller aside and check the camera line's text, from
// facts and from a real file.
const std::string kHudDot = " \xC2\xB7 ";

// Page, dimensions, empty text, folder hint and mask flags keep their defaults, so a test sets
// just the ones it is about. The title is what follows the last slash; without a slash rfind gives
// npos, npos + 1 wraps to 0 and the whole path is taken, so an empty path gives an empty title.
ViewerHUDState hudStateFor(const std::string& path) {
  ViewerHUDState s;
  s.path = path;
  s.title = path.substr(path.rfind('/') + 1);
  s.counter = "[1/3]";
  s.status = "Cache: 512px (RAM)";
  s.statusKind = 1;
  s.hints = {"SPACE, ESC or Ctrl+\xE2\x86\x91 to close", "\xE2\x86\x90 \xE2\x86\x92 to navigate"};
  s.maskTitle = "Mask";
  s.maskKey = "M";
  s.maskHelp = "Show the camera mask (M)";
  s.editTitle = "Edit";
  s.editKey = "Ctrl+E";
  s.editHelp = "Edit (Ctrl+E)";
  return s;
}

// A camera-line provider the test steers: a path listed in `held` waits until released.
struct HudScriptedLines {
  // Guards held and calls: the provider uses them off the UI thread while the test reads and
  // changes them.
  std::mutex mutex;
  std::condition_variable cv;
  std::set<std::string> held;
  std::map<std::string, int> calls;

  // The call is counted before the wait, so callsFor sees a request that is still held. Waiting
  // gives up the mutex, which lets release in and lets requests for other paths finish first.
  std::string provide(const std::string& path) {
    std::unique_lock lock(mutex);
    calls[path]++;
    cv.wait(lock, [&] { return !held.count(path); });
    return "line of " + path;
  }
  void release(const std::string& path) {
    std::lock_guard lock(mutex);
    held.erase(path);
    // Waiters for different paths share one condition variable, so all are woken; one whose path
    // is still held finds its predicate false and sleeps again.
    cv.notify_all();
  }
  int callsFor(const std::string& path) {
    std::lock_guard lock(mutex);
    return calls[path];
  }
};

class ViewerHud : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure here ends SetUp, and gtest then skips the test body.
    ASSERT_TRUE(pm::installUiThread());
    // The provider owns its script: a request still running after the test finds it alive.
    hud.cameraLineProvider = [script = script_](const std::string& p) { return script->provide(p); };
  }
  // Lets every held path go, so that a test which stops before its own release leaves no request
  // blocked in the provider.
  void TearDown() override {
    std::lock_guard lock(lines.mutex);
    lines.held.clear();
    lines.cv.notify_all();
  }
  // Sums over all paths, so a request for an unexpected path, the empty one included, raises the
  // total too.
  int requested() {
    std::lock_guard lock(lines.mutex);
    int n = 0;
    for (auto& [p, c] : lines.calls) n += c;
    return n;
  }
  // Runs the UI queue until the condition holds, however long that takes (a hang is ended by the
  // test's own timeout).
  template <class Pred> void drainUntil(Pred pred) {
    // The condition is tested before each iteration, so events queued behind the one that fulfils
    // it stay queued. The iteration does not block: it returns false once nothing is ready, and
    // the outer wait takes over.
    pm::test::eventually([&] {
      while (!pred() && g_main_context_iteration(nullptr, FALSE)) {
      }
      return pred();
    });
  }
  // "?" means that no snapshot was published at all, as opposed to "" for a snapshot whose line
  // has not come.
  std::string shownLine() { return hud.view->snapshot ? hud.view->snapshot->cameraLine : "?"; }

  // Must stay declared before lines, which binds to the object this points to: members are
  // initialised in declaration order.
  std::shared_ptr<HudScriptedLines> script_ = std::make_shared<HudScriptedLines>();
  HudScriptedLines& lines = *script_;
  NanoViewerHUDController hud;
};

TEST_F(ViewerHud, EqualStatesPublishOnceAndTheSnapshotCarriesEveryField) {
  ViewerHUDState s = hudStateFor("/photos/a.jpg");
  s.page = "Page 2 / 3";
  s.dimensions = "6000 \xC3\x97 4000";
  s.emptyText = "No image selected";
  s.maskAvailable = true;
  s.maskOn = true;
  s.folderHint = "\xF0\x9F\x93\x81 Holidays";
  hud.update(s);
  hud.update(s);
  EXPECT_EQ(1u, hud.publishedCount());
  const PMViewerHUDSnapshot& snap = *hud.view->snapshot;
  EXPECT_EQ("a.jpg", snap.title);
  EXPECT_EQ("[1/3]", snap.counter);
  EXPECT_EQ("Page 2 / 3", snap.pages);
  EXPECT_EQ(s.dimensions, snap.dimensions);
  EXPECT_EQ("Cache: 512px (RAM)", snap.cacheLine);
  EXPECT_EQ(1, snap.cacheKind);
  EXPECT_EQ(s.hints, snap.hints);
  EXPECT_EQ("No image selected", snap.emptyText);
  EXPECT_TRUE(snap.maskAvailable);
  EXPECT_TRUE(snap.maskShown);
  EXPECT_EQ("Mask", snap.maskTitle);
  EXPECT_EQ("M", snap.maskShortcut);
  EXPECT_EQ("Show the camera mask (M)", snap.maskToolTip);
  // Channels run from 0 to 1, so 45 becomes about 0.176 and 85 about 0.333.
  ASSERT_TRUE(snap.maskTintSet);
  EXPECT_FLOAT_EQ(1.0f, snap.maskTint.r);
  EXPECT_FLOAT_EQ(45.0f / 255, snap.maskTint.g);
  EXPECT_FLOAT_EQ(85.0f / 255, snap.maskTint.b);
  EXPECT_FLOAT_EQ(1.0f, snap.maskTint.a);
  EXPECT_EQ("Edit", snap.editTitle);
  EXPECT_EQ("Ctrl+E", snap.editShortcut);
  EXPECT_EQ("Edit (Ctrl+E)", snap.editToolTip);
  EXPECT_EQ(nullptr, snap.editIcon);
  EXPECT_EQ("", snap.cameraLine); // the first snapshot of a photo has no camera line yet
  EXPECT_EQ(s.folderHint, snap.notice);
  EXPECT_TRUE(snap.faces.empty());
  EXPECT_EQ("", snap.facePrompt);
}

TEST_F(ViewerHud, SamePhotoRepublishesAtOnceAndKeepsItsCameraLine) {
  hud.update(hudStateFor("/photos/a.jpg"));
  drainUntil([&] { return shownLine() == "line of /photos/a.jpg"; });
  // Taken once the line is shown, so that a publish made for the line is not counted with the one
  // for the new status.
  const uint64_t before = hud.publishedCount();
  ViewerHUDState s = hudStateFor("/photos/a.jpg");
  s.status = "Cache: 2048px (DISK)";
  s.statusKind = 2;
  hud.update(s);
  EXPECT_EQ(before + 1, hud.publishedCount());
  EXPECT_EQ("Cache: 2048px (DISK)", hud.view->snapshot->cacheLine);
  EXPECT_EQ("line of /photos/a.jpg", shownLine());
  EXPECT_EQ(1, lines.callsFor("/photos/a.jpg")); // not asked again
}

TEST_F(ViewerHud, ALateLineForAPhotoLeftBehindIsDropped) {
  // Set before the first update, while no provider call can be reading the set.
  lines.held = {"/photos/a.jpg"};
  hud.update(hudStateFor("/photos/a.jpg"));
  hud.update(hudStateFor("/photos/b.jpg"));
  EXPECT_EQ("", shownLine()); // another photo: the line starts empty
  // The request for a.jpg is still blocked in the provider, so the one for b.jpg has to run beside
  // it, not behind it.
  drainUntil([&] { return shownLine() == "line of /photos/b.jpg"; });
  const uint64_t published = hud.publishedCount();
  lines.release("/photos/a.jpg");
  // Dropped lines are counted as received too. Reaching 2 shows that the late line was delivered
  // and turned away, not merely still on its way.
  drainUntil([&] { return hud.cameraLinesReceived() == 2; });
  EXPECT_EQ("line of /photos/b.jpg", shownLine());
  EXPECT_EQ("line of /photos/b.jpg", hud.cameraLine);
  EXPECT_EQ(published, hud.publishedCount());
}

TEST_F(ViewerHud, ResetAsksForTheSamePhotosLineAgainAndEmptyPathsAskNothing) {
  hud.update(hudStateFor("/photos/a.jpg"));
  drainUntil([&] { return hud.cameraLinesReceived() == 1; });
  hud.reset();
  EXPECT_FALSE(hud.hasState);
  EXPECT_EQ("", hud.cameraLine);
  hud.update(hudStateFor("/photos/a.jpg"));
  // The count continues across reset: 1 from before it, 2 with the line asked for again.
  drainUntil([&] { return hud.cameraLinesReceived() == 2; });
  EXPECT_EQ(2, lines.callsFor("/photos/a.jpg"));
  EXPECT_EQ("line of /photos/a.jpg", shownLine());

  ViewerHUDState none = hudStateFor("");
  none.emptyText = "No image selected";
  hud.update(none);
  EXPECT_EQ("", shownLine());
  EXPECT_EQ(2, requested());    // no request for an empty path
  NanoViewerHUDController bare; // no provider: nothing is asked, nothing breaks
  bare.update(hudStateFor("/photos/a.jpg"));
  EXPECT_EQ(1u, bare.publishedCount());
}

TEST_F(ViewerHud, PressesReachTheViewerAndFacesDoNothing) {
  int masks = 0, edits = 0;
  // Calling an empty std::function throws, so the controller has to check its handlers before
  // using them.
  hud.hudToggleMask(); // nothing set yet: nothing happens
  hud.hudEdit();
  hud.onMask = [&] { masks++; };
  hud.onEdit = [&] { edits++; };
  hud.hudToggleMask();
  hud.hudEdit();
  hud.hudEdit();
  hud.hudActivateFace(3);
  hud.hudFaceMenuChose("x", 3);
  EXPECT_EQ(1, masks);
  EXPECT_EQ(2, edits);
  EXPECT_TRUE(hud.hudFaceMenu(3).empty());
  EXPECT_EQ(&hud, hud.view->host);
}

TEST(ViewerCameraLine, PartsAreJoinedInOrderAndSkippedWhenAbsent) {
  // The rows below fill these by position: make, model, lens, shutter, focal length, aperture,
  // ISO. The finished line has another order, with the shutter after the aperture.
  struct Case {
    std::optional<std::string> make, model, lens, shutter;
    std::optional<double> focal, aperture;
    std::optional<int32_t> iso;
    std::string want;
  };
  // The make is added just where the model does not already name the brand: "SONY" joins
  // "ILCE-7M3", but "NIKON CORPORATION" is left out before "NIKON Z 6", though the model does not
  // contain the whole make. Zero focal length, aperture and ISO count as absent, and "2s" becomes
  // "2 s" without doubling its unit.
  const Case cases[] = {
      {"Canon", "Canon EOS R5", {}, {}, {}, {}, {}, "Canon EOS R5"},
      {"NIKON CORPORATION", "NIKON Z 6", {}, {}, {}, {}, {}, "NIKON Z 6"},
      {"SONY", "ILCE-7M3", {}, {}, {}, {}, {}, "SONY ILCE-7M3"},
      {"FUJIFILM", "X100V", {}, {}, {}, {}, {}, "FUJIFILM X100V"},
      {{}, "X100V", {}, {}, {}, {}, {}, "X100V"},
      {"Canon", {}, {}, {}, {}, {}, {}, ""}, // a make alone says nothing
      {{}, {}, {}, "1/60", {}, {}, 3200, "1/60 s" + kHudDot + "ISO 3200"},
      {{}, {}, {}, "2s", {}, {}, {}, "2 s"},
      {{}, {}, {}, {}, 23.5, {}, {}, "23.5 mm"},
      {{}, {}, {}, {}, 50.0, {}, {}, "50 mm"},
      {{}, {}, {}, {}, 0.0, 0.0, 0, ""},
      {{}, {}, {}, {}, {}, 2.8, {}, "\xC6\x92/2.8"},
      {"Canon", "Canon EOS R5", "RF24-105mm F4 L IS USM", "1/250", 105.0, 4.0, 100,
       "Canon EOS R5" + kHudDot + "RF24-105mm F4 L IS USM" + kHudDot + "105 mm" + kHudDot + "\xC6\x92/4" +
           kHudDot + "1/250 s" + kHudDot + "ISO 100"},
  };
  for (const Case& c : cases) {
    pm::model::ImageEXIFMetadata f;
    f.cameraMake = c.make;
    f.cameraModel = c.model;
    f.lens = c.lens;
    f.shutterSpeed = c.shutter;
    f.focalLength = c.focal;
    f.aperture = c.aperture;
    f.iso = c.iso;
    EXPECT_EQ(c.want, pm::browser::cameraLineFromFacts(f)) << c.want;
  }
}

TEST(ViewerCameraLine, ReadsTheFactsExiftoolWrote) {
  if (!pm::test::haveProgram("exiftool") || !pm::test::haveProgram("convert"))
    GTEST_SKIP() << "exiftool and ImageMagick are needed";
  const std::string dir = pm::test::makeTempDir("camline");
  const std::string jpg = dir + "/shot.jpg";
  ASSERT_EQ(0, pm::test::run({"convert", "-size", "16x12", "xc:gray", jpg}));
  std::string out;
  // Lens and aperture are not written, so their parts must vanish from the line without leaving a
  // stray separator. The output is captured to be printed if the command fails.
  ASSERT_EQ(0,
            pm::test::run({"exiftool", "-q", "-overwrite_original", "-Make=NIKON CORPORATION",
                           "-Model=NIKON Z 6", "-FocalLength=23.5", "-ExposureTime=1/60", "-ISO=3200", jpg},
                          &out))
      << out;
  EXPECT_EQ("NIKON Z 6" + kHudDot + "23.5 mm" + kHudDot + "1/60 s" + kHudDot + "ISO 3200",
            pm::browser::cameraLineForPath(jpg));
  // A file that cannot be read gives an empty line, the same as one with no facts.
  EXPECT_EQ("", pm::browser::cameraLineForPath(dir + "/missing.jpg"));
}

} // namespace
