// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's background probes over a real coordinator, folder model and probe queues with a
// recording grid: folder counts and their revalidation, lazy XMP facts from exiftool sidecars
// and photos, alias origins and their invalidation, the edited probe, and the value tables.
#include "browser/controllers/browser_services.h"
#include "browser/viewer/grid_probes.h"
#include "browser/viewer/grid_support_install.h"
#include "browser/viewer/grid_thumbnails.h"
#include "foundation/path.h"
#include "model/folder_count_cache.h"
#include "model/folder_manager.h"
#include "tests/browser/viewer/grid_fakes.h"
#include "tests/browser/viewer/viewer_pixels.h"
#include "tests/support/test_support.h"
#include "xmp/sidecar_manager.h"
#include "xmp/xmp_metadata.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

namespace pm::test {
namespace {

using pm::browser::GridCoordinator;

// exiftool knows the standard develop tags; the program's own ones are declared here.
constexpr const char* kProbeExiftoolConfig = R"(%Image::ExifTool::UserDefined = (
  'Image::ExifTool::XMP::crs' => {
    JWSectionsBypassed => { Writable => 'integer' },
    JWPrintSimulation => { Writable => 'boolean' },
    JWCMYKSimulation => { Writable => 'boolean' },
    JWLUTEnabled => { Writable => 'boolean' },
    JWOFXEnabled => { Writable => 'boolean' },
    JWDenoise => { Writable => 'boolean' },
    JWStraighten => { Writable => 'real' },
    JWLUTName => { },
    JWOFXPlugin => { },
    JWMasks => { },
    JWSpots => { },
    JWCurve => { },
  },
);
1;
)";

// The folder model the coordinator reads, filled directly.
class ProbeFolderModel {
public:
  std::unique_ptr<pm::model::FolderManager> model;
  ProbeFolderModel() {
    pm::model::FolderManager::Dependencies deps;
    // Work the model posts to the main thread is dropped, so the tests see only what show() sets
    // and what the coordinator does.
    deps.postMain = [](std::function<void()>) {};
    // Runs at once on the calling thread, so it adds no queue to wait for.
    deps.postFilterCount = [](std::function<void()> work) { work(); };
    model = std::make_unique<pm::model::FolderManager>(std::move(deps));
  }
  // Waits before the model is destroyed, so its queued work cannot outlive it.
  ~ProbeFolderModel() { model->waitForQueues(); }
  // Fills the model's three lists from one: the images alone, then all items, then the displayed
  // ones. Folders have no image record and are left out of the first.
  void show(const std::vector<pm::model::BrowserItem>& items) {
    std::vector<pm::model::ImageFile> images;
    for (const pm::model::BrowserItem& i : items)
      if (const pm::model::ImageFile* f = i.imageIf()) images.push_back(*f);
    model->setImages(std::move(images));
    model->setItems(items);
    model->setDisplayedItems(items, false);
  }
};

// Remembers the edited probe the coordinator registers.
struct ProbeBrowserServices : pm::browser::BrowserServicesBase {
  // Empty until a coordinator is constructed. It must not be called after that coordinator is
  // gone.
  std::function<bool(const pm::model::ImageFile&)> editedProbe;
  void setEditedProbe(std::function<bool(const pm::model::ImageFile&)> probe) override {
    editedProbe = std::move(probe);
  }
};

// The default time and size are fixed and not read from disk, so two records of one path look like
// an unchanged file, though each gets a new serial. Passing 1.8e9 instead stands for a changed
// file. The path need not exist.
pm::model::ImageFile photoRecord(const std::string& path, double mtime = 1.7e9,
                                 std::optional<int64_t> size = 1000,
                                 std::shared_ptr<const pm::xmp::XMPMetadata> xmp = nullptr) {
  return pm::model::ImageFile(path, pm::model::nextImageSerial(), mtime, size, false, std::move(xmp),
                              std::nullopt);
}

// Members are destroyed in reverse order, so the coordinator, declared last, goes before the grid,
// the model and the services it uses. Keep it last.
class GridProbes : public ::testing::Test {
protected:
  GridPanelServices panels;
  ProbeBrowserServices browser;
  ProbeFolderModel folder;
  FakeGridSurface grid;
  std::string root = makeTempDir("probes");
  std::map<std::string, std::string> aliasMarks; // photo path → origin name
  // A plain int written on the alias queue; read it only after settle(), when that queue has
  // finished.
  int aliasReads = 0;
  std::unique_ptr<GridCoordinator> coordinator;

  void SetUp() override {
    // The services must be in place before the coordinator is built, because its constructor
    // already registers the edited probe and sends the folder icon.
    pm::browser::installBrowserServices(&browser);
    pm::browser::installGridSupport();
    panels.model = folder.model.get();
    coordinator = std::make_unique<GridCoordinator>(nullptr, &grid);
    // Replaces the reading of alias marks with a lookup in aliasMarks. It is set before the first
    // relist, so no probe runs with another reader.
    coordinator->aliasOriginReader = [this](const std::string& path) -> std::optional<std::string> {
      ++aliasReads; // the alias queue reads one photo at a time
      const auto it = aliasMarks.find(path);
      if (it == aliasMarks.end()) return std::nullopt;
      return it->second;
    };
  }
  void TearDown() override {
    // Finishes queued work while the coordinator still exists; jobs left behind could otherwise
    // call into a destroyed object.
    settle();
    coordinator.reset();
    pm::browser::installGridSupportHooks({});
    pm::browser::installBrowserServices(nullptr);
  }
  // Relists the items (a new revision) without running the probes' answers.
  void relist(const std::vector<pm::model::BrowserItem>& items) {
    folder.show(items);
    coordinator->updateGridView();
  }
  // Lets every queue and UI turn run until nothing is left.
  void settle() {
    // Work goes back and forth: a UI turn starts a background job, whose answer is another UI
    // turn. Each round follows one such exchange, and the run after the loop delivers the answers
    // of the last wait. A longer chain would need more rounds.
    for (int i = 0; i < 4; ++i) {
      panels.queue.run();
      pm::browser::waitForGridProbeQueues();
      pm::browser::thumbnailPool().waitUntilIdle();
    }
    panels.queue.run();
  }
  std::string dir(const std::string& name) {
    const std::string path = pm::path::join(root, name);
    // Creates missing parents too and accepts a folder that already exists.
    std::filesystem::create_directories(path);
    return path;
  }
  std::string touch(const std::string& folderPath, const std::string& name) {
    const std::string path = pm::path::join(folderPath, name);
    // One byte of text is enough where only the name or the presence of the file matters. It is
    // not a readable picture, so tests that write tags into a JPEG make a real one.
    EXPECT_TRUE(writeFile(path, "x"));
    return path;
  }
};

TEST_F(GridProbes, TheGridGetsTheFolderIconAtConstruction) {
  const auto icons = grid.callsOf("icon");
  ASSERT_EQ(icons.size(), 1u);
  ASSERT_TRUE(icons[0].image);
  EXPECT_EQ(icons[0].image->width, 256);
  EXPECT_EQ(icons[0].image->height, 256);
  // Index 3 is alpha: 0 is fully transparent and 255 fully opaque.
  EXPECT_EQ(rgbaAt(*icons[0].image, 0, 0)[3], 0) << "the corner lies outside the folder";
  EXPECT_EQ(rgbaAt(*icons[0].image, 128, 140)[3], 255) << "the middle lies inside it";
}

TEST_F(GridProbes, FolderCountedOnceOverTwoRelists) {
  const std::string sub = dir("sub");
  for (const char* name : {"a.jpg", "b.png", "notes.txt", "c.cr2"}) touch(sub, name);
  dir("sub/inner");
  dir("sub/Library.photoslibrary");
  // The cache is shared by the whole process; an entry left in it could answer in place of the
  // count under test.
  pm::model::folderCountCache().clear();
  relist({pm::model::BrowserItem(sub)});
  // The second list differs by one photo and arrives while the first count is still pending, so
  // the folder must be recognised as already being counted.
  relist({pm::model::BrowserItem(sub), pm::model::BrowserItem(photoRecord(pm::path::join(root, "p.jpg")))});
  EXPECT_EQ(coordinator->foldersCounting.size(), 1u);
  settle();
  const auto counts = grid.callsOf("count");
  ASSERT_EQ(counts.size(), 1u);
  // a.jpg, b.png, c.cr2 and inner make 4; notes.txt and Library.photoslibrary are left out.
  EXPECT_EQ(counts[0].number, 4) << "three pictures and one folder; text files and packages do not count";
  EXPECT_EQ(counts[0].target, "folder-" + sub);
  EXPECT_TRUE(coordinator->foldersCounting.empty());
}

TEST_F(GridProbes, CachedCountsAreRevalidatedByStamp) {
  const std::string sub = dir("kept");
  touch(sub, "a.jpg");
  pm::model::folderCountCache().clear();
  relist({pm::model::BrowserItem(sub)});
  settle();
  ASSERT_EQ(grid.callsOf("count").size(), 1u);
  // Unchanged: the cached count is shown and no update follows.
  relist({pm::model::BrowserItem(sub), pm::model::BrowserItem(photoRecord(pm::path::join(root, "x.jpg")))});
  // Checked before settle(): the count is already in the item handed to the grid, not in a later
  // update.
  EXPECT_EQ(grid.items()[0].folderItemCount, 1);
  settle();
  EXPECT_EQ(grid.callsOf("count").size(), 1u);
  // A file added since: the check counts again and only the changed count reaches the grid.
  touch(sub, "b.jpg");
  relist({pm::model::BrowserItem(sub)});
  settle();
  const auto counts = grid.callsOf("count");
  // The log keeps the first update, so the recount is the second entry, with 2 instead of 1.
  ASSERT_EQ(counts.size(), 2u);
  EXPECT_EQ(counts[1].number, 2);
}

class ExiftoolProbes : public GridProbes {
protected:
  std::string config;
  void SetUp() override {
    // Skipping returns before the base SetUp, so the coordinator stays null. TearDown still runs
    // after a skip and has to cope with that.
    if (!haveProgram("exiftool")) GTEST_SKIP() << "exiftool is not installed";
    GridProbes::SetUp();
    config = pm::path::join(root, "exiftool.cfg");
    ASSERT_TRUE(writeFile(config, kProbeExiftoolConfig));
  }
  // Photos (empty files) beside sidecars that one exiftool run writes from each photo's tag
  // assignments; answers the photos' paths.
  std::vector<std::string>
  photosWithSidecars(const std::string& folderPath,
                     const std::vector<std::pair<std::string, std::vector<std::string>>>& photos) {
    // The argument file has one argument per line: a photo's tags, then its sidecar path, then
    // -execute, which ends that command. One process thus writes all the sidecars, which is much
    // faster than a start for each photo.
    std::string args;
    std::vector<std::string> paths;
    for (const auto& [name, tags] : photos) {
      paths.push_back(touch(folderPath, name + ".jpg"));
      for (const std::string& tag : tags) args += tag + "\n";
      args += pm::path::join(folderPath, name + ".xmp") + "\n-execute\n";
    }
    const std::string argfile = pm::path::join(root, "exiftool.args");
    EXPECT_TRUE(writeFile(argfile, args));
    std::string out;
    // exiftool accepts -config only as its first argument. A nonzero exit fails the test but does
    // not stop it, and the program's output is shown.
    EXPECT_EQ(run({"exiftool", "-config", config, "-q", "-@", argfile}, &out), 0) << out;
    return paths;
  }
  std::string photoWithSidecar(const std::string& folderPath, const std::string& name,
                               const std::vector<std::string>& tags) {
    return photosWithSidecars(folderPath, {{name, tags}})[0];
  }
};

TEST_F(ExiftoolProbes, LazySidecarFactsReachTheCell) {
  const std::string f = dir("lazy");
  // The values are chosen to be seen apart in the cell: rating 3, the purple label colour, and
  // exposure for the develop flag and badge bit 0x01.
  const std::string rated = photoWithSidecar(f, "rated",
                                             {"-XMP-xmp:Rating=3", "-XMP-xmp:Label=Purple",
                                              "-XMP-crs:HasSettings=True", "-XMP-crs:Exposure2012=1.0"});
  const std::string plain = touch(f, "plain.jpg");
  // JPEGs rated in their own XMP by exiftool: one alone, one beside a sidecar whose rating wins.
  const std::string own = pm::path::join(f, "own.jpg"), both = pm::path::join(f, "both.jpg");
  std::string out;
  // exiftool has to write into these files, so they must be real JPEGs and not the one-byte files
  // from touch().
  for (const std::string& photo : {own, both})
    ASSERT_EQ(run({"convert", "-size", "8x6", "xc:#3366cc", photo}, &out), 0) << out;
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Rating=5", own, both}, &out), 0) << out;
  ASSERT_EQ(run({"exiftool", "-q", "-overwrite_original", "-XMP-xmp:Label=Red", own}, &out), 0) << out;
  // With -o and no source file, exiftool creates a new XMP file. It gives rating 2 against the 5
  // inside both.jpg, so the result shows which one was used.
  ASSERT_EQ(run({"exiftool", "-q", "-o", pm::path::join(f, "both.xmp"), "-XMP-xmp:Rating=2"}, &out), 0)
      << out;
  const std::vector<pm::model::BrowserItem> items = {
      pm::model::BrowserItem(photoRecord(rated)), pm::model::BrowserItem(photoRecord(plain)),
      pm::model::BrowserItem(photoRecord(own)), pm::model::BrowserItem(photoRecord(both))};
  relist(items);
  // The second relist comes while the loads are pending and must not start them again; otherwise
  // more than four facts would arrive.
  relist(items);
  settle();
  const auto facts = grid.callsOf("facts");
  ASSERT_EQ(facts.size(), 4u) << "each photo is loaded once";
  std::map<std::string, GridCall> byId;
  // Looked up by id, so the test does not depend on the order in which the loads finish.
  for (const GridCall& c : facts) byId[c.target] = c;
  const GridCall& r = byId.at("image-" + rated);
  EXPECT_EQ(r.number, 3);
  EXPECT_TRUE(r.flag);
  EXPECT_EQ(r.bits, 0x01u);
  ASSERT_TRUE(r.colour);
  EXPECT_EQ(int(std::lround(r.colour->r * 255)), 191);
  EXPECT_EQ(int(std::lround(r.colour->g * 255)), 90);
  // A photo with no metadata still gets an answer, with rating 0, no badges and no colour.
  const GridCall& p = byId.at("image-" + plain);
  EXPECT_EQ(p.number, 0);
  EXPECT_FALSE(p.flag);
  EXPECT_EQ(p.bits, 0u);
  EXPECT_FALSE(p.colour);
  const GridCall& o = byId.at("image-" + own);
  EXPECT_EQ(o.number, 5) << "the photo's own rating, without a sidecar";
  ASSERT_TRUE(o.colour);
  EXPECT_EQ(int(std::lround(o.colour->r * 255)), 255);
  EXPECT_EQ(byId.at("image-" + both).number, 2) << "the sidecar's rating over the photo's";
  EXPECT_EQ(coordinator->loadedXMP.count(rated), 1u);
  EXPECT_TRUE(coordinator->sidecarLoadsInFlight.empty());
}

TEST_F(GridProbes, LoadedSidecarMapIsEmptiedPastItsLimit) {
  const std::string f = dir("limit");
  const std::string photo = touch(f, "a.jpg");
  // The limit is checked before the new entry goes in. With 8192 entries the map grows to 8193;
  // with 8193 it is emptied first and holds only the new one.
  for (const auto& [filled, after] : {std::pair<size_t, size_t>{8192, 8193}, {8193, 1}}) {
    // Also removes the photo loaded in the first round, so the second starts with exactly the
    // filler entries.
    coordinator->loadedXMP.clear();
    for (size_t i = 0; i < filled; ++i) coordinator->loadedXMP["/filler/" + std::to_string(i)] = nullptr;
    // Called directly, without a relist, so the only entry added to the filler is this photo's.
    pm::browser::scheduleXMPLoad(*coordinator, photo, "image-" + photo);
    settle();
    EXPECT_EQ(coordinator->loadedXMP.size(), after) << filled << " entries before the load arrived";
    EXPECT_EQ(coordinator->loadedXMP.count(photo), 1u);
  }
}

TEST_F(GridProbes, LargeFoldersLoadSidecarsOnlyForRequestedCells) {
  std::vector<pm::model::BrowserItem> items;
  // The files do not exist; the records alone make the folder count as large.
  for (int i = 0; i < 5001; ++i)
    items.emplace_back(photoRecord(root + "/big/p" + std::to_string(i) + ".jpg"));
  relist(items);
  ASSERT_TRUE(coordinator->largeFolder());
  // In a large folder the relist itself starts no probe, neither for sidecars nor for aliases.
  EXPECT_EQ(coordinator->probeCounts.sidecarLoads, 0);
  EXPECT_EQ(coordinator->probeCounts.aliasOrigins, 0);
  // A copy, so the cell stays valid even if the grid's list is replaced during the request.
  JWGridItem cell = grid.items()[7];
  coordinator->gridView_requestThumbnailForItem_pixelSize(&grid, cell, 256);
  // The load is noted as in flight during the request itself, before any queue has run.
  EXPECT_EQ(coordinator->sidecarLoadsInFlight.count(cell.path), 1u);
  settle();
  EXPECT_EQ(grid.callsOf("facts").size(), 1u);
}

TEST_F(GridProbes, AliasOriginsLeaveInOneBatch) {
  const std::string f = dir("aliases");
  const std::string a = touch(f, "a.jpg"), b = touch(f, "b.jpg"), c = touch(f, "c.jpg");
  // Only orig.jpg exists. a.jpg points to it, b.jpg to a missing file, and c.jpg has no mark,
  // which covers the three outcomes.
  touch(f, "orig.jpg");
  aliasMarks[a] = "orig.jpg";
  aliasMarks[b] = "gone.jpg";
  relist({pm::model::BrowserItem(photoRecord(a)), pm::model::BrowserItem(photoRecord(b)),
          pm::model::BrowserItem(photoRecord(c))});
  // The relist only gathers the photos and posts one flush; no alias mark has been read yet.
  EXPECT_EQ(coordinator->aliasBatch.size(), 3u);
  EXPECT_TRUE(coordinator->aliasFlushPosted);
  settle();
  EXPECT_EQ(aliasReads, 3);
  std::map<std::string, GridCall> byId;
  for (const GridCall& call : grid.callsOf("alias")) byId[call.target] = call;
  // c.jpg has no origin, so the grid gets no alias call for it.
  ASSERT_EQ(byId.size(), 2u);
  EXPECT_EQ(byId.at("image-" + a).text, "alias of orig");
  EXPECT_EQ(byId.at("image-" + a).origin, pm::path::join(f, "orig.jpg"));
  EXPECT_EQ(byId.at("image-" + b).text, "alias of gone") << "the caption stays when the origin is gone";
  EXPECT_EQ(byId.at("image-" + b).origin, "");
  EXPECT_TRUE(coordinator->aliasProbesInFlight.empty());
  // The next relist reads the remembered origins: no new probe for unchanged photos.
  relist({pm::model::BrowserItem(photoRecord(a)), pm::model::BrowserItem(photoRecord(c))});
  EXPECT_TRUE(coordinator->aliasBatch.empty());
  // The remembered caption is already in the item when it is listed, without waiting for a queue.
  EXPECT_EQ(grid.items()[0].displayName, "alias of orig");
  // A photo whose time changed is probed again.
  relist({pm::model::BrowserItem(photoRecord(a, 1.8e9))});
  EXPECT_EQ(coordinator->aliasBatch.size(), 1u);
}

TEST_F(GridProbes, ForgetFolderFactsDropsAQueuedChunk) {
  const std::string f = dir("forget");
  const std::string a = touch(f, "a.jpg");
  aliasMarks[a] = "orig.jpg";
  const std::vector<pm::model::BrowserItem> items{pm::model::BrowserItem(photoRecord(a))};
  relist(items);
  // Only the flush runs: a drain could also run the chunk the alias queue posts meanwhile.
  panels.queue.runQueued();              // the flush posts the batch's job
  pm::browser::waitForGridProbeQueues(); // the chunk waits on the UI queue
  // Must come after the wait and before settle(): the answer is then computed but not yet applied,
  // which is the state under test.
  coordinator->forgetFolderFacts(a);
  // The in-flight mark goes at once, not when the old chunk arrives; a mark left behind would stop
  // the next relist from probing the photo.
  EXPECT_TRUE(coordinator->aliasProbesInFlight.empty());
  settle();
  EXPECT_TRUE(grid.callsOf("alias").empty()) << "the chunk of an older generation is dropped";
  // The dropped chunk must not fill the memory either, or the relist below would find an origin
  // and skip the probe.
  EXPECT_TRUE(coordinator->aliasOrigins.empty());
  relist(items);
  settle();
  EXPECT_EQ(grid.callsOf("alias").size(), 1u) << "the next relist probes the folder again";
}

TEST_F(ExiftoolProbes, DevelopBadgesFromSidecars) {
  struct Case {
    const char* name;
    std::vector<std::string> tags;
    uint64_t bits;
  };
  // Most develop tags count only with this one. The last case leaves it out and gets no badge,
  // while the orientation case gets one without it.
  const std::string hs = "-XMP-crs:HasSettings=True";
  // The cases come in pairs around a rule: a value that sets a bit, and a near one that does not.
  // Straightening by 0.5 gives 0x20 but 0.005 gives nothing; a tone curve through 128, 150 gives
  // 0x40 but a straight line from 0, 0 to 255, 255 gives nothing. In the tag arguments, # writes
  // the raw number and += appends a list entry.
  const std::vector<Case> cases = {
      {"orientation", {"-XMP-tiff:Orientation#=6"}, 0x20},
      {"upright", {"-XMP-tiff:Orientation#=1"}, 0},
      {"settings-only", {hs}, 0},
      {"exposure", {hs, "-XMP-crs:Exposure2012=0.7"}, 0x01},
      {"exposure-bypassed", {hs, "-XMP-crs:Exposure2012=0.7", "-XMP-crs:JWSectionsBypassed=1"}, 0},
      {"masks", {hs, "-XMP-crs:JWMasks=[{\"kind\":1}]"}, 0x01},
      {"no-spots", {hs, "-XMP-crs:JWSpots=[]"}, 0},
      {"denoise", {hs, "-XMP-crs:JWDenoise=true"}, 0x01},
      {"print", {hs, "-XMP-crs:JWPrintSimulation=true"}, 0x02},
      {"cmyk", {hs, "-XMP-crs:JWCMYKSimulation=true"}, 0x04},
      {"lut", {hs, "-XMP-crs:JWLUTName=Teal"}, 0x08},
      {"lut-off", {hs, "-XMP-crs:JWLUTName=Teal", "-XMP-crs:JWLUTEnabled=false"}, 0},
      {"plugin", {hs, "-XMP-crs:JWOFXPlugin=grain"}, 0x10},
      {"straighten", {hs, "-XMP-crs:JWStraighten=0.5"}, 0x20},
      {"tiny-straighten", {hs, "-XMP-crs:JWStraighten=0.005"}, 0},
      {"crop", {hs, "-XMP-crs:HasCrop=True"}, 0x20},
      {"lens-custom", {hs, "-XMP-crs:LensProfileEnable=1", "-XMP-crs:LensProfileSetup=custom"}, 0x20},
      {"lens-off", {hs, "-XMP-crs:LensProfileEnable=0", "-XMP-crs:LensProfileSetup=Custom"}, 0},
      {"curve-text", {hs, "-XMP-crs:JWCurve=0,0;0.5,0.6;1,1"}, 0x40},
      {"tone-curve",
       {hs, "-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012+=128, 150",
        "-XMP-crs:ToneCurvePV2012+=255, 255"},
       0x40},
      {"linear-curve", {hs, "-XMP-crs:ToneCurvePV2012=0, 0", "-XMP-crs:ToneCurvePV2012+=255, 255"}, 0},
      {"undeveloped", {"-XMP-crs:JWPrintSimulation=true"}, 0},
  };
  const std::string f = dir("badges");
  std::vector<std::pair<std::string, std::vector<std::string>>> sidecars;
  for (const Case& c : cases) sidecars.emplace_back(c.name, c.tags);
  const std::vector<std::string> photos = photosWithSidecars(f, sidecars);
  // Fatal, because the loop uses one index for both lists.
  ASSERT_EQ(photos.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const std::string& photo = photos[i];
    // Reads through the probes' own sidecar manager on this thread, so no queue has to be drained.
    const auto metadata = pm::browser::probeSidecarManager().metadataFor(photo);
    ASSERT_TRUE(metadata) << c.name;
    const pm::browser::DevelopBadges badges = pm::browser::developBadges(metadata.get());
    EXPECT_EQ(badges.bits, c.bits) << c.name;
    EXPECT_EQ(badges.any, c.bits != 0) << c.name;
  }
  EXPECT_EQ(pm::browser::developBadges(nullptr), (pm::browser::DevelopBadges{0, false}));
}

TEST_F(ExiftoolProbes, EditedProbeReadsTheRecordOrTheSidecar) {
  // Fatal, because calling an empty std::function throws.
  ASSERT_TRUE(browser.editedProbe) << "the coordinator's construction installs it";
  const std::string f = dir("edited");
  const std::string developed =
      photoWithSidecar(f, "dev", {"-XMP-crs:HasSettings=True", "-XMP-crs:HasCrop=True"});
  const std::string bare = touch(f, "bare.jpg");
  // This orientation exists only in memory. bare.jpg has no sidecar, so a true answer can come
  // only from the record.
  auto turned = std::make_shared<pm::xmp::XMPMetadata>();
  turned->orientation = 8;
  EXPECT_TRUE(browser.editedProbe(photoRecord(developed)));
  EXPECT_FALSE(browser.editedProbe(photoRecord(bare)));
  EXPECT_TRUE(browser.editedProbe(photoRecord(bare, 1.7e9, 1000, turned)))
      << "the record's own metadata first";
}

TEST(GridProbeValues, LabelColours) {
  struct Case {
    std::optional<std::string> label;
    std::optional<std::array<int, 3>> rgb;
  };
  // Names match in any case, and violet is another name for purple. An unknown name, an empty one
  // and no label all give no colour.
  const Case cases[] = {
      {"Red", {{255, 69, 58}}},   {"yellow", {{255, 214, 10}}}, {"GREEN", {{50, 215, 75}}},
      {"Blue", {{10, 132, 255}}}, {"Purple", {{191, 90, 242}}}, {"violet", {{191, 90, 242}}},
      {"orange", std::nullopt},   {"", std::nullopt},           {std::nullopt, std::nullopt}};
  for (const Case& c : cases) {
    const auto colour = pm::browser::labelColor(c.label);
    // Fatal, because the checks below read both values.
    ASSERT_EQ(colour.has_value(), c.rgb.has_value()) << c.label.value_or("(none)");
    if (!colour) continue;
    // Components are floats from 0 to 1; rounding after scaling avoids an off-by-one. 69 is stored
    // as about 0.2706 and comes back as 69, where cutting off the fraction could give 68.
    EXPECT_EQ(int(std::lround(colour->r * 255)), (*c.rgb)[0]);
    EXPECT_EQ(int(std::lround(colour->g * 255)), (*c.rgb)[1]);
    EXPECT_EQ(int(std::lround(colour->b * 255)), (*c.rgb)[2]);
    EXPECT_FLOAT_EQ(colour->a, 1.0f);
  }
}

TEST(GridProbeValues, ExtensionBadgeColours) {
  // Colours are packed as alpha, red, green, blue: 0xFF14B8A6 is opaque with red 0x14, green 0xB8
  // and blue 0xA6. Related formats share a colour, and exr, mp4 and an empty extension share the
  // grey 0xFF6B7280.
  const std::pair<const char*, uint32_t> cases[] = {
      {"heic", 0xFF14B8A6}, {"heif", 0xFF14B8A6}, {"gif", 0xFF22C55E},  {"webp", 0xFFEC4899},
      {"jxl", 0xFF06B6D4},  {"jp2", 0xFF06B6D4},  {"bmp", 0xFF84CC16},  {"svg", 0xFFEF4444},
      {"eps", 0xFFEF4444},  {"pdf", 0xFFDC2626},  {"idml", 0xFF8B5CF6}, {"indd", 0xFF8B5CF6},
      {"cr2", 0xFFF97316},  {"nef", 0xFFF97316},  {"x3f", 0xFFF97316},  {"exr", 0xFF6B7280},
      {"mp4", 0xFF6B7280},  {"", 0xFF6B7280}};
  for (const auto& [extension, argb] : cases)
    EXPECT_EQ(pm::browser::extensionBadgeColor(extension), argb) << extension;
  // The caption drops the extension and keeps the name's case; a name without a dot is used whole.
  EXPECT_EQ(pm::browser::aliasCaption("IMG_0042.CR2"), "alias of IMG_0042");
  EXPECT_EQ(pm::browser::aliasCaption("noext"), "alias of noext");
}

} // namespace
} // namespace pm::test
