// SPDX-License-Identifier: GPL-3.0-or-later
// The RAW engine switches: the engine each thread decodes with, the suffix texts, the state the
// installer leaves, the decode layer's engine choice through them, and the Classic engine's two
// codec hooks (zlib streams through the inflater, ImageMagick JPEGs through the picture hook).
#include "develop/raw_engine_switches.h"

#include "decode/engine_services.h"
#include "decode/raw_engine.h"
#include "develop/develop_preparation.h"
#include "develop/noise_profiles.h"
#include "develop/raster_mask_regeneration.h"
#include "foundation/imageio/image_decoder.h"
#include "raw/classic_engine_services.h"
#include "raw/mgraw_colour.h"
#include "raw/mgraw_front.h"
#include "tests/develop/develop_test_log.h"
#include "tests/support/test_support.h"

#include <gtest/gtest.h>
#include <malloc.h>
#include <zlib.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace dv = pm::develop;

// Only its address matters: the mode tests ask whether a Classic callback is set, and no test here
// decodes through this one.
FennicImage* fakeClassicDecode(const char*, uint32_t, char*, size_t, int*) {
  return nullptr;
}

// The switches outlive a single test, so each test starts from a reset followed by the core
// installer and ends with another reset.
class RawEngineSwitches : public ::testing::Test {
protected:
  // The reset comes first so that the installer writes onto a known state and not onto what an
  // earlier test left.
  void SetUp() override {
    dv::detail::resetRawEngineSwitchesForTesting();
    dv::JWRawInstallDevelopCoreSwitches();
  }
  // Both layers hold state: the develop switches, and the decode layer's services and engine
  // state. The noise-profile folder is cleared by its own call, since two of the tests install one
  // from a temporary directory.
  void TearDown() override {
    dv::detail::resetRawEngineSwitchesForTesting();
    pm::decode::detail::resetEngineServicesForTesting();
    pm::decode::detail::resetRawEngineStateForTesting();
    dv::JWNoiseProfileSetFolder("");
  }
};

// The mode comes from three inputs. A thread override of 0 or more beats the process engine, a
// negative one defers to it, and mode 3 also needs a callback. Process 3 with override 1 gives 1,
// while process 3 with no callback falls back to 0.
TEST_F(RawEngineSwitches, ModeTableOverProcessModeThreadOverrideAndCallbacks) {
  struct Case {
    int32_t process, override;
    bool callback;
    int32_t mode;        // JWRawDecoderModeFor
    bool classic, apple; // JWRawClassicActive (the cache names' Classic terms), JWRawAppleModeFor
  };
  // Rows worth noting: process 2 is no accepted mode and yields 0, and override -7 counts as no
  // override, so process 3 stands. Classic is true just in the rows with mode 3, Apple just in
  // those with mode 1.
  const Case cases[] = {
      {0, -1, true, 0, false, false}, {3, -1, true, 3, true, false},  {3, -1, false, 0, false, false},
      {3, 0, true, 0, false, false},  {0, 3, true, 3, true, false},   {0, 3, false, 0, false, false},
      {1, -1, true, 1, false, true},  {3, 1, true, 1, false, true},   {1, 0, true, 0, false, false},
      {2, -1, true, 0, false, false}, {0, -5, true, 0, false, false}, {3, -7, true, 3, true, false},
  };
  // The rows share one fixture run with no reset in between, so each row must set all three
  // switches or it would inherit the previous row's value.
  for (const Case& c : cases) {
    const std::string label =
        std::to_string(c.process) + "/" + std::to_string(c.override) + "/" + std::to_string(int(c.callback));
    dv::JWRawSetDecoderEngine(c.process);
    dv::JWRawSetThreadDecoderEngine(c.override);
    dv::JWRawSetClassicDecoder(c.callback ? &fakeClassicDecode : nullptr);
    // Any negative override reads back as -1: both -5 and -7 are stored or reported as the one
    // "none" value.
    EXPECT_EQ(dv::JWRawThreadDecoderEngine(), c.override < 0 ? -1 : c.override) << label;
    EXPECT_EQ(dv::JWRawDecoderModeFor("/p/a.dng"), c.mode) << label;
    EXPECT_EQ(dv::JWRawClassicActive(), c.classic) << label;
    EXPECT_EQ(dv::JWRawAppleModeFor("/p/a.dng"), c.apple) << label;
    // The decode layer asks the same switches.
    EXPECT_EQ(pm::decode::engine::JWRawDecoderModeFor("/p/a.dng"), c.mode) << label;
    EXPECT_EQ(pm::decode::engine::JWRawClassicActive(), c.classic) << label;
  }
}

TEST_F(RawEngineSwitches, ThreadOverrideAndWideFlagStayOnTheirThread) {
  dv::JWRawSetDecoderEngine(3);
  dv::JWRawSetClassicDecoder(&fakeClassicDecode);
  dv::JWRawSetThreadDecoderEngine(0);
  dv::JWRawSetThreadWide(true);
  // The starting values differ from the expected ones, so a result that the other thread failed to
  // write cannot pass.
  int32_t otherMode = -9, otherOverride = -9;
  bool otherWide = true;
  // The join comes before the checks, so the three captured variables are read only after the
  // other thread has finished writing them.
  std::thread([&] {
    otherOverride = dv::JWRawThreadDecoderEngine();
    otherMode = dv::JWRawDecoderModeFor("/p/a.dng");
    otherWide = dv::JWRawThreadWide();
  }).join();
  EXPECT_EQ(otherOverride, -1);
  // The same moment gives two answers: the new thread sees the process engine 3, while this
  // thread's override still gives 0 below.
  EXPECT_EQ(otherMode, 3);
  EXPECT_FALSE(otherWide);
  EXPECT_EQ(dv::JWRawDecoderModeFor("/p/a.dng"), 0);
  EXPECT_TRUE(dv::JWRawThreadWide());
  EXPECT_TRUE(pm::decode::engine::JWRawThreadWideDecode());
}

TEST_F(RawEngineSwitches, SuffixTextsAreCopiedAndEmptyStoresNull) {
  using Setter = void (*)(const char*);
  using Getter = const char* (*)();
  const std::pair<Setter, Getter> pairs[] = {{&dv::JWRawSetWideKeySuffix, &dv::JWRawWideKeySuffix},
                                             {&dv::JWRawSetClassicKeySuffix, &dv::JWRawClassicKeySuffix}};
  for (const auto& [set, get] : pairs) {
    // An array and not a literal, because the test overwrites it. "|xxxx" has the same five
    // characters, so it fits the buffer exactly.
    char text[] = "|pcm1";
    set(text);
    ASSERT_NE(get(), nullptr);
    EXPECT_NE(get(), text);
    std::strcpy(text, "|xxxx"); // the caller's buffer changes; the stored copy does not
    EXPECT_STREQ(get(), "|pcm1");
    // This pointer is kept across two further sets. A setter that freed or overwrote the old text
    // in place would break a reader that still holds it.
    const char* first = get();
    set("");
    // Empty and null both store null, so a reader has one "no suffix" case to test for.
    EXPECT_EQ(get(), nullptr);
    set("|b");
    EXPECT_STREQ(get(), "|b");
    EXPECT_STREQ(first, "|pcm1"); // an earlier copy stays readable
    set(nullptr);
    EXPECT_EQ(get(), nullptr);
  }
  // The decode layer's mosaic tag is the Classic key suffix.
  pm::decode::engine::JWRawSetClassicMosaicTag("|mgmosaic1");
  // One stored text serves both layers: setting the tag through the decode layer changes what the
  // develop getter returns.
  EXPECT_STREQ(dv::JWRawClassicKeySuffix(), "|mgmosaic1");
}

TEST_F(RawEngineSwitches, InstallerLeavesEveryHookAndSwitchInPlace) {
  const std::string folder = pm::test::makeTempDir("profiles");
  // Set to the opposite of the expected value first, so that the true read after the install must
  // come from the installer.
  dv::JWSetSeparateNoiseStep(false);
  // The setter returns the previous limit. That is the way this test both saves the old value and,
  // further down, reads the installed one.
  const int32_t gpuBefore = dv::JWDevelopSetGPUMaxDimension(1024);
  dv::JWRawInstallEngineHooks(folder);
  EXPECT_TRUE(dv::JWSeparateNoiseStep());
  EXPECT_TRUE(dv::JWSeparateNoiseReductionStep());
  // One call does two jobs: it returns the 8192 left by the installer and puts the saved limit
  // back.
  EXPECT_EQ(dv::JWDevelopSetGPUMaxDimension(gpuBefore), 8192);
  EXPECT_TRUE(dv::JWRawHotPixelRepair());
  ASSERT_NE(dv::JWDevelopPerfLog(), nullptr);
  // Hot-pixel messages share the perf logger, whereas the decoder has a logger of its own, checked
  // just below.
  EXPECT_EQ(dv::JWRawHotPixelLog(), dv::JWDevelopPerfLog());
  ASSERT_NE(dv::JWRawDecoderLog(), nullptr);
  EXPECT_NE(dv::JWRawDecoderLog(), dv::JWDevelopPerfLog());
  EXPECT_EQ(dv::JWRawClassicDecoder(), &mgraw::decodeCallbackFull);
  EXPECT_EQ(dv::JWRawClassicWideDecoder(), &mgraw::decodeCallbackPreview);
  EXPECT_TRUE(mgraw::bridgeCameraColour());
  EXPECT_STREQ(dv::JWRawWideKeySuffix(), "|pcm1");
  EXPECT_EQ(dv::JWRawClassicKeySuffix(), nullptr); // the decode layer sets it after the installer
  EXPECT_FALSE(dv::JWRawClassicEdgeDecode());
  EXPECT_EQ(dv::JWRawDecoderEngine(), 3);
  // Classic is active here because both conditions hold: engine 3 is selected and the installer
  // has registered a callback.
  EXPECT_TRUE(dv::JWRawClassicActive());
  EXPECT_EQ(dv::JWNoiseProfileFolder(), folder);
  EXPECT_NE(mgraw::CodecHooks::encodedImageDecoder(), nullptr);

  // The two loggers write under their categories; a null text is an empty line.
  dv::JWDevelopPerfLog()("nr 12.0 ms");
  dv::JWRawDecoderLog()("[mossgrain] full a.dng: ok");
  dv::JWRawDecoderLog()(nullptr);
  EXPECT_EQ(develop_test_log::logCount("[perf] nr 12.0 ms"), 1);
  EXPECT_EQ(develop_test_log::logCount("[decoder] [mossgrain] full a.dng: ok"), 1);
  EXPECT_GE(develop_test_log::logCount("[decoder] "), 1);

  // The engine's inflater is ours now: a zlib stream through the engine's own entry.
  const std::string text(3000, 'q');
  // compressBound gives the worst-case size for the buffer. compress then lowers packedLength to
  // the bytes really written, and only that many are handed to the inflater.
  std::vector<uint8_t> packed(compressBound(uLong(text.size())));
  uLongf packedLength = uLongf(packed.size());
  ASSERT_EQ(
      compress(packed.data(), &packedLength, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size())),
      Z_OK);
  std::vector<uint8_t> out;
  std::string error;
  ASSERT_TRUE(mgraw::CodecHooks::inflate(packed.data(), packedLength, text.size(), out, error)) << error;
  EXPECT_EQ(std::string(out.begin(), out.end()), text);

  // Without a folder the installer leaves the noise-profile folder as it was.
  dv::JWRawInstallEngineHooks("");
  EXPECT_EQ(dv::JWNoiseProfileFolder(), folder);
  // The compression hooks belong to mgraw, not to the switches the fixture resets by name, so the
  // test sets the zlib inflater and a null second hook itself.
  mgraw::setCompressionHooks(&mgraw::zlibInflate, nullptr);
}

// Startup order matters here: the installer selects engine 3, then startRawEngines applies the
// preference, which is unset and brings the engine to 0.
TEST_F(RawEngineSwitches, TheDecodeLayersEngineChoiceRunsThroughTheSwitches) {
  pm::raw::installClassicEngine(); // the bridge's status comes from the library beside the tests
  dv::JWRawInstallDevelopCoreSwitches();
  const int32_t gpuBefore = dv::JWDevelopSetGPUMaxDimension(4096);
  pm::decode::startRawEngines({"", "", pm::test::makeTempDir("np"), false});
  // The installer's Classic mode holds until the preference: an unset one selects the bridge.
  EXPECT_EQ(dv::JWRawDecoderEngine(), 0);
  EXPECT_TRUE(dv::JWRawClassicEdgeDecode());
  EXPECT_STREQ(dv::JWRawClassicKeySuffix(), "|mgmosaic1");
  struct Case {
    const char* preference;
    int32_t mode;
  };
  // Only "classic" maps to 3. Every other text in the list, "apple" and an unknown word included,
  // gives 0.
  for (const Case& c : {Case{"classic", 3}, Case{"apple", 0}, Case{"fennic", 0}, Case{"other", 0}}) {
    pm::decode::applyEnginePreference(c.preference, "MCP");
    EXPECT_EQ(dv::JWRawDecoderEngine(), c.mode) << c.preference;
  }
  // The process engine is put at 0 again, so Classic being active inside the scope below can only
  // come from the thread override.
  pm::decode::applyEnginePreference("fennic", "MCP");
  {
    // The scope sets both the engine override and the wide flag for this thread. Its destructor
    // must clear both, or later decodes on the same thread would keep them.
    pm::decode::ScopedThreadEngine scoped("/p/a.dng", "classic", true);
    EXPECT_EQ(dv::JWRawThreadDecoderEngine(), 3);
    EXPECT_TRUE(dv::JWRawThreadWide());
    EXPECT_TRUE(dv::JWRawClassicActive());
  }
  // Back to -1, which means "no override" and not engine 0, so the thread follows the process
  // engine again.
  EXPECT_EQ(dv::JWRawThreadDecoderEngine(), -1);
  EXPECT_FALSE(dv::JWRawThreadWide());
  EXPECT_FALSE(dv::JWRawClassicActive());
  mgraw::setCompressionHooks(&mgraw::zlibInflate, nullptr);
  dv::JWDevelopSetGPUMaxDimension(gpuBefore);
}

TEST_F(RawEngineSwitches, PerfLogAndSeparateStepAreSwappedWhole) {
  // Static, because the logger is a plain function pointer: a lambda converts to one only without
  // captures, and a static can be used without capturing it.
  static std::vector<std::string> lines;
  // A static keeps its contents if the test is repeated in one process, so it is emptied before
  // use.
  lines.clear();
  dv::JWSetDevelopPerfLog([](const char* t) { lines.emplace_back(t); });
  dv::JWDevelopPerfLog()("a");
  dv::JWSetDevelopPerfLog(nullptr);
  EXPECT_EQ(dv::JWDevelopPerfLog(), nullptr);
  EXPECT_EQ(lines, std::vector<std::string>{"a"});
  dv::JWSetSeparateNoiseStep(false);
  // The step has two getters. This checks one after a false and the other after a true.
  EXPECT_FALSE(dv::JWSeparateNoiseReductionStep());
  dv::JWSetSeparateNoiseStep(true);
  EXPECT_TRUE(dv::JWSeparateNoiseStep());
}

// ---- The inflater ----

std::vector<uint8_t> zlibOf(const std::string& text) {
  std::vector<uint8_t> packed(compressBound(uLong(text.size())));
  uLongf length = uLongf(packed.size());
  compress(packed.data(), &length, reinterpret_cast<const Bytef*>(text.data()), uLong(text.size()));
  // The buffer was sized for the worst case. Trimming it makes the last byte the end of the
  // Adler-32 trailer, which the bad-checksum case relies on.
  packed.resize(length);
  return packed;
}

TEST(ClassicInflateHook, TableOfStreamsAndCapacities) {
  const std::string text = "photosites photosites photosites 0123456789 and the rest of the row";
  const std::vector<uint8_t> good = zlibOf(text);
  // The header cases below change one byte and leave the other, so their arithmetic depends on
  // this first byte.
  ASSERT_EQ(good[0], 0x78);
  auto with = [&](size_t at, uint8_t value) {
    std::vector<uint8_t> s = good;
    s[at] = value;
    return s;
  };
  std::vector<uint8_t> badAdler = good;
  // The zlib trailer is the last four bytes, so this damages the checksum and leaves the
  // compressed data intact. The hook is expected to accept it.
  badAdler.back() ^= 0xFF;
  // Eight bytes are the two-byte header and six bytes of deflate data, so the header is valid but
  // the stream has no end.
  std::vector<uint8_t> truncated(good.begin(), good.begin() + 8);
  struct Case {
    const char* what;
    std::vector<uint8_t> stream;
    size_t capacity;
    bool ok;
  };
  // A zlib header read as a big-endian number must be a multiple of 31. 0x789D is 30877, which
  // leaves 1, so it fails that check. 0x78BB is 30907, or 31 × 997, so it passes and must be
  // refused for its dictionary bit instead. The text is 67 bytes, so the capacity row one short
  // offers 66.
  const Case cases[] = {
      {"zlib's compress output", good, text.size(), true},
      {"a larger destination", good, text.size() + 100, true},
      {"a bad Adler-32 passes", badAdler, text.size(), true},
      {"header 0x78 0x9D", with(1, 0x9D), text.size(), false},
      {"preset dictionary bit", with(1, 0xBB), text.size(), false}, // 0x78BB is a multiple of 31
      {"method 7", with(0, 0x77), text.size(), false},
      {"window code 8", with(0, 0x88), text.size(), false},
      {"one byte over the capacity", good, text.size() - 1, false},
      {"capacity 0", good, 0, false},
      {"one byte", std::vector<uint8_t>(good.begin(), good.begin() + 1), text.size(), false},
      {"a truncated stream", truncated, text.size(), false},
  };
  for (const Case& c : cases) {
    // The buffer is 100 bytes longer than the text and filled with 0xA5, so a write past the
    // output, or any write on a refusal, shows up.
    std::vector<uint8_t> destination(text.size() + 100, 0xA5);
    size_t length = 12345;
    const int r =
        dv::JWClassicInflateHook(c.stream.data(), c.stream.size(), destination.data(), c.capacity, &length);
    EXPECT_EQ(r, c.ok ? 0 : 1) << c.what;
    if (c.ok) {
      EXPECT_EQ(length, text.size()) << c.what;
      EXPECT_EQ(std::string(destination.begin(), destination.begin() + long(text.size())), text) << c.what;
      // The first byte after the text must be untouched, even when the stated capacity would allow
      // a write there.
      EXPECT_EQ(destination[text.size()], 0xA5) << c.what;
    } else {
      // A refusal leaves the length as the caller had it, so callers must look at the return value
      // before using it.
      EXPECT_EQ(length, 12345u) << c.what;
      // Holds for the truncated and over-capacity streams too, where inflating has begun before
      // the failure is known: partial output must not reach the caller's buffer.
      for (uint8_t b : destination) ASSERT_EQ(b, 0xA5) << c.what << ": the destination was touched";
    }
  }
  // The length pointer is optional.
  std::vector<uint8_t> destination(text.size());
  EXPECT_EQ(
      dv::JWClassicInflateHook(good.data(), good.size(), destination.data(), destination.size(), nullptr), 0);
}

// ---- The picture hook ----

class ClassicImageDecodeHook : public ::testing::Test {
protected:
  void SetUp() override {
    // A skip in SetUp also keeps the test body from running, so no test here calls convert when it
    // is absent.
    if (!pm::test::haveProgram("convert")) GTEST_SKIP() << "ImageMagick is missing";
    dir_ = pm::test::makeTempDir("jpeg");
  }
  // A JPEG made by ImageMagick, and the decoder's RGBA reading of it.
  std::string jpeg(const std::string& name, const std::vector<std::string>& args) {
    std::vector<std::string> argv{"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    argv.push_back(dir_ + "/" + name);
    // EXPECT and not ASSERT, because a fatal assertion can only be used in a function returning
    // void.
    EXPECT_EQ(pm::test::run(argv), 0);
    return pm::test::readFile(dir_ + "/" + name);
  }
  std::string dir_;
};

TEST_F(ClassicImageDecodeHook, ColourAndGrayPicturesToBytes) {
  // Width and height differ and are not multiples of 8, so swapped dimensions or padding from JPEG
  // blocks would show.
  const std::string colour = jpeg("c.jpg", {"-size", "13x7", "gradient:red-blue", "-quality", "95"});
  const std::string gray = jpeg("g.jpg", {"-size", "9x5", "gradient:white-black", "-colorspace", "Gray"});
  for (const std::string* bytes : {&colour, &gray}) {
    vxlib::imageio::Image reference;
    // The expected pixels come from the project's own decoder and not from the source gradient,
    // since JPEG compression changes the values.
    ASSERT_TRUE(vxlib::imageio::decodeData(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), {},
                                           reference, nullptr));
    for (int channels : {3, 1}) {
      uint8_t* pixels = nullptr;
      int w = 0, h = 0;
      ASSERT_EQ(dv::JWClassicImageDecodeHook(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(),
                                             channels, &pixels, &w, &h),
                0);
      ASSERT_NE(pixels, nullptr);
      EXPECT_EQ(w, reference.width);
      EXPECT_EQ(h, reference.height);
      // Exactly width × height × channels bytes: ASan reports a read of one more, and knows the size.
#if defined(__SANITIZE_ADDRESS__)
      EXPECT_EQ(malloc_usable_size(pixels), size_t(w) * size_t(h) * size_t(channels));
#endif
      for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
          // The reference has four bytes per pixel and its own row stride, while the hook's rows
          // are packed. For the 13-wide picture with 3 channels, pixel x = 2, y = 1 starts at (13
          // + 2) × 3 = 45.
          const uint8_t* ref = reference.pixels.data() + size_t(y) * reference.rowBytes + size_t(x) * 4;
          const uint8_t* got = pixels + (size_t(y) * size_t(w) + size_t(x)) * size_t(channels);
          if (channels == 3) {
            ASSERT_EQ(got[0], ref[0]);
            ASSERT_EQ(got[1], ref[1]);
            ASSERT_EQ(got[2], ref[2]);
          } else if (bytes == &gray) {
            ASSERT_EQ(got[0], ref[0]); // gray samples as read
          } else {
            // Rec. 709 luma weights on the stored sample values. Pure red gives 0.2126 × 255 =
            // 54.2, so 54 is accepted. The 0.51 tolerance allows rounding to nearest plus a little
            // floating-point slack, but not general truncation.
            const double luma = 0.2126 * ref[0] + 0.7152 * ref[1] + 0.0722 * ref[2];
            ASSERT_NEAR(got[0], luma, 0.51);
          }
        }
      }
      // The caller owns the pixels and releases them with free, so the hook must allocate them
      // with malloc or a compatible call.
      std::free(pixels);
    }
  }
}

TEST_F(ClassicImageDecodeHook, RefusalsLeaveNullPixels) {
  const std::string colour = jpeg("c.jpg", {"-size", "4x4", "xc:red"});
  const auto* data = reinterpret_cast<const uint8_t*>(colour.data());
  const uint8_t junk[] = {1, 2, 3, 4, 5, 6, 7, 8};
  struct Case {
    const char* what;
    const uint8_t* bytes;
    size_t length;
    int channels;
  };
  const Case cases[] = {
      {"2 channels", data, colour.size(), 2},
      {"4 channels", data, colour.size(), 4},
      {"0 channels", data, colour.size(), 0},
      {"no bytes", data, 0, 3},
      {"null bytes", nullptr, 10, 3},
      {"not a picture", junk, sizeof junk, 3},
      {"a cut JPEG", data, 20, 1},
  };
  for (const Case& c : cases) {
    uint8_t sentinel = 0;
    // The pointer starts non-null, so the hook must write null itself on every refusal, including
    // those for bad arguments. A caller can then test or free the pointer without reaching a stale
    // address.
    uint8_t* pixels = &sentinel;
    int w = -1, h = -1;
    EXPECT_EQ(dv::JWClassicImageDecodeHook(c.bytes, c.length, c.channels, &pixels, &w, &h), 1) << c.what;
    EXPECT_EQ(pixels, nullptr) << c.what;
  }
}

} // namespace
