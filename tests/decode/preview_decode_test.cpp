// SPDX-License-Identifier: GPL-3.0-or-later
// The preview decode front: routing, error kinds, the develop fallback, and each route's facts.
#include "decode/preview_decode.h"

#include "decode/colour_services.h"
#include "decode/embedded_preview.h"
#include "decode/engine_services.h"
#include "decode/hdr_kind.h"
#include "decode/media_facts.h"
#include "foundation/imageio/image_decoder.h"
#include "tests/decode/decode_test_support.h"
#include "tests/decode/fake_develop.h"
#include "tests/decode/gain_map_fixture.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <map>

namespace preview_decode_test {

namespace fx = gain_map_fixture;
using pm::decode::PreviewRequest;
using pm::decode::PreviewResult;

class PreviewDecodeTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Engines and memos are reset before the test as well, so leftovers from tests outside this
    // fixture cannot decide a route or a remembered preview.
    pm::decode::test::freshEngines(false);
    pm::decode::EmbeddedPreviewMemo::shared().clearForTesting();
    pm::decode::HdrKindCache::shared().clearForTesting();
    dir_ = pm::test::makeTempDir("preview");
  }
  void TearDown() override {
    pm::decode::test::freshEngines(false);
    // Colour services installed by a test are dropped here, or the next test would get the facts
    // and colour names of this one.
    pm::decode::detail::resetColourServicesForTesting();
    pm::decode::EmbeddedPreviewMemo::shared().clearForTesting();
  }
  std::string file(const std::string& name, const std::string& bytes) {
    const std::string path = dir_ + "/" + name;
    // EXPECT is used because the function returns a value, which ASSERT does not allow. A failed
    // write is recorded, and the path is returned all the same.
    EXPECT_TRUE(pm::test::writeFile(path, bytes));
    return path;
  }
  std::string jpeg(const std::string& name, int w, int h, int orientation = 1) {
    return file(name, fx::encodeJpeg(w, h, fx::basePixel, orientation));
  }
  // The adjust step is a plain function pointer, so it takes only lambdas that capture nothing. It
  // runs after path and size are set and can override both.
  static PreviewResult decode(const std::string& path, int32_t size,
                              void (*adjust)(PreviewRequest&) = nullptr) {
    PreviewRequest request;
    request.path = path;
    request.size = size;
    if (adjust) adjust(request);
    PreviewResult result;
    result.message = "stale"; // the result is reset first
    pm::decode::decodeForPreview(request, result);
    return result;
  }
  std::string dir_;
};

TEST(PreviewSourceKindTest, KindsByExtension) {
  // None of these files is created, so the kind follows from the name alone. Case does not matter,
  // and a .mask.png name is not listed although .png on its own is an image.
  const struct {
    const char* path;
    int32_t kind;
  } cases[] = {
      {"/p/a.JPG", pm::decode::kSourceImage},
      {"/p/a.heic", pm::decode::kSourceImage},
      {"/p/a.mrw", pm::decode::kSourceImage},
      {"/p/a.CR3", pm::decode::kSourceRaw},
      {"/p/a.dng", pm::decode::kSourceRaw},
      {"/p/a.x3f", pm::decode::kSourcePreviewOnlyRaw},
      {"/p/a.mov", pm::decode::kSourceVideo},
      {"/p/a.flac", pm::decode::kSourceAudio},
      {"/p/a.svg", pm::decode::kSourceDocument},
      {"/p/a.pdf", pm::decode::kSourceDocument},
      {"/p/a.mask.png", pm::decode::kSourceNotListed},
      {"/p/a.txt", pm::decode::kSourceNotListed},
      {"/p/noext", pm::decode::kSourceNotListed},
      {"/p/a.xmp", pm::decode::kSourceNotListed},
  };
  for (const auto& c : cases) EXPECT_EQ(pm::decode::sourceKindOf(c.path), c.kind) << c.path;
}

TEST_F(PreviewDecodeTest, RefusalsAndTheirErrorKinds) {
  const std::string photo = jpeg("photo.jpg", 64, 48);
  // Kind 1 is a request without a file or size, 2 a file that is missing, and 3 a type that is not
  // listed. The type is judged by name first: notes.txt exists and is still refused with 3.
  const struct {
    std::string path;
    int32_t size;
    uint32_t kind;
    const char* text;
  } cases[] = {
      {photo, 0, 1, "the request has no file or no size"},
      {"", 256, 1, "the request has no file or no size"},
      {file("x.mask.png", "png"), 256, 3, "this file type is not one Plovermark lists"},
      {file("notes.txt", "hello"), 256, 3, "this file type is not one Plovermark lists"},
      {dir_ + "/gone.jpg", 256, 2, "the file is missing (deleted, or its disk is not connected)"},
      {dir_, 256, 3, "this file type is not one Plovermark lists"},
  };
  for (const auto& c : cases) {
    const PreviewResult r = decode(c.path, c.size);
    EXPECT_EQ(r.errorKind, c.kind) << c.path;
    EXPECT_EQ(r.message, c.text) << c.path;
    // A refusal must leave no route and no pixels, so a caller cannot take a half-filled result
    // for a picture.
    EXPECT_EQ(r.route, pm::decode::kRouteNone) << c.path;
    EXPECT_TRUE(r.image.pixels.empty()) << c.path;
  }
  // A listed name that is no regular file (a folder, FIFO, device, socket) is missing as a
  // file, and the text says what it is.
  for (const pm::test::OddFile kind : pm::test::kOddFiles) {
    // Each kind gets a new directory, because the name x.jpg is the same every time. The listed
    // extension matters: it takes the request past the type check, so the answer is 2 here and not
    // 3.
    const std::string odd = pm::test::makeTempDir("odd") + "/x.jpg";
    ASSERT_TRUE(pm::test::makeOddFile(kind, odd));
    const PreviewResult r = decode(odd, 256);
    EXPECT_EQ(r.errorKind, 2u) << pm::test::oddFileName(kind);
    EXPECT_EQ(r.message, "not a regular file") << pm::test::oddFileName(kind);
  }
  // Damaged content: kind 4 with the decoder's text.
  const PreviewResult damaged = decode(file("damaged.png", "not a png at all"), 256);
  EXPECT_EQ(damaged.errorKind, 4u);
  EXPECT_FALSE(damaged.message.empty());
}

// A RAW file too short for any container header is damaged, by either route, and says so;
// nothing is developed.
TEST_F(PreviewDecodeTest, ARawFileTooShortForAHeaderIsDamaged) {
  // The seven bytes are given with an explicit length because they contain zeros, at the first of
  // which a plain C string would end. They are one byte short of the eight of a TIFF header.
  const struct {
    const char* name;
    std::string bytes;
    const char* text;
  } cases[] = {
      {"empty.dng", "", "the file is damaged: 0 bytes are too few for a RAW file"},
      {"one.dng", "I", "the file is damaged: 1 byte is too few for a RAW file"},
      {"seven.nef", std::string("II*\0\x08\0\0", 7),
       "the file is damaged: 7 bytes are too few for a RAW file"},
  };
  for (const auto& c : cases) {
    const std::string path = file(c.name, c.bytes);
    using Setup = void (*)(PreviewRequest&);
    // Both raw modes must stop at the length check with the same text. Each lambda has a type of
    // its own, so both are converted to Setup to stand in one list.
    for (const Setup setup :
         {Setup([](PreviewRequest& q) { q.rawMode = 0; }), Setup([](PreviewRequest& q) { q.rawMode = 1; })}) {
      const PreviewResult r = decode(path, 256, setup);
      EXPECT_EQ(r.errorKind, 4u) << c.name;
      EXPECT_EQ(r.message, c.text) << c.name;
      EXPECT_FALSE(r.developed) << c.name;
      EXPECT_TRUE(r.image.pixels.empty()) << c.name;
    }
  }
}

TEST_F(PreviewDecodeTest, PreviewOnlyRawIsAPlaceholder) {
  const PreviewResult r = decode(file("shot.x3f", "FOVb"), 256);
  EXPECT_EQ(r.route, pm::decode::kRoutePlaceholder);
  // A placeholder is an answer and not an error: the kind stays 0, the image stays empty, and
  // label and reason tell the caller what to draw.
  EXPECT_EQ(r.errorKind, 0u);
  EXPECT_EQ(r.placeholderLabel, "X3F");
  EXPECT_EQ(r.placeholderReason, "this RAW format is listed but no engine decodes it");
  EXPECT_TRUE(r.image.pixels.empty());
}

TEST_F(PreviewDecodeTest, OrdinaryImagesThroughTheDecoders) {
  // Orientation 6 means the stored 200 x 100 picture is shown as 100 x 200. Fitted to a long edge
  // of 50 it becomes 25 x 50, while the source size is still reported as stored.
  const std::string turned = jpeg("turned.jpg", 200, 100, 6);
  PreviewResult r = decode(turned, 50);
  ASSERT_EQ(r.route, pm::decode::kRouteImageDecoder) << r.message;
  EXPECT_TRUE(r.decodedFromFile);
  EXPECT_FALSE(r.developed);
  EXPECT_EQ(r.sourceWidth, 200u);
  EXPECT_EQ(r.sourceHeight, 100u);
  EXPECT_EQ(r.sourceOrientation, 6u);
  EXPECT_EQ(r.image.width, 25); // turned upright
  EXPECT_EQ(r.image.height, 50);
  EXPECT_TRUE(r.atRequestedSize);
  EXPECT_EQ(r.sourceKind, pm::decode::kSourceImage);
  // Asked beyond its size: the picture stays as large as it is.
  r = decode(turned, 1000);
  // The picture is not enlarged, so its long edge stays 200. The flag goes false to tell the
  // caller that fewer pixels came back than it asked for.
  EXPECT_EQ(std::max(r.image.width, r.image.height), 200);
  EXPECT_FALSE(r.atRequestedSize);
}

TEST_F(PreviewDecodeTest, AGainMapPhotoComesBackAsHdr) {
  pm::decode::ColourServices services;
  // The description names a plain sRGB space. The result must carry that name and still be classed
  // as HDR, so the class cannot come from the name.
  services.describeImageColor = [](const pm::model::ImageMetadataRecord&, const std::string&) {
    return std::optional<pm::decode::ImageColorDescription>(
        pm::decode::ImageColorDescription{false, false, false, "sRGB IEC61966-2.1"});
  };
  pm::decode::installColourServices(std::move(services));
  // The file is a 48 x 32 base picture followed by a gain map of half that size, whose XMP packet
  // holds the gain parameters. The map is applied while decoding, which is why the image comes
  // back as half floats.
  const std::string gain =
      file("gain.jpg", fx::mpfFile(fx::encodeJpeg(48, 32, fx::basePixel),
                                   fx::withSegments(fx::encodeJpeg(24, 16, fx::gainPixel),
                                                    fx::xmpSegment(fx::hdrgmPacket(fx::Hdrgm{})))));
  const PreviewResult r = decode(gain, 48);
  ASSERT_EQ(r.route, pm::decode::kRouteImageDecoder) << r.message;
  EXPECT_EQ(r.hdrKind, 2u);
  EXPECT_EQ(r.image.format, vxlib::imageio::PixelFormat::rgba16f);
  EXPECT_EQ(r.colorName, "sRGB IEC61966-2.1");
  EXPECT_EQ(r.colorClass, uint32_t(vxlib::imageio::ColorClass::hdr));
  EXPECT_TRUE(r.atRequestedSize);
}

TEST_F(PreviewDecodeTest, AFailedDevelopFallsBackToTheDecoderAndLogsOnce) {
  // The failure is planted before the request, so the develop route is tried and fails, and the
  // decoder takes over.
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) {
    s.developFailure = pm::decode::JWDevelopError{"engine exploded", 7, ""};
  });
  const std::string photo = jpeg("look.jpg", 80, 60);
  // The watch has to exist before the decode, or the line logged during it would be missed.
  pm::decode::test::LogWatch watch;
  const PreviewResult r = decode(photo, 64, [](PreviewRequest& q) { q.developImages = true; });
  ASSERT_EQ(r.route, pm::decode::kRouteImageDecoder) << r.message;
  // The fallback counts as success, so the kind is 0, yet the message stays filled to say that the
  // look was not applied.
  EXPECT_EQ(r.errorKind, 0u);
  EXPECT_EQ(r.message.rfind("the develop engine failed (", 0), 0u) << r.message;
  const std::string tail = "): decoded without the sidecar look";
  // Stops the test if the message is shorter than the tail. The subtraction on the next step is
  // unsigned and would wrap to a huge position, at which substr throws.
  ASSERT_GE(r.message.size(), tail.size());
  EXPECT_EQ(r.message.substr(r.message.size() - tail.size()), tail);
  std::vector<std::string> lines;
  for (const auto& line : watch.messages("thumbnail"))
    if (line.rfind("stand-in: ", 0) != 0) lines.push_back(line); // unfilled colour slots announce themselves
  // One request must log one line, made of the file name without its folder and the same message
  // as the result.
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "look.jpg — " + r.message);
}

TEST_F(PreviewDecodeTest, TheDevelopRouteCarriesTheDevelopsFacts) {
  pm::decode::ColourServices services;
  services.readImageFacts = [](const std::string&) {
    // The facts differ on purpose from the 80 x 60 file, which shows that the reported source size
    // comes from this service and not from the developed picture.
    return std::optional<pm::decode::ImageFacts>(pm::decode::ImageFacts{6000, 4000, 9});
  };
  pm::decode::installColourServices(std::move(services));
  pm::decode::test::installRecordingDevelop();
  const std::string photo = jpeg("dev.jpg", 80, 60);
  const PreviewResult r = decode(photo, 300, [](PreviewRequest& q) {
    q.developImages = true;
    q.orientation = 6;
  });
  ASSERT_EQ(r.route, pm::decode::kRouteDevelop) << r.message;
  EXPECT_TRUE(r.developed);
  EXPECT_TRUE(r.decodedFromFile);
  EXPECT_FALSE(r.engine.empty());
  EXPECT_EQ(r.sourceWidth, 6000u);
  EXPECT_EQ(r.sourceHeight, 4000u);
  EXPECT_EQ(r.sourceOrientation, 1u); // 9 is no orientation
  // The recorded values show what reached the engine: the 6 set as the orientation of the request,
  // and the requested size of 300 as the long edge, although the file itself is smaller.
  EXPECT_EQ(pm::decode::detail::standInState().lastMode, 6);
  EXPECT_EQ(pm::decode::detail::standInState().lastLongEdge, 300);
}

TEST_F(PreviewDecodeTest, RawDevelopFailureIsKindFiveWithoutFallback) {
  // The same kind of failure that an ordinary image survives is final for a RAW file in the
  // default mode: kind 5, no route, and no quiet switch to the embedded preview.
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) {
    s.developFailure = pm::decode::JWDevelopError{"no engine", 1, ""};
  });
  const PreviewResult r = decode(file("shot.nef", "raw bytes"), 256);
  EXPECT_EQ(r.errorKind, 5u);
  EXPECT_FALSE(r.message.empty());
  EXPECT_EQ(r.route, pm::decode::kRouteNone);
}

TEST_F(PreviewDecodeTest, RawEmbeddedPreviewCountsSixtyFourAsTheFloor) {
  const std::string raw = file("shot.cr2", "raw bytes");
  // The callbacks below capture nothing and read these statics, which stay alive as long as the
  // callbacks are installed. They are assigned on separate lines because a static initialiser runs
  // once, and a repeated test has a new path.
  static std::string bridgeJpeg;
  static std::string rawPath;
  rawPath = raw;
  bridgeJpeg = fx::encodeJpeg(120, 90, fx::basePixel);
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) { s.bridgeBound = true; });
  pm::decode::ClassicEngineFront front;
  // The callback returns a malloc block that the receiver gives back through fennicFreeBytes, so
  // the two must use the same allocator. Null means that the file has no preview.
  front.fennicThumbnailJpeg = [](const std::string& path, size_t& length) -> uint8_t* {
    if (path != rawPath) return nullptr;
    auto* bytes = static_cast<uint8_t*>(std::malloc(bridgeJpeg.size()));
    std::memcpy(bytes, bridgeJpeg.data(), bridgeJpeg.size());
    length = bridgeJpeg.size();
    return bytes;
  };
  front.fennicFreeBytes = [](uint8_t* bytes) { std::free(bytes); };
  pm::decode::installClassicEngineFront(std::move(front));

  // A request for 32 is served at 64, so the 120 x 90 preview is reduced to 64 wide and counts as
  // being at the requested size. Asked for 200, it stays at 120 and the flag is false.
  PreviewResult r = decode(raw, 32, [](PreviewRequest& q) { q.rawMode = 1; });
  ASSERT_EQ(r.route, pm::decode::kRouteEmbeddedPreview) << r.message;
  EXPECT_EQ(r.image.width, 64);
  EXPECT_TRUE(r.atRequestedSize);
  EXPECT_TRUE(r.decodedFromFile);
  r = decode(raw, 200, [](PreviewRequest& q) { q.rawMode = 1; });
  EXPECT_EQ(r.image.width, 120);
  EXPECT_FALSE(r.atRequestedSize);
  // The callback knows one path only, so this file gets null. In this mode that is kind 4 with a
  // text, and no develop is tried in its place.
  r = decode(file("none.cr2", "raw bytes"), 200, [](PreviewRequest& q) { q.rawMode = 1; });
  EXPECT_EQ(r.errorKind, 4u);
  EXPECT_FALSE(r.message.empty());
}

// A camera's preview JPEG names no orientation of its own: the RAW file's turns it (a JPEG that
// names one keeps its own), and the result reports the file's orientation and size.
TEST_F(PreviewDecodeTest, TheBridgePreviewStandsAsTheRawFileSays) {
  static std::map<std::string, std::string> jpegs;
  const std::string plain = file("portrait.dng", "raw bytes");
  const std::string ownTurn = file("turned.dng", "raw bytes");
  // One preview has no turn of its own, the other carries orientation 3, a half turn. Both have
  // the same size, so the shape of the result tells whose orientation was used.
  jpegs = {{plain, fx::encodeJpeg(120, 90, fx::basePixel)},
           {ownTurn, fx::encodeJpeg(120, 90, fx::basePixel, 3)}};
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) { s.bridgeBound = true; });
  pm::decode::ClassicEngineFront front;
  front.fennicThumbnailJpeg = [](const std::string& path, size_t& length) -> uint8_t* {
    const auto it = jpegs.find(path);
    if (it == jpegs.end()) return nullptr;
    auto* bytes = static_cast<uint8_t*>(std::malloc(it->second.size()));
    std::memcpy(bytes, it->second.data(), it->second.size());
    length = it->second.size();
    return bytes;
  };
  front.fennicFreeBytes = [](uint8_t* bytes) { std::free(bytes); };
  pm::decode::installClassicEngineFront(std::move(front));
  pm::decode::ColourServices services;
  services.readImageFacts = [](const std::string&) {
    // Both RAW files report orientation 6, a quarter turn, and a size of 1200 x 800 as stored.
    return std::optional<pm::decode::ImageFacts>(pm::decode::ImageFacts{1200, 800, 6});
  };
  pm::decode::installColourServices(std::move(services));

  PreviewResult r = decode(plain, 200, [](PreviewRequest& q) { q.rawMode = 1; });
  ASSERT_EQ(r.route, pm::decode::kRouteEmbeddedPreview) << r.message;
  // The quarter turn swaps the sides, 120 x 90 to 90 x 120. The pixels are already turned, so the
  // image itself reports orientation 1 and must not be turned again, while the source facts keep
  // the 6 and the unturned size.
  EXPECT_EQ(r.image.width, 90);
  EXPECT_EQ(r.image.height, 120);
  EXPECT_EQ(r.image.orientation, 1);
  EXPECT_EQ(r.sourceOrientation, 6u);
  EXPECT_EQ(r.sourceWidth, 1200u);
  EXPECT_EQ(r.sourceHeight, 800u);
  // Turned clockwise: the preview's top-left corner is now its top-right one.
  vxlib::imageio::Image upright;
  ASSERT_TRUE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(jpegs[plain].data()),
                                         jpegs[plain].size(), {}, upright, nullptr));
  const uint8_t* corner = upright.pixels.data();
  // The last pixel of the first row starts at byte (90 - 1) * 4 = 356. The size check alone would
  // also pass for a turn the other way; this corner tells the two apart.
  const uint8_t* turned = r.image.pixels.data() + (r.image.width - 1) * 4;
  for (int c = 0; c < 3; ++c) EXPECT_NEAR(turned[c], corner[c], 6) << c;

  r = decode(ownTurn, 200, [](PreviewRequest& q) { q.rawMode = 1; });
  ASSERT_EQ(r.route, pm::decode::kRouteEmbeddedPreview) << r.message;
  // A half turn keeps 120 x 90. Had the RAW file's orientation been applied, the picture would be
  // 90 x 120.
  EXPECT_EQ(r.image.width, 120);
  EXPECT_EQ(r.image.height, 90);
}

TEST_F(PreviewDecodeTest, DocumentsRenderOrBecomePlaceholders) {
  const std::string svg =
      file("wide.svg", "<svg xmlns=\"http://www.w3.org/2000/svg\" viewBox=\"0 0 200 100\">"
                       "<rect width=\"200\" height=\"100\" fill=\"red\"/></svg>");
  PreviewResult r = decode(svg, 512, [](PreviewRequest& q) { q.wantPageCount = true; });
  ASSERT_EQ(r.route, pm::decode::kRouteDocumentPage) << r.placeholderReason;
  // A drawing is rendered at the size asked for, so unlike a photo it may exceed its own 200 x
  // 100. The 2:1 shape gives 512 x 256.
  EXPECT_EQ(r.image.width, 512);
  EXPECT_EQ(r.image.height, 256);
  EXPECT_EQ(r.sourceWidth, 200u);
  EXPECT_EQ(r.sourceHeight, 100u);
  EXPECT_EQ(r.pageCount, 1u);
  EXPECT_TRUE(r.atRequestedSize);
  // Rendered at the 16-pixel floor, which counts as the requested size.
  r = decode(svg, 8);
  EXPECT_EQ(r.image.width, 16);
  EXPECT_TRUE(r.atRequestedSize);
  // A page beyond the end is a placeholder with a reason, not an error.
  r = decode(svg, 256, [](PreviewRequest& q) { q.page = 2; });
  EXPECT_EQ(r.route, pm::decode::kRoutePlaceholder);
  EXPECT_EQ(r.placeholderReason, "this document has no renderer for page 2");
  EXPECT_EQ(r.placeholderLabel, "SVG");
  r = decode(file("layout.idml", "PK"), 256, [](PreviewRequest& q) { q.wantPageCount = true; });
  EXPECT_EQ(r.route, pm::decode::kRoutePlaceholder);
  EXPECT_EQ(r.placeholderReason, "no renderer for .idml on this system");
  // The page count is 1 even though nothing can render the format, so a caller that asked for it
  // does not get 0.
  EXPECT_EQ(r.pageCount, 1u);
}

TEST_F(PreviewDecodeTest, VideoFramesAndAudioWithoutCover) {
  if (!pm::test::haveProgram("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  // The shared store of media facts is not among the things the fixture resets, so it is cleared
  // here.
  pm::decode::MediaFactsStore::shared().clearForTesting();
  const std::string video = dir_ + "/clip.mp4";
  ASSERT_EQ(pm::test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "testsrc=size=160x120:rate=10", "-t", "2.5", "-c:v", "libx264", "-pix_fmt",
                           "yuv420p", video}),
            0);
  PreviewResult r = decode(video, 80);
  ASSERT_EQ(r.route, pm::decode::kRouteVideoFrame) << r.message;
  // The frame keeps its 4:3 shape: 160 x 120 fitted to 80 gives 80 x 60, while the source size is
  // that of the video.
  EXPECT_EQ(r.image.width, 80);
  EXPECT_EQ(r.image.height, 60);
  EXPECT_EQ(r.sourceWidth, 160u);
  EXPECT_EQ(r.sourceHeight, 120u);
  EXPECT_TRUE(r.atRequestedSize);
  EXPECT_EQ(r.hdrKind, 0u);

  const std::string audio = dir_ + "/tone.mp3";
  ASSERT_EQ(pm::test::run({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                           "sine=frequency=440:duration=0.5", "-c:a", "libmp3lame", audio}),
            0);
  r = decode(audio, 256);
  // The tone has no picture stream, so there is no cover to show. The answer is a placeholder
  // labelled with the extension in capitals.
  EXPECT_EQ(r.route, pm::decode::kRoutePlaceholder) << r.message;
  EXPECT_EQ(r.placeholderLabel, "MP3");
  EXPECT_EQ(r.placeholderReason, "the audio file has no embedded cover");
}

TEST_F(PreviewDecodeTest, UndecodableFilesForTheViewer) {
  const std::string photo = jpeg("ok.jpg", 16, 16);
  const std::string broken = file("broken.jpg", "garbage");
  const std::string raw = file("broken.nef", "garbage");
  EXPECT_FALSE(pm::decode::isUndecodable(photo));
  EXPECT_TRUE(pm::decode::isUndecodable(broken));
  // Garbage content does not matter for documents and preview-only RAW files, and a file that is
  // gone is not called undecodable either. A true answer is about the content of a file that is
  // there.
  EXPECT_FALSE(pm::decode::isUndecodable(file("doc.svg", "garbage")));
  EXPECT_FALSE(pm::decode::isUndecodable(file("a.x3f", "garbage")));
  EXPECT_FALSE(pm::decode::isUndecodable(dir_ + "/missing.jpg"));
  EXPECT_FALSE(pm::decode::isUndecodable(raw)); // the bridge is not bound
  // A RAW file is judged by the bridge, and without one there is no verdict, so the answer was
  // false above. Once it is bound and reports no support, the same file counts as undecodable.
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) {
    s.bridgeBound = true;
    s.bridgeSupports = 0;
  });
  EXPECT_TRUE(pm::decode::isUndecodable(raw));
  // Only the support answer changes; the bridge stays bound from the update before. The file on
  // disk is the same, so the earlier answer must not have been remembered.
  pm::decode::detail::updateStandInState([](pm::decode::StandInEngineState& s) { s.bridgeSupports = 1; });
  EXPECT_FALSE(pm::decode::isUndecodable(raw));
  EXPECT_TRUE(pm::decode::systemReaderAccepts(photo));
  EXPECT_FALSE(pm::decode::systemReaderAccepts(broken));
  EXPECT_TRUE(pm::decode::isRegularFile(photo));
  EXPECT_FALSE(pm::decode::isRegularFile(dir_));
}

} // namespace preview_decode_test
