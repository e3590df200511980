// SPDX-License-Identifier: GPL-3.0-or-later
// The grid's thumbnail requests: the level table, media and audio files, the race between a RAW
// file's embedded preview and the cache's answer, placeholders for failed decodes, the render
// key's current state, folder previews retried on the UI clock, the pool and the log lines.
#include "browser/viewer/document_notices.h"
#include "browser/viewer/grid_thumbnails.h"
#include "tests/browser/viewer/grid_fakes.h"
#include "tests/browser/viewer/viewer_pixels.h"
#include "tests/support/png_io.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>

namespace pm::test {
namespace {

using pm::browser::GridThumbnailServices;

// Drives the grid's thumbnail jobs with fake services and checks what reaches a recording grid. A
// job asks the fake cache, which either answers at once from inMemory or holds the completion
// until answerHeld is called, so a test chooses whether the cache or the embedded preview arrives
// first. Deliveries are recorded as "thumb" for a picture without a render key and "thumb+key" for
// the cache's answer. Work meant for the UI thread waits in panels.queue until the test runs it.
// The fakes are installed program-wide and reset when the fixture goes.
GridImage solidImage(int side, uint8_t value) {
  auto image = std::make_shared<vxlib::imageio::Image>();
  image->width = image->height = side;
  image->rowBytes = uint64_t(side) * 4;
  image->pixels.assign(size_t(side) * side * 4, value);
  return image;
}

// The cache, the folder previews, the media facts, the embedded previews and the clock.
struct FakeThumbnailSources {
  // Guards requests and held, which the pool's threads may fill at the same time.
  std::mutex mutex;
  std::map<std::string, GridImage> inMemory; // answered at once
  // Handed out with the cache's answer, whether that comes at once or through answerHeld.
  std::optional<std::string> renderKey;
  std::vector<std::pair<std::string, int32_t>> requests;
  std::vector<std::pair<std::string, GridThumbnailServices::Completion>> held; // answered by the test
  std::map<std::string, std::string> levelFiles;
  std::set<std::string> failed, givenUp;
  std::map<std::string, GridThumbnailServices::MediaFacts> media;
  std::map<std::string, GridImage> folderPreviews;
  std::function<void()> duringPreview; // runs inside the extraction
  int previewsExtracted = 0;
  std::vector<std::pair<std::string, double>> durations;
  std::atomic<double> now{100.0};
  double cacheDelay = 0; // seconds the cache's answer takes on the clock

  FakeThumbnailSources() {
    pm::browser::resetGridThumbnailServices();
    GridThumbnailServices s;
    // Notes the request, then answers from inMemory or keeps the completion. The completion runs
    // after the lock is released: it leads into the program's code, and this mutex cannot be
    // locked twice by one thread.
    s.loadIntoMemory = [this](const std::string& path, int32_t level,
                              GridThumbnailServices::Completion done) {
      GridImage image;
      {
        std::lock_guard<std::mutex> guard(mutex);
        requests.emplace_back(path, level);
        const auto it = inMemory.find(path);
        if (it == inMemory.end()) {
          held.emplace_back(path, std::move(done));
          return;
        }
        image = it->second;
      }
      // The clock moves before the completion runs, so the job sees the delay as time the cache
      // took.
      now = now + cacheDelay;
      done(image, renderKey);
    };
    s.failedRecently = [this](const std::string& p) { return failed.count(p) > 0; };
    s.cachedLevelPath = [this](const std::string& p, int32_t) {
      const auto it = levelFiles.find(p);
      return it == levelFiles.end() ? std::string() : it->second;
    };
    s.folderPreview = [this](const std::string& f, std::function<void(GridImage)> done) {
      const auto it = folderPreviews.find(f);
      // An unknown folder is answered with null at once, given up or not; folderPreviewGivenUp
      // tells the two apart.
      done(it == folderPreviews.end() ? nullptr : it->second);
    };
    s.folderPreviewGivenUp = [this](const std::string& f) { return givenUp.count(f) > 0; };
    s.mediaFacts = [this](const std::string& p) -> std::optional<GridThumbnailServices::MediaFacts> {
      const auto it = media.find(p);
      // No entry stands for facts that could not be read, which is not the same as facts that
      // report no cover.
      if (it == media.end()) return std::nullopt;
      return it->second;
    };
    s.embeddedPreview = [this](const std::string&, int64_t px, vxlib::imageio::Image& out) {
      ++previewsExtracted;
      // Runs before out is filled, so an answer given here reaches the grid ahead of the preview.
      if (duringPreview) duringPreview();
      // At most 64 pixels wide, which tells a preview from the 8-pixel images the RAW tests use as
      // the cache's answer.
      out = *solidImage(int(std::min<int64_t>(px, 64)), 7);
      return true;
    };
    s.setMediaDuration = [this](JWGridSurface*, double seconds, const std::string& p) {
      durations.emplace_back(p, seconds);
    };
    s.steadySeconds = [this] { return now.load(); };
    pm::browser::installGridThumbnailServices(std::move(s));
  }
  ~FakeThumbnailSources() { pm::browser::resetGridThumbnailServices(); }

  // Answers every held request with the image.
  void answerHeld(GridImage image) {
    // The list is swapped out under the lock and answered without it, so a completion may make new
    // requests, and a second call does not answer the same ones again.
    std::vector<std::pair<std::string, GridThumbnailServices::Completion>> answers;
    {
      std::lock_guard<std::mutex> guard(mutex);
      answers.swap(held);
    }
    for (auto& [path, done] : answers) done(image, renderKey);
  }
};

class GridThumbnails : public ::testing::Test {
protected:
  // Members are destroyed in reverse order: the grid first, then the fake services, and the panel
  // services with their queue last.
  GridPanelServices panels;
  FakeThumbnailSources sources;
  FakeGridSurface grid;
};

// The program's own extraction: a RAW file's camera preview shows first, unless the sidecar turns
// the photo, which the preview knows nothing of.
TEST(GridThumbnailDefaults, EmbeddedPreviewOnlyWhereTheSidecarKeepsTheOrientation) {
  if (!haveProgram("convert") || !haveProgram("exiftool")) GTEST_SKIP() << "convert or exiftool missing";
  const std::string dir = makeTempDir("raw");
  const std::string preview = dir + "/preview.jpg", upright = dir + "/upright.dng",
                    turned = dir + "/turned.dng";
  ASSERT_EQ(run({"convert", "-size", "320x240", "plasma:", preview}), 0);
  // Both files carry the same preview, so the sidecar is what they differ in.
  for (const std::string& raw : {upright, turned})
    ASSERT_EQ(run({binPath("mkrawfixture"), "--out", raw, "--preview", preview}), 0);
  // Writes a sidecar with orientation 6, a quarter turn, beside turned.dng; -n makes exiftool take
  // the 6 as a number and not as a description.
  ASSERT_EQ(run({"exiftool", "-q", "-o", dir + "/turned.xmp", "-XMP-tiff:Orientation=6", "-n", preview}), 0);
  vxlib::imageio::Image out;
  // No fakes are installed in this test, so the call reaches the program's default service.
  EXPECT_TRUE(pm::browser::gridThumbnailServices().embeddedPreview(upright, 256, out));
  EXPECT_GT(out.width, 0);
  vxlib::imageio::Image none;
  EXPECT_FALSE(pm::browser::gridThumbnailServices().embeddedPreview(turned, 256, none));
}

TEST(GridThumbnailLevels, SmallestCachedLevelNotBelowTheSize) {
  // The sizes stand on both sides of each step: 256 stays at 256 and 257 goes to 512. There is no
  // level above 2048, so 4000 gets 2048.
  const std::pair<int64_t, int32_t> table[] = {{1, 256},    {256, 256},   {257, 512},   {512, 512},
                                               {513, 1024}, {1024, 1024}, {1025, 2048}, {4000, 2048}};
  for (const auto& [px, level] : table) EXPECT_EQ(pm::browser::thumbnailLevelFor(px), level) << px;
}

TEST_F(GridThumbnails, AudioWithoutCoverNeverReachesTheCache) {
  // A length of 184.5 seconds and no cover picture.
  sources.media["/m/song.mp3"] = {184.5, false};
  pm::browser::runImageThumbnailJob(&grid, "/m/song.mp3", 200);
  EXPECT_TRUE(sources.requests.empty());
  const auto thumbs = grid.callsOf("thumb");
  ASSERT_EQ(thumbs.size(), 1u);
  // GridImage is a shared pointer, so equality means the very same drawing and not merely equal
  // pixels.
  EXPECT_EQ(thumbs[0].image, pm::browser::audioPlaceholder("/m/song.mp3", 200));
  EXPECT_EQ(thumbs[0].image->width, 200);
  EXPECT_TRUE(sources.durations.empty()) << "the duration waits for the UI thread";
  panels.queue.run();
  ASSERT_EQ(sources.durations.size(), 1u);
  EXPECT_DOUBLE_EQ(sources.durations[0].second, 184.5);
}

TEST_F(GridThumbnails, MediaWithPicturesGoThroughTheCache) {
  sources.media["/m/cover.m4a"] = {61, true};
  // The false flag keeps audio away from the cache but not a video: this clip is requested like
  // the other two.
  sources.media["/m/clip.mp4"] = {12, false};
  pm::browser::runImageThumbnailJob(&grid, "/m/cover.m4a", 300);
  pm::browser::runImageThumbnailJob(&grid, "/m/clip.mp4", 300);
  pm::browser::runImageThumbnailJob(&grid, "/m/unread.mp3", 300); // facts cannot be read
  ASSERT_EQ(sources.requests.size(), 3u);
  // 300 pixels are more than the 256 level holds, so the next one is asked for.
  EXPECT_EQ(sources.requests[0], (std::pair<std::string, int32_t>{"/m/cover.m4a", 512}));
  sources.answerHeld(nullptr);
  // Held requests are answered in the order they were made, so the indexes below follow the three
  // jobs.
  const auto answers = grid.callsOf("thumb+key");
  ASSERT_EQ(answers.size(), 3u);
  EXPECT_EQ(answers[0].image, pm::browser::audioPlaceholder("/m/cover.m4a", 300))
      << "a null answer for audio";
  EXPECT_EQ(answers[1].image, nullptr) << "a video without a picture stays empty";
  EXPECT_EQ(answers[2].image, pm::browser::audioPlaceholder("/m/unread.mp3", 300));
  panels.queue.run();
  EXPECT_EQ(sources.durations.size(), 2u) << "only facts that were read give a duration";
}

TEST_F(GridThumbnails, CachedRawKeepsTheCachesPixels) {
  const GridImage cached = solidImage(8, 200);
  // The level is in memory: the cache answers first and no preview is extracted.
  sources.inMemory["/r/a.cr2"] = cached;
  pm::browser::runImageThumbnailJob(&grid, "/r/a.cr2", 256);
  EXPECT_EQ(sources.previewsExtracted, 0);
  // The cache answers while the preview is being extracted: the late preview is dropped.
  sources.duringPreview = [&] { sources.answerHeld(cached); };
  // b.nef is not in memory, so its request is held and the extraction starts; the hook then
  // answers that request before the preview is complete.
  pm::browser::runImageThumbnailJob(&grid, "/r/b.nef", 256);
  EXPECT_EQ(sources.previewsExtracted, 1);
  // Compares pointers, so a preview would fail here even if its pixels were alike.
  for (const GridCall& c : grid.calls()) EXPECT_EQ(c.image, cached) << c.kind << " " << c.target;
  EXPECT_EQ(grid.callsOf("thumb").size(), 0u);
}

TEST_F(GridThumbnails, EarlyPreviewIsReplacedByTheCachesAnswer) {
  // The cache holds its answer back, so the preview arrives first and alone.
  pm::browser::runImageThumbnailJob(&grid, "/r/c.arw", 600);
  auto calls = grid.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].kind, "thumb");
  EXPECT_EQ(calls[0].image->width, 64) << "the embedded preview";
  const GridImage cached = solidImage(8, 200);
  sources.answerHeld(cached);
  calls = grid.calls();
  ASSERT_EQ(calls.size(), 2u);
  EXPECT_EQ(calls[1].kind, "thumb+key");
  EXPECT_EQ(calls[1].image, cached);
  // A JPEG never takes the preview road.
  pm::browser::runImageThumbnailJob(&grid, "/r/d.jpg", 600);
  // Still the one extraction made for c.arw.
  EXPECT_EQ(sources.previewsExtracted, 1);
}

TEST_F(GridThumbnails, NullAnswersBecomePlaceholdersOrStayEmpty) {
  // broken.jpg and fine.jpg are both JPEGs answered with null; the recent failure is what earns
  // the first its placeholder.
  sources.failed.insert("/p/broken.jpg");
  struct Case {
    const char* path;
    bool documentPlaceholder;
  };
  const Case cases[] = {{"/p/a.svg", true},
                        {"/p/b.pdf", true},
                        {"/p/c.x3f", true},
                        {"/p/broken.jpg", true},
                        {"/p/fine.jpg", false}};
  LogWatch log;
  for (const Case& c : cases) pm::browser::runImageThumbnailJob(&grid, c.path, 300);
  sources.answerHeld(nullptr);
  const auto answers = grid.callsOf("thumb+key");
  // Ends the test here if an answer is missing, because the loop below indexes the answers by
  // case.
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    const GridCall& a = answers[i];
    if (cases[i].documentPlaceholder)
      EXPECT_EQ(a.image, pm::browser::documentPlaceholder(cases[i].path, 300)) << cases[i].path;
    else
      EXPECT_EQ(a.image, nullptr) << cases[i].path;
    EXPECT_FALSE(a.key) << "a placeholder never carries the render key";
  }
  EXPECT_TRUE(log.contains("GRID: nil thumbnail for fine.jpg @300px"));
  // A null answer that was turned into a placeholder leaves no such line.
  EXPECT_FALSE(log.contains("nil thumbnail for a.svg"));
}

TEST_F(GridThumbnails, RenderKeyIsCurrentWhenTheLevelFileCarriesIt) {
  const GridImage cached = solidImage(4, 9);
  sources.renderKey = "abc123";
  struct Case {
    const char* path;
    const char* levelFile; // empty: none
    bool current;
  };
  // The key abc123 is looked for in the cached file's name: a_xabc123.jpg carries it,
  // b_xold999.jpg carries another, and c.jpg has no file.
  const Case cases[] = {{"/k/a.jpg", "/cache/a_xabc123.jpg", true},
                        {"/k/b.jpg", "/cache/b_xold999.jpg", false},
                        {"/k/c.jpg", "", false}};
  for (const Case& c : cases) {
    sources.inMemory[c.path] = cached;
    // An empty string adds no entry, so cachedLevelPath answers with an empty path.
    if (*c.levelFile) sources.levelFiles[c.path] = c.levelFile;
    pm::browser::runImageThumbnailJob(&grid, c.path, 256);
  }
  const auto answers = grid.callsOf("thumb+key");
  ASSERT_EQ(answers.size(), std::size(cases));
  for (size_t i = 0; i < std::size(cases); ++i) {
    // The key is delivered in all three cases; isCurrent alone says whether the file on disk
    // matches it.
    EXPECT_EQ(answers[i].key, std::optional<std::string>("abc123"));
    EXPECT_EQ(answers[i].isCurrent, cases[i].current) << cases[i].path;
  }
}

TEST_F(GridThumbnails, SlowAnswersAreLogged) {
  sources.inMemory["/t/slow.jpg"] = sources.inMemory["/t/quick.jpg"] = solidImage(4, 1);
  LogWatch log;
  // Takes the fake clock from 100.0 to 100.15 while the cache answers, which the log reports as
  // 150 ms. The 50 ms of quick.jpg are too short to be logged.
  sources.cacheDelay = 0.15;
  pm::browser::runImageThumbnailJob(&grid, "/t/slow.jpg", 256);
  sources.cacheDelay = 0.05;
  pm::browser::runImageThumbnailJob(&grid, "/t/quick.jpg", 256);
  EXPECT_TRUE(log.contains("GRID: slow.jpg @256px delivered in 150 ms")) << log.text();
  EXPECT_FALSE(log.contains("quick.jpg @256px delivered in"));
}

TEST_F(GridThumbnails, PlaceholderSizesAndSharing) {
  struct Case {
    GridImage image;
    int side;
  };
  // Sizes are clamped: 10 rises to 32 for documents and to 64 for audio, and 5000 falls to 1024
  // for both.
  const Case cases[] = {{pm::browser::documentPlaceholder("/d/a.pdf", 10), 32},
                        {pm::browser::documentPlaceholder("/d/a.pdf", 5000), 1024},
                        {pm::browser::audioPlaceholder("/a/a.mp3", 10), 64},
                        {pm::browser::audioPlaceholder("/a/a.mp3", 5000), 1024}};
  for (const Case& c : cases) {
    ASSERT_TRUE(c.image);
    EXPECT_EQ(c.image->width, c.side);
  }
  // The request for 10 was drawn at 32 and the extension counts without regard to case, so
  // other.PDF at 32 finds the same drawing.
  EXPECT_EQ(pm::browser::documentPlaceholder("/x/other.PDF", 32), cases[0].image)
      << "one drawing per label and size";
  EXPECT_NE(pm::browser::audioPlaceholder("/a/a.mp3", 200), pm::browser::audioPlaceholder("/a/a.mp3", 300));
  // A name without an extension still gets a drawing of the size asked for.
  EXPECT_EQ(pm::browser::documentPlaceholder("/x/README", 64)->width, 64);
  // The document placeholder is the document badge, pixel for pixel.
  const auto badge = pm::browser::documentNoticeImage("/d/z.svg", 180);
  EXPECT_EQ(pm::browser::documentPlaceholder("/d/z.svg", 180)->pixels, badge->pixels);
}

TEST_F(GridThumbnails, PlaceholdersStayWithinTheirBudget) {
  // Drawings of 16 MiB each: the sixth would pass the 64 MiB budget without the cap.
  int drawn = 0;
  // A drawing takes 2048 * 2048 * 4 = 16,777,216 bytes, so six come to 96 MiB and older ones have
  // to make room. The keys differ, so each round must draw anew.
  for (int i = 0; i < 6; ++i) {
    const GridImage image = pm::browser::cachedPlaceholder("budget|" + std::to_string(i), [&] {
      ++drawn;
      return solidImage(2048, uint8_t(i));
    });
    ASSERT_TRUE(image);
    // Checked in each round, so a total that passes the budget and is trimmed later would be
    // noticed.
    ASSERT_LE(pm::browser::placeholderBytes(), pm::browser::kPlaceholderBudgetBytes) << i;
  }
  EXPECT_EQ(drawn, 6);
  // The newest drawing is kept and shared.
  const GridImage again = pm::browser::cachedPlaceholder("budget|5", [] { return solidImage(1, 0); });
  // The lambda would give a width of 1, so 2048 shows that the stored drawing came back.
  EXPECT_EQ(again->width, 2048);
}

TEST_F(GridThumbnails, AudioPlaceholderPixels) {
  const auto image = pm::browser::audioPlaceholder("/a/track.flac", 256);
  ASSERT_TRUE(image);
  EXPECT_EQ(rgbaAt(*image, 0, 0), (std::array<int, 4>{33, 31, 31, 255}));
  // Inside the disc (centre 128, 112.64; radius 61.44), upper left, clear of the note.
  EXPECT_EQ(rgbaAt(*image, 90, 80), (std::array<int, 4>{69, 36, 18, 255}));
  // The label's rows lie below the disc.
  const auto label = rowsHolding(*image, {158, 153, 148}, 3);
  ASSERT_GE(label[0], 0);
  // 112 + 62 = 174 is the disc's lower edge, as 112.64 + 61.44 = 174.08.
  EXPECT_GT(label[0], 112 + 62);
  EXPECT_TRUE(
      matchesGolden("grid_audio_placeholder_flac_256", image->width, image->height, pixelBytes(*image)));
  const auto bare = pm::browser::audioPlaceholder("/a/noextension", 96);
  ASSERT_TRUE(bare);
  EXPECT_TRUE(matchesGolden("grid_audio_placeholder_bare_96", bare->width, bare->height, pixelBytes(*bare)));
}

TEST_F(GridThumbnails, FolderPreviewRetriedUntilGivenUp) {
  sources.folderPreviews["/f/ready"] = solidImage(4, 3);
  // /f/pending and /f/hopeless are both answered with null; being given up is what spares the
  // second a retry.
  sources.givenUp.insert("/f/hopeless");
  pm::browser::requestFolderThumbnail(&grid, "/f/ready", 280);
  pm::browser::requestFolderThumbnail(&grid, "/f/pending", 280);
  pm::browser::requestFolderThumbnail(&grid, "/f/hopeless", 280);
  auto thumbs = grid.callsOf("thumb");
  ASSERT_EQ(thumbs.size(), 1u);
  EXPECT_EQ(thumbs[0].target, "/f/ready");
  EXPECT_EQ(panels.queue.pendingTimers(), 1u) << "only the folder not given up is asked again";
  // The retry falls about two seconds after the request: nothing has happened at 1.9, and by 2.1
  // the grid has been told to forget the folder.
  panels.queue.advance(1.9);
  EXPECT_TRUE(grid.callsOf("forget").empty());
  panels.queue.advance(0.2);
  const auto forgets = grid.callsOf("forget");
  ASSERT_EQ(forgets.size(), 1u);
  EXPECT_EQ(forgets[0].target, "/f/pending");
}

TEST_F(GridThumbnails, PoolRunsJobsAndDeliversFromItsThreads) {
  for (int i = 0; i < 12; ++i)
    sources.inMemory["/q/" + std::to_string(i) + ".jpg"] = solidImage(2, uint8_t(i));
  // These jobs run on the pool's threads, while runImageThumbnailJob in the other tests has done
  // its work when it returns.
  for (int i = 0; i < 12; ++i)
    pm::browser::requestImageThumbnail(&grid, "/q/" + std::to_string(i) + ".jpg", 256);
  // Without this wait the deliveries could be counted while jobs are still running.
  pm::browser::thumbnailPool().waitUntilIdle();
  EXPECT_EQ(grid.callsOf("thumb+key").size(), 12u);
  EXPECT_LE(pm::browser::thumbnailPool().runningThreads(), pm::browser::ThumbnailPool::kThreads);
}

TEST(GridThumbnailPool, ThreadThatCannotStartIsLoggedAndRetried) {
  pm::browser::ThumbnailPool pool;
  std::atomic<int> ran{0};
  LogWatch log;
  // The fault is set on the class and not on this pool, so it has to be cleared below before a
  // thread can start.
  pm::browser::ThumbnailPool::setStartFaultForTesting([] { return true; });
  pool.post([&] { ++ran; });
  // The first job stays queued although no thread exists to run it.
  EXPECT_EQ(pool.runningThreads(), 0);
  EXPECT_TRUE(log.contains("GRID: a thumbnail thread could not start"));
  pm::browser::ThumbnailPool::setStartFaultForTesting(nullptr);
  // Posting tries to start a thread again, and both jobs then get their turn.
  pool.post([&] { ++ran; });
  pool.waitUntilIdle();
  EXPECT_EQ(ran.load(), 2) << "the job that waited runs once a thread starts";
  EXPECT_LE(pool.runningThreads(), pm::browser::ThumbnailPool::kThreads);
  pool.stop();
  pool.post([&] { ++ran; });
  EXPECT_EQ(ran.load(), 2) << "a stopped pool drops new jobs";
  EXPECT_EQ(pool.runningThreads(), 0);
}

TEST(GridFolderIcon, AlphaOfAnIconDrawnWithout) {
  // solidImage(2, 0) sets all bytes to 0, alpha included; copying it gives an image the test may
  // change.
  auto opaque = std::make_shared<vxlib::imageio::Image>(*solidImage(2, 0));
  // With four bytes to a pixel, byte 4 is the red of pixel (1, 0) and byte 7 its alpha.
  opaque->pixels[4] = 10; // the second pixel has some red
  const GridImage fixed = pm::browser::folderIconWithAlpha(opaque);
  // Where no pixel has alpha it is derived from the colour: black pixels become transparent and
  // the coloured one opaque.
  EXPECT_EQ(rgbaAt(*fixed, 0, 0)[3], 0);
  EXPECT_EQ(rgbaAt(*fixed, 1, 0)[3], 255);
  EXPECT_EQ(rgbaAt(*fixed, 0, 1)[3], 0);
  auto drawn = std::make_shared<vxlib::imageio::Image>(*solidImage(2, 0));
  drawn->pixels[4] = 10;
  drawn->pixels[7] = 3; // one pixel carries alpha: the icon keeps its own
  const GridImage kept = pm::browser::folderIconWithAlpha(drawn);
  // An icon that keeps its alpha comes back as the same object, not as a copy.
  EXPECT_EQ(kept, GridImage(drawn));
  EXPECT_EQ(pm::browser::folderIconWithAlpha(nullptr), nullptr);
}

} // namespace
} // namespace pm::test
