// SPDX-License-Identifier: GPL-3.0-or-later
// Tests of media facts, video frames and audio covers on files made by ffmpeg.
#include "foundation/imageio/image_decoder.h"
#include "platform/media_frames.h"
#include "tests/support/ffmpeg_fixtures.h"
#include "tests/support/test_support.h"

extern "C" {
#include <libavcodec/codec_id.h>
#include <libavutil/error.h>
}

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

using pm::test::makeAudio;
using pm::test::makeVideo;
using pm::test::runFfmpeg;

// Drives the media functions on small files that ffmpeg makes during the run, and compares facts,
// pictures, covers and error texts with what is known from how each file was made. The usual path
// is to make a file, let probeMedia fill the facts, then let videoFrameAt decode a picture from
// the same path. Facts describe the stored stream, with its rotation as a separate number, while a
// decoded frame already has the turn applied to its pixels, size and pixel aspect. The failure
// test presets its outputs, so that a result left over from before the call shows up.
TEST(MediaFrames, HdVideoProbesAndDecodesAtItsVisibleSize) {
  REQUIRE_FFMPEG();
  // x264 codes 1080 rows as 1088 and crops them back.
  const std::string path = makeVideo("hd.mp4", "1920x1080", 0.2);
  pm::platform::MediaFacts facts;
  std::string error;
  // ASSERT rather than EXPECT, because every check below reads the facts; the error text is
  // streamed so that a failed probe names its cause.
  ASSERT_TRUE(pm::platform::probeMedia(path, facts, &error)) << error;
  EXPECT_TRUE(facts.hasVideo);
  EXPECT_EQ(facts.width, 1920u);
  EXPECT_EQ(facts.height, 1080u);
  EXPECT_EQ(facts.videoCodec, "h264");
  // The video has ten frames a second, so 0.05 is half a frame: a duration one frame too long or
  // too short fails.
  EXPECT_NEAR(facts.duration, 0.2, 0.05);
  EXPECT_EQ(facts.rotation, 0);
  EXPECT_EQ(facts.pixelAspectX, 1);
  EXPECT_EQ(facts.pixelAspectY, 1);
  EXPECT_EQ(facts.hdrTransfer, 0);
  EXPECT_FALSE(facts.hasAudio);
  EXPECT_EQ(facts.audioCodec, "");

  pm::platform::VideoFrame frame;
  // The arguments after the path are the wanted time and the tolerance, both in seconds. Time 0
  // must give the very first frame, whatever the tolerance.
  ASSERT_TRUE(pm::platform::videoFrameAt(path, 0, 0.5, frame, &error)) << error;
  EXPECT_EQ(frame.image.width, 1920);
  EXPECT_EQ(frame.image.height, 1080);
  // Rows are tightly packed: 1920 pixels of 4 bytes make 7680 bytes, with no padding carried over
  // from the decoder's own buffers.
  EXPECT_EQ(frame.image.rowBytes, 1920u * 4);
  EXPECT_EQ(frame.image.format, vxlib::imageio::PixelFormat::rgba8);
  EXPECT_EQ(frame.image.orientation, 1);
  EXPECT_EQ(frame.seconds, 0);

  // The same stream with a display matrix that turns it 90° clockwise: a portrait picture.
  const std::string portrait = pm::test::makeTempDir("portrait") + "/hd-portrait.mp4";
  // Copying the codec data leaves the coded pictures as they are and changes only the container's
  // matrix. That is why the width below stays 1920 while the decoded frame becomes 1080 wide.
  ASSERT_TRUE(runFfmpeg({"-i", path, "-c", "copy", "-metadata:s:v:0", "rotate=270", portrait}));
  ASSERT_TRUE(pm::platform::probeMedia(portrait, facts, &error)) << error;
  EXPECT_EQ(facts.rotation, 90);
  EXPECT_EQ(facts.width, 1920u);
  ASSERT_TRUE(pm::platform::videoFrameAt(portrait, 0, 0.5, frame, &error)) << error;
  EXPECT_EQ(frame.image.width, 1080);
  EXPECT_EQ(frame.image.height, 1920);
}

TEST(MediaFrames, BottomUpRowsComeOutUpright) {
  REQUIRE_FFMPEG();
  // Uncompressed RGB in AVI is stored bottom row first; the decoder hands it out with a negative
  // row pitch. Red above blue must stay red above blue.
  const std::string path = pm::test::makeTempDir("raw") + "/raw.avi";
  // The blue box starts at row 16 and is 16 rows high, so rows 0 to 15 are red and rows 16 to 31
  // are blue.
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i",
                         "color=red:size=64x32:rate=10:duration=0.2,drawbox=y=16:h=16:color=blue:t=fill",
                         "-c:v", "rawvideo", "-pix_fmt", "bgr24", path}));
  pm::platform::VideoFrame frame;
  std::string error;
  ASSERT_TRUE(pm::platform::videoFrameAt(path, 0, 0, frame, &error)) << error;
  ASSERT_EQ(frame.image.width, 64);
  ASSERT_EQ(frame.image.height, 32);
  // Column 10 in row 2 and in row 29, each two rows in from its edge. They mirror each other, so a
  // picture turned upside down would swap the two colours and fail. The size assertions above keep
  // both pointers inside the pixels.
  const uint8_t* top = frame.image.pixels.data() + frame.image.rowBytes * 2 + 10 * 4;
  const uint8_t* bottom = frame.image.pixels.data() + frame.image.rowBytes * 29 + 10 * 4;
  // The source passes through YUV on its way into the file: colours within a few levels.
  EXPECT_GT(top[0], 240);
  // Byte 0 is red and byte 2 is blue. The file holds them in BGR order, so checking both channels
  // also catches a missing swap.
  EXPECT_LT(top[2], 15);
  EXPECT_LT(bottom[0], 15);
  EXPECT_GT(bottom[2], 240);
  // The source format has no alpha channel; the conversion to RGBA has to fill in 255 itself.
  EXPECT_EQ(top[3], 255);
}

TEST(MediaFrames, PortraitVideoComesOutTurnedWithItsPixelAspectExchanged) {
  REQUIRE_FFMPEG();
  // A display matrix that turns the picture 90° clockwise, as phones store portrait video (ffmpeg's
  // rotate tag counts the other way), and pixels 4:3 wide.
  const std::string stored = makeVideo("stored.mp4", "320x180", 2, {"-vf", "setsar=4/3"});
  const std::string path = pm::test::makeTempDir("portrait") + "/portrait.mp4";
  ASSERT_TRUE(runFfmpeg({"-i", stored, "-c", "copy", "-metadata:s:v:0", "rotate=270", path}));
  pm::platform::MediaFacts facts;
  std::string error;
  ASSERT_TRUE(pm::platform::probeMedia(path, facts, &error)) << error;
  // Width, height and pixel aspect are those of the stored landscape picture. A caller that wants
  // the displayed shape has to apply the rotation itself, as the frame below already does.
  EXPECT_EQ(facts.width, 320u);
  EXPECT_EQ(facts.height, 180u);
  EXPECT_EQ(facts.rotation, 90);
  EXPECT_EQ(facts.pixelAspectX, 4);
  EXPECT_EQ(facts.pixelAspectY, 3);

  pm::platform::VideoFrame frame;
  // With tolerance 0 nothing earlier than the wanted time will do. At ten frames a second 0.5 is
  // frame 5, counted from 0, the same frame that the select filter picks for the reference below.
  ASSERT_TRUE(pm::platform::videoFrameAt(path, 0.5, 0, frame, &error)) << error;
  // These must stop the test on a mismatch, since the comparison loop below indexes the pixels by
  // 180 and 320.
  ASSERT_EQ(frame.image.width, 180);
  ASSERT_EQ(frame.image.height, 320);
  // A quarter turn lays the wide side of each pixel upright, so 4:3 becomes 3:4.
  EXPECT_EQ(frame.pixelAspectX, 3);
  EXPECT_EQ(frame.pixelAspectY, 4);
  EXPECT_DOUBLE_EQ(frame.seconds, 0.5);

  // ffmpeg turns the same frame upright by the same matrix: the pictures agree.
  const std::string reference = pm::test::makeTempDir("reference") + "/frame5.png";
  // ffmpeg applies the display matrix by default when it decodes, before the filters run. The
  // backslash keeps the comma inside eq() from being read as the start of the next filter.
  ASSERT_TRUE(
      runFfmpeg({"-i", path, "-vf", "select=eq(n\\,5),scale=flags=bicubic+accurate_rnd+full_chroma_int",
                 "-frames:v", "1", reference}));
  vxlib::imageio::Image expected;
  ASSERT_TRUE(vxlib::imageio::decodeFile(reference, {}, expected, &error)) << error;
  ASSERT_EQ(expected.width, 180);
  ASSERT_EQ(expected.height, 320);
  // Sums the absolute differences of the colour bytes; every fourth byte is alpha and is left out.
  // Each image is indexed by its own rowBytes, because the two need not pad their rows alike.
  double difference = 0;
  for (int y = 0; y < 320; ++y)
    for (int x = 0; x < 180 * 4; ++x)
      if (x % 4 != 3)
        difference += std::abs(int(frame.image.pixels[frame.image.rowBytes * y + x]) -
                               int(expected.pixels[expected.rowBytes * y + x]));
  // 180 × 320 × 3 is 172800 colour values, so the limit is a mean of two levels. Two YUV to RGB
  // conversions may round differently, and a single pixel may be further off than the mean.
  EXPECT_LT(difference / (180 * 320 * 3), 2.0);
  // Starts at byte 3 and steps by 4, so it visits the alpha bytes only. ASSERT ends the test at
  // the first bad one instead of reporting thousands.
  for (size_t i = 3; i < frame.image.pixels.size(); i += 4) ASSERT_EQ(frame.image.pixels[i], 255);
}

TEST(MediaFrames, FrameTimesAroundKeyFramesAndPastTheEnd) {
  REQUIRE_FFMPEG();
  // 20 frames, 0.0 to 1.9 seconds, key frames every 0.5 seconds.
  const std::string path = makeVideo("times.mp4", "160x120", 2);
  // The tolerance says how much earlier than the wanted time a frame may be. For 1.3 with
  // tolerance 0.5 anything from 0.8 on will do, so the key frame at 1.0 is returned; with
  // tolerance 0 decoding has to go on to 1.3.
  const struct {
    double seconds;
    double tolerance;
    double expected;
  } cases[] = {
      {0, 0.5, 0},                    // no seek: the first frame
      {0.5, 0.5, 0.5},                // the first frame after the seek is taken
      {1.0, 0.5, 1.0}, {1.3, 0, 1.3}, // decoded on from the key frame at 1.0
      {1.3, 0.5, 1.0},                // the key frame is early enough
      {10, 0.5, 1.9},                 // past the end: the last frame
  };
  for (const auto& c : cases) {
    pm::platform::VideoFrame frame;
    std::string error;
    ASSERT_TRUE(pm::platform::videoFrameAt(path, c.seconds, c.tolerance, frame, &error))
        << c.seconds << ": " << error;
    EXPECT_NEAR(frame.seconds, c.expected, 1e-6) << "at " << c.seconds << " tolerance " << c.tolerance;
    // A frame may be early by the tolerance at most, with 1e-6 for rounding. A time past the
    // two-second end gets the bound 0 instead: for 10 the last frame is at 1.9, far below 10 −
    // 0.5.
    EXPECT_GE(frame.seconds, c.seconds >= 2 ? 0 : c.seconds - c.tolerance - 1e-6);
    EXPECT_EQ(frame.image.width, 160);
  }
}

TEST(MediaFrames, HdrTransferFromTheStreamsTransferCharacteristic) {
  REQUIRE_FFMPEG();
  // PQ (smpte2084) is reported as 1 and HLG (arib-std-b67) as 2. An ordinary bt709 stream and one
  // that states nothing both give 0, so 0 cannot tell those two apart.
  const struct {
    const char* transfer; // null: not stated
    int32_t expected;
  } cases[] = {{nullptr, 0}, {"bt709", 0}, {"smpte2084", 1}, {"arib-std-b67", 2}};
  for (const auto& c : cases) {
    std::vector<std::string> extra;
    // For the null row the list stays empty, so ffmpeg gets no transfer option at all.
    if (c.transfer) extra = {"-color_trc", c.transfer};
    const std::string path = makeVideo("hdr.mp4", "64x64", 0.1, extra);
    pm::platform::MediaFacts facts;
    std::string error;
    ASSERT_TRUE(pm::platform::probeMedia(path, facts, &error)) << error;
    // The null row needs a substitute text, since streaming a null char pointer is not allowed.
    EXPECT_EQ(facts.hdrTransfer, c.expected) << (c.transfer ? c.transfer : "none");
  }
}

TEST(MediaFrames, AudioOnlyFilesProbeWithTheirCodecCode) {
  REQUIRE_FFMPEG();
  // Codes are four characters long, so the one for AAC ends in a space. Signed 16-bit and float
  // PCM share one code. The last rows have audio that can be probed but no code: hasAudio is still
  // true and audioCodec is empty, so an empty code must not be read as a missing track.
  const struct {
    const char* name;
    const char* codec;
    const char* expected;
  } cases[] = {
      {"a.mp3", "libmp3lame", ".mp3"}, {"a.m4a", "aac", "aac "},       {"a.ac3", "ac3", "ac-3"},
      {"a.eac3", "eac3", "ec-3"},      {"b.m4a", "alac", "alac"},      {"a.flac", "flac", "flac"},
      {"a.opus", "libopus", "opus"},   {"a.wav", "pcm_s16le", "lpcm"}, {"b.wav", "pcm_f32le", "lpcm"},
      {"c.wav", "pcm_mulaw", ""},      {"a.mp2", "mp2", ""},           {"a.ogg", "libvorbis", ""},
  };
  for (const auto& c : cases) {
    const std::string path = makeAudio(c.name, c.codec);
    pm::platform::MediaFacts facts;
    std::string error;
    ASSERT_TRUE(pm::platform::probeMedia(path, facts, &error)) << c.codec << ": " << error;
    EXPECT_TRUE(facts.hasAudio) << c.codec;
    EXPECT_EQ(facts.audioCodec, c.expected) << c.codec;
    EXPECT_FALSE(facts.hasVideo) << c.codec;
    EXPECT_EQ(facts.videoCodec, "") << c.codec;
    // The tolerance is wide because compressed audio is stored in whole codec frames, with
    // padding, and can come out longer than the 0.2 seconds that went in.
    EXPECT_NEAR(facts.duration, 0.2, 0.1) << c.codec;
  }
}

TEST(MediaFrames, Mp3CoverComesBackByteForByteFrontCoverFirst) {
  REQUIRE_FFMPEG();
  const std::string dir = pm::test::makeTempDir("cover");
  const std::string front = dir + "/front.jpg";
  const std::string back = dir + "/back.png";
  // The two covers differ in format, size and colour, so their bytes cannot be equal and the
  // comparison below shows which one was returned.
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=red:size=32x24", "-frames:v", "1", front}));
  ASSERT_TRUE(runFfmpeg({"-f", "lavfi", "-i", "color=blue:size=16x16", "-frames:v", "1", back}));
  const std::string song = makeAudio("song.mp3", "libmp3lame");
  const std::string withCovers = dir + "/covers.mp3";
  // The back cover is stored first; the pictures are copied into the tag untouched.
  ASSERT_TRUE(runFfmpeg({"-i",
                         song,
                         "-i",
                         back,
                         "-i",
                         front,
                         "-map",
                         "0",
                         "-map",
                         "1",
                         "-map",
                         "2",
                         "-c:a",
                         "copy",
                         "-c:v",
                         "copy",
                         "-id3v2_version",
                         "3",
                         "-metadata:s:v:0",
                         "comment=Cover (back)",
                         "-metadata:s:v:1",
                         "comment=Cover (front)",
                         "-disposition:v",
                         "attached_pic",
                         withCovers}));

  // Content from before the call has to be replaced; appending to it would break the comparison
  // with the file.
  std::string bytes = "stale";
  std::string error;
  ASSERT_TRUE(pm::platform::embeddedAudioCover(withCovers, bytes, &error)) << error;
  // The front cover is the second picture in the tag, so it must be chosen by its type and not by
  // its position. Equal bytes also mean that the picture was not decoded and encoded again.
  EXPECT_EQ(bytes, pm::test::readFile(front));

  // The pictures are not a video track.
  pm::platform::MediaFacts facts;
  // FFmpeg presents attached pictures as video streams, so the probe has to pass over them or
  // every song with a cover would count as a video.
  ASSERT_TRUE(pm::platform::probeMedia(withCovers, facts, &error)) << error;
  EXPECT_FALSE(facts.hasVideo);
  EXPECT_EQ(facts.audioCodec, ".mp3");

  const std::string pmtool = pm::test::binPath("pmtool");
  const std::string out = dir + "/out.jpg";
  std::string output;
  ASSERT_EQ(pm::test::run({pmtool, "media", withCovers, "--cover", out}, &output), 0) << output;
  EXPECT_EQ(output, "cover: " + std::to_string(bytes.size()) + " bytes\n");
  EXPECT_EQ(pm::test::readFile(out), bytes);
}

TEST(MediaFrames, FailuresNameTheirCauseAndLeaveEmptyResults) {
  REQUIRE_FFMPEG();
  const std::string dir = pm::test::makeTempDir("bad");
  const std::string text = dir + "/notes.mp4";
  ASSERT_TRUE(pm::test::writeFile(text, "These are notes, not a video.\n"));
  const std::string fifo = dir + "/fifo.mp4";
  // Opening a FIFO for reading normally waits until a writer appears. There is none here, so a
  // reader that simply opened the path would hang the test instead of failing it.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string song = makeAudio("song.mp3", "libmp3lame");
  // A playlist naming a real video elsewhere: the reader must not follow it.
  const std::string segment = makeVideo("segment.ts", "64x64", 0.5);
  const std::string playlist = dir + "/playlist.mp4";
  ASSERT_TRUE(pm::test::writeFile(playlist, "#EXTM3U\n#EXT-X-TARGETDURATION:1\n#EXTINF:0.5,\n" + segment +
                                                "\n#EXT-X-ENDLIST\n"));
  // The expected texts are put together as prefix, FFmpeg's message, its number and, for some
  // codes, a hint in brackets. The numbers come from the AVERROR macros, so they follow the
  // headers the test is built with.
  const std::string open = "the media decoder cannot open the file: ";
  const std::string notFound =
      open + "No such file or directory (" + std::to_string(AVERROR(ENOENT)) + ") (file not found)";
  const std::string notMedia = open + "Invalid data found when processing input (" +
                               std::to_string(AVERROR_INVALIDDATA) +
                               ") (the media decoder does not read this container)";
  const std::string notRegular = open + "not a regular file";
  // An empty probeError means that the probe has to succeed. Only the song is such a row: it has
  // valid facts but neither a video track nor a cover.
  const struct {
    const char* name;
    std::string path;
    std::string probeError, frameError, coverError;
  } cases[] = {
      {"missing", dir + "/missing.mp4", notFound, notFound, notFound},
      {"text file", text, notMedia, notMedia, notMedia},
      {"FIFO without a writer", fifo, notRegular, notRegular, notRegular},
      {"folder", dir, notRegular, notRegular, notRegular},
      {"playlist naming another file", playlist, notMedia, notMedia, notMedia},
      {"audio only", song, "",
       "the file has no video track: Stream not found (" + std::to_string(AVERROR_STREAM_NOT_FOUND) + ")",
       "the audio file has no embedded cover"},
  };
  for (const auto& c : cases) {
    pm::platform::MediaFacts facts;
    // A width that no failed probe may leave behind; the check below expects it back at 0.
    facts.width = 5;
    std::string error;
    EXPECT_EQ(pm::platform::probeMedia(c.path, facts, &error), c.probeError.empty()) << c.name;
    if (!c.probeError.empty()) {
      EXPECT_EQ(error, c.probeError) << c.name;
      EXPECT_EQ(facts.width, 0u) << c.name;
    }
    pm::platform::VideoFrame frame;
    // Both presets differ from the values of a fresh frame, 0 seconds and aspect 1, so the checks
    // below fail if the call returns without resetting the frame.
    frame.seconds = 3;
    frame.pixelAspectX = 2;
    EXPECT_FALSE(pm::platform::videoFrameAt(c.path, 1, 0.5, frame, &error)) << c.name;
    // The same error string serves all three calls in a row. Comparing it exactly also shows that
    // each failure replaces the earlier text instead of adding to it.
    EXPECT_EQ(error, c.frameError) << c.name;
    EXPECT_EQ(frame.seconds, 0) << c.name;
    EXPECT_EQ(frame.pixelAspectX, 1) << c.name;
    EXPECT_TRUE(frame.image.pixels.empty()) << c.name;
    std::string bytes = "stale";
    EXPECT_FALSE(pm::platform::embeddedAudioCover(c.path, bytes, &error)) << c.name;
    EXPECT_EQ(error, c.coverError) << c.name;
    EXPECT_EQ(bytes, "") << c.name;
  }
}

TEST(MediaFrames, PmtoolPrintsFactsAndWritesAFrame) {
  REQUIRE_FFMPEG();
  const std::string path = makeVideo("tool.mp4", "160x120", 2);
  const std::string png = pm::test::makeTempDir("out") + "/frame.png";
  const std::string pmtool = pm::test::binPath("pmtool");
  std::string output;
  ASSERT_EQ(pm::test::run({pmtool, "media", path, "--frame", "1", "-o", png}, &output), 0) << output;
  EXPECT_EQ(output, "duration: 2.000\nvideo: 160x120 \"h264\" aspect 1:1 rotation 0 hdr 0\n"
                    "frame: 160x120 at 1.000 aspect 1:1\n");
  // A PNG file starts with one non-ASCII byte followed by the letters PNG, hence the offset of 1.
  EXPECT_EQ(pm::test::readFile(png).substr(1, 3), "PNG");
  // Exit code 2 stands for a wrong command line; the file itself is fine, as the run above shows.
  EXPECT_EQ(pm::test::run({pmtool, "media", path, "--frame", "1"}, &output), 2) << "a frame needs -o";
}

// Needs no ffmpeg program: the functions called here work on numbers and constants alone.
TEST(MediaFrames, CodecCodesRotationAndErrorTexts) {
  // A known codec id decides the name even when the tag is different, as for H.264 tagged x264, or
  // absent. For MPEG-4 the tag is used, in lower case. Without a known id, a tag containing a
  // control byte such as 0x01 or 0x7F gives an empty name rather than unprintable text.
  const struct {
    int codec;
    uint32_t tag;
    const char* expected;
  } video[] = {
      {AV_CODEC_ID_H264, MKTAG('x', '2', '6', '4'), "h264"},
      {AV_CODEC_ID_HEVC, 0, "hevc"},
      {AV_CODEC_ID_MPEG4, MKTAG('X', 'V', 'I', 'D'), "xvid"},
      {AV_CODEC_ID_VP9, 0, "vp09"}, // a container without tags
      {AV_CODEC_ID_NONE, MKTAG('a', 'p', 'c', 0x01), ""},
      {AV_CODEC_ID_NONE, MKTAG('a', 'p', 'c', 0x7F), ""},
      {AV_CODEC_ID_NONE, 0, ""},
  };
  for (const auto& c : video) EXPECT_EQ(pm::platform::videoCodecName(c.codec, c.tag), c.expected) << c.codec;

  // Angles are brought into one full turn first: 450 − 360 = 90 and −90 + 360 = 270. The remainder
  // of a negative number is negative in C++, so the negative rows need that extra step. What is
  // then not a quarter turn, such as 45, counts as 0.
  const struct {
    int64_t degrees;
    int32_t expected;
  } rotations[] = {{0, 0},    {90, 90},   {180, 180}, {270, 270}, {360, 0},
                   {450, 90}, {-90, 270}, {45, 0},    {-720, 0}};
  for (const auto& r : rotations)
    EXPECT_EQ(pm::platform::normalizedRotation(r.degrees), r.expected) << r.degrees;

  EXPECT_EQ(pm::platform::mediaErrorText("x", AVERROR(EACCES)), "x: Permission denied (-13) (access denied)");
  EXPECT_EQ(pm::platform::mediaErrorText("x", AVERROR_DECODER_NOT_FOUND),
            "x: Decoder not found (" + std::to_string(AVERROR_DECODER_NOT_FOUND) +
                ") (no decoder for this codec is installed)");
  // An error without a hint of its own ends after the number, with no empty brackets.
  EXPECT_EQ(pm::platform::mediaErrorText("x", AVERROR(EIO)), "x: Input/output error (-5)");
}

} // namespace

#undef REQUIRE_FFMPEG
