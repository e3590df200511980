// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of media facts, media.json and media previews on files made by ffmpeg.
#include "decode/media_facts.h"
#include "foundation/atomic_write.h"
#include "foundation/json.h"
#include "foundation/path.h"
#include "tests/decode/decode_test_support.h"
#include "tests/decode/media_test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <sys/stat.h>
#include <utime.h>
#include <vector>

namespace {

using pm::decode::MediaFacts;
using pm::decode::test::makeMp3;
using pm::decode::test::makeVideo;
using pm::decode::test::runFfmpeg;
using vxlib::imageio::Image;

// Makes short clips and songs with ffmpeg and checks the facts, log lines, preview pictures and
// media.json that come of them; further tests use text files, hand-written JSON and plain values.
// MediaFactsStore::shared() is one object for the whole process, so tests that go through it start
// with freshMediaStore to keep earlier facts out. Preview pixels are read as four bytes each, in
// rows that lie rowBytes apart.
const uint8_t* mediaPixel(const Image& image, int x, int y) {
  return image.pixels.data() + image.rowBytes * size_t(y) + size_t(x) * 4;
}

// Sets the file's modification time to seconds since 1970.
void setMediaModified(const std::string& path, double seconds) {
  // The fraction becomes nanoseconds: 1700000000.25 gives 1700000000 s and 250000000 ns. A quarter
  // is exact in binary, so the value can be compared after it is read back. The access time,
  // times[0], is set along with the modification time, times[1].
  struct timespec times[2];
  times[0].tv_sec = time_t(seconds);
  times[0].tv_nsec = long((seconds - std::floor(seconds)) * 1e9);
  times[1] = times[0];
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

TEST(MediaFacts, VideosGetTheirDisplaySizeCodecAndPreview) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  // The stored frame is 1440 wide with pixels 4/3 as wide as high, so it is shown at 1440 × 4/3 =
  // 1920 by 1080.
  const std::string anamorphic = makeVideo("anamorphic.mp4", "1440x1080", 0.3, {"-vf", "setsar=4/3"});
  const std::string stored = makeVideo("stored.mp4", "1920x1080", 0.3);
  const std::string portrait = pm::test::makeTempDir("portrait") + "/portrait.mov";
  // ffmpeg's rotate tag counts anticlockwise: 270 is a picture turned 90° clockwise to show it.
  ASSERT_TRUE(runFfmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=270", portrait}));
  const std::string small = makeVideo("small.m4v", "640x360", 0.3, {"-f", "mp4"});

  const struct {
    std::string path;
    int32_t width, height;      // facts
    // The longer side is brought down to 1024: 1920×1080 gives 1080 × 1024 / 1920 = 576 for the
    // other side. The 640×360 clip already fits and is not enlarged.
    int32_t previewW, previewH; // at 1024
    uint32_t sourceW, sourceH;
  } cases[] = {
      {anamorphic, 1920, 1080, 1024, 576, 1920, 1080},
      {portrait, 1080, 1920, 576, 1024, 1080, 1920},
      {small, 640, 360, 640, 360, 640, 360},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    std::string error;
    const auto facts = pm::decode::mediaFacts(c.path, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->width, c.width);
    EXPECT_EQ(facts->height, c.height);
    EXPECT_EQ(facts->codec, "H.264");
    EXPECT_FALSE(facts->hdr);
    EXPECT_FALSE(facts->hasArtwork);
    EXPECT_NEAR(facts->duration, 0.3, 0.05);
    EXPECT_EQ(facts->revision, 1);

    Image image;
    // Starts as true so that the check below proves the call itself set it to false.
    bool noCover = true;
    ASSERT_TRUE(pm::decode::decodeMediaPreview(c.path, 1024, image, &noCover, &error)) << error;
    EXPECT_FALSE(noCover);
    EXPECT_EQ(image.width, c.previewW);
    EXPECT_EQ(image.height, c.previewH);
    EXPECT_EQ(image.sourceWidth, c.sourceW);
    EXPECT_EQ(image.sourceHeight, c.sourceH);
    // The portrait clip's sizes are already those of the turned picture, so orientation stays 1
    // and a caller must not turn it again.
    EXPECT_EQ(image.orientation, 1);
  }
}

TEST(MediaFacts, HdrTransfersOfHevcAndTheirLabels) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  const struct {
    const char* transfer;
    std::optional<std::string> hdr;
    const char* label; // null: none
  } cases[] = {{"smpte2084", "pq", "HDR (PQ)"},
               {"arib-std-b67", "hlg", "HDR (HLG)"},
               {"bt709", std::nullopt, nullptr}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.transfer);
    const std::string path = pm::test::makeTempDir("hevc") + "/clip.mp4";
    // All three clips are 10-bit HEVC with BT.2020 colours and differ only in the transfer. The
    // bt709 case thus shows that depth and wide primaries alone do not make a clip HDR.
    ASSERT_TRUE(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "testsrc=size=64x64:rate=10:duration=0.2",
                           "-c:v",
                           "libx265",
                           "-preset",
                           "ultrafast",
                           "-x265-params",
                           "log-level=none",
                           "-pix_fmt",
                           "yuv420p10le",
                           "-color_primaries",
                           "bt2020",
                           "-colorspace",
                           "bt2020nc",
                           "-color_trc",
                           c.transfer,
                           "-tag:v",
                           "hvc1",
                           path}));
    // Watching starts before the first request for this file, so the one line expected below is
    // the one its probe writes. The 0.2 s clip reads 0:00 because durations are cut to whole
    // seconds.
    pm::decode::test::LogWatch log;
    std::string error;
    const auto facts = pm::decode::mediaFacts(path, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->codec, "HEVC");
    EXPECT_EQ(facts->hdr, c.hdr);
    const auto label = pm::decode::hdrDisplayLabel(*facts);
    EXPECT_EQ(label.has_value(), c.label != nullptr);
    // The label is compared only when both sides have one; c.label is null in the bt709 case and
    // cannot be made into a string.
    if (c.label && label) EXPECT_EQ(*label, c.label);
    const auto lines = log.messages("video");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              std::string("clip.mp4 — 0:00 · 64×64 · HEVC") + (c.label ? std::string(" · ") + c.label : ""));
  }
}

TEST(MediaFacts, AudioCoversGiveArtworkAndPreviews) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  const std::string plain = makeMp3("plain.mp3");
  const std::string folder = pm::test::makeTempDir("covered");
  const std::string cover = folder + "/cover.png";
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=red:size=40x20", "-frames:v", "1", cover}));
  const std::string covered = folder + "/covered.mp3";
  // Both inputs are copied without encoding, so the PNG's bytes lie unchanged inside the song,
  // where the search for its header below can find them. The attached_pic disposition marks the
  // picture as a cover and not a video track.
  ASSERT_TRUE(runFfmpeg({"-i", plain, "-i", cover, "-map", "0", "-map", "1", "-c", "copy", "-id3v2_version",
                         "3", "-disposition:v", "attached_pic", covered}));
  // The same file with the picture's header damaged: its bytes are no longer an image.
  std::string damagedBytes = pm::test::readFile(covered);
  // In a PNG the name IHDR is followed by four bytes of width and four of height. Zeroing these
  // eight bytes makes the picture 0×0 but keeps every length in the song as it was, so the cover
  // is still found and only its decoding fails.
  const size_t header = damagedBytes.find("IHDR");
  ASSERT_NE(header, std::string::npos);
  for (size_t i = header + 4; i < header + 12; ++i) damagedBytes[i] = 0;
  const std::string damaged = folder + "/damaged.mp3";
  ASSERT_TRUE(pm::test::writeFile(damaged, damagedBytes));

  pm::decode::test::LogWatch log;
  std::string error;
  auto facts = pm::decode::mediaFacts(covered, &error);
  ASSERT_TRUE(facts) << error;
  EXPECT_TRUE(facts->hasArtwork);
  EXPECT_EQ(facts->codec, "MP3");
  // The cover is a 40×20 picture, but its size is not reported as the size of the media: audio has
  // width and height 0.
  EXPECT_EQ(facts->width, 0);
  EXPECT_EQ(facts->height, 0);
  facts = pm::decode::mediaFacts(plain, &error);
  ASSERT_TRUE(facts) << error;
  EXPECT_FALSE(facts->hasArtwork);
  EXPECT_EQ(log.messages("video"), (std::vector<std::string>{"covered.mp3 — 0:00 · MP3 · cover",
                                                             "plain.mp3 — 0:00 · MP3 · no cover"}));

  Image image;
  bool noCover = true;
  ASSERT_TRUE(pm::decode::decodeMediaPreview(covered, 10, image, &noCover, &error)) << error;
  EXPECT_FALSE(noCover);
  // The 40×20 cover scaled to a longer side of 10 gives 10×5. The pixel read next is near the
  // middle, and its first byte is red.
  EXPECT_EQ(image.width, 10);
  EXPECT_EQ(image.height, 5);
  EXPECT_GT(mediaPixel(image, 5, 2)[0], 240);

  // A marker value: a failed preview must leave the caller's image as it was, so 3 has to survive
  // the call.
  image.width = 3;
  EXPECT_FALSE(pm::decode::decodeMediaPreview(plain, 256, image, &noCover, &error));
  EXPECT_TRUE(noCover);
  EXPECT_EQ(error, "the audio file has no embedded cover");
  EXPECT_EQ(image.width, 3);

  error.clear();
  EXPECT_FALSE(pm::decode::decodeMediaPreview(damaged, 256, image, &noCover, &error));
  // A cover that cannot be decoded is a different failure from having no cover, so noCover is
  // false here although the call failed. The call before left it true, so this call must have
  // reset it.
  EXPECT_FALSE(noCover);
  EXPECT_FALSE(error.empty());
  EXPECT_NE(error, "the audio file has no embedded cover");
}

TEST(MediaFacts, PosterFrameTimes) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  // Colour runs, a key frame on every frame; the poster shows the run it falls in.
  const struct {
    const char* name;
    // In the long clip green runs from 0.5 to 1.2 s and blue follows. The poster at 1 s is green,
    // while halfway, at 1.25 s, it would be blue. In the short clip green runs from 0.5 to 1.0 s,
    // so 0.75 s is green, while 1 s would already be the start of blue.
    const char* runs; // red, green, blue durations
    double duration;
  } cases[] = {
      {"short.mp4", "0.5,0.5,0.5", 1.5}, // halfway: 0.75 s, green
      {"long.mp4", "0.5,0.7,1.3", 2.5},  // 1 s in: green (halfway would be blue)
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string runs = c.runs;
    // Splits the text at its first and last comma. For "0.5,0.7,1.3" the commas are at 3 and 7, so
    // green is the three characters from position 4, "0.7".
    const std::string red = runs.substr(0, runs.find(','));
    const std::string green = runs.substr(runs.find(',') + 1, runs.rfind(',') - runs.find(',') - 1);
    const std::string blue = runs.substr(runs.rfind(',') + 1);
    const std::string path = pm::test::makeTempDir("poster") + "/" + c.name;
    ASSERT_TRUE(runFfmpeg({"-f",
                           "lavfi",
                           "-i",
                           "color=red:size=64x48:rate=10:duration=" + red,
                           "-f",
                           "lavfi",
                           "-i",
                           "color=lime:size=64x48:rate=10:duration=" + green,
                           "-f",
                           "lavfi",
                           "-i",
                           "color=blue:size=64x48:rate=10:duration=" + blue,
                           "-filter_complex",
                           "[0][1][2]concat=n=3:v=1[v]",
                           "-map",
                           "[v]",
                           "-c:v",
                           "libx264",
                           "-preset",
                           "ultrafast",
                           "-g",
                           "1",
                           "-pix_fmt",
                           "yuv420p",
                           path}));
    std::string error;
    const auto facts = pm::decode::mediaFacts(path, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_NEAR(facts->duration, c.duration, 0.05);
    Image image;
    ASSERT_TRUE(pm::decode::decodeMediaPreview(path, 64, image, nullptr, &error)) << error;
    // The middle pixel must be green. The source colour is lime, which has full green, since
    // ffmpeg's "green" is only half as bright and would miss the 200 limit. The limits leave room
    // for the loss in yuv420p and H.264.
    const uint8_t* p = mediaPixel(image, 32, 24);
    EXPECT_LT(p[0], 40);
    EXPECT_GT(p[1], 200);
    EXPECT_LT(p[2], 40);
  }
}

TEST(MediaFacts, MediaJsonIsWrittenReadAndReplacedAfterAChange) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  const std::string video = makeVideo("clip.mp4", "64x48", 0.3);
  const std::string cacheFolder = pm::test::makeTempDir("cache");
  const std::string json = cacheFolder + "/entry/media.json";
  pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider(
      [&](const std::string& source) { return source == video ? json : std::string(); });

  std::string error;
  auto facts = pm::decode::mediaFacts(video, &error);
  ASSERT_TRUE(facts) << error;
  vxjson::JsonValue written;
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(json), &written));
  EXPECT_EQ(written.getInteger("revision"), 1);
  EXPECT_EQ(written.getString("codec"), "H.264");
  EXPECT_EQ(written.getInteger("width"), 64);
  EXPECT_EQ(written.getInteger("sourceSize"), int64_t(pm::test::readFile(video).size()));
  // Reading the file back must give the same facts as the call returned, including the
  // modification time, so the number format may not lose digits.
  EXPECT_EQ(pm::decode::mediaFactsFromJson(pm::test::readFile(json)), facts);
  EXPECT_EQ(pm::test::namesIn(cacheFolder + "/entry"), (std::vector<std::string>{"media.json"}));

  // A fresh process reads the file instead of probing: a planted codec shows.
  pm::decode::MediaFacts planted = *facts;
  // Only the codec differs. The planted facts keep the video's size and modification time, without
  // which the file would count as stale and be probed again.
  planted.codec = "Planted";
  ASSERT_TRUE(pm::decode::writeTextFileAtomically(json, pm::decode::mediaFactsToJson(planted)));
  pm::decode::MediaFactsStore::shared().clearForTesting();
  pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider(
      [&](const std::string& source) { return source == video ? json : std::string(); });
  // The path provider is set and a valid media.json exists, yet nothing is found: cachedMediaFacts
  // looks only in memory and does not read the file. After mediaFacts has read it, the same lookup
  // succeeds.
  EXPECT_FALSE(pm::decode::cachedMediaFacts(video));
  facts = pm::decode::mediaFacts(video, &error);
  ASSERT_TRUE(facts) << error;
  EXPECT_EQ(facts->codec, "Planted");
  EXPECT_EQ(pm::decode::cachedMediaFacts(video), facts);

  // A touched file is probed again and its media.json rewritten.
  setMediaModified(video, 1700000000.25);
  facts = pm::decode::mediaFacts(video, &error);
  ASSERT_TRUE(facts) << error;
  EXPECT_EQ(facts->codec, "H.264");
  EXPECT_DOUBLE_EQ(facts->sourceModified, 1700000000.25);
  ASSERT_TRUE(vxjson::parse(pm::test::readFile(json), &written));
  EXPECT_EQ(written.getString("codec"), "H.264");
  EXPECT_DOUBLE_EQ(written.find("sourceModified")->number, 1700000000.25);

  // Stale or incomplete files are ignored and replaced by the next probe.
  const std::string current = pm::test::readFile(json);
  // Each case has one defect. Where facts can be read at all, they carry the "Planted" codec, so a
  // file accepted by mistake would show up as a codec other than H.264.
  const struct {
    const char* what;
    std::string text;
  } bad[] = {
      {"no hasArtwork", R"({"codec":"Planted","duration":0.3,"height":48,"revision":1,"sourceModified":)" +
                            vxjson::formatNumber(facts->sourceModified) + R"(,"sourceSize":)" +
                            std::to_string(facts->sourceSize) + R"(,"width":64})"},
      {"revision 2", pm::decode::mediaFactsToJson([&] {
         // Takes the current time and size, because the planted ones date from before the touch
         // and would get the file refused for that reason instead of for its revision.
         auto f = planted;
         f.sourceModified = facts->sourceModified;
         f.sourceSize = facts->sourceSize;
         f.revision = 2;
         return f;
       }())},
      {"other size", pm::decode::mediaFactsToJson([&] {
         auto f = planted;
         f.sourceModified = facts->sourceModified;
         // One byte off is enough: the stored size must equal the video's size, while the time and
         // revision are right here.
         f.sourceSize = facts->sourceSize + 1;
         return f;
       }())},
      {"not JSON", "{\"duration\":"},
  };
  for (const auto& b : bad) {
    SCOPED_TRACE(b.what);
    ASSERT_TRUE(pm::test::writeFile(json, b.text));
    // Without this the facts in memory would answer, and the bad file would never be read.
    pm::decode::MediaFactsStore::shared().clearForTesting();
    pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider([&](const std::string&) { return json; });
    facts = pm::decode::mediaFacts(video, &error);
    ASSERT_TRUE(facts) << error;
    EXPECT_EQ(facts->codec, "H.264");
    EXPECT_EQ(pm::test::readFile(json), current);
  }
}

// Reports a full disk at the step that creates the temporary file and 0, no error, at the other
// steps. The write therefore fails before anything reaches the folder.
int failMediaJsonTemporary(pm::AtomicWriteStep step, size_t*) {
  return step == pm::AtomicWriteStep::CreateTemp ? ENOSPC : 0;
}

TEST(MediaFacts, AFailedMediaJsonWriteIsLoggedAndTheFactsStillCome) {
  REQUIRE_FFMPEG();
  pm::decode::test::freshMediaStore();
  const std::string video = makeVideo("nowrite.mp4", "64x48", 0.2);
  const std::string json = pm::test::makeTempDir("cache") + "/media.json";
  pm::decode::MediaFactsStore::shared().setMediaJsonPathProvider([&](const std::string&) { return json; });
  pm::decode::test::LogWatch log;
  pm::setAtomicWriteFaultHook(failMediaJsonTemporary);
  std::string error;
  const auto facts = pm::decode::mediaFacts(video, &error);
  // The hook is removed before the first ASSERT, which could leave the test early and let the
  // fault reach writes in later tests.
  pm::setAtomicWriteFaultHook(nullptr);
  ASSERT_TRUE(facts) << error;
  const auto lines = log.messages("video");
  // A probe normally logs one line, as the HDR test shows. The failed write adds its own, and that
  // one comes first.
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], "nowrite.mp4 — media.json not written");
  EXPECT_FALSE(pm::path::exists(json));
  // The facts are remembered all the same.
  EXPECT_EQ(pm::decode::cachedMediaFacts(video), facts);
}

// The files are plain text written here, so ffmpeg is not needed to make them. The photo exists
// and is refused for its kind, whereas missing.mov is of an accepted kind and is refused because
// it is not there.
TEST(MediaFacts, RefusalsAndFailedProbes) {
  pm::decode::test::freshMediaStore();
  const std::string folder = pm::test::makeTempDir("refusals");
  ASSERT_TRUE(pm::test::writeFile(folder + "/text.mp4", "not a movie at all"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/photo.jpg", "x"));
  ASSERT_TRUE(pm::test::writeFile(folder + "/text.mp3", "not a song"));
  std::string error;
  EXPECT_FALSE(pm::decode::mediaFacts(folder + "/photo.jpg", &error));
  EXPECT_EQ(error, "not a video or audio file");
  EXPECT_FALSE(pm::decode::mediaFacts(folder + "/missing.mov", &error));
  EXPECT_EQ(error, "the file is missing");
  for (const char* name : {"text.mp4", "text.mp3"}) {
    error.clear();
    EXPECT_FALSE(pm::decode::mediaFacts(folder + "/" + name, &error)) << name;
    EXPECT_FALSE(error.empty()) << name;
    // Only successes are kept in memory, so a file that failed once can be probed again later, for
    // example after it has been copied in full.
    EXPECT_FALSE(pm::decode::cachedMediaFacts(folder + "/" + name)) << "a failed probe was remembered";
  }

  Image image;
  bool noCover = true;
  // The file is no movie either, but the empty size is the error that gets reported. noCover went
  // in as true and must come back false, since it stands only for audio without a cover.
  EXPECT_FALSE(pm::decode::decodeMediaPreview(folder + "/text.mp4", 0, image, &noCover, &error));
  EXPECT_EQ(error, "the requested size is empty");
  EXPECT_FALSE(noCover);
  EXPECT_FALSE(pm::decode::decodeMediaPreview(folder + "/photo.jpg", 64, image, &noCover, &error));
  EXPECT_EQ(error, "not a video or audio file");
  error.clear();
  EXPECT_FALSE(pm::decode::decodeMediaPreview(folder + "/text.mp4", 64, image, &noCover, &error));
  EXPECT_FALSE(error.empty());
}

TEST(MediaFacts, DisplayTexts) {
  // Fractions are cut, not rounded, so 59.9 is 0:59. Hours appear from 3600 on: 3725.4 is 1 × 3600
  // + 2 × 60 + 5, or 1:02:05. Negative, NaN and infinite values give 0:00; the last two must be
  // caught before any conversion to an integer, which C++ leaves undefined for them.
  const struct {
    double seconds;
    const char* text;
  } durations[] = {{59.9, "0:59"},     {3600, "1:00:00"}, {3725.4, "1:02:05"},
                   {0, "0:00"},        {-3, "0:00"},      {NAN, "0:00"},
                   {INFINITY, "0:00"}, {61, "1:01"},      {36000.5, "10:00:00"}};
  for (const auto& d : durations) EXPECT_EQ(pm::decode::mediaDurationText(d.seconds), d.text) << d.seconds;

  // Known codes match in either case, as "HVC1" shows. An unknown code is shown as it is without
  // its outer spaces, and a blank one becomes "?".
  const struct {
    const char* code;
    const char* name;
  } codecs[] = {{"avc1", "H.264"}, {"HVC1", "HEVC"},        {"dvh1", "HEVC"}, {"apch", "ProRes 422 HQ"},
                {"aac ", "AAC"},   {".mp3", "MP3"},         {"lpcm", "PCM"},  {"ec-3", "E-AC-3"},
                {"av01", "AV1"},   {"mjpg", "Motion JPEG"}, {" abc ", "abc"}, {"", "?"},
                {"   ", "?"},      {"vp09", "vp09"}};
  for (const auto& c : codecs)
    EXPECT_EQ(pm::decode::codecDisplayName(c.code), c.name) << "'" << c.code << "'";

  MediaFacts facts;
  EXPECT_FALSE(pm::decode::hdrDisplayLabel(facts));
  facts.hdr = "dolby";
  EXPECT_EQ(pm::decode::hdrDisplayLabel(facts), "Dolby Vision");
  // Unlike an unknown codec, an unknown hdr value is not shown as it stands: it gives no label.
  facts.hdr = "other";
  EXPECT_FALSE(pm::decode::hdrDisplayLabel(facts));
}

TEST(MediaFacts, JsonFormatRoundTripsWithSortedKeys) {
  MediaFacts facts;
  facts.duration = 12.5;
  facts.width = 1920;
  facts.height = 1080;
  facts.codec = "HEVC";
  facts.hdr = "pq";
  // Near 1.7e9 neighbouring doubles are about 0.00000024 apart, so six decimals survive only if
  // the writer prints enough digits. The size below is above the 32-bit limit of 4294967295 and
  // must be held and written as a 64-bit number.
  facts.sourceModified = 1700000000.123456;
  facts.sourceSize = 123456789012;
  EXPECT_EQ(pm::decode::mediaFactsToJson(facts),
            R"({"codec":"HEVC","duration":12.5,"hasArtwork":false,"hdr":"pq","height":1080,"revision":1,)"
            R"("sourceModified":1700000000.123456,"sourceSize":123456789012,"width":1920})");
  EXPECT_EQ(pm::decode::mediaFactsFromJson(pm::decode::mediaFactsToJson(facts)), facts);

  // Holds the required keys only; codec, hdr and revision are absent. The fractions show that
  // sizes are cut and not rounded: 2.9 is read as 2 and 5.7 as 5.
  const std::string base =
      R"("duration":1,"hasArtwork":true,"height":2.9,"sourceModified":3,"sourceSize":4,"width":5.7)";
  const auto read = pm::decode::mediaFactsFromJson("{" + base + "}");
  ASSERT_TRUE(read);
  EXPECT_EQ(read->height, 2);
  EXPECT_EQ(read->width, 5);
  EXPECT_EQ(read->revision, 1); // absent: 1
  EXPECT_FALSE(read->codec);
  // In order: a number where a boolean is needed, a string where a number is needed, no
  // sourceSize, a height too large for a 32-bit integer, an array instead of an object, and no
  // text at all. Each required key must be present with its right type, or the whole text is
  // refused.
  const char* refused[] = {
      R"({"duration":1,"hasArtwork":1,"height":2,"sourceModified":3,"sourceSize":4,"width":5})",
      R"({"duration":"1","hasArtwork":true,"height":2,"sourceModified":3,"sourceSize":4,"width":5})",
      R"({"duration":1,"hasArtwork":true,"height":2,"sourceModified":3,"width":5})",
      R"({"duration":1,"hasArtwork":true,"height":1e300,"sourceModified":3,"sourceSize":4,"width":5})",
      R"([1,2])",
      "",
  };
  for (const char* text : refused) EXPECT_FALSE(pm::decode::mediaFactsFromJson(text)) << text;
  // Codec and hdr of another type are left out; a revision of another type counts as 1.
  const auto loose = pm::decode::mediaFactsFromJson("{" + base + R"(,"codec":5,"hdr":null,"revision":"x"})");
  ASSERT_TRUE(loose);
  EXPECT_FALSE(loose->codec);
  EXPECT_FALSE(loose->hdr);
  EXPECT_EQ(loose->revision, 1);
}

TEST(MediaFacts, TheMemoryIsEmptiedWhenItPassesItsBound) {
  pm::decode::test::freshMediaStore();
  auto& store = pm::decode::MediaFactsStore::shared();
  MediaFacts facts;
  // The loop includes kMaxEntries itself, so it stores one entry more than the bound, 20001 in
  // all, and nothing has been dropped yet.
  for (size_t i = 0; i <= pm::decode::MediaFactsStore::kMaxEntries; ++i)
    store.remember("/media/clip" + std::to_string(i) + ".mp4", facts);
  EXPECT_EQ(store.size(), 20001u);
  facts.width = 7;
  store.remember("/media/one-more.mp4", facts);
  // This call found the store past its bound, so it dropped all the old entries and then added its
  // own. There is no eviction one by one, and clip0 is gone with the rest.
  EXPECT_EQ(store.size(), 1u);
  // These paths are made up and no such files are created, so the lookup goes by the key alone.
  EXPECT_EQ(pm::decode::cachedMediaFacts("/media/one-more.mp4")->width, 7);
  EXPECT_FALSE(pm::decode::cachedMediaFacts("/media/clip0.mp4"));
  // Keys are the byte-exact path key: the same file through "." and "//" is one entry.
  EXPECT_TRUE(pm::decode::cachedMediaFacts("/media/./one-more.mp4"));
  // Case is not folded, so a name in capitals is another key.
  EXPECT_FALSE(pm::decode::cachedMediaFacts("/media/ONE-MORE.mp4"));
}

} // namespace
